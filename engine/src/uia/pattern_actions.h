#pragma once
// One UI Automation call on a live element of the map, run inside a job on the "uia" thread.
// The word-answering members give "ok", "timeout", "none", a "UIA: " text, or "no such element".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "filters/elements.h"
#include "os/uia.h"

namespace talvoro::uia {

inline constexpr std::string_view kNoSuchElement = "no such element";

std::string invoke_element(const LiveElements& live, std::uint64_t index);
std::string select_element(const LiveElements& live, std::uint64_t index);
std::string toggle_element(const LiveElements& live, std::uint64_t index);
std::string expand_collapse_element(const LiveElements& live, std::uint64_t index, bool expand);
std::string set_element_value(const LiveElements& live, std::uint64_t index, std::string_view text);

// The Value pattern's current value; absent when the pattern is missing or unreadable.
tl::expected<std::optional<std::string>, std::string> get_element_value(const LiveElements& live,
                                                                        std::uint64_t index);
// True only when the default action exists, is not empty, and was done.
tl::expected<bool, std::string> legacy_default_action(const LiveElements& live, std::uint64_t index);
// Nothing on success; the "UIA: " text on any failure.
tl::expected<void, std::string> focus_element(const LiveElements& live, std::uint64_t index);
// The element's native window; 0 when it has none.
tl::expected<os::WindowHandle, std::string> element_window(const LiveElements& live, std::uint64_t index);

enum SelectOutcome : int { kItemNotFound = 0, kItemSelected = 1, kNotExpandable = 2 };

// Opens the combo box, looks for the list item named `text` for about half a second, selects it and
// closes the list again. An item whose Select or Invoke fails, or that offers neither, is a
// failure ("UIA: " text or a plain message), not a selection.
tl::expected<int, std::string> select_item_by_text(const LiveElements& live, os::uia::Automation& automation,
                                                   std::uint64_t index, std::string_view text);

std::vector<os::uia::ElementRef> find_all_of_type(os::uia::Automation& automation, os::uia::Element& element,
                                                  std::int32_t control_type);
// The Value pattern's current value, empty when it cannot be read.
std::string element_name_text(os::uia::Element& element);
void keep_nonempty_texts(std::vector<std::string>& texts);

}  // namespace talvoro::uia
