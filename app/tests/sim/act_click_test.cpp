#include "act/actions.h"

#include "act/uia_click.h"
#include "act_fixture.h"
#include "blocklist/blocklist.h"
#include "i18n/tr.h"
#include "map/freshness.h"
#include "os/sim/input_journal.h"

namespace talvoro::act::testing {
namespace {

using os::sim::PostedMessage;
using os::sim::SentInput;

// A shop window in front with UI Automation elements of every kind the click treats apart.
class ClickTest : public ActTest {
 protected:
  void SetUp() override {
    ActTest::SetUp();
    shop = add_app("Shop", "shop.exe", {0, 0, 1000, 800});
    auto r = root(shop);
    buy = add(r, kButton, "Buy", {10, 10, 110, 40});
    buy->invoke_pattern = true;
    buy->on_invoke = [this] { ++bought; };
    apple = add(r, kListItem, "Apple", {10, 60, 210, 80});
    apple->selected = false;
    apple->invoke_pattern = true;
    plain = add(r, kText, "Plain label", {10, 100, 210, 120});
    plain->focusable = true;
    gift = add(r, kCheckBox, "Gift wrap", {10, 140, 210, 160});
    gift->toggle_state = 0;
    broken = add(r, kButton, "Broken", {10, 180, 110, 210});
    broken->invoke_pattern = true;
    broken->failures["invoke"] = os::uia::ComStatus{std::int32_t(0x80040201u), "Element not available"};
    focus(shop);
    os::sim::desktop().set_cursor({960, 540});
    map::refresh_map_if_stale(engine(), false, false, std::nullopt);
    os::sim::clear_input_journal();
  }
  std::string click(const std::string& json) {
    auto args = tools::read_args<tools::ClickArgs>(nlohmann::ordered_json::parse(json));
    EXPECT_TRUE(args) << json;
    std::string text = text_of(click_action(engine(), *args));
    return text.substr(0, text.find('\n'));  // the report after it varies with the case
  }
  int real_clicks() {
    int n = 0;
    for (const SentInput& s : os::sim::journal_of<SentInput>())
      if (const auto* m = std::get_if<os::MouseInput>(&s.input); m && (m->flags & 0x2A)) ++n;
    return n;
  }
  std::string background(const std::string& text) { return i18n::tr("(в фоне: {v1})", {{"v1", text}}); }
  std::string mouse(const std::string& why) {
    return i18n::tr("(мышь/фокус взяты на миг: {why_fg})", {{"why_fg", why}});
  }

