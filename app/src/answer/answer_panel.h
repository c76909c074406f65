#pragma once
// The answer panel at the right edge of the primary screen, on the "answer-panel" thread: it lays
// each answer out once, keeps up to three layered windows (the panel, a picture viewer and a panel
// cursor), hides the panel while a blocked application is in front, follows the input its hooks
// send while the user holds the hold key, and redraws only what changed.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "answer/answer_hooks.h"
#include "answer/answer_message.h"
#include "answer/panel_drawing.h"
#include "answer/panel_state.h"
#include "config/settings.h"
#include "uia/channel.h"

namespace talvoro::answer {

// The process-wide record of the panel, made at the first `show_answer` and kept for the life of
// the process. The voice commands read `hold_key` and `panel_shown` through answer_panel_state().
struct AnswerPanelService {
  std::string hold_key;  // one of the six hold-key names, else "ralt"
  bool enabled = true;   // the `answer_panel` setting (true unless it is the JSON false)
  std::mutex lock;       // held for one send
  uia::Sender<AnswerMessage> sender;
  std::atomic<bool> panel_shown{false};  // the panel window exists; written by the panel thread
};

struct AnswerPanelSettings {
  bool enabled = true;
  std::string hold_key = "ralt";
};
// `answer_panel` when it is a JSON bool, else on; `answer_key` when it names a hold key exactly.
AnswerPanelSettings answer_panel_settings(const Settings& settings);

// The service; the first call reads the settings, sets up the hook state and starts the
// "answer-panel" thread (failing with "answer panel thread" when it cannot start).
AnswerPanelService& start_answer_panel_thread();

// The service once the first `show_answer` made it; none before.
const AnswerPanelService* answer_panel_state();

// Sends one message under the service's lock.
void send_answer(AnswerPanelService& service, AnswerMessage message);

// The age label of an answer that arrived at `arrived` (FILETIME) when it is `now`: "только
// что" below a minute (and for a clock set back), then whole minutes, then whole hours.
std::string age_label(std::uint64_t arrived, std::uint64_t now);

// The panel thread's state and the work of one pass of its loop.
class AnswerPanelLoop {
 public:
  AnswerPanelLoop(const AnswerPanelSettings& settings, std::atomic<bool>& panel_shown,
                  uia::Receiver<AnswerMessage> answers, uia::Receiver<AnswerInput> inputs,
                  std::function<void(presence::HookRequest)> request_hook);

  // One pass; gives the pause before the next: 8 ms while grabbing, 30 ms with a panel, else 120 ms.
  std::chrono::milliseconds pass();

  const AnswerPanelState& state() const { return state_; }
  bool blocked() const { return blocked_; }

 private:
  void handle(AnswerMessage message, os::SteadyTime now);
  void handle(const AnswerInput& input);
  void make_panel_window();
  void close_answer_windows();
  void open_viewer(std::size_t index);
  void clamp_cursor();

  AnswerPanelSettings settings_;
  std::atomic<bool>& panel_shown_;
  uia::Receiver<AnswerMessage> answers_;
  uia::Receiver<AnswerInput> inputs_;
  std::function<void(presence::HookRequest)> request_hook_;
  AnswerPanelState state_;
  PanelChrome chrome_;
  std::optional<os::SteadyTime> last_foreground_check_;
  std::optional<os::SteadyTime> last_key_check_;
  bool blocked_ = false;
  bool keyboard_hook_on_ = false;
};

}  // namespace talvoro::answer
