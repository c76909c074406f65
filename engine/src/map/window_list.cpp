/*
 * Lists the top-level windows with ids and notes, and finds windows by name in such a list.
 * Listing holds the context lock, because the ids and the times of first sight live in the scanner
 * context and carry over from one listing to the next. A search takes a fresh list, scores each
 * window against the name, and returns only those that share the best score.
 */
#include "map/window_list.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <fmt/format.h>

#include "base/unicode.h"
#include "base/utf.h"
#include "map/element_text.h"
#include "map/map_text.h"

namespace talvoro::map {

namespace {

constexpr std::size_t kNoteTitleChars = 30;

// Letters and digits of every script count as alphanumeric; punctuation, symbols and white space
// do not.
bool is_alphanumeric(char32_t c) {
  if (c < 0x80) return (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
  if (is_white_space(c)) return false;
  if (c <= 0xBF || c == 0xD7 || c == 0xF7) return false;
  if ((c >= 0x2000 && c <= 0x2BFF) || (c >= 0x3000 && c <= 0x303F) || (c >= 0xFE30 && c <= 0xFE4F) ||
      (c >= 0xFF00 && c <= 0xFF0F) || c == 0xFFFD)
    return false;
  // Whatever is outside the ranges above counts as a letter, so scripts need no table of their
  // own.
  return true;
}

// Underscore and dot belong to the word, so "main" is not a whole word in "main.cpp" or
// "main_old".
bool word_edge_char(char32_t c) {
  return c != U'_' && c != U'.' && !is_alphanumeric(c);
}

bool is_word_edge(std::string_view title, std::size_t at_byte, bool before) {
  if (before) {
    if (at_byte == 0) return true;
    // Steps back over UTF-8 continuation bytes to the start of the preceding character, which may
    // be several bytes long.
    std::size_t start = at_byte - 1;
    while (start > 0 && (static_cast<unsigned char>(title[start]) & 0xC0) == 0x80) --start;
    return word_edge_char(next_code_point(title, start));
  }
  if (at_byte >= title.size()) return true;
  return word_edge_char(next_code_point(title, at_byte));
}

bool contains_as_word(std::string_view title, std::string_view q) {
  // A hit inside a longer word does not end the search: in "notebook note" the first "note" fails
  // at the "b" and the second one counts.
  for (std::size_t at = title.find(q); at != std::string_view::npos; at = title.find(q, at + 1)) {
    if (is_word_edge(title, at, true) && is_word_edge(title, at + q.size(), false)) return true;
  }
  return false;
}

bool starts_with(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && s.substr(0, p.size()) == p;
}

bool ends_with(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

double seconds_since_1970() {
  double s = std::chrono::duration<double>(os::clock().wall_now().time_since_epoch()).count();
  return s < 0 ? 0.0 : s;
}

}  // namespace

std::string local_clock_text(double seconds, const os::TimeZoneInformation& zone) {
  // The bias is in minutes and is subtracted from UTC, so a zone three hours ahead has -180:
  // 22:00:00 UTC gives 01:00:00. Adding a day before the second remainder keeps the result
  // positive in zones behind UTC.
  std::int64_t bias = zone.bias;
  if (zone.id == os::TimeZoneId::Daylight) bias += zone.daylight_bias;
  std::int64_t whole = static_cast<std::int64_t>(std::floor(seconds));
  std::int64_t day = ((whole - 60 * bias) % 86'400 + 86'400) % 86'400;
  return fmt::format("{:02}:{:02}:{:02}", day / 3600, day / 60 % 60, day % 60);
}

std::vector<ListedWindow> list_top_windows(Engine& engine) {
  const MapPorts& p = engine.ports;
  WindowHandle fg = p.foreground_top_window();
  std::lock_guard lock(engine.context.lock);
  ScannerContext& context = engine.context;

  std::vector<ListedWindow> list;
  for (WindowHandle w : p.top_windows()) {
    std::string title = p.window_title(w);
    std::string exe = p.window_app_name(w);
    if (p.is_blocked_app(exe)) continue;
    std::string cls = p.window_class(w);
    if (cls == "talvoro_indicator" || cls == "talvoro_highlight") continue;
    // Windows without a title are left out, except the taskbar, which gets a name here, and menus
    // (class #32768), which stay with an empty title.
    if (title.empty()) {
      if (cls == "Shell_TrayWnd") {
        title = "Taskbar";
      } else if (cls != "#32768") {
        continue;
      }
    }
    ListedWindow record;
    record.id = window_id_for(context, w);
    record.title = std::move(title);
    record.exe = std::move(exe);
    record.handle = w;
    record.rect = p.window_bounds(w);
    record.minimized = p.is_minimized(w);
    record.foreground = w == fg;
    list.push_back(std::move(record));
  }

  double now = seconds_since_1970();
  std::unordered_set<WindowHandle> listed;
  for (const ListedWindow& w : list) listed.insert(w.handle);
  // Forgetting windows that are gone matters because Windows reuses handles: a new window must not
  // inherit an old time. For known windows try_emplace leaves the first time in place.
  std::erase_if(context.first_seen, [&](const auto& kv) { return !listed.contains(kv.first); });
  for (const ListedWindow& w : list) context.first_seen.try_emplace(w.handle, now);

  // Windows of one program, compared without case, that have exactly the same title. Only groups
  // of two or more get a note, since a single window needs no telling apart.
  struct Group {
    std::string exe;
    std::string title;
    std::vector<std::size_t> members;
  };
  std::vector<Group> groups;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const ListedWindow& w = list[i];
    if (w.title.empty() || w.title == "Taskbar") continue;
    std::string exe = to_lower(w.exe);
    auto g = std::find_if(groups.begin(), groups.end(),
                          [&](const Group& x) { return x.exe == exe && x.title == w.title; });
    if (g == groups.end()) g = groups.insert(groups.end(), Group{exe, w.title, {}});
    g->members.push_back(i);
  }
  bool zone_read = false;
  os::TimeZoneInformation zone;
  for (Group& g : groups) {
    if (g.members.size() < 2) continue;
    if (!zone_read) {
      zone = os::time_zone_information();
      zone_read = true;
    }
    // The earliest seen window becomes number 1. Windows first listed in the same scan share one
    // time and stay in list order.
    std::stable_sort(g.members.begin(), g.members.end(), [&](std::size_t a, std::size_t b) {
      return context.first_seen[list[a].handle] < context.first_seen[list[b].handle];
    });
    std::string short_title = first_chars(g.title, kNoteTitleChars);
    for (std::size_t k = 0; k < g.members.size(); ++k) {
      ListedWindow& w = list[g.members[k]];
      w.note = fmt::format("[{} of {} '{}', opened {}{}]", k + 1, g.members.size(), short_title,
                           local_clock_text(context.first_seen[w.handle], zone),
                           w.handle == context.acted ? ", the window you act in" : "");
    }
  }
  // The agent may see them, never act in them.
  if (p.is_own_window)
    for (ListedWindow& w : list)
      if (p.is_own_window(w.handle)) w.note = std::string(trim(w.note + " " + kOwnWindowNote));
  return list;
}

std::string format_window_line(const ListedWindow& w) {
  return map_window_line(
      WindowRecord{w.id, w.title, w.exe, w.note, w.handle, w.rect, w.minimized, w.foreground, false});
}

// Goes through the list in order; the limit counts the lines made, not the windows passed over,
// and a limit of 0 gives none.
std::vector<std::string> skip_listed_windows(const std::vector<ListedWindow>& windows,
                                             const std::unordered_set<WindowHandle>& shown,
                                             const std::unordered_set<WindowHandle>& read,
                                             std::size_t limit) {
  std::vector<std::string> lines;
  for (const ListedWindow& w : windows) {
    if (lines.size() >= limit) break;
    if (shown.contains(w.handle) || read.contains(w.handle)) continue;
    lines.push_back(format_window_line(w));
  }
  return lines;
}

// Lower is better, and the first rule that fits decides. The arguments must already be in lower
// case, as the comparisons are exact.
std::optional<double> window_match_score(std::string_view q, std::string_view title, std::string_view exe,
                                         bool minimized) {
  std::string qx = ends_with(q, ".exe") ? std::string(q) : std::string(q) + ".exe";
  std::optional<double> score;
  if (title == q) {
    score = 0;
  } else if (exe == q || exe == qx) {
    score = 1;
  } else if (starts_with(title, q) || ends_with(title, q)) {
    score = 2;
  } else if (contains_as_word(title, q)) {
    score = 3;
  } else if (title.find(q) != std::string_view::npos) {
    score = 4;
  } else if (utf8_length(q) > 2 && exe.find(q) != std::string_view::npos) {
    // Part of a program name counts only from three characters on, as one or two would match too
    // many programs.
    score = 5;
  }
  // Half a step puts a minimised window behind its equals but ahead of the next rule: a title that
  // starts with the name scores 2.5, still better than 3.
  if (score && minimized) *score += 0.5;
  return score;
}

std::vector<ListedWindow> find_windows_by_name(Engine& engine, std::string_view name) {
  std::vector<ListedWindow> list = list_top_windows(engine);
  for (const ListedWindow& w : list) {
    // An exact id wins before any name is scored, even if some title contains the same text.
    if (w.id == name) return {w};
  }
  std::string q = to_lower(trim(name));
  if (q.empty()) return {};
  std::vector<std::pair<double, std::size_t>> scored;
  for (std::size_t i = 0; i < list.size(); ++i) {
    auto s = window_match_score(q, to_lower(list[i].title), to_lower(list[i].exe), list[i].minimized);
    if (s) scored.emplace_back(*s, i);
  }
  if (scored.empty()) return {};
  double best = std::min_element(scored.begin(), scored.end())->first;
  WindowHandle acted = acted_window(engine);
  WindowHandle fg = engine.ports.foreground_top_window();
  std::vector<std::size_t> kept;
  // Comparing for equality is sound here, since scores are small whole numbers and halves, which a
  // double holds exactly.
  for (const auto& [s, i] : scored) {
    if (s == best) kept.push_back(i);
  }
  // Among equal scores the window acted in comes first, then the foreground one, then the others
  // in list order.
  auto rank = [&](std::size_t i) {
    if (acted != 0 && list[i].handle == acted) return 0;
    if (fg != 0 && list[i].handle == fg) return 1;
    return 2;
  };
  std::stable_sort(kept.begin(), kept.end(), [&](std::size_t a, std::size_t b) { return rank(a) < rank(b); });
  std::vector<ListedWindow> out;
  for (std::size_t i : kept) out.push_back(list[i]);
  return out;
}

}  // namespace talvoro::map
