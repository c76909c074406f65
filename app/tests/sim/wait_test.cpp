#include "read/wait_tool.h"

#include <cmath>
#include <limits>

#include "act_fixture.h"
#include "map/freshness.h"
#include "map/map_header.h"

namespace talvoro::read {
namespace {

using act::testing::ActTest;
using act::testing::kButton;
using act::testing::kEdit;
using act::testing::kText;
using tools::WaitArgs;

class WaitTest : public ActTest {
 protected:
  void SetUp() override {
    ActTest::SetUp();
    mail = add_app("Inbox - Mail", "mail.exe", {0, 0, 800, 600});
    notes = add_app("Notes", "notes.exe", {900, 0, 1500, 600});
    focus(mail);
  }
  std::string wait(WaitArgs args) { return act::testing::text_of(wait_tool(engine(), args)); }
  std::string header(std::string_view label) { return map_header_with_label(engine(), label); }
  double seconds_waited(os::SteadyTime since) {
    return std::chrono::duration<double>(os::clock().now() - since).count();
  }
  map::WindowHandle mail = 0, notes = 0;
  os::SteadyTime start_{};
};

TEST_F(WaitTest, FoundReportsTheMatchesWithThoseOfTheWindowInFrontFirst) {
  add(root(mail), kButton, "Save As...", {10, 10, 90, 30});
  auto field = add(root(mail), kEdit, "File name", {10, 40, 200, 60});
  field->value_pattern = true;
  field->value = "autosave";
  for (int i = 0; i < 5; ++i)
    add(root(notes), kText, "Saved note " + std::to_string(i), {910, 10 + 30 * i, 1100, 30 + 30 * i});
  add(root(notes), kText, "Don\"t save", {910, 200, 1100, 220});
  add(root(notes), kText, "Only here", {910, 230, 1100, 250});

  map::set_acted_window(engine(), notes);  // read although it is behind
  rescan();
  std::string text = wait({.text = "Save"});
  EXPECT_TRUE(text.starts_with("found 8: 1.1 button \"Save As...\" in w1 \"Inbox - Mail\"\n" +
                               header("found 8") + "\n1.1 button \"Save As...\""))
      << text;
  EXPECT_NE(text.find("\n1.2 edit \"File name\" =\"autosave\""), std::string::npos) << text;
  EXPECT_NE(text.find("Saved note 4"), std::string::npos) << text;

  // Found only behind, at once: it was there already.
  const std::string kAlready =
      " -- it was already there when the wait started, and not in the window in front (window=... waits for "
      "it in one window)";
  text = wait({.text = "only HERE"});
  EXPECT_TRUE(text.starts_with("found 1: 2.7 text \"Only here\" in w2 \"Notes\"" + kAlready + "\n")) << text;
  text = wait({.text = "only here", .window = "notes"});
  EXPECT_TRUE(text.starts_with("found 1: 2.7 text \"Only here\" in w2 \"Notes\"\n")) << text;
  // An apostrophe also finds a double quote written in its place.
  text = wait({.text = "don't", .window = "w2"});
  EXPECT_TRUE(text.starts_with("found 1: 2.6 text \"Don\"t save\" in w2 \"Notes\"\n")) << text;
}

TEST_F(WaitTest, ThirtyOfFortyMatchesAreListed) {
  for (int i = 0; i < 40; ++i)
    add(root(mail), kText, "row " + std::to_string(i), {10, 10 + 12 * i, 200, 20 + 12 * i});
  rescan();
  std::string text = wait({.text = "row"});
  EXPECT_TRUE(text.starts_with("found 40: ")) << text;
  std::size_t lines = std::count(text.begin(), text.end(), '\n');
  EXPECT_EQ(lines, 1u + 30u) << text;
  EXPECT_NE(text.find("row 29"), std::string::npos);
  EXPECT_EQ(text.find("row 30"), std::string::npos);
}

TEST_F(WaitTest, TimeoutTextsAndTheTimeTheyTook) {
  add(root(mail), kButton, "OK", {10, 10, 90, 30});
  rescan();
  const double kNaN = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    WaitArgs args;
    std::string first_line;
    double waited;
  };
  const Case cases[] = {
      {{.text = "Cancel", .timeout = 90}, "TIMEOUT: «Cancel» did not appear within 60 s", 60},
      {{.text = "Cancel", .timeout = 2.5}, "TIMEOUT: «Cancel» did not appear within 2 s", 2.5},
      {{.text = "Cancel", .timeout = 3.5}, "TIMEOUT: «Cancel» did not appear within 4 s", 3.5},
      {{.text = "Cancel", .timeout = kNaN}, "TIMEOUT: «Cancel» did not appear within 60 s", 60},
      {{.text = "Cancel", .timeout = -4}, "TIMEOUT: «Cancel» did not appear within 0 s", 0},
      {{.text = "ok", .timeout = 1, .gone = true}, "TIMEOUT: «ok» still there within 1 s", 1},
      {{.text = "Cancel", .timeout = 0, .window = "w9"},
       "TIMEOUT: «Cancel» did not appear in 'w9' within 0 s",
       0},
      {{.text = "Cancel", .timeout = 0, .window = ""},
       "TIMEOUT: «Cancel» did not appear in '' within 0 s",
       0},
      {{}, "TIMEOUT: nothing changed within 5 s", 5},
      {{.timeout = 1, .window = "it's"}, "TIMEOUT: nothing changed in \"it's\" within 1 s", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first_line);
    os::SteadyTime start = os::clock().now();
    std::string text = wait(c.args);
    EXPECT_EQ(text, c.first_line + "\n" + header("timeout"));
    EXPECT_NEAR(seconds_waited(start), c.waited, 0.01);
  }
  // The empty window text allows every window.
  EXPECT_TRUE(wait({.text = "OK", .timeout = 0, .window = ""})
                  .starts_with("found 1: 1.1 button \"OK\" in w1 \"Inbox - Mail\"\n"));
}

TEST_F(WaitTest, TextsAndChangesThatComeDuringTheWait) {
  add(root(mail), kButton, "Send", {10, 10, 90, 30});
  rescan();
  std::uint64_t before;
  {
    std::lock_guard lock(engine().state_lock);
    before = engine().state.info->seq;
  }
  // The screen changes after two seconds: the mail is sent and a confirmation shows.
  bool changed_once = false;
  std::string shows = "Message sent";
  auto original = engine().ports.wait_for_change;
  engine().ports.wait_for_change = [&](std::uint64_t seen, std::chrono::nanoseconds timeout) {
    os::SteadyTime change_at = start_ + std::chrono::seconds(2);
    if (changed_once || os::clock().now() + timeout < change_at) return original(seen, timeout);
    if (os::clock().now() < change_at) os::clock().sleep_for(change_at - os::clock().now());
    changed_once = true;
    {
      std::lock_guard lock(os::sim::element_state_lock());
      root(mail)->children.clear();
    }
    add(root(mail), kText, shows, {10, 10, 200, 30});
    changed();
    return true;
  };

  start_ = os::clock().now();
  std::string text = wait({.text = "sent", .timeout = 10});
  EXPECT_TRUE(text.starts_with("found 1: 1.2 text \"Message sent\" in w1 \"Inbox - Mail\"\n")) << text;
  EXPECT_NEAR(seconds_waited(start_), 2.0, 0.01);

  // Gone: the text is not there, so the change report since the given map comes back at once.
  start_ = os::clock().now();
  text = wait({.text = "Send", .gone = true, .since = static_cast<std::int64_t>(before)});
  EXPECT_TRUE(text.starts_with("[seq ")) << text;
  EXPECT_NE(text.find("Message sent"), std::string::npos) << text;
  EXPECT_NE(text.find("Send"), std::string::npos) << text;  // reported as gone
  EXPECT_NEAR(seconds_waited(start_), 0.0, 0.01);

  // A negative `since` counts as 0, a map no longer kept: the whole map comes back.
  text = wait({.text = "Send", .gone = true, .since = -3});
  EXPECT_EQ(text, map::render_screen_map(engine(), "all", std::nullopt, std::nullopt, std::nullopt, 150));

  // Without a text, any change ends the wait with what changed.
  changed_once = false;
  shows = "Read by Ann";
  start_ = os::clock().now();
  text = wait({.timeout = 5});
  EXPECT_TRUE(text.starts_with("[seq ")) << text;
  EXPECT_NE(text.find("Read by Ann"), std::string::npos) << text;
  EXPECT_NEAR(seconds_waited(start_), 2.0, 0.01);
}

}  // namespace
}  // namespace talvoro::read
