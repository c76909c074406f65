#pragma once
// The settings and activity window and the status panel driven through the handler on the
// recording backend, with the fixture fonts, a data folder of their own, an empty activity log and
// a screen engine over scripted trees; each frame's texts and icons are read back from the
// painter.

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../../engine/tests/sim/map_engine_fixture.h"
#include "../../../engine/tests/temp_folder.h"
#include "../font_fixture.h"
#include "activity/activity_log.h"
#include "config/switches.h"
#include "os/env.h"
#include "os/sim/system.h"
#include "gfx/fonts.h"
#include "ui_harness.h"

namespace talvoro::ui::testing {

using Kind = os::UiWindowEvent::Kind;

// The picture's pixel at a logical point as 0xRRGGBB.
inline std::uint32_t pixel(const gfx::Painter& p, float x, float y) {
  const auto* px =
      p.pixmap().pixel(static_cast<std::uint32_t>(x * p.scale()), static_cast<std::uint32_t>(y * p.scale()));
  return (std::uint32_t{px[0]} << 16) | (std::uint32_t{px[1]} << 8) | px[2];
}

// The centre line a text was drawn on.
inline float centre_of(const gfx::DrawnItem& d) {
  auto [ascent, descent] = gfx::font_metrics(d.kind, d.size);
  return d.y + (ascent + descent) / 2;
}

// One frame drawn straight into a painter of the window's size, its texts and icons noted.
struct DirectFrame {
  gfx::Painter painter{1040, 700, 1};
  std::vector<gfx::DrawnItem> drawn;
  InputState input;
  WidgetState widgets;
  WidgetContext ctx{painter, input, widgets, false};
  DirectFrame() { painter.record_drawing(&drawn); }
  bool has(std::string_view text) const {
    return std::any_of(drawn.begin(), drawn.end(), [&](const gfx::DrawnItem& d) { return d.text == text; });
  }
};

class WindowTest : public map::testing::MapEngineTest {
 protected:
  explicit WindowTest(bool hidden_at_start = false) : harness_hidden_(hidden_at_start) {}

  void SetUp() override {
    activity::clear_activity_log();
    set_paused(false);
    h = std::make_unique<UiHarness>(harness_hidden_);
    h->app.screen_engine = [this] { return &engine(); };
    h->start();
  }
  void TearDown() override {
    h.reset();
    set_paused(false);
    activity::clear_activity_log();
  }

  UiHarness& ui() { return *h; }
  os::ManualClock& ui_clock() { return h->clock; }

  // One frame of the window with its texts and icons noted, then whatever it asks for.
  const std::vector<gfx::DrawnItem>& draw(os::WindowHandle w) {
    const bool main = w == h->main();
    // A frame that makes the buffer for the window's size first.
    const auto size = os::ui_inner_size(w);
    if (!buffer(w) || !size || buffer(w)->width() != size->first || buffer(w)->height() != size->second)
      draw_window_frame(h->app, main);
    drawn_.clear();
    gfx::Painter* painter = buffer(w);
    if (painter) painter->record_drawing(&drawn_);
    draw_window_frame(h->app, main);
    if (painter) painter->record_drawing(nullptr);
    h->settle();
    return drawn_;
  }
  const std::vector<gfx::DrawnItem>& draw_main() { return draw(h->main()); }
  const std::vector<gfx::DrawnItem>& draw_panel() { return draw(h->panel()); }
  const std::vector<gfx::DrawnItem>& drawn() const { return drawn_; }

  // Moves there, presses and releases: one click the next frame handles.
  void click(os::WindowHandle w, float x, float y) {
    h->event(pointer_event(w, x, y));
    h->event(button_event(w, os::PointerButton::Left, true));
    h->event(button_event(w, os::PointerButton::Left, false));
  }
  void hover(os::WindowHandle w, float x, float y) { h->event(pointer_event(w, x, y)); }

  // The first item of that text (texts only, or icons only), or null.
  const gfx::DrawnItem* find(std::string_view text, bool icon = false) const {
    for (const auto& d : drawn_)
      if (d.icon == icon && d.text == text) return &d;
    return nullptr;
  }
  std::size_t count(std::string_view text, bool icon = false) const {
    std::size_t n = 0;
    for (const auto& d : drawn_) n += d.icon == icon && d.text == text;
    return n;
  }

  // One finished call in the log, `ago` seconds before now and lasting `ms`.
  void add_call(std::string tool, std::string description, bool ok, std::string result, double ago = 1,
                double ms = 12, std::string arguments = "{}") {
    activity::ToolCallContext c;
    c.tool = std::move(tool);
    c.description = std::move(description);
    c.arguments = std::move(arguments);
    c.arguments_tokens = activity::estimate_tokens(c.arguments);
    c.started_at = activity::unix_seconds_now() - ago;
    c.started = os::clock().now() - std::chrono::microseconds(static_cast<std::int64_t>(ms * 1000));
    activity::record_tool_call(c, ok, std::move(result), {});
  }

  talvoro::testing::TempAppData app_data;
  os::ScopedEnvVar root{"TALVORO_ROOT", os::path_to_utf8(app_data.root())};
  os::ScopedEnvVar theme{"TALVORO_THEME", "light"};
  os::ScopedEnvVar readonly{"TALVORO_READONLY", std::nullopt};
  os::ScopedEnvVar demo{"TALVORO_RENDER_DEMO", std::nullopt};
  gfx::ScopedFonts fonts{gfx::load_font_set(talvoro::fixture_fonts_folder()),
                         gfx::load_overlay_fonts(talvoro::fixture_fonts_folder())};
  std::unique_ptr<UiHarness> h;

 private:
  gfx::Painter* buffer(os::WindowHandle w) {
    std::optional<UiWindow>& slot = w == h->main() ? h->app.main_window : h->app.panel_window;
    return slot && slot->buffer ? &*slot->buffer : nullptr;
  }

  bool harness_hidden_;
  std::vector<gfx::DrawnItem> drawn_;
};

}  // namespace talvoro::ui::testing
