// The pixel pass inside the scan of the screen map: a foreground window without an element tree
// gets "v" elements whose ids hold across scans, and icons named once carry their labels.

#include <gtest/gtest.h>

#include "../../../engine/tests/sim/map_engine_fixture.h"
#include "../../../engine/tests/temp_folder.h"
#include "base/base64.h"
#include "capture/capture_loop.h"
#include "capture/frame_access.h"
#include "cv/pixel_key.h"
#include "map/scan.h"
#include "os/capture.h"
#include "os/files.h"
#include "printwin/window_picture.h"
#include "sketch_window.h"
#include "gfx/image_file.h"
#include "vision/icon_labels.h"
#include "vision/vision_ports.h"

namespace talvoro::vision {
namespace {

using map::LiveElement;

class PixelScanTest : public map::testing::MapEngineTest {
 protected:
  PixelScanTest() {
    window_ = add_window("Sketch", "sketch.exe", {100, 80, 900, 500});
    change([](os::sim::SimWindow& w) {
      w.pixels.fill = 0xFFFFFF;
      w.pixels.paints = toolbar_window_paints();
    });
    fake().ocr_engine = true;
    focus(window_);
    shown_ = {{"Name:", {112, 153, 160, 169}}};
    tools_.ocr = [this](const printwin::BgraImage& crop, std::int64_t x, std::int64_t y) {
      return shown_lines(shown_, cv::Box{x, y, x + static_cast<std::int64_t>(crop.width),
                                         y + static_cast<std::int64_t>(crop.height)});
    };
    install_vision_ports(engine().ports, capture_, tools_);
    engine().ports.frame_size = [c = capture_] { return capture::frame_size(*c); };
    loop_.run_pass();
  }

  // "id role name @x,y" of the map's elements after a new scan.
  std::vector<std::string> scan() {
    loop_.run_pass();
    map::scan_screen(engine(), false, std::nullopt, false);
    std::vector<std::string> out;
    std::lock_guard lock(engine().state_lock);
    for (const LiveElement& e : engine().state.info->elements)
      out.push_back(e.id + " " + e.role + (e.name.empty() ? "" : " " + e.name) + " @" +
                    std::to_string((e.rect.left + e.rect.right) / 2) + "," +
                    std::to_string((e.rect.top + e.rect.bottom) / 2));
    return out;
  }
  void change(const std::function<void(os::sim::SimWindow&)>& f) {
    os::sim::desktop().with_window(os::WindowHandle(window_), f);
  }

  std::shared_ptr<capture::SharedCapture> capture_ =
      std::make_shared<capture::SharedCapture>(os::clock().now());
  capture::CaptureLoop loop_{capture_, os::make_desktop_frame_source(), [] { return false; }};
  map::WindowHandle window_ = 0;
  std::vector<ShownText> shown_;
  PixelPassTools tools_;
};

TEST_F(PixelScanTest, PixelElementsKeepTheirIdsAcrossScansASmallMoveAndAVanishing) {
  const std::vector<std::string> first = scan();
  EXPECT_EQ(first, (std::vector<std::string>{"1.v1 icon @125,103", "1.v2 icon @165,103", "1.v3 icon @205,103",
                                             "1.v4 icon @245,103", "1.v5 text Name: @136,161",
                                             "1.v6 edit @420,163"}));
  EXPECT_EQ(scan(), first);

  // Three pixels to the right: the window is read again whole, every element is the one it was.
  change([](os::sim::SimWindow& w) {
    w.rect = {w.rect.left + 3, w.rect.top, w.rect.right + 3, w.rect.bottom};
  });
  for (ShownText& t : shown_) t.box = {t.box.left + 3, t.box.top, t.box.right + 3, t.box.bottom};
  std::vector<std::string> moved = scan();
  ASSERT_EQ(moved.size(), first.size());
  for (std::size_t i = 0; i < moved.size(); ++i)
    EXPECT_EQ(moved[i].substr(0, moved[i].find(' ')), first[i].substr(0, first[i].find(' '))) << moved[i];

  // The third icon goes, and when it comes back it is the same element again.
  const std::vector<os::sim::SimPaint> paints = toolbar_window_paints();
  change([](os::sim::SimWindow& w) {
    w.pixels.paints.erase(w.pixels.paints.begin() + 6, w.pixels.paints.begin() + 9);
  });
  std::vector<std::string> without = scan();
  EXPECT_EQ(without.size(), first.size() - 1);
  EXPECT_TRUE(std::none_of(without.begin(), without.end(),
                           [](const std::string& s) { return s.starts_with("1.v3 "); }));
  change([&](os::sim::SimWindow& w) { w.pixels.paints = paints; });
  std::vector<std::string> back = scan();
  ASSERT_EQ(back.size(), first.size());
  EXPECT_TRUE(back[2].starts_with("1.v3 icon @208,103")) << back[2];
}

TEST_F(PixelScanTest, AnIconNamedOnceShowsItsLabelInTheSameMap) {
  talvoro::testing::TempAppData appdata;
  EXPECT_EQ(scan()[1], "1.v2 icon @165,103");
  map::LiveRect box;
  {
    std::lock_guard lock(engine().state_lock);
    box = engine().state.info->elements[1].rect;
  }
  // The second icon as label_icons stores it: its box with a margin of 15 % of its larger side,
  // from the window's picture, as a PNG in red, green, blue order.
  std::optional<printwin::WindowPicture> picture =
      printwin::take_window_picture(os::WindowHandle(window_), printwin::black_windows());
  ASSERT_TRUE(picture);
  const std::int64_t margin = std::max(box.right - box.left, box.bottom - box.top) * 15 / 100;
  cv::Crop crop = cv::crop_pixels(picture->pixels, static_cast<std::size_t>(picture->width),
                                  static_cast<std::size_t>(picture->height),
                                  box.left - picture->left - margin, box.top - picture->top - margin,
                                  box.right - picture->left + margin, box.bottom - picture->top + margin, 4);
  for (std::size_t i = 0; i < crop.bytes.size(); i += 4) std::swap(crop.bytes[i], crop.bytes[i + 2]);
  const std::filesystem::path file = appdata.root() / "brush.png";
  ASSERT_TRUE(gfx::write_image_file(file, crop.bytes, static_cast<std::uint32_t>(crop.width),
                                    static_cast<std::uint32_t>(crop.height)));
  const std::string png = *os::read_file_bytes(file);
  const std::string encoded =
      base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(png.data()), png.size()));
  talvoro::testing::write_bytes(icon_store_path("sketch.exe"),
                                nlohmann::json::array({{{"label", "Brush"}, {"png", encoded}}}).dump());

