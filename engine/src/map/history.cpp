#include "map/history.h"

#include <cmath>
#include <cstdlib>
#include <unordered_set>

#include <nlohmann/json.hpp>

namespace talvoro::map {

namespace {

std::string element_letter(std::string_view source) {
  if (source == "vision") return "v";
  if (source == "ocr") return "t";
  return "";
}

std::string window_number(const std::string& window_id) {
  if (window_id.empty()) return "0";
  std::size_t i = window_id.find_first_not_of('w');
  return i == std::string::npos ? std::string() : window_id.substr(i);
}

bool same_as_newest(const MapHistory& state, const MapSnapshot& candidate) {
  if (state.history.empty()) return false;
  const MapSnapshot& newest = state.history.back();
  if (newest.seq == 0 || newest.fg != candidate.fg || newest.entries.size() != candidate.entries.size())
    return false;
  for (const auto& [id, entry] : candidate.entries) {
    auto it = newest.entries.find(id);
    if (it == newest.entries.end() || !(it->second == entry)) return false;
  }
  return true;
}

}  // namespace

std::vector<std::string> commit_scan(MapHistory& state, std::vector<ScannedWindow> windows,
                                     std::vector<ScannedElement> elements, WindowHandle fg,
                                     const WindowIdFor& window_id_for, const WindowIdLookup& window_id_of) {
  state.windows.clear();
  state.windows.reserve(windows.size());
  for (ScannedWindow& w : windows) {
    state.windows.push_back(WindowRecord{window_id_for(w.handle), std::move(w.title), std::move(w.exe),
                                         std::move(w.note), w.handle, w.rect, w.minimized, w.foreground,
                                         w.scanned});
  }

  state.elements.clear();
  state.elements.reserve(elements.size());
  std::vector<std::string> ids;
  ids.reserve(elements.size());
  for (ScannedElement& e : elements) {
    auto found = state.element_ids.find(e.key);
    std::string id;
    if (found != state.element_ids.end()) {
      id = found->second;
    } else {
      std::uint64_t n = ++state.element_counters[e.window];
      id = window_number(window_id_of(e.window)) + "." + element_letter(e.source) + std::to_string(n);
      state.element_ids.emplace(std::move(e.key), id);
    }
    ids.push_back(id);
    state.elements.push_back(ElementRecord{std::move(id), std::move(e.source), std::move(e.role),
                                           std::move(e.name), std::move(e.value), std::move(e.states), e.rect,
                                           e.window, e.depth, e.interactive, e.container});
  }

  MapSnapshot candidate;
  candidate.fg = fg;
  candidate.ids.reserve(state.elements.size());
  for (const ElementRecord& e : state.elements) {
    candidate.ids.push_back(e.id);
    candidate.entries[e.id] = SnapshotEntry{e.role, e.name, e.value, e.states, e.rect};
    candidate.sources[e.id] = e.source;
  }
  if (!same_as_newest(state, candidate)) {
    candidate.seq = ++state.seq;
    state.history.push_back(std::move(candidate));
    while (state.history.size() > kHistorySnapshots) state.history.pop_front();
  }

  if (state.element_ids.size() >= kElementKeyPruneAt) {
    std::unordered_set<std::string_view> current;
    for (const ElementRecord& e : state.elements) current.insert(e.id);
    std::erase_if(state.element_ids, [&](const auto& kv) { return !current.contains(kv.second); });
  }
  return ids;
}

std::optional<std::string> changes_since(const MapHistory& state, std::uint64_t seq) {
  const MapSnapshot* older = nullptr;
  for (const MapSnapshot& s : state.history) {
    if (s.seq == seq) {
      older = &s;
      break;
    }
  }
  if (!older) return std::nullopt;
  const MapSnapshot& newest = state.history.back();

  nlohmann::ordered_json added = nlohmann::ordered_json::array();
  nlohmann::ordered_json removed = nlohmann::ordered_json::array();
  nlohmann::ordered_json changed = nlohmann::ordered_json::array();
  for (const std::string& id : newest.ids) {
    auto old = older->entries.find(id);
    if (old == older->entries.end()) {
      added.push_back(id);
    } else if (!(old->second == newest.entries.at(id))) {
      changed.push_back(id);
    }
  }
  for (const std::string& id : older->ids) {
    if (!newest.entries.contains(id)) {
      const SnapshotEntry& e = older->entries.at(id);
      removed.push_back({id, e.role, e.name});
    }
  }
  nlohmann::ordered_json out;
  out["added"] = std::move(added);
  out["removed"] = std::move(removed);
  out["changed"] = std::move(changed);
  return out.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::vector<const ElementRecord*> find_element_near(const std::vector<ElementRecord>& elements,
                                                    std::string_view source, std::string_view role,
                                                    std::string_view name, std::int64_t x, std::int64_t y,
                                                    double max_distance) {
  std::vector<const ElementRecord*> found;
  for (const ElementRecord& e : elements) {
    if (e.source != source || e.role != role || e.name != name) continue;
    std::int64_t d = std::llabs(e.rect.center_x() - x) + std::llabs(e.rect.center_y() - y);
    if (max_distance >= static_cast<double>(d)) found.push_back(&e);  // NaN matches nothing
  }
  return found;
}

}  // namespace talvoro::map
