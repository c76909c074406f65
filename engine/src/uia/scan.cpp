/*
 * Answers a scan by walking each requested window in turn and, for large Chromium windows whose
 * tree shows no document, trying to make the document appear. That goes in steps: walk again in
 * place after short pauses, then raise the window unseen, walk it there and put it back. Windows
 * that went through this are remembered in the worker's scan state, and those still without a
 * document go into a process-wide set behind a mutex, which other threads can copy or clear. The
 * sleeps happen on the calling thread, so they delay whatever is queued behind the scan.
 */
#include "uia/scan.h"

#include <chrono>
#include <mutex>

#include "os/clock.h"
#include "toolbars/toolbar_names.h"
#include "uia/walk.h"
#include "wm/window_facts.h"

namespace talvoro::uia {

namespace {

constexpr std::string_view kChromeClassPrefix = "Chrome_WidgetWin";
// Share of the primary screen's area: on 1920 x 1080 a page needs at least 311040 pixels, so 640 x
// 500 (320000) passes and 600 x 500 (300000) does not.
constexpr double kMinPageShare = 0.15;
// At most 2 x 350 ms of pauses in place, then 6 x 150 ms while raised, the walks themselves not
// counted.
constexpr int kReWalks = 2;
constexpr auto kReWalkPause = std::chrono::milliseconds(350);
constexpr int kRaisedWalks = 6;
constexpr auto kRaisedPause = std::chrono::milliseconds(150);
constexpr std::size_t kCheckedPagesLimit = 512;

std::mutex g_asleep_mutex;
// The set is allocated once and never destroyed, so a detached thread can still use it while the
// process exits. Callers hold g_asleep_mutex for as long as they use the reference.
std::unordered_set<WindowHandle>& asleep_pages() {
  static std::unordered_set<WindowHandle>& pages = *new std::unordered_set<WindowHandle>;
  return pages;
}

struct Walked {
  std::vector<UiaElement> elements;
  LiveElements live;
};

// A window that cannot be read gives an empty result, so the scan still answers for it, with no
// elements.
Walked walk(UiaContext& context, WindowHandle w, std::uint32_t limit, bool covered_test) {
  auto r = walk_window(context, w, limit, covered_test);
  if (!r) return {};
  return {std::move(r->elements), std::move(r->live)};
}

// Needs the class prefix, a title and enough area. The sides are widened to 64 bits before
// subtracting, so extreme coordinates cannot overflow.
bool is_page_candidate(WindowHandle w) {
  std::string cls = window_class(w);
  if (cls.size() < kChromeClassPrefix.size() ||
      cls.compare(0, kChromeClassPrefix.size(), kChromeClassPrefix) != 0)
    return false;
  if (window_title(w).empty()) return false;
  os::uia::Rect f = window_frame(w);
  double area = double(std::int64_t(f.right) - f.left) * double(std::int64_t(f.bottom) - f.top);
  ScreenSize screen = primary_screen_size();
  return !(double(screen.height) * (double(screen.width) * kMinPageShare) > area);
}

// Puts a woken page back exactly as it was, whichever way the walks end.
class PageRestore {
 public:
  // Records what waking changes and must be undone: NotLayered had the layered bit added,
  // LayeredAlpha had its attributes overwritten, LayeredOther keeps its layering untouched.
  enum Mode { NotLayered, LayeredAlpha, LayeredOther };

  PageRestore(WindowHandle w, std::int64_t ex, WindowHandle above, Mode mode, os::LayeredAttributes kept)
      : w_(w), ex_(ex), above_(above), mode_(mode), kept_(kept) {}
  // A copy would run the restoration a second time.
  PageRestore(const PageRestore&) = delete;
  PageRestore& operator=(const PageRestore&) = delete;

  ~PageRestore() {
    // The click-through bit goes back to what it was: the application may have set it itself.
    std::int64_t current = os::window_ex_style(w_);
    os::set_window_ex_style(w_, (current & ~os::ex_style::kTransparent) | (ex_ & os::ex_style::kTransparent));
    // The window above may have closed while the page was raised, so its handle is tested before
    // it is used as the place to return to.
    if (above_ && os::is_window(above_))
      place_behind(w_, above_);
    else
      lower_to_bottom(w_);
    // Opacity returns only after the page is back in its place; the other way round it would be
    // visible on top for a moment.
    if (mode_ == NotLayered) {
      os::set_window_ex_style(w_, ex_);
      redraw_whole_window(w_);
    } else if (mode_ == LayeredAlpha) {
      os::set_layered_window_attributes(w_, kept_);
      redraw_whole_window(w_);
    }
  }

