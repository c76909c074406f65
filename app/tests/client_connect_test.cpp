// Connecting and disconnecting each client on a temporary home: what is written, what survives,
// the backup, the record of connected clients, and the status words.
#include <gtest/gtest.h>

#include "catalogue/json_input.h"
#include "client_home.h"
#include "clients/catalogue.h"
#include "clients/client_status.h"
#include "clients/config_files.h"
#include "clients/connect.h"
#include "clients/connected_record.h"
#include "clients/user_folders.h"
#include "i18n/tr.h"

namespace talvoro::clients {
namespace {

namespace fs = std::filesystem;
using testing::ClientHome;
using testing::kTestKey;
using testing::kUrl;
using testing::read_file;
using testing::write_file;

// The search goes on behind the inserted text, so a replacement that contains the searched text is
// not replaced again: a key with a K in it fills Bearer K once. The searched text must not be
// empty, or the loop would find a match without end.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

ClientSpec row(std::string_view id) {
  std::optional<ClientSpec> found = find_client(id);
  EXPECT_TRUE(found) << id;
  return *found;
}

std::string auth() {
  return "Bearer " + std::string(kTestKey);
}

// What sets one JSON client apart for the shared test: where its file lies, what the servers
// member is called and which entry it gets. The file is a function of the home because the table
// is built before the temporary home exists.
struct JsonClient {
  const char* id;
  fs::path (*file)(const ClientHome&);
  const char* servers;
  std::string entry;  // the entry the client gets, as JSON
};

// The entries are compared as written text, so member order counts as well as names: the address
// is called url, serverUrl or httpUrl, and type appears in two rows. The claude_desktop entry
// starts an executable with the argument bridge and holds neither address nor key.
std::vector<JsonClient> json_clients() {
  const std::string headers = R"("headers": {"Authorization": ")" + auth() + "\"}";
  const std::string url = std::string(kUrl);
  return {
      {"claude_desktop",
       [](const ClientHome& h) { return h.roaming() / "Claude" / "claude_desktop_config.json"; },
       "mcpServers", Json::object({{"command", exe_path_text()}, {"args", {"bridge"}}}).dump()},
      {"claude_code", [](const ClientHome& h) { return h.home() / ".claude.json"; }, "mcpServers",
       R"({"type": "http", "url": ")" + url + "\", " + headers + "}"},
      {"cursor", [](const ClientHome& h) { return h.home() / ".cursor" / "mcp.json"; }, "mcpServers",
       R"({"url": ")" + url + "\", " + headers + "}"},
      {"vscode", [](const ClientHome& h) { return h.roaming() / "Code" / "User" / "mcp.json"; }, "servers",
       R"({"type": "http", "url": ")" + url + "\", " + headers + "}"},
      {"windsurf", [](const ClientHome& h) { return h.home() / ".codeium" / "windsurf" / "mcp_config.json"; },
       "mcpServers", R"({"serverUrl": ")" + url + "\", " + headers + "}"},
      {"gemini", [](const ClientHome& h) { return h.home() / ".gemini" / "settings.json"; }, "mcpServers",
       R"({"httpUrl": ")" + url + "\", " + headers + "}"},
      {"lmstudio", [](const ClientHome& h) { return h.home() / ".lmstudio" / "mcp.json"; }, "mcpServers",
       R"({"url": ")" + url + "\", " + headers + "}"},
  };
}

// A file as people keep it: a byte-order mark, CRLF line ends, comments, trailing commas, non-ASCII
// text, other servers, the program's legacy entry and members around the servers.
const char* kHandEdited =
    "\xEF\xBB\xBF// Settings, edited by hand\r\n"
    "{\r\n"
    "  \"theme\": \"тёмная\", /* the user's choice */\r\n"
    "  \"SERVERS\": {\r\n"
    "    \"dravelo\": {\"command\": \"C:\\\\old\\\\dravelo.exe\", \"args\": [\"dravelo\"]},\r\n"
    "    \"files\": {\"command\": \"npx\", \"args\": [\"-y\", \"@scope/files\", "
    "\"C:\\\\Users\\\\Пользователь\"],},\r\n"
    "    \"web\": {\"url\": \"https://example.com/mcp\", \"headers\": {\"X-Key\": \"abc\"},},\r\n"
    "  },\r\n"
    "  \"numbers\": [1, 2.5, -3, 1e3, 12345678901234567890, 123456789012345678901, 2.50, -0, 1E-7],\r\n"
    "  \"link\": \"http://keep//this\",\r\n"
    "}\r\n";

// The same after a connect: the legacy entry's place taken by the last server, ours at the end.
const char* kHandEditedConnected = R"({
  "theme": "тёмная",
  "SERVERS": {
    "web": {"url": "https://example.com/mcp", "headers": {"X-Key": "abc"}},
    "files": {"command": "npx", "args": ["-y", "@scope/files", "C:\\Users\\Пользователь"]},
    "talvoro": ENTRY
  },
  "numbers": [1, 2.5, -3, 1e3, 12345678901234567890, 123456789012345678901, 2.50, -0, 1E-7],
  "link": "http://keep//this"
})";

