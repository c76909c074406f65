#include "notes/label_icons.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "../../../engine/tests/sim/map_engine_fixture.h"
#include "../../../engine/tests/temp_folder.h"
#include "base/base64.h"
#include "capture/frame_access.h"
#include "map/freshness.h"
#include "os/files.h"
#include "gfx/image_decode.h"
#include "gfx/image_file.h"
#include "vision/icon_labels.h"

namespace talvoro::notes {
namespace {

using map::MapRect;
using map::PixelElement;
using tools::StepOutcome;

constexpr std::int64_t kFrameW = 800, kFrameH = 600;

// A game window without an element tree: its icons come from pixels, and the desktop frame shows
// them on a grey background.
class LabelIconsTest : public map::testing::MapEngineTest {
 protected:
  void SetUp() override {
    game = add_window("Game", "game.exe", {0, 0, 800, 600});
    fake().ocr_engine = true;
    focus(game);
    capture.frame = capture::Frame{std::vector<std::uint8_t>(kFrameW * kFrameH * 4, 0), kFrameW, kFrameH};
    paint({0, 0, kFrameW, kFrameH}, [](std::int64_t, std::int64_t) {
      return std::array<std::uint8_t, 3>{90, 90, 90};
    });
    icon(gear, 0);
    icon(star, 1);
    paint(flat, [](std::int64_t, std::int64_t) { return std::array<std::uint8_t, 3>{20, 160, 40}; });
    icon(small, 0);
    fake().pixels = {pixel("gear", gear), pixel("star", star), pixel("flat", flat), pixel("small", small)};
    engine().ports.copy_frame_region = [this](const MapRect& r) {
      return capture::copy_frame_region(capture, capture::PixelRect{r.left, r.top, r.right, r.bottom});
    };
    map::refresh_map_if_stale(engine(), false, false, std::nullopt);
  }

  PixelElement pixel(const char* key, MapRect r) {
    PixelElement p;
    p.key = key;
    p.role = "icon";
    p.x1 = r.left, p.y1 = r.top, p.x2 = r.right, p.y2 = r.bottom;
    return p;
  }
  template <typename F>
  void paint(MapRect r, F colour) {
    for (std::int64_t y = r.top; y < r.bottom; ++y)
      for (std::int64_t x = r.left; x < r.right; ++x) {
        auto c = colour(x - r.left, y - r.top);
        std::uint8_t* p = &capture.frame->pixels[static_cast<std::size_t>((y * kFrameW + x) * 4)];
        p[0] = c[0], p[1] = c[1], p[2] = c[2], p[3] = 255;
      }
  }
  // Two different patterns of rings and stripes.
  void icon(MapRect r, int kind) {
    paint(r, [kind](std::int64_t x, std::int64_t y) {
      auto v = static_cast<std::uint8_t>(kind == 0 ? ((x / 3 + y / 5) % 2) * 200 + x
                                                   : ((x * x + y * y) / 40 % 3) * 90);
      return std::array<std::uint8_t, 3>{v, static_cast<std::uint8_t>(255 - v),
                                         static_cast<std::uint8_t>(y * 6)};
    });
  }
  // The id in the current map; a labelling discards the map, so it is scanned again first.
  std::string id_of(std::string_view key_rect_left) {
    map::refresh_map_if_stale(engine(), false, false, std::nullopt);
    std::lock_guard lock(engine().state_lock);
    if (!engine().state.info) return "";
    for (const auto& e : engine().state.info->elements)
      if (std::to_string(e.rect.left) == key_rect_left) return e.id;
    return "";
  }
  StepOutcome label(const std::string& labels_json) {
    map::refresh_map_if_stale(engine(), false, false, std::nullopt);
    tools::LabelIconsArgs args;
    std::string json = labels_json;
    for (auto [mark, left] : {std::pair<const char*, const char*>{"{gear}", "100"},
                              {"{star}", "200"},
                              {"{flat}", "300"},
                              {"{small}", "400"}}) {
      std::string id = id_of(left);
      for (std::size_t at; (at = json.find(mark)) != std::string::npos;)
        json.replace(at, std::strlen(mark), id);
    }
    const auto parsed = nlohmann::ordered_json::parse(json);
    for (const auto& [k, v] : parsed.items()) args.labels.emplace_back(k, v);
    args.app = "Game.exe";
    return label_icons_tool(engine(), std::move(args));
  }
  std::vector<std::string> labels() {
    std::vector<std::string> out;
    for (const vision::IconLabel& i : *vision::load_icon_store("game")) out.push_back(i.label);
    return out;
  }