  const std::vector<std::string> map = scan();
  ASSERT_GE(map.size(), 3u);
  EXPECT_EQ(map[0], "1.v1 icon @125,103");  // another shape and colour
  EXPECT_EQ(map[1], "1.v2 icon Brush @165,103");
  EXPECT_EQ(map[2], "1.v3 icon @205,103");
  // The pass remembers the name, so the next scan starts from it.
  EXPECT_EQ(scan()[1], "1.v2 icon Brush @165,103");
}

// A window whose own picture cannot be had is read from the desktop frame, and so is the whole
// screen in screenshots-only mode: a blocked application's window over it must never reach the
// OCR or the contour analysis. Every picture the pass reads is black where the blocked window
// shows, and only there.
TEST_F(PixelScanTest, CropsOfTheDesktopFrameHideBlockedWindows) {
  change([](os::sim::SimWindow& w) { w.print_fails = true; });
  const os::Rect vault{300, 120, 520, 200};
  os::sim::desktop().add_process(os::sim::SimProcess{8801, u"C:\\Apps\\vault.exe"});
  os::sim::SimWindow secret;
  secret.title = u"Vault";
  secret.class_name = u"VaultWindow";
  secret.pid = 8801;
  secret.rect = vault;
  secret.pixels.fill = 0xFFFFFF;
  secret.pixels.paints = {{{10, 10, 200, 40}, 0x202020}};
  os::sim::desktop().add_top_window(std::move(secret));
  fake().blocked = {"vault.exe"};
  focus(window_);

  struct Seen {
    printwin::BgraImage picture;
    std::int64_t x, y;
  };
  std::vector<Seen> seen;
  tools_.ocr = [&](const printwin::BgraImage& crop, std::int64_t x, std::int64_t y) {
    seen.push_back({crop, x, y});
    return std::vector<ocrtext::OcrLine>{};
  };
  auto check = [&](const char* what) {
    ASSERT_FALSE(seen.empty()) << what;
    std::size_t black_inside = 0, lit_outside = 0;
    for (const Seen& s : seen) {
      for (std::uint64_t row = 0; row < s.picture.height; ++row) {
        for (std::uint64_t col = 0; col < s.picture.width; ++col) {
          const std::uint8_t* p = &s.picture.pixels[(row * s.picture.width + col) * 4];
          const std::int64_t x = s.x + static_cast<std::int64_t>(col),
                             y = s.y + static_cast<std::int64_t>(row);
          const bool black = p[0] == 0 && p[1] == 0 && p[2] == 0;
          if (x >= vault.left && x < vault.right && y >= vault.top && y < vault.bottom) {
            ASSERT_TRUE(black) << what << " at " << x << "," << y;
            ++black_inside;
          } else if (!black) {
            ++lit_outside;
          }
        }
      }
    }
    EXPECT_GT(black_inside, 0u) << what;
    EXPECT_GT(lit_outside, 0u) << what;
    seen.clear();
  };
  scan();
  check("the foreground window printed nothing");

  talvoro::set_element_source("vision");
  {
    std::lock_guard lock(engine().state_lock);
    engine().state.vision_cache.reset();
  }
  scan();
  check("screenshots-only mode");
}

}  // namespace
}  // namespace talvoro::vision
