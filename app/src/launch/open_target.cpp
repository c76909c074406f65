#include "launch/open_target.h"

#include <vector>

#include "base/quoting.h"
#include "base/unicode.h"
#include "base/utf.h"
#include "base/windows_names.h"
#include "blocklist/blocklist.h"
#include "launch/installed_programs.h"
#include "launch/own_files.h"
#include "os/env.h"
#include "os/files.h"
#include "os/shell.h"
#include "read/region_text.h"

namespace talvoro::launch {

namespace {

namespace fs = std::filesystem;

const std::string kBlocked = "PermissionError: blocked application";
const std::string kOwnFile(kOwnFileText);

bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

bool is_ascii_letter(char c) {
  return c >= 'a' && c <= 'z';
}
bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

std::string strip_outer_quotes(std::string_view text) {
  while (!text.empty() && text.front() == '"') text.remove_prefix(1);
  while (!text.empty() && text.back() == '"') text.remove_suffix(1);
  return std::string(text);
}

const std::string_view kSettingsAliases[] = {"settings", "windows settings", "параметры",
                                             "параметры windows"};

struct Alias {
  std::string_view name;
  std::string_view program;
};
constexpr Alias kAppAliases[] = {{"калькулятор", "calc"}, {"блокнот", "notepad"}, {"paint", "mspaint"}};

// The file itself, or what its shortcut points at, is Talvoro's own.
bool opens_own_file(const fs::path& p) {
  if (is_own_file(p)) return true;
  if (to_lower(os::path_to_utf8(p.extension())) != ".lnk") return false;
  std::optional<std::u16string> target = os::shortcut_target_path(p);
  return target && is_own_file(os::path_from_utf8(utf16_to_utf8(*target)));
}

// The programs a link starts: its scheme's handler, and for a web page the one of .html too.
bool link_handler_blocked(std::string_view address) {
  std::string scheme = to_lower(address.substr(0, address.find(':')));
  std::vector<std::u16string> handlers;
  if (auto exe = os::scheme_executable(utf8_to_utf16(scheme))) handlers.push_back(*exe);
  if (scheme == "http" || scheme == "https")
    if (auto exe = os::associated_executable(u".html")) handlers.push_back(*exe);
  for (const std::u16string& exe : handlers)
    if (is_blocked_name(utf16_to_utf8(exe))) return true;
  return false;
}

tl::expected<OpenedTarget, std::string> open_with_app(std::string_view t, std::string_view app,
                                                      bool elevated) {
  std::string a(trim(app));
  // An empty name would match every shortcut by prefix and start whichever is shortest.
  if (a.empty()) return tl::unexpected(std::string("ValueError: app must not be empty"));
  auto p = existing_path(t);
  std::string shown = p ? os::path_to_utf8(*p) : std::string(t);
  std::string name = p ? file_name_part(shown) : std::string();
  if (is_blocked_name(a) || (p && is_blocked_name(name))) return tl::unexpected(kBlocked);
  if (p && opens_own_file(*p)) return tl::unexpected(kOwnFile);

  std::optional<std::string> program;
  // Only a full path: a bare "tool.exe" would be looked for in the current folder.
  if (ends_with(to_lower(a), ".exe") && os::path_from_utf8(a).is_absolute() &&
      os::path_kind(os::path_from_utf8(a)) == os::PathKind::File)
    program = a;
  if (!program) program = find_program(a);
  if (!program) {
    if (auto lnk = find_start_menu_shortcut(a)) {
      std::string exe = shortcut_exe_name(*lnk);
      if (!exe.empty()) program = find_program(exe);
    }
  }
  if (!program) {
    std::string lower = to_lower(a);
    std::string_view lookup = a;
    for (const Alias& alias : kAppAliases)
      if (lower == alias.name) lookup = alias.program;
    program = find_program(lookup);
  }
  if (!program)
    return tl::unexpected("LookupError: no app named " + read::py_repr(echo_cut(a)) + " to open " +
                          read::py_repr(echo_cut(shown)) + " with");
  if (is_blocked_name(*program)) return tl::unexpected(kBlocked);
  std::string program_name = file_name_part(*program);
  if (is_batch_file(*program))
    return tl::unexpected("ValueError: " + read::py_repr(program_name) +
                          " is a batch file, which runs through cmd.exe: it cannot be given a file to open; "
                          "open the file without app, or name a program that is an .exe");
  if (auto started = start_detached(*program, shown, elevated); !started)
    return tl::unexpected(started.error());
  return OpenedTarget{"file", shown + " in " + program_name, to_lower(program_name)};
}

}  // namespace

std::optional<std::string> web_address(std::string_view t) {
  std::string l = to_lower(t);
  bool is_address = l.starts_with("www.") || l.starts_with("mailto:");
  if (!is_address) {
    std::size_t sep = l.find("://");
    if (sep != std::string::npos && sep > 0 && is_ascii_letter(l[0])) {
      is_address = true;
      for (std::size_t i = 0; i < sep; ++i) {
        char c = l[i];
        if (!is_ascii_letter(c) && !is_ascii_digit(c) && c != '+' && c != '-' && c != '.') is_address = false;
      }
    }
  }
  if (!is_address) return std::nullopt;
  if (t.find("://") != std::string_view::npos || l.starts_with("mailto:")) return std::string(t);
  return "https://" + std::string(t);
}

std::string expand_environment(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '%') {
      out += text[i++];
      continue;
    }
    std::size_t close = text.find('%', i + 1);
    if (close == std::string_view::npos) {
      out.append(text.substr(i));
      break;
    }
    std::string_view name = text.substr(i + 1, close - i - 1);
    std::optional<std::string> value = name.empty() ? std::nullopt : os::env_var(name);
    if (value)
      out += *value;
    else
      out.append(text.substr(i, close - i + 1));
    i = close + 1;
  }
  return out;
}

