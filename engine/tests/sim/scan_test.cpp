/*
 * Checks how serve_scan walks windows and wakes a browser page whose document shows only while the
 * page is uncovered. The fixture lays an editor over such a page, and scan() calls serve_scan
 * directly with a manual clock. A page without a document is walked again, then raised, walked,
 * put back and walked once more. ScanState remembers the pages already checked, while the asleep
 * pages are kept in a list outside it. Several tests replace the window_uncovered hook to watch or
 * disturb the desktop in the middle of a walk.
 */
#include "uia/scan.h"

#include "uia_fixture.h"

namespace talvoro::testing {
namespace {

using os::sim::desktop;

// No-move and no-size make the zero coordinates passed with these flags meaningless, so only the
// z-order changes. No-activate keeps the foreground window as it was.
constexpr std::uint32_t kRaise = os::swp::kNoActivate | os::swp::kNoMove | os::swp::kNoSize;
constexpr std::uint32_t kRedrawAll =
    os::rdw::kInvalidate | os::rdw::kErase | os::rdw::kAllChildren | os::rdw::kFrame;

class ScanTest : public UiaDesktop {
 protected:
  void SetUp() override {
    UiaDesktop::SetUp();
    page = add_window_on_top(u"News - Browser", u"Chrome_WidgetWin_1", {0, 0, 1000, 700}, 50);
    page_root = make_element(kWindow, "News - Browser", {0, 0, 1000, 700});
    os::sim::set_element_tree(page, page_root);
    auto pane = add(page_root, kPane, "Browser", {0, 0, 1000, 700});
    add(pane, kButton, "Back", {0, 0, 30, 30});
    doc = add(pane, kDoc, "News", {0, 40, 1000, 700});
    // The editor added below spans 1200 x 800 over the page's 1000 x 700, so a walk misses the
    // document until the page is raised.
    doc->only_uncovered = true;
    add(doc, kButton, "Read more", {10, 50, 100, 70});
    editor = add_window_on_top(u"Editor", u"EditorClass", {0, 0, 1200, 800}, 60);
    desktop().set_foreground(editor);
    // Drops the calls that building the desktop may have recorded, so the tests count only what a
    // scan does.
    desktop().clear_records();
    // The asleep list is not part of the state member, so a new fixture object does not empty it.
    uia::clear_asleep_pages();
  }

  std::vector<uia::UiaWindowResult> scan(std::vector<os::WindowHandle> windows,
                                         std::unordered_set<os::WindowHandle> kept = {}) {
    auto [reply, answer] = uia::make_reply<std::vector<uia::UiaWindowResult>>();
    uia::ScanRequest request{std::move(windows), std::move(kept), 3000, reply};
    return uia::serve_scan(*context, state, request);
  }

  bool asleep(os::WindowHandle w) { return uia::asleep_pages_copy().count(w) != 0; }

  os::sim::SimWindow page_window() { return *desktop().window(page); }

  // Declared before scoped, which refers to it: members are destroyed in reverse order, so the
  // clock outlives its installation.
  os::ManualClock clock;
  os::ScopedClock scoped{clock};
  // Carried from one scan to the next within a test. A test that needs the page checked afresh
  // assigns an empty state first.
  uia::ScanState state;
  os::WindowHandle page, editor;
  SimElementPtr page_root, doc;
};

TEST_F(ScanTest, OneResultPerWindowInRequestOrder) {
  EXPECT_TRUE(scan({}).empty());
  os::WindowHandle gone(0x999999);
  auto results = scan({editor, gone, app});
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0].hwnd, editor);
  EXPECT_EQ(results[1].hwnd, gone);
  // A handle with no window still takes its place in the answer, with empty lists, so results can
  // be matched to the request by index.
  EXPECT_TRUE(results[1].elements.empty());
  EXPECT_TRUE(results[1].live->empty());
  EXPECT_EQ(results[2].hwnd, app);
}

