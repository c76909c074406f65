/*
 * Translates between characters, virtual keys and scan codes for the simulated keyboard. A layout
 * maps each character to a virtual key in the low byte plus modifier bits above it, and the one
 * current layout sits in a slot guarded by its own mutex. layout_key_scan reads that map forwards,
 * and layout_character searches it backwards to find what a key press types. Scan codes come from
 * fixed tables and do not depend on the layout. No function here calls out to other project code
 * while holding the slot's lock, so callers may hold the input area's lock.
 */
#include "os/sim/keyboard_layout.h"

#include <mutex>
#include <string_view>
#include <utility>

namespace talvoro::os::sim {

namespace {

// Shift bit of the value VkKeyScanW returns; 0x200, used below, is its Ctrl bit. On the US layout
// 'a' is 0x41 and 'A' is 0x141.
constexpr std::int16_t kShift = 0x100;

// The OEM keys of a US keyboard, Win32 virtual-key codes.
constexpr std::uint16_t kOem1 = 0xBA;       // ; :
constexpr std::uint16_t kOemPlus = 0xBB;    // = +
constexpr std::uint16_t kOemComma = 0xBC;   // , <
constexpr std::uint16_t kOemMinus = 0xBD;   // - _
constexpr std::uint16_t kOemPeriod = 0xBE;  // . >
constexpr std::uint16_t kOem2 = 0xBF;       // / ?
constexpr std::uint16_t kOem3 = 0xC0;       // ` ~
constexpr std::uint16_t kOem4 = 0xDB;       // [ {
constexpr std::uint16_t kOem5 = 0xDC;       // \ |
constexpr std::uint16_t kOem6 = 0xDD;       // ] }
constexpr std::uint16_t kOem7 = 0xDE;       // ' "

// Characters shared by both layouts: control keys, the space and the digits.
void add_common(KeyboardLayout& l) {
  l[u'\b'] = 0x08;
  l[u'\t'] = 0x09;
  l[u'\r'] = 0x0D;
  l[u'\n'] = 0x0D | 0x200;  // Ctrl+Enter
  // Escape as a character is Ctrl+[, giving 0x2DB, not the Escape key 0x1B.
  l[u'\x1b'] = kOem4 | 0x200;
  l[u' '] = 0x20;
  for (char16_t d = u'0'; d <= u'9'; ++d) l[d] = static_cast<std::int16_t>(d);
}

// Position i in both strings belongs to the i-th key. A space, or a string that is too short, adds
// nothing for that key, so an empty plain string adds shifted characters only: in the US digit row
// ')' becomes 0x130 and '!' 0x131. A character that is already mapped gets the new value.
void add_pairs(KeyboardLayout& l, std::u16string_view plain, std::u16string_view shifted,
               std::initializer_list<std::uint16_t> keys) {
  std::size_t i = 0;
  for (std::uint16_t vk : keys) {
    if (i < plain.size() && plain[i] != u' ') l[plain[i]] = static_cast<std::int16_t>(vk);
    if (i < shifted.size() && shifted[i] != u' ') l[shifted[i]] = static_cast<std::int16_t>(vk | kShift);
    ++i;
  }
}

struct LayoutSlot {
  std::mutex mutex;
  // The US layout applies until set_keyboard_layout is first called.
  KeyboardLayout layout = us_keyboard_layout();
};

LayoutSlot& slot() {
  static LayoutSlot& s = *new LayoutSlot;
  return s;
}

}  // namespace

KeyboardLayout us_keyboard_layout() {
  KeyboardLayout l;
  add_common(l);
  for (char16_t c = u'a'; c <= u'z'; ++c) {
    auto vk = static_cast<std::int16_t>(c - u'a' + 0x41);
    l[c] = vk;
    l[static_cast<char16_t>(c - u'a' + u'A')] = static_cast<std::int16_t>(vk | kShift);
  }
  add_pairs(l, u"", u")!@#$%^&*(", {0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39});
  add_pairs(l, u";=,-./`[\\]'", u":+<_>?~{|}\"",
            {kOem1, kOemPlus, kOemComma, kOemMinus, kOemPeriod, kOem2, kOem3, kOem4, kOem5, kOem6, kOem7});
  return l;
}

KeyboardLayout russian_keyboard_layout() {
  KeyboardLayout l;
  add_common(l);
  // The letters in the order of the US keys they sit on.
  add_pairs(l, u"йцукенгшщзфывапролдячсмить", u"ЙЦУКЕНГШЩЗФЫВАПРОЛДЯЧСМИТЬ",
            {'Q', 'W', 'E', 'R', 'T', 'Y', 'U', 'I', 'O', 'P', 'A', 'S', 'D',
             'F', 'G', 'H', 'J', 'K', 'L', 'Z', 'X', 'C', 'V', 'B', 'N', 'M'});
  // Full stop and comma share one key here: '.' is 0xBF and ',' is 0x1BF, while the US comma and
  // period keys carry letters.
  add_pairs(l, u"хъжэбюё.", u"ХЪЖЭБЮЁ,", {kOem4, kOem6, kOem1, kOem7, kOemComma, kOemPeriod, kOem3, kOem2});
  add_pairs(l, u"", u")!\"№;%:?*(", {0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39});
  add_pairs(l, u"-=\\", u"_+/", {kOemMinus, kOemPlus, kOem5});
  return l;
}

void set_keyboard_layout(KeyboardLayout layout) {
  std::lock_guard lock(slot().mutex);
  slot().layout = std::move(layout);
}

// A character the layout lacks gives -1, as a Latin letter does under the Russian layout.
std::int16_t layout_key_scan(char16_t ch) {
  std::lock_guard lock(slot().mutex);
  auto found = slot().layout.find(ch);
  return found == slot().layout.end() ? std::int16_t{-1} : found->second;
}

// Searches for the entry equal to the key plus the Shift bit: 0x31 with Shift looks for 0x131,
// which is '!' on the US layout.
std::optional<char16_t> layout_character(std::uint16_t vk, bool shift) {
  std::lock_guard lock(slot().mutex);
  auto wanted = static_cast<std::int16_t>(vk | (shift ? kShift : 0));
  for (const auto& [ch, scan] : slot().layout) {
    // Characters below the space are skipped, so Enter, Tab and Backspace type nothing although
    // the layout maps control characters to them.
    if (scan == wanted && ch >= u' ') return ch;
  }
  return std::nullopt;
}

// The range checks come before each table lookup and keep the index inside the array: 0x43 (C)
// reads kLetters[2], which is 0x2E. Keys outside the ranges are looked up one by one in kOthers.
std::uint16_t scan_code_of(std::uint16_t vk) {
  // Letters in A..Z order, digits 0..9, F1..F12.
  static constexpr std::uint8_t kLetters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                                0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                                0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
  static constexpr std::uint8_t kNumpad[10] = {0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49};
  if (vk >= 0x41 && vk <= 0x5A) return kLetters[vk - 0x41];
  // Zero comes after nine on the keyboard: 1 to 9 take 0x02 to 0x0A, so 0 needs its own case.
  if (vk == 0x30) return 0x0B;
  if (vk >= 0x31 && vk <= 0x39) return static_cast<std::uint16_t>(vk - 0x31 + 0x02);
  if (vk >= 0x60 && vk <= 0x69) return kNumpad[vk - 0x60];
  if (vk >= 0x70 && vk <= 0x79) return static_cast<std::uint16_t>(vk - 0x70 + 0x3B);  // F1..F10
  // F10 ends its run at 0x44 and 0x45 is already taken by another key, so F11 and F12 start again
  // at 0x57.
  if (vk == 0x7A || vk == 0x7B) return static_cast<std::uint16_t>(vk - 0x7A + 0x57);  // F11, F12
  if (vk >= 0x7C && vk <= 0x87) return static_cast<std::uint16_t>(vk - 0x7C + 0x64);  // F13..F24
  // Scan codes are not unique: 0x11, 0xA2 and 0xA3 all give 0x1D, and the numpad digits share
  // codes with the navigation keys, so a result cannot be turned back into one virtual key.
  static constexpr std::pair<std::uint16_t, std::uint16_t> kOthers[] = {
      {0x08, 0x0E},      {0x09, 0x0F},       {0x0D, 0x1C},  {0x10, 0x2A},     {0x11, 0x1D},
      {0x12, 0x38},      {0x13, 0x45},       {0x14, 0x3A},  {0x1B, 0x01},     {0x20, 0x39},
      {0x21, 0x49},      {0x22, 0x51},       {0x23, 0x4F},  {0x24, 0x47},     {0x25, 0x4B},
      {0x26, 0x48},      {0x27, 0x4D},       {0x28, 0x50},  {0x2C, 0x54},     {0x2D, 0x52},
      {0x2E, 0x53},      {0x5B, 0x5B},       {0x5C, 0x5C},  {0x5D, 0x5D},     {0x6A, 0x37},
      {0x6B, 0x4E},      {0x6D, 0x4A},       {0x6E, 0x53},  {0x6F, 0x35},     {0x90, 0x45},
      {0x91, 0x46},      {0xA0, 0x2A},       {0xA1, 0x36},  {0xA2, 0x1D},     {0xA3, 0x1D},
      {0xA4, 0x38},      {0xA5, 0x38},       {kOem1, 0x27}, {kOemPlus, 0x0D}, {kOemComma, 0x33},
      {kOemMinus, 0x0C}, {kOemPeriod, 0x34}, {kOem2, 0x35}, {kOem3, 0x29},    {kOem4, 0x1A},
      {kOem5, 0x2B},     {kOem6, 0x1B},      {kOem7, 0x28}};
  for (const auto& [key, scan] : kOthers) {
    if (key == vk) return scan;
  }
  // Zero means that the key has no scan code in these tables.
  return 0;
}

}  // namespace talvoro::os::sim
