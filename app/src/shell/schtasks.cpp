#include "shell/schtasks.h"

#include <chrono>

#include "base/command_quoting.h"
#include "base/utf.h"
#include "config/elevation.h"
#include "os/files.h"
#include "os/shell.h"
#include "shell/admin_task.h"

namespace talvoro::shell {

namespace {

using namespace std::chrono_literals;

// What an elevated run waits for; an ordinary one waits as long.
constexpr std::chrono::milliseconds kSchtasksLimit = 60s;

std::string program_text() {
  return quote_command_argument(os::path_to_utf8(schtasks_path()), true);
}

}  // namespace

std::filesystem::path schtasks_path() {
  return os::windows_folder() / "System32" / "schtasks.exe";
}

SchtasksRun run_schtasks(const std::vector<std::string>& args) {
  const std::string command_line = program_text() + (args.empty() ? "" : " " + join_command_line(args));
  auto run = os::run_captured(schtasks_path(), command_line, kSchtasksLimit);
  if (!run) return {};
  return {static_cast<std::int32_t>(run->exit_code), utf16_to_utf8(utf8_to_utf16(run->out))};
}

std::int32_t run_schtasks_elevated(const std::string& arguments) {
  return run_schtasks_elevated(arguments, process_is_elevated());
}

std::int32_t run_schtasks_elevated(const std::string& arguments, bool elevated) {
  std::optional<std::uint32_t> code =
      elevated ? os::run_and_wait(schtasks_path(), program_text() + " " + arguments)
               : os::run_elevated(schtasks_path(), arguments, kSchtasksLimit);
  return code ? static_cast<std::int32_t>(*code) : -1;
}

bool query_finds_admin_task(const SchtasksRun& query) {
  return query.exit_code == 0 && query.output.find(kAdminTaskName) != std::string::npos;
}

bool admin_task_exists() {
  return query_finds_admin_task(run_schtasks({"/Query", "/TN", std::string(kAdminTaskName)}));
}

}  // namespace talvoro::shell
