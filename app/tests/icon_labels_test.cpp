#include "vision/icon_labels.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "../../engine/tests/temp_folder.h"
#include "base/base64.h"
#include "gfx/image_file.h"

namespace talvoro::vision {
namespace {

using compose::VisionElement;
using Json = nlohmann::json;

// A picture of blue, green, red pixels, as stored icons are.
struct Bgr {
  std::size_t width = 0, height = 0;
  std::vector<std::uint8_t> px;
  Bgr(std::size_t w, std::size_t h, std::uint32_t rgb = 0x808080) : width(w), height(h), px(w * h * 3) {
    for (std::size_t i = 0; i < w * h; ++i) set(i % w, i / w, rgb);
  }
  void set(std::size_t x, std::size_t y, std::uint32_t rgb) {
    std::uint8_t* p = &px[(y * width + x) * 3];
    p[0] = std::uint8_t(rgb);
    p[1] = std::uint8_t(rgb >> 8);
    p[2] = std::uint8_t(rgb >> 16);
  }
};

// Red and blue squares of 4 pixels; `flaw` paints one pixel white.
Bgr checker(std::size_t side, bool flaw = false) {
  Bgr b(side, side);
  for (std::size_t y = 0; y < side; ++y) {
    for (std::size_t x = 0; x < side; ++x) b.set(x, y, ((x / 4 + y / 4) % 2) ? 0x0000FF : 0xFF0000);
  }
  if (flaw) b.set(side / 2, side / 2, 0xFFFFFF);
  return b;
}

// Rows of red and blue, one pixel each: the checker's mean colour, none of its shape.
Bgr stripes(std::size_t side) {
  Bgr b(side, side);
  for (std::size_t y = 0; y < side; ++y) {
    for (std::size_t x = 0; x < side; ++x) b.set(x, y, y % 2 ? 0x0000FF : 0xFF0000);
  }
  return b;
}

// A window picture (BGRA) of grey with pictures drawn into it.
struct Screen {
  std::size_t width, height;
  std::vector<std::uint8_t> px;
  Screen(std::size_t w, std::size_t h) : width(w), height(h), px(w * h * 4, 0x80) {}
  void draw(const Bgr& b, std::size_t x0, std::size_t y0) {
    for (std::size_t y = 0; y < b.height; ++y) {
      for (std::size_t x = 0; x < b.width; ++x) {
        std::uint8_t* d = &px[((y0 + y) * width + x0 + x) * 4];
        const std::uint8_t* s = &b.px[(y * b.width + x) * 3];
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
        d[3] = 255;
      }
    }
  }
};

class IconLabelsTest : public ::testing::Test {
 protected:
  // The picture as a real image file of that extension, in Base64.
  std::string encoded(const Bgr& b, const char* ext = ".png") {
    std::vector<std::uint8_t> rgba(b.width * b.height * 4);
    for (std::size_t i = 0; i < b.width * b.height; ++i) {
      rgba[i * 4] = b.px[i * 3 + 2];
      rgba[i * 4 + 1] = b.px[i * 3 + 1];
      rgba[i * 4 + 2] = b.px[i * 3];
      rgba[i * 4 + 3] = 255;
    }
    const std::filesystem::path file = appdata_.root() / (std::string("icon") + ext);
    EXPECT_TRUE(gfx::write_image_file(file, rgba, std::uint32_t(b.width), std::uint32_t(b.height)));
    std::string bytes = *os::read_file_bytes(file);
    return base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  }
  Json entry(const std::string& label, const Bgr& b) { return Json{{"label", label}, {"png", encoded(b)}}; }
  void write_store(const std::string& app, const Json& doc) { write_text(app, doc.dump()); }
  void write_text(const std::string& app, const std::string& text) {
    const std::filesystem::path path = icon_store_path(app);
    // Every save is a new modification time, even within the file system's time granularity.
    static std::filesystem::file_time_type stamp = std::filesystem::file_time_type::clock::now();
    talvoro::testing::write_bytes(path, text);
    stamp += std::chrono::seconds(1);
    std::filesystem::last_write_time(path, stamp);
  }
  std::vector<std::string> labels(const std::string& app) {
    std::vector<std::string> out;
    for (const IconLabel& i : *load_icon_store(app)) out.push_back(i.label);
    return out;
  }
  static VisionElement element(std::string role, std::string name, std::int64_t x1, std::int64_t y1,
                               std::int64_t x2, std::int64_t y2) {
    return VisionElement{
        "k:" + name + role, std::move(role), std::move(name), {}, std::nullopt, x1, y1, x2, y2, 0};
  }
  // Labels the elements at the picture's origin and gives their names afterwards.
  std::vector<std::string> named(const std::string& app, std::vector<VisionElement> elements, const Screen& s,
                                 std::int64_t ox = 0, std::int64_t oy = 0) {
    label_known_icons(app, elements, s.px, s.width, s.height, ox, oy);
    std::vector<std::string> out;
    for (const VisionElement& e : elements) out.push_back(e.name);
    return out;
  }

