/*
 * Turns a written combination such as ctrl+shift+s into press and release events. parse_key_combo
 * drops the spaces, splits the text at the plus signs and gives each part to part_key, which tries
 * key_name_code first and the keyboard layout second. The key codes gathered this way are then
 * written out forwards as presses and backwards as releases. Events are built only after every
 * part has resolved, so a failure never yields half a combination.
 */
#include "inputs/key_names.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "base/quoting.h"
#include "base/unicode.h"
#include "base/utf.h"
#include "os/input.h"

namespace talvoro::inputs {

namespace {

constexpr std::uint16_t kVkShift = 0x10;

// Names are compared exactly, so entries must be lower case. Function keys, numpad digits, letters
// and plain digits are not listed; key_name_code computes them.
constexpr std::pair<std::string_view, std::uint16_t> kKeyNames[] = {
    {"backspace", 0x08},   {"tab", 0x09},       {"enter", 0x0D},      {"return", 0x0D},
    {"shift", 0x10},       {"ctrl", 0x11},      {"control", 0x11},    {"alt", 0x12},
    {"option", 0x12},      {"pause", 0x13},     {"capslock", 0x14},   {"esc", 0x1B},
    {"escape", 0x1B},      {"space", 0x20},     {"pgup", 0x21},       {"pageup", 0x21},
    {"pgdn", 0x22},        {"pagedown", 0x22},  {"end", 0x23},        {"home", 0x24},
    {"left", 0x25},        {"up", 0x26},        {"right", 0x27},      {"down", 0x28},
    {"printscreen", 0x2C}, {"insert", 0x2D},    {"delete", 0x2E},     {"del", 0x2E},
    {"win", 0x5B},         {"lwin", 0x5B},      {"cmd", 0x5B},        {"meta", 0x5B},
    {"super", 0x5B},       {"command", 0x5B},   {"rwin", 0x5C},       {"menu", 0x5D},
    {"apps", 0x5D},        {"multiply", 0x6A},  {"add", 0x6B},        {"subtract", 0x6D},
    {"decimal", 0x6E},     {"divide", 0x6F},    {"numlock", 0x90},    {"scrolllock", 0x91},
    {"lshift", 0xA0},      {"rshift", 0xA1},    {"lctrl", 0xA2},      {"rctrl", 0xA3},
    {"lalt", 0xA4},        {"ralt", 0xA5},      {"volumemute", 0xAD}, {"volumedown", 0xAE},
    {"volumeup", 0xAF},    {"nexttrack", 0xB0}, {"prevtrack", 0xB1},  {"playpause", 0xB3},
};

template <std::size_t N>
bool holds(const std::array<std::uint16_t, N>& keys, std::uint16_t vk) {
  return std::ranges::find(keys, vk) != keys.end();
}

// A decimal number with an optional leading "+": "5", "05", "+5"; none for anything else.
std::optional<unsigned> decimal(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    // The cap keeps long input from overflowing: "99999" runs 9, 99, 999, 1000, 1000 and is then
    // refused by the callers' range tests.
    value = std::min(value * 10 + static_cast<unsigned>(c - '0'), 1000u);  // far beyond every range
  }
  return value;
}

struct PartKey {
  std::uint16_t vk = 0;
  bool shift = false;
};

Result<PartKey> part_key(std::string_view part) {
  std::string name = to_lower(trim(part));
  // Names win over the layout, and case is already gone: "A" becomes "a" and gives 0x41 without
  // Shift, so a capital letter has to be written shift+a.
  if (auto vk = key_name_code(name)) return PartKey{*vk, false};

  // One character: the key that types it on this layout.
  std::size_t pos = 0;
  char32_t cp = part.empty() ? 0 : next_code_point(part, pos);
  // Bytes left over after the first code point mean a longer word that is no key name, or a letter
  // followed by a combining mark; both are unknown keys.
  if (part.empty() || pos != part.size())
    return fail(ErrorKind::ValueError, "unknown key " + single_quoted_text(echo_cut(part)));
  // The layout lookup takes a single UTF-16 unit, so a character above 0xFFFF, such as an emoji,
  // goes straight to the "no key" error.
  std::int16_t scan = cp < 0x10000 ? os::vk_key_scan(static_cast<char16_t>(cp)) : std::int16_t{-1};
  if (scan == -1)
    return fail(ErrorKind::ValueError,
                "no key for " + single_quoted_text(echo_cut(part)) + " on this layout");
  // The low byte is the key and the high byte the modifiers, with bit 0 for Shift: on a US layout
  // "!" gives 0x0131, which is key 0x31 with Shift.
  auto bits = static_cast<std::uint16_t>(scan);
  // Only Shift is honoured: a character that needs AltGr is pressed without Ctrl and Alt.
  return PartKey{static_cast<std::uint16_t>(bits & 0xFF), ((bits >> 8) & 1) != 0};
}

}  // namespace

