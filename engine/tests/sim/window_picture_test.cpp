/*
 * Has simulated windows print themselves into BGRA pixels and checks when that gives a picture,
 * when it is refused, and where crops are then cut from. A window that prints black is put in
 * `black_` and is not printed again until its wait is over. A crop is taken from the picture or,
 * failing that, from the captured screen frame. The desktop is shared and is emptied before and
 * after each test, and time moves only when a test advances the clock.
 */
#include "printwin/window_picture.h"

#include <gtest/gtest.h>

#include "capture/capture_loop.h"
#include "capture/capture_state.h"
#include "capture/frame_access.h"
#include "os/capture.h"
#include "os/sim/desktop.h"

namespace talvoro::printwin {
namespace {

using os::Rect;
using os::sim::desktop;
using std::chrono::seconds;

// 0xRRGGBB of one pixel of a BGRA buffer.
std::uint32_t rgb(const std::vector<std::uint8_t>& px, std::int64_t width, std::int64_t x, std::int64_t y) {
  // Rows follow each other without padding, 4 bytes a pixel: in a picture 200 wide, pixel (25, 35)
  // starts at byte (35 * 200 + 25) * 4 = 28100. Blue comes first, so red is at offset 2.
  const std::uint8_t* p = &px[static_cast<std::size_t>((y * width + x) * 4)];
  return std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
}

class WindowPictureTest : public ::testing::Test {
 protected:
  WindowPictureTest() { desktop().reset(); }
  ~WindowPictureTest() override { desktop().reset(); }

  os::WindowHandle add(Rect rect, std::uint32_t fill, std::vector<os::sim::SimPaint> paints = {}) {
    os::sim::SimWindow w;
    w.rect = rect;
    w.pixels.fill = fill;
    w.pixels.paints = std::move(paints);
    return desktop().add_window(std::move(w));
  }
  // Counts the print requests a window has received, which tells a refusal before printing from
  // one based on the printed pixels.
  int prints(os::WindowHandle w) { return desktop().window(w)->print_calls; }

