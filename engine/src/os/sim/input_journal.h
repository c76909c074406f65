#pragma once
// The stand-in desktop's input area: the journal of every generated input event, posted and sent
// message, key-state write and input attachment, each with the clock's time; the refusals a test
// sets up; the keyboard-focus windows of GUI threads and the key-state tables of input queues.
//
// Input also has effects (os/sim/input_effects.cpp): the focused edit field of the window that
// takes the keys gets typed characters and posted WM_CHAR, Backspace and Delete edit it, Ctrl+A
// selects its whole value, and a click moves the focus to the element under it.
//
// Lock order: this area's lock, then the desktop's, then the element trees' (uia_tree.h).

#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "os/clock.h"
#include "os/input.h"
#include "os/windows.h"

namespace talvoro::os::sim {

// One SendInput record; `inserted` is false for records a refusal kept out. `cursor` is where
// the cursor stood after it; `call` numbers the SendInput calls from 1.
struct SentInput {
  Input input;
  bool inserted = true;
  Point cursor;
  std::uint32_t call = 0;
  bool operator==(const SentInput&) const = default;
};

struct CursorMove {
  Point to;
  bool done = true;
  bool operator==(const CursorMove&) const = default;
};

// PostMessageW; `queued` is false for a window that does not exist.
struct PostedMessage {
  WindowHandle window;
  std::uint32_t message = 0;
  std::uintptr_t wparam = 0;
  std::intptr_t lparam = 0;
  bool queued = true;
  bool operator==(const PostedMessage&) const = default;
};

// SendMessageTimeoutW; `answered` is false when the call failed (a hung or missing window).
struct SentMessage {
  WindowHandle window;
  std::uint32_t message = 0;
  std::uintptr_t wparam = 0;
  std::intptr_t lparam = 0;
  bool answered = true;
  bool operator==(const SentMessage&) const = default;
};

// SetKeyboardState: the table written, and the input queue (thread) it went to. The table is held
// apart so that every other entry of the journal stays small.
struct KeyStateWrite {
  ThreadId queue = 0;
  std::shared_ptr<const KeyboardState> state = std::make_shared<const KeyboardState>();
  bool operator==(const KeyStateWrite& o) const { return queue == o.queue && *state == *o.state; }
};

struct InputAttach {
  ThreadId from = 0;
  ThreadId to = 0;
  bool attach = true;
  bool done = true;
  bool operator==(const InputAttach&) const = default;
};

using InputEvent =
    std::variant<SentInput, CursorMove, PostedMessage, SentMessage, KeyStateWrite, InputAttach>;

struct JournalEntry {
  SteadyTime at;
  InputEvent event;
};

std::vector<JournalEntry> input_journal();
void clear_input_journal();

// From now on every SendInput call inserts at most `accept` records and reports `error` for the
// rest; none restores normal input.
struct InputRefusal {
  std::uint32_t accept = 0;
  SystemError error;
};
void refuse_input(std::optional<InputRefusal> refusal);
// From now on SetCursorPos fails with this error; none restores it.
void refuse_cursor_moves(std::optional<SystemError> error);

// What GetGUIThreadInfo reports as the thread's focus window; a thread never set has none.
void set_gui_thread_focus(ThreadId thread, WindowHandle focus);

// The key-state table of an input queue as the last SetKeyboardState left it (all zero at first).
KeyboardState queue_key_state(ThreadId queue);

// Forgets the journal, the refusals, the focus windows, key states and pending effects. Loading a
// scene into the desktop calls it.
void reset_input();

// Entries for the calls implemented beside other areas (sent messages, input attachment).
void record_input_event(InputEvent event);

// Typed records of the journal, in order.
template <typename T>
std::vector<T> journal_of() {
  std::vector<T> out;
  for (const JournalEntry& e : input_journal()) {
    if (const T* t = std::get_if<T>(&e.event)) out.push_back(*t);
  }
  return out;
}

}  // namespace talvoro::os::sim
