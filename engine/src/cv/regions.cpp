#include "cv/regions.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "cv/borders.h"
#include "cv/boxes.h"
#include "cv/edges.h"

namespace talvoro::cv {

namespace {

constexpr std::size_t kSmallestPicture = 8;
// Borders classified at most for a picture of 3840 x 2160 pixels, proportionally more above.
constexpr double kBorderCap = 15000.0;
constexpr double kCapPixels = 3840.0 * 2160.0;
constexpr int kSmallestBorderSide = 4;
constexpr double kWidestBox = 0.95;             // of the picture width
constexpr double kSideCoverage = 0.55 * 255.0;  // every side of a rectangle at least
constexpr double kMeanCoverage = 0.75 * 255.0;  // the four sides together at least
constexpr double kCheckCoverage = 0.85 * 255.0;
constexpr double kCheckMinAspect = 0.75;
constexpr double kCheckMaxAspect = 1.33;
constexpr double kEmptyCheckDensity = 0.04;
// A tick, a cross or a square mark in a check box: edges inside, whatever the box's fill (a thin
// tick leaves a white box's middle white; a square mark makes it dark, with edges all round).
constexpr double kTickedCheckDensity = 0.6;
constexpr double kDilationRing = 2.0;
constexpr double kCheckColourStep = 24.0;
constexpr double kIconMinAspect = 0.5;
constexpr double kIconMaxAspect = 2.0;
constexpr double kIconMinDensity = 0.06;
constexpr double kIconMaxDensity = 0.45;
// The share of edges, or of pixels of another colour, above which the ground around a shape is busy.
constexpr double kBusyGround = 0.12;

// A scaled pixel limit, truncated toward zero; NaN gives 0.
std::int64_t scaled(double base, double scale) {
  const double v = base * scale;
  if (std::isnan(v)) return 0;
  if (v >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
  if (v <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(v);
}

struct Limits {
  std::int64_t min_box_side;
  std::int64_t max_box_height;
  std::int64_t min_icon_side;
  std::int64_t max_icon_side;
  std::int64_t icon_margin;
  double max_check_height;
  std::int64_t min_tile_side;
  std::int64_t max_tile_side;
};

Limits limits_for(double scale) {
  Limits l{};
  l.min_box_side = scaled(9, scale);
  l.max_box_height = scaled(140, scale);
  l.min_icon_side = scaled(8, scale);
  l.max_icon_side = scaled(40, scale);
  l.icon_margin = scaled(3, scale);
  if (l.icon_margin < 3) l.icon_margin = 2;
  // A check box of 26 pixels, and the ring its edges make around it when dilated.
  l.max_check_height = 26.0 * scale + kDilationRing;
  // Above the frame a check box and its ring of edges make (up to about 31), and up to the
  // largest icon of composition.
  l.min_tile_side = scaled(34, scale);
  l.max_tile_side = scaled(64, scale);
  return l;
}

struct Picture {
  std::span<const std::uint8_t> pixels;
  std::vector<std::uint8_t> edges;
  FramedMap dilated;  // marked by the border tracer: any non-zero cell is on
  std::int64_t width;
  std::int64_t height;

  ColorSample sample(std::int64_t x, std::int64_t y) const {
    const std::uint8_t* p = &pixels[static_cast<std::size_t>(y * width + x) * 4];
    return {p[0], p[1], p[2]};
  }
  std::uint8_t edge(std::int64_t x, std::int64_t y) const {
    return edges[static_cast<std::size_t>(y * width + x)];
  }
  std::uint8_t on(std::int64_t x, std::int64_t y) const { return dilated.at(x, y) != 0 ? kEdgeOn : 0; }
};

double row_coverage(const Picture& pic, std::int64_t y, std::int64_t x1, std::int64_t x2) {
  double sum = 0;
  for (std::int64_t x = x1; x <= x2; ++x) sum += pic.on(x, y);
  return sum / static_cast<double>(x2 - x1 + 1);
}

double column_coverage(const Picture& pic, std::int64_t x, std::int64_t y1, std::int64_t y2) {
  double sum = 0;
  for (std::int64_t y = y1; y <= y2; ++y) sum += pic.on(x, y);
  return sum / static_cast<double>(y2 - y1 + 1);
}

void sample_block(const Picture& pic, std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2,
                  std::vector<ColorSample>& out) {
  x1 = std::max<std::int64_t>(x1, 0);
  y1 = std::max<std::int64_t>(y1, 0);
  x2 = std::min(x2, pic.width);
  y2 = std::min(y2, pic.height);
  for (std::int64_t y = y1; y < y2; ++y) {
    for (std::int64_t x = x1; x < x2; ++x) out.push_back(pic.sample(x, y));
  }
}

// The kind of a rectangle with its box: a plain box, or a check box, ticked or not.
CvRegion classify_rectangle(const Picture& pic, const BorderBounds& b, double smallest_coverage,
                            const Limits& limits) {
  const std::int64_t x1 = b.min_x, y1 = b.min_y, x2 = b.max_x + 1, y2 = b.max_y + 1;
  const std::int64_t w = x2 - x1, h = y2 - y1;
  CvRegion region{kRegionBox, x1, y1, x2, y2, false};
  const double aspect = static_cast<double>(w) / static_cast<double>(h);
  const bool squarish = aspect >= kCheckMinAspect && aspect <= kCheckMaxAspect;
  // A square frame larger than any check box's, with a picture in its middle, is an icon tile.
  if (squarish && h >= limits.min_tile_side && h <= limits.max_tile_side && w <= limits.max_tile_side) {
    const std::int64_t inset = w / 4;
    std::uint64_t edge_sum = 0;
    for (std::int64_t y = y1 + inset; y < y2 - inset; ++y) {
      for (std::int64_t x = x1 + inset; x < x2 - inset; ++x) edge_sum += pic.edge(x, y);
    }
    const double inner = static_cast<double>((w - 2 * inset) * (h - 2 * inset));
    const double density = inner > 0 ? static_cast<double>(edge_sum) / inner / 255.0 : 0.0;
    if (density >= kIconMinDensity && density <= kIconMaxDensity) region.kind = kRegionIcon;
    return region;
  }
  if (!(static_cast<double>(h) <= limits.max_check_height && squarish &&
        smallest_coverage > kCheckCoverage)) {
    return region;
  }
  std::int64_t inset = w / 4;
  if (inset < 3) inset = 2;
  if (2 * inset >= h || 2 * inset >= w) return region;
  std::vector<ColorSample> interior;
  std::uint64_t edge_sum = 0;
  for (std::int64_t y = y1 + inset; y < y2 - inset; ++y) {
    for (std::int64_t x = x1 + inset; x < x2 - inset; ++x) {
      interior.push_back(pic.sample(x, y));
      edge_sum += pic.edge(x, y);
    }
  }
  if (interior.empty()) return region;
  std::int64_t ring = w / 6;
  if (ring < 3) ring = 2;
  // Four bands around the box, one pixel away from it, without the corners.
  std::vector<ColorSample> around;
  sample_block(pic, x1, y1 - ring, x2, y1 - 1, around);
  sample_block(pic, x1, y2 + 1, x2, y2 + ring, around);
  sample_block(pic, x1 - ring, y1, x1 - 1, y2, around);
  sample_block(pic, x2 + 1, y1, x2 + ring, y2, around);
  if (around.empty()) return region;
  const std::array<double, 3> inner = median_color(interior);
  const std::array<double, 3> outer = median_color(around);
  double d = 0;
  for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(inner[c] - outer[c]));
  const double density = static_cast<double>(edge_sum) / static_cast<double>(interior.size()) / 255.0;
  if (density < kEmptyCheckDensity && d < kCheckColourStep) {
    region.kind = kRegionCheck;
  } else if (density >= kEmptyCheckDensity && density <= kTickedCheckDensity) {
    region.kind = kRegionCheck;
    region.checked = true;
  }
  return region;
}

// Whether the ground around a shape is itself busy (a photo, blurred art, noise): an icon stands on
// a plain ground, while a texture's spots stand on more of it. Looked at in a band of `band` pixels
// around the box, a pixel away from it: too many edges, or too many pixels far from its median.
bool on_texture(const Picture& pic, const Box& b, std::int64_t band) {
  std::vector<ColorSample> around;
  std::uint64_t edges = 0;
  const auto take = [&](std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2) {
    for (std::int64_t y = std::max<std::int64_t>(y1, 0); y < std::min(y2, pic.height); ++y) {
      for (std::int64_t x = std::max<std::int64_t>(x1, 0); x < std::min(x2, pic.width); ++x) {
        around.push_back(pic.sample(x, y));
        edges += pic.edge(x, y) != 0 ? 1 : 0;
      }
    }
  };
  take(b.x1 - 1 - band, b.y1 - 1 - band, b.x2 + 1 + band, b.y1 - 1);
  take(b.x1 - 1 - band, b.y2 + 1, b.x2 + 1 + band, b.y2 + 1 + band);
  take(b.x1 - 1 - band, b.y1 - 1, b.x1 - 1, b.y2 + 1);
  take(b.x2 + 1, b.y1 - 1, b.x2 + 1 + band, b.y2 + 1);
  if (around.empty()) return false;
  const std::array<double, 3> ground = median_color(around);
  std::size_t far = 0;
  for (const ColorSample& c : around) {
    double d = 0;
    for (int k = 0; k < 3; ++k) d = std::max(d, std::abs(static_cast<double>(c[k]) - ground[k]));
    far += d >= kCheckColourStep ? 1 : 0;
  }
  const double n = static_cast<double>(around.size());
  return static_cast<double>(edges) / n > kBusyGround || static_cast<double>(far) / n > kBusyGround;
}

std::int64_t area(const CvRegion& r) {
  return (r.x2 - r.x1) * (r.y2 - r.y1);
}

// Intersection over union above 0.75, in integers (3/4 exactly is not above).
bool overlaps_mostly(const CvRegion& a, const CvRegion& b) {
  const std::int64_t iw = std::max<std::int64_t>(0, std::min(a.x2, b.x2) - std::max(a.x1, b.x1));
  const std::int64_t ih = std::max<std::int64_t>(0, std::min(a.y2, b.y2) - std::max(a.y1, b.y1));
  const std::int64_t inter = iw * ih;
  const std::int64_t uni = area(a) + area(b) - inter;
  if (uni == 0) return false;
  return static_cast<double>(inter) / static_cast<double>(uni) > 0.75;
}

}  // namespace

std::array<double, 3> median_color(std::span<const ColorSample> samples) {
  std::array<double, 3> out{};
  std::vector<std::uint32_t> values(samples.size());
  const std::size_t mid = samples.size() / 2;
  for (int c = 0; c < 3; ++c) {
    for (std::size_t i = 0; i < samples.size(); ++i) values[i] = samples[i][c];
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(mid), values.end());
    const double upper = values[mid];
    if (samples.size() % 2 == 1) {
      out[c] = upper;
    } else {
      const double lower =
          *std::max_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(mid));
      out[c] = (lower + upper) / 2.0;
    }
  }
  return out;
}