  // Must be declared before `scoped_`, which is initialised from it and must be destroyed first.
  os::ManualClock clock_;
  os::ScopedClock scoped_{clock_};
  BlackWindows black_;
};

TEST_F(WindowPictureTest, ACoveredWindowPrintsItsOwnPixels) {
  const os::WindowHandle cover = add({0, 0, 400, 300}, 0x00FF00);
  // The paint's rectangle is relative to the window, not the screen: picture pixel (25, 35) falls
  // inside it and is red, while (5, 5) shows the white fill.
  const os::WindowHandle window = add({100, 50, 300, 250}, 0xFFFFFF, {{{20, 30, 40, 50}, 0xFF0000}});
  ASSERT_EQ(desktop().z_order().front(), cover);
  std::optional<WindowPicture> picture = take_window_picture(window, black_);
  ASSERT_TRUE(picture);
  EXPECT_EQ(std::make_tuple(picture->left, picture->top, picture->width, picture->height),
            std::make_tuple(100, 50, 200, 200));
  EXPECT_EQ(rgb(picture->pixels, 200, 25, 35), 0xFF0000u);
  EXPECT_EQ(rgb(picture->pixels, 200, 5, 5), 0xFFFFFFu);
  EXPECT_EQ(picture->pixels[3], 255);
}

// The size is checked before printing, hence 0 prints in the first two rows; 8193 x 8193 is
// 67125249, just over 2^26 = 67108864. A printed picture is judged on every 16th pixel both ways:
// (16, 32) is looked at, (5, 5) is not. One channel at 8 is enough to count as not black, 7 in all
// three is not.
TEST_F(WindowPictureTest, NoPictureAndWhy) {
  struct Case {
    const char* what;
    Rect rect;
    std::uint32_t fill;
    std::vector<os::sim::SimPaint> paints;
    bool fails;
    bool picture;
    int prints;
  };
  const Case cases[] = {
      {"no width", {10, 10, 10, 60}, 0xFFFFFF, {}, false, false, 0},
      {"larger than 2^26 pixels", {0, 0, 8193, 8193}, 0xFFFFFF, {}, false, false, 0},
      {"the print fails", {0, 0, 50, 50}, 0xFFFFFF, {}, true, false, 1},
      {"1 x 1 is sampled at its only pixel", {0, 0, 1, 1}, 0x000008, {}, false, true, 1},
      {"7 is still black", {0, 0, 40, 40}, 0x070707, {}, false, false, 1},
      {"a bright pixel off the 16-pixel grid",
       {0, 0, 40, 40},
       0x000000,
       {{{5, 5, 6, 6}, 0xFFFFFF}},
       false,
       false,
       1},
      {"a bright pixel on it", {0, 0, 40, 40}, 0x000000, {{{16, 32, 17, 33}, 0x0000FF}}, false, true, 1},
  };
  for (const Case& c : cases) {
    const os::WindowHandle w = add(c.rect, c.fill, c.paints);
    desktop().with_window(w, [&](os::sim::SimWindow& sw) { sw.print_fails = c.fails; });
    EXPECT_EQ(take_window_picture(w, black_).has_value(), c.picture) << c.what;
    EXPECT_EQ(prints(w), c.prints) << c.what;
    desktop().remove_window(w);
  }
}

// The first black print at 0 s starts the wait. At 119 s the window is refused without being
// printed, so the count stays 1; at 120 s it is printed again.
TEST_F(WindowPictureTest, ABlackWindowWaits120sAndTheWaitsEnd) {
  const os::WindowHandle dark = add({0, 0, 100, 100}, 0x000000);
  const os::WindowHandle other = add({200, 0, 300, 100}, 0x000000);
  EXPECT_FALSE(take_window_picture(dark, black_));
  EXPECT_EQ(prints(dark), 1);
  clock_.advance(seconds(119));
  EXPECT_FALSE(take_window_picture(dark, black_));
  EXPECT_EQ(prints(dark), 1);
  clock_.advance(seconds(1));
  desktop().with_window(dark, [](os::sim::SimWindow& w) { w.pixels.fill = 0x303030; });
  EXPECT_TRUE(take_window_picture(dark, black_));
  EXPECT_EQ(prints(dark), 2);
  EXPECT_EQ(black_.size(), 0u) << "a wait that ended is forgotten when it is looked up";

  // This wait starts at 120 s and is over by 320 s, but nobody looks that window up again, so its
  // entry remains until another is added.
  EXPECT_FALSE(take_window_picture(other, black_));
  clock_.advance(seconds(200));
  desktop().with_window(dark, [](os::sim::SimWindow& w) { w.pixels.fill = 0x000000; });
  EXPECT_FALSE(take_window_picture(dark, black_));
  EXPECT_EQ(black_.size(), 1u) << "the other window's ended wait went when a new one began";
}

TEST_F(WindowPictureTest, CropsComeFromThePictureOnlyWhenTheyLieWhollyInsideIt) {
  // The colour tells where a crop came from: blue is the captured screen, red is the window's own
  // picture.
  add({0, 0, 1920, 1080}, 0x0000FF);  // on top: the screen shows blue over the window
  const os::WindowHandle window = add({100, 100, 300, 200}, 0xFF0000);
  auto shared = std::make_shared<capture::SharedCapture>(clock_.now());
  capture::CaptureLoop loop(shared, os::make_desktop_frame_source(), [] { return false; });
  // One pass puts a frame into `shared`; the crops that do not come from the picture need it.
  loop.run_pass();
  std::optional<WindowPicture> picture = take_window_picture(window, black_);
  ASSERT_TRUE(picture);

  struct Case {
    const char* what;
    std::int64_t x1, y1, x2, y2;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> size;
    std::uint32_t colour;
  };
  // The picture spans 100 to 300 across with the right edge exclusive, so x2 = 300 still fits and
  // 301 sends the whole crop to the frame, 301 - 110 = 191 wide. Swapped x values give width 0
  // instead of a failure, and a crop wholly outside the frame gives nothing.
  const Case cases[] = {
      {"inside", 110, 120, 150, 140, {{40, 20}}, 0xFF0000},
      {"the whole picture", 100, 100, 300, 200, {{200, 100}}, 0xFF0000},
      {"one pixel past its right edge", 110, 120, 301, 140, {{191, 20}}, 0x0000FF},
      {"turned inside out, inside the picture", 150, 120, 110, 140, {{0, 20}}, 0},
      {"outside the frame", 2000, 0, 2100, 10, std::nullopt, 0},
  };
  for (const Case& c : cases) {
    std::optional<BgraImage> crop = crop_picture(picture, *shared, c.x1, c.y1, c.x2, c.y2);
    ASSERT_EQ(crop.has_value(), c.size.has_value()) << c.what;
    if (!crop) continue;
    EXPECT_EQ(std::make_pair(crop->width, crop->height), *c.size) << c.what;
    EXPECT_EQ(crop->pixels.size(), crop->width * crop->height * 4) << c.what;
    // A crop of width 0 has no pixels, so there is no first one to read.
    if (crop->width > 0) {
      EXPECT_EQ(rgb(crop->pixels, std::int64_t(crop->width), 0, 0), c.colour) << c.what;
    }
  }
  // Without a picture every crop is the frame's.
  std::optional<BgraImage> frame = crop_picture(std::nullopt, *shared, 110, 120, 150, 140);
  ASSERT_TRUE(frame);
  // The same rectangle as the "inside" row, which was red there.
  EXPECT_EQ(rgb(frame->pixels, 40, 0, 0), 0x0000FFu);
}

}  // namespace
}  // namespace talvoro::printwin
