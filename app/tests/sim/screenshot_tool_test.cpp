/*
 * Takes screenshots of a painted frame and draws element ids on small pictures, then checks the
 * pixels that result. The ScreenshotTool tests call screenshot_tool through shot() and decode the
 * returned JPEG, so size and colours are judged from the file itself; JPEG loses detail, so
 * colours are compared with a tolerance. The ElementIds tests call draw_element_ids on raw RGB and
 * can compare frame pixels exactly. The frame and the elements by id belong to the fixture,
 * whereas the pool of picture buffers is shared by the tests and is handed back with its limit at
 * 0.
 */
#include "read/screenshot.h"

#include <gtest/gtest.h>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include "../font_fixture.h"
#include "base/buffer_pool.h"
#include "read/id_labels.h"
#include "reading_fixture.h"
#include "gfx/image_file.h"

namespace talvoro::read {
namespace {

struct Decoded {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
  // Packs a pixel as 0xRRGGBB, the form in which set_frame and paint take colours. There is no
  // bounds check: x must be below width and y below height.
  std::uint32_t at(int x, int y) const {
    const std::uint8_t* p = &rgb[(std::size_t(y) * width + x) * 3];
    return std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
  }
};

Decoded decode(const std::vector<std::uint8_t>& jpeg) {
  Decoded d;
  int n = 0;
  unsigned char* px =
      stbi_load_from_memory(jpeg.data(), static_cast<int>(jpeg.size()), &d.width, &d.height, &n, 3);
  EXPECT_NE(px, nullptr) << stbi_failure_reason();
  // stb_image owns px, so the pixels are copied before it is freed. A failed decode leaves rgb
  // empty.
  if (px) d.rgb.assign(px, px + std::size_t(d.width) * d.height * 3);
  stbi_image_free(px);
  return d;
}

// Compares channel by channel, so a large error in one is not hidden by the others: 0x3366CC and
// 0x3060C0 differ by 3, 6 and 12, which passes at 24 and fails at 8.
bool near_colour(std::uint32_t a, std::uint32_t b, int tolerance = 24) {
  for (int shift : {0, 8, 16}) {
    if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance) return false;
  }
  return true;
}

class ScreenshotTool : public testing::ReadingTest {
 protected:
  tl::expected<Screenshot, std::string> shot(ScreenshotRequest r) {
    return screenshot_tool(engine(), capture(), lookup(), std::move(r));
  }
};

TEST_F(ScreenshotTool, TheRectangleChosenAndItsCaption) {
  map::WindowHandle notes = add_window("Notes", "notes.exe", {300, 200, 700, 500});
  elements_by_id["1.3"] = element("1.3", "button", {5, 5, 50, 20}, true);
  struct Case {
    const char* what;
    ScreenshotRequest request;
    std::string caption;  // or the failure text
    int width, height;
  };
  const std::string no_frame =
      "RuntimeError: no frame (capture paused because a blocked app is in front, or region empty)";
  // The target's box 5,5..50,20 gets 20 pixels on each side, -15,-15..70,40, and is cut to
  // 0,0..70,40. The element goes before the window and the window before the region, but a
  // malformed region fails even when a target is given. The whole screen is fitted to a longest
  // side of 1280: 1280 / 1920 = 0.6667, and 1080 rows become 720.
  const Case cases[] = {
      {"a target with its margin, cut at the screen's corner",
       {std::nullopt, std::nullopt, "1.3"},
       "screenshot of 0,0..70,40; screen_x = 0 + img_x / 1.0000; screen_y = 0 + img_y / 1.0000",
       70,
       40},
      {"a region past the right edge",
       {"1800,0,2000,100"},
       "screenshot of 1800,0..1920,100; screen_x = 1800 + img_x / 1.0000; screen_y = 0 + img_y / 1.0000",
       120,
       100},
      {"a window's frame",
       {std::nullopt, "Notes"},
       "screenshot of 300,200..700,500; screen_x = 300 + img_x / 1.0000; screen_y = 200 + img_y / 1.0000",
       400,
       300},
      {"the element wins over the window",
       {std::nullopt, "Notes", "1.3"},
       "screenshot of 0,0..70,40; screen_x = 0 + img_x / 1.0000; screen_y = 0 + img_y / 1.0000",
       70,
       40},
      {"the window wins over the region",
       {"0,0,10,10", "w1"},
       "screenshot of 300,200..700,500; screen_x = 300 + img_x / 1.0000; screen_y = 200 + img_y / 1.0000",
       400,
       300},
      {"the whole screen",
       {},
       "screenshot of 0,0..1920,1080; screen_x = 0 + img_x / 0.6667; screen_y = 0 + img_y / 0.6667",
       1280,
       720},
      {"a malformed region fails even with a target",
       {"1,2,3", std::nullopt, "1.3"},
       "ValueError: region must be 'left,top,right,bottom'",
       0,
       0},
      {"an unknown window", {std::nullopt, "Notepad"}, "LookupError: window 'Notepad' not found", 0, 0},
      {"an unknown element", {std::nullopt, std::nullopt, "9.9"}, "LookupError: unknown element 9.9", 0, 0},
      {"a region off the screen", {"2000,0,2100,50"}, no_frame, 0, 0},
      {"left not below right", {"50,0,50,50"}, no_frame, 0, 0},
      {"max_side 0",
       {std::nullopt, std::nullopt, std::nullopt, 0},
       "ValueError: max_side must be at least 1",
       0,
       0},
      {"max_side below 0",
       {std::nullopt, std::nullopt, std::nullopt, -5},
       "ValueError: max_side must be at least 1",
       0,
       0},
  };
  for (const Case& c : cases) {
    auto got = shot(c.request);
    if (c.width == 0) {
      ASSERT_FALSE(got) << c.what;
      EXPECT_EQ(got.error(), c.caption) << c.what;
      continue;
    }
    ASSERT_TRUE(got) << c.what << ": " << got.error();
    EXPECT_EQ(got->caption, c.caption) << c.what;
    Decoded d = decode(got->jpeg);
    EXPECT_EQ(d.width, c.width) << c.what;
    EXPECT_EQ(d.height, c.height) << c.what;
  }
  (void)notes;
}

TEST_F(ScreenshotTool, ScreensOfOtherSizesScaleAsTheCaptionSays) {
  struct Case {
    std::uint64_t w, h;
    std::int64_t max_side;
    int width, height;
    std::string caption;
  };
  // The scale is max_side over the longer side, at most 1, and the shorter side is rounded down:
  // 1280 / 1366 = 0.9370 and 768 rows give 719.65, so 719. The caption's far edge is worked back
  // from that, 719 / 0.9370 = 767.3, hence 767 and not 768. A screen of 800 x 600 is not enlarged.
  const Case cases[] = {
      {1366, 768, 1280, 1280, 719,
       "screenshot of 0,0..1366,767; screen_x = 0 + img_x / 0.9370; screen_y = 0 + img_y / 0.9370"},
      {3440, 1440, 1280, 1280, 535,
       "screenshot of 0,0..3440,1437; screen_x = 0 + img_x / 0.3721; screen_y = 0 + img_y / 0.3721"},
      {2560, 1440, 1280, 1280, 720,
       "screenshot of 0,0..2560,1440; screen_x = 0 + img_x / 0.5000; screen_y = 0 + img_y / 0.5000"},
      {800, 600, 1280, 800, 600,
       "screenshot of 0,0..800,600; screen_x = 0 + img_x / 1.0000; screen_y = 0 + img_y / 1.0000"},
      {40, 3000, 1280, 17, 1280,
       "screenshot of 0,0..39,3000; screen_x = 0 + img_x / 0.4267; screen_y = 0 + img_y / 0.4267"},
  };
  for (const Case& c : cases) {
    set_frame(c.w, c.h, 0x3366CC);
    auto got = shot({std::nullopt, std::nullopt, std::nullopt, c.max_side});
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(got->caption, c.caption) << c.w << "x" << c.h;
    Decoded d = decode(got->jpeg);
    EXPECT_EQ(d.width, c.width) << c.w << "x" << c.h;
    EXPECT_EQ(d.height, c.height) << c.w << "x" << c.h;
    EXPECT_TRUE(near_colour(d.at(d.width / 2, d.height / 2), 0x3366CC, 8))
        << std::hex << d.at(d.width / 2, d.height / 2);
  }
  // A one-pixel-wide strip keeps its width.
  set_frame(40, 3000, 0x3366CC);
  // At 1280 / 3000 a width of 1 scales to 0.43, which rounding down would make an empty picture.
  auto strip = shot({"0,0,1,3000"});
  ASSERT_TRUE(strip);
  EXPECT_EQ(decode(strip->jpeg).width, 1);
  EXPECT_EQ(decode(strip->jpeg).height, 1280);
}

TEST_F(ScreenshotTool, QualityIsClampedAndTheColoursSurvive) {
  paint(0, 0, 960, 1080, 0xE03020);
  struct Case {
    std::int64_t quality;
    std::uint8_t first_luma;  // the first entry of the luminance table in the file
  };
  // Quality is held within 1 to 100: 0 and -3 both give 255, the coarsest step, and 101 gives 1,
  // the finest. The values fit the usual JPEG scaling of a base entry of 16: at 70 the factor is
  // 60 %, so 9.6 becomes 10; at 49 it is 102 %, which still gives 16.
  for (Case c : {Case{0, 255}, Case{-3, 255}, Case{49, 16}, Case{70, 10}, Case{101, 1}}) {
    auto got = shot({std::nullopt, std::nullopt, std::nullopt, 1280, false, c.quality});
    ASSERT_TRUE(got);
    // The first quantisation table follows the frame header: SOI, APP0 (18), SOF0 (19), DQT.
    const std::vector<std::uint8_t>& j = got->jpeg;
    ASSERT_GT(j.size(), 45u);
    EXPECT_EQ(j[2 + 18 + 19], 0xFF);
    EXPECT_EQ(j[2 + 18 + 19 + 1], 0xDB);
    EXPECT_EQ(j[2 + 18 + 19 + 5], c.first_luma) << c.quality;
    // The picture is 1280 wide, so the red half ends at x 640: the point at 100 lies in it, the
    // one at 1000 in the grey. At the lowest quality, with a step of 255, colours are not
    // compared.
    if (c.quality >= 49) {
      Decoded d = decode(j);
      EXPECT_TRUE(near_colour(d.at(100, 100), 0xE03020)) << std::hex << d.at(100, 100);
      EXPECT_TRUE(near_colour(d.at(1000, 600), 0x808080)) << std::hex << d.at(1000, 600);
    }
  }
}

// The frame's copy and the picture made from it go back to the pool of picture buffers, and the
// next screenshot's picture is its own, not what the reused buffers held before.
TEST_F(ScreenshotTool, PictureBuffersAreReusedWithoutWhatTheyHeld) {
  // Emptied first so that the counts below come from this test. Two is what one screenshot needs,
  // the frame's copy and the picture made from it, so a full pool afterwards means that both came
  // back.
  picture_buffers().release();
  picture_buffers().set_most_kept(2);
  struct Case {
    const char* what;
    ScreenshotRequest request;
  };
  const Case cases[] = {
      {"resampled from the frame", {std::nullopt, std::nullopt, std::nullopt, 1280, false, 90}},
      {"annotated, then resampled", {std::nullopt, std::nullopt, std::nullopt, 1280, true, 90}},
      {"whole size", {std::nullopt, std::nullopt, std::nullopt, 4000, false, 90}},
      {"a region", {"10,10,410,310", std::nullopt, std::nullopt, 1280, false, 90}},
  };
  for (const Case& c : cases) {
    // Two colours in turn, so that pixels left over in a reused buffer would show as the other
    // colour.
    for (std::uint32_t colour : {0xE03020u, 0x2040D0u}) {
      paint(0, 0, 1920, 1080, colour);
      auto got = shot(c.request);
      ASSERT_TRUE(got) << c.what;
      Decoded d = decode(got->jpeg);
      EXPECT_TRUE(near_colour(d.at(d.width / 2, d.height - 2), colour))
          << c.what << std::hex << " " << colour;
      EXPECT_EQ(picture_buffers().kept(), 2u) << c.what;
      EXPECT_GE(picture_buffers().kept_bytes(), std::size_t{400} * 300 * 4) << c.what;
    }
  }
  // The pool outlives the test; a limit of 0 stops it from holding buffers for the tests after it.
  picture_buffers().set_most_kept(0);
}

TEST_F(ScreenshotTool, ABlockedApplicationBehindTheFrontWindowIsPaintedBlack) {
  map::WindowHandle front = add_window("Editor", "editor.exe", {100, 100, 900, 700});
  map::WindowHandle game = add_window("Game", "game.exe", {600, 300, 1400, 900});
  fake().blocked.insert("game.exe");
  focus(front);
  paint(100, 100, 900, 700, 0xF0F0F0);
  paint(900, 300, 1400, 900, 0x20C040);  // what shows of the game
  auto got = shot({"0,0,1600,1000"});
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(got->caption,
            "screenshot of 0,0..1600,1000; screen_x = 0 + img_x / 0.8000; screen_y = 0 + img_y / 0.8000 "
            "(blocked applications hidden)");
  Decoded d = decode(got->jpeg);
  // Screen points are multiplied by 0.8, since 1600 columns are fitted into 1280: 1150,600 becomes
  // 920,480. It lies in the game beyond the editor's edge at 900; 800,600 lies in both windows and
  // must keep the editor's colour, so blacking out the game's whole rectangle would fail here.
  EXPECT_TRUE(near_colour(d.at(1150 * 8 / 10, 600 * 8 / 10), 0x000000)) << std::hex << d.at(920, 480);
  EXPECT_TRUE(near_colour(d.at(800 * 8 / 10, 600 * 8 / 10), 0xF0F0F0))
      << "the front window covers the game there";
  EXPECT_TRUE(near_colour(d.at(1500 * 8 / 10, 950 * 8 / 10), 0x808080)) << "the desktop beside it";
  // A picture that shows nothing of it says nothing.
  auto clear = shot({"0,0,500,500"});
  ASSERT_TRUE(clear);
  EXPECT_EQ(clear->caption.find("blocked"), std::string::npos);
  (void)game;
}

TEST_F(ScreenshotTool, NoFrameNoPicture) {
  map::WindowHandle notes = add_window("Notes", "notes.exe", {300, 200, 700, 500});
  elements_by_id["1.3"] = element("1.3", "button", {5, 5, 50, 20}, true);
  set_frame(0, 0, 0);
  for (ScreenshotRequest r : {ScreenshotRequest{}, ScreenshotRequest{"0,0,10,10"},
                              ScreenshotRequest{{}, "Notes"}, ScreenshotRequest{{}, {}, "1.3"}}) {
    auto got = shot(r);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(),
              "RuntimeError: no frame (capture paused because a blocked app is in front, or region empty)");
  }
  (void)notes;
}

