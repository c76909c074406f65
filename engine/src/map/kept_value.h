#pragma once
// How much of an element's value the map keeps: a field may hold megabytes of text, and every one
// of the map's snapshots would keep its own copy. The map keeps the first 64 KiB and, when it cut
// the value, a digest of the whole, so that a change beyond the cut still counts as a change.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace talvoro::map {

inline constexpr std::size_t kKeptValueBytes = 64 * 1024;

// Cuts the value to at most 64 KiB, never inside a character; returns the digest of the whole
// value when it was cut, else 0.
std::uint64_t cut_kept_value(std::string& value);

// The digest of a whole value, never 0.
std::uint64_t value_digest(std::string_view value);

}  // namespace talvoro::map
