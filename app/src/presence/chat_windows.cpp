/*
 * Matches open windows against a fixed table of applications. spoken_app_of_window identifies one
 * window by its exe name or, for browsers, by words in its title. list_app_windows filters and
 * orders the open windows, and find_named_window walks that list until the table gives the wanted
 * display name.
 */
#include "presence/chat_windows.h"

#include <algorithm>

#include "base/unicode.h"
#include "blocklist/blocklist.h"
#include "compose/vision_filters.h"
#include "presence/ai_chat.h"
#include "wm/app_name.h"
#include "wm/window_info.h"

namespace talvoro::voice {

namespace {

const char* const kBrowsers[] = {"arc.exe",    "brave.exe",   "opera.exe",   "chrome.exe", "msedge.exe",
                                 "yandex.exe", "firefox.exe", "vivaldi.exe", "browser.exe"};

// Compares whole names exactly, so the caller must pass the exe name already in lower case.
bool is_browser_exe(std::string_view exe) {
  return std::any_of(std::begin(kBrowsers), std::end(kBrowsers), [&](const char* b) { return exe == b; });
}

bool blocked_window(os::WindowHandle w) {
  return blocklist::is_blocked_app(wm::window_app_name(w));
}

}  // namespace

// Built once on first use and never destroyed, so the reference stays valid even while the program
// exits. Exe names and title words must be in lower case, because they are compared with
// lower-cased input. An entry without title words is never found through a browser, and one
// without exe names only through a browser.
const std::vector<SpokenApp>& spoken_apps() {
  static const std::vector<SpokenApp>& apps = *new std::vector<SpokenApp>{
      {"Claude", {"клод", "клоуд", "клауд", "claude"}, {"claude.exe", "claude"}, {"claude"}},
      {"ChatGPT",
       {"чат джи пи ти", "чат джипити", "чатджипити", "чат gpt", "чат-gpt", "chatgpt", "chat gpt"},
       {"chatgpt.exe", "chatgpt"},
       {"chatgpt"}},
      {"DeepSeek",
       {"дипсик харнесс", "дипсик", "дип сик", "дипсик-харнесс", "deepseek harness", "deepseek", "dsh"},
       {"deepseek harness", "deepseek harness.exe", "deepseek-harness", "deepseek.exe", "deepseek", "dsh.exe",
        "dsh"},
       {"deepseek"}},
      {"Codex", {"кодекс", "codex"}, {"codex.exe", "codex"}, {}},
      {"Cursor", {"курсор", "cursor"}, {"cursor.exe", "cursor"}, {}},
      {"VS Code",
       {"вс код", "vs code", "вэ эс код", "копилот", "copilot"},
       {"code.exe", "code - insiders.exe", "copilot.exe", "code", "code - insiders", "copilot"},
       {}},
      {"Windsurf", {"виндсерф", "виндсёрф", "windsurf"}, {"windsurf.exe", "windsurf"}, {}},
      {"Gemini", {"джемини", "гемини", "gemini"}, {}, {"gemini"}},
      {"Perplexity", {"перплексити", "perplexity"}, {"perplexity.exe", "perplexity"}, {"perplexity"}},
      {"Терминал",
       {"терминал", "terminal"},
       {"terminal", "iterm2", "warp", "ghostty", "kitty", "alacritty", "wezterm-gui", "windowsterminal.exe",
        "wt.exe", "warp.exe", "alacritty.exe", "wezterm-gui.exe"},
       {}},
  };
  return apps;
}

// The table order decides between several matches: a browser title holding both "chatgpt" and
// "claude" gives Claude, whose entry comes first. Exe names must match whole, title words anywhere
// in the title. The title of a window that is not a browser is ignored.
std::optional<std::string> spoken_app_of_window(std::string_view exe_name, std::string_view title_text) {
  const std::string exe = to_lower(exe_name);
  const std::string title = to_lower(title_text);
  const bool browser = is_browser_exe(exe);
  for (const SpokenApp& app : spoken_apps()) {
    for (const char* e : app.exe_names)
      if (exe == e) return std::string(app.display_name);
    if (browser)
      for (const char* w : app.title_words)
        if (title.find(w) != std::string::npos) return std::string(app.display_name);
  }
  return std::nullopt;
}

std::vector<os::WindowHandle> list_app_windows() {
  std::vector<os::WindowHandle> out;
  for (os::WindowHandle w : wm::list_top_windows())
    if (presence::is_ai_chat_window(w) && !blocked_window(w)) out.push_back(w);
  // The partition has to be stable: a plain one could lose the z-order within the two groups, and
  // find_named_window takes the first match.
  std::stable_partition(out.begin(), out.end(),
                        [](os::WindowHandle w) { return !compose::is_browser_window(w); });
  return out;
}

// The name must equal a display_name exactly, such as "VS Code"; a spoken form such as "вс код"
// finds nothing here. Since the list puts browsers last, an application's own window wins over a
// browser tab showing it.
std::optional<os::WindowHandle> find_named_window(std::string_view name) {
  for (os::WindowHandle w : list_app_windows()) {
    const std::optional<std::string> app = spoken_app_of_window(wm::window_app_name(w), wm::window_title(w));
    if (app && *app == name) return w;
  }
  return std::nullopt;
}

}  // namespace talvoro::voice