// Picture rows and columns painted in the frame colour.
std::vector<std::pair<int, int>> frame_pixels(const RgbPicture& p) {
  // Pairs are column first, then row, and the match is exact, which works as these pictures have
  // not been through JPEG.
  std::vector<std::pair<int, int>> out;
  for (std::uint32_t y = 0; y < p.height; ++y)
    for (std::uint32_t x = 0; x < p.width; ++x) {
      const std::uint8_t* px = &p.rgb[(std::size_t(y) * p.width + x) * 3];
      if (px[0] == 255 && px[1] == 0 && px[2] == 80) out.emplace_back(x, y);
    }
  return out;
}

// The origin is the screen position of the picture's top left pixel, so element boxes, given in
// screen coordinates, are shifted by it. Grey 128 differs from the frame, letter and halo colours
// the tests look for.
RgbPicture grey_picture(std::uint32_t w, std::uint32_t h, std::int64_t ox, std::int64_t oy) {
  RgbPicture p;
  p.width = w;
  p.height = h;
  p.origin_x = ox;
  p.origin_y = oy;
  p.rgb.assign(std::size_t(w) * h * 3, 128);
  return p;
}

TEST(ElementIds, FramesLieJustOutsideTheEdges) {
  struct Case {
    const char* what;
    map::LiveElement element;
    std::int64_t ox, oy;
    std::size_t frame_count;
    std::vector<std::pair<int, int>> painted, unpainted;
  };
  auto e = [](std::string role, map::LiveRect r, bool interactive) {
    map::LiveElement x;
    x.id = "1.1";
    x.role = std::move(role);
    x.rect = r;
    x.interactive = interactive;
    return x;
  };
  // The box holds columns 100 to 198 and rows 100 to 118. A pixel of ground around it, then the
  // inner ring 103 x 23 (2 x 103 + 2 x 21) and the outer ring 105 x 25 (2 x 105 + 2 x 23).
  const std::size_t two_rings = 248 + 256;
  // Right and bottom lie outside the box, so the clear ring runs through columns 99 and 199 and
  // rows 99 and 119, and the frame rings start at 98 and 97. With the origin at 50,80 the corner
  // 98,98 moves to 48,18. An OCR line is framed without the interactive flag, a text element is
  // not. The box at 400 starts just past a picture 400 wide, yet columns 398 and 397 of its frame
  // still show.
  const Case cases[] = {
      {"an interactive element",
       e("button", {100, 100, 199, 119}, true),
       0,
       0,
       two_rings,
       {{98, 98}, {200, 120}, {97, 97}, {201, 121}, {150, 120}, {150, 121}},
       {{99, 99}, {199, 119}, {100, 100}, {198, 118}, {150, 119}, {96, 96}, {202, 122}}},
      {"the same on a picture with its origin at (50, 80)",
       e("button", {100, 100, 199, 119}, true),
       50,
       80,
       two_rings,
       {{48, 18}, {150, 40}, {47, 17}},
       {{49, 19}, {50, 20}}},
      {"an OCR line",
       e("ocr", {10, 10, 60, 30}, false),
       0,
       0,
       0,
       {{8, 8}, {7, 7}},
       {{9, 9}, {10, 10}, {59, 29}}},
      {"a UI Automation element without the interactive flag",
       e("text", {10, 10, 60, 30}, false),
       0,
       0,
       0,
       {},
       {{8, 8}}},
      {"partly left of and above the picture",
       e("button", {-10, -10, 30, 20}, true),
       0,
       0,
       0,
       {{31, 0}, {0, 21}, {32, 22}},
       {{0, 0}, {30, 20}}},
      {"just right of the picture: the left side of its frame",
       e("button", {400, 10, 450, 30}, true),
       0,
       0,
       0,
       {{398, 20}, {397, 20}},
       {{399, 20}}},
  };
  for (const Case& c : cases) {
    RgbPicture p = grey_picture(400, 300, c.ox, c.oy);
    // No font, so no label is drawn and what is not grey is frame.
    draw_element_ids(p, {c.element}, nullptr);
    std::vector<std::pair<int, int>> framed = frame_pixels(p);
    if (c.frame_count) {
      EXPECT_EQ(framed.size(), c.frame_count) << c.what;
    }
    if (c.painted.empty() && c.unpainted.empty()) {
      EXPECT_TRUE(framed.empty()) << c.what;
    }
    for (auto at : c.painted)
      EXPECT_NE(std::find(framed.begin(), framed.end(), at), framed.end())
          << c.what << " " << at.first << "," << at.second;
    for (auto at : c.unpainted)
      EXPECT_EQ(std::find(framed.begin(), framed.end(), at), framed.end())
          << c.what << " " << at.first << "," << at.second;
  }
}

