/*
 * Keeps one focus record per window in the shared journal, replaced by each later note and read
 * back by window handle. Each access to the records takes the journal's lock.
 */
#include "journal/agent_focus.h"

#include <algorithm>
#include <mutex>

namespace talvoro::journal {

namespace {

// More windows than the agent works in at once; the oldest handles may be long gone.
constexpr std::size_t kWindowsKept = 64;

}  // namespace

void note_agent_focus(const map::LiveElement& element) {
  if (element.window == 0) return;
  AgentFocus focus{
      element.id, element.name,
      std::find(element.states.begin(), element.states.end(), "password") != element.states.end()};
  Journal& j = journal();
  std::lock_guard lock(j.lock);
  auto& kept = j.focus_by_window;
  // Makes room only for a window not yet held; updating a known one drops nothing.
  if (kept.size() >= kWindowsKept && !kept.contains(element.window)) kept.erase(kept.begin());
  kept[element.window] = std::move(focus);
}

void forget_agent_focus(map::WindowHandle window) {
  Journal& j = journal();
  std::lock_guard lock(j.lock);
  j.focus_by_window.erase(window);
}

std::optional<AgentFocus> agent_focus(map::WindowHandle window) {
  Journal& j = journal();
  std::lock_guard lock(j.lock);
  auto found = j.focus_by_window.find(window);
  if (found == j.focus_by_window.end()) return std::nullopt;
  // Returned as a copy, so it stays valid after the lock is released.
  return found->second;
}

}  // namespace talvoro::journal