  WindowHandle shop = 0;
  SimElementPtr buy, apple, plain, gift, broken;
  int bought = 0;
};

TEST_F(ClickTest, TheRoadOfEachKindOfClick) {
  struct Case {
    std::string args;
    std::string expected;
    int real_clicks;
  };
  const std::string b = id_of("Buy"), a = id_of("Apple"), p = id_of("Plain label"), g = id_of("Gift wrap"),
                    x = id_of("Broken");
  const Case cases[] = {
      {R"({"target": ")" + b + R"(", "observe": false})",
       "clicked " + b + " @60,25 " + background(i18n::tr("нажато")), 0},
      {R"({"target": ")" + a + R"(", "observe": false})",
       "clicked " + a + " @110,70 " + background(i18n::tr("выбрано")), 0},
      {R"({"target": ")" + a + R"(", "count": 2, "observe": false})",
       "clicked " + a + " @110,70 " + background(i18n::tr("открыто (двойной клик)")), 0},
      {R"({"target": ")" + g + R"(", "observe": false})",
       "clicked " + g + " @110,150 " + background(i18n::tr("нажато")), 0},
      {R"({"target": ")" + b + R"(", "count": 2, "observe": false})",
       "clicked " + b + " @60,25 " + mouse(i18n::tr("двойной клик — настоящей мышью")), 2},
      {R"({"target": ")" + b + R"(", "button": "right", "observe": false})",
       "clicked " + b + " @60,25 " + mouse(i18n::tr("нужна настоящая мышь")), 1},
      {R"({"target": ")" + b + R"(", "count": 3, "observe": false})",
       "clicked " + b + " @60,25 " + mouse(i18n::tr("нужна настоящая мышь")), 3},
      {R"({"target": ")" + p + R"(", "observe": false})",
       "clicked " + p + " @110,110 " + mouse(i18n::tr("у элемента нет действия UI Automation")), 1},
      {R"({"target": ")" + x + R"(", "observe": false})",
       "clicked " + x + " @60,195 " +
           mouse(i18n::tr("UI Automation отказал ({__name__})", {{"__name__", "OSError"}})),
       1},
      {R"({"x": 500, "y": 400})", "clicked  @500,400 " + mouse("click by x,y needs the real mouse"), 1},
      {R"({"query": "gift", "observe": false})",
       "found " + g + " checkbox \"Gift wrap\" @110,150 checked in w1", 0},
      {R"({"x": 5})", "Failed(ValueError: give either target (element id) or x and y)", 0},
      {R"({"target": "1.99"})", "Failed(LookupError: unknown element 1.99)", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    os::sim::clear_input_journal();
    EXPECT_EQ(click(c.args), c.expected);
    EXPECT_EQ(real_clicks(), c.real_clicks);
  }
  EXPECT_EQ(bought, 1);
  EXPECT_EQ(*gift->toggle_state, 0);  // toggled by the click and again by the query's click
  EXPECT_TRUE(*apple->selected);
}

TEST_F(ClickTest, AnItemThatIgnoresBackgroundClicksIsClickedWithTheMouseFromThenOn) {
  // What applications do this is remembered for the process: a program of its own.
  WindowHandle market = add_app("Market", "market.exe", {1000, 0, 1900, 800});
  auto pear = add(root(market), kListItem, "Pear", {1010, 400, 1210, 420});
  pear->selected = false;
  pear->failures["select"] = os::uia::ComStatus{};  // answers "done" and stays unselected
  auto sell = add(root(market), kButton, "Sell", {1010, 10, 1110, 40});
  sell->invoke_pattern = true;
  auto plum = add(root(market), kListItem, "Plum", {1010, 430, 1210, 450});
  plum->selected = false;
  focus(market);
  rescan();
  // An item the background selected: its own selection is the effect, no mouse follows.
  EXPECT_EQ(click(R"({"target": ")" + id_of("Plum") + R"("})"),
            "clicked " + id_of("Plum") + " @1110,440 " + background(i18n::tr("выбрано")));
  EXPECT_EQ(real_clicks(), 0);
  EXPECT_TRUE(*plum->selected);
  const std::string id = id_of("Pear");
  EXPECT_EQ(click(R"({"target": ")" + id + R"("})"),
            "clicked " + id + " @1110,410 " + mouse(i18n::tr("в фоне не сработало")));
  EXPECT_EQ(real_clicks(), 1);
  os::sim::clear_input_journal();
  EXPECT_EQ(click(R"({"target": ")" + id + R"("})"),
            "clicked " + id + " @1110,410 " +
                mouse(i18n::tr("это приложение не реагирует на фоновое нажатие — сразу мышью")));
  // A button of the same application still tries the background first, and is only warned about.
  EXPECT_EQ(click(R"({"target": ")" + id_of("Sell") + R"("})"),
            "clicked " + id_of("Sell") + " @1060,25 " + background(i18n::tr("нажато")) +
                " — but nothing changed on screen; if it did not work, click it by x,y (the real mouse)");
}

TEST_F(ClickTest, AnItemSelectedAlreadyIsNoSignThatTheApplicationIgnoresClicks) {
  WindowHandle grocer = add_app("Grocer", "grocer.exe", {1000, 0, 1900, 800});
  auto kiwi = add(root(grocer), kListItem, "Kiwi", {1010, 400, 1210, 420});
  kiwi->selected = true;
  auto fig = add(root(grocer), kListItem, "Fig", {1010, 430, 1210, 450});
  fig->selected = false;
  fig->failures["select"] = os::uia::ComStatus{};  // answers "done" and stays unselected
  focus(grocer);
  rescan();
  const std::string kiwi_id = id_of("Kiwi"), fig_id = id_of("Fig");
  EXPECT_EQ(click(R"({"target": ")" + kiwi_id + R"("})"),
            "clicked " + kiwi_id + " @1110,410 " + background(i18n::tr("выбрано")) +
                " — it was already selected, so nothing changed");
  EXPECT_EQ(real_clicks(), 0);
  // No mark for the application: its next item is tried in the background first.
  EXPECT_EQ(click(R"({"target": ")" + fig_id + R"("})"),
            "clicked " + fig_id + " @1110,440 " + mouse(i18n::tr("в фоне не сработало")));
  EXPECT_EQ(real_clicks(), 1);
}

TEST_F(ClickTest, ClassicButtonsAreClickedByMessage) {
  os::sim::SimWindow ok;
  ok.class_name = u"Button";
  ok.parent = os::WindowHandle(shop);
  ok.rect = {300, 300, 400, 330};
  os::WindowHandle ok_window = os::sim::desktop().add_window(ok);
  os::sim::SimWindow check = ok;
  check.style = 2;  // a check box, not a push button
  os::WindowHandle check_window = os::sim::desktop().add_window(check);
  EXPECT_EQ(classic_button_window(ok_window), ok_window);
  EXPECT_EQ(classic_button_window(check_window), os::WindowHandle{});
  buy->native_window = ok_window;
  rescan();
  int before = bought;
  EXPECT_EQ(click(R"({"target": ")" + id_of("Buy") + R"(", "observe": false})"),
            "clicked " + id_of("Buy") + " @60,25 " + background(i18n::tr("нажато")));
  EXPECT_EQ(bought, before);  // no Invoke: BM_CLICK went to the button
  auto posted = os::sim::journal_of<PostedMessage>();
  ASSERT_FALSE(posted.empty());
  EXPECT_EQ(posted.back().message, 0x00F5u);
  EXPECT_EQ(posted.back().window, ok_window);
}

}  // namespace
}  // namespace talvoro::act::testing

namespace talvoro::act::testing {
namespace {

TEST_F(ClickTest, AnApplicationBlockedSinceTheMapWasReadIsNotActedOn) {
  const std::string b = id_of("Buy");
  blocklist::rebuild_blocklist({"shop.exe"});
  // The shop is in front: the input guard refuses before anything is tried.
  EXPECT_EQ(click(R"({"target": ")" + b + R"(", "observe": false})"),
            "Failed(Aborted: input refused: a blocked application (anti-cheat game) is in the foreground)");
  EXPECT_EQ(bought, 0);
  EXPECT_EQ(real_clicks(), 0);
  tools::UiActionArgs invoke;
  invoke.target = b;
  invoke.observe = false;
  EXPECT_EQ(text_of(ui_action_action(engine(), invoke)), "Failed(PermissionError: blocked application)");
  blocklist::rebuild_blocklist({});
}

}  // namespace
}  // namespace talvoro::act::testing
