#include "act/actions.h"

#include "act_fixture.h"
#include "i18n/tr.h"
#include "map/freshness.h"
#include "os/sim/input_journal.h"

namespace talvoro::act::testing {
namespace {

// A booking form in front, a Chromium page behind it.
class TypingTest : public ActTest {
 protected:
  void SetUp() override {
    ActTest::SetUp();
    form = add_app("Booking", "booking.exe", {0, 0, 900, 700});
    auto r = root(form);
    name = add(r, kEdit, "Name", {100, 20, 400, 44});
    name->value_pattern = true;
    name->value = "x";
    date = add(r, kEdit, "Date", {100, 60, 400, 84});
    date->value_pattern = true;
    for (auto [part, left] :
         {std::pair<const char*, int>{"год Date", 300}, {"день Date", 100}, {"месяц Date", 200}})
      add(r, kSpinner, part, {left, 60, left + 100, 84});
    plain_date = add(r, kEdit, "Arrival", {100, 100, 400, 124});
    plain_date->value_pattern = true;
    browser = add_app("Shop - Chrome", "chrome.exe", {1000, 0, 1900, 900}, "Chrome_WidgetWin_1");
    search = add(root(browser), kEdit, "Search", {1100, 100, 1500, 130});
    search->value_pattern = true;
    search->focusable = true;
    focus(form);
    // The agent worked in the page before: it stays in the map behind the form.
    map::set_acted_window(engine(), browser);
    map::refresh_map_if_stale(engine(), false, false, std::nullopt);
  }
  std::string type(const std::string& json) {
    auto args = tools::read_args<tools::TypeTextArgs>(nlohmann::ordered_json::parse(json));
    EXPECT_TRUE(args) << json;
    std::string text = text_of(type_text_action(engine(), *args));
    return text.substr(0, text.find('\n'));
  }
  std::string typed_real() {
    std::u16string units;
    for (const auto& s : os::sim::journal_of<os::sim::SentInput>())
      if (const auto* k = std::get_if<os::KeyboardInput>(&s.input);
          k && (k->flags & 0x4) && !(k->flags & 0x2))
        units += static_cast<char16_t>(k->scan);
    return utf16_to_utf8(units);
  }
  std::string bg(const std::string& t) { return i18n::tr("(в фоне: {v1})", {{"v1", t}}); }
  WindowHandle form = 0, browser = 0;
  SimElementPtr name, date, plain_date, search;
};

TEST_F(TypingTest, IntoAFieldOfAClassicWindowThroughItsValue) {
  const std::string id = id_of("Name");
  EXPECT_EQ(type(R"({"text": "abc", "target": ")" + id + R"(", "observe": false})"),
            "typed 3 chars " + bg(i18n::tr("значение записано")));
  EXPECT_EQ(name->value, "xabc");
  EXPECT_EQ(type(R"({"text": "🙂", "target": ")" + id + R"(", "clear": true, "observe": false})"),
            "typed 1 chars " + bg(i18n::tr("значение записано")));
  EXPECT_EQ(name->value, "🙂");
  // Enter cannot be posted to a classic window: the real keyboard types it all after a click.
  os::sim::clear_input_journal();
  EXPECT_EQ(
      type(R"({"text": "Ann", "target": ")" + id + R"(", "enter": true, "clear": true, "observe": false})"),
      "typed 3 chars " +
          i18n::tr("(мышь/фокус взяты на миг: {why_fg})",
                   {{"why_fg", i18n::tr("Enter в фоновое окно на этой системе не поддерживается")}}));
  EXPECT_EQ(typed_real(), "Ann");
  EXPECT_EQ(name->value, "Ann");
  // An OCR text is no field.
  EXPECT_EQ(type(R"({"text": "a", "query": "name", "observe": false})").substr(0, 6), "found ");
}

TEST_F(TypingTest, DateFieldsArePartByPartWithTheRealKeyboard) {
  os::sim::clear_input_journal();
  EXPECT_EQ(type(R"({"text": "5.3.2024", "target": ")" + id_of("Date") + R"(", "observe": false})"),
            "typed 8 chars " +
                i18n::tr("(мышь/фокус взяты на миг: {why_fg})",
                         {{"why_fg", i18n::tr("поле даты принимает дату только с клавиатуры, по частям")}}));
  EXPECT_EQ(typed_real(), "05032024");
  auto moves = os::sim::journal_of<os::sim::CursorMove>();
  ASSERT_FALSE(moves.empty());
  EXPECT_EQ(moves.front().to, (os::Point{150, 72}));  // the centre of the first part from the left
}

TEST_F(TypingTest, IntoAChromiumPageBehindByPostedCharacters) {
  const std::string id = id_of("Search");
  EXPECT_EQ(type(R"({"text": "milk", "target": ")" + id + R"(", "observe": false})"),
            "typed 4 chars " + bg(i18n::tr("текст отправлен в окно").c_str()));
  EXPECT_EQ(search->value, "milk");
  EXPECT_EQ(engine().ports.foreground_top_window(), form);
}

}  // namespace
}  // namespace talvoro::act::testing

namespace talvoro::act::testing {
namespace {

TEST_F(TypingTest, AFieldThatKeepsItsTextIsLoggedByLengthOnly) {
  // A focusable overlay over the field's centre takes the click, so Ctrl+A and Delete miss the field.
  auto overlay = add(root(browser), kPane, "Overlay", {1200, 100, 1400, 130});
  overlay->focusable = true;
  search->value = "hello";
  rescan();
  ::testing::internal::CaptureStderr();
  std::string typed =
      type(R"({"text": "milk", "target": ")" + id_of("Search") + R"(", "clear": true, "observe": false})");
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(typed, "typed 4 chars " + bg(i18n::tr("текст отправлен в окно").c_str()));
  EXPECT_EQ(log,
            "talvoro: type_text: the field kept 5 characters\n"
            "talvoro: type_text: the field kept 5 characters\n");
  EXPECT_EQ(log.find("hello"), std::string::npos);
}

}  // namespace
}  // namespace talvoro::act::testing

namespace talvoro::act::testing {
namespace {

TEST_F(TypingTest, TheAnswerSaysWhatTheFieldKeptOfTheText) {
  // The form behind the page, its Name field focused and limited to eight characters.
  {
    std::lock_guard lock(os::sim::element_state_lock());
    name->value.clear();
    name->has_focus = true;
    name->max_length = 8;
  }
  map::set_acted_window(engine(), form);
  focus(browser);
  rescan();
  std::string typed = type(R"({"text": "typed after open", "observe": false})");
  EXPECT_TRUE(typed.starts_with("typed 16 chars into ")) << typed;
  EXPECT_TRUE(typed.ends_with("; the field kept 8")) << typed;
  EXPECT_EQ(name->value, "typed af");
  EXPECT_EQ(engine().ports.foreground_top_window(), browser);

  // All of it went in: nothing more is said.
  {
    std::lock_guard lock(os::sim::element_state_lock());
    name->value = "a";
    name->max_length.reset();
  }
  typed = type(R"({"text": "bc", "observe": false})");
  EXPECT_EQ(typed.find("kept"), std::string::npos) << typed;
  EXPECT_EQ(name->value, "abc");
}

}  // namespace
}  // namespace talvoro::act::testing
