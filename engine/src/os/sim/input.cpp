/*
 * Carries out the os/ input calls on the simulated desktop, with one InputArea as their shared
 * state. Calls that generate input or write key states add a journal entry under the area's mutex
 * and apply what is accepted. Refused input and messages to missing windows are journaled too,
 * marked as such. The two key translations only consult the keyboard layout code and take no area
 * lock.
 */
#include "os/input.h"

#include <algorithm>

#include "os/sim/desktop.h"
#include "os/sim/input_area.h"
#include "os/sim/keyboard_layout.h"

namespace talvoro::os {

using sim::input_area;
using sim::InputArea;

// With a refusal that accepts 2 and a batch of three records, the first two are inserted, the
// third is journaled with inserted false, and the result is 2 with the refusal's error. An empty
// span still counts as a call but leaves no entry.
InputSent send_input(std::span<const Input> inputs) {
  InputArea& area = input_area();
  std::lock_guard lock(area.mutex);
  auto n = static_cast<std::uint32_t>(inputs.size());
  std::uint32_t accept = area.refusal ? std::min(area.refusal->accept, n) : n;
  std::uint32_t call = ++area.send_input_calls;
  for (std::uint32_t i = 0; i < n; ++i) {
    bool inserted = i < accept;
    if (inserted) sim::desktop().send_input(inputs.subspan(i, 1));
    // Read once per record, so each entry and each click uses the position after its own record,
    // not after the whole batch.
    Point cursor = sim::desktop().cursor_pos();
    sim::journal_push(area, sim::SentInput{inputs[i], inserted, cursor, call});
    if (inserted) sim::apply_sent_input(area, inputs[i], cursor);
  }
  InputSent sent{accept, {}};
  // Without a refusal accept equals n, so area.refusal holds a value whenever this branch runs.
  if (accept < n) sent.error = area.refusal->error;
  return sent;
}

std::optional<SystemError> set_cursor_pos(Point p) {
  InputArea& area = input_area();
  std::lock_guard lock(area.mutex);
  bool done = !area.cursor_refusal;
  sim::journal_push(area, sim::CursorMove{p, done});
  if (!done) return area.cursor_refusal;
  sim::desktop().set_cursor(p);
  return std::nullopt;
}

std::uint16_t vk_to_scan_code(std::uint16_t vk) {
  return sim::scan_code_of(vk);
}

std::int16_t vk_key_scan(char16_t ch) {
  return sim::layout_key_scan(ch);
}

namespace {
// The input queue the calling thread reads its key states from: its own, or the one it is
// attached to.
ThreadId current_queue() {
  ThreadId me = current_thread_id();
  return sim::desktop().attached_to(me).value_or(me);
}
}  // namespace

std::optional<KeyboardState> keyboard_state() {
  ThreadId queue = current_queue();
  InputArea& area = input_area();
  std::lock_guard lock(area.mutex);
  auto found = area.queues.find(queue);
  return found == area.queues.end() ? KeyboardState{} : found->second;
}

bool set_keyboard_state(const KeyboardState& state) {
  ThreadId queue = current_queue();
  InputArea& area = input_area();
  std::lock_guard lock(area.mutex);
  area.queues[queue] = state;
  // The entry owns its own copy of the table, so later writes to the queue leave it unchanged.
  sim::journal_push(area, sim::KeyStateWrite{queue, std::make_shared<const KeyboardState>(state)});
  return true;
}

bool post_message(WindowHandle h, std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) {
  InputArea& area = input_area();
  std::lock_guard lock(area.mutex);
  sim::PostedMessage posted{h, message, wparam, lparam, sim::desktop().is_window(h)};
  sim::journal_push(area, posted);
  if (posted.queued) sim::apply_posted_message(area, posted);
  return posted.queued;
}

WindowHandle gui_thread_focus(ThreadId thread) {
  InputArea& area = input_area();
  std::lock_guard lock(area.mutex);
  auto found = area.gui_focus.find(thread);
  return found == area.gui_focus.end() ? WindowHandle{} : found->second;
}

std::uint32_t gui_thread_flags(ThreadId thread) {
  InputArea& area = input_area();
  std::lock_guard lock(area.mutex);
  std::uint32_t flags = 0;
  for (WindowHandle w : sim::desktop().z_order()) {
    if (sim::desktop().window_thread_process_id(w).thread_id != thread) continue;
    sim::MenuMode mode = sim::menu_mode(area, w);
    // A popup sets both flags, a bar only the first, and the flags add up over the thread's
    // windows.
    if (mode != sim::MenuMode::None) flags |= gui_flag::kInMenuMode;
    if (mode == sim::MenuMode::Popup) flags |= gui_flag::kPopupMenuMode;
  }
  return flags;
}

}  // namespace talvoro::os
