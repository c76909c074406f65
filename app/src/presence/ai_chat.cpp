#include "presence/ai_chat.h"

#include <array>
#include <string>

#include "base/unicode.h"
#include "base/utf.h"
#include "wm/app_name.h"

namespace talvoro::presence {

namespace {

constexpr std::array<std::string_view, 25> kAiApps = {"claude.exe",
                                                      "chatgpt.exe",
                                                      "copilot.exe",
                                                      "perplexity.exe",
                                                      "deepseek.exe",
                                                      "deepseek-harness.exe",
                                                      "codex.exe",
                                                      "cursor.exe",
                                                      "windsurf.exe",
                                                      "code.exe",
                                                      "code - insiders.exe",
                                                      "zed.exe",
                                                      "trae.exe",
                                                      "kiro.exe",
                                                      "idea64.exe",
                                                      "pycharm64.exe",
                                                      "jan.exe",
                                                      "msty.exe",
                                                      "lm studio.exe",
                                                      "dsh.exe",
                                                      "wt.exe",
                                                      "windowsterminal.exe",
                                                      "warp.exe",
                                                      "alacritty.exe",
                                                      "wezterm-gui.exe"};

constexpr std::array<std::string_view, 9> kBrowsers = {"chrome.exe", "msedge.exe",  "firefox.exe",
                                                       "brave.exe",  "opera.exe",   "vivaldi.exe",
                                                       "yandex.exe", "browser.exe", "arc.exe"};

constexpr std::array<std::string_view, 12> kChatWords = {"claude",  "chatgpt",  "gemini",   "perplexity",
                                                         "copilot", "deepseek", "mistral",  "grok",
                                                         "openai",  "алиса",    "gigachat", "qwen"};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& names, std::string_view name) {
  for (std::string_view n : names)
    if (n == name) return true;
  return false;
}

constexpr std::size_t kTitleUnits = 512;

}  // namespace

bool is_ai_chat_app(std::string_view exe_lower, std::string_view title) {
  if (listed(kAiApps, exe_lower)) return true;
  if (!listed(kBrowsers, exe_lower) || title.empty()) return false;
  std::string lower = to_lower(title);
  for (std::string_view word : kChatWords)
    if (lower.find(word) != std::string::npos) return true;
  return false;
}

bool is_ai_chat_window(os::WindowHandle window) {
  if (!window) return false;
  std::string exe = to_lower(wm::window_app_name(window));
  if (listed(kAiApps, exe)) return true;
  if (!listed(kBrowsers, exe)) return false;
  return is_ai_chat_app(exe, utf16_to_utf8(os::internal_window_text(window, kTitleUnits)));
}

}  // namespace talvoro::presence
