/*
 * Holds the one InputArea of the process and the calls that set it up, read it and reset it.
 * Except for journal_push, which relies on its caller's lock, the functions that touch the area's
 * state take its mutex themselves.
 */
#include "os/sim/input_journal.h"

#include "os/sim/input_area.h"
#include "os/sim/keyboard_layout.h"

namespace talvoro::os::sim {

InputArea& input_area() {
  // Allocated once and never destroyed, so the area stays usable while other static objects are
  // torn down at exit.
  static InputArea& a = *new InputArea;
  return a;
}

std::vector<JournalEntry> input_journal() {
  std::lock_guard lock(input_area().mutex);
  return input_area().journal;
}

void clear_input_journal() {
  std::lock_guard lock(input_area().mutex);
  input_area().journal.clear();
}

void refuse_input(std::optional<InputRefusal> refusal) {
  std::lock_guard lock(input_area().mutex);
  input_area().refusal = std::move(refusal);
}

void refuse_cursor_moves(std::optional<SystemError> error) {
  std::lock_guard lock(input_area().mutex);
  input_area().cursor_refusal = std::move(error);
}

void set_gui_thread_focus(ThreadId thread, WindowHandle focus) {
  std::lock_guard lock(input_area().mutex);
  input_area().gui_focus[thread] = focus;
}

KeyboardState queue_key_state(ThreadId queue) {
  std::lock_guard lock(input_area().mutex);
  auto found = input_area().queues.find(queue);
  return found == input_area().queues.end() ? KeyboardState{} : found->second;
}

void reset_input() {
  {
    // This scope ends before the layout is set, so the area's lock and the layout's lock are not
    // held together here.
    InputArea& a = input_area();
    std::lock_guard lock(a.mutex);
    a.journal.clear();
    a.refusal.reset();
    a.cursor_refusal.reset();
    a.gui_focus.clear();
    a.queues.clear();
    a.keys_down.clear();
    a.told_focused.clear();
    a.menu_modes.clear();
    a.alt_alone = false;
    a.pending_high.reset();
    a.send_input_calls = 0;
  }
  set_keyboard_layout(us_keyboard_layout());
}

void journal_push(InputArea& area, InputEvent event) {
  // At 20,000 entries the oldest 10,000 go, and the push then leaves 10,001.
  if (area.journal.size() >= kJournalLimit)
    area.journal.erase(area.journal.begin(), area.journal.begin() + kJournalLimit / 2);
  area.journal.push_back({clock().now(), std::move(event)});
}

// Must not be called with the area's mutex held: std::mutex is not recursive.
void record_input_event(InputEvent event) {
  std::lock_guard lock(input_area().mutex);
  journal_push(input_area(), std::move(event));
}

}  // namespace talvoro::os::sim
