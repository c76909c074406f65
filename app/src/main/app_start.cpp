#include "main/app_start.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <thread>

#include "access/access_key.h"
#include "config/elevation.h"
#include "config/folders.h"
#include "config/log.h"
#include "config/port.h"
#include "engine/engine_status.h"
#include "main/headless.h"
#include "main/serve.h"
#include "main/version.h"
#include "os/clock.h"
#include "os/env.h"
#include "os/files.h"
#include "os/process_end.h"
#include "os/process_start.h"
#include "os/thread.h"
#include "presence/presence.h"
#include "shell/admin_task.h"
#include "shell/admin_task_control.h"
#include "shell/schtasks.h"
#include "shell/single_instance.h"
#include "ui/window/run_ui.h"
#include "voice/voice_settings.h"

namespace talvoro {

namespace {

constexpr std::chrono::milliseconds kPredecessorWait{15'000};
constexpr std::chrono::seconds kElevatedCopyWait{20};
constexpr std::chrono::milliseconds kElevatedCopyPoll{100};
constexpr std::chrono::seconds kPauseBeforeSignal{1};

bool has(const std::vector<std::string>& list, std::string_view word) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

}  // namespace

std::string app_start_line(const std::vector<std::string>& args, bool elevated) {
  std::string line = std::string("talvoro.exe ") + kProgramVersion;
  for (const std::string& arg : args) line += " " + arg;
  line += elevated ? " (administrator: true)" : " (administrator: false)";
  return line;
}

std::optional<std::uint32_t> parse_wait_pid(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
    if (v > 0xFFFFFFFFu) return std::nullopt;
  }
  return static_cast<std::uint32_t>(v);
}

void wait_for_predecessor() {
  auto text = os::env_var("TALVORO_WAIT_PID");
  if (!text) return;
  auto pid = parse_wait_pid(*text);
  if (!pid) return;
  // Processes this one starts later must not wait for it again.
  os::set_env_var("TALVORO_WAIT_PID", std::nullopt);
  (void)os::wait_for_process(*pid, kPredecessorWait);
}

bool hand_over_to_elevated_copy(bool hidden, bool panel, bool via_task, bool elevated) {
  if (via_task || elevated) return false;
  // A copy runs already, perhaps elevated: the single-instance step signals it.
  if (shell::single_instance_taken()) return false;
  if (!shell::admin_task_installed()) return false;
  if (shell::run_schtasks({"/Run", "/TN", std::string(kAdminTaskName)}).exit_code != 0) return false;
  const os::SteadyTime deadline = os::clock().now() + kElevatedCopyWait;
  bool appeared = false;
  while (os::clock().now() < deadline) {
    if (shell::single_instance_taken()) {
      appeared = true;
      break;
    }
    os::clock().sleep_for(kElevatedCopyPoll);
  }
  if (!appeared) {
    // Ending here would leave the user with no program at all.
    log_line("talvoro: no elevated copy started; starting without administrator rights");
    return false;
  }
  if (!hidden || panel) {
    os::clock().sleep_for(kPauseBeforeSignal);
    (void)shell::claim_single_instance(panel);
  }
  return true;
}

int run_window_app(const std::vector<std::string>& all_args) {
  const std::vector<std::string> args(all_args.begin() + (all_args.empty() ? 0 : 1), all_args.end());
  (void)os::create_folders(data_dir());
  open_log_file();
  log_line(app_start_line(args, process_is_elevated()));
  const bool hidden = has(args, "--hidden");
  const bool panel = has(args, "--panel");
  wait_for_predecessor();
  set_dpi_awareness();
  const bool via_task = has(all_args, "--via-task");
  if (hand_over_to_elevated_copy(hidden, panel, via_task, process_is_elevated())) return 0;
  // Another copy runs and has been asked to show its window or its panel.
  if (!shell::claim_single_instance(panel)) return 0;
  engine::start_engine();
  (void)access::access_key();
  (void)presence::presence_record();
  voice::apply_voice_settings();
  const std::uint16_t port = server_port();
  try {
    os::keep_thread(std::thread([port] {
      os::set_current_thread_name("mcp");
      mcp::mcp_thread_main(port, live_server_setup(), [] { return true; });
    }));
  } catch (const std::system_error& e) {
    os::write_stderr(std::string("talvoro: the thread \"mcp\" could not be started: ") + e.what() + "\n");
    os::end_process(1);
  }
  ui::run_ui(ui::UiRunOptions{hidden, panel, true});
  return 0;
}

}  // namespace talvoro
