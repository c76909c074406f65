#include "tools/screen_view.h"

#include <algorithm>
#include <unordered_map>

#include <fmt/core.h>

#include "map/map_text.h"
#include "map/window_list.h"

namespace talvoro::tools {

ScreenView choose_screen_view(const ViewRequest& r) {
  if (r.since && *r.since >= 0 && !r.has_query && !r.has_region) return ScreenView::Changes;
  if (r.since || r.has_query || r.has_window || r.has_region || r.all_windows) return ScreenView::FilteredMap;
  return ScreenView::Overview;
}

namespace {

std::string joined(const std::vector<std::string>& lines, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out += separator;
    out += lines[i];
  }
  return out;
}

std::string with_header(const std::string& header, const std::string& text) {
  return text.empty() ? header : header + "\n" + text;
}

}  // namespace

std::string render_overview(const OverviewScene& s, const std::string& filter, std::size_t limit) {
  std::unordered_set<map::WindowHandle> focus;
  if (s.foreground) {
    focus.insert(s.foreground);
    if (s.acted) focus.insert(s.acted);
  } else if (s.acted) {
    focus.insert(s.acted);
  }

  const auto& counts = s.element_counts;

  const std::int64_t screen_area = std::max<std::int64_t>(1, s.screen_width * s.screen_height);
  auto is_small = [&](const map::ListedWindow& w) {
    return static_cast<double>(w.rect.width() * w.rect.height()) <
           kSmallWindowShare * static_cast<double>(screen_area);
  };
  auto owned_by_focus = [&](map::WindowHandle w) {
    for (int level = 0; level < kOwnerLevels && s.owner_of; ++level) {
      w = s.owner_of(w);
      if (!w) return false;
      if (focus.contains(w)) return true;
    }
    return false;
  };

  std::vector<const map::ListedWindow*> shown, not_shown;
  bool above_foreground = true;
  for (const map::ListedWindow& w : s.seen_windows) {
    if (w.handle == s.foreground && s.foreground) above_foreground = false;
    if (!counts.contains(w.handle)) continue;
    bool show = focus.contains(w.handle) || owned_by_focus(w.handle) ||
                (above_foreground && !s.kept.contains(w.handle) && !(is_small(w) && w.title == "Taskbar"));
    (show ? shown : not_shown).push_back(&w);
  }

  map::MapTextArgs args;
  args.filter = filter;
  args.limit = limit;
  if (shown.empty()) return with_header(s.header, map::render_map_text(s.map_windows, s.map_elements, args));

  std::vector<std::string> lines{s.header};
  for (const map::ListedWindow* w : shown) {
    args.window = w->id;
    std::string text = map::render_map_text(s.map_windows, s.map_elements, args);
    if (!text.empty()) lines.push_back(std::move(text));
  }
  for (const map::ListedWindow* w : not_shown) {
    lines.push_back(fmt::format("{} -- {} elements not shown: screen(window=\"{}\")",
                                map::format_window_line(*w), counts.at(w->handle), w->id));
  }
  std::unordered_set<map::WindowHandle> with_elements;
  for (const auto& [window, count] : counts) with_elements.insert(window);
  std::vector<std::string> others =
      map::skip_listed_windows(s.seen_windows, with_elements, s.read_windows, kOverviewOtherWindows);
  if (!others.empty()) lines.push_back("other windows: " + joined(others, "; "));
  return joined(lines, "\n");
}

}  // namespace talvoro::tools
