/*
 * Turns each scan into the current map and answers what changed between two maps. commit_scan
 * gives every element an id from a key table that outlives the scan, so an element with the same
 * key keeps its id from scan to scan. It always replaces the windows and elements, but adds a
 * numbered snapshot only when the foreground window or a compared field differs from the newest
 * one. changes_since works on those snapshots alone, matching elements by id. The functions share
 * MapHistory and take no lock themselves.
 */
#include "map/history.h"

#include <cmath>
#include <cstdlib>
#include <span>

#include <nlohmann/json.hpp>

#include "map/kept_value.h"

namespace talvoro::map {

namespace {

std::string element_letter(std::string_view source) {
  if (source == "vision") return "v";
  if (source == "ocr") return "t";
  return "";
}

// Strips the leading "w", so "w13" gives "13". A window without an id gives "0", and its elements
// then get ids such as "0.1".
std::string window_number(const std::string& window_id) {
  if (window_id.empty()) return "0";
  std::size_t i = window_id.find_first_not_of('w');
  return i == std::string::npos ? std::string() : window_id.substr(i);
}

// The loop looks only from the candidate to the old snapshot, so an element that vanished is
// noticed through the distinct_ids() comparison alone.
bool same_as_newest(const MapHistory& state, const MapElements& candidate, WindowHandle fg) {
  if (state.history.empty()) return false;
  const MapSnapshot& newest = state.history.back();
  if (newest.seq == 0 || newest.fg != fg || newest.elements->distinct_ids() != candidate.distinct_ids())
    return false;
  for (const ElementRecord& e : candidate.list()) {
    const ElementRecord* latest = candidate.find(e.id);
    if (latest != &e) continue;  // an earlier element under an id given again
    const ElementRecord* old = newest.elements->find(e.id);
    if (!old || !same_compared_fields(*old, e)) return false;
  }
  return true;
}

}  // namespace

std::vector<std::string> commit_scan(MapHistory& state, std::vector<ScannedWindow> windows,
                                     std::vector<ScannedElement> elements, WindowHandle fg,
                                     const WindowIdFor& window_id_for, const WindowIdLookup& window_id_of,
                                     const std::unordered_set<WindowHandle>& unread) {
  state.windows.clear();
  state.windows.reserve(windows.size());
  for (ScannedWindow& w : windows) {
    // Ids are given to the listed windows here, before the elements, because window_id_of below
    // only looks ids up.
    state.windows.push_back(WindowRecord{window_id_for(w.handle), std::move(w.title), std::move(w.exe),
                                         std::move(w.note), w.handle, w.rect, w.minimized, w.foreground,
                                         w.scanned});
  }

  std::vector<ElementRecord> records;
  records.reserve(elements.size());
  std::vector<std::string> ids;
  ids.reserve(elements.size());
  for (ScannedElement& e : elements) {
    // A digest that is already set means the value was cut earlier. Cutting it again would return
    // 0 for the short text and lose the digest of the whole.
    if (e.value_digest == 0) e.value_digest = cut_kept_value(e.value);
    auto found = state.element_ids.find(e.key);
    std::string id;
    if (found != state.element_ids.end()) {
      id = found->second;
    } else {
      // One counter per window serves all sources: in w13 a first UI Automation element is "13.1"
      // and an OCR element after it "13.t2". Counters are not reset, so a number is not given
      // twice, even after its key was pruned.
      std::uint64_t n = ++state.element_counters[e.window];
      id = window_number(window_id_of(e.window)) + "." + element_letter(e.source) + std::to_string(n);
      state.element_ids.emplace(std::move(e.key), id);
    }
    ids.push_back(id);
    records.push_back(ElementRecord{std::move(id), std::move(e.source), std::move(e.role), std::move(e.name),
                                    std::move(e.value), std::move(e.states), e.rect, e.window, e.depth,
                                    e.interactive, e.container, e.value_digest});
  }
  state.elements = std::make_shared<const MapElements>(std::move(records));

  if (!same_as_newest(state, *state.elements, fg)) {
    // The first snapshot gets seq 1. Once more than 64 are kept the oldest goes, and changes_since
    // can no longer answer for its number.
    state.history.push_back(MapSnapshot{state.elements, ++state.seq, fg});
    while (state.history.size() > kHistorySnapshots) state.history.pop_front();
  }

  // Pruning comes after the new map is in place, so the ids just used stay. An element whose key
  // is dropped gets a new number if it comes back.
  if (state.element_ids.size() >= kElementKeyPruneAt) {
    const MapElements& current = *state.elements;
    // "13.7", not "13.t2" or "13.v4": a UI Automation element of an unread window.
    std::unordered_set<std::string> unread_prefixes;
    // The dot belongs to the prefix: without it, window 1 would also protect the ids of window 13.
    for (WindowHandle w : unread) unread_prefixes.insert(window_number(window_id_of(w)) + ".");
    auto unread_uia_id = [&](const std::string& id) {
      std::size_t dot = id.find('.');
      return dot != std::string::npos && dot + 1 < id.size() && id[dot + 1] >= '0' && id[dot + 1] <= '9' &&
             unread_prefixes.contains(id.substr(0, dot + 1));
    };
    std::erase_if(state.element_ids, [&](const auto& kv) {
      return current.find(kv.second) == nullptr && !unread_uia_id(kv.second);
    });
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
  // Past this point the history has at least one snapshot, so back() below is valid.
  if (!older) return std::nullopt;
  const MapElements& newest = *state.history.back().elements;
  const MapElements& before = *older->elements;

  nlohmann::ordered_json added = nlohmann::ordered_json::array();
  nlohmann::ordered_json removed = nlohmann::ordered_json::array();
  nlohmann::ordered_json changed = nlohmann::ordered_json::array();
  // Most actions leave the map as it was: the snapshot asked about is the newest one.
  const bool same = &newest == &before;
  for (const ElementRecord& e : same ? std::span<const ElementRecord>{} : newest.list()) {
    const ElementRecord* old = before.find(e.id);
    if (!old) {
      added.push_back(e.id);
    } else if (!same_compared_fields(*old, *newest.find(e.id))) {
      changed.push_back(e.id);
    }
  }
  for (const ElementRecord& e : same ? std::span<const ElementRecord>{} : before.list()) {
    if (!newest.find(e.id)) {
      const ElementRecord& last = *before.find(e.id);
      // Role and name go along because the newest map can no longer supply them for a removed id.
      removed.push_back({e.id, last.role, last.name});
    }
  }
  nlohmann::ordered_json out;
  out["added"] = std::move(added);
  out["removed"] = std::move(removed);
  out["changed"] = std::move(changed);
  // Invalid UTF-8 in a name becomes the replacement character; the default handler would throw. An
  // indent of -1 keeps the text on one line.
  return out.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// The limit is inclusive: a centre at 110,205 is 15 away from 100,200 and matches with
// max_distance 15. The pointers lead into `elements` and are valid only while that vector is
// unchanged.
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
