#include "activity/ai_client.h"

#include <chrono>

#include "activity/last_client.h"
#include "base/unicode.h"
#include "blocklist/blocklist.h"
#include "config/setting_values.h"
#include "config/settings.h"
#include "os/clock.h"
#include "presence/ai_chat.h"
#include "presence/chat_windows.h"
#include "presence/presence.h"
#include "wm/app_name.h"
#include "wm/window_info.h"

namespace talvoro::activity {

namespace {

constexpr auto kAgentContext = std::chrono::seconds(180);

struct ClientFragment {
  const char* fragment;
  const char* display_name;
};
constexpr ClientFragment kClientFragments[] = {
    {"codex", "Codex"},           {"cursor", "Cursor"},
    {"windsurf", "Windsurf"},     {"visual studio code", "VS Code"},
    {"vscode", "VS Code"},        {"copilot", "VS Code"},
    {"chatgpt", "ChatGPT"},       {"openai", "ChatGPT"},
    {"deepseek", "DeepSeek"},     {"gemini", "Gemini"},
    {"perplexity", "Perplexity"}, {"claude", "Claude"},
};

bool usable(os::WindowHandle w) {
  return w && os::is_window(w) && !blocklist::is_blocked_app(wm::window_app_name(w));
}

}  // namespace

std::optional<os::WindowHandle> ai_client_in_front() {
  std::uint32_t active_calls = 0;
  os::WindowHandle burst, last_chat;
  if (presence::Presence* p = presence::presence_if_created()) {
    p->with_state([&](const presence::PresenceState& s) {
      active_calls = s.active_calls;
      burst = s.turn_window;
      last_chat = s.chat_window;
    });
  }
  const std::optional<LastClient> client = last_client();
  const bool agent = active_calls > 0 || (client && os::clock().now() - client->instant < kAgentContext);
  if (agent) {
    if (usable(burst) && presence::is_ai_chat_window(burst)) return burst;
    const std::string name = client ? to_lower(client->name) : "";
    for (const ClientFragment& f : kClientFragments) {
      if (name.find(f.fragment) == std::string::npos) continue;
      if (std::optional<os::WindowHandle> w = voice::find_named_window(f.display_name)) return w;
      break;
    }
  }
  os::WindowHandle fg = os::foreground_window();
  if (fg) {
    const os::WindowHandle root = os::ancestor(fg, os::AncestorKind::Root);
    if (root) fg = root;
    if (wm::is_chrome_inner_window(fg)) fg = wm::owner_top_window(fg);
    if (presence::is_ai_chat_window(fg)) return fg;
  }
  const std::string target = setting_str(load_settings(), "voice_target", "");
  if (!target.empty())
    if (std::optional<os::WindowHandle> w = voice::find_named_window(target)) return w;
  if (usable(last_chat)) return last_chat;
  if (usable(burst)) return burst;
  const std::vector<os::WindowHandle> windows = voice::list_app_windows();
  if (windows.empty()) return std::nullopt;
  return windows.front();
}

}  // namespace talvoro::activity
