// The clients' configuration files: the tolerant JSON reader, the program's tables in a TOML file,
// the value writers and the safe file writer.
#include <random>
#include <regex>

#include <gtest/gtest.h>

#include "client_home.h"
#include "clients/config_files.h"
#include "clients/deepseek_bundle.h"
#include "clients/json_cleaning.h"
#include "clients/toml_tables.h"
#include "clients/toml_text.h"
#include "i18n/tr.h"

namespace talvoro::clients {
namespace {

namespace fs = std::filesystem;
using testing::ClientHome;
using testing::read_file;
using testing::write_file;

std::string parse_failure(const fs::path& path, int line) {
  return i18n::tr("{p} не удалось прочитать (строка {lineno}): файл не тронут, поправьте его вручную",
                  {{"p", os::path_to_utf8(path)}, {"lineno", std::to_string(line)}});
}

TEST(TolerantJsonReader, ReadsWhatPeopleWriteAndRefusesWhatItCannotParse) {
  ClientHome home;
  const fs::path file = home.home() / "config.json";
  const std::string unexpected =
      i18n::tr("{p}: неожиданный формат, файл не тронут", {{"p", os::path_to_utf8(file)}});
  struct Case {
    const char* name;
    std::optional<std::string> bytes;  // none: no file
    std::string want;                  // the object as compact JSON, or the error text
  } cases[] = {
      {"missing", std::nullopt, "{}"},
      {"empty", "", "{}"},
      {"marks and blanks", "\xEF\xBB\xBF\xEF\xBB\xBF \r\n\t\xE3\x80\x80", "{}"},
      {"only a comment", "// nothing here\n", parse_failure(file, 2)},
      {"address in a string", R"({"url": "http://127.0.0.1:8765/mcp"} // note)",
       R"({"url":"http://127.0.0.1:8765/mcp"})"},
      {"block opener in a string", R"({"a": "/* not a comment */", /* but this */ "b": 1})",
       R"({"a":"/* not a comment */","b":1})"},
      {"escaped quotation mark", R"({"a": "say \"hi\" // still text", "b": [1,],})",
       R"({"a":"say \"hi\" // still text","b":[1]})"},
      {"trailing commas", "{\"a\": [1, 2, ], }", R"({"a":[1,2]})"},
      {"comma before a comment", "{\"a\": [1, 2, // two\n], \"b\": {\"c\": 3, /* x */ }}",
       R"({"a":[1,2],"b":{"c":3}})"},
      {"stars", "{/**/\"a\": /*/ still comment */ 1}", R"({"a":1})"},
      {"unterminated block comment", "{\"a\": 1 /* never closed", parse_failure(file, 1)},
      {"line number of the cleaned text", "{\n/* one\ntwo\nthree */\n\"a\": 1\n\"b\": 2\n}",
       parse_failure(file, 4)},
      {"root array", "[1, 2]", unexpected},
      {"root string", "\"text\"", unexpected},
      {"non-ASCII kept", "\xEF\xBB\xBF{\"имя\": \"значение ✓\"}", "{\"имя\":\"значение ✓\"}"},
      {"not UTF-8", "{\"a\": \"\xFF\"}", os::path_to_utf8(file) + ": stream did not contain valid UTF-8"},
      {"too deep", std::string(300, '[') + std::string(300, ']'), parse_failure(file, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(file);
    if (c.bytes) write_file(file, *c.bytes);
    Result<Json> read = read_json_config(file);
    std::string got = read ? read->dump() : read.error().message;
    EXPECT_EQ(got, c.want);
    if (c.bytes) {
      EXPECT_EQ(read_file(file), *c.bytes) << "a read never changes the file";
    }
  }
}

TEST(TolerantJsonReader, AFolderInThePlaceOfTheFileIsAnError) {
  ClientHome home;
  const fs::path folder = home.home() / "config.json";
  fs::create_directories(folder);
  Result<Json> read = read_json_config(folder);
  ASSERT_FALSE(read);
  EXPECT_TRUE(read.error().message.starts_with(os::path_to_utf8(folder) + ": ")) << read.error().message;
  EXPECT_NE(read.error().message.find(" (os error "), std::string::npos) << read.error().message;
}

TEST(TolerantJsonReader, MegabyteFilesWithLongStrings) {
  // A client's history file: thousands of members and one string of two megabytes.
  std::string text = "{\n  // kept by hand\n  \"projects\": {\n";
  for (int i = 0; i < 20000; ++i)
    text += fmt::format("    \"C:\\\\work\\\\p{}\": {{\"allowedTools\": [\"a\", \"b\",], }},\n", i);
  text += "  },\n  \"history\": \"" + std::string(2 << 20, 'x') + "\",\n}\n";
  ClientHome home;
  const fs::path file = home.home() / ".claude.json";
  write_file(file, text);
  Result<Json> read = read_json_config(file);
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ((*read)["projects"].size(), 20000u);
  EXPECT_EQ((*read)["history"].get_ref<const std::string&>().size(), std::size_t{2} << 20);
}

// The linear scans give what the patterns they replace give. std::regex serves as the reference on
// short ASCII texts, where its ECMAScript classes agree with the Unicode ones and its recursion
// does no harm; carriage returns are left out, since its "." refuses them.
std::string random_text(std::mt19937& rng, std::string_view alphabet, std::size_t max_length) {
  std::uniform_int_distribution<std::size_t> length(0, max_length);
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::string text(length(rng), ' ');
  for (char& c : text) c = alphabet[pick(rng)];
  return text;
}

TEST(LinearScans, TrailingCommasAsThePattern) {
  const std::regex pattern(R"re(("(?:[^"\\]|\\.)*")|,(\s*[}\]]))re");
  std::mt19937 rng(19);
  for (int i = 0; i < 20000; ++i) {
    std::string text = random_text(rng, "\",,}]\\ \n\tab", 24);
    std::string want = std::regex_replace(text, pattern, "$1$2");
    ASSERT_EQ(remove_trailing_commas(text), want) << text;
  }
  // Beyond the reference: Unicode white space, and the quirks a regular expression has too.
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {",\xE3\x80\x80]", "\xE3\x80\x80]"},
      {"[1, \"open \\\n, ]", "[1, \"open \\\n ]"},
      {"{\"a\\\"b,]\", \"c\",}", "{\"a\\\"b,]\", \"c\"}"},
      {"[\"\\\"\\\"\\\"\\\n,]", "[\"\\\"\\\"\\\"\\\n]"},
  };
  for (const Case& c : cases) EXPECT_EQ(remove_trailing_commas(c.text), c.want) << c.text;
}

