#include "overlay/highlight_drawing.h"

#include <algorithm>
#include <cmath>

#include "base/bidi.h"
#include "base/utf.h"
#include "os/system_dpi.h"
#include "overlay/overlay_paint.h"
#include "gfx/coverage.h"
#include "gfx/fonts.h"
#include "gfx/image_file.h"
#include "gfx/nearest.h"

namespace talvoro::overlay {

namespace {

using gfx::trunc_i32;

constexpr double kOrange[3] = {255, 122, 0};
constexpr double kWhite[3] = {255, 255, 255};

// Abramowitz and Stegun 7.1.26, good to about 1.5e-7.
double erf_as(double x) {
  double s = x < 0 ? -1 : 1;
  x = std::fabs(x);
  double t = 1 / (1 + 0.3275911 * x);
  double y =
      1 - (((((1.061405429 * t - 1.453152027) * t) + 1.421413741) * t - 0.284496736) * t + 0.254829592) * t *
              std::exp(-x * x);
  return s * y;
}

double normal_cdf(double x) {
  return 0.5 * (1 + erf_as(x / std::sqrt(2.0)));
}

// Signed distance from p to a rounded box with centre c, half size h and corner radius r.
double rounded_box_distance(double px, double py, double cx, double cy, double hx, double hy, double r) {
  double qx = std::fabs(px - cx) - (hx - r), qy = std::fabs(py - cy) - (hy - r);
  double ox = std::max(qx, 0.0), oy = std::max(qy, 0.0);
  return std::min(std::max(qx, qy), 0.0) + std::sqrt(ox * ox + oy * oy) - r;
}

// Straight-alpha over.
void over(float* px, double alpha, const double colour[3]) {
  if (alpha <= 0) return;
  alpha = std::min(alpha, 1.0);
  double a = px[3], na = a * (1 - alpha) + alpha;
  if (na > 0)
    for (int c = 0; c < 3; ++c)
      px[c] = static_cast<float>((px[c] * a * (1 - alpha) + colour[c] * alpha) / na);
  px[3] = static_cast<float>(na);
}

// The glow's alpha by the distance to the frame, 2/3 (Φ(-d/σ) - Φ(-(d + 3B)/σ)), sampled every
// 1/64 pixel and read with linear interpolation: two normal distributions per pixel cost more
// than the rest of the frame.
class GlowTable {
 public:
  GlowTable(double sigma, double bw, double from, double to) : from_(from) {
    const std::size_t n = static_cast<std::size_t>((to - from) * kSteps) + 2;
    values_.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      const double d = from + static_cast<double>(i) / kSteps;
      values_[i] = 2.0 / 3.0 * (normal_cdf(-d / sigma) - normal_cdf(-(d + 3 * bw) / sigma));
    }
  }
  double at(double d) const {
    const double t = (d - from_) * kSteps;
    const auto i = std::min(static_cast<std::size_t>(std::max(t, 0.0)), values_.size() - 2);
    const double f = t - static_cast<double>(i);
    return values_[i] + (values_[i + 1] - values_[i]) * f;
  }

 private:
  static constexpr double kSteps = 64;
  double from_;
  std::vector<double> values_;
};

struct LabelPixel {
  std::int32_t dx, dy;
  float coverage;
};

}  // namespace

HighlightMetrics highlight_metrics(double s) {
  std::int32_t line = trunc_i32(3 * s);
  return {trunc_i32(4 * s),     trunc_i32(14 * s), line < 4 ? 3 : line, 8 * s,
          std::max(6 * s, 1.0), trunc_i32(26 * s), trunc_i32(6 * s),    trunc_i32(10 * s)};
}

