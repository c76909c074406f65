#pragma once
// Tables generated at build time from the Unicode data files (unicode_tables.py); used by unicode.cpp.

#include <cstdint>
#include <span>

namespace talvoro::unicode_tables {

struct LowerPair {
  char32_t code;
  char32_t lower;
};

// A lower mapping of more than one code point (U+0130 becomes "i" and a combining dot).
struct SpecialLower {
  char32_t code;
  std::uint8_t length;
  char32_t lower[3];
};

struct UpperPair {
  char32_t code;
  char32_t upper;
};

// An upper mapping of more than one code point ("ß" becomes "SS").
struct SpecialUpper {
  char32_t code;
  std::uint8_t length;
  char32_t upper[3];
};

struct CodeRange {
  char32_t first;
  char32_t last;
};

// All sorted by code point.
extern const std::span<const LowerPair> kSimpleLower;
extern const std::span<const SpecialLower> kSpecialLower;
extern const std::span<const UpperPair> kSimpleUpper;
extern const std::span<const SpecialUpper> kSpecialUpper;
extern const std::span<const CodeRange> kCased;
extern const std::span<const CodeRange> kCaseIgnorable;
extern const std::span<const CodeRange> kWhiteSpace;
extern const std::span<const CodeRange> kLetter;      // general category L
extern const std::span<const CodeRange> kAlphabetic;  // the Alphabetic property
extern const std::span<const CodeRange> kNumeric;     // general categories Nd, Nl and No

}  // namespace talvoro::unicode_tables