// Numbers as the layout writes them: a file's numbers keep their text.
std::string expected_text(const char* layout, const JsonClient& client) {
  // The placeholders are filled in first, then the text is parsed and laid out again, so the white
  // space of the literal plays no part. KeepUnusual lets numbers such as 1e3 and 2.50 keep their
  // spelling. The result is dereferenced unchecked, so a filled-in layout has to be valid JSON.
  std::string json = replace_all(replace_all(layout, "SERVERS", client.servers), "ENTRY", client.entry);
  return json_config_text(*tools::parse_json_located(json, tools::NumberTexts::KeepUnusual));
}

std::vector<std::string> temporary_files(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::string name = os::path_to_utf8(entry.path().filename());
    if (name.ends_with(".talvoro-tmp")) names.push_back(name);
  }
  return names;
}

// Takes each client through three starting states of its file (absent, empty, edited by hand) and
// then through two disconnects. A new home per client keeps files and the connected record of one
// turn out of the next.
TEST(ConnectJson, EveryClientIntoMissingEmptyAndHandEditedFiles) {
  for (const JsonClient& client : json_clients()) {
    SCOPED_TRACE(client.id);
    ClientHome home;
    const ClientSpec spec = row(client.id);
    const fs::path file = client.file(home);
    const fs::path backup = with_suffix(file, ".before-talvoro");
    const std::string only_ours = expected_text(R"({"SERVERS": {"talvoro": ENTRY}})", client);

    ASSERT_TRUE(connect_client(spec, kUrl));
    EXPECT_EQ(read_file(file), only_ours);
    EXPECT_FALSE(fs::exists(backup));
    EXPECT_EQ(client_status(spec, kUrl), "on");
    EXPECT_TRUE(is_connected_here(spec));

    // An empty file counts as empty settings, not as broken JSON. It did exist, though, so an
    // empty backup is made. That backup has to go before the next step, because an existing backup
    // is kept and the check against the hand-edited original would fail.
    write_file(file, "");
    ASSERT_TRUE(connect_client(spec, kUrl));
    EXPECT_EQ(read_file(file), only_ours);
    EXPECT_EQ(read_file(backup), "");
    fs::remove(backup);

    const std::string original = replace_all(kHandEdited, "SERVERS", client.servers);
    write_file(file, original);
    ASSERT_TRUE(connect_client(spec, kUrl));
    const std::string connected = read_file(file);
    EXPECT_EQ(connected, expected_text(kHandEditedConnected, client));
    // The expected text above comes out of a parse and json_config_text itself, so a spelling lost
    // there could match by accident. This check looks for the literal numbers in the file.
    EXPECT_NE(
        connected.find("    1e3,\n    12345678901234567890,\n    123456789012345678901,\n    2.50,\n    -0,\n"
                       "    1E-7\n"),
        std::string::npos)
        << "every number keeps its text: " << connected;
    ASSERT_TRUE(connect_client(spec, kUrl));
    EXPECT_EQ(read_file(file), connected) << "a second connect writes the same bytes";
    EXPECT_EQ(read_file(backup), original) << "the backup is made on the first write only";
    EXPECT_EQ(temporary_files(file.parent_path()), std::vector<std::string>{});
    EXPECT_EQ(client_status(spec, kUrl), "on");

    // Disconnect removes the entry from the file as it stands now. The backup is not put back, so
    // the comments, the byte-order mark and the legacy entry do not return, and a second
    // disconnect changes nothing.
    ASSERT_TRUE(disconnect_client(spec));
    const std::string disconnected = read_file(file);
    EXPECT_EQ(disconnected, expected_text(R"({
      "theme": "тёмная",
      "SERVERS": {
        "web": {"url": "https://example.com/mcp", "headers": {"X-Key": "abc"}},
        "files": {"command": "npx", "args": ["-y", "@scope/files", "C:\\Users\\Пользователь"]}
      },
      "numbers": [1, 2.5, -3, 1e3, 12345678901234567890, 123456789012345678901, 2.50, -0, 1E-7],
      "link": "http://keep//this"
    })",
                                          client));
    EXPECT_EQ(client_status(spec, kUrl), "off");
    ASSERT_TRUE(disconnect_client(spec));
    EXPECT_EQ(read_file(file), disconnected);
    EXPECT_EQ(read_file(backup), original);
  }
}

