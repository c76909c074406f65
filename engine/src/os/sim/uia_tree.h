#pragma once
// The stand-in desktop's UI Automation: element trees hung on windows, with patterns present or
// missing, per-property read failures, and the effects a real application would show (toggle
// cycles, selection that deselects siblings, expanding that shows a popup list, values that stick,
// invokes that run a scene action).

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "os/uia.h"

namespace talvoro::os::sim {

struct SimElement;
using SimElementPtr = std::shared_ptr<SimElement>;

struct SimElement {
  std::int32_t control_type = 50033;
  std::string name;
  std::string class_name;
  uia::Rect rect;
  std::vector<std::int32_t> runtime_id;
  bool has_focus = false;
  bool focusable = false;
  bool enabled = true;
  bool password = false;
  bool text_selected = false;  // Ctrl+A selected the whole value; typing replaces it
  bool offscreen = false;
  bool offscreen_unreadable = false;  // the live IsOffscreen read fails
  bool control_view = true;

  bool invoke_pattern = false;
  bool value_pattern = false;
  std::string value;
  bool read_only = false;                    // the Value pattern's IsReadOnly
  std::optional<std::size_t> max_length;     // typed characters beyond it are dropped (EM_LIMITTEXT)
  std::optional<std::int32_t> toggle_state;  // Toggle pattern when set
  std::int32_t toggle_states = 2;            // 3 for a three-state box
  std::optional<std::int32_t> expand_state;  // ExpandCollapse pattern when set
  std::optional<bool> selected;              // SelectionItem pattern when set
  bool scroll_item_pattern = false;          // ScrollIntoView brings it on screen
  std::optional<std::string> document;       // Text pattern when set: its document's text
  bool main_landmark = false;                // LandmarkType main
  std::optional<std::string> range_text;     // its range in an ancestor's Text pattern; none: cannot be had
  bool search_fails = false;                 // FindAll from it fails
  bool legacy_pattern = false;
  std::int32_t legacy_state = 0;
  std::string legacy_value;
  std::string legacy_default_action;
  std::optional<WindowHandle> native_window;

  std::set<int> unreadable;  // property ids whose read fails
  bool children_unreadable = false;
  bool dead = false;                               // the application is gone: every pattern lookup fails
  std::map<std::string, uia::ComStatus> failures;  // "invoke", "select", … answer this status

  std::vector<SimElementPtr> children;
  // Items of a drop-down: children only while expanded, and visible to searches only from the
  // `popup_from_try`-th search after the expand.
  std::vector<SimElementPtr> popup;
  int popup_from_try = 1;
  std::function<void()> on_invoke;
  // A Chromium page's document: there only while its window is uncovered, or, with
  // `stays_awake`, from the first time it was walked uncovered on.
  bool only_uncovered = false;
  bool stays_awake = false;
  bool awake = false;

  // Bookkeeping of the effects.
  SimElement* parent = nullptr;
  int searches_since_expand = 0;
  int invokes = 0;
  int selects = 0;
  int focus_calls = 0;
  int scrolls_into_view = 0;
};

// Guards the fields that change while the program runs (focus, value, selection) between the
// "uia" thread's reads and the input effects of other threads. A leaf lock.
std::mutex& element_state_lock();

// Gives `target` the keyboard focus, taking it from every other element of the window's tree.
void focus_element(WindowHandle window, SimElement& target);

// Adds `child` under `parent` and returns it.
SimElementPtr add_child(const SimElementPtr& parent, SimElementPtr child);

// A new element; `role` is a control type id.
SimElementPtr make_element(std::int32_t control_type, std::string name, uia::Rect rect);

// The window's tree hangs on its desktop window; without one, it is built from the window's
// "elements" key in the scene (under a root named like the window, covering its rectangle).
void set_element_tree(WindowHandle window, SimElementPtr root);
SimElementPtr element_tree(WindowHandle window);
void clear_element_trees();
// One element and its subtree from scene JSON: {"type": a role word or control type id, "name",
// "class", "rect": [l, t, r, b], "value" (gives the Value pattern), "runtime_id": [..], "focus",
// "focusable", "enabled", "password", "offscreen", "invoke", "toggle": state, "expand": state,
// "selected", "legacy_state", "legacy_value", "default_action", "scroll_item", "document" (gives the
// Text pattern), "landmark": "main", "range_text", "search_fails", "only_uncovered",
// "stays_awake", "opens": a window id shown by Invoke, "closes": a window id hidden by Invoke (its
// owner comes to the front), "children": [..], "popup": [..], "popup_from_try"}.
SimElementPtr element_from_json(const nlohmann::json& j);
// No window above it in the z-order overlaps it.
bool window_uncovered(WindowHandle window);

// How the automation object behaves: a failing factory, missing IUIAutomation2, a failing cache
// request; and whether a window counts as uncovered (for pages drawn only while uncovered).
struct AutomationBehaviour {
  std::optional<uia::ComStatus> create_failure;
  bool timeouts_supported = true;
  std::optional<uia::ComStatus> cache_request_failure;
  std::function<bool(WindowHandle)> window_uncovered;  // none: the desktop's z-order decides
};
AutomationBehaviour& automation_behaviour();

// Written by every thread that plays the "uia" thread (a test may run a worker and a context of its
// own at once), read by the tests.
struct AutomationRecord {
  std::atomic<int> created{0};
  std::atomic<std::uint32_t> connection_timeout{0};  // 0: never set
  std::atomic<std::uint32_t> transaction_timeout{0};
  std::atomic<int> walks{0};  // element_from_window calls
};
AutomationRecord& automation_record();

}  // namespace talvoro::os::sim
