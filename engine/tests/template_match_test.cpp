#include "cv/template_match.h"

#include <gtest/gtest.h>

#include <vector>

#include "painted_picture.h"

namespace talvoro::cv {
namespace {

using testing::noise_picture;
using testing::Painted;

std::vector<std::uint8_t> crop_bgr(const Painted& p, std::size_t x, std::size_t y, std::size_t w,
                                   std::size_t h) {
  std::vector<std::uint8_t> out;
  const std::vector<std::uint8_t> all = p.bgr();
  for (std::size_t r = 0; r < h; ++r) {
    const std::uint8_t* row = &all[((y + r) * p.width + x) * 3];
    out.insert(out.end(), row, row + w * 3);
  }
  return out;
}

TEST(MatchTemplate, SizeChecksAndFlatPictures) {
  const Painted pic = noise_picture(20, 10, 7);
  const std::vector<std::uint8_t> bgr = pic.bgr();
  const std::vector<std::uint8_t> tmpl = crop_bgr(pic, 3, 2, 6, 5);
  std::vector<std::uint8_t> short_picture = bgr;
  short_picture.pop_back();
  const std::vector<std::uint8_t> flat_template(6 * 5 * 3, 77);
  const std::vector<std::uint8_t> flat_picture(20 * 10 * 3, 200);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> picture;
    std::size_t ph, pw;
    std::vector<std::uint8_t> templ;
    std::size_t th, tw;
    double want;
  } cases[] = {
      {"a template one row taller than the picture", bgr, 10, 20, crop_bgr(pic, 0, 0, 4, 10), 11, 4, -1.0},
      {"a template of width 0", bgr, 10, 20, {}, 5, 0, -1.0},
      {"a picture buffer one byte short", short_picture, 10, 20, tmpl, 5, 6, -1.0},
      {"a template buffer that does not match its size", bgr, 10, 20, tmpl, 5, 5, -1.0},
      {"a flat template matches anything", bgr, 10, 20, flat_template, 5, 6, 1.0},
      {"a flat picture gives 0 everywhere", flat_picture, 10, 20, tmpl, 5, 6, 0.0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(match_template(c.picture, c.ph, c.pw, c.templ, c.th, c.tw), c.want) << c.name;
  }
}

TEST(MatchTemplate, FindsTheTemplateAndScoresItsNegativeAsMinusOne) {
  const Painted pic = noise_picture(60, 40, 11);
  const std::vector<std::uint8_t> bgr = pic.bgr();

  // The same size: one position, 1.0 up to rounding and never more.
  const double same = match_template(bgr, 40, 60, bgr, 40, 60);
  EXPECT_NEAR(same, 1.0, 1e-6);
  EXPECT_LE(same, 1.0);

  // A crop is found wherever it lies, also at the last column and row.
  for (auto [x, y] : {std::pair<std::size_t, std::size_t>{0, 0}, {17, 9}, {44, 24}}) {
    EXPECT_NEAR(match_template(bgr, 40, 60, crop_bgr(pic, x, y, 16, 16), 16, 16), 1.0, 1e-6) << x << "," << y;
  }

  // Every value v turned into 255 - v correlates perfectly negatively.
  std::vector<std::uint8_t> inverted = bgr;
  for (std::uint8_t& v : inverted) v = static_cast<std::uint8_t>(255 - v);
  EXPECT_NEAR(match_template(inverted, 40, 60, bgr, 40, 60), -1.0, 1e-6);

  // Another pattern of noise stays far below any acceptance threshold.
  const Painted other = noise_picture(16, 16, 99);
  EXPECT_LT(match_template(bgr, 40, 60, other.bgr(), 16, 16), 0.5);
}

TEST(MatchTemplate, AnIconOnAnotherBackgroundIsStillFound) {
  // A small dark icon with a light ring, pasted on a mid-gray panel: the correlation is zero-mean,
  // so the brightness of the surroundings does not matter.
  Painted icon(12, 12, 0xf0f0f0);
  icon.fill(3, 3, 9, 9, 0x203080);
  icon.fill(5, 5, 7, 7, 0xffffff);
  Painted panel(50, 30, 0x808080);
  for (std::size_t y = 0; y < 12; ++y) {
    for (std::size_t x = 0; x < 12; ++x) {
      const std::uint8_t* p = &icon.bgra[(y * 12 + x) * 4];
      panel.set(static_cast<std::int64_t>(30 + x), static_cast<std::int64_t>(10 + y),
                (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0]);
    }
  }
  panel.keep("template_icon_on_panel");
  EXPECT_NEAR(match_template(panel.bgr(), 30, 50, icon.bgr(), 12, 12), 1.0, 1e-6);
}

}  // namespace
}  // namespace talvoro::cv
