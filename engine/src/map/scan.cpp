#include "map/scan.h"

#include <chrono>

#include <fmt/format.h>

#include "base/unicode.h"
#include "map/element_source.h"
#include "map/engine_settings.h"
#include "map/scan_passes.h"
#include "map/window_list.h"

namespace talvoro::map {

namespace {

constexpr double kSmallWindowShare = 0.4;
constexpr std::size_t kFallbackWindows = 6;

std::int64_t positive(std::int64_t v) {
  return v > 0 ? v : 0;
}

void add_note(std::string& note, std::string_view needle, std::string_view text) {
  if (note.find(needle) != std::string::npos) return;
  note = std::string(trim(note + " " + std::string(text)));
}

LiveRect live_rect(const os::Rect& r) {
  return LiveRect{r.left, r.top, r.right, r.bottom};
}

MapRect map_rect(const os::Rect& r) {
  return MapRect{r.left, r.top, r.right, r.bottom};
}

}  // namespace

std::vector<std::size_t> select_windows(const std::vector<ListedWindow>& windows, WindowHandle fg,
                                        std::int64_t screen_width, std::int64_t screen_height, bool scope_all,
                                        const std::unordered_set<WindowHandle>& kept) {
  std::vector<std::size_t> selection;
  if (scope_all) {
    for (std::size_t i = 0; i < windows.size(); ++i) {
      if (!windows[i].minimized) selection.push_back(i);
    }
  } else {
    double screen_area =
        static_cast<double>(positive(screen_width)) * static_cast<double>(positive(screen_height));
    double threshold = kSmallWindowShare * screen_area;
    bool fg_taken = false;
    for (std::size_t i = 0; i < windows.size(); ++i) {
      const ListedWindow& w = windows[i];
      if (w.minimized) continue;
      bool is_fg = fg != 0 && w.handle == fg;
      double area =
          static_cast<double>(positive(w.rect.width())) * static_cast<double>(positive(w.rect.height()));
      if (is_fg || (screen_area > 0 && area < threshold)) selection.push_back(i);
      if (is_fg) {
        fg_taken = true;
        break;
      }
    }
    if (!fg_taken) {
      selection.clear();
      for (std::size_t i = 0; i < windows.size() && selection.size() < kFallbackWindows; ++i) {
        if (!windows[i].minimized) selection.push_back(i);
      }
    }
    if (screen_width >= 1) {
      for (std::size_t i = 0; i < windows.size(); ++i) {
        const ListedWindow& w = windows[i];
        if (fg == 0 || w.handle != fg) continue;
        if (w.rect.left <= 0 && w.rect.top <= 0 && w.rect.right >= screen_width &&
            w.rect.bottom >= screen_height)
          selection = {i};
        break;
      }
    }
  }
  std::unordered_set<std::size_t> taken(selection.begin(), selection.end());
  for (std::size_t i = 0; i < windows.size(); ++i) {
    if (kept.contains(windows[i].handle) && !windows[i].minimized && !taken.contains(i))
      selection.push_back(i);
  }
  return selection;
}

std::string uia_element_key(WindowHandle window, const WalkedElement& e) {
  if (e.runtime_id) {
    std::string key = "[";
    for (std::size_t i = 0; i < e.runtime_id->size(); ++i) {
      if (i > 0) key += ", ";
      key += std::to_string((*e.runtime_id)[i]);
    }
    return key + "]";
  }
  return fmt::format("({}, {}, {}, ({}, {}, {}, {}))", static_cast<std::int64_t>(window), e.role, e.read_name,
                     e.rect.left, e.rect.top, e.rect.right, e.rect.bottom);
}

void scan_screen(Engine& engine, bool scope_all, std::optional<bool> ocr, bool from_autoscan) {
  const MapPorts& p = engine.ports;
  std::lock_guard scan_lock(engine.scan_lock);
  os::SteadyTime start = os::clock().now();

  std::uint64_t change_seq = p.current_change_seq();
  std::vector<ListedWindow> windows = list_top_windows(engine);
  WindowHandle fg = p.foreground_top_window();
  auto [screen_width, screen_height] = p.screen_size();

  std::unordered_set<WindowHandle> kept;
  {
    std::lock_guard lock(engine.state_lock);
    os::SteadyTime now = os::clock().now();
    std::erase_if(engine.state.kept_windows, [&](const auto& kv) {
      return kv.second < now || !p.is_window(kv.first) || p.is_blocked_app(p.window_app_name(kv.first));
    });
    for (const auto& kv : engine.state.kept_windows) kept.insert(kv.first);
  }

  std::vector<std::size_t> selection =
      select_windows(windows, fg, screen_width, screen_height, scope_all, kept);
  std::unordered_set<WindowHandle> selected;
  for (std::size_t i : selection) selected.insert(windows[i].handle);

  std::unordered_set<WindowHandle> sparse_skip;
  {
    std::lock_guard lock(engine.state_lock);
    os::SteadyTime now = os::clock().now();
    for (const auto& [w, deadline] : engine.state.sparse_until) {
      if (deadline > now) sparse_skip.insert(w);
    }
  }
  WalkRequest request;
  for (std::size_t i : selection) {
    if (!sparse_skip.contains(windows[i].handle)) request.windows.push_back(windows[i].handle);
  }
  request.kept = kept;

  // A request that gets no answer leaves the scan without UI Automation elements; the windows,
  // notes, OCR and pixel elements are still committed, and the walked windows count as unread.
  std::vector<WalkedWindow> walked;
  std::optional<WalkFailure> uia_miss;
  if (!vision_only()) {
    WalkAnswer answer =
        p.walk_windows ? p.walk_windows(request) : WalkAnswer(tl::unexpected(WalkFailure::Unavailable));
    if (answer) {
      walked = std::move(*answer);
    } else if (!request.windows.empty()) {
      uia_miss = answer.error();
    }
  }
  std::unordered_set<WindowHandle> unread;
  if (uia_miss) unread.insert(request.windows.begin(), request.windows.end());

  std::unordered_set<WindowHandle> asleep;
  if (p.asleep_pages) asleep = p.asleep_pages();
  for (ListedWindow& w : windows) {
    if (selected.contains(w.handle) && asleep.contains(w.handle))
      add_note(w.note, "page asleep", kAsleepNote);
    if (window_process_elevated(engine, w.handle)) add_note(w.note, "administrator", kElevatedNote);
  }

  std::vector<ScannedElement> scanned;
  std::vector<LiveElement> live;
  std::unordered_set<std::string> keys;
  std::size_t total = 0;
  for (const WalkedWindow& ww : walked) total += ww.elements.size();
  scanned.reserve(total);
  live.reserve(total);
  keys.reserve(total);
  for (WalkedWindow& ww : walked) {
    for (WalkedElement& e : ww.elements) {
      std::string key = uia_element_key(ww.hwnd, e);
      if (!keys.insert(key).second) continue;
      scanned.push_back(ScannedElement{std::move(key), e.role, e.name, e.value.value_or(std::string()), "uia",
                                       e.states, map_rect(e.rect), static_cast<std::int64_t>(e.depth),
                                       ww.hwnd, e.interactive, e.container});
      live.push_back(LiveElement{"", std::move(e.role), std::move(e.name), std::move(e.states), "uia",
                                 std::move(e.value), ww.live, ww.hwnd, live_rect(e.rect), e.live_index,
                                 e.depth, e.interactive, e.container});
    }
  }

  ScanWork work{windows, fg,   selected,  sparse_skip, unread,       live,
                scanned, keys, scope_all, ocr,         from_autoscan};
  if (!foreground_pass(engine, work)) return;
  if (vision_only()) screenshots_only_pass(engine, work);

  std::vector<ScannedWindow> entries;
  entries.reserve(windows.size());
  for (const ListedWindow& w : windows) {
    entries.push_back(ScannedWindow{w.title, w.exe, w.note, w.handle, w.rect, w.minimized, w.foreground,
                                    selected.contains(w.handle)});
  }

  std::lock_guard lock(engine.state_lock);
  std::vector<std::string> ids =
      commit_scan_locked(engine, std::move(entries), std::move(scanned), fg, unread);
  for (std::size_t i = 0; i < ids.size() && i < live.size(); ++i) live[i].id = std::move(ids[i]);
  ++engine.state.scans;
  std::uint64_t seq = engine.state.map.seq;
  {
    std::lock_guard context_lock(engine.context.lock);
    ScannerContext& c = engine.context;
    if (c.seen_elements.size() > kSeenElementsLimit) c.seen_elements.clear();
    for (const LiveElement& e : live) c.seen_elements[e.id] = e.window;
    if (c.window_texts.size() > kWindowTextsLimit) {
      c.window_texts.clear();
      c.first_seen_seq.clear();
    }
    for (const ListedWindow& w : windows) {
      c.window_texts[w.handle] = w.title;
      c.first_seen_seq.try_emplace(w.handle, seq);
    }
    if (c.element_history.empty() || c.element_history.back().seq != seq) {
      c.element_history.push_back(ElementHistoryEntry{seq, engine.state.map.elements});
      while (c.element_history.size() > kElementHistoryMaps) c.element_history.pop_front();
    }
  }
  os::SteadyTime end = os::clock().now();
  MapInfo info;
  info.windows = std::move(windows);
  info.read_windows = std::move(selected);
  info.elements = std::move(live);
  info.scanned_at = end;
  info.seq = seq;
  info.change_seq = change_seq;
  info.fg = fg;
  info.scan_ms = std::chrono::duration<double, std::milli>(end - start).count();
  info.ocr = work.ran_ocr;
  info.ocr_missed = work.ocr_missed;
  info.pixels_fg = work.pixels_fg;
  info.uia_miss = uia_miss;
  info.unread_windows = std::move(unread);
  engine.state.info = std::move(info);
  publish_map_figures_locked(engine);
}

}  // namespace talvoro::map