// Each row is connected and then disconnected on the same file. A removed legacy entry's place is
// taken by the last one: dravelo, a, b becomes b, a, and talvoro is appended. Disconnect takes
// talvoro out and leaves the new order.
TEST(ConnectJson, ServersMemberShapesAndLegacyEntries) {
  ClientHome home;
  const ClientSpec spec = row("claude_code");
  const fs::path file = home.home() / ".claude.json";
  const std::string entry = Json(client_entry(spec, kUrl)).dump();
  // The user's own member of the program's entry stays where it was.
  const std::string users_entry = R"({"url": ")" + std::string(kUrl) +
                                  R"(", "disabled": true, "type": "http", "headers": {"Authorization": ")" +
                                  auth() + R"("}})";
  // E stands for the entry the program writes, U for one that keeps the user's disabled. A servers
  // value that is an array is replaced by an object and does not come back on disconnect. Connect
  // drops a legacy entry whose args or address point to the program, even with a final slash; one
  // on another port stays.
  struct Case {
    const char* name;
    std::string before;
    std::string after_connect;
    std::string after_disconnect;
  } cases[] = {
      {"servers as an array", R"({"mcpServers": [1], "x": 1})", R"({"mcpServers": {"talvoro": E}, "x": 1})",
       R"({"mcpServers": {}, "x": 1})"},
      {"legacy by args, then a and b",
       R"({"mcpServers": {"dravelo": {"args": ["dravelo"]}, "a": 1, "b": 2}})",
       R"({"mcpServers": {"b": 2, "a": 1, "talvoro": E}})", R"({"mcpServers": {"b": 2, "a": 1}})"},
      {"legacy by URL with a slash",
       R"({"mcpServers": {"dravelo": {"url": "http://127.0.0.1:8765/mcp/"}, "a": 1}})",
       R"({"mcpServers": {"a": 1, "talvoro": E}})", R"({"mcpServers": {"a": 1}})"},
      {"legacy pointing elsewhere",
       R"({"mcpServers": {"dravelo": {"url": "http://127.0.0.1:9/mcp"}, "talvoro": {"url": "u", "disabled": true}}})",
       R"({"mcpServers": {"dravelo": {"url": "http://127.0.0.1:9/mcp"}, "talvoro": U}})",
       R"({"mcpServers": {"dravelo": {"url": "http://127.0.0.1:9/mcp"}}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(file, c.before);
    ASSERT_TRUE(connect_client(spec, kUrl));
    // E is filled in before U, and the second pass runs over the inserted entry too, so that entry
    // must hold no capital U.
    EXPECT_EQ(read_file(file), json_config_text(Json::parse(
                                   replace_all(replace_all(c.after_connect, "E", entry), "U", users_entry))));
    ASSERT_TRUE(disconnect_client(spec));
    EXPECT_EQ(read_file(file), json_config_text(Json::parse(c.after_disconnect)));
  }
  // Disconnect drops a legacy entry only by its args; the URL alone is no proof.
  write_file(file, R"({"mcpServers": {"dravelo": {"url": "http://127.0.0.1:8765/mcp"}, "talvoro": 1}})");
  // The talvoro member goes by its name alone; that its value is the number 1 does not matter.
  ASSERT_TRUE(disconnect_client(spec));
  EXPECT_EQ(
      read_file(file),
      json_config_text(Json::parse(R"({"mcpServers": {"dravelo": {"url": "http://127.0.0.1:8765/mcp"}}})")));
}

TEST(ConnectJson, AnUnreadableFileIsNeverWritten) {
  ClientHome home;
  const ClientSpec spec = row("cursor");
  const fs::path file = home.home() / ".cursor" / "mcp.json";
  const std::string broken = "{\n  \"mcpServers\": {\n    \"a\": 1\n    \"b\": 2\n  }\n}\n";
  write_file(file, broken);
  Result<void> refused = connect_client(spec, kUrl);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message,
            i18n::tr("{p} не удалось прочитать (строка {lineno}): файл не тронут, поправьте его вручную",
                     {{"p", os::path_to_utf8(file)}, {"lineno", "4"}}));
  EXPECT_FALSE(disconnect_client(spec));
  EXPECT_EQ(read_file(file), broken);
  EXPECT_FALSE(fs::exists(with_suffix(file, ".before-talvoro")));
  EXPECT_EQ(client_status(spec, kUrl), "error");
  EXPECT_FALSE(is_connected_here(spec));
}

TEST(ConnectJson, ClaudeDesktopStoreCopies) {
  ClientHome home;
  const ClientSpec spec = row("claude_desktop");
  const fs::path roaming = home.roaming() / "Claude" / "claude_desktop_config.json";
  auto store_copy = [&](const char* package) {
    return home.local() / "Packages" / package / "LocalCache" / "Roaming" / "Claude" /
           "claude_desktop_config.json";
  };
  fs::create_directories(home.local() / "Packages" / "Claude_none");  // installed, but holds no file
  // The roaming path is listed even though no file exists there, and the empty package folder adds
  // no path. That folder is still enough to make the client count as installed, so the status is
  // off and not missing.
  EXPECT_EQ(spec.config_paths(), std::vector<fs::path>{roaming});
  EXPECT_TRUE(spec.is_installed());
  EXPECT_EQ(client_status(spec, kUrl), "off");

  // Claude_b is written before Claude_a, while the expected list has them in name order after the
  // roaming file. The trailing comma in Claude_a's text must be accepted, and the package Other_c
  // is passed over.
  write_file(store_copy("Claude_b"), "{}");
  write_file(store_copy("Claude_a"), "{\"mcpServers\": {\"x\": 1,}}");
  write_file(store_copy("Other_c"), "{}");
  EXPECT_EQ(spec.config_paths(),
            (std::vector<fs::path>{roaming, store_copy("Claude_a"), store_copy("Claude_b")}));
  ASSERT_TRUE(connect_client(spec, kUrl));
  const std::string entry = client_entry(spec, kUrl).dump();
  EXPECT_EQ(read_file(store_copy("Claude_a")),
            json_config_text(Json::parse(R"({"mcpServers": {"x": 1, "talvoro": )" + entry + "}}")));
  EXPECT_EQ(read_file(store_copy("Claude_b")),
            json_config_text(Json::parse(R"({"mcpServers": {"talvoro": )" + entry + "}}")));
  EXPECT_EQ(read_file(store_copy("Other_c")), "{}");

  // Only the roaming file decides the status.
  fs::remove(roaming);
  EXPECT_EQ(client_status(spec, kUrl), "off");

  // A broken Store copy ends the connect there: the roaming file is written, the record is not.
  fs::remove(home.root() / ".connected.json");
  write_file(store_copy("Claude_b"), "{oops");
  // Files are written in list order without rollback: the roaming file is done before Claude_b
  // fails. The status reads that first file and says on, while connect_client returns the error
  // and records nothing.
  EXPECT_FALSE(connect_client(spec, kUrl));
  EXPECT_EQ(client_status(spec, kUrl), "on");
  EXPECT_EQ(read_file(store_copy("Claude_b")), "{oops");
  EXPECT_TRUE(connected_ids().empty());
}

// Codex's TOML file: every line outside the program's tables stays, line ends become line feeds,
// one byte-order mark goes, the end of the file loses its white space, legacy tables go.
TEST(ConnectToml, CodexKeepsTheOtherLines) {
  ClientHome home;
  const ClientSpec spec = row("codex");
  const fs::path file = home.home() / ".codex" / "config.toml";
  // Holds one of each thing the rewriting treats differently: a byte-order mark, trailing blanks
  // inside the file and at its end, a legacy table, the program's table with another port and a
  // sub-table, and foreign tables.
  const std::string original =
      "\xEF\xBB\xBFmodel = \"o3\"   \r\n"
      "# мои настройки\r\n"
      "\r\n"
      "[mcp_servers.dravelo]\r\n"
      "command = \"dravelo\"\r\n"
      "\r\n"
      "[mcp_servers.files]\r\n"
      "command = \"npx\"\r\n"
      "args = [\"-y\", \"files\"]\r\n"
      "\r\n"
      "[mcp_servers.talvoro]\r\n"
      "url = \"http://127.0.0.1:9999/mcp\"\r\n"
      "[mcp_servers.talvoro.env]\r\n"
      "X = \"1\"\r\n"
      "\r\n"
      "[profiles.fast]\r\n"
      "model = \"o4-mini\"  \r\n"
      "\r\n"
      "\r\n";
  // The text without the program's tables and without a final line end; the check after disconnect
  // adds the one line feed. The blanks after o3 stay because more text follows, those after
  // o4-mini go with the end of the file.
  const std::string kept =
      "model = \"o3\"   \n"
      "# мои настройки\n"
      "\n"
      "[mcp_servers.files]\n"
      "command = \"npx\"\n"
      "args = [\"-y\", \"files\"]\n"
      "\n"
      "[profiles.fast]\n"
      "model = \"o4-mini\"";
  const std::string ours = "[mcp_servers.talvoro]\nurl = \"" + std::string(kUrl) +
                           "\"\nhttp_headers = { Authorization = \"" + auth() + "\" }\n";
  // An entry already there is changed where it stands, its sub-table kept.
  const std::string in_place =
      "model = \"o3\"   \n"
      "# мои настройки\n"
      "\n"
      "[mcp_servers.files]\n"
      "command = \"npx\"\n"
      "args = [\"-y\", \"files\"]\n"
      "\n"
      "[mcp_servers.talvoro]\n"
      "url = \"" +
      std::string(kUrl) +
      "\"\n"
      "http_headers = { Authorization = \"" +
      auth() +
      "\" }\n"
      "[mcp_servers.talvoro.env]\n"
      "X = \"1\"\n"
      "\n"
      "[profiles.fast]\n"
      "model = \"o4-mini\"\n";
  write_file(file, original);
  EXPECT_EQ(client_status(spec, kUrl), "outdated") << "another URL";
  ASSERT_TRUE(connect_client(spec, kUrl));
  EXPECT_EQ(read_file(file), in_place);
  ASSERT_TRUE(connect_client(spec, kUrl));
  EXPECT_EQ(read_file(file), in_place);
  EXPECT_EQ(read_file(with_suffix(file, ".before-talvoro")), original);
  EXPECT_EQ(client_status(spec, kUrl), "on");

  // Unlike connect, which keeps the env sub-table, disconnect removes it together with its parent.
  ASSERT_TRUE(disconnect_client(spec));
  EXPECT_EQ(read_file(file), kept + "\n");
  EXPECT_EQ(client_status(spec, kUrl), "off");

  fs::remove(file);
  ASSERT_TRUE(connect_client(spec, kUrl));
  EXPECT_EQ(read_file(file), ours) << "a new file holds only the program's table";
  ASSERT_TRUE(disconnect_client(spec));
  // A file left without content is not deleted; it shrinks to a single line feed.
  EXPECT_EQ(read_file(file), "\n");
  write_file(file, "a = 1\r\n");
  ASSERT_TRUE(disconnect_client(spec));
  EXPECT_EQ(read_file(file), "a = 1\r\n") << "a file without the program's tables is not written";
}

// What the user added to the program's entry stays through connects and key renewals: only the
// members the program writes change, and a member of another form of the entry (a stdio entry's
// command) goes.
TEST(ConnectEntry, TheUsersOwnMembersStay) {
  ClientHome home;
  const std::string url(kUrl);
  const std::string old_auth = "Bearer " + std::string(kTestKey);
  const std::string new_key = "n3w-0123456789abcdefghijklmnopqrstuvwxyz_AB";
  struct Case {
    const char* name;
    std::string before;
    std::string after;  // with K for the key in force
  };
  // The headers are one value that the program owns: a headers sub-table, the user's X Team
  // included, gives way to the inline form, as TOML forbids defining one key both ways. New lines
  // go after the table's last member and before a sub-table, and where only a sub-table exists its
  // parent is put in front. A stdio entry loses command and args, even when args spans several
  // lines.
  const Case toml_cases[] = {
      {"a timeout, a flag and an env table",
       "[mcp_servers.talvoro]\nurl = \"http://127.0.0.1:9/mcp\"\ntool_timeout_sec = 300  # slow "
       "tools\nenabled = true\n\n"
       "[mcp_servers.talvoro.env]\nA = \"b\"\n\n[other]\nx = 1\n",
       "[mcp_servers.talvoro]\nurl = \"" + url +
           "\"\ntool_timeout_sec = 300  # slow tools\nenabled = true\n"
           "http_headers = { Authorization = \"Bearer K\" }\n\n[mcp_servers.talvoro.env]\nA = "
           "\"b\"\n\n[other]\nx = 1\n"},
      {"headers written as a sub-table",
       "[mcp_servers.talvoro]\nurl = \"" + url +
           "\"\n\n[mcp_servers.talvoro.http_headers]\nAuthorization = \"Bearer x\"\n"
           "\"X Team\" = \"7\"\n",
       "[mcp_servers.talvoro]\nurl = \"" + url + "\"\nhttp_headers = { Authorization = \"Bearer K\" }\n"},
      {"only a sub-table", "model = \"o3\"\n\n[mcp_servers.talvoro.env]\nA = \"b\"\n",
       "model = \"o3\"\n\n[mcp_servers.talvoro]\nurl = \"" + url +
           "\"\nhttp_headers = { Authorization = \"Bearer K\" }\n\n"
           "[mcp_servers.talvoro.env]\nA = \"b\"\n"},
      {"a stdio entry",
       "[mcp_servers.talvoro]\ncommand = \"talvoro.exe\"\nargs = [\n  \"bridge\",\n]\nstartup_timeout_sec = "
       "20\n",
       "[mcp_servers.talvoro]\nstartup_timeout_sec = 20\nurl = \"" + url +
           "\"\nhttp_headers = { Authorization = \"Bearer K\" }\n"},
  };
  const ClientSpec codex = row("codex");
  const fs::path toml = home.home() / ".codex" / "config.toml";
  for (const Case& c : toml_cases) {
    SCOPED_TRACE(c.name);
    // The previous turn ended with the new key in force, so the first one is set again before
    // connecting.
    access::replace_cached_access_key(std::string(kTestKey));
    write_file(toml, c.before);
    ASSERT_TRUE(connect_client(codex, kUrl));
    EXPECT_EQ(read_file(toml), replace_all(c.after, "K", kTestKey));
    EXPECT_EQ(client_status(codex, kUrl), "on");
    access::replace_cached_access_key(new_key);
    ASSERT_TRUE(connect_client(codex, kUrl)) << "a key renewal";
    EXPECT_EQ(read_file(toml), replace_all(c.after, "K", new_key));
  }

  // Existing members keep their place and missing ones are appended: url and timeout stay in
  // front, type comes last. The headers object is replaced as a whole, which drops X-Team. The
  // stdio entry loses command and args and keeps disabled first, followed by the three written
  // members.
  const Case json_cases[] = {
      {"members of the user's",
       R"({"mcpServers": {"talvoro": {"url": "http://127.0.0.1:9/mcp", "timeout": 300, "headers": {"Authorization": "Bearer x", "X-Team": "7"}, "env": {"A": "b"}}}})",
       R"({"mcpServers": {"talvoro": {"url": "U", "timeout": 300, "headers": {"Authorization": "Bearer K"}, "env": {"A": "b"}, "type": "http"}}})"},
      {"a stdio entry",
       R"({"mcpServers": {"talvoro": {"command": "talvoro.exe", "args": ["bridge"], "disabled": false}}})",
       R"({"mcpServers": {"talvoro": {"disabled": false, "type": "http", "url": "U", "headers": {"Authorization": "Bearer K"}}}})"},
  };
  const ClientSpec claude_code = row("claude_code");
  const fs::path json = home.home() / ".claude.json";
  for (const Case& c : json_cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& key : {std::string(kTestKey), new_key}) {
      access::replace_cached_access_key(key);
      // Written for the first key alone, so the second turn renews the key in the file that the
      // first one made.
      if (key == kTestKey) write_file(json, c.before);
      ASSERT_TRUE(connect_client(claude_code, kUrl));
      // U is searched with its quotes, because the key has been filled in by then and may contain
      // that letter.
      EXPECT_EQ(read_file(json), json_config_text(Json::parse(replace_all(replace_all(c.after, "K", key),
                                                                          "\"U\"", "\"" + url + "\""))));
      EXPECT_EQ(client_status(claude_code, kUrl), "on");
    }
  }
  // The loops end with the new key in force; the one that auth() uses is put back.
  access::replace_cached_access_key(std::string(kTestKey));
}

// A configuration file kept elsewhere behind a link (a dotfiles folder) is written where it lies,
// and the link stays; a read-only file is left as it is, with the reason.
TEST(ConnectFiles, LinksAreWrittenThroughAndReadOnlyFilesLeftAlone) {
  ClientHome home;
  const fs::path target = home.base() / "dotfiles" / "claude.json";
  const fs::path link = home.home() / ".claude.json";
  const std::string original = R"({"mcpServers": {"mine": {"url": "https://example.com"}}})";
  write_file(target, original);
  std::error_code ec;
  // With the error_code form a refused link does not throw, so the read-only half of the test
  // still runs on such systems.
  fs::create_symlink(target, link, ec);
  if (ec || !fs::is_symlink(link)) {
    // Wine makes no file links.
    GTEST_LOG_(INFO) << "no file links here: " << ec.message();
  } else {
    const ClientSpec spec = row("claude_code");
    ASSERT_TRUE(connect_client(spec, kUrl));
    EXPECT_TRUE(fs::is_symlink(link)) << "the link stays a link";
    EXPECT_EQ(client_status(spec, kUrl), "on");
    EXPECT_EQ(read_file(with_suffix(target, ".before-talvoro")), original)
        << "the backup lies beside the file";
    EXPECT_FALSE(fs::exists(with_suffix(link, ".before-talvoro")));
    ASSERT_TRUE(disconnect_client(spec));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(Json::parse(read_file(target)),
              Json::parse(R"({"mcpServers": {"mine": {"url": "https://example.com"}}})"));
  }

  // Both files already hold an entry, so connect and disconnect would each have something to write
  // and the refusal is put to the test for both, in JSON and in TOML.
  struct Case {
    const char* id;
    fs::path file;
    std::string text;
  } cases[] = {
      {"cursor", home.home() / ".cursor" / "mcp.json", R"({"mcpServers": {"talvoro": {"url": "old"}}})"},
      {"codex", home.home() / ".codex" / "config.toml", "[mcp_servers.talvoro]\nurl = \"old\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const ClientSpec spec = row(c.id);
    write_file(c.file, c.text);
    fs::permissions(c.file, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    const fs::perms before = fs::status(c.file).permissions();
    // Both calls run, connect first, while the braced list is built; the loop then looks at the
    // two results.
    for (Result<void> refused : {connect_client(spec, kUrl), disconnect_client(spec)}) {
      ASSERT_FALSE(refused);
      EXPECT_EQ(refused.error().message, "the file is read-only");
    }
    EXPECT_EQ(read_file(c.file), c.text);
    EXPECT_EQ(fs::status(c.file).permissions(), before);
    EXPECT_FALSE(fs::exists(with_suffix(c.file, ".before-talvoro")));
    EXPECT_EQ(temporary_files(c.file.parent_path()), std::vector<std::string>{});
    fs::permissions(c.file, fs::perms::owner_write, fs::perm_options::add);
  }
}

// The file's mode survives a change: a file only its owner may read stays so.
TEST(ConnectFiles, AChangedFileKeepsItsPermissions) {
  ClientHome home;
  const ClientSpec spec = row("claude_code");
  const fs::path file = home.home() / ".claude.json";
  write_file(file, "{}");
  // Narrower than the mode a new file usually gets, so the connect has to carry it over if it
  // replaces the file. The mode is read back instead of assumed, because Windows keeps just part
  // of it.
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
  const fs::perms before = fs::status(file).permissions();
  ASSERT_TRUE(connect_client(spec, kUrl));
  EXPECT_EQ(fs::status(file).permissions(), before);
  EXPECT_EQ(fs::status(with_suffix(file, ".before-talvoro")).permissions(), before);
}

TEST(ClientStatus, Words) {
  const std::string entry = R"("type": "http", "url": "http://127.0.0.1:8765/mcp")";
  const std::string headers = R"("headers": {"Authorization": ")" + auth() + "\"}";
  // An extra member of the entry leaves the status on, but headers are compared as a whole, so an
  // extra header makes it outdated. A talvoro value of the wrong kind still counts as an entry,
  // while a servers array counts as none. A legacy JSON entry at another address is ignored; the
  // legacy TOML table needs no address to count. Another server at the program's address changes
  // nothing.
  struct Case {
    const char* name;
    std::optional<std::string> file;  // Claude Code's file, or Codex's when it is TOML; none: absent
    bool installed;                   // the client's own folder exists
    const char* want;
  } cases[] = {
      {"nothing at all", std::nullopt, false, "missing"},
      {"installed, no entry", std::nullopt, true, "off"},
      {"current entry", R"({"mcpServers": {"talvoro": {)" + entry + ", " + headers + "}}}", true, "on"},
      {"members in another order, one more",
       R"({"mcpServers": {"talvoro": {"disabled": false, )" + headers + ", " + entry + "}}}", true, "on"},
      {"one more header",
       R"({"mcpServers": {"talvoro": {)" + entry + R"(, "headers": {"Authorization": ")" + auth() +
           R"(", "X": "1"}}}})",
       true, "outdated"},
      {"old key",
       R"({"mcpServers": {"talvoro": {)" + entry + R"(, "headers": {"Authorization": "Bearer old"}}}})", true,
       "outdated"},
      {"entry of another kind", R"({"mcpServers": {"talvoro": "on"}})", true, "outdated"},
      {"legacy entry at the URL", R"({"mcpServers": {"dravelo": {"url": "http://127.0.0.1:8765/mcp/"}}})",
       true, "outdated"},
      {"legacy entry elsewhere", R"({"mcpServers": {"dravelo": {"url": "http://127.0.0.1:1/mcp"}}})", true,
       "off"},
      {"unparsable", "{", true, "error"},
      {"servers as an array", R"({"mcpServers": [{"talvoro": 1}]})", true, "off"},
      {"TOML in any order",
       "[mcp_servers.talvoro]\nenabled = true\nhttp_headers = { Authorization = \"" + auth() +
           "\" }\nurl = \"http://127.0.0.1:8765/mcp\"\n",
       true, "on"},
      {"TOML with the old key",
       "[mcp_servers.talvoro]\nurl = \"http://127.0.0.1:8765/mcp\"\nhttp_headers = { Authorization = "
       "\"Bearer old\" }\n",
       true, "outdated"},
      {"TOML legacy table", "[mcp_servers.dravelo]\ncommand = \"x\"\n", true, "outdated"},
      {"TOML without the program", "[mcp_servers.other]\nurl = \"http://127.0.0.1:8765/mcp\"\n", true, "off"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClientHome home;
    // The first character picks the client: rows starting with a bracket are TOML and go to codex,
    // the others, absent files included, go to claude_code. A JSON row therefore has to begin with
    // a brace.
    const bool toml = std::string_view(c.file.value_or("")).starts_with("[");
    const ClientSpec spec = row(toml ? "codex" : "claude_code");
    if (c.installed) fs::create_directories(home.home() / (toml ? ".codex" : ".claude"));
    if (c.file) write_file(spec.config_paths().front(), *c.file);
    EXPECT_EQ(client_status(spec, kUrl), c.want);
  }
}