  talvoro::testing::TempAppData appdata_;
};

TEST_F(IconLabelsTest, TheStoreFileIsReadWholeAndBadEntriesAreLeftOut) {
  EXPECT_EQ(icon_store_path("Game.EXE"), appdata_.data() / "apps" / "game.exe.icons.json");
  EXPECT_TRUE(load_icon_store("nofile.exe")->empty());

  const Bgr potion = checker(32);
  // A picture whose file length is no multiple of 3, so that its Base64 text ends in fill.
  std::string unpadded;
  for (std::size_t side = 32; unpadded.empty() || unpadded.back() != '='; ++side)
    unpadded = encoded(checker(side));
  while (unpadded.back() == '=') unpadded.pop_back();
  const std::string not_a_picture =
      base64_encode(std::span(reinterpret_cast<const std::uint8_t*>("hello"), 5));
  Json doc = Json::array({entry("Potion", potion), 5, Json{{"label", 3}, {"png", encoded(potion)}},
                          Json{{"label", "bad base64"}, {"png", "!!!!"}},
                          Json{{"label", "no fill"}, {"png", unpadded}},
                          Json{{"label", "jpeg"}, {"png", encoded(checker(16), ".jpg")}},
                          Json{{"label", "text"}, {"png", not_a_picture}}, entry("", stripes(8)),
                          entry("wide", Bgr(4097, 1)), entry("widest kept", Bgr(4096, 1)),
                          Json{{"label", "tall jpeg"}, {"png", encoded(Bgr(8, 4097), ".jpg")}}});
  write_store("game.exe", doc);
  EXPECT_EQ(labels("game.exe"), (std::vector<std::string>{"Potion", "jpeg", "", "widest kept"}));
  const IconLabel& first = load_icon_store("game.exe")->front();
  EXPECT_EQ(std::make_pair(first.width, first.height), std::make_pair(std::uint64_t{32}, std::uint64_t{32}));
  EXPECT_EQ(std::vector<std::uint8_t>(first.picture.begin(), first.picture.begin() + 3),
            (std::vector<std::uint8_t>{0, 0, 255}));  // red, in blue-green-red order
  EXPECT_DOUBLE_EQ(first.mean[0], 127.5);
  EXPECT_DOUBLE_EQ(first.mean[1], 0);
  EXPECT_DOUBLE_EQ(first.mean[2], 127.5);

  // An unchanged file is not read again; one saved again, with the same text, is.
  IconList kept = load_icon_store("game.exe");
  EXPECT_EQ(load_icon_store("game.exe"), kept);
  write_store("game.exe", doc);
  EXPECT_NE(load_icon_store("game.exe"), kept);

  const std::string whole = Json::array({entry("Potion", potion)}).dump();
  const std::pair<const char*, std::string> unusable[] = {
      {"one object cut short", whole.substr(0, whole.size() - 3) + "},{\"label\":\"x\"}]"},
      {"not an array", Json{{"label", "Potion"}, {"png", encoded(potion)}}.dump()},
      {"not UTF-8", "[{\"label\":\"\xff\",\"png\":\"\"}]"},
      {"nested beyond reason", std::string(100, '[') + std::string(100, ']')},
      {"empty", ""},
  };
  for (const auto& [what, text] : unusable) {
    write_text("broken.exe", whole);
    ASSERT_EQ(labels("broken.exe").size(), 1u);
    write_text("broken.exe", text);
    EXPECT_TRUE(labels("broken.exe").empty()) << what;
  }
}

// The newest records are read first, so that a name just saved past the budget still counts; a
// picture past the budget is left out, and an older one that still fits is read.
TEST_F(IconLabelsTest, RecordsPastTheBudgetAreLeftOutWithOneLogLine) {
  const Json doc = Json::array({entry("z", checker(8)), entry("a", checker(32)), entry("b", checker(32)),
                                entry("c", checker(32)), entry("d", checker(8))});
  ::testing::internal::CaptureStderr();
  std::size_t not_read = 99;
  std::vector<IconLabel> icons = read_icon_labels(doc.dump(), "game.exe", 2 * 32 * 32 * 3 + 100, &not_read);
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(icons.size(), 3u);
  EXPECT_EQ(icons[0].label, "z");
  EXPECT_EQ(icons[0].record, 0u);
  EXPECT_EQ(icons[1].label, "c");
  EXPECT_EQ(icons[1].record, 3u);
  EXPECT_EQ(icons[2].label, "d");
  EXPECT_EQ(not_read, 2u);
  EXPECT_NE(log.find("talvoro: icon labels of game.exe: 2 pictures left out, the pictures would "
                     "take more than 6244 bytes\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
  EXPECT_EQ(read_icon_labels(doc.dump(), "game.exe", kIconStoreBudget, &not_read).size(), 5u);
  EXPECT_EQ(not_read, 0u);
}

TEST_F(IconLabelsTest, UnnamedElementsAndCountBadgesTakeTheLabel) {
  Screen screen(400, 300);
  screen.draw(checker(32), 100, 100);
  write_store("game.exe", Json::array({entry("Potion", checker(32))}));
  struct Case {
    std::string role, name, after;
  };
  const Case cases[] = {
      {"icon", "", "Potion"},
      {"icon", "3", "Potion ×3"},
      {"icon", "x3", "Potion ×3"},
      {"icon", "×12", "Potion ×12"},
      {"icon", " 7 ", "Potion ×7"},
      {"button", "", "Potion"},
      {"control", "", "Potion"},
      {"icon", "12345", "12345"},
      {"icon", "OK", "OK"},
      {"icon", "   ", "   "},
      {"icon", "x", "x"},
      {"icon", "X3", "X3"},
      {"text", "", ""},
      {"edit", "", ""},
      {"Icon", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(named("game.exe", {element(c.role, c.name, 100, 100, 132, 132)}, screen),
              (std::vector<std::string>{c.after}))
        << c.role << " " << c.name;
  }
  // The renames name the elements by key, in order; the picture's origin places the crop.
  std::vector<VisionElement> elements = {element("icon", "", 150, 140, 182, 172),
                                         element("icon", "2", 0, 0, 20, 20),
                                         element("icon", "", 2000, 2000, 2032, 2032)};
  EXPECT_EQ(label_known_icons("game.exe", elements, screen.px, screen.width, screen.height, 50, 40),
            (std::vector<IconRename>{{"k:icon", "Potion"}}));
  EXPECT_EQ(elements[1].name, "2");
  EXPECT_EQ(elements[2].name, "");
  // An application without icons reads no picture at all.
  EXPECT_TRUE(label_known_icons("other.exe", elements, {}, 0, 0, 0, 0).empty());
}

// Icons drawn alike but for the colour of their centres: the correlation of the whole crops finds
// the same shape in each, their inner parts tell them apart.
TEST_F(IconLabelsTest, IconsAlikeButForTheirColoursKeepTheirOwnNames) {
  auto framed = [](std::uint32_t centre) {
    Bgr b(28, 28, 0x808080);
    for (std::size_t y = 2; y < 26; ++y)
      for (std::size_t x = 2; x < 26; ++x)
        b.set(x, y, (x >= 8 && x < 20 && y >= 8 && y < 20) ? centre : 0xE8E8E8);
    return b;
  };
  // What label_icons keeps of a 28-pixel icon: its centre, 16 x 16.
  auto stored = [](const Bgr& icon) {
    Bgr out(16, 16);
    for (std::size_t y = 0; y < 16; ++y)
      for (std::size_t x = 0; x < 16; ++x) {
        const std::uint8_t* p = &icon.px[((y + 6) * icon.width + x + 6) * 3];
        out.set(x, y, std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0]);
      }
    return out;
  };
  const std::uint32_t ruby = 0xC04020, sapphire = 0x2060C0, emerald = 0x208040, sun = 0xC07020;
  Screen screen(400, 300);
  const std::uint32_t shown[] = {ruby, sapphire, emerald, sun, ruby};
  std::vector<VisionElement> elements;
  for (std::size_t i = 0; i < std::size(shown); ++i) {
    screen.draw(framed(shown[i]), 20 + 36 * i, 40);
    elements.push_back(element("icon", "", 20 + 36 * i, 40, 48 + 36 * i, 68));
    elements.back().key += std::to_string(i);
  }
  write_store("gems.exe", Json::array({entry("Ruby", stored(framed(ruby))),
                                       entry("Sapphire", stored(framed(sapphire)))}));
  EXPECT_EQ(named("gems.exe", elements, screen),
            (std::vector<std::string>{"Ruby", "Sapphire", "", "", "Ruby"}));
}

TEST_F(IconLabelsTest, TheBestOfTheEightNearestInColour) {
  Screen screen(400, 300);
  screen.draw(checker(32), 100, 100);
  // The element's crop: its box and 4 pixels (15 % of 32) around it, 40 x 40.
  Bgr crop(40, 40);
  const Bgr icon = checker(32);
  for (std::size_t y = 0; y < 32; ++y) {
    for (std::size_t x = 0; x < 32; ++x) {
      const std::uint8_t* s = &icon.px[(y * 32 + x) * 3];
      crop.set(x + 4, y + 4, std::uint32_t(s[2]) << 16 | std::uint32_t(s[1]) << 8 | s[0]);
    }
  }
  Bgr wider(41, 40);
  for (std::size_t y = 0; y < 40; ++y) {
    for (std::size_t x = 0; x < 40; ++x) {
      const std::uint8_t* s = &crop.px[(y * 40 + x) * 3];
      wider.set(x, y, std::uint32_t(s[2]) << 16 | std::uint32_t(s[1]) << 8 | s[0]);
    }
  }
  Json decoys = Json::array();
  for (int i = 0; i < 8; ++i) decoys.push_back(entry("stripes", stripes(8)));
  Json seven = Json::array();
  for (int i = 0; i < 7; ++i) seven.push_back(entry("stripes", stripes(8)));
  struct Case {
    const char* what;
    Json store;
    std::string after;
  };
  std::vector<Case> cases = {
      {"the whole crop matches", Json::array({entry("Crop", crop)}), "Crop"},
      {"one pixel wider than the crop cannot match", Json::array({entry("Wider", wider)}), ""},
      {"an empty label that matches best leaves the name",
       Json::array({entry("", checker(32)), entry("Flawed", checker(32, true))}), ""},
      {"equal scores: the later one", Json::array({entry("A", checker(32)), entry("B", checker(32))}), "B"},
      {"the ninth nearest in colour is never tried", decoys, ""},
      {"the eighth is", seven, "Potion"},
  };
  cases[4].store.push_back(entry("Potion", checker(32)));
  cases[5].store.push_back(entry("Potion", checker(32)));
  int app = 0;
  for (const Case& c : cases) {
    const std::string exe = "case" + std::to_string(app++) + ".exe";
    write_store(exe, c.store);
    EXPECT_EQ(named(exe, {element("icon", "", 100, 100, 132, 132)}, screen),
              (std::vector<std::string>{c.after}))
        << c.what;
  }
}

TEST_F(IconLabelsTest, MatchResultsAreRememberedUntilTheFileChanges) {
  Screen screen(400, 300);
  screen.draw(checker(32), 100, 100);
  screen.draw(stripes(32), 200, 100);
  write_store("cache.exe", Json::array({entry("Potion", checker(32))}));
  const std::size_t before = icon_match_cache_size();
  std::vector<VisionElement> both = {element("icon", "", 100, 100, 132, 132),
                                     element("icon", "", 200, 100, 232, 132)};
  EXPECT_EQ(named("cache.exe", both, screen), (std::vector<std::string>{"Potion", ""}));
  EXPECT_EQ(icon_match_cache_size(), before + 2) << "the failure to match is remembered as well";
  EXPECT_EQ(named("cache.exe", both, screen), (std::vector<std::string>{"Potion", ""}));
  EXPECT_EQ(icon_match_cache_size(), before + 2);
  // Saving the file forgets them: the stripes are now known.
  write_store("cache.exe", Json::array({entry("Potion", checker(32)), entry("Stripes", stripes(32))}));
  EXPECT_EQ(named("cache.exe", both, screen), (std::vector<std::string>{"Potion", "Stripes"}));
  EXPECT_EQ(icon_match_cache_size(), before + 2);
}

}  // namespace
}  // namespace talvoro::vision