bool is_modifier_key(std::uint16_t vk) {
  return holds(MODIFIER_KEYS, vk);
}
bool is_held_modifier_key(std::uint16_t vk) {
  return holds(HELD_MODIFIER_KEYS, vk);
}
bool is_extended_key(std::uint16_t vk) {
  return holds(EXTENDED_KEYS, vk);
}

std::optional<std::uint16_t> key_name_code(std::string_view name) {
  for (const auto& [key, vk] : kKeyNames) {
    if (key == name) return vk;
  }
  // The length test leaves a bare "f" to the letter case below. F1 is 0x6F + 1 = 0x70 and F24 is
  // 0x87; "f25" matches nothing further down and gives none.
  if (name.size() > 1 && name.front() == 'f') {
    if (auto n = decimal(name.substr(1)); n && *n >= 1 && *n <= 24)
      return static_cast<std::uint16_t>(0x6F + *n);
  }
  // "num7" gives 0x67, while "num10" is out of range. "numlock" never gets here, as the table has
  // already answered it.
  if (name.size() > 3 && name.starts_with("num")) {
    if (auto n = decimal(name.substr(3)); n && *n <= 9) return static_cast<std::uint16_t>(0x60 + *n);
  }
  if (name.size() == 1 && name[0] >= '0' && name[0] <= '9') return static_cast<std::uint16_t>(name[0]);
  // Virtual keys of letters equal their upper-case ASCII codes, so "a" gives 0x41.
  if (name.size() == 1 && name[0] >= 'a' && name[0] <= 'z')
    return static_cast<std::uint16_t>(name[0] - 'a' + 'A');
  return std::nullopt;
}

Result<std::vector<KeyEvent>> parse_key_combo(std::string_view combo) {
  std::string text;
  // Spaces inside go too, so "ctrl + s" reads as ctrl+s and "page up" as pageup.
  for (char c : trim(combo)) {
    if (c != ' ') text += c;
  }
  // A blank combination would otherwise turn into the plus key below.
  if (text.empty()) return fail(ErrorKind::ValueError, "unknown key " + single_quoted_text(echo_cut(combo)));

  // The parts are views into `text`, which must stay unchanged until they are resolved.
  std::vector<std::string_view> parts;
  bool empty_part = false;
  std::string_view rest = text;
  for (;;) {
    std::size_t plus = rest.find('+');
    std::string_view part = rest.substr(0, plus);
    if (part.empty()) {
      empty_part = true;
    } else {
      parts.push_back(part);
    }
    if (plus == std::string_view::npos) break;
    rest.remove_prefix(plus + 1);
  }
  // However many empty parts there were, they stand for one plus key, placed last: "ctrl++" splits
  // into "ctrl" and two empty parts and becomes ctrl and "+".
  if (empty_part) parts.push_back("+");

  std::vector<std::uint16_t> keys;
  for (std::string_view part : parts) {
    Result<PartKey> key = part_key(part);
    if (!key) return fail(key.error());
    // Shift goes to the front so that it is down before the key that needs it, and is not added
    // twice: on a US layout "ctrl+!" becomes 0x10, 0x11, 0x31.
    if (key->shift && std::ranges::find(keys, kVkShift) == keys.end()) keys.insert(keys.begin(), kVkShift);
    keys.push_back(key->vk);
  }

  std::vector<KeyEvent> events;
  events.reserve(keys.size() * 2);
  // For ctrl+s this gives 0x11 down, 0x53 down, 0x53 up, 0x11 up, so the modifier stays held
  // around the key.
  for (std::uint16_t vk : keys) events.push_back({vk, 0});
  for (auto it = keys.rbegin(); it != keys.rend(); ++it) events.push_back({*it, 1});
  return events;
}

bool text_moves_between_fields(std::string_view text) {
  return text.find_first_of("\t\r\n") != std::string_view::npos;
}

}  // namespace talvoro::inputs
