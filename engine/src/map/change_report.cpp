/*
 * Turns the difference between an earlier map and the current one into report text: a header line,
 * then the findings below it. The id lists arrive as JSON from changes_since, are resolved to
 * element records, narrowed to one window or to the windows acted on, grouped by window and handed
 * to the line builders. The engine's state_lock is held throughout, because the record pointers
 * and the MapInfo reference point into the engine state. The context lock is taken only for short
 * stretches inside it, so the order is state lock first, context lock second.
 */
#include "map/change_report.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/unicode.h"
#include "map/change_lines.h"
#include "map/element_text.h"
#include "map/map_header.h"

namespace talvoro::map {

namespace {

constexpr std::size_t kReportLines = 200;
// A window with no elements left is folded into one line from this many removals on: 3 are listed
// one by one, 4 become a single line.
constexpr std::size_t kGoneWindowAtLeast = 4;
constexpr std::size_t kOtherWindowsNamed = 4;

// A tally per window, kept in a vector so that windows stay in the order they were first added.
// The stable sort near the end relies on this to order equal counts.
struct Counts {
  std::vector<std::pair<WindowHandle, std::size_t>> entries;
  void add(WindowHandle w) {
    auto it = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.first == w; });
    if (it == entries.end()) {
      entries.emplace_back(w, 1);
    } else {
      ++it->second;
    }
  }
};

// Appends without duplicates, so windows 7, 3, 7 give the order 7, 3.
void add_first_seen(std::vector<WindowHandle>& order, WindowHandle w) {
  if (std::find(order.begin(), order.end(), w) == order.end()) order.push_back(w);
}

// Searches from the newest history entry back. The result shares ownership, so the fields stay
// valid after the context lock is released, even if the history then drops that entry. Null means
// no entry has this seq, which MoveLookups allows for.
SharedMapElements old_fields_copy(Engine& engine, std::uint64_t since) {
  std::lock_guard lock(engine.context.lock);
  const auto& history = engine.context.element_history;
  for (auto it = history.rbegin(); it != history.rend(); ++it) {
    if (it->seq == since) return it->elements;
  }
  return nullptr;
}

}  // namespace