TEST(ElementIds, LabelsAreYellowOnADarkHaloAtTenPixelsPerEm) {
  const char* names[] = {"arial.ttf"};
  auto face = gfx::load_font_file(fixture_fonts_folder(), names);
  ASSERT_TRUE(face);
  // The label starts two pixels right of and one below the frame's corner.
  std::vector<LabelPixel> pixels = label_pixels(*face, "13.v4", 102, 101);
  ASSERT_FALSE(pixels.empty());
  int min_x = 1 << 20, min_y = 1 << 20, max_x = -1, max_y = -1;
  for (const LabelPixel& p : pixels) {
    if (p.coverage <= 0) continue;
    min_x = std::min(min_x, p.x), min_y = std::min(min_y, p.y);
    max_x = std::max(max_x, p.x), max_y = std::max(max_y, p.y);
    EXPECT_LE(p.coverage, 1.0f + 1e-4f);
  }
  EXPECT_GE(min_x, 102);
  EXPECT_LE(min_x, 104);
  EXPECT_GE(min_y, 101);
  EXPECT_LE(max_y, 101 + 10);  // one line of 10 pixels per em
  EXPECT_GT(max_x - min_x, 15);
  EXPECT_LT(max_x - min_x, 30);

  RgbPicture p = grey_picture(200, 60, 0, 0);
  map::LiveElement button;
  button.id = "13.v4";
  button.role = "button";
  button.rect = {20, 20, 120, 50};
  button.interactive = true;
  draw_element_ids(p, {button}, face);
  int yellow = 0, dark = 0;
  for (std::size_t i = 0; i < p.rgb.size(); i += 3) {
    // Limits, not exact colours, as letter edges blend with what is under them. Neither the grey
    // ground nor the frame colour 255, 0, 80 meets them: grey 128 is below 150 and above 40, and
    // the frame has green 0 and red 255.
    if (p.rgb[i] > 150 && p.rgb[i + 1] > 150 && p.rgb[i + 2] < 90) ++yellow;
    if (p.rgb[i] < 40 && p.rgb[i + 1] < 40 && p.rgb[i + 2] < 40) ++dark;
  }
  EXPECT_GT(yellow, 10);
  EXPECT_GT(dark, 10);
  std::vector<std::uint8_t> rgba;
  for (std::size_t i = 0; i < p.rgb.size(); i += 3)
    rgba.insert(rgba.end(), {p.rgb[i], p.rgb[i + 1], p.rgb[i + 2], 255});
  ASSERT_TRUE(gfx::write_image_file(TALVORO_BINARY_DIR "/element_id_label.png", rgba, p.width, p.height));
}

