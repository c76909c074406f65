#include "ocr/overlay_mask.h"

#include <gtest/gtest.h>

#include <array>

namespace talvoro::read {
namespace {

using Rgb = std::array<std::uint8_t, 3>;

// A picture of 3 bytes per pixel whose every pixel has the colour that `at` gives.
template <typename F>
std::vector<std::uint8_t> picture(std::uint32_t w, std::uint32_t h, F at) {
  std::vector<std::uint8_t> px(std::size_t{w} * h * 3);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      const Rgb c = at(x, y);
      std::copy(c.begin(), c.end(), px.begin() + (std::size_t{y} * w + x) * 3);
    }
  return px;
}

Rgb pixel(const std::vector<std::uint8_t>& px, std::uint32_t w, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = &px[(std::size_t{y} * w + x) * 3];
  return {p[0], p[1], p[2]};
}

// An overlay at `rect` whose pixels are premultiplied orange at the alpha that `alpha` gives.
template <typename F>
PlacedOverlay overlay(map::MapRect rect, std::uint8_t opacity, F alpha) {
  auto f = std::make_shared<capture::OverlayFootprint>();
  f->width = static_cast<std::int32_t>(rect.right - rect.left);
  f->height = static_cast<std::int32_t>(rect.bottom - rect.top);
  f->opacity = opacity;
  for (std::int32_t y = 0; y < f->height; ++y)
    for (std::int32_t x = 0; x < f->width; ++x) {
      const unsigned a = alpha(x, y);
      f->bgra.insert(f->bgra.end(), {std::uint8_t(30 * a / 255), std::uint8_t(130 * a / 255),
                                     std::uint8_t(245 * a / 255), std::uint8_t(a)});
    }
  return PlacedOverlay{rect, f};
}

// What the screen shows: the overlay composed over the picture, as a layered window is.
void compose(std::vector<std::uint8_t>& px, std::uint32_t w, const PlacedOverlay& o) {
  const capture::OverlayFootprint& f = *o.footprint;
  for (std::int32_t y = 0; y < f.height; ++y)
    for (std::int32_t x = 0; x < f.width; ++x) {
      const std::size_t at = std::size_t(y) * f.width + x;
      const unsigned a = unsigned{f.bgra[at * 4 + 3]} * f.opacity / 255;
      std::uint8_t* p = &px[((o.rect.top + y) * w + o.rect.left + x) * 3];
      for (int c = 0; c < 3; ++c)
        p[c] = std::uint8_t(
            std::min(255u, (f.bgra[at * 4 + c] * unsigned{f.opacity} + p[c] * (255 - a) + 127) / 255));
    }
}

TEST(OverlayMask, TintsAreTakenBackAndWhatIsCoveredTakesTheColoursAround) {
  const std::uint32_t w = 40, h = 20;
  // A picture in steps of grey from left to right, with a dark word-like stroke at column 12.
  auto scene = [](std::uint32_t x, std::uint32_t) {
    const auto v = static_cast<std::uint8_t>(x == 12 ? 20 : 100 + x * 3);
    return Rgb{v, v, v};
  };
  const std::vector<std::uint8_t> below = picture(w, h, scene);
  // A tint of alpha 60 over columns 8 to 15; an opaque bar over columns 20 to 29 of rows 5 to 9;
  // rows 15 to 19 covered whole.
  const PlacedOverlay tint = overlay({8, 0, 16, 20}, 255, [](int, int) { return 60; });
  const PlacedOverlay bar = overlay({20, 5, 30, 10}, 255, [](int, int) { return 255; });
  const PlacedOverlay band = overlay({0, 15, 40, 20}, 200, [](int, int) { return 255; });
  std::vector<std::uint8_t> seen = below;
  for (const PlacedOverlay* o : {&tint, &bar, &band}) compose(seen, w, *o);

  std::vector<std::uint8_t> read = seen;
  EXPECT_TRUE(paint_out_overlays(read, 3, w, h, 0, 0, {tint, bar, band}));
  // Under the tint, the picture as it was, the stroke included.
  for (std::uint32_t x = 8; x < 16; ++x) {
    const Rgb want = scene(x, 3), got = pixel(read, w, x, 3);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], want[c], 1) << x;
  }
  // Under the bar, the greys of columns 19 and 30 blended along it.
  EXPECT_EQ(pixel(read, w, 20, 7), (Rgb{160, 160, 160}));
  EXPECT_EQ(pixel(read, w, 29, 7), (Rgb{187, 187, 187}));
  // Rows covered whole take row 14.
  EXPECT_EQ(pixel(read, w, 5, 17), pixel(read, w, 5, 14));
  EXPECT_EQ(pixel(read, w, 5, 17), scene(5, 14));
  // Elsewhere nothing changed.
  EXPECT_EQ(pixel(read, w, 35, 2), pixel(below, w, 35, 2));

  // A picture of 4 bytes per pixel with its origin on screen: the same overlays, one pixel apart.
  std::vector<std::uint8_t> bgra;
  for (std::size_t i = 0; i < seen.size(); i += 3)
    bgra.insert(bgra.end(), {seen[i], seen[i + 1], seen[i + 2], 9});
  EXPECT_TRUE(paint_out_overlays(bgra, 4, w, h, 0, 0, {bar}));
  EXPECT_EQ(bgra[(7 * w + 20) * 4 + 3], 9) << "the fourth byte is left alone";
  std::vector<std::uint8_t> away = seen;
  EXPECT_FALSE(paint_out_overlays(away, 3, w, h, 100, 100, {tint, bar, band}));
  EXPECT_EQ(away, seen);
  // An overlay clear everywhere covers nothing.
  EXPECT_FALSE(
      paint_out_overlays(away, 3, w, h, 0, 0, {overlay({0, 0, 40, 20}, 255, [](int, int) { return 0; })}));
}

}  // namespace
}  // namespace talvoro::read