TEST_F(ScanTest, CoveredPageIsWokenAndPutBackExactly) {
  auto before = desktop().z_order();
  auto start = clock.now();
  auto results = scan({page});
  ASSERT_EQ(results.size(), 1u);
  // Only the raised walks saw the document; the answer is the walk after the page was put back.
  EXPECT_FALSE(uia::page_has_document(results[0].elements));
  EXPECT_TRUE(asleep(page));
  // 850 ms in all: two waits of 350 and one of 150.
  EXPECT_EQ(clock.now() - start, std::chrono::milliseconds(2 * 350 + 150));
  auto calls = desktop().set_window_pos_calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], (os::sim::SetWindowPosCall{page, os::kHwndTop, 0, 0, 0, 0, kRaise}));
  // The editor was directly above the page, so inserting the page after it restores the old order.
  EXPECT_EQ(calls[1], (os::sim::SetWindowPosCall{page, editor, 0, 0, 0, 0, kRaise}));
  EXPECT_EQ(desktop().z_order(), before);
  EXPECT_EQ(page_window().ex_style, 0);
  EXPECT_EQ(desktop().redraw_calls(), (std::vector<os::sim::RedrawCall>{{page, kRedrawAll}}));

  // Checked once: the next scan walks it once and raises nothing.
  desktop().clear_records();
  int walks = os::sim::automation_record().walks;
  scan({page});
  EXPECT_EQ(os::sim::automation_record().walks - walks, 1);
  EXPECT_TRUE(desktop().set_window_pos_calls().empty());
}

TEST_F(ScanTest, PageThatStaysAwakeAnswersWithItsDocument) {
  // Kept in the map, so the covered test does not drop the page's content after it is put back.
  doc->stays_awake = true;
  auto results = scan({page}, {page});
  EXPECT_TRUE(uia::page_has_document(results[0].elements));
  EXPECT_FALSE(asleep(page));
}

TEST_F(ScanTest, LayeredAttributesComeBack) {
  struct Case {
    std::int64_t ex;
    os::LayeredAttributes attributes;
    bool made_transparent;
  };
  const std::int64_t layered = os::ex_style::kLayered;
  // Alpha 200 and 180 drop to 0 while the page is raised. The last case has a colour key without
  // the alpha flag, so its alpha is left alone and no redraw follows.
  for (const Case& c :
       {Case{layered, {0, 200, os::kLwaAlpha}, true},
        Case{layered | os::ex_style::kTransparent, {0x00FF00FF, 180, os::kLwaAlpha | os::kLwaColorKey}, true},
        Case{layered, {0x00FF00FF, 255, os::kLwaColorKey}, false}}) {
    // Without this the page would count as checked after the first case, and the later cases would
    // never raise it.
    state = {};
    desktop().with_window(page, [&](os::sim::SimWindow& w) {
      w.ex_style = c.ex;
      w.layered = c.attributes;
    });
    desktop().clear_records();
    bool seen_transparent = false;
    os::sim::automation_behaviour().window_uncovered = [&](os::WindowHandle w) {
      auto now = *desktop().window(w);
      if (desktop().z_order().front() == w) {  // raised
        if (now.layered && now.layered->alpha == 0) seen_transparent = true;
        EXPECT_TRUE(now.ex_style & os::ex_style::kTransparent);
      }
      return os::sim::window_uncovered(w);
    };
    scan({page});
    // The lambda refers to locals of this iteration, so it must be removed before they go out of
    // scope.
    os::sim::automation_behaviour().window_uncovered = nullptr;
    EXPECT_EQ(seen_transparent, c.made_transparent) << c.ex;
    EXPECT_EQ(page_window().ex_style, c.ex) << c.ex;
    EXPECT_EQ(page_window().layered, c.attributes) << c.ex;
    EXPECT_EQ(desktop().redraw_calls().size(), c.made_transparent ? 1u : 0u);
  }
}

TEST_F(ScanTest, RestoredWhenTheWalkFails) {
  auto before = desktop().z_order();
  os::sim::automation_behaviour().window_uncovered = [&](os::WindowHandle w) -> bool {
    // The editor hides the page until it is raised, so the exception comes only between the raise
    // and the restore.
    if (os::sim::window_uncovered(w)) throw std::runtime_error("provider failed");
    return false;
  };
  EXPECT_THROW(scan({page}), std::runtime_error);
  os::sim::automation_behaviour().window_uncovered = nullptr;
  EXPECT_EQ(desktop().z_order(), before);
  EXPECT_EQ(page_window().ex_style, 0);
}

TEST_F(ScanTest, WindowAboveClosedWhileRaisedSendsThePageToTheBottom) {
  os::sim::automation_behaviour().window_uncovered = [&](os::WindowHandle w) {
    // The hook can run again after the editor is gone; the second condition keeps the removal to
    // one time.
    if (desktop().z_order().front() == w && desktop().window(editor)) desktop().remove_window(editor);
    return os::sim::window_uncovered(w);
  };
  scan({page});
  os::sim::automation_behaviour().window_uncovered = nullptr;
  auto calls = desktop().set_window_pos_calls();
  ASSERT_EQ(calls.size(), 2u);
  // The window the page should go back under no longer exists, so the bottom of the z-order takes
  // its place.
  EXPECT_EQ(calls[1].insert_after, os::kHwndBottom);
  EXPECT_EQ(desktop().z_order().back(), page);
}

