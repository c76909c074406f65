#include "ui/window/offscreen.h"

#include <cmath>
#include <cstdlib>
#include <new>

#include "os/env.h"
#include "os/files.h"
#include "gfx/image_file.h"
#include "ui/loop/ui_app.h"
#include "ui/widgets/widgets.h"
#include "ui/window/page_switch.h"
#include "ui/window/window_drawers.h"

namespace talvoro::ui {

namespace {

constexpr float kScale = 2.0f;
constexpr std::uint32_t kWindowWidth = 2080, kPanelWidth = 720, kPanelHeight = 744;
constexpr float kDefaultHeight = 700;
constexpr int kFrames = 3;

// A decimal number as a whole text ("900", "812.5", "-3", "1e3", "inf"); none for anything else.
std::optional<float> parse_number(const std::string& text) {
  if (text.empty() || std::isspace(static_cast<unsigned char>(text.front()))) return std::nullopt;
  const std::string digits = text[0] == '+' || text[0] == '-' ? text.substr(1) : text;
  if (digits.size() > 1 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) return std::nullopt;
  char* end = nullptr;
  const float v = std::strtof(text.c_str(), &end);
  if (end != text.c_str() + text.size()) return std::nullopt;
  return v;
}

// Twice the logical height as an unsigned 32-bit number, saturating, at least 1.
std::uint32_t device_height(float logical) {
  const double h = static_cast<double>(logical) * kScale;
  if (!(h > 0)) return 1;
  if (h >= 4294967295.0) return 4294967295u;
  return std::max<std::uint32_t>(static_cast<std::uint32_t>(h), 1);
}

Page page_of(std::string_view kind) {
  if (kind == "activity") return kPageActivity;
  if (kind == "map") return kPageScreenMap;
  if (kind == "connect") return kPageConnection;
  if (kind == "settings") return kPageSettings;
  return kPageOverview;
}

}  // namespace

RenderTarget render_target(std::string_view kind, const std::optional<std::string>& render_height) {
  if (kind == "panel") return {true, kPageOverview, kPanelWidth, kPanelHeight};
  const std::optional<float> logical = render_height ? parse_number(*render_height) : std::nullopt;
  return {false, page_of(kind), kWindowWidth, device_height(logical.value_or(kDefaultHeight))};
}

void render_ui_image(std::string_view kind, const std::string& path, bool dark) {
  const RenderTarget target = render_target(kind, os::env_var("TALVORO_RENDER_H"));
  std::optional<gfx::Painter> painter;
  try {
    painter.emplace(target.width, target.height, kScale);
  } catch (const std::bad_alloc&) {
    return;
  } catch (const std::length_error&) {
    return;
  }
  UiApp app;
  app.page_state = new_window_page_state();
  app.main_usage.started = os::clock().now();
  app.dark = dark;
  switch_page(app.page_state, target.page);
  InputState input;
  WidgetState widgets;
  for (int frame = 0; frame < kFrames; ++frame) {
    WidgetContext ctx{*painter, input, widgets, dark};
    dropdown_popup_input(ctx);
    if (target.panel)
      (void)draw_status_panel(0, ctx, app.status());
    else
      draw_main_window(app, ctx, app.main_usage);
    draw_dropdown_popup(ctx);
  }
  // Every pixel is painted opaque, so the premultiplied pixels are the straight ones.
  (void)gfx::write_image_file(os::path_from_utf8(path), painter->pixels(), target.width, target.height);
}

}  // namespace talvoro::ui
