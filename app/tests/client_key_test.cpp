// The key preview and the connect prompt.
#include <gtest/gtest.h>

#include "base/utf.h"
#include "client_home.h"
#include "clients/catalogue.h"
#include "clients/connect_prompt.h"

namespace talvoro::clients {
namespace {

using testing::ClientHome;
using testing::kTestKey;

std::size_t occurrences(std::string_view text, std::string_view part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(KeyPreview, FirstAndLastFourCharacters) {
  ClientHome home;
  EXPECT_EQ(masked_key_preview(), "Bearer k3y-\u2026z_AB");
  EXPECT_EQ(utf8_length(masked_key_preview()), 16u);
  access::replace_cached_access_key("абвгдежзий");
  EXPECT_EQ(masked_key_preview(), "Bearer абвг\u2026жзий") << "characters, not bytes";
  access::replace_cached_access_key(std::string(kTestKey));
}

TEST(ConnectPrompt, TemplateFilledInBothLanguages) {
  ClientHome home;
  os::ScopedEnvVar port("TALVORO_PORT", "8123");
  std::string_view stored = connect_prompt_template();
  EXPECT_EQ(utf8_length(stored), 2950u);
  EXPECT_EQ(stored.size(), 4767u);
  EXPECT_EQ(occurrences(stored, "\n"), 21u);
  const std::string url = "http://127.0.0.1:8123/mcp";
  const std::string auth = "Bearer " + std::string(kTestKey);
  struct Case {
    const char* language;
    const char* first_line;
    const char* notification;
  } cases[] = {
      {"ru",
       "Подключись к Talvoro — это MCP-сервер на моём компьютере (Windows), который даёт тебе зрение и руки",
       "Тогда плашка на экране и уведомление Windows скажут мне об этом."},
      {"en", "Connect to Talvoro — an MCP server on my computer (Windows) that gives you eyes and hands",
       "Then the pill on the screen and the Windows notification will tell me."},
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
    EXPECT_EQ(prompt.find('{'), std::string::npos) << "no placeholder is left";
    EXPECT_EQ(occurrences(prompt, "\n"), 21u);
  }
  os::ScopedEnvVar demo("TALVORO_RENDER_DEMO", "1");
  const std::string demo_prompt = connect_prompt_text_in("en");
  EXPECT_NE(demo_prompt.find("command \"C:\\Program Files\\Talvoro\\talvoro.exe\""), std::string::npos);
  EXPECT_EQ(demo_prompt.find(std::string(kTestKey)), std::string::npos)
      << "the render demo never shows the key";
}

}  // namespace
}  // namespace talvoro::clients
