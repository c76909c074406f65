// The Settings page's card sections frame by frame: the card that learns its height from the
// previous frame, and the switch rows' heights, centring and clicks.

#include "ui/window/settings_rows.h"

#include <gtest/gtest.h>

#include "gfx/fonts.h"
#include "window_fixture.h"

namespace talvoro::ui::testing {
namespace {

// Without faces every character is half the size wide: 6.5 px at 13 px, 6 px at 12 px.
class SettingsRowsTest : public ::testing::Test {
 protected:
  static constexpr float kX = 100, kY = 40, kW = 400;  // the text column is 400 - 92 = 308 wide

  std::uint32_t pixel(float x, float y) const {
    const auto* px = f.painter.pixmap().pixel(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
    return (std::uint32_t{px[0]} << 16) | (std::uint32_t{px[1]} << 8) | px[2];
  }
  void click_at(float x, float y) { f.input.press = f.input.pointer = f.input.click = PointF32{x, y}; }

  gfx::ScopedFonts no_fonts{gfx::FontSet{}, gfx::OverlayFonts{}};
  DirectFrame f;
};

TEST_F(SettingsRowsTest, RowHeightsAndTheSwitchInTheMiddle) {
  const std::string word(40, 'w');
  struct Case {
    const char* what;
    std::string title, help;
    bool feature;
    float height;
  };
  const Case cases[] = {
      {"a title and a help of one line each", "Title", "help", false, 36},
      {"a title alone keeps the least height", "Title", "", false, 24},
      {"three lines of help", "Title", word + " " + word + " " + word, false, 70},
      // 44 characters: 286 px fit the 308 px column but not the feature row's 256 px.
      {"a feature's title wraps earlier", std::string(20, 't') + " " + std::string(23, 't'), "", false, 24},
      {"the same title in a feature row", std::string(20, 't') + " " + std::string(23, 't'), "", true, 38},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SectionLayout layout{"sec:x", kX, kY, kW, kY - 44};
    bool value = false;
    // The switch's middle, and 20 px above it (outside its 28 px band).
    const float middle = kY + c.height / 2;
    click_at(kX + kW - 56 + 18, middle - 20);
    (c.feature ? feature_row : toggle_row)(layout, f.ctx, c.title, c.help, value);
    EXPECT_FALSE(value);
    EXPECT_EQ(layout.cursor_y, kY + c.height + 12);
    layout.cursor_y = kY;
    click_at(kX + kW - 56 + 18, middle);
    (c.feature ? feature_row : toggle_row)(layout, f.ctx, c.title, c.help, value);
    EXPECT_TRUE(value);
    // The text block is centred in the row: a lone 19 px title 2.5 px from the top of 24.
    if (c.height == 24) {
      const gfx::DrawnItem& title = f.drawn.back();
      const auto [ascent, descent] = gfx::font_metrics(gfx::FontKind::Regular, 13);
      EXPECT_FLOAT_EQ(title.y, kY + 2.5f + 9.5f - (ascent + descent) / 2);
    }
    f.drawn.clear();
  }
}

TEST_F(SettingsRowsTest, ACardLearnsItsHeightFromThePreviousFrame) {
  // The first frame: 120 px, then the rows' height is stored and another frame asked for.
  SectionLayout s = section_header(f.ctx, kX, kY, kW, "Section");
  EXPECT_EQ(s.cursor_y, kY + 44);
  EXPECT_EQ(s.key, "sec:Section");
  EXPECT_EQ(pixel(kX + kW / 2, kY + 118), 0xFFFFFFu);
  EXPECT_NE(pixel(kX + kW / 2, kY + 121), 0xFFFFFFu);
  s.cursor_y = kY + 196;
  EXPECT_EQ(end_section(f.ctx, s), kY + 200);
  EXPECT_TRUE(f.ctx.changed);
  EXPECT_EQ(f.widgets.section_heights.at("sec:Section"), 200);

  f.ctx.changed = false;
  s = section_header(f.ctx, kX, kY, kW, "Section");
  EXPECT_EQ(pixel(kX + kW / 2, kY + 198), 0xFFFFFFu);
  s.cursor_y = kY + 196;
  end_section(f.ctx, s);
  EXPECT_FALSE(f.ctx.changed);

  // Half a pixel is stored without another frame; more asks for one.
  s.cursor_y = kY + 196.5f;
  end_section(f.ctx, s);
  EXPECT_FALSE(f.ctx.changed);
  EXPECT_EQ(f.widgets.section_heights.at("sec:Section"), 200.5f);
  s.cursor_y = kY + 197.5f;
  end_section(f.ctx, s);
  EXPECT_TRUE(f.ctx.changed);

  // Another card of the same title is drawn at the same remembered height.
  const SectionLayout twin = section_header(f.ctx, kX, kY + 300, kW, "Section");
  EXPECT_EQ(twin.key, s.key);
  EXPECT_EQ(pixel(kX + kW / 2, kY + 300 + 198), 0xFFFFFFu);
  EXPECT_NE(pixel(kX + kW / 2, kY + 300 + 202), 0xFFFFFFu);
}

}  // namespace
}  // namespace talvoro::ui::testing