// The label stands just above its frame, so that it covers none of what the box frames; where the
// picture has no room above, below it.
TEST(ElementIds, TheLabelStandsAboveTheFrameWhereThereIsRoom) {
  const char* names[] = {"arial.ttf"};
  auto face = gfx::load_font_file(fixture_fonts_folder(), names);
  ASSERT_TRUE(face);
  struct Case {
    const char* what;
    map::LiveRect rect;
    int least_row, most_row;  // of the yellow letters
  };
  // With the top at 40 the frame takes rows 37 and 38, and the letters must end by row 33. With
  // the top at 4 the frame is at rows 1 and 2, leaving one row above it, so the letters go below
  // the lower frame rows 41 and 42, from 46 on.
  const Case cases[] = {
      {"room above", {20, 40, 120, 70}, 20, 33},
      {"no room above", {20, 4, 120, 40}, 46, 62},
  };
  for (const Case& c : cases) {
    RgbPicture p = grey_picture(200, 100, 0, 0);
    map::LiveElement button;
    button.id = "13.v4";
    button.role = "button";
    button.rect = c.rect;
    button.interactive = true;
    draw_element_ids(p, {button}, face);
    int least = 1 << 20, most = -1;
    for (std::size_t y = 0; y < p.height; ++y)
      for (std::size_t x = 0; x < p.width; ++x) {
        const std::uint8_t* px = &p.rgb[(y * p.width + x) * 3];
        if (px[0] > 150 && px[1] > 150 && px[2] < 90) {
          least = std::min(least, int(y));
          most = std::max(most, int(y));
        }
      }
    EXPECT_GE(least, c.least_row) << c.what;
    EXPECT_LE(most, c.most_row) << c.what;
    // The halo stays off the frame: its rows keep their colour along the label.
    for (int row : {c.rect.top - 2, c.rect.top - 3, c.rect.bottom + 1, c.rect.bottom + 2})
      for (int x = c.rect.left; x < c.rect.left + 30; ++x) {
        const std::uint8_t* px = &p.rgb[(std::size_t(row) * p.width + x) * 3];
        EXPECT_EQ((std::array{px[0], px[1], px[2]}), (std::array<std::uint8_t, 3>{255, 0, 80}))
            << c.what << " " << x << "," << row;
      }
  }
}

