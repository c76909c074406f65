/*
 * Scans the screen into the map: it lists the windows, chooses which to read, has the worker walk
 * them, lets the OCR and pixel passes run, and commits the outcome. When the walk hashes and
 * window entries match the committed map, only the live references and the scan's figures are
 * replaced. One scan runs at a time under the scan lock; the state lock is taken inside it for
 * short stretches and for the final commit, and the context lock inside that. The UI Automation
 * elements come first in the live list and in the scanned entries, and ids are handed back by
 * position, so both lists must keep the same order.
 */
#include "map/scan.h"

#include <charconv>
#include <chrono>

#include <fmt/format.h>

#include "base/unicode.h"
#include "config/element_source.h"
#include "map/engine_settings.h"
#include "map/kept_value.h"
#include "map/scan_passes.h"
#include "map/window_list.h"

namespace talvoro::map {

namespace {

constexpr double kSmallWindowShare = 0.4;
constexpr std::size_t kFallbackWindows = 6;

// Clamps a side before areas are multiplied, as two negative sides would make a positive area: -10
// by -10 counts as 0, not 100.
std::int64_t positive(std::int64_t v) {
  return v > 0 ? v : 0;
}

// Leaves the note alone when the needle is already in it, so a text that contains its needle is
// added once. The trim drops the leading space that joining to an empty note leaves.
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

// The scan found what the committed map was made of: the same windows, each walked to the same
// elements, and no OCR or pixel elements now or then.
bool same_as_committed(const EngineState& state, const std::vector<ScannedWindow>& entries,
                       const std::unordered_map<WindowHandle, std::uint64_t>& walk_hashes,
                       const ScanWork& work, const std::unordered_set<WindowHandle>& unread) {
  const std::optional<MapInfo>& info = state.info;
  // A map made with a failed walk or unread windows is never taken as unchanged, so the next scan
  // commits in full even if it finds the same.
  if (!info || info->ocr || info->pixels_fg || info->uia_miss || !info->unread_windows.empty()) return false;
  if (work.ran_ocr || work.pixels_fg || !unread.empty() || vision_only()) return false;
  // Equal hash maps mean the same set of walked windows with the same contents. The loop below
  // compares by position, so a mere change of z-order also counts as a difference.
  if (walk_hashes != state.walk_hashes || entries.size() != state.map.windows.size()) return false;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const ScannedWindow& a = entries[i];
    const WindowRecord& b = state.map.windows[i];
    if (a.handle != b.handle || a.title != b.title || a.exe != b.exe || a.note != b.note ||
        !(a.rect == b.rect) || a.minimized != b.minimized || a.foreground != b.foreground ||
        a.scanned != b.scanned)
      return false;
  }
  return true;
}

}  // namespace

// Gives indexes into the window list. The narrow scope takes the foreground window and the small
// windows above it; the wide one takes every window that is not minimized. Kept windows are
// appended last in both, so the result is not strictly in z-order.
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
    // On a 1920 x 1080 screen the threshold is 829,440 pixels: an 800 x 600 dialog above the
    // foreground window (480,000) is taken, a 1600 x 900 window (1,440,000) is passed over. A
    // screen size of zero leaves only the foreground window to match.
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
        // The list runs from the top down, so stopping here leaves out whatever lies behind the
        // foreground window.
        break;
      }
    }
    // Without a foreground window in the list, or with a minimized one, the loop above ran to the
    // end and gathered small windows from the whole desktop. They are dropped for the topmost
    // windows that are not minimized, whatever their size.
    if (!fg_taken) {
      selection.clear();
      for (std::size_t i = 0; i < windows.size() && selection.size() < kFallbackWindows; ++i) {
        if (!windows[i].minimized) selection.push_back(i);
      }
    }
    // A foreground window that covers the whole screen is read alone, even when small windows lie
    // above it.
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
  // Built after the narrowing above, so a kept window that was just dropped from the selection is
  // added back, and none is listed twice.
  std::unordered_set<std::size_t> taken(selection.begin(), selection.end());
  for (std::size_t i = 0; i < windows.size(); ++i) {
    if (kept.contains(windows[i].handle) && !windows[i].minimized && !taken.contains(i))
      selection.push_back(i);
  }
  return selection;
}