// Only the value 1 gives the fixed words. For true and 01 the states come from the temporary home,
// where no client is installed, so the nine rows all say missing.
TEST(ClientStatus, RenderDemoShowsFixedWordsOnlyForExactlyOne) {
  ClientHome home;
  for (const char* value : {"1", "true", "01"}) {
    os::ScopedEnvVar demo("TALVORO_RENDER_DEMO", value);
    std::vector<ClientState> states = client_states();
    ASSERT_EQ(states.size(), 9u);
    std::vector<std::string_view> words;
    for (const ClientState& s : states) words.push_back(s.status);
    if (std::string_view(value) == "1")
      EXPECT_EQ(words, (std::vector<std::string_view>{"on", "outdated", "off", "missing", "missing",
                                                      "missing", "missing", "missing", "missing"}));
    else
      EXPECT_EQ(words, std::vector<std::string_view>(9, "missing")) << value;
  }
}

// Without the user's folder every home path would be relative to the working folder.
TEST(UserFolder, UnknownHomeReadsAndWritesNothing) {
  ClientHome home;
  const fs::path work = home.base() / "work";
  fs::create_directories(work);
  const fs::path before = fs::current_path();
  // Relative paths resolve against the current folder. An empty one is made current, so a stray
  // write would show up in it at the end.
  fs::current_path(work);
  // Unset and empty both count as unknown for USERPROFILE. Of the two application folders below,
  // one is unset and the other empty.
  for (std::optional<std::string> profile : {std::optional<std::string>(), std::optional<std::string>("")}) {
    os::ScopedEnvVar no_home("USERPROFILE", profile);
    os::ScopedEnvVar no_roaming("APPDATA", std::nullopt);
    os::ScopedEnvVar no_local("LOCALAPPDATA", "");
    EXPECT_EQ(home_dir(), std::nullopt);
    EXPECT_EQ(roaming_appdata_dir(), std::nullopt);
    for (const ClientSpec& spec : client_catalogue()) {
      SCOPED_TRACE(spec.id);
      EXPECT_EQ(client_status(spec, kUrl), "missing");
      Result<void> refused = connect_client(spec, kUrl);
      ASSERT_FALSE(refused);
      EXPECT_EQ(refused.error().message, user_folder_unknown_text());
      EXPECT_FALSE(disconnect_client(spec));
    }
  }
  EXPECT_TRUE(fs::is_empty(work)) << "nothing was written under the working folder";
  EXPECT_EQ(i18n::translate("en", "папка пользователя не найдена (USERPROFILE)", {}),
            "the user's folder is not known (USERPROFILE)");
  // The current folder belongs to the whole process. It is set back while the temporary home still
  // exists, since Windows does not remove a folder that is some process's current one.
  fs::current_path(before);
}