std::optional<fs::path> existing_path(std::string_view text) {
  std::string s = expand_environment(strip_outer_quotes(trim(text)));
  if (s == "~" || s.starts_with("~/") || s.starts_with("~\\"))
    s = os::env_var("USERPROFILE").value_or("") + s.substr(1);
  if (s.empty()) return std::nullopt;
  // Short (8.3) parts as the long names they stand for, so that the name checked is the file's.
  fs::path p = os::long_path(os::path_from_utf8(s));
  if (!p.is_absolute()) return std::nullopt;
  if (!os::path_kind(p)) return std::nullopt;
  return p;
}

bool is_blocked_name(std::string_view text) {
  if (text.empty()) return false;
  std::string path = strip_outer_quotes(trim(text));
  if (path.find('~') != std::string::npos && os::path_from_utf8(path).is_absolute())
    path = os::path_to_utf8(os::long_path(os::path_from_utf8(path)));
  // The blocklist reads the name as Windows does (trailing dots and blanks, streams).
  std::string name = file_name_part(path);
  std::size_t dot = name.rfind('.');
  std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  return blocklist::is_blocked_app(name) || blocklist::is_blocked_app(name + ".exe") ||
         blocklist::is_blocked_app(stem + ".exe");
}

bool is_batch_file(std::string_view path) {
  std::string l = to_lower(trim(path));
  return ends_with(l, ".bat") || ends_with(l, ".cmd");
}

tl::expected<OpenedTarget, std::string> open_target(std::string_view target, bool reveal,
                                                    const std::optional<std::string>& app, bool elevated,
                                                    bool activate) {
  std::string t(trim(target));
  if (t.empty()) return tl::unexpected(std::string("ValueError: nothing to open"));
  if (app) return open_with_app(t, *app, elevated);

  if (auto address = web_address(t)) {
    if (auto file = file_address_path(*address); file && opens_own_file(*file))
      return tl::unexpected(kOwnFile);
    // The program that takes the link is asked before it starts: a blocked one never comes up.
    if (link_handler_blocked(*address)) return tl::unexpected(kBlocked);
    if (auto opened = open_via_shell(*address, elevated, activate); !opened)
      return tl::unexpected(opened.error());
    return OpenedTarget{"url", *address, associated_exe_name(".html")};
  }

  if (auto p = existing_path(t)) {
    std::string shown = os::path_to_utf8(*p);
    std::string name = file_name_part(shown);
    if (is_blocked_name(name)) return tl::unexpected(kBlocked);
    if (opens_own_file(*p)) return tl::unexpected(kOwnFile);
    if (reveal) {
      if (auto started = reveal_in_explorer(shown, elevated); !started)
        return tl::unexpected(started.error());
      return OpenedTarget{"reveal", shown, "explorer.exe"};
    }
    if (os::path_kind(*p) == os::PathKind::Folder) {
      if (auto opened = open_via_shell(shown, elevated, activate); !opened)
        return tl::unexpected(opened.error());
      return OpenedTarget{"folder", shown, "explorer.exe"};
    }
    // "calc.exe." is the program calc.exe to Windows.
    const std::string file = to_lower(windows_file_name(name));
    bool program = file.size() > 4 && file.ends_with(".exe");
    std::string exe = program ? file : associated_exe_name(shown);
    // The program that will really run is checked before it starts, whatever the file is named.
    if (!program && is_blocked_name(exe)) return tl::unexpected(kBlocked);
    if (file.ends_with(".lnk") && is_blocked_name(shortcut_exe_name(*p))) return tl::unexpected(kBlocked);
    if (auto opened = open_via_shell(shown, elevated, activate); !opened)
      return tl::unexpected(opened.error());
    return OpenedTarget{"file", shown, exe};
  }

  std::string l = to_lower(t);
  if (is_blocked_name(t)) return tl::unexpected(kBlocked);
  for (std::string_view alias : kSettingsAliases) {
    if (l != alias) continue;
    if (auto opened = open_via_shell("ms-settings:", elevated, activate); !opened)
      return tl::unexpected(opened.error());
    return OpenedTarget{"app", "Settings", "systemsettings.exe"};
  }

  if (auto found = find_program(t); found && !is_blocked_name(*found)) {
    if (auto opened = open_via_shell(*found, elevated, activate); !opened)
      return tl::unexpected(opened.error());
    return OpenedTarget{"app", *found, to_lower(file_name_part(*found))};
  }

  if (auto lnk = find_start_menu_shortcut(t)) {
    std::string shown = os::path_to_utf8(lnk->stem());
    std::string exe = shortcut_exe_name(*lnk);
    if (is_blocked_name(shown) || is_blocked_name(exe)) return tl::unexpected(kBlocked);
    if (auto opened = open_via_shell(os::path_to_utf8(*lnk), elevated, activate); !opened)
      return tl::unexpected(opened.error());
    return OpenedTarget{"app", shown, exe};
  }

  if (auto store = find_store_app(t)) {
    if (is_blocked_name(store->name)) return tl::unexpected(kBlocked);
    if (auto started =
            start_detached(os::path_to_utf8(explorer_path()), "shell:AppsFolder\\" + store->app_id, elevated);
        !started)
      return tl::unexpected(started.error());
    return OpenedTarget{"app", store->name, ""};
  }

  return tl::unexpected("LookupError: no app, file or folder named " + read::py_repr(echo_cut(t)) +
                        " (give a full path, an app name from the Start menu, or a web address)");
}

}  // namespace talvoro::launch