// Rows of a table 21 to 28 pixels apart: no label lands on another row's box or on another
// label, so every id stays readable and no row's text is struck.
TEST(ElementIds, LabelsOfCloseRowsCoverNoOtherBox) {
  const char* names[] = {"arial.ttf"};
  auto face = gfx::load_font_file(fixture_fonts_folder(), names);
  ASSERT_TRUE(face);
  // Boxes are 15 rows tall, so a gap of 21 leaves 6 rows between them and one of 28 leaves 13,
  // before the frames take their share. The tightest is less than the 10 pixel em of a label,
  // which cannot simply stand above its own box there.
  for (int gap : {21, 24, 28}) {
    RgbPicture p = grey_picture(320, 200, 0, 0);
    std::vector<map::LiveElement> rows;
    for (int i = 0; i < 4; ++i) {
      map::LiveElement row;
      row.id = "3.t" + std::to_string(10 + i);
      row.role = "ocr";
      row.rect = {60, 40 + gap * i, 200, 40 + gap * i + 15};
      rows.push_back(row);
    }
    // The rows are drawn in one call, so that a label can be placed with the other boxes known;
    // row by row the function could not see them.
    draw_element_ids(p, rows, face);
    std::vector<std::pair<int, int>> yellow;
    for (int y = 0; y < int(p.height); ++y)
      for (int x = 0; x < int(p.width); ++x) {
        const std::uint8_t* px = &p.rgb[(std::size_t(y) * p.width + x) * 3];
        if (px[0] > 150 && px[1] > 150 && px[2] < 90) yellow.emplace_back(x, y);
      }
    // Stops here if labels are missing, since the search for letters inside the boxes would then
    // pass with nothing to look at.
    ASSERT_GT(yellow.size(), 40u) << gap;
    // Letters are sought by colour in each box, and then the box's red channel must still be 128.
    // One channel is enough: the frame's red is 255, the letters' above 150 and the halo's below
    // 40.
    for (const map::LiveElement& row : rows) {
      for (auto [x, y] : yellow)
        EXPECT_FALSE(x >= row.rect.left && x < row.rect.right && y >= row.rect.top && y < row.rect.bottom)
            << "gap " << gap << ": a label on " << row.id << " at " << x << "," << y;
      // The box keeps its grey: no halo or letter reaches inside it.
      for (int y = row.rect.top; y < row.rect.bottom; ++y)
        for (int x = row.rect.left; x < row.rect.right; ++x)
          ASSERT_EQ(p.rgb[(std::size_t(y) * p.width + x) * 3], 128) << "gap " << gap << " " << x << "," << y;
    }
    std::vector<std::uint8_t> rgba;
    for (std::size_t i = 0; i < p.rgb.size(); i += 3)
      rgba.insert(rgba.end(), {p.rgb[i], p.rgb[i + 1], p.rgb[i + 2], 255});
    ASSERT_TRUE(gfx::write_image_file(TALVORO_BINARY_DIR "/element_id_rows_" + std::to_string(gap) + ".png",
                                      rgba, p.width, p.height));
  }
}

}  // namespace
}  // namespace talvoro::read
