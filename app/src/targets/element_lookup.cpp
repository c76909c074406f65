// Element ids, points and windows.

#include <algorithm>
#include <cstdint>
#include <mutex>

#include <fmt/format.h>

#include "base/quoting.h"
#include "map/freshness.h"
#include "map/history.h"
#include "map/window_list.h"
#include "os/system_dpi.h"
#include "targets/target.h"

namespace talvoro::act {

namespace {

constexpr double kRefindRadius = 80.0;  // pixels at 96 DPI

std::string gone_text(std::string_view id) {
  return "LookupError: " + std::string(id) + " is no longer on screen (it disappeared); re-read the screen";
}

const LiveElement* current_element(const map::EngineState& state, std::string_view id) {
  for (const LiveElement& e : state.info->elements)
    if (e.id == id) return &e;
  return nullptr;
}

}  // namespace

map::ElementRecord element_record(const LiveElement& e) {
  map::ElementRecord r;
  r.id = e.id;
  r.source = e.source;
  r.role = e.role;
  r.name = e.name;
  r.value = e.value.value_or(std::string());
  r.states = e.states;
  r.rect = map::MapRect{e.rect.left, e.rect.top, e.rect.right, e.rect.bottom};
  r.window = e.window;
  r.depth = e.depth;
  r.interactive = e.interactive;
  r.container = e.container;
  r.value_digest = e.value_digest;
  return r;
}

Outcome<LiveElement> find_element_by_id(Engine& engine, std::string_view id) {
  map::refresh_map_if_stale(engine, false, false, std::nullopt);
  std::lock_guard lock(engine.state_lock);
  const map::EngineState& state = engine.state;
  if (!state.info) return failure("LookupError: unknown element " + echo_cut(id));
  if (const LiveElement* e = current_element(state, id)) return *e;

  double scale = std::max(1.0, os::dpi_for_system() / 96.0);
  if (state.map.elements->find(id)) return failure("KeyError: '" + echo_cut(id) + "'");

  const map::ElementRecord* old = nullptr;
  for (auto it = state.map.history.rbegin(); it != state.map.history.rend() && !old; ++it) {
    if (!it->elements || it->elements->list().empty()) continue;
    old = it->elements->find(id);
  }
  if (!old) return failure("LookupError: unknown element " + echo_cut(id));
  // Text read from pixels moves with scrolling and relayout; UI Automation elements keep their ids.
  if (old->source != "ocr" && old->source != "vision") return failure(gone_text(id));

  auto near = map::find_element_near(state.map.elements->list(), old->source, old->role, old->name,
                                     old->rect.center_x(), old->rect.center_y(), kRefindRadius * scale);
  if (near.size() != 1) return failure(gone_text(id));
  if (const LiveElement* e = current_element(state, near.front()->id)) return *e;
  return failure("KeyError: '" + near.front()->id + "'");
}

std::optional<std::int32_t> to_i32(std::optional<std::int64_t> v) {
  if (!v) return std::nullopt;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(*v, INT32_MIN, INT32_MAX));
}

Outcome<os::Point> target_point(Engine& engine, const std::optional<std::string>& target,
                                std::optional<std::int64_t> x, std::optional<std::int64_t> y) {
  std::int32_t vx = os::system_metric(os::SystemMetric::XVirtualScreen);
  std::int32_t vy = os::system_metric(os::SystemMetric::YVirtualScreen);
  std::int32_t vw = os::system_metric(os::SystemMetric::CxVirtualScreen);
  std::int32_t vh = os::system_metric(os::SystemMetric::CyVirtualScreen);
  if (target) {
    Outcome<LiveElement> e = find_element_by_id(engine, *target);
    if (!e) return tl::unexpected(e.error());
    const map::LiveRect& r = e->rect;
    std::int32_t px = (std::min(r.right, vx + vw) + std::max(r.left, vx)) >> 1;
    std::int32_t py = (std::min(r.bottom, vy + vh) + std::max(r.top, vy)) >> 1;
    return os::Point{px, py};
  }
  if (!x || !y) return failure("ValueError: give either target (element id) or x and y");
  // The system would put the cursor on the nearest edge, where a window keeps its close button.
  const std::int64_t right = std::int64_t{vx} + vw, bottom = std::int64_t{vy} + vh;
  if (*x < vx || *x >= right || *y < vy || *y >= bottom)
    return failure(fmt::format("ValueError: the point ({}, {}) lies outside the screen ({},{},{},{})", *x, *y,
                               vx, vy, right, bottom));
  return os::Point{static_cast<std::int32_t>(*x), static_cast<std::int32_t>(*y)};
}

Outcome<map::ListedWindow> find_window_arg(Engine& engine, std::string_view window) {
  std::vector<map::ListedWindow> found = map::find_windows_by_name(engine, window);
  if (found.empty()) return failure("LookupError: window '" + echo_cut(window) + "' not found");
  return std::move(found.front());
}

bool same_role_and_window(const LiveElement& element, std::span<const LiveElement* const> list) {
  return std::all_of(list.begin(), list.end(), [&](const LiveElement* e) {
    return e->role == element.role && e->window == element.window;
  });
}

std::vector<std::string> json_string_items(const nlohmann::ordered_json& object, std::string_view key) {
  std::vector<std::string> out;
  if (!object.is_object()) return out;
  auto it = object.find(std::string(key));
  if (it == object.end() || !it->is_array()) return out;
  for (const auto& item : *it)
    if (item.is_string()) out.push_back(item.get<std::string>());
  return out;
}

std::vector<LiveElement> date_field_parts(std::span<const LiveElement> elements, const LiveElement& field) {
  std::vector<LiveElement> out;
  for (const LiveElement& e : elements) {
    if (e.window != field.window || e.role != "spinner") continue;
    if (e.name.size() > field.name.size() && e.name.ends_with(field.name)) out.push_back(e);
  }
  return out;
}

}  // namespace talvoro::act
