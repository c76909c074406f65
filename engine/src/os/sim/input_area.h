#pragma once
// The state behind the stand-in desktop's input area (input_journal.h), shared by the os/ input
// calls and their effects. Everything here is used with `mutex` held.

#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "os/sim/input_journal.h"

namespace talvoro::os::sim {

struct InputArea {
  std::mutex mutex;
  std::vector<JournalEntry> journal;
  std::optional<InputRefusal> refusal;
  std::optional<SystemError> cursor_refusal;
  std::unordered_map<ThreadId, WindowHandle> gui_focus;
  std::unordered_map<ThreadId, KeyboardState> queues;
  // Keys the real keyboard holds down, by virtual key.
  std::unordered_set<std::uint16_t> keys_down;
  // Root windows told by posted messages that they have the focus, while not in front.
  std::unordered_set<WindowHandle> told_focused;
  // A high surrogate waiting for its low half.
  std::optional<char16_t> pending_high;
  std::uint32_t send_input_calls = 0;
};

InputArea& input_area();

// Appends to the journal with the clock's time. A long-running stand-in program keeps only the
// newest entries: past kJournalLimit the older half goes.
inline constexpr std::size_t kJournalLimit = 200'000;
void journal_push(InputArea& area, InputEvent event);

// The effects of one inserted SendInput record and of one queued posted message.
void apply_sent_input(InputArea& area, const Input& input, Point cursor);
void apply_posted_message(InputArea& area, const PostedMessage& message);

}  // namespace talvoro::os::sim
