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

// A window's menu as keyboard input leaves it: not in menu mode, the menu bar in keyboard mode
// (after Alt, or after Escape closed its popup), or a popup menu open.
enum class MenuMode { None, Bar, Popup };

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
  // Menu mode by root window, as keys left it; a window missing here is as its scene starts it.
  std::unordered_map<WindowHandle, MenuMode> menu_modes;
  // Alt went down with no other key since: its release enters or leaves the menu bar.
  bool alt_alone = false;
  // A high surrogate waiting for its low half.
  std::optional<char16_t> pending_high;
  std::uint32_t send_input_calls = 0;
};

InputArea& input_area();

// Appends to the journal with the clock's time. A long-running stand-in program keeps only the
// newest entries: past kJournalLimit the older half goes. Tests read a few hundred at most; the
// demo server, which nobody reads, would otherwise hold tens of MiB of them after a day's typing.
inline constexpr std::size_t kJournalLimit = 20'000;
void journal_push(InputArea& area, InputEvent event);

// The effects of one inserted SendInput record and of one queued posted message.
void apply_sent_input(InputArea& area, const Input& input, Point cursor);
void apply_posted_message(InputArea& area, const PostedMessage& message);

// The menu mode of a root window: what keys made of it, else the scene's "menu_mode" ("bar" or
// "popup").
MenuMode menu_mode(const InputArea& area, WindowHandle root);

}  // namespace talvoro::os::sim
