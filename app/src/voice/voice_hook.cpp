#include "voice/voice_hook.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "answer/answer_hooks.h"
#include "answer/answer_panel.h"
#include "blocklist/blocklist.h"
#include "config/log.h"
#include "config/setting_values.h"
#include "config/settings.h"
#include "os/thread.h"
#include "voice/recognition.h"
#include "voice/voice_control.h"
#include "voicemodel/voice_model.h"
#include "wm/app_name.h"
#include "wm/window_info.h"

namespace talvoro::voice {

namespace {

std::atomic<bool>& hook_thread_started() {
  static std::atomic<bool> started{false};
  return started;
}

// "voice-hotkey" itself: joined when a new one starts after a failed hook, or when it is stopped.
struct HookThread {
  std::mutex mutex;
  std::thread thread;
  std::atomic<os::ThreadId> loop_thread{0};  // the thread in the message loop, while it is
  std::atomic<bool> ended{false};
};

HookThread& hook_thread() {
  static HookThread& t = *new HookThread;
  return t;
}

bool is_key_message(std::uint32_t m) {
  return m == os::hook_message::kKeyDown || m == os::hook_message::kKeyUp ||
         m == os::hook_message::kSysKeyDown || m == os::hook_message::kSysKeyUp;
}

bool answer_panel_owns(std::uint32_t vk) {
  const answer::AnswerPanelService* panel = answer::answer_panel_state();
  if (!panel || !panel->panel_shown.load()) return false;
  const std::optional<std::uint32_t> panel_vk = answer::answer_key_vk(panel->hold_key);
  return panel_vk && *panel_vk == vk;
}

// A thread that cannot start loses its task: the session it holds is dropped, nothing recognised.
void start_voice_thread(VoiceTask task, std::function<void()> body) {
  const VoiceTaskStarter starter = voice_task_starter().get();
  if (starter) {
    (void)starter(task, std::move(body));
    return;
  }
  (void)voice_threads().start(task == VoiceTask::Finish ? "voice-finish" : "", std::move(body));
}

void voice_hook_thread() {
  const os::HookHandle hook = os::set_keyboard_hook(voice_key_hook);
  if (!hook) {
    log_line("voice: the keyboard hook could not be installed");
    // Free for the next switch-on before the failure shows: whoever sees it and switches on
    // again at once gets a new try.
    hook_thread_started().store(false);
    voice_control().hook_failed.store(true);
    return;
  }
  log_line("voice: keyboard hook installed");
  voice_control().hook_failed.store(false);
  hook_thread().loop_thread.store(os::current_thread_id());
  os::run_hook_message_loop();
  hook_thread().loop_thread.store(0);
  os::unhook(hook);
}

}  // namespace

voicemodel::WorkerThreads& voice_threads() {
  static voicemodel::WorkerThreads& t = *new voicemodel::WorkerThreads;
  return t;
}

Seam<VoiceTaskStarter>& voice_task_starter() {
  static Seam<VoiceTaskStarter>& s = *new Seam<VoiceTaskStarter>;
  return s;
}

void start_voice_hook_thread() {
  if (hook_thread_started().exchange(true)) return;
  HookThread& h = hook_thread();
  std::lock_guard lock(h.mutex);
  // One whose hook failed has ended, or is about to.
  if (h.thread.joinable()) h.thread.join();
  h.ended.store(false);
  try {
    h.thread = std::thread([&h] {
      os::set_current_thread_name("voice-hotkey");
      voice_hook_thread();
      h.ended.store(true);
    });
  } catch (const std::system_error&) {
  }
}

void stop_voice_hook_thread() {
  HookThread& h = hook_thread();
  std::lock_guard lock(h.mutex);
  if (!h.thread.joinable()) return;
  // The loop takes the end once it runs; a thread whose hook failed ends by itself.
  while (!h.ended.load()) {
    const os::ThreadId loop = h.loop_thread.load();
    if (loop && os::end_hook_message_loop(loop)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  h.thread.join();
  hook_thread_started().store(false);
}

os::HookVerdict voice_key_hook(std::int32_t code, std::uint32_t message, const os::KeyboardHookEvent& e) {
  if (code < os::kHcAction || !is_key_message(message)) return os::HookVerdict::Pass;
  if (e.flags & os::kLlkhfInjected) return os::HookVerdict::Pass;
  VoiceControl& vc = voice_control();
  if (!vc.enabled.load()) return os::HookVerdict::Pass;
  const std::uint32_t hold = vc.key();
  const bool down = message == os::hook_message::kKeyDown || message == os::hook_message::kSysKeyDown;
  std::lock_guard lock(vc.press_mutex);
  PressState& press = vc.press_state;
  if (e.vk_code == hold) {
    if (down) {
      if (press.pressed_at || press.panel_owned) return os::HookVerdict::Pass;  // auto-repeat
      if (answer_panel_owns(hold)) {
        log_line("voice: key down, but the answer panel owns the key");
        // The whole press stays the panel's: a repeat after the answer is gone records nothing.
        press.panel_owned = true;
        return os::HookVerdict::Pass;
      }
      press.pressed_at = os::clock().now();
      const os::WindowHandle fg = wm::foreground_top_window();
      const bool blocked = fg && blocklist::is_blocked_app(wm::window_app_name(fg));
      const bool busy = vc.busy.load();
      if (blocked || busy) {
        log_line(
            fmt::format("voice: key down ignored (blocked app in front: {}, still busy: {})", blocked, busy));
        return os::HookVerdict::Pass;
      }
      log_line("voice: key down, recording");
      press.recording = true;
      // The microphone is read by the recorder when it opens the device, not here: Windows drops
      // a low-level hook that is slow.
      press.session = start_recording();
      voicemodel::start_model_load();
      start_voice_thread(VoiceTask::Listen, show_listening);
      return os::HookVerdict::Pass;
    }
    press.panel_owned = false;
    if (!press.pressed_at) return os::HookVerdict::Pass;
    const double held = std::chrono::duration<double>(os::clock().now() - *press.pressed_at).count();
    press.pressed_at.reset();
    if (!press.recording) return os::HookVerdict::Pass;
    press.recording = false;
    std::optional<RecordingSession> session = std::move(press.session);
    press.session.reset();
    log_line(fmt::format("voice: key up after {:.2f} s", held));
    if (held < kShortestPress) {
      auto shared = std::make_shared<std::optional<RecordingSession>>(std::move(session));
      start_voice_thread(VoiceTask::Cancel, [shared] { cancel_recording(std::move(*shared)); });
      return os::HookVerdict::Pass;
    }
    const os::WindowHandle w = wm::foreground_top_window();
    auto shared = std::make_shared<std::optional<RecordingSession>>(std::move(session));
    start_voice_thread(VoiceTask::Finish, [shared, w] { finish_voice(std::move(*shared), w); });
    return os::HookVerdict::Pass;
  }
  if (down && press.pressed_at && press.recording) {
    press.recording = false;
    auto shared = std::make_shared<std::optional<RecordingSession>>(std::move(press.session));
    press.session.reset();
    start_voice_thread(VoiceTask::Cancel, [shared] { cancel_recording(std::move(*shared)); });
  }
  return os::HookVerdict::Pass;
}

}  // namespace talvoro::voice