TEST(UserFolder, EmptyAppDataFallsBackToTheHomeFolders) {
  ClientHome home;
  os::ScopedEnvVar empty_roaming("APPDATA", "");
  os::ScopedEnvVar empty_local("LOCALAPPDATA", "");
  EXPECT_EQ(roaming_appdata_dir(), home.home() / "AppData" / "Roaming");
  EXPECT_EQ(local_appdata_dir(), home.home() / "AppData" / "Local");
  // LOCALAPPDATA is empty here, so off instead of missing shows that the search for an installed
  // client uses the fallback folder too.
  fs::create_directories(home.home() / "AppData" / "Local" / "Programs" / "cursor");
  EXPECT_EQ(client_status(row("cursor"), kUrl), "off");
  ASSERT_TRUE(connect_client(row("vscode"), kUrl));
  EXPECT_TRUE(fs::exists(home.home() / "AppData" / "Roaming" / "Code" / "User" / "mcp.json"));

  // With APPDATA set, the roaming clients work without a home folder.
  os::ScopedEnvVar roaming("APPDATA", os::path_to_utf8(home.base() / "roaming"));
  os::ScopedEnvVar no_home("USERPROFILE", std::nullopt);
  ASSERT_TRUE(connect_client(row("vscode"), kUrl));
  EXPECT_EQ(client_status(row("vscode"), kUrl), "on");
  EXPECT_TRUE(fs::exists(home.base() / "roaming" / "Code" / "User" / "mcp.json"));
  EXPECT_EQ(client_status(row("claude_code"), kUrl), "missing");
}

