#include <gtest/gtest.h>

#include "map/scan.h"
#include "map_engine_fixture.h"

namespace talvoro::map::testing {
namespace {

bool inside(const MapRect& inner, const MapRect& outer) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

// The foreground window's text as the OCR engine would read it: the lines inside the area asked.
class ForegroundOcr : public MapEngineTest {
 protected:
  ForegroundOcr() {
    fake().ocr_engine = true;
    engine().ports.ocr_area = [this](const MapRect& area, const std::vector<OcrTextLine>&) -> OcrAreaLines {
      fake().ocr_reads.push_back(area);
      std::vector<OcrTextLine> out;
      for (const OcrTextLine& l : page) {
        if (inside(l.box, area)) out.push_back(l);
      }
      return out;
    };
  }

  std::vector<std::string> ocr_names() {
    std::lock_guard lock(engine().state_lock);
    std::vector<std::string> out;
    for (const LiveElement& e : engine().state.info->elements) {
      if (e.source == "ocr") out.push_back(e.id + " " + e.name);
    }
    return out;
  }
  std::vector<MapRect> reads() { return std::exchange(fake().ocr_reads, {}); }

  std::vector<OcrTextLine> page;
};

TEST_F(ForegroundOcr, OnlyTheChangedAreasAreReadAgainAndTheOtherLinesKept) {
  WindowHandle w = add_window("Viewer", "viewer.exe", {0, 0, 800, 600});
  fake().trees[w] = {el("button", "Close", {700, 10, 790, 40}, 1, true),
                     el("button", "Print", {600, 10, 690, 40}, 1, true)};
  focus(w);
  page = {{"Subtotal 120", {10, 400, 200, 420}},
          {"Total 140", {10, 100, 200, 120}},
          {"Close", {705, 15, 785, 35}}};

  scan_screen(engine(), false, std::nullopt, false);
  EXPECT_EQ(fake().watched, (std::vector<std::string>{"ocr"}));
  EXPECT_EQ(reads(), (std::vector<MapRect>{{0, 0, 800, 600}}));
  // In reading order; the button's own text is already in the tree.
  EXPECT_EQ(ocr_names(), (std::vector<std::string>{"1.t3 Total 140", "1.t4 Subtotal 120"}));

  // One tile changed under the total: that area, widened and grown over the line, is read again.
  page[1] = {"Total 150", {10, 100, 200, 120}};
  fake().changed_areas = std::vector<MapRect>{{64, 64, 128, 128}};
  scan_screen(engine(), false, std::nullopt, false);
  EXPECT_EQ(reads(), (std::vector<MapRect>{{0, 64, 204, 128}}));
  EXPECT_EQ(ocr_names(), (std::vector<std::string>{"1.t5 Total 150", "1.t4 Subtotal 120"}));

  // Nothing changed: nothing is read, the kept lines stay.
  fake().changed_areas = std::vector<MapRect>{};
  scan_screen(engine(), false, std::nullopt, false);
  EXPECT_TRUE(reads().empty());
  EXPECT_EQ(ocr_names(), (std::vector<std::string>{"1.t5 Total 150", "1.t4 Subtotal 120"}));

  // The window moved: its whole area is read, the old lines are dropped.
  os::sim::desktop().with_window(os::WindowHandle(w), [](os::sim::SimWindow& sw) {
    sw.rect = {0, 0, 900, 600};
  });
  page.push_back({"Notes", {820, 500, 880, 520}});
  scan_screen(engine(), false, std::nullopt, false);
  EXPECT_EQ(reads(), (std::vector<MapRect>{{0, 0, 900, 600}}));
  EXPECT_EQ(ocr_names(), (std::vector<std::string>{"1.t5 Total 150", "1.t4 Subtotal 120", "1.t6 Notes"}));
}

// A part of the window read again: a line read there with the same shapes in the other script
// keeps the reading the whole window settled, and its id; and the reading gets the window's other
// lines as its context. Lines under the program's own overlays keep their reading from before.
TEST_F(ForegroundOcr, LinesReadAgainKeepTheirReadingAndId) {
  WindowHandle w = add_window("Invoice", "invoice.exe", {0, 0, 800, 600});
  fake().trees[w] = {el("button", "Close", {700, 10, 790, 40}, 1, true),
                     el("button", "Print", {600, 10, 690, 40}, 1, true)};
  focus(w);
  std::vector<std::vector<std::string>> contexts;
  engine().ports.ocr_area = [&](const MapRect& area,
                                const std::vector<OcrTextLine>& context) -> OcrAreaLines {
    std::vector<std::string> texts;
    for (const OcrTextLine& l : context) texts.push_back(l.text);
    contexts.push_back(texts);
    std::vector<OcrTextLine> out;
    for (const OcrTextLine& l : page)
      if (inside(l.box, area)) out.push_back(l);
    return out;
  };
  page = {{"Pay now", {400, 300, 470, 316}}, {"Итого к оплате", {10, 100, 200, 116}}};
  scan_screen(engine(), false, std::nullopt, false);
  EXPECT_EQ(ocr_names(), (std::vector<std::string>{"1.t3 Итого к оплате", "1.t4 Pay now"}));
  EXPECT_EQ(contexts, (std::vector<std::vector<std::string>>{{}}));

  // A repaint beside the button: the part read alone gives the Cyrillic look-alikes.
  page[0] = {"Рау пом", {401, 300, 470, 317}};
  fake().changed_areas = std::vector<MapRect>{{384, 256, 448, 320}};
  scan_screen(engine(), false, std::nullopt, false);
  EXPECT_EQ(ocr_names(), (std::vector<std::string>{"1.t3 Итого к оплате", "1.t4 Pay now"}));
  EXPECT_EQ(contexts.back(), (std::vector<std::string>{"Итого к оплате"}));

  // Another text there is read as it is.
  page[0] = {"Paid", {401, 300, 440, 317}};
  fake().changed_areas = std::vector<MapRect>{{384, 256, 448, 320}};
  scan_screen(engine(), false, std::nullopt, false);
  EXPECT_EQ(ocr_names(), (std::vector<std::string>{"1.t3 Итого к оплате", "1.t5 Paid"}));

  // An overlay of the program's own over the total: its mask gives back the line near, not
  // exact, and the line keeps what was read before the overlay came.
  engine().ports.overlay_marks = [] { return std::vector<MapRect>{{150, 110, 300, 140}}; };
  page[1] = {"Итого к опла", {10, 100, 200, 116}};
  fake().changed_areas = std::vector<MapRect>{{128, 64, 320, 192}};
  scan_screen(engine(), false, std::nullopt, false);
  EXPECT_EQ(ocr_names(), (std::vector<std::string>{"1.t3 Итого к оплате", "1.t5 Paid"}));
}

TEST_F(ForegroundOcr, TheModeAndTheFrameDecide) {
  WindowHandle w = add_window("Viewer", "viewer.exe", {0, 0, 800, 600});
  // A poor tree that is not sparse: OCR, not the pixel pass.
  fake().trees[w] = {el("button", "Back", {10, 10, 50, 30}, 1, true),
                     el("button", "Next", {60, 10, 100, 30}, 1, true)};
  focus(w);
  page = {{"Total 140", {10, 100, 200, 120}}};
  struct Case {
    const char* what;
    std::string mode;
    std::optional<bool> ocr;
    bool autoscan;
    std::pair<std::uint64_t, std::uint64_t> frame;
    bool read;
  };
  const Case cases[] = {
      {"auto, a poor tree, a tool's scan", "auto", std::nullopt, false, {1920, 1080}, true},
      {"auto on the autoscan", "auto", std::nullopt, true, {1920, 1080}, false},
      {"on, also on the autoscan", "on", std::nullopt, true, {1920, 1080}, true},
      {"off, whatever the call asks", "off", true, false, {1920, 1080}, false},
      {"forbidden by the call", "on", false, false, {1920, 1080}, false},
      {"no frame: nothing to read", "on", true, false, {0, 0}, false},
  };
  for (const Case& c : cases) {
    engine().ports.ocr_mode = [m = c.mode] { return m; };
    engine().ports.frame_size = [f = c.frame] { return f; };
    {
      std::lock_guard lock(engine().state_lock);
      engine().state.ocr_cache = OcrCache{};
      engine().state.held_fg_window = 0;
    }
    reads();
    scan_screen(engine(), false, c.ocr, c.autoscan);
    EXPECT_EQ(!reads().empty(), c.read) << c.what;
  }
}

}  // namespace
}  // namespace talvoro::map::testing
