#include "main/command_line.h"

#include <algorithm>

#include "bridge/bridge.h"
#include "clients/clients_command.h"
#include "config/elevation.h"
#include "config/folders.h"
#include "launch/starting.h"
#include "main/detect_mode.h"
#include "main/draw_modes.h"
#include "main/headless.h"
#include "main/render_window_mode.h"
#include "main/whisper_mode.h"
#include "os/clock.h"
#include "os/console.h"
#include "os/files.h"
#include "os/spawn.h"
#include "shell/admin_task.h"
#include "shell/install.h"
#include "shell/self_test.h"
#include "shell/single_instance.h"

namespace talvoro {

namespace {

bool has(const std::vector<std::string>& list, std::string_view word) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

}  // namespace

void spawn_detached(const std::vector<std::string>& command) {
  if (command.empty()) return;
  std::vector<std::string> args(command.begin() + 1, command.end());
  const std::uint32_t detached = os::kDetachedProcess | os::kCreateNewProcessGroup;
  // Inside a job that forbids break-away the first start fails; the second stays in the job.
  if (os::spawn_program(command.front(), args, detached | os::kCreateBreakawayFromJob)) return;
  (void)os::spawn_program(command.front(), args, detached);
}

int run_command_line(const std::vector<std::string>& all_args) {
  // What the modes print is bytes: no CRLF for LF on Windows, as the callers compare and parse it.
  os::use_binary_standard_streams();
  std::vector<std::string> args(all_args.begin() + (all_args.empty() ? 0 : 1), all_args.end());
  const std::string first = args.empty() ? std::string() : args.front();

  if (first == "selftest-shell") return shell::shell_self_test();
  if (first == "selftest-hold") {
    // The self-test's second copy: it holds the guard while the first one looks.
    (void)shell::claim_single_instance(false);
    os::clock().sleep_for(std::chrono::seconds(5));
    return 0;
  }
  if (first == "install") return shell::run_install(has(args, "--dry-run"));
  if (has(args, "--write-ico")) return run_write_ico(args);
  if (first == "bridge") return bridge::run_bridge();
  if (first == "clients")
    return clients::run_clients_command(std::vector<std::string>(args.begin() + 1, args.end()));
  if (first == "task-xml") {
    std::string program = args.size() > 1 ? args[1] : std::string();
    bool logon = args.size() > 2 && args[2] == "logon";
    std::string xml = admin_task_xml(program, os::path_to_utf8(install_root()), logon);
    os::write_stdout(xml);
    return 0;
  }
  if (first == "uninstall") {
    shell::run_uninstall();
    return 0;
  }
  if (first == "startfile") {
    auto opened = launch::shell_open(args.size() > 1 ? args[1] : std::string());
    if (opened) return 0;
    os::write_stderr(opened.error() + "\n");
    return 1;
  }
  if (first == "spawn-detached") {
    spawn_detached(std::vector<std::string>(args.begin() + 1, args.end()));
    return 0;
  }
  set_dpi_awareness();
  // The first developer option present decides, in this order, wherever it stands.
  for (const char* option : {"--render-answer", "--whisper", "--detect", "--render-window", "--render-pill",
                             "--render-highlight"}) {
    if (!has(all_args, option)) continue;
    if (std::string_view(option) == "--render-answer") return run_render_answer(args);
    if (std::string_view(option) == "--render-pill") return run_render_pill(args);
    if (std::string_view(option) == "--render-highlight") return run_render_highlight(args);
    if (std::string_view(option) == "--detect") return run_detect_mode(all_args);
    if (std::string_view(option) == "--render-window") return run_render_window(all_args);
    return run_whisper_mode(all_args);
  }
  return run_headless_server();
}

}  // namespace talvoro