  testing::TempAppData appdata;
  capture::SharedCapture capture{os::clock().now()};
  map::WindowHandle game = 0;
  const MapRect gear{100, 100, 140, 140}, star{200, 100, 240, 140}, flat{300, 100, 340, 140},
      small{400, 100, 419, 140};
};

TEST_F(LabelIconsTest, LabelRenameAndForget) {
  EXPECT_EQ(label(R"({"{gear}": "  Settings \n gear ", "{star}": "Favourite"})"),
            StepOutcome::done("Game.exe: 2 icon name(s) saved (2 known)"));
  EXPECT_EQ(labels(), (std::vector<std::string>{"Settings gear", "Favourite"}));
  // The same picture again: renamed, and it moves to the end.
  EXPECT_EQ(label(R"({"{gear}": "Options"})"), StepOutcome::done("Game.exe: 1 icon name(s) saved (2 known)"));
  EXPECT_EQ(labels(), (std::vector<std::string>{"Favourite", "Options"}));
  EXPECT_EQ(label(R"({"{star}": "", "{gear}": null})"),
            StepOutcome::done("Game.exe: 0 icon name(s) saved, 2 forgotten (0 known)"));
  EXPECT_EQ(testing::read_bytes(vision::icon_store_path("game.exe")), "[]");
  // Forgetting what is not stored changes nothing.
  EXPECT_EQ(label(R"({"{star}": 5})"), StepOutcome::done("Game.exe: 0 icon name(s) saved (0 known)"));
}

TEST_F(LabelIconsTest, TheIconsFileHoldsRealPngPictures) {
  ASSERT_EQ(label(R"({"{gear}": "Gear", "{star}": "Star"})").kind, StepOutcome::Kind::Done);
  const std::string text = testing::read_bytes(vision::icon_store_path("game.exe"));
  EXPECT_TRUE(text.starts_with("[{\"label\": \"Gear\", \"png\": \"")) << text.substr(0, 40);
  EXPECT_NE(text.find("\"}, {\"label\": \"Star\", \"png\": \""), std::string::npos);
  EXPECT_TRUE(text.ends_with("\"}]"));
  EXPECT_EQ(text.find('\n'), std::string::npos);
  // The first picture decodes to the 24 x 24 centre of the gear, red and blue in their places.
  const auto doc = nlohmann::json::parse(text);
  auto png = base64_decode(doc[0]["png"].get<std::string>());
  ASSERT_TRUE(png);
  auto rgb = gfx::decode_rgb(*png);
  ASSERT_TRUE(rgb);
  ASSERT_EQ(rgb->width, 24u);
  ASSERT_EQ(rgb->height, 24u);
  for (std::size_t y = 0; y < 24; ++y)
    for (std::size_t x = 0; x < 24; ++x) {
      const std::uint8_t* frame = &capture.frame->pixels[((108 + y) * kFrameW + 108 + x) * 4];
      const std::uint8_t* got = &rgb->rgb[(y * 24 + x) * 3];
      ASSERT_EQ((std::array{got[0], got[1], got[2]}), (std::array{frame[2], frame[1], frame[0]}))
          << x << "," << y;
    }
  // Through the store's own reading: the pixel pass names the gear wherever it shows again.
  compose::VisionElement shown;
  shown.key = "again";
  shown.role = "icon";
  shown.x1 = 500, shown.y1 = 400, shown.x2 = 540, shown.y2 = 440;
  std::vector<compose::VisionElement> seen{shown};
  std::vector<std::uint8_t> moved = capture.frame->pixels;
  for (std::size_t y = 0; y < 40; ++y)
    std::copy_n(&capture.frame->pixels[((100 + y) * kFrameW + 100) * 4], 160,
                &moved[((400 + y) * kFrameW + 500) * 4]);
  vision::label_known_icons("game.exe", seen, moved, kFrameW, kFrameH, 0, 0);
  EXPECT_EQ(seen[0].name, "Gear");
}

TEST_F(LabelIconsTest, WhatIsNotStored) {
  // A flat picture would match every icon: refused. Too small a box is passed over in silence.
  EXPECT_EQ(label(R"({"{flat}": "Green", "{small}": "Tiny", "{gear}": "Gear", "w1": "x", "9.9": "y"})"),
            StepOutcome::done(
                "Game.exe: 1 icon name(s) saved (1 known); skipped: the picture is one flat colour: " +
                id_of("300") + "; skipped (not pixel icons on screen): w1, 9.9"));
  EXPECT_EQ(labels(), std::vector<std::string>{"Gear"});
  EXPECT_EQ(label(R"({"9.9": "x", "w1": "y"})"),
            StepOutcome::failed("ValueError: no pixel-read icons among ['9.9', 'w1']: use pixel ids (like "
                                "13.v4) of the current map"));
  EXPECT_EQ(label("{}"),
            StepOutcome::failed("ValueError: no pixel-read icons among []: use pixel ids (like 13.v4) "
                                "of the current map"));
  // A label is kept to 80 characters.
  ASSERT_EQ(label(R"({"{gear}": ")" + std::string(100, 'l') + R"("})").kind, StepOutcome::Kind::Done);
  EXPECT_EQ(labels().back(), std::string(80, 'l'));
}

// The reader's caps decide which stored pictures are loaded for matching, never which records the
// file keeps: a picture wider than 4096 pixels, a JPEG and one that does not decode all stay as they
// were stored, and the new name comes after them; so do members and elements this program does not
// know. (Pictures past the memory budget are left unloaded the same way; the budget's own test is
// the reader's.)
TEST_F(LabelIconsTest, EveryStoredRecordIsKeptAsItIs) {
  auto picture_text = [&](std::uint32_t w, std::uint32_t h, std::uint8_t shade, const char* ext) {
    // A pattern: a flat picture would match every crop and be dropped by any labelling.
    std::vector<std::uint8_t> rgba(std::size_t{w} * h * 4);
    for (std::size_t i = 0; i < rgba.size(); ++i)
      rgba[i] = static_cast<std::uint8_t>(shade + (i % 4) * 50 + i / 40);
    const auto file = appdata.root() / (std::string("picture") + ext);
    EXPECT_TRUE(gfx::write_image_file(file, rgba, w, h));
    std::string bytes = *os::read_file_bytes(file);
    return base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  };
  const std::vector<std::pair<std::string, std::string>> stored = {
      {"Gem", picture_text(24, 24, 200, ".png")},  {"Ruby", picture_text(24, 24, 120, ".jpg")},
      {"Huge", picture_text(5000, 8, 60, ".png")}, {"Broken", "not a picture"},
      {"Late", picture_text(18, 18, 250, ".png")},
  };
  std::string text = "[";
  for (const auto& [name, png] : stored)
    text += (text.size() > 1 ? ", " : "") + fmt::format(R"({{"label": "{}", "png": "{}"}})", name, png);
  text.insert(text.find("\"}", text.find("Gem")) + 1, R"(, "note": "from the wiki", "seen": [1,2.5])");
  text += R"(, {"comment":"names by hand"}, 7])";
  const auto path = vision::icon_store_path("game.exe");
  std::filesystem::create_directories(path.parent_path());
  ASSERT_TRUE(os::write_file_bytes(path, text, false));

  // Forgetting nothing, or passing every icon over, leaves the file alone.
  const auto long_ago = std::filesystem::last_write_time(path) - std::chrono::hours(24);
  std::filesystem::last_write_time(path, long_ago);
  EXPECT_EQ(label(R"({"{star}": ""})"), StepOutcome::done("Game.exe: 0 icon name(s) saved (3 known)"));
  EXPECT_EQ(label(R"({"{small}": "Tiny"})"), StepOutcome::done("Game.exe: 0 icon name(s) saved (3 known)"));
  EXPECT_EQ(testing::read_bytes(path), text);
  EXPECT_EQ(std::filesystem::last_write_time(path), long_ago);

  EXPECT_EQ(label(R"({"{gear}": "Gear"})"), StepOutcome::done("Game.exe: 1 icon name(s) saved (4 known)"));
  const std::string after = testing::read_bytes(vision::icon_store_path("game.exe"));
  ASSERT_TRUE(after.starts_with(text.substr(0, text.size() - 1) + ", {\"label\": \"Gear\", \"png\": \""))
      << after.size() << " bytes, " << text.size() << " before";
  const auto doc = nlohmann::json::parse(after);
  ASSERT_EQ(doc.size(), stored.size() + 3);
  auto png = base64_decode(doc.back()["png"].get<std::string>());
  ASSERT_TRUE(png);
  auto gear_picture = gfx::decode_rgb(*png);
  ASSERT_TRUE(gear_picture);
  EXPECT_EQ(gear_picture->width, 24u);
}

// Two icons drawn alike but for their centres' colours are two icons: naming one never forgets the
// other.
TEST_F(LabelIconsTest, AnIconAlikeButForItsColourIsAnotherIcon) {
  auto framed = [&](MapRect r, std::array<std::uint8_t, 3> centre) {
    paint(r, [centre](std::int64_t x, std::int64_t y) {
      if (x < 2 || y < 2 || x >= 26 || y >= 26) return std::array<std::uint8_t, 3>{0x80, 0x80, 0x80};
      if (x >= 8 && x < 20 && y >= 8 && y < 20) return centre;
      return std::array<std::uint8_t, 3>{0xE8, 0xE8, 0xE8};
    });
  };
  const MapRect ruby{100, 300, 128, 328}, sun{200, 300, 228, 328};
  framed(ruby, {0x20, 0x40, 0xC0});  // blue, green, red
  framed(sun, {0x20, 0x70, 0xC0});
  fake().pixels = {pixel("ruby", ruby), pixel("sun", sun)};
  map::refresh_map_if_stale(engine(), false, true, std::nullopt);
  auto labelled = [&](MapRect r, const char* name) {
    tools::LabelIconsArgs args;
    args.labels.emplace_back(id_of(std::to_string(r.left)), name);
    args.app = "Game.exe";
    return label_icons_tool(engine(), std::move(args));
  };
  EXPECT_EQ(labelled(ruby, "Ruby"), StepOutcome::done("Game.exe: 1 icon name(s) saved (1 known)"));
  EXPECT_EQ(labelled(sun, "Sun"), StepOutcome::done("Game.exe: 1 icon name(s) saved (2 known)"));
  EXPECT_EQ(labels(), (std::vector<std::string>{"Ruby", "Sun"}));
  // The same icon again is the same icon: renamed.
  EXPECT_EQ(labelled(ruby, "Garnet"), StepOutcome::done("Game.exe: 1 icon name(s) saved (2 known)"));
  EXPECT_EQ(labels(), (std::vector<std::string>{"Sun", "Garnet"}));
}

// The pixel pass's own picture of the window is the one to learn from; the desktop frame serves
// only when the pass kept none of this window.
TEST_F(LabelIconsTest, ThePixelPassPictureComesBeforeTheDesktopFrame) {
  printwin::WindowPicture kept{capture.frame->pixels, kFrameW, kFrameH, 0, 0};
  capture.frame.reset();
  auto keep = [&](map::WindowHandle window) {
    std::lock_guard lock(engine().state_lock);
    if (!engine().state.vision_cache) engine().state.vision_cache.emplace();
    engine().state.vision_cache->window_picture = kept;
    engine().state.printed_fg_window = window;
  };
  keep(game + 1);
  EXPECT_EQ(
      label(R"({"{gear}": "Gear"})"),
      StepOutcome::failed("RuntimeError: no picture of the window to learn from; read it with screen first"));
  keep(game);
  EXPECT_EQ(label(R"({"{gear}": "Gear"})"), StepOutcome::done("Game.exe: 1 icon name(s) saved (1 known)"));
}

TEST_F(LabelIconsTest, TheFileIsWrittenWholeOrNotAtAll) {
  ASSERT_EQ(label(R"({"{gear}": "Gear"})").kind, StepOutcome::Kind::Done);
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(appdata.data() / "apps"))
    files.push_back(os::path_to_utf8(entry.path().filename()));
  EXPECT_EQ(files, std::vector<std::string>{"game.exe.icons.json"});
  const std::string before = testing::read_bytes(vision::icon_store_path("game.exe"));
  // A folder in the way of the rename: the old file stays, nothing else is left behind.
  const auto other = vision::icon_store_path("other.exe");
  std::filesystem::create_directories(other);
  tools::LabelIconsArgs args;
  args.labels.emplace_back(id_of("200"), "Star");
  args.app = "other.exe";
  StepOutcome failed = label_icons_tool(engine(), args);
  EXPECT_TRUE(failed.kind == StepOutcome::Kind::Failed && failed.text.starts_with("OSError: "))
      << failed.text;
  EXPECT_EQ(testing::read_bytes(vision::icon_store_path("game.exe")), before);
  // No picture of the window at all.
  capture.frame.reset();
  EXPECT_EQ(
      label(R"({"{gear}": "Gear"})"),
      StepOutcome::failed("RuntimeError: no picture of the window to learn from; read it with screen first"));
}

}  // namespace
}  // namespace talvoro::notes
