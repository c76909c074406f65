#pragma once
// What every page of the settings and activity window shares: the palette, the bordered panel,
// the page header, the scrolling region and the short token label.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "activity/activity_log.h"
#include "gfx/painter.h"
#include "ui/widgets/widget_context.h"

namespace talvoro::ui {

// A design colour of the light and of the dark theme, 0xRRGGBB.
struct ThemeColor {
  std::uint32_t light = 0;
  std::uint32_t dark = 0;
  gfx::Color on(bool dark_theme) const { return themed(dark_theme, light, dark); }
};

namespace palette {
inline constexpr ThemeColor kBackground{0xF4F4F2, 0x1B1B1D};
inline constexpr ThemeColor kSidebar{0xECECEA, 0x151517};
inline constexpr ThemeColor kPrimaryText{0x1A1A1A, 0xF1F1F1};
inline constexpr ThemeColor kSecondaryText{0x5F5E5A, 0xB4B2A9};
inline constexpr ThemeColor kTertiaryText{0x8A8984, 0x85847E};
inline constexpr ThemeColor kAccent{0x2563C9, 0x4C8FE6};
inline constexpr ThemeColor kCurrentRow{0xFFFFFF, 0x2A2A2E};
inline constexpr ThemeColor kHoveredRow{0xE4E3DF, 0x2C2C30};
inline constexpr ThemeColor kEmergencyBox{0xFCEBEB, 0x3B1818};
inline constexpr ThemeColor kErrorText{0xA32D2D, 0xF09595};
inline constexpr ThemeColor kPanelBorder{0xE2E1DC, 0x38383D};
inline constexpr ThemeColor kPanelSurface{0xFFFFFF, 0x262629};
inline constexpr ThemeColor kSoftSurface{0xF0F0EE, 0x2E2E32};
}  // namespace palette

// A width or height below 0 counts as 0.
gfx::Rect non_negative(gfx::Rect r);

// One line of text centred on the height y; its advance.
float text_at(gfx::Painter& p, float x, float y, gfx::FontKind kind, float size, std::string_view text,
              gfx::Color c);

// A rounded rectangle of radius 12 in the border colour around one of radius 11 in the surface
// colour.
void draw_bordered_panel(gfx::Painter& p, bool dark, const gfx::Rect& r);

// The page's title at the top of the content area, with an optional subtitle after it.
void draw_page_header(gfx::Painter& p, bool dark, float content_width, std::string_view title,
                      std::optional<std::string_view> subtitle);

// A region that scrolls with the wheel: `content` draws in content coordinates (the painter's
// vertical offset and the clip are set) and returns the content height. The offset and the
// height of the previous frame are kept in the widget state under `id`.
void scroll_area(WidgetContext& ctx, const std::string& id, const gfx::Rect& area,
                 const std::function<float()>& content);

// The number with that many decimals and a point, as the pages write their figures.
std::string fixed(double value, int decimals);

// The icon in the status ring for the agent's state word.
const char* status_ring_icon(std::string_view word);

// The text with its line breaks as blanks.
std::string on_one_line(std::string text);

// A call's row label: the first line of its description, or its tool's name without one.
std::string call_label(const activity::ActivityRecord& record);

// "≈ {count} ток." with the count written compactly.
std::string short_token_label(std::uint64_t count);

}  // namespace talvoro::ui
