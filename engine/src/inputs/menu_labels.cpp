#include "inputs/menu_labels.h"

#include <array>

#include "base/unicode.h"

namespace talvoro::inputs {

namespace {

constexpr std::array<std::string_view, 3> kLevelSeparators = {">", "\u2192", "\u00BB"};
constexpr std::string_view kEllipsis = "\u2026";

}  // namespace

std::vector<std::string> split_menu_path(std::string_view path) {
  std::vector<std::string> levels;
  std::size_t start = 0;
  auto take = [&](std::size_t end) {
    std::string_view level = trim(path.substr(start, end - start));
    if (!level.empty()) levels.emplace_back(level);
  };
  for (std::size_t i = 0; i < path.size();) {
    std::size_t length = 0;
    for (std::string_view sep : kLevelSeparators) {
      if (path.substr(i).starts_with(sep)) length = sep.size();
    }
    if (length == 0) {
      ++i;
      continue;
    }
    take(i);
    i += length;
    start = i;
  }
  take(path.size());
  return levels;
}

std::string menu_label_text(std::string_view label) {
  label = label.substr(0, label.find('\t'));
  std::string text;
  for (char c : label) {
    if (c != '&') text += c;
  }
  return std::string(trim(text));
}

std::string menu_label_key(std::string_view label) {
  std::string text = menu_label_text(label);
  std::string_view key = text;
  for (bool trimmed = true; trimmed;) {
    trimmed = false;
    if (key.ends_with('.')) {
      key.remove_suffix(1);
      trimmed = true;
    } else if (key.ends_with(kEllipsis)) {
      key.remove_suffix(kEllipsis.size());
      trimmed = true;
    }
  }
  return to_lower(trim(key));
}

}  // namespace talvoro::inputs
