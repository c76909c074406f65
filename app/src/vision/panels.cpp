/*
 * Gives the detector a second look at the large boxes of a pass and folds what it finds back in.
 * detect_in_panels chooses and clips the panels and tries the cache; failing that, it places the
 * crops with shelve_panels, runs the detector on the canvas and maps the hits back. Both routes
 * end in merge_panel_boxes, which rewrites element_boxes. Panels are known by their index in that
 * list, so it must not change before the merge.
 */
#include "vision/panels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "compose/role_rules.h"
#include "cv/pixel_key.h"
#include "cv/resample.h"
#include "detector/detect.h"

namespace talvoro::vision {

namespace {

constexpr double kPanelMinWidth = 160;  // pixels at 96 DPI
constexpr double kPanelMinHeight = 80;
constexpr double kPanelMostShare = 0.5;  // of the pass rectangle, each way
constexpr std::size_t kThumbStep = 6;
constexpr std::size_t kThumbBlock = 6;
constexpr float kThumbClose = 28.0f;
constexpr std::uint8_t kCanvasGrey = 114;
constexpr std::int64_t kShelfGap = 16;
constexpr double kCoversPanel = 0.6;
constexpr std::size_t kSplitAbove = 3;
constexpr double kLikeSize = 0.3;
constexpr double kInLine = 0.25;
constexpr double kRepeatedScore = 0.6;
constexpr double kMergeIou = 0.5;

// A candidate box: index points into pass.element_boxes, clipped is the box cut to the pass
// rectangle, and key is clipped divided by 8, so edges that move within one 8-pixel step still
// match the cache.
struct Panel {
  std::size_t index = 0;
  cv::Box clipped;
  cv::Box key;
  std::uint64_t tw = 0, th = 0;
  std::optional<std::vector<float>> thumbnail;
};

// The canvas area a panel's crop was drawn in; mapping back subtracts x and y and divides by s.
struct Placement {
  std::size_t panel = 0;  // position among the kept panels
  std::int64_t x = 0, y = 0, w = 0, h = 0;
  double s = 1.0;
};

// Casting a double outside the integer's range is undefined in C++, so such values are pinned
// first; 9.2e18 lies just below 2^63.
std::int64_t saturating(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
  if (v <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(v);
}

// The picture starts at r's top-left corner, so that corner is subtracted from the box.
cv::Crop crop_of(const printwin::BgraImage& picture, const cv::Box& r, const cv::Box& box, std::size_t bpp) {
  return cv::crop_pixels(picture.pixels, picture.width, picture.height, box.x1 - r.x1, box.y1 - r.y1,
                         box.x2 - r.x1, box.y2 - r.y1, bpp);
}

// Sizes round up: 160 x 80 pixels give 27 x 14 samples, and the last column, at 26 * 6 = 156, is
// still inside the crop. An empty crop gives none, which keeps its panel out of the cache.
std::optional<std::vector<float>> thumbnail_of(const cv::Crop& crop, std::uint64_t& tw, std::uint64_t& th) {
  tw = (crop.width + kThumbStep - 1) / kThumbStep;
  th = (crop.height + kThumbStep - 1) / kThumbStep;
  if (crop.width == 0 || crop.height == 0) return std::nullopt;
  std::vector<float> values(tw * th);
  for (std::size_t j = 0; j < th; ++j) {
    for (std::size_t i = 0; i < tw; ++i) {
      const std::uint8_t* p = &crop.bytes[((j * kThumbStep) * crop.width + i * kThumbStep) * 3];
      values[j * tw + i] =
          (static_cast<float>(p[0]) + static_cast<float>(p[1]) + static_cast<float>(p[2])) / 3.0f;
    }
  }
  return values;
}

bool close_thumbnails(const std::vector<float>& a, const std::vector<float>& b, std::uint64_t tw,
                      std::uint64_t th) {
  if (tw < kThumbBlock || th < kThumbBlock) {
    double sum = 0;
    for (std::size_t k = 0; k < a.size(); ++k) sum += std::fabs(a[k] - b[k]);
    return sum / static_cast<double>(a.size()) < kThumbClose;
  }
  // The worst block decides, so a small local change is noticed: one block off by 40 moves the
  // mean of a 27 x 14 thumbnail by only about 3.8, but its own mean of 40 exceeds the limit of 28.
  float worst = 0;
  for (std::size_t by = 0; by < th / kThumbBlock; ++by) {
    for (std::size_t bx = 0; bx < tw / kThumbBlock; ++bx) {
      float sum = 0;
      for (std::size_t y = 0; y < kThumbBlock; ++y) {
        for (std::size_t x = 0; x < kThumbBlock; ++x) {
          const std::size_t at = (by * kThumbBlock + y) * tw + bx * kThumbBlock + x;
          sum += std::fabs(a[at] - b[at]);
        }
      }
      worst = std::max(worst, sum / float(kThumbBlock * kThumbBlock));
    }
  }
  return worst < kThumbClose;
}

const printwin::PanelCacheEntry* cached(const std::vector<printwin::PanelCacheEntry>& cache, const Panel& p) {
  if (!p.thumbnail) return nullptr;
  for (const printwin::PanelCacheEntry& e : cache) {
    if (e.x1 == p.key.x1 && e.y1 == p.key.y1 && e.x2 == p.key.x2 && e.y2 == p.key.y2 &&
        e.thumb_width == p.tw && e.thumb_height == p.th &&
        close_thumbnails(e.thumbnail, *p.thumbnail, p.tw, p.th))
      return &e;
  }
  return nullptr;
}

VisionBox detector_box(std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2, double score) {
  return VisionBox{x1, y1, x2, y2, score, compose::kKindDetector, 0};
}

// Items of like size in a row or a column of a panel carry at least 0.6.
void raise_repeated_items(std::vector<VisionBox>& kept) {
  const std::size_t n = kept.size();
  std::vector<std::int64_t> widths, heights;
  for (const VisionBox& b : kept) {
    widths.push_back(b.x2 - b.x1);
    heights.push_back(b.y2 - b.y1);
  }
  std::ranges::sort(widths);
  std::ranges::sort(heights);
  // The upper middle value for an even count, so four items use the third smallest. kept must not
  // be empty; the caller passes at least four boxes.
  const double mw = static_cast<double>(widths[n / 2]), mh = static_cast<double>(heights[n / 2]);
  if (mw <= 0 || mh <= 0) return;
  std::vector<std::size_t> group;
  for (std::size_t i = 0; i < n; ++i) {
    const double w = static_cast<double>(kept[i].x2 - kept[i].x1),
                 h = static_cast<double>(kept[i].y2 - kept[i].y1);
    // With medians of 100 x 40, widths from 70 to 130 and heights from 28 to 52 join the group.
    if (std::fabs(w - mw) <= kLikeSize * mw && std::fabs(h - mh) <= kLikeSize * mh) group.push_back(i);
  }
  auto cx = [&](std::size_t i) {
    return (static_cast<double>(kept[i].x1) + static_cast<double>(kept[i].x2)) / 2;
  };
  auto cy = [&](std::size_t i) {
    return (static_cast<double>(kept[i].y1) + static_cast<double>(kept[i].y2)) / 2;
  };
  std::vector<bool> raise(n, false);
  for (std::size_t i : group) {
    for (std::size_t j : group) {
      // For the same medians, centres at most 25 pixels apart across form a column, and at most 10
      // apart down a row; one partner is enough.
      if (i != j && (std::fabs(cx(i) - cx(j)) <= kInLine * mw || std::fabs(cy(i) - cy(j)) <= kInLine * mh))
        raise[i] = true;
    }
  }
  for (std::size_t i : group) {
    if (raise[i]) kept[i].score = std::max(kept[i].score, kRepeatedScore);
  }
}

}  // namespace

std::vector<std::optional<PanelSpot>> shelve_panels(
    const std::vector<std::pair<std::size_t, std::size_t>>& crops, double side) {
  std::vector<std::optional<PanelSpot>> spots(crops.size());
  std::int64_t cursor_x = 0, shelf_top = 0, shelf_height = 0;
  for (std::size_t k = 0; k < crops.size(); ++k) {
    const auto [cw, ch] = crops[k];
    if (cw == 0 || ch == 0) continue;
    // The longer side sets the scale, and crops are never enlarged. With side 512, an 800 x 400
    // crop gets 0.64 and becomes 512 x 256.
    const double s = std::min(side / static_cast<double>(std::max(cw, ch)), 1.0);
    std::int64_t w = static_cast<std::int64_t>(cw), h = static_cast<std::int64_t>(ch);
    if (s < 1) {
      w = std::max<std::int64_t>(1, static_cast<std::int64_t>(static_cast<double>(cw) * s));
      h = std::max<std::int64_t>(1, static_cast<std::int64_t>(static_cast<double>(ch) * s));
    }
    // After that crop the cursor is 528, so a 400-wide crop ends at 928 and fits. The cursor is
    // then 944, and a 500-wide crop opens a new shelf 16 pixels below the tallest one of this
    // shelf.
    const bool same_shelf = cursor_x + w <= kCanvasSide;
    const std::int64_t x = same_shelf ? cursor_x : 0;
    const std::int64_t y = same_shelf ? shelf_top : shelf_top + shelf_height + kShelfGap;
    if (y + h > kCanvasSide) break;
    spots[k] = PanelSpot{x, y, w, h, s};
    shelf_height = same_shelf ? std::max(shelf_height, h) : h;
    cursor_x = x + w + kShelfGap;
    shelf_top = y;
  }
  return spots;
}

std::optional<double> integer_iou(const VisionBox& a, const VisionBox& b) {
  const std::int64_t iw = std::min(a.x2, b.x2) - std::max(a.x1, b.x1);
  const std::int64_t ih = std::min(a.y2, b.y2) - std::max(a.y1, b.y1);
  // Two 10 x 10 boxes shifted by 5 pixels one way share 50 of 150, about 0.33.
  const double inter = (iw >= 1 && ih >= 1) ? static_cast<double>(iw) * static_cast<double>(ih) : 0.0;
  const double together = static_cast<double>(a.x2 - a.x1) * static_cast<double>(a.y2 - a.y1) +
                          static_cast<double>(b.x2 - b.x1) * static_cast<double>(b.y2 - b.y1) - inter;
  if (together == 0) return std::nullopt;
  return inter / together;
}

void merge_panel_boxes(printwin::VisionPass& pass, const std::unordered_set<std::size_t>& split,
                       const std::vector<VisionBox>& found) {
  // With nothing new the pass stays untouched, so the panels in split keep their boxes.
  if (found.empty()) return;
  std::vector<VisionBox> list;
  std::vector<bool> flagged;
  // split holds indices from before the merge, so panels are left out while copying. flagged runs
  // parallel to list and marks entries that were added or improved.
  for (std::size_t i = 0; i < pass.element_boxes.size(); ++i) {
    if (split.contains(i)) continue;
    list.push_back(pass.element_boxes[i]);
    flagged.push_back(false);
  }
  for (const VisionBox& b : found) {
    bool settled = false;
    // Boxes appended earlier in this loop are compared too, so overlapping finds settle into one
    // entry.
    for (std::size_t i = 0; i < list.size(); ++i) {
      std::optional<double> iou = integer_iou(b, list[i]);
      if (!iou || *iou <= kMergeIou) continue;
      settled = true;
      // The better score takes over corners and score, while the entry keeps its other members; an
      // equal or lower one is dropped.
      if (b.score > list[i].score) {
        list[i].x1 = b.x1;
        list[i].y1 = b.y1;
        list[i].x2 = b.x2;
        list[i].y2 = b.y2;
        list[i].score = b.score;
        flagged[i] = true;
      }
      break;
    }
    if (!settled) {
      list.push_back(b);
      flagged.push_back(true);
    }
  }
  pass.panel_boxes.clear();
  for (std::size_t i = 0; i < list.size(); ++i) {
    const VisionBox& e = list[i];
    // An entry that kept its own score still counts as a panel box when its corners equal a new
    // one's.
    const bool same_as_found = std::ranges::any_of(found, [&](const VisionBox& b) {
      return b.x1 == e.x1 && b.y1 == e.y1 && b.x2 == e.x2 && b.y2 == e.y2;
    });
    if (flagged[i] || same_as_found) pass.panel_boxes.push_back(e);
  }
  pass.element_boxes = std::move(list);
}

void detect_in_panels(printwin::VisionPass& pass, detector::Detector& detector, const cv::Box& r,
                      const printwin::BgraImage& picture) {
  const double u = pass.scale;
  const double rw = static_cast<double>(r.x2 - r.x1), rh = static_cast<double>(r.y2 - r.y1);
  std::vector<Panel> panels;
  for (std::size_t i = 0; i < pass.element_boxes.size(); ++i) {
    const VisionBox& b = pass.element_boxes[i];
    const double w = static_cast<double>(b.x2 - b.x1), h = static_cast<double>(b.y2 - b.y1);
    // At scale 1.5 in a 1920 x 1080 rectangle, a panel is 240 to 960 pixels wide and 120 to 540
    // high.
    if (w >= kPanelMinWidth * u && h >= kPanelMinHeight * u && w <= kPanelMostShare * rw &&
        h <= kPanelMostShare * rh)
      panels.push_back(Panel{i});
  }
  auto area = [&](const Panel& p) {
    const VisionBox& b = pass.element_boxes[p.index];
    return static_cast<double>(b.x2 - b.x1) * static_cast<double>(b.y2 - b.y1);
  };
  // Largest first, so the cut below drops the smallest; equal areas keep their order.
  std::ranges::stable_sort(panels, [&](const Panel& a, const Panel& b) { return area(a) > area(b); });
  if (panels.size() > kMostPanels) panels.resize(kMostPanels);

  for (Panel& p : panels) {
    const VisionBox& b = pass.element_boxes[p.index];
    p.clipped =
        cv::Box{std::max(b.x1, r.x1), std::max(b.y1, r.y1), std::min(b.x2, r.x2), std::min(b.y2, r.y2)};
    p.key = cv::Box{p.clipped.x1 / 8, p.clipped.y1 / 8, p.clipped.x2 / 8, p.clipped.y2 / 8};
    p.thumbnail = thumbnail_of(crop_of(picture, r, p.clipped, 3), p.tw, p.th);
  }
  {
    std::vector<const printwin::PanelCacheEntry*> hits;
    for (const Panel& p : panels) hits.push_back(cached(pass.panel_cache, p));
    // One miss needs a detector run over the canvas anyway, so the cache serves only when every
    // panel hits. Its detections were stored after mapping back, with scores already raised, and
    // go straight to the merge.
    if (!panels.empty() && std::ranges::all_of(hits, [](const auto* h) { return h != nullptr; })) {
      pass.panel_boxes.clear();
      std::vector<VisionBox> found;
      std::unordered_set<std::size_t> split;
      for (std::size_t k = 0; k < panels.size(); ++k) {
        for (const detector::Detection& d : hits[k]->detections)
          found.push_back(detector_box(d.x1, d.y1, d.x2, d.y2, d.score));
        if (hits[k]->detections.size() > kSplitAbove) split.insert(panels[k].index);
      }
      merge_panel_boxes(pass, split, found);
      return;
    }
  }

  // The merge leaves panel_boxes alone when nothing was found, so those of an earlier scan must go
  // here.
  pass.panel_boxes.clear();
  if (panels.empty()) return;
  std::vector<cv::Crop> crops;
  std::vector<std::pair<std::size_t, std::size_t>> sizes;
  for (const Panel& p : panels) {
    crops.push_back(crop_of(picture, r, p.clipped, 4));
    sizes.emplace_back(crops.back().width, crops.back().height);
  }
  const std::vector<std::optional<PanelSpot>> spots =
      shelve_panels(sizes, panels.size() <= 1 ? 1024.0 : 512.0);
  std::vector<std::uint8_t> canvas(static_cast<std::size_t>(kCanvasSide * kCanvasSide * 4), kCanvasGrey);
  std::vector<Placement> placements;
  for (std::size_t k = 0; k < panels.size(); ++k) {
    if (!spots[k]) continue;
    const PanelSpot& at = *spots[k];
    std::vector<std::uint8_t> pixels = std::move(crops[k].bytes);
    if (at.scale < 1) {
      pixels = cv::resize_pixels(pixels, crops[k].width, crops[k].height, static_cast<std::size_t>(at.width),
                                 static_cast<std::size_t>(at.height));
    }
    // Canvas rows are kCanvasSide pixels apart and crop rows at.width, so each row is copied by
    // itself; pixels must have exactly the placed size.
    for (std::int64_t row = 0; row < at.height; ++row) {
      std::memcpy(&canvas[static_cast<std::size_t>(((at.y + row) * kCanvasSide + at.x) * 4)],
                  &pixels[static_cast<std::size_t>(row * at.width * 4)],
                  static_cast<std::size_t>(at.width * 4));
    }
    placements.push_back(Placement{k, at.x, at.y, at.width, at.height, at.scale});
  }
  if (placements.empty()) return;

  const std::vector<detector::Detection> detections = detector::detect_elements(
      detector, canvas, kCanvasSide, kCanvasSide, 0, 0, static_cast<std::uint64_t>(kCanvasSide), true);
  std::vector<VisionBox> found;
  std::unordered_set<std::size_t> split;
  std::vector<printwin::PanelCacheEntry> cache;
  for (const Placement& at : placements) {
    const Panel& panel = panels[at.panel];
    const cv::Box& p = panel.clipped;
    std::vector<VisionBox> kept;
    for (const detector::Detection& d : detections) {
      // The centre decides the owner. Placements do not overlap, so a detection goes to one panel
      // at most, and one centred in a gap goes to none.
      const double cx = (static_cast<double>(d.x1) + static_cast<double>(d.x2)) / 2;
      const double cy = (static_cast<double>(d.y1) + static_cast<double>(d.y2)) / 2;
      if (cx < double(at.x) || cx >= double(at.x + at.w) || cy < double(at.y) || cy >= double(at.y + at.h))
        continue;
      // Cut to the placement, undo the scale, move to the panel: with at.x 528, scale 0.5 and the
      // panel at 300, a canvas x of 628 becomes 100 / 0.5 + 300 = 500.
      const std::int64_t x1 = saturating(double(std::max(d.x1, at.x) - at.x) / at.s + double(p.x1));
      const std::int64_t x2 = saturating(double(std::min(d.x2, at.x + at.w) - at.x) / at.s + double(p.x1));
      const std::int64_t y1 = saturating(double(std::max(d.y1, at.y) - at.y) / at.s + double(p.y1));
      const std::int64_t y2 = saturating(double(std::min(d.y2, at.y + at.h) - at.y) / at.s + double(p.y1));
      // A box covering 60 percent or more both ways counts as the panel itself. In a 400 x 200
      // panel, 300 x 150 is dropped and 300 x 100 stays.
      if (double(x2 - x1) < kCoversPanel * double(p.x2 - p.x1) ||
          double(y2 - y1) < kCoversPanel * double(p.y2 - p.y1))
        kept.push_back(detector_box(x1, y1, x2, y2, d.score));
    }
    // More than three items make the panel a mere container, whose own box the merge removes.
    // Scores are raised before caching, so a later hit gives the same values.
    if (kept.size() > kSplitAbove) {
      split.insert(panel.index);
      raise_repeated_items(kept);
    }
    // A panel in which nothing was found is stored as well, so that it can hit next time.
    if (panel.thumbnail) {
      printwin::PanelCacheEntry entry{panel.key.x1, panel.key.y1, panel.key.x2,     panel.key.y2,
                                      panel.tw,     panel.th,     *panel.thumbnail, {}};
      for (const VisionBox& b : kept)
        entry.detections.push_back(detector::Detection{b.x1, b.y1, b.x2, b.y2, b.score});
      cache.push_back(std::move(entry));
    }
    found.insert(found.end(), kept.begin(), kept.end());
  }
  pass.panel_cache = std::move(cache);
  merge_panel_boxes(pass, split, found);
}

}  // namespace talvoro::vision
