#include "presence/ai_chat.h"

#include <gtest/gtest.h>

#include "base/utf.h"
#include "os/sim/desktop.h"

namespace talvoro::presence {
namespace {

TEST(AiChatWindow, ByExeNameAndForBrowsersByTitle) {
  struct Case {
    std::string exe;
    std::string title;
    bool want;
  } cases[] = {
      {"Claude.exe", "", true},
      {"CLAUDE.EXE", "anything", true},
      {"claude.exe.bak", "", false},
      {"claudex.exe", "Claude", false},
      {"LM Studio.exe", "", true},
      {"Code - Insiders.exe", "", true},
      {"WindowsTerminal.exe", "PowerShell", true},
      {"notepad.exe", "Claude notes", false},
      {"chrome.exe", "Google Gemini - Google Chrome", true},
      {"chrome.exe", "GEMINI", true},
      {"chrome.exe", "Example Domain - Google Chrome", false},
      {"chrome.exe", "", false},
      {"msedge.exe", "ChatGPT", true},
      {"yandex.exe", "Алиса — Яндекс", true},
      {"browser.exe", "GigaChat", true},
      {"firefox.exe", "qwen chat", true},
      {"", "Claude", false},
  };
  os::sim::desktop().reset();
  os::ProcessId pid = 900;
  for (const Case& c : cases) {
    ++pid;
    if (!c.exe.empty()) os::sim::desktop().add_process({pid, utf8_to_utf16("C:\\Apps\\" + c.exe)});
    os::sim::SimWindow w;
    w.title = utf8_to_utf16(c.title);
    w.pid = pid;
    w.rect = {0, 0, 800, 600};
    os::WindowHandle h = os::sim::desktop().add_window(w);
    EXPECT_EQ(is_ai_chat_window(h), c.want) << c.exe << " " << c.title;
  }
  EXPECT_FALSE(is_ai_chat_window(os::WindowHandle{}));
  os::sim::desktop().reset();
}

}  // namespace
}  // namespace talvoro::presence