// Connected in the order codex, claude_code, but stored sorted and without duplicates. Disconnect
// leaves the id in the record, so is_connected_here still says yes for codex afterwards.
TEST(ConnectedRecord, SortedIdsAddedOnly) {
  ClientHome home;
  const fs::path record = home.root() / ".connected.json";
  ASSERT_TRUE(connect_client(row("codex"), kUrl));
  ASSERT_TRUE(connect_client(row("claude_code"), kUrl));
  EXPECT_EQ(read_file(record), R"(["claude_code", "codex"])");
  ASSERT_TRUE(connect_client(row("codex"), kUrl));
  EXPECT_EQ(read_file(record), R"(["claude_code", "codex"])");
  ASSERT_TRUE(disconnect_client(row("codex")));
  EXPECT_EQ(read_file(record), R"(["claude_code", "codex"])");
  EXPECT_TRUE(is_connected_here(row("codex")));

  // An object, a list behind a byte-order mark, a list with a number in it and plain text each
  // read as an empty record. One wrong element discards the good one beside it, and the next
  // remember_connected writes a new list over the old content.
  for (const char* stored : {R"({"codex": true})", "\xEF\xBB\xBF[\"a\"]", R"(["a", 1])", "not json"}) {
    write_file(record, stored);
    EXPECT_TRUE(connected_ids().empty()) << stored;
    remember_connected("gemini");
    EXPECT_EQ(read_file(record), R"(["gemini"])") << stored;
  }
}

