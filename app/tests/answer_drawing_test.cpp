#include "answer/panel_drawing.h"

#include <cmath>
#include <functional>

#include <gtest/gtest.h>

#include "answer/answer_layout.h"
#include "font_fixture.h"
#include "gfx/fonts.h"

namespace talvoro::answer {
namespace {

using Pixel = std::vector<int>;

Pixel at(const gfx::Pixmap& pm, std::int32_t x, std::int32_t y) {
  const std::uint8_t* p = pm.pixel(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
  return {p[0], p[1], p[2], p[3]};
}

class AnswerDrawing : public ::testing::Test {
 protected:
  AnswerDrawing() {
    state_.scale = 1;
    state_.hold_key_label = "right Alt";
    state_.age_label = "just now";
  }
  // A panel at scale 1 over an empty (transparent) content of the height, the viewport `vp` high.
  void content(std::uint32_t height, std::int32_t vp) {
    AnswerContent c;
    c.title = "Answer";
    c.content_image = gfx::Pixmap(418, height);
    state_.content = std::move(c);
    set_panel_geometry(state_, 1920, static_cast<std::int32_t>(height), std::nullopt);
    state_.viewport_height = vp;
    state_.panel_height = 86 + vp;
  }
  gfx::Pixmap draw() { return *draw_answer_panel(state_, now_); }

  gfx::ScopedFonts fonts_{{}, gfx::load_overlay_fonts(fixture_fonts_folder())};
  os::SteadyTime now_ = os::SteadyTime{} + std::chrono::hours(1);
  AnswerPanelState state_;
};

TEST_F(AnswerDrawing, TheCloseBoxSpansTwentySixPixelsAtTheRightOfTheHeader) {
  content(100, 100);
  state_.hover = HitTarget{HitTarget::Kind::Close, 0};
  gfx::Pixmap pm = draw();
  const std::int32_t W = state_.panel_width;
  ASSERT_EQ(W, 460);
  const Pixel red{225, 70, 70, 255};
  EXPECT_EQ(at(pm, W - 42, 20), red);
  EXPECT_EQ(at(pm, W - 17, 20), red);
  EXPECT_EQ(at(pm, W - 30, 10), red);
  EXPECT_EQ(at(pm, W - 30, 35), red);
  EXPECT_NE(at(pm, W - 43, 20), red);
  EXPECT_NE(at(pm, W - 16, 20), red);
  EXPECT_NE(at(pm, W - 30, 9), red);
  EXPECT_NE(at(pm, W - 30, 36), red);
  state_.hover.reset();
  EXPECT_NE(at(draw(), W - 42, 20), red) << "the box is filled only under the panel cursor";
}

TEST_F(AnswerDrawing, TheScrollbarThumbAndTheBottomFade) {
  const std::int32_t W = 460, tt = 52;
  const Pixel thumb{120, 127, 140, 255};
  struct Case {
    std::int32_t vp;
    std::int32_t thumb;                // rows
  } cases[] = {{300, 299}, {20, 30}};  // a viewport 1 px short; the shortest thumb
  for (const Case& c : cases) {
    content(static_cast<std::uint32_t>(c.vp + 1), c.vp);
    gfx::Pixmap pm = draw();
    EXPECT_EQ(at(pm, W - 7, tt + c.thumb / 2), thumb) << c.vp;
    // The thumb's last row is grey, the row after it the dark track.
    EXPECT_GT(at(pm, W - 7, tt + c.thumb - 2)[0], 100) << c.vp;
    if (c.thumb < c.vp) {
      EXPECT_LT(at(pm, W - 7, tt + c.thumb)[0], 60) << c.vp;
    }
  }
  // No bar when the content fits.
  content(300, 300);
  EXPECT_NE(at(draw(), W - 7, tt + 150), thumb);

  // The fade at the foot of the viewport, only while more lies below.
  content(400, 300);
  state_.scroll = 100;
  const Pixel at_end = at(draw(), 40, tt + 299);
  state_.scroll = 99;
  const Pixel above_end = at(draw(), 40, tt + 299);
  EXPECT_EQ(at_end[3], 240) << "the panel's own background";
  EXPECT_GT(above_end[3], 250) << "the background once more, nearly opaque";
}

TEST_F(AnswerDrawing, TheBorderPulsesForTwoSecondsThenRests) {
  struct Case {
    double t;
    bool grabbing;
    int alpha;
  } cases[] = {
      {0, false, 255}, {0.325, false, 140}, {0.65, false, 255}, {1.9999, false, 0},
      {2, false, 120}, {2, true, 255},      {60, false, 120},   {0.325, true, 140},
  };
  for (const Case& c : cases) {
    const int a = border_alpha(c.t, c.grabbing);
    if (c.alpha == 0)
      EXPECT_TRUE(a >= 140 && a <= 255) << c.t;
    else
      EXPECT_EQ(a, c.alpha) << c.t;
  }
  // The border itself: accent blue over the panel at the top edge, brighter while grabbing.
  content(100, 100);
  const int resting = at(draw(), 230, 0)[2];
  state_.grabbing = true;
  EXPECT_GT(at(draw(), 230, 0)[2], resting);
}

TEST_F(AnswerDrawing, ARedrawFromTheKeptFrameIsTheSameAsAFreshDraw) {
  content(400, 300);
  PanelChrome chrome;
  struct Change {
    const char* what;
    std::function<void(AnswerPanelState&)> apply;
  } changes[] = {
      {"the first draw", [](AnswerPanelState&) {}},
      {"scrolled", [](AnswerPanelState& s) { s.scroll = 50; }},
      {"the close box under the cursor",
       [](AnswerPanelState& s) {
         s.hover = HitTarget{HitTarget::Kind::Close, 0};
       }},
      {"grabbing", [](AnswerPanelState& s) { s.grabbing = true; }},
      {"an older age", [](AnswerPanelState& s) { s.age_label = "2 min ago"; }},
      {"a new title", [](AnswerPanelState& s) { s.content->title = "Other"; }},
  };
  for (const Change& c : changes) {
    c.apply(state_);
    EXPECT_EQ(draw_answer_panel(state_, now_, &chrome)->data, draw().data) << c.what;
    EXPECT_EQ(draw_answer_panel(state_, now_, &chrome)->data, draw().data) << c.what << ", drawn again";
  }
  // During the border's pulse nothing is kept.
  PanelChrome during;
  state_.content->arrived_at = now_ - std::chrono::milliseconds(500);
  (void)draw_answer_panel(state_, now_, &during);
  EXPECT_EQ(during.width, 0);
}

TEST_F(AnswerDrawing, ALongTitleIsCutBeforeTheAgeLabelAndTheCloseBoxAtEveryScale) {
  const std::string longest(60, 'W');  // the widest letter, at the tool's limit
  for (float scale : {1.0f, 1.25f, 1.5f, 2.0f}) {
    for (const std::string& title : {longest, std::string("Short answer")}) {
      state_.scale = scale;
      AnswerContent c;
      c.title = title;
      c.content_image = gfx::Pixmap(100, 40);
      state_.content = std::move(c);
      set_panel_geometry(state_, 3840, 40, std::nullopt);
      const PanelHeader h = panel_header(state_);
      const float gap = std::floor(10 * scale);
      EXPECT_LE(h.age_x + h.age_width, h.close_left - gap + 0.01f) << scale << " " << title;
      EXPECT_GT(h.age_width, 0) << "the age label keeps its place";
      if (title == longest) {
        EXPECT_TRUE(h.title.ends_with("\u2026")) << scale;
        EXPECT_GT(h.title.size(), 10u) << "as much as fits, not a stub";
      } else {
        EXPECT_EQ(h.title, title) << "a title that fits is drawn whole";
      }
      // The drawn age label: muted pixels where the header says it is.
      gfx::Pixmap pm = draw();
      bool age_drawn = false;
      for (std::int32_t y = 0; y < state_.header_height && !age_drawn; ++y)
        for (auto x = static_cast<std::int32_t>(h.age_x);
             x < static_cast<std::int32_t>(h.age_x + h.age_width); ++x)
          if (const Pixel p = at(pm, x, y); p[0] > 90 && p[0] < 160 && p[2] > p[0]) age_drawn = true;
      EXPECT_TRUE(age_drawn) << scale << " " << title;
    }
  }
}

TEST_F(AnswerDrawing, TheAgeLabelIsLeftOutWhereItWouldLieOverTheCloseBox) {
  // Scale 3 on a 1366-pixel screen leaves the title less room than "…" beside the age label.
  state_.scale = 3;
  state_.age_label = "12 min ago";
  AnswerContent c;
  c.title = "Quarterly report";
  c.content_image = gfx::Pixmap(100, 40);
  state_.content = std::move(c);
  set_panel_geometry(state_, 1366, 40, std::nullopt);
  const PanelHeader h = panel_header(state_);
  const float gap = std::floor(10 * 3.0f);
  EXPECT_EQ(h.age, "") << "left out";
  EXPECT_LE(h.age_x - gap, h.close_left - gap + 0.01f) << "the title ends before the close box";
  EXPECT_FALSE(h.title.empty());
  // The panel as drawn with no age label at all.
  const gfx::Pixmap with_label = draw();
  state_.age_label.clear();
  EXPECT_EQ(with_label.data, draw().data);
  // Where the room allows, it stays.
  state_.age_label = "12 min ago";
  state_.scale = 1;
  set_panel_geometry(state_, 1366, 40, std::nullopt);
  EXPECT_EQ(panel_header(state_).age, "12 min ago");
  const gfx::Pixmap small = draw();
  state_.age_label.clear();
  EXPECT_NE(small.data, draw().data);
}

TEST_F(AnswerDrawing, NothingToDrawWithoutContentOrSize) {
  EXPECT_FALSE(draw_answer_panel(state_, now_));
  content(10, 10);
  state_.panel_width = 0;
  EXPECT_FALSE(draw_answer_panel(state_, now_));
  state_.panel_width = 536'870'912;
  EXPECT_FALSE(draw_answer_panel(state_, now_));
}

TEST_F(AnswerDrawing, TheViewerFrameAndTheCursor) {
  AnswerPicture p{20, 10, std::vector<std::uint8_t>(20 * 10 * 4, 0)};
  for (std::size_t i = 0; i < p.pixels.size(); i += 4) p.pixels[i] = 250, p.pixels[i + 3] = 255;
  gfx::Pixmap viewer = draw_viewer(p, 48, 66, 1, "hint");
  ASSERT_EQ(viewer.width, 48u);
  ASSERT_EQ(viewer.height, 66u);
  EXPECT_EQ(at(viewer, 14, 14), (Pixel{250, 0, 0, 255}));
  EXPECT_EQ(at(viewer, 33, 23), (Pixel{250, 0, 0, 255}));
  EXPECT_NE(at(viewer, 34, 24), (Pixel{250, 0, 0, 255}));
  EXPECT_EQ(at(viewer, 0, 0)[3], 0) << "the rounded corner";

  for (auto [scale, w, h] : {std::tuple{1.0f, 24u, 31u}, {2.0f, 44u, 59u}}) {
    gfx::Pixmap cursor = draw_cursor(scale);
    EXPECT_EQ(cursor.width, w);
    EXPECT_EQ(cursor.height, h);
    EXPECT_EQ(at(cursor, 4 * scale, 12 * scale), (Pixel{255, 255, 255, 255})) << "white inside";
    EXPECT_EQ(at(cursor, static_cast<std::int32_t>(w) - 2, 1)[3], 0) << "clear outside the arrow";
  }
}

}  // namespace
}  // namespace talvoro::answer
