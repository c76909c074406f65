// The key preview and the connect prompt.
#include <gtest/gtest.h>

#include "base/utf.h"
#include "client_home.h"
#include "clients/catalogue.h"
#include "clients/client_status.h"
#include "clients/config_files.h"
#include "clients/connect.h"
#include "clients/connect_prompt.h"
#include "clients/key_renewal.h"
#include "i18n/tr.h"
#include "ui/loop/page_state.h"

namespace talvoro::clients {
namespace {

using testing::ClientHome;
using testing::kTestKey;
using testing::kUrl;
using testing::read_file;
using testing::write_file;
namespace fs = std::filesystem;

// Overlapping matches count, since the search resumes one character after each hit: "aa" occurs
// twice in "aaa". The part must not be empty, as an empty one matches at each position.
std::size_t occurrences(std::string_view text, std::string_view part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(KeyPreview, FirstAndLastFourCharacters) {
  ClientHome home;
  EXPECT_EQ(masked_key_preview(), "Bearer k3y-\u2026z_AB");
  // 7 characters of "Bearer ", 4 of the key, the ellipsis and 4 more make 16; in bytes it would be
  // 18, as the ellipsis takes three.
  EXPECT_EQ(utf8_length(masked_key_preview()), 16u);
  // Ten letters of two bytes each: a cut at four bytes would show two letters instead of four.
  access::replace_cached_access_key("абвгдежзий");
  EXPECT_EQ(masked_key_preview(), "Bearer абвг\u2026жзий") << "characters, not bytes";
  access::replace_cached_access_key(std::string(kTestKey));
}

TEST(ConnectPrompt, TemplateFilledInBothLanguages) {
  ClientHome home;
  // Declared after home, which clears the port, so 8123 wins and the URL below shows that the
  // prompt follows the environment.
  os::ScopedEnvVar port("TALVORO_PORT", "8123");
  std::string_view stored = connect_prompt_template();
  // These counts pin the stored text, so an edit to the template has to update them. The 21 line
  // breaks must also survive in both filled prompts below.
  EXPECT_EQ(utf8_length(stored), 2989u);
  EXPECT_EQ(stored.size(), 4833u);
  EXPECT_EQ(occurrences(stored, "\n"), 21u);
  const std::string url = "http://127.0.0.1:8123/mcp";
  const std::string auth = "Bearer " + std::string(kTestKey);
  struct Case {
    const char* language;
    const char* first_line;
    const char* notification;
    const char* ids;  // the map's ids as `screen` writes them
  } cases[] = {
      {"ru",
       "Подключись к Talvoro — это MCP-сервер на моём компьютере (Windows), который даёт тебе зрение и руки",
       "Тогда плашка на экране и уведомление Windows скажут мне об этом.",
       "окна (w*), элементы (например 2.4), текст (2.t3), найденное по картинке (2.v5) с координатами "
       "центра"},
      {"en", "Connect to Talvoro — an MCP server on my computer (Windows) that gives you eyes and hands",
       "Then the pill on the screen and the Windows notification will tell me.",
       "windows (w*), elements (e.g. 2.4), text (2.t3), found from pixels (2.v5) with the coordinates"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    const std::string prompt = connect_prompt_text_in(c.language);
    EXPECT_TRUE(prompt.starts_with(c.first_line));
    EXPECT_EQ(occurrences(prompt, url), 2u);
    EXPECT_EQ(occurrences(prompt, auth), 2u);
    EXPECT_NE(prompt.find("press(keys=\"ctrl+s\")"), std::string::npos);
    EXPECT_NE(prompt.find("\"" + exe_path_text() + "\""), std::string::npos);
    EXPECT_NE(prompt.find(c.notification), std::string::npos);
    EXPECT_NE(prompt.find(c.ids), std::string::npos);
    EXPECT_NE(prompt.find("click(target=\"2.4\")"), std::string::npos);
    EXPECT_EQ(prompt.find("e12"), std::string::npos);
    EXPECT_EQ(prompt.find("e*/"), std::string::npos);
    // Looks for a bare brace, so a literal one in either language's text would fail here too.
    EXPECT_EQ(prompt.find('{'), std::string::npos) << "no placeholder is left";
    EXPECT_EQ(occurrences(prompt, "\n"), 21u);
  }
  // Set after the loop, so that the prompts above were built with the real path and key. In the
  // demo a fixed install path takes the place of exe_path_text().
  os::ScopedEnvVar demo("TALVORO_RENDER_DEMO", "1");
  const std::string demo_prompt = connect_prompt_text_in("en");
  EXPECT_NE(demo_prompt.find("command \"C:\\Program Files\\Talvoro\\talvoro.exe\""), std::string::npos);
  EXPECT_EQ(demo_prompt.find(std::string(kTestKey)), std::string::npos)
      << "the render demo never shows the key";
}

// The id must be in the catalogue: the result is dereferenced without a check.
ClientSpec row(std::string_view id) {
  return *find_client(id);
}

std::string current_key() {
  return access::access_key();
}

// Five clients are set up and two get the new key. Claude Code and Codex hold it in their files;
// Claude Desktop is connected, but its file must stay as it is; the Cursor and Windsurf entries
// point at other endpoints.
TEST(KeyRenewal, RewritesTheClientsThatCarryTheKeyForThisEndpoint) {
  ClientHome home;
  for (const char* id : {"claude_code", "codex", "claude_desktop"})
    ASSERT_TRUE(connect_client(row(id), kUrl)) << id;
  const fs::path cursor = home.home() / ".cursor" / "mcp.json";
  const fs::path windsurf = home.home() / ".codeium" / "windsurf" / "mcp_config.json";
  // Carries the current key, so the slash after mcp is the one thing that keeps renewal away from
  // this file.
  write_file(
      cursor,
      R"({"mcpServers": {"talvoro": {"url": "http://127.0.0.1:8765/mcp/", "headers": {"Authorization": "Bearer )" +
          std::string(kTestKey) + R"("}}}})");
  write_file(windsurf, R"({"mcpServers": {"talvoro": {"serverUrl": "http://127.0.0.1:9/mcp"}}})");
  const std::string cursor_before = read_file(cursor), windsurf_before = read_file(windsurf);
  const std::string desktop_before = read_file(home.roaming() / "Claude" / "claude_desktop_config.json");

  ui::WindowPageState page;
  // Leftovers of an earlier layout: the prompt text changes with the key, so renewal must drop the
  // wrapped lines and set the width back to 0.
  page.prompt_wrap_width = 300;
  page.prompt_lines = {"old"};
  renew_access_key(page);

  const std::string key = current_key();
  EXPECT_NE(key, kTestKey);
  EXPECT_EQ(key.size(), 43u);
  EXPECT_TRUE(access::is_valid_access_key(key));
  // The file holds the bare key; even a trailing line break would fail this.
  EXPECT_EQ(read_file(home.root() / ".mcp_key"), key);
  EXPECT_TRUE(page.notice.success);
  EXPECT_EQ(page.notice.text, i18n::tr("Новый ключ записан: {names}. Перезапустите эти приложения.",
                                       {{"names", "Claude Code, Codex (ChatGPT)"}}));
  EXPECT_NE(read_file(home.home() / ".claude.json").find("Bearer " + key), std::string::npos);
  EXPECT_NE(read_file(home.home() / ".codex" / "config.toml").find("Bearer " + key), std::string::npos);
  EXPECT_EQ(read_file(cursor), cursor_before) << "a trailing slash is another endpoint";
  EXPECT_EQ(read_file(windsurf), windsurf_before);
  EXPECT_EQ(read_file(home.roaming() / "Claude" / "claude_desktop_config.json"), desktop_before)
      << "the bridge reads the key itself";
  EXPECT_EQ(page.key_preview, masked_key_preview());
  EXPECT_NE(page.connect_prompt.find("Bearer " + key), std::string::npos);
  EXPECT_EQ(page.prompt_wrap_width, 0);
  EXPECT_TRUE(page.prompt_lines.empty());
  // Claude Desktop counts as on although the notice leaves it out. The two entries written by hand
  // are the outdated ones, and the clients with no file are missing.
  std::vector<std::string> words;
  for (const ClientState& state : page.client_rows) words.emplace_back(state.status);
  EXPECT_EQ(words, (std::vector<std::string>{"on", "on", "on", "outdated", "missing", "outdated", "missing",
                                             "missing", "missing"}));

  ui::WindowPageState empty;
  // A second home, with no client files, takes over the environment and resets the cached key
  // while the first is still alive. Renewal must still succeed and write the key, now into this
  // home's root.
  ClientHome other;
  renew_access_key(empty);
  EXPECT_TRUE(empty.notice.success);
  EXPECT_EQ(empty.notice.text, i18n::tr("Новый ключ готов. Подключённых приложений нет."));
  EXPECT_EQ(read_file(other.root() / ".mcp_key"), current_key());
}

}  // namespace
}  // namespace talvoro::clients
