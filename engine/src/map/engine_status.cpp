#include "map/engine_status.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "config/element_source.h"

namespace talvoro::map {

namespace {

constexpr std::size_t kTile = 64;
constexpr std::size_t kRegionsShown = 6;

nlohmann::ordered_json rounded(double v, double scale) {
  if (!std::isfinite(v)) return nullptr;
  return std::round(v * scale) / scale;
}

}  // namespace

nlohmann::ordered_json changing_regions(const CaptureFigures& f, os::SteadyTime now) {
  std::size_t n = f.rows * f.cols;
  std::vector<std::uint8_t> changing(n, 0);
  for (std::size_t i = 0; i < n && i < f.last_change.size(); ++i) {
    const auto& at = f.last_change[i];
    changing[i] = at && now - *at < std::chrono::seconds(1) ? 1 : 0;
  }
  struct Group {
    std::size_t tiles = 0;
    std::size_t min_row, max_row, min_col, max_col;
  };
  std::vector<Group> groups;
  std::vector<std::uint8_t> visited(n, 0);
  std::vector<std::size_t> stack;
  for (std::size_t start = 0; start < n; ++start) {
    if (!changing[start] || visited[start]) continue;
    Group g{0, start / f.cols, start / f.cols, start % f.cols, start % f.cols};
    visited[start] = 1;
    stack.push_back(start);
    while (!stack.empty()) {
      std::size_t t = stack.back();
      stack.pop_back();
      std::size_t r = t / f.cols, c = t % f.cols;
      ++g.tiles;
      g.min_row = std::min(g.min_row, r);
      g.max_row = std::max(g.max_row, r);
      g.min_col = std::min(g.min_col, c);
      g.max_col = std::max(g.max_col, c);
      for (int dr = -1; dr <= 1; ++dr) {
        for (int dc = -1; dc <= 1; ++dc) {
          if (dr == 0 && dc == 0) continue;
          std::int64_t nr = static_cast<std::int64_t>(r) + dr, nc = static_cast<std::int64_t>(c) + dc;
          if (nr < 0 || nc < 0 || nr >= static_cast<std::int64_t>(f.rows) ||
              nc >= static_cast<std::int64_t>(f.cols))
            continue;
          std::size_t u = static_cast<std::size_t>(nr) * f.cols + static_cast<std::size_t>(nc);
          if (changing[u] && !visited[u]) {
            visited[u] = 1;
            stack.push_back(u);
          }
        }
      }
    }
    groups.push_back(g);
  }
  std::stable_sort(groups.begin(), groups.end(),
                   [](const Group& a, const Group& b) { return a.tiles > b.tiles; });
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (std::size_t k = 0; k < groups.size() && k < kRegionsShown; ++k) {
    const Group& g = groups[k];
    out.push_back({g.min_col * kTile, g.min_row * kTile, (g.max_col + 1) * kTile, (g.max_row + 1) * kTile});
  }
  return out;
}

nlohmann::ordered_json engine_status_json(Engine& engine) {
  const MapFigures map = map_figures(engine);
  CaptureFigures f = engine.ports.capture_figures();
  std::size_t animated = static_cast<std::size_t>(
      std::count_if(f.heat.begin(), f.heat.end(), [](float h) { return h >= 0.45f; }));
  std::size_t periodic = static_cast<std::size_t>(
      std::count_if(f.periodic.begin(), f.periodic.end(), [](std::uint8_t p) { return p != 0; }));

  nlohmann::ordered_json capture;
  capture["size"] = {f.size.first, f.size.second};
  capture["frames"] = f.frames;
  capture["new_frames"] = f.new_frames;
  capture["loop_ms"] = rounded(f.loop_ms, 100.0);
  capture["fps_now"] = f.fps_now;
  capture["dormant"] = f.dormant;
  capture["change_seq"] = f.change_seq;
  capture["paused_blocked_app"] = f.paused_blocked_app;
  capture["animated_tiles"] = animated;
  capture["periodic_tiles"] = periodic;
  capture["own_overlays"] = nlohmann::ordered_json::array();
  capture["changing_now"] = changing_regions(f, os::clock().now());
  capture["error"] = f.error ? nlohmann::ordered_json(*f.error) : nlohmann::ordered_json(nullptr);

  nlohmann::ordered_json status;
  status["capture"] = std::move(capture);
  status["scans"] = map.scans;
  status["auto_scans"] = engine.context.auto_scans_count.load();
  status["map_seq"] = map.map_seq;
  status["elements"] = map.elements;
  status["last_scan_ms"] =
      map.last_scan_ms ? rounded(*map.last_scan_ms, 10.0) : nlohmann::ordered_json(nullptr);
  status["ocr"] =
      engine.ports.ocr_language_label ? engine.ports.ocr_language_label() : std::string("unavailable");
  status["source"] = vision_only() ? "vision" : "uia";
  status["vision_ms"] = nullptr;
  status["detector"] = "not loaded";
  status["impl"] = "talvoro.exe";
  return status;
}

}  // namespace talvoro::map
