#include "vision/pixel_pass.h"

#include <gtest/gtest.h>

#include "../../../engine/tests/onnx_fixture.h"
#include "capture/capture_loop.h"
#include "capture/shared_capture.h"
#include "os/capture.h"
#include "os/sim/desktop.h"
#include "sketch_window.h"

namespace talvoro::vision {
namespace {

using compose::VisionElement;
using os::Rect;
using os::sim::desktop;
using os::sim::SimPaint;

// The window of a program without an element tree: a toolbar of four icon buttons, a framed
// text field with its label, and a status text.
class PixelPassTest : public ::testing::Test {
 protected:
  PixelPassTest() {
    desktop().reset();
    os::sim::SimWindow w;
    w.rect = {100, 80, 900, 500};
    w.pixels.fill = 0xFFFFFF;
    w.pixels.paints = toolbar_window_paints();
    window_ = desktop().add_window(std::move(w));
    shown_ = {{"Name:", {112, 153, 160, 169}}, {"Ready", {112, 460, 160, 476}}};
    tools_.ocr = [this](const printwin::BgraImage& crop, std::int64_t x, std::int64_t y) {
      reads_.push_back(cv::Box{x, y, x + static_cast<std::int64_t>(crop.width),
                               y + static_cast<std::int64_t>(crop.height)});
      return shown_lines(shown_, reads_.back());
    };
    tools_.detector = [this] { return detector_; };
    loop_.run_pass();
  }
  ~PixelPassTest() override { desktop().reset(); }

  void paint(os::sim::SimPaint p) {
    desktop().with_window(window_, [&](os::sim::SimWindow& w) { w.pixels.paints.push_back(std::move(p)); });
  }

  std::vector<VisionElement> scan() {
    std::vector<VisionElement> out;
    const os::Rect r = desktop().window(window_)->rect;  // a copy
    scan_window_pixels(pass_, *capture_, window_, cv::Box{r.left, r.top, r.right, r.bottom}, tools_, out);
    return out;
  }
  void move_window(std::int32_t dx, std::int32_t dy) {
    desktop().with_window(window_, [&](os::sim::SimWindow& w) {
      w.rect = {w.rect.left + dx, w.rect.top + dy, w.rect.right + dx, w.rect.bottom + dy};
    });
    for (ShownText& t : shown_)
      t.box = {t.box.left + dx, t.box.top + dy, t.box.right + dx, t.box.bottom + dy};
    loop_.run_pass();
  }

