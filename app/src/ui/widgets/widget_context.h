#pragma once
// What every widget call of a frame gets: the window's painter, its input of this frame, the
// state that outlives frames (keyed by the controls' id texts) and the flags the widgets set for
// the handler (pointer shape, another frame).

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gfx/painter.h"

namespace talvoro::ui {

struct PointF32 {
  float x = 0;
  float y = 0;
  bool operator==(const PointF32&) const = default;
};

// The editing keys of a frame, one byte each.
enum class EditKey : std::uint8_t {
  Enter = 0,
  Backspace = 1,
  Delete = 2,
  Left = 3,
  Right = 4,
  Home = 5,
  End = 6,
  Escape = 7,
  Tab = 8,
  SelectAll = 9,
  Copy = 10,
  Paste = 11,
  Cut = 12,
};

// One window's input, in logical pixels of window coordinates. Click, wheel, keys and typed text
// cover one frame.
struct InputState {
  std::optional<PointF32> pointer;
  std::optional<PointF32> press;
  std::optional<PointF32> click;
  bool button_down = false;
  float wheel = 0;  // lines
  std::deque<EditKey> keys;
  std::string typed;
  bool ctrl = false;
};

// The open dropdown list, in window coordinates.
struct DropdownPopup {
  std::string id;
  std::vector<std::string> items;
  gfx::Rect rect;
  std::size_t selected = 0;
};

// What outlives a frame, for the life of the window.
struct WidgetState {
  std::optional<DropdownPopup> popup;
  std::optional<std::string> focused_field;
  std::size_t caret = 0;  // in characters of the focused field's value
  bool select_all = false;
  std::optional<std::pair<std::string, std::size_t>> dropdown_choice;
  std::map<std::string, float> scroll_offsets;
  std::map<std::string, float> content_heights;
  // Card heights of the settings sections, by their key.
  std::map<std::string, float> section_heights;
};

struct WidgetContext {
  gfx::Painter& painter;
  InputState& input;
  WidgetState& state;
  bool dark = false;
  bool hovered_clickable = false;
  bool hovered_text = false;
  bool changed = false;
};

// The light or the dark design colour as a painter colour.
inline gfx::Color themed(bool dark, std::uint32_t light_rrggbb, std::uint32_t dark_rrggbb) {
  return gfx::rgb(dark ? dark_rrggbb : light_rrggbb);
}

}  // namespace talvoro::ui
