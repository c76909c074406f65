#pragma once
// The whole text of one element, read on the "uia" thread: the main content or the whole document
// of its Text pattern, else its value, else its name.

#include <cstdint>
#include <string>

#include "filters/elements.h"
#include "os/uia.h"

namespace talvoro::read {

// Characters asked of one GetText call, and kept of a value or a name.
inline constexpr std::int32_t kElementTextLimit = 20000;

struct ElementTextReply {
  enum class Kind { Found, None, Failure };
  Kind kind = Kind::None;
  std::string text;                // Found: the text; Failure: the failure text
  bool from_text_pattern = false;  // the main content or the whole document
};

// Must run on the "uia" thread. `main_content`: the main landmarks' text when there is any that
// says something (40 characters or more once U+FFFC and outer white space are gone).
ElementTextReply read_element_text(os::uia::Automation& automation, const uia::LiveElements& live,
                                   std::uint64_t index, bool main_content);

}  // namespace talvoro::read
