/*
 * Counts the users of each root window in a process-wide map, posts activation messages for the
 * first user of a background root and the opposite ones for the last. begin_background_focus
 * registers the user under the lock and posts and waits after releasing it. end_background_focus
 * counts down, and the call that removes the entry goes on to the deactivation. The
 * BackgroundFocus object carries the handles between the two, with an open flag that lets its end
 * take effect once.
 */
#include "inputs/background_focus.h"

#include <chrono>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "os/clock.h"
#include "os/input.h"
#include "wm/window_info.h"

namespace talvoro::inputs {

namespace {

using namespace std::chrono_literals;

constexpr auto kActivationSettle = 80ms;

struct FocusEntry {
  std::uint32_t users = 0;
  bool activation_faked = false;
};

// Root window to its users; the lock is held only to look up, count, insert or remove.
struct FocusRegistry {
  std::mutex mutex;
  std::unordered_map<os::WindowHandle, FocusEntry> entries;
};

// The registry is never destroyed, so a BackgroundFocus that ends during static destruction can
// still lock it.
FocusRegistry& registry() {
  static FocusRegistry& r = *new FocusRegistry;
  return r;
}

os::WindowHandle root_of(os::WindowHandle window) {
  os::WindowHandle root = os::ancestor(window, os::AncestorKind::Root);
  return root ? root : window;
}

// The thread's focus window when it lies in the root, else the root itself.
os::WindowHandle focus_window(os::WindowHandle root, os::ThreadId thread) {
  // One thread can own several top-level windows, so its focus may lie outside this root; keys
  // posted there would reach the wrong window.
  os::WindowHandle focus = os::gui_thread_focus(thread);
  if (focus && (focus == root || os::is_child(root, focus))) return focus;
  return root;
}

}  // namespace

BackgroundFocus::BackgroundFocus(os::WindowHandle root, os::WindowHandle focus, os::ThreadId thread,
                                 bool activation_faked)
    : root_(root), focus_(focus), thread_(thread), activation_faked_(activation_faked) {}

// The source is left closed, so its destructor does not count the same user down a second time.
BackgroundFocus::BackgroundFocus(BackgroundFocus&& other) noexcept
    : root_(other.root_),
      focus_(other.focus_),
      thread_(other.thread_),
      activation_faked_(other.activation_faked_),
      open_(std::exchange(other.open_, false)) {}

BackgroundFocus& BackgroundFocus::operator=(BackgroundFocus&& other) noexcept {
  if (this != &other) {
    // Ends the record held so far while its root is still known; overwriting first would leave
    // that root's count too high for good.
    end_background_focus(*this);
    root_ = other.root_;
    focus_ = other.focus_;
    thread_ = other.thread_;
    activation_faked_ = other.activation_faked_;
    open_ = std::exchange(other.open_, false);
  }
  return *this;
}

BackgroundFocus::~BackgroundFocus() {
  end_background_focus(*this);
}

BackgroundFocus begin_background_focus(os::WindowHandle window) {
  os::WindowHandle root = root_of(window);
  os::ThreadId thread = os::window_thread_process_id(root).thread_id;
  bool faked = false;
  bool first = false;
  {
    std::lock_guard lock(registry().mutex);
    auto [entry, inserted] = registry().entries.try_emplace(root);
    if (inserted) {
      // Stored under the lock before anything is posted, so a user who joins during the wait
      // copies the flag and can undo the activation if it ends last.
      entry->second = {1, wm::foreground_top_window() != root};
      first = true;
    } else {
      ++entry->second.users;
      faked = entry->second.activation_faked;
    }
  }
  if (first && wm::foreground_top_window() != root) {
    os::post_message(root, os::msg::kNcActivate, 1, 0);
    os::post_message(root, os::msg::kActivate, os::kWaActive, 0);
    os::post_message(focus_window(root, thread), os::msg::kSetFocus, 0, 0);
    os::clock().sleep_for(kActivationSettle);
    faked = true;
  }
  // The focus is looked up again after the wait, because the window may have moved it to a child
  // while handling the activation.
  return BackgroundFocus(root, focus_window(root, thread), thread, faked);
}

void end_background_focus(BackgroundFocus& focus) {
  if (!std::exchange(focus.open_, false)) return;
  {
    std::lock_guard lock(registry().mutex);
    auto entry = registry().entries.find(focus.root_);
    // With two users the first end leaves the count at 1 and returns; the second finds 1, erases
    // the entry and continues below.
    if (entry != registry().entries.end() && entry->second.users >= 2) {
      --entry->second.users;
      return;
    }
    if (entry != registry().entries.end()) registry().entries.erase(entry);
  }
  // The messages undo the activation in reverse order: focus first, then the active state, then
  // the title bar.
  if (focus.activation_faked_ && wm::foreground_top_window() != focus.root_) {
    os::post_message(focus.focus_, os::msg::kKillFocus, 0, 0);
    os::post_message(focus.root_, os::msg::kActivate, os::kWaInactive, 0);
    os::post_message(focus.root_, os::msg::kNcActivate, 0, 0);
  }
}

std::uint32_t background_focus_users(os::WindowHandle root) {
  std::lock_guard lock(registry().mutex);
  auto entry = registry().entries.find(root);
  return entry == registry().entries.end() ? 0 : entry->second.users;
}

}  // namespace talvoro::inputs