std::optional<std::vector<CvRegion>> find_regions(std::span<const std::uint8_t> pixels, std::size_t width,
                                                  std::size_t height, std::int64_t origin_x,
                                                  std::int64_t origin_y, double scale) {
  if (width < kSmallestPicture || height < kSmallestPicture) return std::vector<CvRegion>{};
  // A buffer shorter than its picture would be read past its end.
  if (pixels.size() / 4 / width < height) return std::vector<CvRegion>{};
  Picture pic{pixels, {}, {}, static_cast<std::int64_t>(width), static_cast<std::int64_t>(height)};
  pic.edges = canny_edges(pixels, width, height);
  pic.dilated = dilate3x3(pic.edges, width, height);
  const double limit =
      kBorderCap * std::max(1.0, static_cast<double>(width) * static_cast<double>(height) / kCapPixels);
  std::optional<std::vector<BorderBounds>> borders = trace_borders(pic.dilated, width, height, limit);
  if (!borders) return std::nullopt;

  const Limits limits = limits_for(scale);
  const double widest = kWidestBox * static_cast<double>(width);
  std::vector<CvRegion> regions;
  std::vector<Box> icon_candidates;
  for (const BorderBounds& b : *borders) {
    const std::int64_t w = b.max_x - b.min_x + 1;
    const std::int64_t h = b.max_y - b.min_y + 1;
    if (w < kSmallestBorderSide || h < kSmallestBorderSide) continue;
    const bool candidate = limits.min_box_side <= h && h <= limits.max_box_height &&
                           w >= limits.min_box_side && static_cast<double>(w) <= widest;
    if (candidate) {
      const double top = row_coverage(pic, b.min_y, b.min_x, b.max_x);
      const double bottom = row_coverage(pic, b.max_y, b.min_x, b.max_x);
      const double left = column_coverage(pic, b.min_x, b.min_y, b.max_y);
      const double right = column_coverage(pic, b.max_x, b.min_y, b.max_y);
      const double smallest = std::min({top, bottom, left, right});
      if (smallest > kSideCoverage && (top + bottom + left + right) * 0.25 > kMeanCoverage) {
        CvRegion r = classify_rectangle(pic, b, smallest, limits);
        r.x1 += origin_x;
        r.x2 += origin_x;
        r.y1 += origin_y;
        r.y2 += origin_y;
        regions.push_back(r);
        continue;
      }
    }
    if (h <= limits.max_icon_side && w <= limits.max_icon_side) {
      icon_candidates.push_back(Box{b.min_x, b.min_y, b.max_x + 1, b.max_y + 1});
    }
  }

  const std::int64_t p = limits.icon_margin;
  for (Box& c : icon_candidates) c = Box{c.x1 - p, c.y1 - p, c.x2 + p, c.y2 + p};
  for (const Box& grown : merge_overlapping_boxes(std::move(icon_candidates))) {
    const Box box{grown.x1 + p, grown.y1 + p, grown.x2 - p, grown.y2 - p};
    const std::int64_t w = box.x2 - box.x1;
    const std::int64_t h = box.y2 - box.y1;
    if (h == 0 || w < limits.min_icon_side || h < limits.min_icon_side || w > limits.max_icon_side ||
        h > limits.max_icon_side) {
      continue;
    }
    const double aspect = static_cast<double>(w) / static_cast<double>(h);
    if (aspect < kIconMinAspect || aspect > kIconMaxAspect) continue;
    const std::int64_t cx1 = std::max<std::int64_t>(box.x1, 0), cy1 = std::max<std::int64_t>(box.y1, 0);
    const std::int64_t cx2 = std::min(box.x2, pic.width), cy2 = std::min(box.y2, pic.height);
    if (cx2 <= cx1 || cy2 <= cy1) continue;
    std::uint64_t sum = 0;
    for (std::int64_t y = cy1; y < cy2; ++y) {
      for (std::int64_t x = cx1; x < cx2; ++x) sum += pic.edge(x, y);
    }
    const double density = static_cast<double>(sum) / static_cast<double>((cx2 - cx1) * (cy2 - cy1)) / 255.0;
    if (density < kIconMinDensity || density > kIconMaxDensity) continue;
    if (on_texture(pic, Box{cx1, cy1, cx2, cy2}, p)) continue;
    regions.push_back(CvRegion{kRegionIcon, origin_x + box.x1, origin_y + box.y1, origin_x + box.x2,
                               origin_y + box.y2, false});
  }

  std::stable_sort(regions.begin(), regions.end(),
                   [](const CvRegion& a, const CvRegion& b) { return area(a) < area(b); });
  // An IoU above 0.75 needs the smaller area to be more than 0.75 of the larger, so only the kept
  // regions (all no larger) from that area on can overlap a region that much.
  std::vector<CvRegion> kept;
  for (const CvRegion& r : regions) {
    const std::int64_t least = area(r) * 3 / 4;
    auto from = std::lower_bound(kept.begin(), kept.end(), least,
                                 [](const CvRegion& k, std::int64_t a) { return area(k) < a; });
    const bool duplicate =
        std::any_of(from, kept.end(), [&](const CvRegion& k) { return overlaps_mostly(r, k); });
    if (!duplicate) kept.push_back(r);
  }
  return kept;
}

}  // namespace talvoro::cv