TEST(LinearScans, LockFileEntriesAsThePattern) {
  const std::regex pattern(R"(^(\s*'@local/talvoro-mcp':\n\s*specifier: )[^\n]*(\n\s*version: )[^\n]*$)",
                           std::regex::ECMAScript | std::regex::multiline);
  const std::string pieces[] = {
      "'@local/talvoro-mcp':", "specifier: ", "version: ", "link:old", "\n", "  ", "x", " "};
  std::mt19937 rng(107);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1), count(0, 16);
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    for (std::size_t n = count(rng); n > 0; --n) text += pieces[pick(rng)];
    std::string want = std::regex_replace(text, pattern, "$1link:B$2link:../b");
    ASSERT_EQ(link_lock_entries(text, "B", "../b"), want) << text;
  }
}

// The program's tables as the TOML parser finds them: headers with comments, quoted names and
// header-like lines inside strings are what TOML says they are, and forms that cannot be changed
// line by line are named.
TEST(TomlTables, TheParserFindsTheProgramsLines) {
  using Lines = std::vector<std::size_t>;
  struct Case {
    const char* name;
    const char* text;
    bool present;
    Lines lines;               // the entry's
    const char* blocked = "";  // why it cannot be changed line by line
  } cases[] = {
      {"tables of the prefix and others",
       "top = 1\r\n[mcp_servers]\r\n[mcp_servers.talvoro]\nurl = \"u\"\nx = 2\n[mcp_servers.talvoro.env]\n"
       "K = \"v\"\n[other]\n[mcp_servers.talvoro_old]\ny = 3\n",
       true, Lines{2, 3, 4, 5, 6}},
      {"headers followed by comments",
       "[mcp_servers.talvoro] # note\nurl = \"u\"\n[profiles.work]  # my work profile\nmodel = \"m\"\n", true,
       Lines{0, 1}},
      {"a quoted, spaced header", "[ mcp_servers . \"talvoro\" ]\nurl = \"u\"\n", true, Lines{0, 1}},
      {"a quoted name with a point is another server", "[mcp_servers.\"talvoro.x\"]\nurl = \"u\"\n", false,
       Lines{}},
      {"a header-like line in a string of ours",
       "[mcp_servers.talvoro]\nnote = \"\"\"\n[profiles.x]\n\"\"\"\n[next]\na = 1\n", true,
       Lines{0, 1, 2, 3}},
      {"our header inside another table's string",
       "[other]\ns = '''\n[mcp_servers.talvoro]\nurl = \"u\"\n'''\n", false, Lines{}},
      {"blank lines after the last value go, comments stay",
       "[mcp_servers.talvoro]\nurl = \"u\"\n# old url\nh = 1\n\n\n# the work profile\n[profiles.work]\n",
       true, Lines{0, 1, 2, 3, 4, 5}},
      {"tables in an array under ours",
       "[mcp_servers.talvoro]\nurl = \"u\"\n[[mcp_servers.talvoro.tools]]\nname = \"a\"\n"
       "[[mcp_servers.talvoro.tools]]\nname = \"b\"\n",
       true, Lines{0, 1, 2, 3, 4, 5}},
      {"only a sub-table of ours", "[mcp_servers.talvoro.env]\nX = \"1\"\n", true, Lines{0, 1}},
      {"dotted keys inside our own table", "[mcp_servers.talvoro]\nenv.X = \"1\"\n", true, Lines{0, 1}},
      {"an inline table", "[mcp_servers]\ntalvoro = { url = \"u\" }\n", true, Lines{1},
       "mcp_servers.talvoro is an inline table"},
      {"dotted keys", "[mcp_servers]\na = 1\ntalvoro.url = \"u\"\n", true, Lines{2},
       "mcp_servers.talvoro is written with dotted keys"},
      {"dotted keys at the root", "mcp_servers.talvoro.url = \"u\"\n[x]\n", true, Lines{0},
       "mcp_servers.talvoro is written with dotted keys"},
      {"a root inline table", "mcp_servers = { talvoro = { url = \"u\" } }\n", true, Lines{0},
       "mcp_servers is an inline table"},
      {"an array of tables", "[[mcp_servers.talvoro]]\nurl = \"u\"\n", true, Lines{0, 1},
       "mcp_servers.talvoro is not a table"},
      {"a value", "[mcp_servers]\ntalvoro = \"off\"\n", true, Lines{1}, "mcp_servers.talvoro is not a table"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto file = TomlFile::parse(c.text);
    ASSERT_TRUE(file) << file.error().message;
    TomlEntry entry = file->entry("mcp_servers", "talvoro");
    EXPECT_EQ(entry.present, c.present);
    EXPECT_EQ(entry.blocked.value_or(""), c.blocked);
    EXPECT_EQ(entry.lines, c.lines);
  }
  auto crlf = TomlFile::parse("a = 1\r\n\r\n[b]\r\n");
  ASSERT_TRUE(crlf);
  EXPECT_EQ(crlf->lines(), (std::vector<std::string>{"a = 1", "", "[b]"}));

  // Where no table can be added after the other lines.
  const std::pair<const char*, const char*> additions[] = {
      {"mcp_servers = { other = { url = \"u\" } }\n", "mcp_servers is an inline table"},
      {"mcp_servers = 1\n", "mcp_servers is not a table"},
      {"mcp_servers.other.url = \"u\"\n", ""},
      {"", ""},
  };
  for (auto [text, why] : additions) {
    auto file = TomlFile::parse(text);
    ASSERT_TRUE(file) << text;
    EXPECT_EQ(file->blocks_new_entry("mcp_servers").value_or(""), why) << text;
  }
  auto broken = TomlFile::parse("a = 1\n[t]\n[t]\n");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().line, 3u) << broken.error().message;
}