// The identity by which the commit knows an element. With a runtime id it is that list alone, as
// in "[42, 7]", so it survives a move or a new name. Otherwise it is made of window, role, read
// name and rectangle, and an element that moves gets a new key.
std::string uia_element_key(WindowHandle window, const WalkedElement& e) {
  // Built by hand: a rescan makes one for every element of every window it reads.
  std::string key;
  auto number = [&key](std::int64_t v) {
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
    key.append(digits, end);
  };
  if (e.runtime_id) {
    key.reserve(2 + e.runtime_id->size() * 8);
    key += '[';
    for (std::size_t i = 0; i < e.runtime_id->size(); ++i) {
      if (i > 0) key += ", ";
      number((*e.runtime_id)[i]);
    }
    key += ']';
    return key;
  }
  key.reserve(e.role.size() + e.read_name.size() + 72);
  key += '(';
  number(static_cast<std::int64_t>(window));
  key += ", ";
  key += e.role;
  key += ", ";
  key += e.read_name;
  key += ", (";
  number(e.rect.left);
  key += ", ";
  number(e.rect.top);
  key += ", ";
  number(e.rect.right);
  key += ", ";
  number(e.rect.bottom);
  key += "))";
  return key;
}

// Digest of all that a walk read from one window, for comparison with the hash kept from the last
// commit. It must run before the values are cut, or a change past the cut would go unnoticed.
std::uint64_t walk_hash(const WalkedWindow& window) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  auto mix = [&h](std::uint64_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
  auto text = [&](std::string_view t) {
    mix(std::hash<std::string_view>{}(t));
    // The length goes in beside the text, and list sizes before their items, so that neighbouring
    // fields cannot shift into each other and hash alike.
    mix(t.size());
  };
  mix(window.elements.size());
  for (const WalkedElement& e : window.elements) {
    text(e.role);
    text(e.name);
    text(e.read_name);
    // Tells a missing value from an empty one; the runtime id below does the same by its size plus
    // one, with 0 for none.
    mix(e.value ? 1 : 0);
    if (e.value) text(*e.value);
    mix(e.states.size());
    for (const std::string& state : e.states) text(state);
    mix(e.runtime_id ? e.runtime_id->size() + 1 : 0);
    if (e.runtime_id)
      for (std::int32_t v : *e.runtime_id) mix(static_cast<std::uint32_t>(v));
    // The casts to 32 bits keep a negative coordinate from spreading its sign over the other half:
    // left -1 and top 5 pack to ffffffff in the upper half and 5 in the lower.
    mix((std::uint64_t(std::uint32_t(e.rect.left)) << 32) | std::uint32_t(e.rect.top));
    mix((std::uint64_t(std::uint32_t(e.rect.right)) << 32) | std::uint32_t(e.rect.bottom));
    // The unchanged path of the scan swaps in new live references but keeps the old indexes, so an
    // index that moved has to count as a change.
    mix(e.live_index);
    // The shift frees two low bits for the flags: depth 3, interactive and no container, gives 12
    // + 1 = 13.
    mix((std::uint64_t(e.depth) << 2) | (e.interactive ? 1 : 0) | (e.container ? 2 : 0));
  }
  return h;
}