HighlightImage draw_highlight(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom,
                              std::optional<std::string_view> label, double s) {
  HighlightMetrics m = highlight_metrics(s);
  const std::int64_t G = m.margin, P = m.glow_room, B = m.line, Hc = m.capsule_h, gap = m.gap;
  const std::int64_t tw = std::int64_t{right} - left, th = std::int64_t{bottom} - top;

  // The label's glyph coverage, relative to a pen at (0, 0) on the baseline.
  std::vector<LabelPixel> glyphs;
  double advance = 0, middle = 0;
  const gfx::FontFace* face = label ? gfx::overlay_fonts().bold.get() : nullptr;
  if (label && face) {
    double size = 13 * s, f = size / face->units_per_em();
    const std::string shown = visual_line_utf8(*label);
    for (std::size_t pos = 0; pos < shown.size();) {
      const overlay::CharGlyph cg = overlay::char_glyph(*face, next_code_point(shown, pos));
      if (!cg.face) continue;
      const double fg = size / cg.face->units_per_em();
      gfx::Path path = cg.face->glyph_path(cg.glyph, static_cast<float>(fg), static_cast<float>(advance), 0);
      advance += cg.advance * fg;
      if (!cg.outline || path.empty()) continue;
      auto lines = gfx::flatten(path, gfx::Transform::identity(), 0.05f);
      float minx = INFINITY, miny = INFINITY, maxx = -INFINITY, maxy = -INFINITY;
      for (const auto& l : lines)
        for (auto p : l.points) {
          minx = std::min(minx, p.x), miny = std::min(miny, p.y);
          maxx = std::max(maxx, p.x), maxy = std::max(maxy, p.y);
        }
      if (!(minx <= maxx)) continue;
      int x0 = static_cast<int>(std::floor(minx)), y0 = static_cast<int>(std::floor(miny));
      gfx::CoverageAccumulator acc(x0, y0, static_cast<int>(std::ceil(maxx)) - x0,
                                   static_cast<int>(std::ceil(maxy)) - y0);
      for (const auto& l : lines) acc.add_contour(l.points);
      acc.for_each([&](int x, int y, float c) {
        if (c > 0) glyphs.push_back({x, y, c});
      });
    }
    middle = (face->ascender() + face->descender()) / 2.0 * f;
  }
  const std::int64_t Wc = trunc_i32(advance) + trunc_i32(20 * s);

  std::int64_t width, height, T = 0;
  bool above = false;
  if (!label) {
    width = 2 * (G + P) + tw;
    height = 2 * (G + P) + th;
  } else {
    width = std::max(Wc + 2 * P, 2 * (G + P) + tw);
    height = 2 * (G + P) + Hc + gap + th;
    above = std::int64_t{top} - Hc - P >= 1;
    if (above) T = Hc + gap;
  }
  HighlightImage img;
  img.width = static_cast<std::uint32_t>(std::clamp<std::int64_t>(width, 1, 0x7FFFFFFF));
  img.height = static_cast<std::uint32_t>(std::clamp<std::int64_t>(height, 1, 0x7FFFFFFF));
  img.pixels.assign(std::size_t{img.width} * img.height * 4, 0.0f);
  img.origin_x = static_cast<std::int32_t>(std::int64_t{left} - G - P);
  img.origin_y = static_cast<std::int32_t>(std::int64_t{top} - G - P - T);

  // The frame's rounded rectangle.
  const double fx0 = static_cast<double>(P), fx1 = static_cast<double>(P + 2 * G + tw);
  const double fy0 = static_cast<double>(P + T), F = static_cast<double>(P + T + 2 * G + th);
  const double fcx = (fx0 + fx1) / 2, fcy = (fy0 + F) / 2, fhx = (fx1 - fx0) / 2, fhy = (F - fy0) / 2;
  const double sigma = m.blur, bw = static_cast<double>(B), glow_band = 6 * sigma;
  const GlowTable glow(sigma, bw, -(3 * bw + glow_band), glow_band);
  for (std::uint32_t y = 0; y < img.height; ++y) {
    for (std::uint32_t x = 0; x < img.width; ++x) {
      float* px = &img.pixels[(std::size_t{y} * img.width + x) * 4];
      double d = rounded_box_distance(x + 0.5, y + 0.5, fcx, fcy, fhx, fhy, m.radius);
      // Six blur widths away from the glow's band its alpha is below 1e-9: outside nothing is
      // drawn, and deep inside only the tint.
      if (d >= glow_band) continue;
      double alpha = 28.0 / 255;
      if (d > -(3 * bw + glow_band)) {
        // Glow, tint and line are all orange over an empty pixel: only the coverage adds up.
        const double inside = std::clamp(0.5 - d, 0.0, 1.0);
        const double glow_a = std::clamp(glow.at(d), 0.0, 1.0), tint_a = inside * 28 / 255,
                     line_a = inside * std::clamp(d + bw + 0.5, 0.0, 1.0);
        alpha = 1 - (1 - glow_a) * (1 - tint_a) * (1 - line_a);
        if (alpha <= 0) continue;
      }
      px[0] = static_cast<float>(kOrange[0]), px[1] = static_cast<float>(kOrange[1]);
      px[2] = static_cast<float>(kOrange[2]), px[3] = static_cast<float>(alpha);
    }
  }

  if (label) {
    const double ct = above ? static_cast<double>(P) : std::trunc(F) + static_cast<double>(gap);
    const double cx0 = static_cast<double>(P), cx1 = static_cast<double>(P + Wc);
    const double hr = static_cast<double>(Hc) / 2;
    for (std::uint32_t y = 0; y < img.height; ++y) {
      if (y + 1 <= ct || y >= ct + Hc) continue;
      for (std::uint32_t x = 0; x < img.width; ++x) {
        if (x + 1 <= cx0 || x >= cx1) continue;
        double d = rounded_box_distance(x + 0.5, y + 0.5, (cx0 + cx1) / 2, ct + hr, (cx1 - cx0) / 2, hr, hr);
        over(&img.pixels[(std::size_t{y} * img.width + x) * 4], std::clamp(0.5 - d, 0.0, 1.0) * 240 / 255,
             kOrange);
      }
    }
    std::int64_t ox = trunc_i32(static_cast<double>(P)) + trunc_i32(10 * s);
    std::int64_t oy = trunc_i32(ct + hr + middle);
    for (const auto& g : glyphs) {
      std::int64_t x = ox + g.dx, y = oy + g.dy;
      if (x < 0 || y < 0 || x >= img.width || y >= img.height) continue;
      over(&img.pixels[(static_cast<std::size_t>(y) * img.width + static_cast<std::size_t>(x)) * 4],
           g.coverage, kWhite);
    }
  }
  return img;
}

std::vector<std::uint8_t> flatten_on_grey(const HighlightImage& image) {
  std::vector<std::uint8_t> out(std::size_t{image.width} * image.height * 4);
  for (std::size_t i = 0; i < std::size_t{image.width} * image.height; ++i) {
    double v = std::clamp(static_cast<double>(image.pixels[i * 4 + 3]), 0.0, 1.0);
    for (int c = 0; c < 3; ++c)
      out[i * 4 + c] = static_cast<std::uint8_t>(
          std::clamp(std::lround(image.pixels[i * 4 + c] * v + (1 - v) * 128), 0L, 255L));
    out[i * 4 + 3] = 255;
  }
  return out;
}

void render_highlight_sample(const std::filesystem::path& path) {
  std::uint32_t dpi = os::dpi_for_system();
  double scale = dpi == 0 ? 1.0 : dpi / 96.0;
  HighlightImage img = draw_highlight(500, 500, 800, 560, "Count here", scale);
  (void)gfx::write_image_file(path, flatten_on_grey(img), img.width, img.height);
}

}  // namespace talvoro::overlay