// The check before a write: nothing but the named entries may differ.
TEST(TomlTables, ComparedApartFromTheProgramsEntries) {
  const Json entry = Json::parse(R"({"url": "u", "http_headers": {"Authorization": "Bearer k"}})");
  const char* ours = "[mcp_servers.talvoro]\nurl = \"u\"\nhttp_headers = { Authorization = \"Bearer k\" }\n";
  auto before =
      TomlFile::parse("a = nan\nd = 1979-05-27T07:32:00Z\n[mcp_servers.files]\ncommand = \"npx\"\n");
  auto after = TomlFile::parse(
      std::string("d = 1979-05-27T07:32:00Z\na = nan\n[mcp_servers.files]\ncommand = \"npx\"\n") + ours);
  auto other = TomlFile::parse("a = nan\nd = 1979-05-27T07:32:00Z\n[mcp_servers.files]\ncommand = \"npm\"\n");
  auto alone = TomlFile::parse(ours);
  auto empty = TomlFile::parse("");
  ASSERT_TRUE(before && after && other && alone && empty);
  EXPECT_TRUE(after->same_apart_from(*before, "mcp_servers", {"talvoro"}));
  EXPECT_FALSE(after->same_apart_from(*other, "mcp_servers", {"talvoro"}));
  EXPECT_FALSE(after->same_apart_from(*before, "mcp_servers", {}));
  EXPECT_TRUE(alone->same_apart_from(*empty, "mcp_servers", {"talvoro"}))
      << "an emptied servers table is none";
  EXPECT_TRUE(after->entry_is("mcp_servers", "talvoro", entry));
  EXPECT_FALSE(after->entry_is("mcp_servers", "talvoro", Json::parse(R"({"url": "u"})")));
  EXPECT_FALSE(before->entry_is("mcp_servers", "talvoro", entry));
}

