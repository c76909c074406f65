#include "filters/disambiguate.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "filters/element_filters.h"
#include "filters/text_rules.h"

namespace talvoro::filters {

namespace {

using uia::RawElement;

constexpr std::size_t kLabelLimit = 40;
constexpr std::size_t kNoLabel = kNoParent;

std::string key_of(std::string_view role, const std::string& normalized) {
  std::string key(role);
  key.push_back('\x1f');
  key += normalized;
  return key;
}

std::int64_t height_of(const uia::Rect& r) {
  std::int64_t h = std::int64_t(r.bottom) - r.top;
  return h < 2 ? 1 : h;
}

// The label stands on the member's row to its left (or just past its left edge), or right above it.
bool label_position_fits(const uia::Rect& m, const uia::Rect& s) {
  std::int64_t hm = height_of(m), hs = height_of(s);
  std::int64_t v_overlap = std::int64_t(std::min(m.bottom, s.bottom)) - std::max(m.top, s.top);
  std::int64_t gap = std::int64_t(m.left) - s.right;
  if (2 * v_overlap >= std::min(hm, hs) && gap >= -hm && gap <= std::max<std::int64_t>(3 * hm, 120))
    return true;
  std::int64_t above = std::int64_t(m.top) - s.bottom;
  std::int64_t h_overlap = std::int64_t(std::min(m.right, s.right)) - std::max(m.left, s.left);
  return above >= 0 && above <= 2 * hm && h_overlap >= 1;
}

struct Group {
  std::string normalized;
  std::vector<std::size_t> members;
};

bool only_focus_state(const RawElement& e) {
  for (const auto& s : e.states)
    if (s != "focus") return false;
  return true;
}

bool has_toggle_state(const RawElement& e) {
  return e.has_state("checked") || e.has_state("unchecked");
}

}  // namespace

std::vector<RawElement> disambiguate_names(std::vector<RawElement> list) {
  const std::size_t n = list.size();
  std::vector<std::string> received(n), normalized(n), keys(n);
  for (std::size_t i = 0; i < n; ++i) {
    received[i] = list[i].name;
    normalized[i] = normalize_text(received[i]);
    keys[i] = key_of(list[i].role, normalized[i]);
  }
  TreeLinks links = tree_links(list);

  std::unordered_map<std::string, std::size_t> group_of;
  std::vector<Group> groups;
  for (std::size_t i = 0; i < n; ++i) {
    const RawElement& e = list[i];
    if (!e.interactive || e.name.empty() || e.role == "text" || e.role == "cell") continue;
    auto [it, fresh] = group_of.emplace(keys[i], groups.size());
    if (fresh) groups.push_back({normalized[i], {}});
    groups[it->second].members.push_back(i);
  }
  std::unordered_set<std::string> repeated;
  for (const auto& [key, g] : group_of)
    if (groups[g].members.size() >= 2) repeated.insert(key);

  auto label_beside = [&](std::size_t m, const std::string& group_name) -> std::size_t {
    bool passed_own_name = false;
    for (std::size_t k = m; k-- > 0;) {
      if (list[k].depth < list[m].depth) return kNoLabel;
      if (list[k].depth > list[m].depth) continue;
      if (received[k].empty() || repeated.count(keys[k]) || list[k].role == "menuitem" ||
          list[k].role == "button")
        continue;
      if (normalized[k] == group_name) {
        if (passed_own_name) return kNoLabel;
        passed_own_name = true;
        continue;
      }
      return label_position_fits(list[m].rect, list[k].rect) ? k : kNoLabel;
    }
    return kNoLabel;
  };
  auto label_above = [&](std::size_t m) -> std::size_t {
    for (std::size_t p = links.parents[m]; p != kNoParent; p = links.parents[p])
      if (!received[p].empty()) return p;
    return kNoLabel;
  };

  for (const Group& group : groups) {
    const auto& members = group.members;
    if (members.size() < 2) continue;

    if (members.size() == 2 && list[members[0]].role == "button") {
      bool t0 = has_toggle_state(list[members[0]]), t1 = has_toggle_state(list[members[1]]);
      if (t0 != t1) {
        std::size_t other = t0 ? members[1] : members[0];
        if (only_focus_state(list[other])) {
          list[other].name += " \u203A";
          continue;
        }
      }
    }

    for (int level = 0; level < 2; ++level) {
      std::vector<std::string> labels;
      std::unordered_set<std::string> seen;
      bool accepted = true;
      for (std::size_t m : members) {
        std::size_t label = level == 0 ? label_beside(m, group.normalized) : label_above(m);
        std::string text =
            label == kNoLabel ? std::string() : cut_chars(collapse_white(received[label]), kLabelLimit);
        if (text.empty() || !seen.insert(lower_text(text)).second) {
          accepted = false;
          break;
        }
        labels.push_back(std::move(text));
      }
      if (!accepted) continue;
      for (std::size_t k = 0; k < members.size(); ++k) {
        RawElement& e = list[members[k]];
        const std::string& label = labels[k];
        if (normalize_text(label).find(normalized[members[k]]) != std::string::npos)
          e.name = label;
        else
          e.name = received[members[k]] + " (" + label + ")";
      }
      break;
    }
  }
  return list;
}

}  // namespace talvoro::filters
