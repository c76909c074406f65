#pragma once
// Tables generated at build time from the Unicode data files (bidi_table.py); used by bidi.cpp.

#include <cstdint>
#include <span>

namespace talvoro::bidi_tables {

// Code points first..last of one class (a BidiClass value); the ones no range holds are L.
struct ClassRange {
  char32_t first;
  char32_t last;
  std::uint8_t bidi_class;
};

struct CodePair {
  char32_t code;
  char32_t other;
};

// A paired bracket and its partner; `opening` for "(" and the like.
struct Bracket {
  char32_t code;
  char32_t pair;
  bool opening;
};

// Sorted by code point.
extern const std::span<const ClassRange> kClasses;
extern const std::span<const CodePair> kMirrors;
extern const std::span<const Bracket> kBrackets;

}  // namespace talvoro::bidi_tables
