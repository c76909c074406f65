#include "targets/target.h"

#include "act_fixture.h"
#include "map/freshness.h"

namespace talvoro::act::testing {
namespace {

constexpr std::string_view kTyping[] = {"edit", "combo", "doc", "date"};

std::string found(const Outcome<LiveElement>& e) {
  return e ? "found " + e->id + " " + e->name : text_of(e.error());
}

// A viewer whose tree is too poor to use, so that its text comes from OCR.
class ViewerTest : public ActTest {
 protected:
  void SetUp() override {
    ActTest::SetUp();
    viewer = add_app("Viewer", "viewer.exe", {0, 0, 800, 600});
    add(root(viewer), kButton, "Close", {700, 10, 790, 40})->invoke_pattern = true;
    add(root(viewer), kPane, "Content", {0, 50, 400, 300});
    fake().ocr_engine = true;
    set_pixel_vision_flags(false, true);
    focus(viewer);
  }
  WindowHandle viewer = 0;
};

TEST_F(ViewerTest, AnOcrElementOfAnEarlierMapIsFoundAgainNearItsOldCentre) {
  struct Case {
    const char* what;
    std::uint32_t dpi;
    int dx;
    bool twin;
    bool refound;
  };
  const Case cases[] = {
      {"moved 70 px at 96 DPI", 96, 70, false, true},
      {"moved 90 px at 96 DPI", 96, 90, false, false},
      {"moved 90 px at 144 DPI", 144, 90, false, true},
      {"two of the same text near the old centre", 96, 20, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto screen = os::sim::desktop().screen();
    screen.dpi = c.dpi;
    os::sim::desktop().set_screen(screen);
    fake().ocr_lines = {{"Holiday 2025", {100, 320, 300, 340}}};
    rescan();
    std::string old_id = id_of("Holiday 2025");
    ASSERT_FALSE(old_id.empty());
    fake().ocr_lines = {{"Holiday 2025", {100 + c.dx, 320, 300 + c.dx, 340}}};
    if (c.twin) fake().ocr_lines.push_back({"Holiday 2025", {100 - c.dx, 360, 300 - c.dx, 380}});
    rescan();
    ASSERT_NE(id_of("Holiday 2025"), old_id);
    std::string moved = id_of("Holiday 2025");
    EXPECT_EQ(found(find_element_by_id(engine(), old_id)),
              c.refound ? "found " + moved + " Holiday 2025"
                        : "Failed(LookupError: " + old_id +
                              " is no longer on screen (it disappeared); re-read the screen)");
  }
}

TEST_F(ViewerTest, IdsOfTheCurrentMapAndIdsThatNoMapKnows) {
  map::refresh_map_if_stale(engine(), false, false, std::nullopt);
  std::string close = id_of("Close");
  EXPECT_EQ(found(find_element_by_id(engine(), close)), "found " + close + " Close");
  EXPECT_EQ(found(find_element_by_id(engine(), "7.7")), "Failed(LookupError: unknown element 7.7)");
  // A UI Automation element that vanished is not looked for again.
  root(viewer)->children.front()->offscreen = true;
  rescan();
  EXPECT_EQ(found(find_element_by_id(engine(), close)),
            "Failed(LookupError: " + close + " is no longer on screen (it disappeared); re-read the screen)");
}

TEST_F(ActTest, ThePointOfATargetIsTheCentreOfItsVisiblePart) {
  WindowHandle app = add_app("App", "app.exe", {-200, 0, 800, 600});
  add(root(app), kButton, "Inside", {100, 100, 200, 140});
  add(root(app), kButton, "Half out", {-100, 200, 100, 240});
  focus(app);
  map::refresh_map_if_stale(engine(), false, false, std::nullopt);
  struct Case {
    std::optional<std::string> target;
    std::optional<std::int64_t> x, y;
    std::string expected;
  };
  const Case cases[] = {
      {id_of("Inside"), std::nullopt, std::nullopt, "150,120"},
      {id_of("Half out"), std::nullopt, std::nullopt, "50,220"},
      {id_of("Inside"), 5, 6, "150,120"},
      {std::nullopt, 0, 1079, "0,1079"},
      {std::nullopt, 1919, 0, "1919,0"},
      // The system would put the cursor on the screen's edge instead.
      {std::nullopt, -3000, 4000,
       "ValueError: the point (-3000, 4000) lies outside the screen (0,0,1920,1080)"},
      {std::nullopt, 1920, 500, "ValueError: the point (1920, 500) lies outside the screen (0,0,1920,1080)"},
      {std::nullopt, 4294967396, 300,
       "ValueError: the point (4294967396, 300) lies outside the screen (0,0,1920,1080)"},
      {std::nullopt, 5, std::nullopt, "ValueError: give either target (element id) or x and y"},
      {std::nullopt, std::nullopt, std::nullopt, "ValueError: give either target (element id) or x and y"},
  };
  for (const Case& c : cases) {
    Outcome<os::Point> p = target_point(engine(), c.target, c.x, c.y);
    EXPECT_EQ(p ? std::to_string(p->x) + "," + std::to_string(p->y) : p.error().text, c.expected);
  }
}

class QueryTest : public ActTest {
 protected:
  void SetUp() override {
    ActTest::SetUp();
    form = add_app("Order form", "shop.exe", {0, 0, 1000, 800});
    auto r = root(form);
    add(r, kText, "Full name", {10, 200, 80, 220});
    add(r, kEdit, "Name field", {90, 10, 400, 30})->value_pattern = true;
    add(r, kButton, "Name", {410, 10, 500, 30})->invoke_pattern = true;
    add(r, kText, "Customer's note", {10, 50, 200, 70});
    add(r, kText, "Say \"hi\"", {10, 80, 200, 100});
    auto city = add(r, kComboBox, "", {10, 110, 300, 130});
    city->value_pattern = true;
    city->value = "Saint Petersburg and the Leningrad Oblast";
    add(r, kPane, "Big name panel", {0, 0, 1920, 1000});
    focus(form);
  }
  std::string resolve(std::string_view query, double wait, std::span<const std::string_view> roles = {}) {
    Outcome<QueryMatch> m = resolve_query(engine(), query, wait, roles);
    if (!m) return text_of(m.error());
    std::string out = m->best.id + " " + m->best.role;
    for (const auto& o : m->others) out += ", " + o.id + " " + o.role;
    return out;
  }
  WindowHandle form = 0;
};

TEST_F(QueryTest, CandidatesInOrderOfPreferenceAndTheNotFoundText) {
  map::refresh_map_if_stale(engine(), false, false, std::nullopt);
  std::string text = id_of("Full name"), edit = id_of("Name field"), button = id_of("Name");
  struct Case {
    std::string query;
    double wait;
    bool typing;
    std::string expected;
  };
  const Case cases[] = {
      // The exact name, then the prefix, then the rest; a wanted role before all of them.
      {"name", 0, false, button + " button, " + edit + " edit, " + text + " text"},
      {"  NAME ", 0, true, edit + " edit, " + button + " button, " + text + " text"},
      {"full", 0, false, text + " text"},
      // An apostrophe finds a double quote, and a value counts like a name.
      {"say 'hi'", 0, false, id_of("Say \"hi\"") + " text"},
      {"leningrad", 0, false, id_of("") + " combo"},
      {"big name panel", 0, false,
       "Failed(LookupError: nothing named like 'big name panel' on screen (waited 0 s); read the screen with "
       "`screen` or scroll to it first)"},
      {"   ", 0, false, "Failed(ValueError: query is empty)"},
      {"Checkout", 45, false,
       "Failed(LookupError: nothing named like 'Checkout' on screen (waited 30 s); read the screen with "
       "`screen` or scroll to it first)"},
      {"Checkout", -2, false,
       "Failed(LookupError: nothing named like 'Checkout' on screen (waited -2 s); read the screen with "
       "`screen` or scroll to it first)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    os::SteadyTime start = os::clock().now();
    EXPECT_EQ(
        resolve(c.query, c.wait,
                c.typing ? std::span<const std::string_view>(kTyping) : std::span<const std::string_view>()),
        c.expected);
    double waited = std::chrono::duration<double>(os::clock().now() - start).count();
    EXPECT_NEAR(waited, c.wait > 0 ? std::min(c.wait, 30.0) : 0.0, 0.6);
  }
}

TEST_F(QueryTest, TheDescriptionNamesSixOtherCandidates) {
  auto r = root(form);
  for (int i = 0; i < 8; ++i)
    add(r, kButton, "Row " + std::to_string(i), {600, 100 + 30 * i, 700, 125 + 30 * i});
  auto unnamed = add(r, kEdit, "", {600, 400, 900, 420});
  unnamed->value_pattern = true;
  unnamed->value = "Row of a value that is much longer than forty characters";
  Outcome<ResolvedTarget> t = resolve_query_target(engine(), std::nullopt, "row", 0, {});
  ASSERT_TRUE(t);
  auto row = [&](int i) {
    return id_of("Row " + std::to_string(i)) + " button \"Row " + std::to_string(i) + "\" in w1";
  };
  EXPECT_EQ(t->description, "found " + id_of("Row 0") +
                                " button \"Row 0\" @650,112 in w1\nother matches: " + row(1) + "; " + row(2) +
                                "; " + row(3) + "; " + row(4) + "; " + row(5) + "; " + row(6));
  EXPECT_EQ(*t->id, id_of("Row 0"));
  // A target wins over a query, which is then not looked up.
  t = resolve_query_target(engine(), "9.9", "row", 0, {});
  ASSERT_TRUE(t);
  EXPECT_EQ(*t->id, "9.9");
  EXPECT_EQ(t->description, "");
  std::vector<LiveElement> rows = match_query(engine(), "of a value", {});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(describe_match(engine(), rows[0], {rows[0]}),
            "found " + rows[0].id +
                " edit =\"Row of a value that is much longer than forty characters\" @750,410 " +
                "300x20 in w1\nother matches: " + rows[0].id +
                " edit \"Row of a value that is much longer than \" in w1");
}

TEST_F(ActTest, TiesGoToTheActedWindowOfAnotherProgram) {
  WindowHandle editor = add_app("Editor", "editor.exe", {0, 0, 900, 700});
  WindowHandle dialog = add_app("Find", "finder.exe", {100, 100, 500, 400});
  WindowHandle other = add_app("Editor 2", "editor.exe", {900, 0, 1800, 700});
  for (WindowHandle w : {editor, dialog, other}) add(root(w), kButton, "Close", {0, 0, 0, 0});
  root(editor)->children[0]->rect = {10, 10, 60, 30};
  root(dialog)->children[0]->rect = {110, 110, 160, 130};
  root(other)->children[0]->rect = {910, 10, 960, 30};
  map::set_acted_window(engine(), dialog);
  focus(editor);
  rescan();
  auto best = [&] { return match_query(engine(), "close", {}).at(0).window; };
  EXPECT_EQ(best(), dialog);
  map::set_acted_window(engine(), other);
  EXPECT_EQ(best(), editor);
}

TEST_F(ActTest, AQueryScrollsItsTextIntoViewAndAnOffscreenMatchIsLookedUpAgain) {
  WindowHandle list = add_app("Files", "files.exe", {0, 0, 800, 600});
  auto report = add(root(list), kListItem, "Quarterly report.pdf", {10, 500, 300, 520});
  report->offscreen = true;
  report->scroll_item_pattern = true;
  focus(list);
  EXPECT_EQ(text_of(resolve_query(engine(), "qu", 0, {}).error()).substr(0, 44),
            "Failed(LookupError: nothing named like 'qu' ");
  EXPECT_EQ(jobs_sent, 0);  // two characters never search
  Outcome<QueryMatch> m = resolve_query(engine(), "quarterly", 0, {});
  ASSERT_TRUE(m) << m.error().text;
  EXPECT_EQ(m->best.name, "Quarterly report.pdf");
  EXPECT_EQ(report->scrolls_into_view, 1);

  // Off screen in a window in the back: one forced rescan, then the query again.
  WindowHandle front = add_app("Front", "front.exe", {900, 0, 1200, 300});
  focus(front);
  rescan();
  report->offscreen = true;
  report->scroll_item_pattern = false;
  jobs_sent = 0;
  Outcome<ResolvedTarget> t = resolve_query_target(engine(), std::nullopt, "quarterly", 0, {});
  EXPECT_EQ(jobs_sent, 2);  // the off-screen test, then the scroll search of the second resolution
  ASSERT_FALSE(t);
  EXPECT_TRUE(t.error().text.starts_with("LookupError: nothing named like 'quarterly'")) << t.error().text;
}

TEST_F(ActTest, AWindowArgumentAndTheDateParts) {
  WindowHandle app = add_app("Booking", "booking.exe", {0, 0, 800, 600});
  add(root(app), kEdit, "Date", {10, 10, 200, 30});
  add(root(app), kSpinner, "Year Date", {140, 10, 200, 30});
  add(root(app), kSpinner, "Day Date", {10, 10, 60, 30});
  add(root(app), kSpinner, "Date", {60, 10, 100, 30});
  add(root(app), kSpinner, "Month", {100, 10, 140, 30});
  focus(app);
  map::refresh_map_if_stale(engine(), false, false, std::nullopt);
  Outcome<map::ListedWindow> w = find_window_arg(engine(), "booking");
  ASSERT_TRUE(w);
  EXPECT_EQ(w->handle, app);
  EXPECT_EQ(find_window_arg(engine(), "mail").error().text, "LookupError: window 'mail' not found");
  std::vector<LiveElement> elements;
  {
    std::lock_guard lock(engine().state_lock);
    elements = engine().state.info->elements;
  }
  Outcome<LiveElement> field = find_element_by_id(engine(), id_of("Date"));
  ASSERT_TRUE(field);
  std::vector<std::string> names;
  for (const LiveElement& e : date_field_parts(elements, *field)) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Year Date", "Day Date"}));
  auto changes = nlohmann::ordered_json::parse(R"({"added":["1.2",3,"1.4"],"changed":{"a":1}})");
  EXPECT_EQ(json_string_items(changes, "added"), (std::vector<std::string>{"1.2", "1.4"}));
  EXPECT_TRUE(json_string_items(changes, "changed").empty());
  EXPECT_TRUE(json_string_items(changes, "removed").empty());
}

}  // namespace
}  // namespace talvoro::act::testing