std::optional<std::string> diff_since_seq(Engine& engine, std::uint64_t since, bool acted_only,
                                          std::optional<WindowHandle> window) {
  std::lock_guard lock(engine.state_lock);
  if (!engine.state.info) return std::nullopt;
  const MapInfo& info = *engine.state.info;
  std::optional<std::string> changes = changes_since(engine.state.map, since);
  if (!changes) return std::nullopt;
  // With exceptions switched off, malformed text gives a discarded value, and the caller gets none
  // just as for a missing map.
  nlohmann::json parsed = nlohmann::json::parse(*changes, nullptr, false);
  if (parsed.is_discarded()) return std::nullopt;

  // Only the ids the report names are looked up, in one pass over the map.
  std::unordered_map<std::string_view, const ElementRecord*> by_id;
  // The keys are views into strings owned by parsed, so parsed must stay alive and unmodified for
  // as long as by_id is used.
  if (parsed.is_object()) {
    for (const char* key : {"added", "changed"}) {
      if (!parsed.contains(key) || !parsed[key].is_array()) continue;
      for (const auto& id : parsed[key]) {
        if (id.is_string()) by_id.emplace(id.get_ref<const std::string&>(), nullptr);
      }
    }
  }
  if (!by_id.empty()) {
    for (const ElementRecord& e : engine.state.map.elements->list()) {
      auto found = by_id.find(e.id);
      // The first record with an id wins. An id the map does not hold keeps its null pointer, and
      // element_list leaves it out.
      if (found != by_id.end() && !found->second) found->second = &e;
    }
  }
  auto element_list = [&](const char* key) {
    std::vector<const ElementRecord*> out;
    if (!parsed.is_object() || !parsed.contains(key) || !parsed[key].is_array()) return out;
    for (const auto& id : parsed[key]) {
      if (!id.is_string()) continue;
      auto found = by_id.find(id.get_ref<const std::string&>());
      if (found != by_id.end() && found->second) out.push_back(found->second);
    }
    return out;
  };
  std::vector<const ElementRecord*> added = element_list("added");
  std::vector<const ElementRecord*> changed = element_list("changed");
  std::vector<RemovedEntry> removed;
  if (parsed.is_object() && parsed.contains("removed") && parsed["removed"].is_array()) {
    for (const auto& r : parsed["removed"]) {
      if (!r.is_array() || r.size() < 3 || !r[0].is_string() || !r[1].is_string() || !r[2].is_string())
        continue;
      removed.push_back(
          RemovedEntry{r[0].get<std::string>(), r[1].get<std::string>(), r[2].get<std::string>()});
    }
  }

  // Where each vanished element was, looked up once.
  std::unordered_map<std::string, std::optional<WindowHandle>> seen_window;
  // Failures are cached too: an id with no known window is stored as nullopt, so the repeated
  // passes below do not look it up again.
  auto seen = [&](const std::string& id) -> std::optional<WindowHandle> {
    auto it = seen_window.find(id);
    if (it != seen_window.end()) return it->second;
    return seen_window.emplace(id, element_seen_lookup(engine, id)).first->second;
  };

  // A removed element has no record to read the window from, so seen supplies it. If the window is
  // unknown, the removal cannot be tied to the requested one and is dropped.
  if (window) {
    std::erase_if(added, [&](const ElementRecord* e) { return e->window != *window; });
    std::erase_if(changed, [&](const ElementRecord* e) { return e->window != *window; });
    std::erase_if(removed, [&](const RemovedEntry& r) {
      auto w = seen(r.id);
      return !w || *w != *window;
    });
    // Tested before the seq comparison below, so a request for one window gets the window wording
    // even when the map is still the one numbered since.
    if (added.empty() && changed.empty() && removed.empty())
      return map_header_line(engine, fmt::format("no changes in this window since seq {}", since));
  }
  if (info.seq == since) return map_header_line(engine, "no changes");

  std::vector<std::string> lines;

  // Windows that are gone as a whole get one line, and so do windows whose elements this map did
  // not read: those elements are not gone.
  {
    // A window that still has an element in the current map is not gone as a whole, so its
    // removals are listed singly.
    std::unordered_set<WindowHandle> with_elements;
    if (!removed.empty()) {
      for (const ElementRecord& e : engine.state.map.elements->list()) with_elements.insert(e.window);
    }
    std::vector<RemovedEntry> unplaced;
    std::vector<std::pair<WindowHandle, std::vector<RemovedEntry>>> groups;
    for (RemovedEntry& r : removed) {
      // The window is looked up before the entry is moved away, as the move may empty the id.
      auto w = seen(r.id);
      if (!w || *w == 0) {
        unplaced.push_back(std::move(r));
        continue;
      }
      auto g = std::find_if(groups.begin(), groups.end(), [&](const auto& x) { return x.first == *w; });
      if (g == groups.end()) g = groups.insert(groups.end(), {*w, {}});
      g->second.push_back(std::move(r));
    }
    // From here removed is rebuilt: unplaced entries first, then those of the groups that are not
    // folded. Folded entries stay out, so they are not reported a second time below.
    removed = std::move(unplaced);
    for (auto& [w, entries] : groups) {
      // This test comes first because an unread window may have no elements in the map either and
      // would otherwise be reported as gone.
      if (info.uia_miss && info.unread_windows.contains(w)) {
        lines.push_back(fmt::format("- window {} \"{}\": {} elements not read this time; their ids stay",
                                    window_id_locked(engine, w), clip_text(window_text_for(engine, w), 60),
                                    entries.size()));
        continue;
      }
      if (with_elements.contains(w) || entries.size() < kGoneWindowAtLeast) {
        for (RemovedEntry& r : entries) removed.push_back(std::move(r));
        continue;
      }
      auto listed = std::find_if(info.windows.begin(), info.windows.end(),
                                 [&](const ListedWindow& l) { return l.handle == w; });
      std::string state =
          listed == info.windows.end() ? "closed"
          : listed->minimized
              ? "minimized"
              : "no longer read (covered or behind other windows; screen(window=...) reads it)";
      // Written before the acted_only filter, so a folded window is reported even when it lies
      // outside the focus set.
      lines.push_back(fmt::format("- window {} \"{}\" {} ({} elements gone)", window_id_locked(engine, w),
                                  clip_text(window_text_for(engine, w), 60), state, entries.size()));
    }
  }

  Counts others;
  if (acted_only) {
    // The focus set starts with the foreground and the acted window, then takes in windows first
    // seen after since, then listed windows that share an executable with the first two. With
    // since at 40, a first sighting at 41 is enough to get in, one at 40 is not.
    std::unordered_set<WindowHandle> focus{info.fg, acted_window(engine)};
    {
      std::lock_guard context_lock(engine.context.lock);
      for (const auto& [w, first_seq] : engine.context.first_seen_seq) {
        if (first_seq > since) focus.insert(w);
      }
    }
    std::unordered_set<std::string> exes;
    for (const ListedWindow& w : info.windows) {
      // Names are lowercased on both sides so that case does not separate windows of one program.
      // Empty names are left out, or all windows without a name would match each other.
      if ((w.handle == info.fg || w.handle == acted_window(engine)) && !w.exe.empty())
        exes.insert(to_lower(w.exe));
    }
    for (const ListedWindow& w : info.windows) {
      if (!w.exe.empty() && exes.contains(to_lower(w.exe))) focus.insert(w.handle);
    }
    auto keep_in_focus = [&](std::vector<const ElementRecord*>& list) {
      // The predicate also counts: std::erase_if calls it once per element, so every dropped
      // element adds one to its window's tally.
      std::erase_if(list, [&](const ElementRecord* e) {
        if (focus.contains(e->window)) return false;
        others.add(e->window);
        return true;
      });
    };
    keep_in_focus(added);
    keep_in_focus(changed);
    std::erase_if(removed, [&](const RemovedEntry& r) {
      auto w = seen(r.id);
      // A removal with no known window is kept, since it cannot be shown to belong elsewhere.
      if (!w || focus.contains(*w)) return false;
      others.add(*w);
      return true;
    });
  }

  // The order built here is the order of the sections: windows with additions, then those with
  // only removals or changes.
  std::vector<WindowHandle> report_windows;
  for (const ElementRecord* e : added) add_first_seen(report_windows, e->window);
  for (const RemovedEntry& r : removed) {
    if (auto w = seen(r.id)) add_first_seen(report_windows, *w);
  }
  for (const ElementRecord* e : changed) add_first_seen(report_windows, e->window);

  // This owner must live until the last diff_window_moves call, because lookups holds only the raw
  // pointer.
  SharedMapElements old_fields = old_fields_copy(engine, since);
  MoveLookups lookups;
  lookups.old_fields = old_fields.get();
  lookups.window_id = [&](WindowHandle w) { return window_id_locked(engine, w); };
  lookups.window_title = [&](WindowHandle w) { return window_text_for(engine, w); };
  auto append = [&](std::vector<std::string> more) {
    for (std::string& l : more) lines.push_back(std::move(l));
  };

  // With at most one window no heading is needed. Removals without a known window are still in
  // removed here, so they are listed too.
  if (report_windows.size() <= 1) {
    append(diff_window_lines(added));
    append(diff_removed_lines(removed));
    append(diff_window_moves(info.windows, changed, lookups));
  } else {
    for (WindowHandle w : report_windows) {
      std::vector<const ElementRecord*> its_added, its_changed;
      std::vector<RemovedEntry> its_removed;
      for (const ElementRecord* e : added) {
        if (e->window == w) its_added.push_back(e);
      }
      for (const RemovedEntry& r : removed) {
        auto at = seen(r.id);
        if (at && *at == w) its_removed.push_back(r);
      }
      for (const ElementRecord* e : changed) {
        if (e->window == w) its_changed.push_back(e);
      }
      std::vector<std::string> section = diff_window_lines(its_added);
      for (std::string& l : diff_removed_lines(its_removed)) section.push_back(std::move(l));
      for (std::string& l : diff_window_moves(info.windows, its_changed, lookups))
        section.push_back(std::move(l));
      if (section.empty()) continue;
      auto listed = std::find_if(info.windows.begin(), info.windows.end(),
                                 [&](const ListedWindow& l) { return l.handle == w; });
      if (listed != info.windows.end()) {
        lines.push_back(fmt::format("in {} \"{}\"{}:", listed->id, clip_text(listed->title, 50),
                                    listed->note.empty() ? "" : " " + listed->note));
      } else {
        lines.push_back(fmt::format("in {} \"{}\":", window_id_locked(engine, w),
                                    clip_text(window_text_for(engine, w), 50)));
      }
      append(std::move(section));
    }
    // These belong to no section above, so they close the body without a heading.
    std::vector<RemovedEntry> unknown;
    for (const RemovedEntry& r : removed) {
      if (!seen(r.id)) unknown.push_back(r);
    }
    append(diff_removed_lines(unknown));
  }

  // 205 lines become the first 200 and a note of 5 more.
  if (lines.size() > kReportLines) {
    std::size_t dropped = lines.size() - kReportLines;
    lines.resize(kReportLines);
    lines.push_back(fmt::format("\u2026 {} more lines", dropped));
  }

  // Added after the cap so that a long report cannot cut it off.
  if (acted_only && !others.entries.empty()) {
    // Counts of 2, 9 and 2 come out as 9, then the two 2s in the order they were first met. A
    // fifth window would not be named.
    std::stable_sort(others.entries.begin(), others.entries.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    std::string named;
    for (std::size_t k = 0; k < others.entries.size() && k < kOtherWindowsNamed; ++k) {
      std::string title = window_text_for(engine, others.entries[k].first);
      if (k > 0) named += ", ";
      named += fmt::format("{} ({})", title.empty() ? "?" : clip_text(title, 30), others.entries[k].second);
    }
    lines.push_back(
        fmt::format("(also changed in other windows: {}; screen(since={}) shows them)", named, since));
  }

  std::string out = map_header_line(
      engine, lines.empty() ? fmt::format("changes since seq {}: nothing in the window acted on", since)
                            : fmt::format("changes since seq {}", since));
  for (const std::string& l : lines) {
    out += "\n";
    out += l;
  }
  return out;
}

}  // namespace talvoro::map
