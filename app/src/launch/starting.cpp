#include "launch/starting.h"

#include <fmt/format.h>

#include "base/command_quoting.h"
#include "base/utf.h"
#include "config/elevation.h"
#include "launch/installed_programs.h"
#include "os/files.h"
#include "os/shell.h"
#include "os/spawn.h"

namespace talvoro::launch {

namespace {

std::string os_error_text(const os::FileError& e) {
  return "OSError: " + e.text();
}

}  // namespace

bool starts_with_shell_rights() {
  static const bool borrow = process_is_elevated() && os::uac_enabled();
  return borrow;
}

Started shell_open(std::string_view target, bool activate) {
  std::intptr_t result = os::shell_execute_open(utf8_to_utf16(target), activate);
  if (result > 32) return {};
  return tl::unexpected(fmt::format("OSError: [WinError {}] could not open: '{}'", result, target));
}

Started open_via_shell(std::string_view target, bool elevated, bool activate) {
  if (!elevated) return shell_open(target, activate);
  auto self = os::exe_path();
  std::string line = "\"" + (self ? os::path_to_utf8(*self) : std::string()) + "\" startfile " +
                     quote_command_argument(target, true);
  auto started = os::spawn_unelevated(line);
  if (!started) return tl::unexpected(started.error());
  return {};
}

Started start_detached(const std::string& program, const std::string& argument, bool elevated) {
  std::string line = join_command_line({program, argument});
  if (elevated) {
    auto started = os::spawn_unelevated(line);
    if (!started) return tl::unexpected(started.error());
    return {};
  }
  auto started = os::create_process(os::path_from_utf8(program), line, os::kCreateNoWindow);
  if (!started) return tl::unexpected(os_error_text(started.error()));
  return {};
}

Started reveal_in_explorer(const std::string& shown, bool elevated) {
  std::string explorer = os::path_to_utf8(explorer_path());
  std::string line = quote_command_argument(explorer) + " /select,\"" + shown + "\"";
  if (elevated) {
    auto started = os::spawn_unelevated(line);
    if (!started) return tl::unexpected(started.error());
    return {};
  }
  auto started = os::create_process(explorer_path(), line, 0);
  if (!started) return tl::unexpected(os_error_text(started.error()));
  return {};
}

}  // namespace talvoro::launch