void scan_screen(Engine& engine, bool scope_all, std::optional<bool> ocr, bool from_autoscan) {
  const MapPorts& p = engine.ports;
  std::lock_guard scan_lock(engine.scan_lock);
  os::SteadyTime start = os::clock().now();

  // Read before the windows and their elements, so a change that arrives during the scan is not
  // covered by the number stored with the map.
  std::uint64_t change_seq = p.current_change_seq();
  std::vector<ListedWindow> windows = list_top_windows(engine);
  WindowHandle fg = p.foreground_top_window();
  auto [screen_width, screen_height] = p.screen_size();

  std::unordered_set<WindowHandle> kept;
  {
    std::lock_guard lock(engine.state_lock);
    os::SteadyTime now = os::clock().now();
    // Entries that ran out, whose window is gone or whose application is now blocked are dropped
    // before the selection, which would otherwise add their windows.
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
    const WindowHandle w = windows[i].handle;
    // Windows left out here stay in the selection, so they still count as scanned in the map and
    // only lack a walk. The port is tested first because calling an empty std::function throws.
    if (sparse_skip.contains(w) || (p.is_own_window && p.is_own_window(w))) continue;
    request.windows.push_back(w);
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
      // A failure counts only if windows were asked for; with an empty request nothing was missed
      // and no window becomes unread.
      uia_miss = answer.error();
    }
  }
  std::unordered_set<WindowHandle> unread;
  if (uia_miss) unread.insert(request.windows.begin(), request.windows.end());
  std::unordered_map<WindowHandle, std::uint64_t> walk_hashes;
  for (const WalkedWindow& ww : walked) walk_hashes[ww.hwnd] = walk_hash(ww);
  // The hashes above saw the whole values; the map keeps their start and a digest.
  std::vector<std::uint64_t> value_digests;
  for (WalkedWindow& ww : walked)
    for (WalkedElement& e : ww.elements) value_digests.push_back(e.value ? cut_kept_value(*e.value) : 0);
  std::vector<std::pair<WindowHandle, LiveRefs>> fresh_refs;
  for (const WalkedWindow& ww : walked) fresh_refs.emplace_back(ww.hwnd, ww.live);

  std::unordered_set<WindowHandle> asleep;
  if (p.asleep_pages) asleep = p.asleep_pages();
  // Notes are part of the comparison with the committed map, so a page that falls asleep or wakes
  // forces a commit even when its elements stay the same.
  for (ListedWindow& w : windows) {
    if (selected.contains(w.handle) && asleep.contains(w.handle))
      add_note(w.note, "page asleep", kAsleepNote);
    if (window_process_elevated(engine, w.handle)) add_note(w.note, "administrator", kElevatedNote);
  }

  // The UI Automation part of the commit (keys and entries) is made only when there is something to
  // commit; the passes add their elements after it.
  std::vector<ScannedElement> scanned;
  std::vector<LiveElement> live;
  std::unordered_set<std::string> keys;
  std::size_t total = 0;
  for (const WalkedWindow& ww : walked) total += ww.elements.size();
  live.reserve(total);
  for (const WalkedWindow& ww : walked) {
    for (const WalkedElement& e : ww.elements) {
      // The size of the list before the push is this element's position in walk order, which is
      // also its place in the digests.
      live.push_back(LiveElement{"", e.role, e.name, e.states, "uia", e.value, ww.live, ww.hwnd,
                                 live_rect(e.rect), e.live_index, e.depth, e.interactive, e.container,
                                 value_digests[live.size()]});
    }
  }
  const std::size_t walked_count = live.size();

  ScanWork work{windows, fg,   selected,  sparse_skip, unread,       live,
                scanned, keys, scope_all, ocr,         from_autoscan};
  // A false result ends the scan before anything is committed: the map, its hashes and the scan
  // count stay as they were.
  if (!foreground_pass(engine, work)) return;
  if (vision_only()) screenshots_only_pass(engine, work);

  std::vector<ScannedWindow> entries;
  entries.reserve(windows.size());
  for (const ListedWindow& w : windows) {
    entries.push_back(ScannedWindow{w.title, w.exe, w.note, w.handle, w.rect, w.minimized, w.foreground,
                                    selected.contains(w.handle)});
  }

  {
    // The old list left out repeated keys while the walked count includes them, so a walk with
    // repeats, say 100 read and 98 kept, fails the size test and goes through the full commit.
    std::lock_guard lock(engine.state_lock);
    // Only a map of UI Automation elements alone: no pass added any now, nor then.
    if (scanned.empty() && engine.state.info && engine.state.info->elements.size() == walked_count &&
        same_as_committed(engine.state, entries, walk_hashes, work, unread)) {
      // The windows and their walks are those the map was made of: nothing to commit, only the
      // live references of this walk and the figures of this scan.
      MapInfo& info = *engine.state.info;
      for (LiveElement& e : info.elements)
        for (const auto& [w, refs] : fresh_refs)
          if (e.window == w) e.live = refs;
      ++engine.state.scans;
      os::SteadyTime end = os::clock().now();
      info.scanned_at = end;
      info.change_seq = change_seq;
      info.scan_ms = std::chrono::duration<double, std::milli>(end - start).count();
      info.ocr_missed = work.ocr_missed;
      info.ocr_gave_up = work.ocr_gave_up;
      publish_map_figures_locked(engine);
      return;
    }
  }

  // An element whose key repeats one of its window's is left out, as the walk read it twice.
  std::vector<ScannedElement> entries_of_walk;
  // One set serves all walked windows, and a key made from a runtime id holds no window handle, so
  // an id met again under another window is left out too.
  std::unordered_set<std::string> walk_keys;
  std::vector<bool> repeated(walked_count, false);
  entries_of_walk.reserve(walked_count);
  walk_keys.reserve(walked_count);
  std::size_t at = 0;
  for (WalkedWindow& ww : walked) {
    for (WalkedElement& e : ww.elements) {
      // The key has to be made before the moves below empty the role it may read. The position
      // advances for repeated elements as well, to stay in step with the digests.
      std::string key = uia_element_key(ww.hwnd, e);
      if (!walk_keys.insert(key).second) {
        repeated[at++] = true;
        continue;
      }
      entries_of_walk.push_back(ScannedElement{std::move(key), std::move(e.role), std::move(e.name),
                                               e.value.value_or(std::string()), "uia", std::move(e.states),
                                               map_rect(e.rect), static_cast<std::int64_t>(e.depth), ww.hwnd,
                                               e.interactive, e.container, value_digests[at]});
      ++at;
    }
  }
  if (entries_of_walk.size() != walked_count) {
    std::size_t i = 0;
    // The counter is captured by reference and runs over the original positions; past the walked
    // part the test stops short, so elements added by the passes stay. This keeps the live list
    // level with the entries, without which the ids below would land on the wrong elements.
    std::erase_if(live, [&](const LiveElement&) { return i < walked_count && repeated[i++]; });
  }
  entries_of_walk.insert(entries_of_walk.end(), std::make_move_iterator(scanned.begin()),
                         std::make_move_iterator(scanned.end()));
  scanned = std::move(entries_of_walk);

  // Held to the end, so that hashes, map and info change together for whoever reads them under
  // this lock.
  std::lock_guard lock(engine.state_lock);
  engine.state.walk_hashes = std::move(walk_hashes);
  std::vector<std::string> ids =
      commit_scan_locked(engine, std::move(entries), std::move(scanned), fg, unread);
  for (std::size_t i = 0; i < ids.size() && i < live.size(); ++i) live[i].id = std::move(ids[i]);
  ++engine.state.scans;
  std::uint64_t seq = engine.state.map.seq;
  {
    // Taken while the state lock is held; code that needs both must take them in this order, or
    // the two can deadlock.
    std::lock_guard context_lock(engine.context.lock);
    ScannerContext& c = engine.context;
    // The size is tested before this scan's elements go in, so the table can exceed the limit
    // until the next commit. Clearing it drops the ids of earlier maps, and the current ones are
    // entered at once.
    if (c.seen_elements.size() > kSeenElementsLimit) c.seen_elements.clear();
    for (const LiveElement& e : live) c.seen_elements[e.id] = e.window;
    if (c.window_texts.size() > kWindowTextsLimit) {
      c.window_texts.clear();
      c.first_seen_seq.clear();
    }
    for (const ListedWindow& w : windows) {
      c.window_texts[w.handle] = w.title;
      // Keeps the number under which the window was first met, while its title above is
      // overwritten. After a clear, the windows count as first seen now.
      c.first_seen_seq.try_emplace(w.handle, seq);
    }
    // A commit that leaves the sequence number as it was adds no second history entry for the same
    // map.
    if (c.element_history.empty() || c.element_history.back().seq != seq) {
      c.element_history.push_back(ElementHistoryEntry{seq, engine.state.map.elements});
      while (c.element_history.size() > kElementHistoryMaps) c.element_history.pop_front();
    }
  }
  // The passes' elements hold short texts; a long one is cut as the walk's are.
  for (LiveElement& e : live)
    if (e.value && e.value_digest == 0) e.value_digest = cut_kept_value(*e.value);
  os::SteadyTime end = os::clock().now();
  MapInfo info;
  // Moved only now, since the entries and the context above still read the list.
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
  info.ocr_gave_up = work.ocr_gave_up;
  info.pixels_fg = work.pixels_fg;
  info.uia_miss = uia_miss;
  info.unread_windows = std::move(unread);
  engine.state.info = std::move(info);
  publish_map_figures_locked(engine);
}

}  // namespace talvoro::map