 private:
  WindowHandle w_;
  std::int64_t ex_;
  WindowHandle above_;
  Mode mode_;
  os::LayeredAttributes kept_;
};

// Makes the covered page invisible and click-through, raises it without activation and walks it
// until its document shows; then puts it back and walks it once more in place.
void wake_covered_page(UiaContext& context, WindowHandle w, std::uint32_t limit, bool covered_test,
                       Walked& current) {
  {
    std::int64_t ex = os::window_ex_style(w);
    PageRestore::Mode mode = PageRestore::NotLayered;
    os::LayeredAttributes kept;
    if (ex & os::ex_style::kLayered) {
      auto attributes = os::layered_window_attributes(w);
      if (attributes && (attributes->flags & os::kLwaAlpha)) {
        mode = PageRestore::LayeredAlpha;
        kept = *attributes;
      } else {
        mode = PageRestore::LayeredOther;
      }
    }
    // Changing the style leaves the z-order alone, so the window above can be taken first and
    // the guard set up before anything changes; it undoes everything on every exit.
    WindowHandle above = window_above(w);
    PageRestore restore(w, ex, above, mode, kept);
    if (mode != PageRestore::LayeredOther) {
      // The layered bit has to come first, because Windows accepts layered attributes only for a
      // window that has it. Alpha 0 then hides the page before it is raised.
      os::set_window_ex_style(w, ex | os::ex_style::kLayered);
      os::set_layered_window_attributes(w, os::LayeredAttributes{0, 0, os::kLwaAlpha});
    }
    // The style is read afresh so the layered bit just set is kept. Click-through comes before
    // raising, so the page does not catch clicks meant for the windows below it.
    os::set_window_ex_style(w, os::window_ex_style(w) | os::ex_style::kTransparent);
    raise_to_top(w);
    for (int i = 0; i < kRaisedWalks; ++i) {
      os::clock().sleep_for(kRaisedPause);
      // No covered test here, since the page has just been raised to the top.
      current = walk(context, w, limit, false);
      if (page_has_document(current.elements)) break;
    }
  }
  // The guard's scope has ended, so this walk sees the page in its old place and replaces the
  // raised result. It alone decides whether the page counts as asleep, even if the document showed
  // while raised.
  current = walk(context, w, limit, covered_test);
  if (!page_has_document(current.elements)) {
    std::lock_guard lock(g_asleep_mutex);
    asleep_pages().insert(w);
  }
}

}  // namespace

bool page_has_document(const std::vector<UiaElement>& elements) {
  for (const auto& e : elements)
    if (e.role == "doc") return true;
  return false;
}

std::unordered_set<WindowHandle> asleep_pages_copy() {
  std::lock_guard lock(g_asleep_mutex);
  return asleep_pages();
}

void clear_asleep_pages() {
  std::lock_guard lock(g_asleep_mutex);
  asleep_pages().clear();
}

std::vector<UiaWindowResult> serve_scan(UiaContext& context, ScanState& state, const ScanRequest& request) {
  std::vector<UiaWindowResult> out;
  out.reserve(request.window_handles.size());
  for (WindowHandle w : request.window_handles) {
    // Tested before each window, so an abandoned scan stops after the current one and returns what
    // it has.
    if (!request.reply.receiver_waiting()) break;  // the scan stopped waiting
    // Windows listed in `kept` are walked without dropping covered elements.
    bool covered_test = !request.kept.count(w);
    Walked current = walk(context, w, request.element_limit, covered_test);
    {
      std::lock_guard lock(g_asleep_mutex);
      // A page that shows its document on any later scan is no longer asleep.
      if (asleep_pages().count(w) && page_has_document(current.elements)) asleep_pages().erase(w);
    }
    if (!state.checked_pages.count(w) && is_page_candidate(w)) {
      bool found = page_has_document(current.elements);
      for (int i = 0; i < kReWalks && !found; ++i) {
        os::clock().sleep_for(kReWalkPause);
        current = walk(context, w, request.element_limit, covered_test);
        found = page_has_document(current.elements);
      }
      if (!found) {
        WindowHandle front = foreground_top_window();
        // The foreground window is not covered and a minimised one is not to be raised, so both
        // skip the waking.
        if (front != w && !os::is_iconic(w))
          wake_covered_page(context, w, request.element_limit, covered_test, current);
      }
      // Marked whatever the outcome, so later scans walk the window just once. Going over 512
      // entries empties the set, and each window may then go through the procedure again.
      state.checked_pages.insert(w);
      if (state.checked_pages.size() > kCheckedPagesLimit) state.checked_pages.clear();
    }
    for (const auto& e : current.elements) {
      // The first nameless button triggers one naming pass over the whole list, hence the break.
      if ((e.role == "button" || e.role == "splitbutton") && e.name.empty()) {
        toolbars::name_buttons_from_toolbars(w, current.elements);
        break;
      }
    }
    out.push_back(
        {std::move(current.elements), std::make_shared<const LiveElements>(std::move(current.live)), w});
  }
  return out;
}

}  // namespace talvoro::uia
