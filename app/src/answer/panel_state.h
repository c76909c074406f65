#pragma once
// The answer panel thread's whole state: the answer on show, its three windows (the panel, the
// picture viewer and the panel cursor), the geometry, the scroll position and the panel cursor.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "answer/answer_message.h"
#include "os/clock.h"
#include "os/windows.h"
#include "overlay/layered_window.h"
#include "gfx/raster.h"

namespace talvoro::answer {

// The answer on show, laid out once.
struct AnswerContent {
  std::string title;                    // the message's, else "Ответ ИИ" in the interface language
  std::vector<AnswerPicture> pictures;  // kept for the viewer
  gfx::Pixmap content_image;            // the layout width wide, the content height tall
  std::vector<os::Rect> picture_rects;  // in content_image, in picture order
  os::SteadyTime arrived_at{};
  std::uint64_t arrived_wall = 0;  // FILETIME of the arrival, for the age label
};

// What lies under a point of the panel, in the order the test tries them.
struct HitTarget {
  enum class Kind : std::uint8_t { Close, Picture, Panel, Outside };
  Kind kind = Kind::Outside;
  std::size_t index = 0;  // of the picture
  bool operator==(const HitTarget&) const = default;
};

struct AnswerPanelState {
  bool viewer_open = false;
  std::optional<HitTarget> hover;  // none counts as outside
  std::string hold_key_label;
  std::string age_label;
  std::optional<AnswerContent> content;
  std::optional<presence::LayeredWindow> panel_window, cursor_window, viewer_window;
  os::Rect panel_rect;
  float scale = 1;
  std::int32_t scroll = 0;
  std::int32_t cursor_x = 0, cursor_y = 0;
  std::int32_t panel_width = 0, panel_height = 0, header_height = 0, footer_height = 0, margin = 0,
               viewport_height = 0;
  bool redraw = true;
  bool grabbing = false;
};

// Base lengths times the scale, truncated.
inline std::int32_t scaled(float base, float scale) {
  return static_cast<std::int32_t>(base * scale);
}

// min(460 × scale, 0.32 × screen width), truncated.
std::int32_t answer_panel_width(float scale, std::int32_t screen_width);
// The panel width less the margins on both sides and the room of the scrollbar.
std::int32_t answer_layout_width(float scale, std::int32_t screen_width);
// Header, footer, margin and the panel width into the state; the viewport and panel height for the
// content height, the viewport capped at 0.74 of the work area less the chrome.
void set_panel_geometry(AnswerPanelState& state, std::int32_t screen_width, std::int32_t content_height,
                        std::optional<std::int32_t> work_area_height);

}  // namespace talvoro::answer