// No client is connected in this test: for claude_desktop the answer comes from the command in its
// settings file, which has to lie inside this installation's folder.
TEST(ConnectedRecord, ClaudeDesktopStartedFromThisInstallation) {
  ClientHome home;
  const ClientSpec spec = row("claude_desktop");
  const fs::path file = home.roaming() / "Claude" / "claude_desktop_config.json";
  std::string root = os::path_to_utf8(home.root());
  const char separator = static_cast<char>(fs::path::preferred_separator);
  // A plain prefix comparison would accept the -other folder, which begins with the same text, so
  // the match has to end at a separator. The folder itself, with nothing after it, is not enough.
  struct Case {
    std::string command;
    bool here;
  } cases[] = {
      {root + separator + "talvoro.exe", true},
      {root + "-other" + separator + "talvoro.exe", false},
      {root, false},
  };
  std::string upper = root;
  // toupper is undefined for negative values other than EOF, and UTF-8 bytes above 127 can be
  // negative as char, hence the cast to unsigned char.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Where upper-casing changes the path, the third row becomes the same file in capitals and is
  // expected not to match: the comparison respects case.
  if (upper != root) cases[2] = {upper + separator + "talvoro.exe", false};
  for (const Case& c : cases) {
    write_file(file, Json::object({{"mcpServers", {{"talvoro", {{"command", c.command}}}}}}).dump());
    EXPECT_EQ(is_connected_here(spec), c.here) << c.command;
  }
}

}  // namespace
}  // namespace talvoro::clients