TEST_F(ScanTest, ForegroundOrMinimizedPageIsNeitherRaisedNorAsleep) {
  for (bool minimized : {false, true}) {
    state = {};
    // The user minimises the page while it is being re-walked.
    if (minimized)
      os::sim::automation_behaviour().window_uncovered = [&, calls = 0](os::WindowHandle w) mutable {
        if (++calls == 2) desktop().with_window(w, [](os::sim::SimWindow& sw) { sw.minimized = true; });
        return false;
      };
    else
      desktop().set_foreground(page);
    desktop().clear_records();
    scan({page});
    os::sim::automation_behaviour().window_uncovered = nullptr;
    EXPECT_TRUE(desktop().set_window_pos_calls().empty());
    EXPECT_FALSE(asleep(page));
    // The page counts as checked even though it was never raised.
    EXPECT_EQ(state.checked_pages.count(page), 1u);
  }
}

TEST_F(ScanTest, PageCandidates) {
  // 0.15 of 1920 x 1080 is 311,040 pixels.
  struct Case {
    std::u16string cls, title;
    os::Rect rect;
    bool candidate;
  };
  // The limit is inclusive: 576 x 540 is exactly 311,040 and passes, 575 x 540 is 310,500 and
  // fails. The class is matched by its prefix, so a name without a suffix passes and one a letter
  // short does not. An empty title also rules a page out.
  for (const Case& c : {Case{u"Chrome_WidgetWin", u"T", {0, 0, 576, 540}, true},
                        Case{u"Chrome_WidgetWin_1", u"T", {0, 0, 575, 540}, false},
                        Case{u"Chrome_WidgetWi", u"T", {0, 0, 1000, 700}, false},
                        Case{u"Chrome_WidgetWin_1", u"", {0, 0, 1000, 700}, false}}) {
    state = {};
    desktop().with_window(page, [&](os::sim::SimWindow& w) {
      w.class_name = c.cls;
      w.title = c.title;
      w.rect = c.rect;
    });
    int walks = os::sim::automation_record().walks;
    scan({page});
    EXPECT_EQ(state.checked_pages.count(page), c.candidate ? 1u : 0u);
    // First walk, two re-walks, one raised walk that finds the document, the walk put back.
    EXPECT_EQ(os::sim::automation_record().walks - walks, c.candidate ? 1 + 2 + 1 + 1 : 1);
  }
}

TEST_F(ScanTest, KeptPageIsStillACandidate) {
  desktop().with_window(page, [](os::sim::SimWindow& w) { w.rect = {0, 0, 1000, 700}; });
  // Lies over the whole 30 x 30 Back button, which a covered test would therefore drop.
  add_window_on_top(u"Corner", u"C", {0, 0, 40, 40}, 70);
  auto results = scan({page}, {page});
  EXPECT_EQ(state.checked_pages.count(page), 1u);
  // Walked without the covered test: the Back button under another window stays.
  bool back = false;
  for (const auto& e : results[0].elements) back |= e.name == "Back";
  EXPECT_TRUE(back);
}

TEST_F(ScanTest, AsleepPageWithADocumentIsWokenUpFromTheList) {
  scan({page});
  ASSERT_TRUE(asleep(page));
  // Uncovers the page without a raise by the scan. The page is already in checked_pages, so the
  // ordinary walk alone must take it off the asleep list.
  desktop().set_window_pos(editor, os::kHwndBottom, 0, 0, 0, 0, kRaise);
  scan({page});
  EXPECT_FALSE(asleep(page));
}

TEST_F(ScanTest, CheckedPagesAreForgottenPast512) {
  doc->only_uncovered = false;  // found at once: checked without raising
  // With the scanned page these make 513 entries. Going past the limit empties the whole set, the
  // page's own entry included.
  for (int i = 0; i < 512; ++i) state.checked_pages.insert(os::WindowHandle(0x900000 + i));
  scan({page});
  EXPECT_TRUE(state.checked_pages.empty());
}

}  // namespace
}  // namespace talvoro::testing