TEST(ValueTexts, TomlJsonAndCompact) {
  Json sample = Json::parse(R"({"a": [1, "x"], "b": null})");
  EXPECT_EQ(toml_value_text(sample), R"({"a": [1, "x"], "b": null})");
  EXPECT_EQ(toml_value(sample), R"({ a = [1, "x"], b = null })");
  struct Case {
    const char* json;
    const char* toml;
    const char* compact;
  } cases[] = {
      {R"({})", "{  }", "{}"},
      {R"([])", "[]", "[]"},
      {R"("quote \" back \\ tab \t nl \n ctl \u0001 / ж")",
       R"("quote \" back \\ tab \t nl \n ctl \u0001 / ж")",
       R"("quote \" back \\ tab \t nl \n ctl \u0001 / ж")"},
      {R"({"Authorization": "Bearer k", "n": [true, 2.5, -3]})",
       R"({ Authorization = "Bearer k", n = [true, 2.5, -3] })",
       R"({"Authorization": "Bearer k", "n": [true, 2.5, -3]})"},
  };
  for (const Case& c : cases) {
    Json value = Json::parse(c.json);
    EXPECT_EQ(toml_value(value), c.toml) << c.json;
    EXPECT_EQ(toml_value_text(value), c.compact) << c.json;
  }
  EXPECT_EQ(json_config_text(Json::parse(R"({"a": {}, "b": [], "c": [1, {"d": "ж/"}]})")),
            "{\n  \"a\": {},\n  \"b\": [],\n  \"c\": [\n    1,\n    {\n      \"d\": \"ж/\"\n    }\n  ]\n}\n");
  EXPECT_EQ(json_str_field(Json::parse(R"({"s": "t", "n": 5})"), "s"), "t");
  EXPECT_EQ(json_str_field(Json::parse(R"({"s": "t", "n": 5})"), "n"), std::nullopt);
  EXPECT_EQ(json_str_field(Json::parse(R"(["s"])"), "s"), std::nullopt);
}

TEST(SafeWriter, BacksUpOnceAndReplacesThroughATemporaryFile) {
  ClientHome home;
  const fs::path file = home.home() / "deep" / "folder" / "mcp.json";
  const fs::path backup = with_suffix(file, ".before-talvoro");
  const fs::path temp = with_suffix(file, ".talvoro-tmp");

  ASSERT_TRUE(write_config_safely(file, "first"));
  EXPECT_EQ(read_file(file), "first");
  EXPECT_FALSE(fs::exists(backup)) << "a new file has nothing to back up";
  EXPECT_FALSE(fs::exists(temp));

  write_file(file, "// the user's own\n{}");
  ASSERT_TRUE(write_config_safely(file, "second"));
  ASSERT_TRUE(write_config_safely(file, "third"));
  EXPECT_EQ(read_file(file), "third");
  EXPECT_EQ(read_file(backup), "// the user's own\n{}")
      << "the backup keeps the file from before the first change";
  EXPECT_FALSE(fs::exists(temp));

  write_file(home.home() / "plain", "x");
  Result<void> refused = write_config_safely(home.home() / "plain" / "mcp.json", "y");
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message.find(" (os error "), std::string::npos) << refused.error().message;
  EXPECT_EQ(read_file(home.home() / "plain"), "x");
}

}  // namespace
}  // namespace talvoro::clients
