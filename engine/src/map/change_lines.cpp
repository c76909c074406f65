#include "map/change_lines.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

#include <fmt/format.h>

#include "map/element_text.h"

namespace talvoro::map {

namespace {

constexpr std::size_t kNamedItems = 40;
constexpr std::size_t kGroupedAtLeast = 6;
constexpr std::size_t kMovedWindowAtLeast = 5;

std::size_t descendants_end(const std::vector<const ElementRecord*>& list, std::size_t i) {
  std::size_t end = i + 1;
  while (end < list.size() && list[end]->window == list[i]->window && list[end]->depth > list[i]->depth)
    ++end;
  return end;
}

std::string item_list(std::span<const ElementRecord* const> items) {
  std::string out;
  std::size_t named = std::min(items.size(), kNamedItems);
  for (std::size_t k = 0; k < named; ++k) out += (k ? ", " : "") + list_item_text(*items[k]);
  if (items.size() > kNamedItems) out += fmt::format(", … {} more", items.size() - kNamedItems);
  return out;
}

bool has_state(const ElementRecord& e, std::string_view word) {
  return std::find(e.states.begin(), e.states.end(), word) != e.states.end();
}

// The shift of an edge rounded to a multiple of 4 pixels, halves to even.
std::int64_t rounded_shift(std::int64_t now, std::int64_t before) {
  double q = std::nearbyint(static_cast<double>(now - before) / 4.0);
  q = std::clamp(q, static_cast<double>(std::numeric_limits<std::int32_t>::min()),
                 static_cast<double>(std::numeric_limits<std::int32_t>::max()));
  return static_cast<std::int64_t>(q) * 4;
}

}  // namespace

std::vector<std::string> diff_window_lines(const std::vector<const ElementRecord*>& added) {
  struct UnnamedGroup {
    WindowHandle window;
    std::string role;
    std::vector<const ElementRecord*> members;
  };
  std::vector<std::string> lines;
  std::vector<UnnamedGroup> groups;
  std::size_t i = 0;
  while (i < added.size()) {
    const ElementRecord& e = *added[i];
    std::size_t end = descendants_end(added, i);
    std::span<const ElementRecord* const> below(added.data() + i + 1, end - i - 1);

    if (is_summary_row_role(e.role) && !e.name.empty() && !e.container && row_has_cells_and_control(below)) {
      lines.push_back("+ " + row_summary(e, below));
      i = end;
      continue;
    }
    if (is_list_container_role(e.role) && !below.empty()) {
      std::vector<const ElementRecord*> items;
      for (const ElementRecord* d : below) {
        if (is_list_item_role(d->role)) items.push_back(d);
      }
      if (items.size() >= kGroupedAtLeast) {
        std::string line =
            fmt::format("+ {} — {} items: {}", element_brief(e), items.size(), item_list(items));
        if (std::size_t others = below.size() - items.size())
          line += fmt::format(" (+{} other elements inside)", others);
        lines.push_back(std::move(line));
        i = end;
        continue;
      }
    }
    if (is_list_item_role(e.role)) {
      std::size_t run_end = i + 1;
      while (run_end < added.size() && added[run_end]->role == e.role && added[run_end]->window == e.window)
        ++run_end;
      std::size_t run = run_end - i;
      if (run >= kGroupedAtLeast) {
        lines.push_back(fmt::format("+ {} {}: {}", run, e.role,
                                    item_list(std::span<const ElementRecord* const>(added.data() + i, run))));
        i = run_end;
        continue;
      }
    }
    if (e.name.empty() && e.value.empty() && !e.container && !is_list_item_role(e.role)) {
      auto g = std::find_if(groups.begin(), groups.end(),
                            [&](const UnnamedGroup& u) { return u.window == e.window && u.role == e.role; });
      if (g == groups.end()) g = groups.insert(groups.end(), UnnamedGroup{e.window, e.role, {}});
      g->members.push_back(&e);
      ++i;
      continue;
    }
    lines.push_back("+ " + element_brief(e));
    ++i;
  }

  for (const UnnamedGroup& g : groups) {
    if (g.members.size() < kGroupedAtLeast) {
      for (const ElementRecord* m : g.members) lines.push_back("+ " + element_brief(*m));
      continue;
    }
    std::string line = fmt::format("+ {} unnamed {}:", g.members.size(), g.role);
    for (const ElementRecord* m : g.members) {
      line += fmt::format(" {}@{},{}{}", m->id, m->rect.center_x(), m->rect.center_y(),
                          has_state(*m, "disabled") ? " disabled" : "");
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

std::vector<std::string> diff_removed_lines(const std::vector<RemovedEntry>& removed) {
  std::vector<std::string> lines;
  std::vector<std::pair<std::string, std::size_t>> unnamed;
  for (const RemovedEntry& r : removed) {
    if (!r.name.empty()) {
      lines.push_back(fmt::format("- {} {} \"{}\"", r.id, r.role, clip_text(r.name, 60)));
      continue;
    }
    auto it = std::find_if(unnamed.begin(), unnamed.end(), [&](const auto& u) { return u.first == r.role; });
    if (it == unnamed.end()) {
      unnamed.emplace_back(r.role, 1);
    } else {
      ++it->second;
    }
  }
  for (const auto& [role, count] : unnamed) {
    lines.push_back(count == 1 ? fmt::format("- 1 unnamed {} gone", role)
                               : fmt::format("- {} unnamed {} gone (covered or re-created)", count, role));
  }
  return lines;
}

std::vector<std::string> diff_window_moves(const std::vector<ListedWindow>& windows,
                                           const std::vector<const ElementRecord*>& changed,
                                           const MoveLookups& lookups) {
  struct MovedGroup {
    WindowHandle window;
    std::vector<std::pair<const ElementRecord*, const ElementRecord*>> members;
  };
  std::vector<MovedGroup> groups;
  std::vector<bool> moved_only(changed.size(), false);
  for (std::size_t k = 0; k < changed.size(); ++k) {
    const ElementRecord& e = *changed[k];
    if (!lookups.old_fields) continue;
    const ElementRecord* old = lookups.old_fields->find(e.id);
    if (!old) continue;
    const ElementRecord& before = *old;
    if (before.rect == e.rect || before.role != e.role || before.name != e.name || before.value != e.value ||
        before.states != e.states) {
      continue;
    }
    moved_only[k] = true;
    auto g =
        std::find_if(groups.begin(), groups.end(), [&](const MovedGroup& m) { return m.window == e.window; });
    if (g == groups.end()) g = groups.insert(groups.end(), MovedGroup{e.window, {}});
    g->members.emplace_back(&e, &before);
  }

  std::vector<std::string> lines;
  std::vector<std::string> window_lines;
  std::vector<WindowHandle> summarised;
  for (const MovedGroup& g : groups) {
    if (g.members.size() < kMovedWindowAtLeast) continue;
    summarised.push_back(g.window);
    std::vector<std::pair<std::pair<std::int64_t, std::int64_t>, std::size_t>> shifts;
    for (const auto& [e, before] : g.members) {
      std::pair<std::int64_t, std::int64_t> d{rounded_shift(e->rect.left, before->rect.left),
                                              rounded_shift(e->rect.top, before->rect.top)};
      auto it = std::find_if(shifts.begin(), shifts.end(), [&](const auto& s) { return s.first == d; });
      if (it == shifts.end()) {
        shifts.emplace_back(d, 1);
      } else {
        ++it->second;
      }
    }
    auto best = shifts.begin();
    for (auto it = shifts.begin(); it != shifts.end(); ++it) {
      if (it->second > best->second) best = it;
    }
    std::string id = lookups.window_id(g.window);
    std::string title = clip_text(lookups.window_title(g.window), 50);
    std::size_t n = g.members.size();
    bool moved = best->first != std::pair<std::int64_t, std::int64_t>{0, 0} &&
                 static_cast<double>(best->second) >= 0.6 * static_cast<double>(n);
    if (moved) {
      std::string now;
      auto w = std::find_if(windows.begin(), windows.end(),
                            [&](const ListedWindow& l) { return l.handle == g.window; });
      if (w != windows.end()) {
        now = fmt::format("; window now {},{} {}x{}", w->rect.left, w->rect.top, w->rect.width(),
                          w->rect.height());
      }
      window_lines.push_back(
          fmt::format("~ window {} \"{}\": {} elements moved by {},{} (window moved, resized or scrolled{}); "
                      "new positions: "
                      "screen(window=\"{}\")",
                      id, title, n, best->first.first, best->first.second, now, id));
    } else {
      window_lines.push_back(
          fmt::format("~ window {} \"{}\": {} elements found at slightly other places (re-read from pixels; "
                      "the window did not "
                      "move); new positions: screen(window=\"{}\")",
                      id, title, n, id));
    }
  }
  for (std::size_t k = 0; k < changed.size(); ++k) {
    bool in_summary = moved_only[k] &&
                      std::find(summarised.begin(), summarised.end(), changed[k]->window) != summarised.end();
    if (!in_summary) lines.push_back("~ " + element_brief(*changed[k]));
  }
  lines.insert(lines.end(), window_lines.begin(), window_lines.end());
  return lines;
}

}  // namespace talvoro::map
