#include "inputs/effect_checks.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <optional>
#include <string_view>

namespace talvoro::inputs {

namespace {

constexpr std::array<std::string_view, 6> kItemRoles = {"tab",      "item",     "tabitem",
                                                        "menuitem", "listitem", "treeitem"};

// The change record since `seq` as a JSON object; none when the history no longer has `seq`, or
// without a current map. The caller holds the engine-state lock.
std::optional<nlohmann::json> change_record(const map::EngineState& state, std::uint64_t seq) {
  if (!state.info || state.map.history.empty()) return std::nullopt;
  std::optional<std::string> text = map::changes_since(state.map, seq);
  if (!text) return std::nullopt;
  nlohmann::json record = nlohmann::json::parse(*text, nullptr, false);
  if (!record.is_object()) return std::nullopt;
  return record;
}

const nlohmann::json& member(const nlohmann::json& record, const char* key) {
  static const nlohmann::json& empty = *new nlohmann::json(nlohmann::json::array());
  auto found = record.find(key);
  return found != record.end() && found->is_array() ? *found : empty;
}

// The element's value or state words (the "focus" word aside) differ from its record before.
bool own_state_changed(const map::MapComparisonSnapshot& before, const map::ElementRecord& now) {
  const map::ElementRecord* old = before.find(now.id);
  if (!old) return false;
  map::ElementSnapshot was = map::clone_map_element(*old), is = map::clone_map_element(now);
  was.rect = is.rect = {};
  was.name = is.name;
  return map::changed_by_action(was, is);
}

}  // namespace

std::vector<const map::ElementRecord*> relevant_changed_elements(const nlohmann::json& changed,
                                                                 const map::MapElements& current,
                                                                 map::WindowHandle target_window,
                                                                 const map::MapComparisonSnapshot& before) {
  std::vector<const map::ElementRecord*> relevant;
  for (const nlohmann::json& key : changed) {
    if (!key.is_string()) continue;
    const map::ElementRecord* e = current.find(key.get_ref<const std::string&>());
    if (!e) continue;
    if (e->window != target_window && before.windows.contains(e->window)) continue;
    const map::ElementRecord* old = before.find(e->id);
    if (!old || map::changed_by_action(map::clone_map_element(*old), map::clone_map_element(*e)))
      relevant.push_back(e);
  }
  return relevant;
}

std::optional<std::string> state_already_asked(const map::LiveElement& target, std::string_view action,
                                               std::string_view value) {
  std::string_view word = action == "click" || action == "select" ? "selected"
                          : action == "expand"                    ? "expanded"
                          : action == "collapse"                  ? "collapsed"
                                                                  : "";
  if (!word.empty()) {
    if (std::ranges::find(target.states, word) == target.states.end()) return std::nullopt;
    return std::string(word);
  }
  if (action == "set_value" && target.value && *target.value == value)
    return std::string("holding that value");
  return std::nullopt;
}

bool nothing_changed_since(map::Engine& engine, std::uint64_t seq, const map::LiveElement& target,
                           const map::MapComparisonSnapshot& before) {
  auto new_window = [&](map::WindowHandle w) {
    return before.windows.empty() || !before.windows.contains(w);
  };
  nlohmann::json record;
  {
    std::lock_guard lock(engine.state_lock);
    std::optional<nlohmann::json> found = change_record(engine.state, seq);
    if (!found) return false;
    record = std::move(*found);
    // A window that appeared with the action is a change even before anything in it is read (its
    // elements may still be waiting for OCR).
    if (!before.windows.empty()) {
      for (const map::WindowRecord& w : engine.state.map.windows)
        if (!before.windows.contains(w.handle)) return false;
    }
    for (const nlohmann::json& key : member(record, "added")) {
      if (!key.is_string()) continue;
      const map::ElementRecord* e = engine.state.map.elements->find(key.get_ref<const std::string&>());
      if (e && (e->window == target.window || new_window(e->window))) return false;
    }
  }

  // The seen-element record has a lock of its own, not taken under the engine-state lock.
  for (const nlohmann::json& item : member(record, "removed")) {
    if (!item.is_array() || item.empty() || !item[0].is_string()) continue;
    std::optional<map::WindowHandle> w = map::element_seen_lookup(engine, item[0].get<std::string>());
    if (w && (*w == target.window || new_window(*w))) return false;
  }

  std::lock_guard lock(engine.state_lock);
  if (!engine.state.info) return false;
  std::vector<const map::ElementRecord*> relevant =
      relevant_changed_elements(member(record, "changed"), *engine.state.map.elements, target.window, before);
  if (std::ranges::find(kItemRoles, target.role) != kItemRoles.end()) {
    // A selection moving between sibling items counts as nothing, unless the target is the item it
    // moved to: its own selected, expanded or checked state, or its value, is the effect.
    return std::ranges::all_of(relevant, [&](const map::ElementRecord* e) {
      if (e->id == target.id && own_state_changed(before, *e)) return false;
      return e->role == target.role && e->window == target.window;
    });
  }
  return relevant.empty();
}

}  // namespace talvoro::inputs
