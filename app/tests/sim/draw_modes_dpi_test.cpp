#include "main/draw_modes.h"

#include <gtest/gtest.h>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include "../draw_modes_fixture.h"
#include "os/sim/desktop.h"

namespace talvoro {
namespace {

class DrawModesAtSystemDpi : public DrawModes {
 protected:
  void TearDown() override {
    os::sim::desktop().set_screen(saved_);
    DrawModes::TearDown();
  }
  void set_dpi(std::uint32_t dpi) {
    auto s = saved_;
    s.dpi = dpi;
    os::sim::desktop().set_screen(s);
  }
  os::sim::SimScreen saved_ = os::sim::desktop().screen();
};

TEST_F(DrawModesAtSystemDpi, SamplesScaleWithTheSystemDpi) {
  struct Case {
    std::uint32_t dpi;
    int pill_w, pill_h, highlight_h;
  };
  // 144 dpi: 510 × 96 pills; the highlight at 1.5: 2 × (6 + 21) + 39 + 9 + 60 = 162 high.
  // A system that reports 0 counts as 96.
  const Case cases[] = {{144, 530, 540, 162}, {0, 360, 380, 128}};
  for (const auto& c : cases) {
    set_dpi(c.dpi);
    run_render_pill({"--render-pill", "p.png"});
    run_render_highlight({"--render-highlight", "h.png"});
    auto pill = read_png(dir_ / "p.png");
    EXPECT_EQ(pill.width, c.pill_w) << c.dpi;
    EXPECT_EQ(pill.height, c.pill_h) << c.dpi;
    EXPECT_EQ(read_png(dir_ / "h.png").height, c.highlight_h) << c.dpi;
  }
}

}  // namespace
}  // namespace talvoro
