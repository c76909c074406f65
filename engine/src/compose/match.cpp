/*
 * Pairs elements of two scans greedily by label and distance. Previous entries are grouped by
 * label, then each current entry, in list order, claims the nearest free one in its group. A claim
 * is final, so the order of the current entries can decide who gets a contested element.
 */
#include "compose/match.h"

#include <algorithm>
#include <cstdlib>
#include <unordered_map>
#include <unordered_set>

#include "compose/words.h"

namespace talvoro::compose {

namespace {

constexpr std::int64_t kRadius = 12;     // pixels at 96 DPI, also the least
constexpr double kRadiusPerScale = 8.0;  // radius grows with the scale above 1.5
constexpr std::int64_t kTolerance = 6;
constexpr double kTolerancePerScale = 4.0;

std::int64_t distance(const MatchEntry& a, const MatchEntry& b) {
  return std::abs(floor_half(a.x1 + a.x2) - floor_half(b.x1 + b.x2)) +
         std::abs(floor_half(a.y1 + a.y2) - floor_half(b.y1 + b.y2));
}

}  // namespace

std::vector<ElementMatch> match_previous_elements(std::span<const MatchEntry> previous,
                                                  std::span<const MatchEntry> current, double scale) {
  // At scale 1 the minimums 12 and 6 apply; at scale 2 the radius is 16 and the tolerance 8.
  const std::int64_t radius = std::max(kRadius, static_cast<std::int64_t>(kRadiusPerScale * scale));
  const std::int64_t tolerance = std::max(kTolerance, static_cast<std::int64_t>(kTolerancePerScale * scale));
  // The map's keys are views of the labels in the previous entries, which must stay unchanged
  // during the call.
  std::unordered_map<std::string_view, std::vector<std::size_t>> by_label;
  for (std::size_t i = 0; i < previous.size(); ++i) by_label[previous[i].label].push_back(i);
  std::unordered_set<std::size_t> taken;
  std::vector<ElementMatch> matches;
  matches.reserve(current.size());
  for (const MatchEntry& cur : current) {
    ElementMatch m;
    auto listed = by_label.find(cur.label);
    if (listed != by_label.end()) {
      std::int64_t best = -1;
      std::int64_t best_distance = 0;
      for (std::size_t i : listed->second) {
        if (taken.count(i) != 0) continue;
        if (cur.label.empty() && previous[i].role != cur.role) continue;
        const std::int64_t d = distance(cur, previous[i]);
        if (d > radius) continue;
        // On equal distance the earlier previous entry stays chosen.
        if (best < 0 || d < best_distance) {
          best = static_cast<std::int64_t>(i);
          best_distance = d;
        }
      }
      if (best >= 0) {
        const MatchEntry& p = previous[static_cast<std::size_t>(best)];
        taken.insert(static_cast<std::size_t>(best));
        m.previous = best;
        // Centres alone do not show a resize: a box grown by 10 pixels on every side still
        // matches, but at scale 1 its edges exceed the tolerance of 6.
        m.same_box = std::abs(cur.x1 - p.x1) <= tolerance && std::abs(cur.y1 - p.y1) <= tolerance &&
                     std::abs(cur.x2 - p.x2) <= tolerance && std::abs(cur.y2 - p.y2) <= tolerance;
      }
    }
    // Added even without a match, so that results line up with the current entries by index.
    matches.push_back(m);
  }
  return matches;
}

}  // namespace talvoro::compose
