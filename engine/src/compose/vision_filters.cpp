/*
 * Counts performance overlay tokens in a text and tells browser programs by their exe name; the
 * two tests are independent. Both lower-case their input first, so the tables must hold lower-case
 * entries or they would not match.
 */
#include "compose/vision_filters.h"

#include <array>
#include <string>

#include "base/unicode.h"
#include "base/utf.h"
#include "wm/app_name.h"

namespace talvoro::compose {

namespace {

constexpr std::array<std::u32string_view, 17> kOverlayWords = {
    U"fps",    U"cpu", U"gpu",       U"vram",   U"ram",  U"d3d", U"dx11", U"dx12", U"vulkan",
    U"opengl", U"lat", U"frametime", U"кадров", U"кадр", U"гп",  U"цп",   U"озу"};
constexpr std::array<std::u32string_view, 7> kOverlayUnits = {U"%", U"°", U"мб", U"mb", U"мс", U"ms", U"fps"};
constexpr std::array<std::string_view, 9> kBrowsers = {"arc.exe",     "brave.exe",   "opera.exe",
                                                       "chrome.exe",  "msedge.exe",  "yandex.exe",
                                                       "firefox.exe", "vivaldi.exe", "browser.exe"};

// Used for word boundaries on lower-cased text. The letter ё needs its own test because it lies
// outside the range а to я. Digits are not letters, so "gpu1" still counts as "gpu".
bool is_letter(char32_t c) {
  return (c >= U'a' && c <= U'z') || (c >= U'а' && c <= U'я') || c == U'ё';
}

bool is_ascii_digit(char32_t c) {
  return c >= U'0' && c <= U'9';
}

bool starts_with(std::u32string_view text, std::size_t at, std::u32string_view word) {
  return text.substr(at, word.size()) == word;
}

}  // namespace

// In "GPU 45% 60 fps" the word, "5%" and "0 fps" make three: a number is matched from its last
// digit, and the jump past the unit keeps "fps" from counting again as a word.
std::size_t is_perf_overlay_text(std::string_view text) {
  const std::string lower = to_lower(text);
  std::u32string s;
  for (std::size_t pos = 0; pos < lower.size();) s.push_back(next_code_point(lower, pos));
  std::size_t count = 0;
  std::size_t pos = 0;
  while (pos < s.size()) {
    bool counted = false;
    // A word must not begin inside another: "ram" in "program" is passed over.
    if (pos == 0 || !is_letter(s[pos - 1])) {
      for (std::u32string_view word : kOverlayWords) {
        if (!starts_with(s, pos, word)) continue;
        std::size_t end = pos + word.size();
        // Takes the version digits into the token, so "d3d12" is one token and the boundary test
        // looks at what follows them.
        if (word == U"d3d") {
          while (end < s.size() && is_ascii_digit(s[end])) ++end;
        }
        if (end == s.size() || !is_letter(s[end])) {
          ++count;
          pos = end;
          counted = true;
          break;
        }
      }
    }
    if (counted) continue;
    if (is_ascii_digit(s[pos])) {
      std::size_t after = pos + 1;
      while (after < s.size() && is_white_space(s[after])) ++after;
      bool unit_found = false;
      for (std::u32string_view unit : kOverlayUnits) {
        if (starts_with(s, after, unit)) {
          ++count;
          pos = after + unit.size();
          unit_found = true;
          break;
        }
      }
      if (unit_found) continue;
    }
    ++pos;
  }
  return count;
}

// The whole name must match, so a path ending in a browser's exe name gives false.
bool is_browser_app(std::string_view exe) {
  const std::string lower = to_lower(exe);
  for (std::string_view b : kBrowsers) {
    if (lower == b) return true;
  }
  return false;
}

bool is_browser_window(os::WindowHandle window) {
  return is_browser_app(wm::window_app_name(window));
}

}  // namespace talvoro::compose
