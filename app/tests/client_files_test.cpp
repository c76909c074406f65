// The clients' configuration files: the tolerant JSON reader, the TOML line splitter, the value
// writers and the safe file writer.
#include <random>
#include <regex>

#include <gtest/gtest.h>

#include "client_home.h"
#include "clients/config_files.h"
#include "clients/deepseek_bundle.h"
#include "clients/json_cleaning.h"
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

TEST(LinearScans, TomlHeaderAsThePattern) {
  const std::regex pattern(R"(^\s*\[{1,2}\s*([^\]]+?)\s*\]{1,2}\s*$)");
  std::mt19937 rng(15);
  for (int i = 0; i < 20000; ++i) {
    std::string line = random_text(rng, "[[]] \tab.\"#", 12);
    std::smatch m;
    std::optional<std::string_view> got = toml_header_name(line);
    if (std::regex_match(line, m, pattern)) {
      ASSERT_TRUE(got) << line;
      ASSERT_EQ(*got, m[1].str()) << line;
    } else {
      ASSERT_FALSE(got) << line << " -> " << *got;
    }
  }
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

TEST(TomlSplit, SeparatesTheTablesOfAPrefix) {
  const std::string text =
      "top = 1\r\n"
      "[mcp_servers]\r\n"
      "[mcp_servers.talvoro]\n"
      "url = \"u\"\n"
      "x = 2\n"
      "[mcp_servers.talvoro.env]\n"
      "K = \"v\"\n"
      "[other]\n"
      "[mcp_servers.\"talvoro\"]\n"
      "[ mcp_servers.talvoro ]\n"
      "[mcp_servers.talvoro_old]\n"
      "y = 3\n"
      "[mcp_servers.talvoro] # note\n"
      "z = 4\n";
  TomlSplit split = split_toml_tables(text, "mcp_servers.talvoro");
  EXPECT_EQ(split.outside,
            (std::vector<std::string>{"top = 1", "[mcp_servers]", "[other]", "[mcp_servers.talvoro_old]",
                                      "y = 3", "[mcp_servers.talvoro] # note", "z = 4"}));
  EXPECT_EQ(split.inside, (std::vector<std::string>{"[mcp_servers.talvoro]", "url = \"u\"", "x = 2",
                                                    "[mcp_servers.talvoro.env]", "K = \"v\"",
                                                    "[mcp_servers.\"talvoro\"]", "[ mcp_servers.talvoro ]"}));
  EXPECT_TRUE(split_toml_tables("", "p").outside.empty());
  EXPECT_EQ(split_toml_tables("a\n\n", "p").outside, (std::vector<std::string>{"a", ""}));
  EXPECT_EQ(split_toml_tables("a\r", "p").outside, (std::vector<std::string>{"a\r"}));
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
