/*
 * Adds to a scan what the walked element tree lacks: recognised text lines or pixel-found elements
 * for the foreground window, or pixel elements of the whole screen. The foreground pass judges the
 * window's tree, chooses between text recognition, a pixel pass and neither, and reports back
 * through the flags in ScanWork. New entries go to the live and scanned lists in step, and the
 * shared key set refuses duplicates. The OCR cache, the pixel cache and the marks for sparse
 * windows live in the engine state, so both entry points hold its lock and the helpers rely on
 * that.
 */
#include "map/scan_passes.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <unordered_map>

#include <fmt/format.h>

#include "config/element_source.h"
#include "ocrtext/lookalikes.h"
#include "ocrtext/ocr_areas.h"
#include "ocrtext/tree_text.h"
#include "wm/sparse_tree.h"

namespace talvoro::map {

namespace {

// A window found sparse a second time, with no richer reading in between, gets its sparse_until
// mark this far ahead.
constexpr auto kSparseSkip = std::chrono::seconds(10);
constexpr std::int64_t kMinOcrSide = 16;
constexpr std::int64_t kCell = 8;
// Share of the screen's area from which a window counts as big: on a 1920 x 1080 screen that is
// 829,440 square pixels or more.
constexpr double kBigWindowShare = 0.4;
constexpr std::size_t kUnlistedPosition = 999;

// The optional wish spelled out: absent leaves the choice to the mode and the tree, false rules a
// pass out, true demands one.
enum class Request { NotGiven, Forbidden, Forced };

Request request_of(std::optional<bool> ocr) {
  if (!ocr) return Request::NotGiven;
  return *ocr ? Request::Forced : Request::Forbidden;
}

// Plain division rounds toward zero and would put x = -5 and x = 5 into the same 8-pixel cell 0.
// Here -5 / 8 gives -1, so points left of or above the origin get cells of their own. The divisor
// must not be zero.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// The result points into the list, so it holds only while the list is unchanged; null means that
// the window is not listed.
const ListedWindow* find_listed(const std::vector<ListedWindow>& windows, WindowHandle w) {
  for (const ListedWindow& l : windows) {
    if (l.handle == w) return &l;
  }
  return nullptr;
}

// Right and bottom are excluded, so a point on the edge shared by two adjoining rectangles belongs
// to one of them only.
bool inside(const MapRect& r, std::int64_t x, std::int64_t y) {
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// Live elements keep 32-bit edges, so the 64-bit map coordinates must fit that range.
LiveRect live_rect(const MapRect& r) {
  return LiveRect{static_cast<std::int32_t>(r.left), static_cast<std::int32_t>(r.top),
                  static_cast<std::int32_t>(r.right), static_cast<std::int32_t>(r.bottom)};
}

// A poor tree has few named elements and makes a pass wanted; a sparse one has few elements inside
// the window and, in hybrid mode, turns the pass from OCR to pixels.
struct TreeTest {
  bool poor = false;
  bool sparse = false;
};

// Summarises the live elements of all walked windows, each with its window handle; a name counts
// only as present or empty. It must run before a pass appends its own elements, or those would
// make the tree look richer than it is.
TreeTest test_tree(WindowHandle fg, const std::optional<MapRect>& client,
                   const std::vector<LiveElement>& live) {
  std::vector<wm::ElementSummary> summaries;
  summaries.reserve(live.size());
  for (const LiveElement& e : live) {
    summaries.push_back(wm::ElementSummary{os::WindowHandle(static_cast<std::uintptr_t>(e.window)),
                                           wm::Rect64{e.rect.left, e.rect.top, e.rect.right, e.rect.bottom},
                                           !e.name.empty(), e.container});
  }
  std::optional<wm::Rect64> client64;
  if (client) client64 = wm::Rect64{client->left, client->top, client->right, client->bottom};
  wm::TreeSparseness t = wm::ui_tree_is_sparse(os::WindowHandle(static_cast<std::uintptr_t>(fg)), client64,
                                               std::move(summaries));
  return TreeTest{t.few_named, t.few_inside};
}

// The key is tested first, so a line with the same text in the same 24-pixel cell adds to neither
// list. The insertion copies the key, which leaves it free to be moved into the scanned element.
// No UI Automation element stands behind such a line, hence kNoLiveIndex and the empty refs.
void append_ocr(ScanWork& work, const OcrTextLine& line, const LiveRefs& refs) {
  std::string key = ocr_line_key(line.text, line.box);
  if (!work.keys.insert(key).second) return;
  work.scanned.push_back(
      ScannedElement{std::move(key), "ocr", line.text, "", "ocr", {}, line.box, 1, work.fg, false, false});
  work.live.push_back(LiveElement{"",
                                  "ocr",
                                  line.text,
                                  {},
                                  "ocr",
                                  std::nullopt,
                                  refs,
                                  work.fg,
                                  live_rect(line.box),
                                  kNoLiveIndex,
                                  1,
                                  false,
                                  false});
}

MapRect rect_of(const PixelElement& e) {
  return MapRect{e.x1, e.y1, e.x2, e.y2};
}

// The key comes ready from the pixel pass. A missing value stays missing in the live element but
// becomes an empty string in the scanned one.
void append_pixel(ScanWork& work, const PixelElement& e, WindowHandle window, const LiveRefs& refs) {
  if (!work.keys.insert(e.key).second) return;
  const MapRect rect = rect_of(e);
  work.scanned.push_back(ScannedElement{e.key, e.role, e.name, e.value.value_or(std::string()), "vision",
                                        e.states, rect, 1, window, true, false});
  work.live.push_back(LiveElement{"", e.role, e.name, e.states, "vision", e.value, refs, window,
                                  live_rect(rect), kNoLiveIndex, 1, true, false});
}

ocrtext::OcrBox ocr_box(const MapRect& r) {
  return ocrtext::OcrBox{r.left, r.top, r.right, r.bottom};
}

MapRect map_rect(const ocrtext::OcrBox& b) {
  return MapRect{b.left, b.top, b.right, b.bottom};
}

struct ForegroundLines {
  std::vector<OcrTextLine> lines;
  bool missed = false;   // some area was not read: its lines are missing until it is
  bool gave_up = false;  // and its recognition was given up
};

// The lines of the foreground window: only the areas that changed since its last OCR, or whose
// reading did not come, are read again; the other lines come from the cache.
// The window's rectangle cut to the latest frame.
MapRect on_frame(const MapPorts& p, const MapRect& r) {
  // With no frame the size counts as 0 x 0, which leaves no area to read. A maximised window at
  // (-8, -8, 1928, 1048) on a 1920 x 1080 frame becomes (0, 0, 1920, 1048).
  auto [fw, fh] = p.frame_size ? p.frame_size() : std::pair<std::uint64_t, std::uint64_t>{0, 0};
  return MapRect{std::max<std::int64_t>(r.left, 0), std::max<std::int64_t>(r.top, 0),
                 std::min<std::int64_t>(r.right, static_cast<std::int64_t>(fw)),
                 std::min<std::int64_t>(r.bottom, static_cast<std::int64_t>(fh))};
}

// Rectangles that merely touch do not overlap: one ending at x = 10 and one starting there are
// apart.
bool overlap(const MapRect& a, const MapRect& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

}  // namespace

// The first match wins and replaces the whole line, box included. The key is built from the text
// and the box's corner, so keeping the old text alone could still give the line a new key.
void keep_earlier_reading(OcrTextLine& fresh, const std::vector<OcrTextLine>& earlier) {
  for (const OcrTextLine& e : earlier) {
    if (!ocrtext::read_again(ocr_box(fresh.box), fresh.text, ocr_box(e.box), e.text)) continue;
    fresh = e;
    return;
  }
}

namespace {

// Nothing a subscriber would read again has changed inside the area since it last read.
bool unchanged_for(const MapPorts& p, const std::string& subscriber, const MapRect& area) {
  // Without the port, or without an answer from it, the area counts as changed, so old results are
  // not reused on a guess. The changes are peeked at, not taken, because the next real reading
  // still needs them.
  if (!p.peek_changed_areas) return false;
  std::optional<std::vector<MapRect>> changed = p.peek_changed_areas(subscriber);
  return changed &&
         std::none_of(changed->begin(), changed->end(), [&](const MapRect& c) { return overlap(c, area); });
}

// Plans which areas to read, keeps the cached lines the plan leaves alone, recognises the rest,
// and stores the merged lines in reading order as the new cache. The caller gets its own copy of
// them.
ForegroundLines foreground_lines(Engine& engine, const ListedWindow& fg) {
  const MapPorts& p = engine.ports;
  OcrCache& cache = engine.state.ocr_cache;
  // The watch starts with the first use of the cache, and moving on to Empty keeps later calls
  // from starting it again.
  if (cache.state == OcrCacheState::NeverFilled) {
    if (p.watch_changes) p.watch_changes("ocr");
    cache = OcrCache{OcrCacheState::Empty, {}, {}, {}};
  }
  const MapRect area = on_frame(p, fg.rect);
  // Leaves before the changes are taken, so a window too small for the moment does not use them
  // up.
  if (area.width() < kMinOcrSide || area.height() < kMinOcrSide) return {};
  std::optional<std::vector<MapRect>> changed =
      p.take_changed_areas ? p.take_changed_areas("ocr") : std::nullopt;

  // Unset regions put no limit on the plan, which is the case for a new area. With a matching
  // cache they are the changes plus the areas left unread last time.
  std::optional<std::vector<ocrtext::OcrBox>> regions;
  std::vector<ocrtext::OcrBox> old_boxes;
  // Cached lines hold screen positions, so they count only for exactly the same area; a window
  // moved by one pixel starts over with no lines.
  if (cache.state == OcrCacheState::Filled && cache.area == area) {
    regions.emplace();
    if (changed) {
      for (const MapRect& r : *changed) regions->push_back(ocr_box(r));
    }
    for (const MapRect& r : cache.unread) regions->push_back(ocr_box(r));
    for (const OcrTextLine& l : cache.lines) old_boxes.push_back(ocr_box(l.box));
  } else {
    cache = OcrCache{OcrCacheState::Filled, area, {}, {}};
  }
  ocrtext::OcrAreaPlan plan = ocrtext::grow_ocr_areas(ocr_box(area), regions, old_boxes);
  if (plan.areas.empty()) return {cache.lines, false};

  std::vector<OcrTextLine> lines;
  // The plan names kept lines by index, which works because old_boxes got one box per cached line
  // in the same order.
  for (std::size_t i : plan.keep) lines.push_back(cache.lines[i]);
  // Lines an overlay of the program's own now touches keep their reading from before it came: what
  // its mask gives back of the pixels below is near, not exact.
  std::vector<OcrTextLine> under_overlays;
  if (p.overlay_marks && !cache.lines.empty()) {
    const std::vector<MapRect> marks = p.overlay_marks();
    std::vector<bool> kept(cache.lines.size(), false);
    for (std::size_t i : plan.keep) kept[i] = true;
    for (std::size_t i = 0; i < cache.lines.size(); ++i) {
      // A line the plan keeps is in the list already and would otherwise be added twice.
      if (kept[i]) continue;
      if (std::any_of(marks.begin(), marks.end(),
                      [&](const MapRect& m) { return overlap(m, cache.lines[i].box); }))
        under_overlays.push_back(cache.lines[i]);
    }
  }
  lines.insert(lines.end(), under_overlays.begin(), under_overlays.end());
  // A copy, so that each area is read against the same kept lines and not against lines found
  // earlier in this loop.
  const std::vector<OcrTextLine> context = lines;
  cache.unread.clear();
  bool gave_up = false;
  for (const ocrtext::OcrBox& a : plan.areas) {
    if (!p.ocr_area) break;
    OcrAreaLines read = p.ocr_area(map_rect(a), context);
    if (read) {
      for (OcrTextLine& l : *read) {
        // A fresh line lying over one kept from before the overlay is dropped, or the same text
        // would stand in the map twice with two readings.
        const bool kept_below = std::any_of(under_overlays.begin(), under_overlays.end(),
                                            [&](const OcrTextLine& u) { return overlap(u.box, l.box); });
        if (kept_below) continue;
        // This needs the previous lines, so the cache may be overwritten only after the loop.
        keep_earlier_reading(l, cache.lines);
        lines.push_back(std::move(l));
      }
    } else if (read.error() != OcrAreaMiss::NoFrame) {
      // Remembering the area makes the next call read it again even if no pixel in it has changed
      // by then.
      cache.unread.push_back(map_rect(a));
      gave_up = gave_up || read.error() == OcrAreaMiss::GaveUp;
    }
  }
  std::vector<ocrtext::OcrBox> boxes;
  for (const OcrTextLine& l : lines) boxes.push_back(ocr_box(l.box));
  std::vector<OcrTextLine> ordered;
  // The order is a list of indices into lines, and each line is moved out, so an index must not
  // come twice.
  for (std::size_t i : ocrtext::reading_order(boxes)) ordered.push_back(std::move(lines[i]));
  cache.lines = ordered;
  return {std::move(ordered), !cache.unread.empty(), gave_up};
}

// The cached lines still stand for the whole window: OCR would read nothing.
bool ocr_cache_serves(const Engine& engine, const ListedWindow& fg) {
  // An area left unread counts against the cache too, since foreground_lines would try it again
  // without any new change.
  const OcrCache& cache = engine.state.ocr_cache;
  return cache.state == OcrCacheState::Filled && cache.unread.empty() &&
         cache.area == on_frame(engine.ports, fg.rect) && unchanged_for(engine.ports, "ocr", cache.area);
}

// Hands the recognised lines and the elements found so far to the text comparison and appends only
// what it returns, so that a caption the tree already gives is not listed again. The walked
// elements must therefore be in work.live beforehand.
void run_ocr(Engine& engine, ScanWork& work, const ListedWindow& fg) {
  ForegroundLines read = foreground_lines(engine, fg);
  // Lines that could not be read leave the map wanting OCR, so that the next look reads them.
  if (read.missed) work.ocr_missed = true;
  if (read.gave_up) work.ocr_gave_up = true;
  std::vector<OcrTextLine>& lines = read.lines;
  std::vector<ocrtext::OcrTextBox> items;
  for (const OcrTextLine& l : lines) {
    ocrtext::OcrTextBox item{l.text, ocr_box(l.box), {}};
    for (const OcrTextWord& w : l.words) item.words.push_back(ocrtext::OcrWord{w.text, ocr_box(w.box)});
    items.push_back(std::move(item));
  }
  std::vector<ocrtext::TreeTextBox> elements;
  for (const LiveElement& e : work.live) {
    elements.push_back(ocrtext::TreeTextBox{
        e.name, e.value.value_or(std::string()), static_cast<std::uint64_t>(e.window),
        ocrtext::OcrBox{e.rect.left, e.rect.top, e.rect.right, e.rect.bottom}, e.container});
  }
  // One empty set of live elements is shared by all lines of this pass.
  LiveRefs refs = std::make_shared<const uia::LiveElements>();
  for (const ocrtext::OcrTextBox& item :
       ocrtext::ocr_text_not_in_tree(static_cast<std::uint64_t>(work.fg), items, elements))
    append_ocr(work, OcrTextLine{item.text, map_rect(item.box), {}}, refs);
}

// The window under a point of the screen, remembered per 8 x 8 cell for one pass.
class CellWindows {
 public:
  // Keeps a reference to the ports, so it must not outlive them. It is made anew for each pass,
  // because windows move between passes.
  explicit CellWindows(const MapPorts& ports) : ports_(ports) {}
  // What is remembered is the result of decide, not the raw window, and decide runs only for the
  // first point in a cell. Points (16, 3) and (23, 7) both fall in cell (2, 0), so the second one
  // takes the first one's answer.
  WindowHandle at(std::int64_t x, std::int64_t y, const std::function<WindowHandle(WindowHandle)>& decide) {
    auto cell = std::make_pair(floor_div(x, kCell), floor_div(y, kCell));
    auto found = cells_.find(cell);
    if (found != cells_.end()) return found->second;
    WindowHandle w = decide(ports_.root_window_at(x, y));
    cells_.emplace(cell, w);
    return w;
  }
  // The answer is kept per window for the pass. The screen area counts as at least 1, so if the
  // screen size is unknown, a window with any area at all is big.
  bool big(WindowHandle w) {
    auto found = big_.find(w);
    if (found != big_.end()) return found->second;
    auto [sw, sh] = ports_.screen_size();
    double screen = std::max<double>(1.0, static_cast<double>(sw) * static_cast<double>(sh));
    MapRect r = ports_.window_bounds(w);
    bool b = static_cast<double>(r.width()) * static_cast<double>(r.height()) >= kBigWindowShare * screen;
    big_.emplace(w, b);
    return b;
  }

 private:
  struct PairHash {
    std::size_t operator()(const std::pair<std::int64_t, std::int64_t>& p) const {
      return std::hash<std::int64_t>()(p.first * 1'000'003 + p.second);
    }
  };
  const MapPorts& ports_;
  std::unordered_map<std::pair<std::int64_t, std::int64_t>, WindowHandle, PairHash> cells_;
  std::unordered_map<WindowHandle, bool> big_;
};

// Unlike inside, the right and bottom edges count here, so an element centred exactly on the
// border of a corner region still belongs to it.
bool inside_inclusive(const MapRect& r, std::int64_t x, std::int64_t y) {
  return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
}

// Hides a game's frame-rate and load read-outs in the top corners, and keeps hiding them for a
// minute after they were last recognised. The texts of a corner count together: one read-out
// with two tokens ("GPU 45%") is enough, one lone token is not.
void drop_perf_overlays(Engine& engine, const ListedWindow& fg, double dpi_scale,
                        std::vector<PixelElement>& kept) {
  if (!engine.ports.is_perf_overlay_text) return;
  std::int64_t w = fg.rect.width(), h = fg.rect.height();
  if (w <= 0 || h <= 0) return;
  double s = std::max(1.0, dpi_scale);
  auto part = [](double v) { return static_cast<std::int64_t>(v); };
  // Fractions are dropped. In a 1920 x 1080 window the band is 151 pixels high, the left corner
  // 230 wide and the right corner 480 wide.
  std::int64_t band = part(0.14 * static_cast<double>(h));
  const MapRect corners[2] = {
      {fg.rect.left, fg.rect.top, fg.rect.left + part(0.12 * static_cast<double>(w)), fg.rect.top + band},
      {fg.rect.right - part(0.25 * static_cast<double>(w)), fg.rect.top, fg.rect.right, fg.rect.top + band}};
  os::SteadyTime now = os::clock().now();
  std::vector<MapRect> drop;
  // The engine-state lock is already held here, so code that needs both locks must take that one
  // first to avoid a deadlock.
  std::lock_guard lock(engine.perf_overlay_lock);
  for (int corner = 0; corner < 2; ++corner) {
    const MapRect& region = corners[corner];
    std::vector<const PixelElement*> candidates;
    std::size_t tokens = 0;
    for (const PixelElement& e : kept) {
      const MapRect r = rect_of(e);
      if (e.name.empty() || !inside_inclusive(region, r.center_x(), r.center_y())) continue;
      if (std::size_t n = engine.ports.is_perf_overlay_text(e.name); n > 0) {
        candidates.push_back(&e);
        tokens += n;
      }
    }
    // One token more than once or two different ones will do, whether in one text or spread over
    // several in this corner.
    if (tokens > 1) {
      MapRect box = rect_of(*candidates.front());
      for (const PixelElement* e : candidates) {
        box = {std::min(box.left, e->x1), std::min(box.top, e->y1), std::max(box.right, e->x2),
               std::max(box.bottom, e->y2)};
      }
      // The joint box of the texts is widened so that unrecognised pieces beside them go too, then
      // cut to the corner. At scale 1 the margins are 200 pixels sideways and 10 up and down, at
      // scale 1.5 they are 300 and 15.
      std::int64_t mx = part(200 * s), my = part(10 * s);
      box = {std::max(box.left - mx, region.left), std::max(box.top - my, region.top),
             std::min(box.right + mx, region.right), std::min(box.bottom + my, region.bottom)};
      // Stored per window and corner; each new recognition replaces the box and starts the minute
      // again.
      engine.perf_overlay_boxes[{fg.handle, corner}] = PerfOverlayBox{box, now + std::chrono::seconds(60)};
    }
    // Looked up even when nothing was recognised this time, which is how a box goes on hiding a
    // read-out that one pass misread.
    auto found = engine.perf_overlay_boxes.find({fg.handle, corner});
    if (found != engine.perf_overlay_boxes.end() && found->second.deadline > now)
      drop.push_back(found->second.box);
  }
  // Whatever has its centre in a box goes, also elements without a name or with a text that is no
  // read-out.
  std::erase_if(kept, [&](const PixelElement& e) {
    const MapRect r = rect_of(e);
    for (const MapRect& box : drop) {
      if (inside_inclusive(box, r.center_x(), r.center_y())) return true;
    }
    return false;
  });
}

// The cache is created by the first pass that finds none, and only then does whole_screen matter;
// later passes go on with the same cache. If a needed port is missing, the result is empty.
std::vector<PixelElement> pixel_pass(Engine& engine, std::optional<WindowHandle> window, const MapRect& rect,
                                     bool whole_screen) {
  const MapPorts& p = engine.ports;
  EngineState& state = engine.state;
  if (!state.vision_cache) {
    if (!p.new_vision_pass) return {};
    state.vision_cache = p.new_vision_pass(whole_screen);
  }
  if (!p.scan_window_pixels) return {};
  return p.scan_window_pixels(*state.vision_cache, window, rect);
}

// Scans the window's pixels, keeps the elements whose centre belongs to the window, removes the
// read-outs, applies known icon labels, and appends the rest. The same elements are stored with
// the window and its rectangle for reuse_pixels.
void run_pixels(Engine& engine, ScanWork& work, const ListedWindow& fg) {
  const MapPorts& p = engine.ports;
  EngineState& state = engine.state;
  std::vector<PixelElement> found = pixel_pass(engine, fg.handle, fg.rect, false);
  const double scale = state.vision_cache ? state.vision_cache->scale : 1.0;
  const bool picture = state.vision_cache && state.vision_cache->picture_from_window;
  // Text the pass could not read yet leaves the map wanting it, so that the next look reads it.
  if (state.vision_cache && !state.vision_cache->unread_regions.empty()) work.ocr_missed = true;
  if (state.vision_cache && state.vision_cache->ocr_gave_up) work.ocr_gave_up = true;

  bool fg_blocked = p.is_blocked_app(fg.exe);
  CellWindows cells(p);
  std::vector<PixelElement> kept;
  for (PixelElement& e : found) {
    const MapRect r = rect_of(e);
    std::int64_t x = r.center_x(), y = r.center_y();
    WindowHandle w = cells.at(x, y, [&](WindowHandle at) {
      // A big listed window reported at the point gives way to the foreground window. A small one,
      // such as a dialog lying over it, keeps the point, and the elements there are left out.
      if (at != fg.handle && at != 0 && find_listed(work.windows, at) && cells.big(at) &&
          inside(fg.rect, x, y))
        return fg.handle;
      return at;
    });
    if (w == fg.handle && !fg_blocked) kept.push_back(std::move(e));
  }
  drop_perf_overlays(engine, fg, scale, kept);
  // A labelled icon shows its label in this map already, and the next pass starts from it.
  if (!fg.exe.empty() && p.label_known_icons && state.vision_cache) {
    for (const IconRename& rename : p.label_known_icons(fg.exe, kept, *state.vision_cache, fg.rect)) {
      for (PixelElement& e : state.vision_cache->composed_elements) {
        if (e.key == rename.first) e.name = rename.second;
      }
    }
  }
  // Written on every pass, so a picture that did not come from the window itself clears the handle
  // left by an earlier pass.
  state.printed_fg_window = picture ? fg.handle : 0;
  LiveRefs refs = std::make_shared<const uia::LiveElements>();
  for (const PixelElement& e : kept) append_pixel(work, e, fg.handle, refs);
  // The list is moved away here, so appending has to come first. The uncut rectangle is stored
  // because reuse_pixels compares it with the listed one.
  state.fg_pixels = ForegroundPixels{fg.handle, fg.rect, std::move(kept)};
}

// The last pixel pass over the window still stands: the window has not moved and nothing it
// would read again has changed since. Its elements then serve a scan that leaves the pass out.
bool reuse_pixels(Engine& engine, ScanWork& work, const ListedWindow& fg) {
  EngineState& state = engine.state;
  if (!state.fg_pixels || state.fg_pixels->window != fg.handle || !(state.fg_pixels->rect == fg.rect))
    return false;
  // A cache made for the whole screen, one with text still unread, or one without a pass key
  // cannot vouch for this window.
  if (!state.vision_cache || state.vision_cache->whole_screen ||
      !state.vision_cache->unread_regions.empty() || !state.vision_cache->pass_key)
    return false;
  const MapRect r = on_frame(engine.ports, fg.rect);
  auto [fw, fh] =
      engine.ports.frame_size ? engine.ports.frame_size() : std::pair<std::uint64_t, std::uint64_t>{};
  // The key also holds the frame size, so a changed screen resolution rules out reuse even if the
  // window kept its place.
  const printwin::PassKey key{
      static_cast<std::int64_t>(fw), static_cast<std::int64_t>(fh), r.left, r.top, r.right, r.bottom};
  if (!(*state.vision_cache->pass_key == key)) return false;
  if (!unchanged_for(engine.ports, std::string(state.vision_cache->source_tag), r)) return false;
  // All refusals come before this point, so a false result leaves the work untouched.
  LiveRefs refs = std::make_shared<const uia::LiveElements>();
  for (const PixelElement& e : state.fg_pixels->elements) append_pixel(work, e, fg.handle, refs);
  return true;
}

}  // namespace

std::string ocr_line_key(const std::string& text, const MapRect& box) {
  // The text "Save" at left 50, top 23 gives "('ocr', Save, 2, 0)". Moved to left 60 it keeps that
  // key, at left 72 the 2 becomes a 3.
  return fmt::format("('ocr', {}, {}, {})", text, floor_div(box.left, 24), floor_div(box.top, 24));
}

bool foreground_pass(Engine& engine, ScanWork& work) {
  const MapPorts& p = engine.ports;
  // Without the port the mode is "auto". "off" ends the pass early, "on" makes it wanted whatever
  // the tree looks like, and otherwise the wish and the tree decide.
  std::string mode = p.ocr_mode ? p.ocr_mode() : std::string("auto");
  std::lock_guard lock(engine.state_lock);
  EngineState& state = engine.state;
  const bool ocr_true = work.ocr == true;
  // Demanding OCR once holds it for that window. After a scan of window 7 with true, a later scan
  // of 7 without a wish finds it unchanged and is treated as forced. A scan that finds window 9 in
  // front releases the hold, and coming back to 7 does not restore it.
  const bool fg_changed = work.fg == 0 || (!ocr_true && work.fg != state.held_fg_window);
  if (ocr_true) {
    state.held_fg_window = work.fg;
  } else if (work.fg != state.held_fg_window) {
    state.held_fg_window = 0;
  }
  const ListedWindow* fg = work.fg == 0 ? nullptr : find_listed(work.windows, work.fg);
  if (!fg) return true;
  // The program's own windows are listed, never read: nothing in them is the agent's to use.
  if (p.is_own_window && p.is_own_window(work.fg)) return true;
  if (vision_only() || mode == "off" || !p.ocr_engine_available || !p.ocr_engine_available()) return true;

  TreeTest tree = test_tree(work.fg, p.client_rect_on_screen(work.fg), work.live);
  os::SteadyTime now = os::clock().now();
  // A window whose tree was not read says nothing about whether its tree is sparse.
  const bool tree_read = !work.unread.contains(work.fg);
  // The first sparse reading only marks the window, the second sets the time: readings at 0 and 2
  // seconds give an end at 12. A window already in sparse_skip keeps its time, since renewing it
  // on each scan would put the end off for ever.
  if (tree_read && tree.sparse) {
    if (!work.sparse_skip.contains(work.fg)) {
      if (state.sparse_seen.contains(work.fg)) {
        state.sparse_until[work.fg] = now + kSparseSkip;
      } else {
        state.sparse_seen.insert(work.fg);
      }
    }
  } else if (tree_read) {
    // A richer reading clears both marks, so two sparse ones are needed again.
    state.sparse_until.erase(work.fg);
    state.sparse_seen.erase(work.fg);
  }
  const bool pixels = tree.sparse && hybrid_enabled();
  if (pixels && work.from_autoscan && state.info && state.info->fg == work.fg) {
    // A screen that changed elsewhere is mapped without the pass, from its last elements.
    if (!reuse_pixels(engine, work, *fg)) return false;
    // Reused elements count as a pass that ran, for the flags as well as for the map.
    work.pixels_fg = true;
    work.ran_ocr = true;
    return true;
  }

  Request request = (pixels || fg_changed) ? request_of(work.ocr) : Request::Forced;
  bool wanted = request == Request::Forced || mode == "on" || tree.poor;
  bool run = false;
  if (!wanted || request == Request::Forbidden) {
    // The autoscan leaves OCR out; the window's last lines serve it when nothing would be read.
    run = wanted && work.from_autoscan && !pixels && ocr_cache_serves(engine, *fg);
  } else if (!work.from_autoscan || request == Request::Forced) {
    // A scan that is not the autoscan runs the pass as soon as it is wanted.
    run = true;
  } else {
    // For an autoscan without a wish a poor tree is not enough; it then only sets ocr_missed
    // below.
    run = mode == "on";
  }
  if (!run) {
    // Tells a map that lacks a wanted pass from one that needs none.
    work.ocr_missed = wanted;
    return true;
  }
  if (pixels) {
    run_pixels(engine, work, *fg);
    work.pixels_fg = true;
  } else {
    run_ocr(engine, work, *fg);
  }
  work.ran_ocr = true;
  return true;
}

// Gives each element of the frame to the window at its centre, drops those of unlisted, blocked
// and own windows, and appends the rest window by window.
void screenshots_only_pass(Engine& engine, ScanWork& work) {
  const MapPorts& p = engine.ports;
  std::lock_guard lock(engine.state_lock);
  auto [fw, fh] = p.frame_size ? p.frame_size() : std::pair<std::uint64_t, std::uint64_t>{0, 0};
  MapRect whole{0, 0, static_cast<std::int64_t>(fw), static_cast<std::int64_t>(fh)};
  std::vector<PixelElement> found = pixel_pass(engine, std::nullopt, whole, true);
  if (engine.state.vision_cache && engine.state.vision_cache->ocr_gave_up) work.ocr_gave_up = true;
  // Checked only after the pass, so the pixel cache and the gave-up flag are up to date even with
  // no window listed.
  if (work.windows.empty()) return;

  CellWindows cells(p);
  std::vector<std::pair<const PixelElement*, WindowHandle>> kept;
  for (const PixelElement& e : found) {
    const MapRect r = rect_of(e);
    std::int64_t x = r.center_x(), y = r.center_y();
    WindowHandle w = cells.at(x, y, [&](WindowHandle at) {
      // A selected window keeps its point. A big listed one that is not selected yields it to the
      // first selected window, in list order, whose rectangle contains the point.
      if (!work.selected.empty() && work.selected.contains(at)) return at;
      if (find_listed(work.windows, at) && cells.big(at) && !work.selected.empty()) {
        for (const ListedWindow& l : work.windows) {
          if (work.selected.contains(l.handle) && inside(l.rect, x, y)) return l.handle;
        }
      }
      return at;
    });
    const ListedWindow* listed = find_listed(work.windows, w);
    if (!listed || p.is_blocked_app(listed->exe)) continue;
    if (p.is_own_window && p.is_own_window(w)) continue;
    if (!work.scope_all && !work.selected.contains(w)) continue;
    // These pointers lead into found, which must stay unchanged until the elements are appended.
    kept.emplace_back(&e, w);
  }
  std::unordered_map<WindowHandle, std::size_t> position;
  for (std::size_t i = 0; i < work.windows.size(); ++i) position.try_emplace(work.windows[i].handle, i);
  auto pos = [&](WindowHandle w) {
    auto it = position.find(w);
    return it == position.end() ? kUnlistedPosition : it->second;
  };
  // The sort is stable, so within one window the elements keep the order of the pixel pass.
  std::stable_sort(kept.begin(), kept.end(),
                   [&](const auto& a, const auto& b) { return pos(a.second) < pos(b.second); });
  LiveRefs refs = std::make_shared<const uia::LiveElements>();
  for (const auto& [e, w] : kept) append_pixel(work, *e, w, refs);
}

}  // namespace talvoro::map