  os::ManualClock clock_;
  os::ScopedClock scoped_{clock_};
  std::shared_ptr<capture::SharedCapture> capture_ = std::make_shared<capture::SharedCapture>(clock_.now());
  capture::CaptureLoop loop_{capture_, os::make_desktop_frame_source(), [] { return false; }};
  printwin::VisionPass pass_ = printwin::new_vision_pass(*capture_, false);
  os::WindowHandle window_;
  std::vector<ShownText> shown_;
  std::vector<cv::Box> reads_;
  detector::Detector* detector_ = nullptr;
  PixelPassTools tools_;
};

std::vector<std::string> brief(const std::vector<VisionElement>& elements) {
  std::vector<std::string> out;
  for (const VisionElement& e : elements)
    out.push_back(e.role + (e.name.empty() ? "" : " " + e.name) + (e.value ? "=" + *e.value : "") + " @" +
                  std::to_string((e.x1 + e.x2) / 2) + "," + std::to_string((e.y1 + e.y2) / 2));
  return out;
}

std::vector<std::string> keys(const std::vector<VisionElement>& elements) {
  std::vector<std::string> out;
  for (const VisionElement& e : elements) out.push_back(e.key);
  return out;
}

TEST_F(PixelPassTest, AWindowWithoutTreeGivesItsControlsAndKeepsThemWhileNothingChanges) {
  const std::vector<VisionElement> first = scan();
  // Contour analysis sees each framed button as a square with no words in it, which becomes an
  // icon of the frame's box; the label and the field share a 12-pixel band.
  EXPECT_EQ(brief(first),
            (std::vector<std::string>{"icon @125,103", "icon @165,103", "icon @205,103", "icon @245,103",
                                      "text Name: @136,161", "edit @420,163", "text Ready @136,468"}));
  ASSERT_EQ(reads_.size(), 1u);
  EXPECT_EQ(reads_[0], (cv::Box{100, 80, 900, 500}));
  EXPECT_TRUE(pass_.picture_from_window);

  // Nothing changed: nothing is read, and the elements and their keys stay.
  loop_.run_pass();
  const std::vector<VisionElement> again = scan();
  EXPECT_EQ(reads_.size(), 1u);
  EXPECT_EQ(again, first);

  // A change beside the status text: only the area around it is read again, grown to the whole
  // line it touches, which is read anew; what lies elsewhere keeps its keys.
  shown_[1].text = "Saved";
  paint({{62, 380, 102, 420}, 0x000000});
  loop_.run_pass();
  const std::vector<VisionElement> changed = scan();
  ASSERT_EQ(reads_.size(), 2u);
  EXPECT_LT(reads_[1].x2 - reads_[1].x1, 400);
  const std::vector<std::string> now = brief(changed);
  EXPECT_NE(std::find(now.begin(), now.end(), "text Saved @136,468"), now.end());
  EXPECT_EQ(std::find(now.begin(), now.end(), "text Ready @136,468"), now.end());
  const std::vector<std::string> before = keys(first), after = keys(changed);
  ASSERT_GE(after.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(after.begin(), after.begin() + 6),
            std::vector<std::string>(before.begin(), before.begin() + 6));
}

TEST_F(PixelPassTest, AWindowMovedByAPixelIsReadWholeAndItsElementsKeepTheirKeys) {
  const std::vector<VisionElement> first = scan();
  move_window(1, 0);
  const std::vector<VisionElement> moved = scan();
  ASSERT_EQ(reads_.size(), 2u);
  EXPECT_EQ(reads_[1], (cv::Box{101, 80, 901, 500}));
  EXPECT_EQ(keys(moved), keys(first));
}

// A region whose OCR did not come (failed, or given up) is no reading: the next pass reads it
// again although nothing changed there, and until then its text is missing, not read as empty.
TEST_F(PixelPassTest, ARegionWhoseOcrDidNotComeIsReadAgainByTheNextPass) {
  bool answers = false;
  tools_.ocr = [&](const printwin::BgraImage& crop, std::int64_t x,
                   std::int64_t y) -> tl::expected<std::vector<ocrtext::OcrLine>, std::string> {
    reads_.push_back(
        cv::Box{x, y, x + static_cast<std::int64_t>(crop.width), y + static_cast<std::int64_t>(crop.height)});
    if (!answers) return tl::unexpected(std::string("OCR: no answer within 10 s"));
    return shown_lines(shown_, reads_.back());
  };
  const std::vector<std::string> unread = brief(scan());
  EXPECT_EQ(std::find(unread.begin(), unread.end(), "text Name: @136,161"), unread.end());
  EXPECT_EQ(pass_.unread_regions, (std::vector<cv::Box>{{100, 80, 900, 500}}));

  answers = true;
  loop_.run_pass();
  const std::vector<std::string> read = brief(scan());
  EXPECT_EQ(reads_.size(), 2u);
  EXPECT_NE(std::find(read.begin(), read.end(), "text Name: @136,161"), read.end());
  EXPECT_TRUE(pass_.unread_regions.empty());

  // Read now: a pass with nothing changed reads nothing.
  loop_.run_pass();
  scan();
  EXPECT_EQ(reads_.size(), 2u);
}

TEST_F(PixelPassTest, ARectangleOutsideTheFrameReadsNothing) {
  std::vector<VisionElement> out;
  scan_window_pixels(pass_, *capture_, window_, cv::Box{5000, 5000, 5400, 5300}, tools_, out);
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(reads_.empty());
}

// The constant test model always finds a 64 x 20 box at (128, 30) of its input (and smaller
// ones further down), which the scripted OCR of the regions leaves without a word: it is read on
// its own, and read again only when its pixels change.
TEST_F(PixelPassTest, ADetectorBoxWithoutWordsIsReadAloneAndItsTextCachedByItsPixels) {
  std::unique_ptr<detector::Detector> constant = testing::tiny_detector("constant");
  ASSERT_TRUE(constant);
  detector_ = constant.get();
  desktop().with_window(window_, [](os::sim::SimWindow& w) { w.rect = {0, 0, 1280, 720}; });
  loop_.run_pass();
  shown_.clear();
  int reads = 0;
  bool answers = true;
  tools_.read_small_box = [&](std::span<const std::uint8_t>, std::uint32_t w,
                              std::uint32_t h) -> SmallBoxResult {
    if (w != 64 || h != 20) return std::optional<SmallBoxReading>(SmallBoxReading{});
    if (!answers) return tl::unexpected(std::string("OCR: no answer within 10 s"));
    ++reads;
    return std::optional<SmallBoxReading>(SmallBoxReading{"Сохранить", "Save"});
  };
  auto named = [](const std::vector<VisionElement>& out) {
    auto found =
        std::find_if(out.begin(), out.end(), [](const VisionElement& e) { return e.name == "Сохранить"; });
    return found == out.end()
               ? std::string("none")
               : found->role + " " + std::to_string(found->x1) + "," + std::to_string(found->y1) + "," +
                     std::to_string(found->x2) + "," + std::to_string(found->y2);
  };
  EXPECT_EQ(named(scan()), "button 128,30,192,50");
  EXPECT_EQ(reads, 1);

  // A change beside it drops its line; its unchanged pixels take the text from the cache.
  paint({{200, 45, 210, 55}, 0x000000});
  loop_.run_pass();
  EXPECT_EQ(named(scan()), "button 128,30,192,50");
  EXPECT_EQ(reads, 1);

  // New pixels whose reading does not come: no text, nothing cached, and the next pass reads the
  // box again although nothing changed since.
  paint({{140, 40, 160, 48}, 0x000000});
  answers = false;
  loop_.run_pass();
  EXPECT_EQ(named(scan()), "none");
  answers = true;
  loop_.run_pass();
  EXPECT_EQ(named(scan()), "button 128,30,192,50");
  EXPECT_EQ(reads, 2);
}

TEST(SmallBoxText, TheEnginesReadingsAreChosenByScriptAndKeyLabels) {
  struct Case {
    const char* what;
    SmallBoxReading reading;
    std::string text;
  };
  const Case cases[] = {
      {"Cyrillic primary wins over a Latin English reading", {"Файл", "Fain"}, "Файл"},
      {"Latin in both: the English reading", {"Fi1e", "File"}, "File"},
      {"a key combination from the English engine", {"Сtrl+С", "Ctrl+C"}, "Ctrl+C"},
      {"only the English engine read something", {"", "OK"}, "OK"},
      {"only the primary engine read something", {"Да", ""}, "Да"},
      {"neither", {"", ""}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(choose_small_box_text(c.reading), c.text) << c.what;
}

TEST(SmallBoxText, OneEnginesLinesAreJoinedAndTrimmed) {
  EXPECT_EQ(ocr_result_text({{" Save", {}}, {"As ", {}}}), "Save As");
  EXPECT_EQ(ocr_result_text({}), "");
}

}  // namespace
}  // namespace talvoro::vision
