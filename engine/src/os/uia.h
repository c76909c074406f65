#pragma once
// UI Automation in our own terms: the automation object with its one cache request, a cached walk
// whose properties each come as a value or a read failure, live reads, the six patterns with their
// HRESULTs, and descendant searches. Every call must come from the "uia" thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "os/windows.h"

namespace talvoro::os::uia {

using Rect = os::Rect;

// One COM call's outcome: the HRESULT and, for a failure, the message that came with it (the error
// information's description, else the system's text for the code; may be empty).
struct ComStatus {
  std::int32_t hr = 0;
  std::string message;
  bool ok() const { return hr >= 0; }
};

inline constexpr std::int32_t kUiaTimeout = std::int32_t(0x80131505u);  // UIA_E_TIMEOUT
inline constexpr std::int32_t kListItemType = 50007;

// Absent: the property could not be read or converted.
template <typename T>
using Prop = std::optional<T>;

// The cached properties of the walk, in the order the cache request adds them.
struct CachedProperties {
  Prop<std::vector<std::int32_t>> runtime_id;  // an empty array counts as absent
  Prop<Rect> bounding_rectangle;
  Prop<std::int32_t> control_type;
  Prop<std::string> name;
  Prop<bool> has_keyboard_focus;
  Prop<bool> is_keyboard_focusable;
  Prop<bool> is_enabled;
  Prop<std::string> class_name;
  Prop<bool> is_password;
  Prop<bool> is_invoke_pattern_available;
  Prop<bool> is_value_pattern_available;
  Prop<std::string> value_value;
  Prop<std::int32_t> expand_collapse_state;
  Prop<bool> selection_item_is_selected;
  Prop<std::int32_t> toggle_state;
  Prop<bool> is_expand_collapse_pattern_available;
  Prop<bool> is_selection_item_pattern_available;
  Prop<bool> is_toggle_pattern_available;
  Prop<std::int32_t> legacy_state;
};

// The live properties the chat-window jobs read.
struct CurrentProperties {
  Prop<Rect> bounding_rectangle;
  Prop<std::int32_t> control_type;
  Prop<std::string> name;
  Prop<bool> has_keyboard_focus;
  Prop<bool> is_enabled;
  Prop<std::uint32_t> process_id;
};

enum class Pattern { Invoke, Value, ExpandCollapse, SelectionItem, Toggle, LegacyIAccessible };

class Element;
using ElementRef = std::shared_ptr<Element>;
class TextPattern;

class Element {
 public:
  virtual ~Element() = default;

  virtual CachedProperties cached_properties() = 0;
  // Absent when the children cannot be read.
  virtual std::optional<std::vector<ElementRef>> cached_children() = 0;

  // Live reads, past the cache.
  virtual std::optional<std::string> current_value() = 0;         // ValueValue as text
  virtual std::optional<std::string> current_legacy_value() = 0;  // LegacyIAccessibleValue as text
  virtual std::optional<WindowHandle> native_window() = 0;        // absent: none or unreadable

  // Patterns, fetched from the element itself; absent: the element does not offer the pattern.
  virtual bool offers(Pattern pattern) = 0;
  virtual std::optional<ComStatus> invoke() = 0;
  virtual std::optional<ComStatus> select() = 0;
  virtual std::optional<ComStatus> toggle() = 0;
  virtual std::optional<ComStatus> expand_collapse(bool expand) = 0;
  virtual std::optional<ComStatus> set_value(std::string_view text) = 0;
  // The Value pattern's current value; absent when the pattern is missing or the read fails.
  virtual std::optional<std::string> value_pattern_value() = 0;
  // The LegacyIAccessible default action text; absent when the pattern is missing or unreadable.
  virtual std::optional<std::string> legacy_default_action_text() = 0;
  virtual std::optional<ComStatus> legacy_do_default_action() = 0;
  virtual ComStatus set_focus() = 0;
  // IsOffscreen read live; absent when the read fails.
  virtual std::optional<bool> current_is_offscreen() = 0;
  // The ScrollItem pattern's ScrollIntoView; absent when the element does not offer the pattern.
  virtual std::optional<ComStatus> scroll_into_view() = 0;
  // Live reads past the cache, for elements a search found; each absent when its read fails.
  virtual CurrentProperties current_properties() = 0;
  // The Value pattern's IsReadOnly; absent when the pattern is missing or the read fails.
  virtual std::optional<bool> value_read_only() = 0;
  // The Text pattern, fetched from the element; null when it does not offer it.
  virtual std::unique_ptr<TextPattern> text_pattern() = 0;
  // CurrentName read live; absent when the read fails.
  virtual std::optional<std::string> current_name() = 0;
};

// An element's Text pattern. Texts are at most `max_length` characters, as the provider counts.
class TextPattern {
 public:
  virtual ~TextPattern() = default;
  // GetText of the DocumentRange; absent when a call fails.
  virtual std::optional<std::string> document_text(std::int32_t max_length) = 0;
  // GetText of RangeFromChild for a descendant; absent when a call fails.
  virtual std::optional<std::string> child_text(Element& child, std::int32_t max_length) = 0;
};

class Condition {
 public:
  virtual ~Condition() = default;
};

class Automation {
 public:
  virtual ~Automation() = default;

  // IUIAutomation2's connection and transaction timeouts; false when they cannot be set.
  virtual bool set_timeouts(std::uint32_t connection_ms, std::uint32_t transaction_ms) = 0;
  // The one cache request: the 19 properties, subtree scope, filter "control view AND not off-screen".
  virtual ComStatus build_cache_request() = 0;

  // The window's root element with the cache request applied; null when it cannot be obtained.
  virtual ElementRef element_from_window(WindowHandle window) = 0;

  // Name equal to `name` AND ControlType list item; null when a condition cannot be built.
  virtual std::unique_ptr<Condition> list_item_condition(std::string_view name) = 0;
  // Name containing `text`, ignoring case; null when the condition cannot be built.
  virtual std::unique_ptr<Condition> name_contains_condition(std::string_view text) = 0;
  // First descendant meeting the condition; null when none or the search fails.
  virtual ElementRef find_first_descendant(Element& root, const Condition& condition) = 0;
  // Descendants with the control type, in UI Automation's order; entries that fail are skipped.
  virtual std::vector<ElementRef> find_all_of_type(Element& root, std::int32_t control_type) = 0;
  // The element with the keyboard focus (GetFocusedElement); null when none or the call fails.
  virtual ElementRef focused_element() = 0;
  // LandmarkType equal to the main landmark; null when the condition cannot be built.
  virtual std::unique_ptr<Condition> main_landmark_condition() = 0;
  // Descendants meeting the condition, in UI Automation's order (entries that fail are skipped);
  // absent when the search fails.
  virtual std::optional<std::vector<ElementRef>> find_all_descendants(Element& root,
                                                                      const Condition& condition) = 0;
};

// Creates CUIAutomation8 in the thread's multithreaded apartment.
tl::expected<std::unique_ptr<Automation>, ComStatus> create_automation();

// Marks the calling thread as the "uia" thread for as long as the mark lives.
class UiaThreadMark {
 public:
  UiaThreadMark();
  ~UiaThreadMark();
  UiaThreadMark(const UiaThreadMark&) = delete;
  UiaThreadMark& operator=(const UiaThreadMark&) = delete;

 private:
  bool previous_;
};

bool on_uia_thread();
// Ends the process with a message when called from any other thread than "uia".
void assert_uia_thread(const char* call);

}  // namespace talvoro::os::uia
