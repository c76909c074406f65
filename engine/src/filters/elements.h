#pragma once
// The records of one walked window: what the walk emits, what the filters work on, and what the
// scan receives.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/uia.h"

namespace talvoro::uia {

using Rect = os::uia::Rect;

// The owned element references of one walk, in walk order; map elements and jobs index into it.
using LiveElements = std::vector<os::uia::ElementRef>;
using SharedLiveElements = std::shared_ptr<const LiveElements>;

struct ReadElement {
  std::string role;
  std::string name;
  std::vector<std::string_view> states;  // the fixed state words
  std::optional<std::string> value;
  std::optional<std::vector<std::int32_t>> runtime_id;
  bool same_name_as_parent = false;  // the nearest element above it that was read has its name
  Rect rect;
  std::uint32_t depth = 0;
  bool interactive = false;
  bool container = false;
};

struct RawElement {
  std::string role;
  std::string name;
  std::vector<std::string> states;
  std::optional<std::string> value;
  Rect rect;
  std::uint64_t live_index = 0;
  std::uint32_t depth = 0;
  bool interactive = false;
  bool container = false;

  bool has_state(std::string_view word) const {
    for (const auto& s : states)
      if (s == word) return true;
    return false;
  }
  bool operator==(const RawElement&) const = default;
};

struct UiaElement {
  std::string role;
  std::string name;
  std::vector<std::string> states;
  std::optional<std::string> value;
  std::optional<std::vector<std::int32_t>> runtime_id;
  std::uint64_t live_index = 0;
  Rect rect;
  std::uint32_t depth = 0;
  bool interactive = false;
  bool container = false;
  std::string read_name;
};

}  // namespace talvoro::uia
