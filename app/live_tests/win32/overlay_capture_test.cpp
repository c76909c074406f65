// The overlays stay out of screen captures while `share_overlays` is off: a highlight frame over a
// picture this test puts on screen is seen by the user, but desktop duplication shows the picture
// beneath it. With the setting on, the capture shows the frame.

#include <windows.h>

#include <chrono>
#include <memory>

#include <gtest/gtest.h>

#include "../../../engine/tests/temp_folder.h"
#include "../../../engine/tests/win32/test_windows.h"
#include "../../../engine/tests/win32/under_wine.h"
#include "config/settings.h"
#include "os/system_dpi.h"
#include "overlay/highlight_drawing.h"
#include "overlay/overlay_service.h"

namespace talvoro {
namespace {

using namespace std::chrono_literals;

// A point of the frame's picture that is opaque and far from both colours of the backdrop.
std::optional<POINT> opaque_frame_point(const overlay::HighlightImage& image,
                                        const testing::KnownPicture& under) {
  for (std::uint32_t y = 0; y < image.height; ++y) {
    for (std::uint32_t x = 0; x < image.width; ++x) {
      const float* p = &image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 4];
      if (p[3] < 0.99f) continue;
      const auto rgb = (static_cast<std::uint32_t>(p[0]) << 16) | (static_cast<std::uint32_t>(p[1]) << 8) |
                       static_cast<std::uint32_t>(p[2]);
      if (testing::near_colour(rgb, under.left) || testing::near_colour(rgb, under.right)) continue;
      return POINT{image.origin_x + static_cast<LONG>(x), image.origin_y + static_cast<LONG>(y)};
    }
  }
  return std::nullopt;
}

TEST(OverlayCapture, AHighlightIsAbsentFromTheCaptureUnlessShared) {
  if (testing::under_wine()) GTEST_SKIP() << "Wine has no desktop duplication: only real Windows checks this";
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  testing::TempAppData data;
  const testing::KnownPicture picture{0x2050C0, 0x2050C0};
  const RECT at{200, 200, 700, 560};
  testing::WindowThread backdrop([&] { return testing::make_picture_window(at, picture); });
  ASSERT_TRUE(backdrop.window());

  const std::uint32_t dpi = os::dpi_for_system();
  const double scale = dpi == 0 ? 1.0 : dpi / 96.0;
  const os::Rect target{300, 300, 600, 460};
  overlay::HighlightImage image =
      overlay::draw_highlight(target.left, target.top, target.right, target.bottom, std::nullopt, scale);
  std::optional<POINT> point = opaque_frame_point(image, picture);
  ASSERT_TRUE(point) << "the frame's picture has no opaque pixel";
  ASSERT_TRUE(point->x > at.left && point->x < at.right && point->y > at.top && point->y < at.bottom);

  for (const bool shared : {false, true}) {
    SCOPED_TRACE(shared ? "share_overlays on" : "share_overlays off");
    set_setting("share_overlays", shared);
    auto reply = overlay::send_show({target}, std::nullopt, 30);
    ASSERT_TRUE(reply.wait_for(2s).has_value());
    auto seen = testing::duplicated_pixels({*point}, [&](const testing::ScreenPixels& p) {
      return shared != testing::near_colour(p[0], picture.left);
    });
    overlay::clear_highlights("cleared by agent");
    ASSERT_TRUE(seen);
    if (shared)
      EXPECT_FALSE(testing::near_colour((*seen)[0], picture.left)) << std::hex << (*seen)[0];
    else
      EXPECT_TRUE(testing::near_colour((*seen)[0], picture.left)) << std::hex << (*seen)[0];
  }
}

}  // namespace
}  // namespace talvoro
