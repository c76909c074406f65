/*
 * Calls the screen, windows and status handlers on an engine over a simulated desktop and compares
 * the text they answer. A call's JSON goes through read_screen_args and handle_screen, and the
 * outcome, result or error, is flattened to one string. Tests steer the engine through fake(): the
 * element trees, the OCR and pixel answers, the changed areas and the change counter. A test that
 * alters the screen raises change_seq or sets changed_areas before the next call, since the engine
 * keeps its last map while nothing has changed. Sequence numbers and scan counts then tell a
 * reused map from a new one.
 */
#include "tools/screen_tool.h"

#include <gtest/gtest.h>

#include "../../../engine/tests/sim/map_engine_fixture.h"
#include "config/switches.h"
#include "map/freshness.h"
#include "map/scan.h"
#include "printwin/vision_pass.h"

namespace talvoro::tools {
namespace {

using Json = nlohmann::ordered_json;
using map::testing::el;

class ScreenToolTest : public map::testing::MapEngineTest {
 protected:
  // The pause flag is set through a free function and not held by the fixture, so it is cleared
  // before and after a test: one that ends paused would otherwise make the next tool calls answer
  // with the pause error.
  ScreenToolTest() { set_pause_flag(false); }
  ~ScreenToolTest() override { set_pause_flag(false); }

  map::WindowHandle mail_ = add_window("Inbox - Mail", "mail.exe", {0, 0, 1200, 800});

  void SetUp() override {
    // Boxes are left, top, right, bottom, while the map prints centres: {10, 10, 90, 40} shows as
    // @50,25. The edit also shows its size, 300 - 100 by 40 - 10, as 200x30.
    fake().trees[mail_] = {el("button", "New mail", {10, 10, 90, 40}, 1, true),
                           el("edit", "Search", {100, 10, 300, 40}, 1, true)};
    focus(mail_);
  }

  // Reduces the three outcomes to distinct texts: a protocol error starts with its code, a failed
  // tool call with "error ", a good result with its own text. A test can thus tell -32602 from a
  // tool failure by comparing strings.
  std::string answer(const CallOutcome& outcome) {
    if (auto* e = std::get_if<JsonRpcError>(&outcome)) return std::to_string(e->code) + " " + e->message;
    const ToolResult& r = std::get<ToolResult>(outcome);
    EXPECT_EQ(r.content.size(), 1u);
    return std::string(r.is_error ? "error " : "") + r.content.at(0).at("text").get<std::string>();
  }
  // A region such as 1,2,3 passes read_screen_args, which the check here requires; its format is
  // judged later, inside handle_screen, and the test of the order of checks depends on that.
  std::string screen(const char* arguments) {
    auto args = read_screen_args(Json::parse(arguments));
    EXPECT_TRUE(args.has_value()) << arguments;
    return answer(handle_screen(engine(), *args));
  }
  // Taken under the context's lock, as the counter belongs to state shared with the engine. It
  // shows whether a refused call was still counted as agent activity.
  std::uint64_t activity() {
    std::lock_guard lock(engine().context.lock);
    return engine().context.agent_calls;
  }
};

constexpr const char* kPaused =
    "error Error executing tool screen: PermissionError: talvoro is paused by the user (a click on the "
    "on-screen pill, or Resume in the Talvoro window, resumes). Wait for the user.";

TEST_F(ScreenToolTest, TheOverviewWithoutArguments) {
  EXPECT_EQ(screen("{}"),
            "[seq 1 | 1920x1080 | fg w1 \"Inbox - Mail\" | 2 el | 0ms]\n"
            "w1 \"Inbox - Mail\" mail.exe 0,0 1200x800 FOREGROUND\n"
            " 1.1 button \"New mail\" @50,25\n"
            " 1.2 edit \"Search\" @200,25 200x30");
}

TEST_F(ScreenToolTest, PauseComesBeforeTheRegionAndTheRegionBeforeTheWork) {
  // Both faults are in one call, so the answer shows which check runs first. The count staying at
  // 0 shows that a paused call is turned away before it is counted.
  set_pause_flag(true);
  EXPECT_EQ(screen(R"({"region":"1,2,3"})"), kPaused);
  EXPECT_EQ(activity(), 0u);
  set_pause_flag(false);
  EXPECT_EQ(screen(R"({"region":"1,2,3"})"), "-32602 region must be 'l,t,r,b'");
  EXPECT_EQ(activity(), 1u);
  // Still seq 1, so the failed calls built no map. Search begins at x 100, inside the region, but
  // its centre 200,25 is outside and it is left out; the header goes on counting both elements of
  // the map.
  EXPECT_EQ(screen(R"({"region":"0,0,120,60"})"),
            "[seq 1 | 1920x1080 | fg w1 \"Inbox - Mail\" | 2 el | 0ms]\n"
            "w1 \"Inbox - Mail\" mail.exe 0,0 1200x800 FOREGROUND\n"
            " 1.1 button \"New mail\" @50,25");
}

// An OCR of the window in front that failed or was given up is not a reading: the map still wants
// OCR, and the next look, screen(ocr=true) with nothing changed on screen, reads it.
TEST_F(ScreenToolTest, AnOcrThatDidNotComeIsReadByTheNextLook) {
  fake().ocr_engine = true;
  bool answers = false;
  engine().ports.ocr_area = [&](const map::MapRect& area,
                                const std::vector<map::OcrTextLine>&) -> map::OcrAreaLines {
    fake().ocr_reads.push_back(area);
    if (!answers) return tl::unexpected(map::OcrAreaMiss::Unread);
    return std::vector<map::OcrTextLine>{{"Total 140", {10, 100, 200, 120}}};
  };
  EXPECT_EQ(screen(R"({"ocr":true})").find("Total 140"), std::string::npos);
  {
    std::lock_guard lock(engine().state_lock);
    EXPECT_TRUE(engine().state.info->ocr_missed);
  }

  answers = true;
  // An empty list means that nothing changed, unlike an unset one. It is therefore the missed OCR,
  // not a change on screen, that brings on the second reading, which covers the whole window
  // again.
  fake().changed_areas = std::vector<map::MapRect>{};
  EXPECT_NE(screen(R"({"ocr":true})").find("1.t3 ocr \"Total 140\""), std::string::npos);
  EXPECT_EQ(fake().ocr_reads, (std::vector<map::MapRect>{{0, 0, 1200, 800}, {0, 0, 1200, 800}}));

  // Read now, and nothing changed: the map stands and nothing is read again.
  const std::uint64_t scans = engine().state.scans;
  screen(R"({"ocr":true})");
  EXPECT_EQ(engine().state.scans, scans);
  EXPECT_EQ(fake().ocr_reads.size(), 2u);
}

// A recognition given up after 10 s leaves text unread, and the map says so until it is read; one
// that failed otherwise is read again all the same, without that note.
TEST_F(ScreenToolTest, TheMapSaysWhenItsOcrGaveUp) {
  fake().ocr_engine = true;
  // While set, the OCR fails with this reason; once reset, it answers with a line. The three looks
  // below go through GaveUp, Unread and success.
  std::optional<map::OcrAreaMiss> miss = map::OcrAreaMiss::GaveUp;
  engine().ports.ocr_area = [&](const map::MapRect&,
                                const std::vector<map::OcrTextLine>&) -> map::OcrAreaLines {
    if (miss) return tl::unexpected(*miss);
    return std::vector<map::OcrTextLine>{{"Total 140", {10, 100, 200, 120}}};
  };
  auto header = [&] {
    std::string text = screen(R"({"ocr":true})");
    return text.substr(0, text.find('\n'));
  };
  EXPECT_EQ(header(),
            "[seq 1 | 1920x1080 | fg w1 \"Inbox - Mail\" | 2 el | 0ms +ocr | text unread: OCR gave up]");
  miss = map::OcrAreaMiss::Unread;
  fake().changed_areas = std::vector<map::MapRect>{};
  EXPECT_EQ(header().find("text unread"), std::string::npos);
  miss.reset();
  // Three looks end at seq 2, so a look that repeats a failed OCR need not use up a number. The
  // recognised line makes the third element.
  EXPECT_EQ(header(), "[seq 2 | 1920x1080 | fg w1 \"Inbox - Mail\" | 3 el | 0ms +ocr]");
}

// The background rescan maps a change elsewhere on screen without reading the window in front
// again, from its last OCR lines or pixel elements, so that the next screen takes that map as it
// is; a change inside the window leaves the reading to the screen tool, which rescans once.
TEST_F(ScreenToolTest, AfterTheBackgroundRescanScreenTakesItsMap) {
  fake().ocr_engine = true;
  engine().ports.peek_changed_areas = [this](const std::string&) {
    return fake().changed_areas ? *fake().changed_areas : std::vector<map::MapRect>{{0, 0, 1920, 1080}};
  };
  // A window with a poor tree read by OCR, and one without a tree read from pixels.
  map::WindowHandle game = add_window("Game", "game.exe", {1300, 0, 1900, 600});
  fake().pixels = {
      compose::VisionElement{"('vis', \"Play\", 115, 8)", "button", "Play", {}, {}, 1380, 80, 1440, 110, 0}};
  engine().ports.scan_window_pixels = [this](printwin::VisionPass& pass, std::optional<map::WindowHandle>,
                                             const map::MapRect& r) {
    ++fake().pixel_passes;
    pass.pass_key = printwin::PassKey{1920, 1080, r.left, r.top, r.right, r.bottom};
    return fake().pixels;
  };
  struct Case {
    const char* what;
    map::WindowHandle window;
    const char* shown;
  };
  const Case cases[] = {{"OCR", mail_, "ocr \"Total 140\""}, {"pixels", game, "button \"Play\""}};
  for (const Case& c : cases) {
    focus(c.window);
    fake().ocr_lines = {{"Total 140", {10, 100, 200, 120}}};
    fake().changed_areas.reset();
    EXPECT_NE(screen("{}").find(c.shown), std::string::npos) << c.what;
    const int passes = fake().pixel_passes;
    const std::size_t reads = fake().ocr_reads.size();

    ++fake().change_seq;
    // This area starts at y 960, below both windows, which end at 800 and 600. The background
    // round must scan for it, yet neither read count may rise, and the screen call after it adds
    // no scan.
    fake().changed_areas = std::vector<map::MapRect>{{1600, 960, 1664, 1024}};
    map::AutoscanState autoscan = map::autoscan_start(engine());
    EXPECT_EQ(map::autoscan_round(engine(), autoscan), map::AutoscanStep::Scanned) << c.what;
    const std::uint64_t scans = engine().state.scans;
    EXPECT_NE(screen("{}").find(c.shown), std::string::npos) << c.what;
    EXPECT_EQ(engine().state.scans, scans) << c.what;
    EXPECT_EQ(fake().pixel_passes, passes) << c.what;
    EXPECT_EQ(fake().ocr_reads.size(), reads) << c.what;

    ++fake().change_seq;
    // Now the change lies inside the window in front: for the game it overlaps Play at 1380,80,
    // and for the mail window, which ends at x 1200, another area is needed.
    fake().changed_areas = std::vector<map::MapRect>{{1344, 64, 1408, 128}};
    if (c.window == mail_) fake().changed_areas = std::vector<map::MapRect>{{64, 64, 128, 128}};
    clock().advance(std::chrono::seconds(1));
    EXPECT_EQ(map::autoscan_round(engine(), autoscan), map::AutoscanStep::Scanned) << c.what;
    // Taken after the round, so the one scan added is the screen call's own: the background map
    // left the window's reading to be done.
    const std::uint64_t before = engine().state.scans;
    EXPECT_NE(screen("{}").find(c.shown), std::string::npos) << c.what;
    EXPECT_EQ(engine().state.scans, before + 1) << c.what;
  }
}

TEST_F(ScreenToolTest, ChangesSinceAKeptMapElseTheFilteredMap) {
  screen("{}");
  fake().trees[mail_].push_back(el("text", "1 new message", {10, 50, 200, 70}));
  ++fake().change_seq;
  EXPECT_EQ(screen(R"({"since":1})"),
            "[seq 2 | 1920x1080 | fg w1 \"Inbox - Mail\" | 3 el | 0ms | changes since seq 1]\n"
            "+ 1.3 text \"1 new message\" @105,60");
  const std::string whole =
      "[seq 2 | 1920x1080 | fg w1 \"Inbox - Mail\" | 3 el | 0ms]\n"
      "w1 \"Inbox - Mail\" mail.exe 0,0 1200x800 FOREGROUND\n"
      " 1.1 button \"New mail\" @50,25\n"
      " 1.2 edit \"Search\" @200,25 200x30\n"
      " 1.3 text \"1 new message\" @105,60";
  // Seq 7 has not been handed out and -1 cannot be, so no kept map matches and the whole map is
  // given instead of an error.
  EXPECT_EQ(screen(R"({"since":7})"), whole);
  EXPECT_EQ(screen(R"({"since":-1})"), whole);
  // A query takes precedence over since: the answer is the filtered map, without + marks. The
  // match ignores case, as New mail shows, and the header still counts 3 elements.
  EXPECT_EQ(screen(R"({"since":1,"query":"new"})"),
            "[seq 2 | 1920x1080 | fg w1 \"Inbox - Mail\" | 3 el | 0ms]\n"
            "w1 \"Inbox - Mail\" mail.exe 0,0 1200x800 FOREGROUND\n"
            " 1.1 button \"New mail\" @50,25\n"
            " 1.3 text \"1 new message\" @105,60");
}

TEST_F(ScreenToolTest, AWindowByNameWithTheNoteOnOthersOfTheSameName) {
  map::WindowHandle other = add_window("Inbox - Mail", "mail.exe", {100, 100, 900, 700});
  fake().trees[other] = {el("button", "Reply", {110, 110, 190, 140}, 1, true)};
  std::string text = screen(R"({"window":"Inbox - Mail"})");
  EXPECT_TRUE(
      text.ends_with("\n(also titled like it: w2 \"Inbox - Mail\" -- screen(window=<id>) reads one of them)"))
      << text;
  EXPECT_TRUE(text.find(" 1.1 button \"New mail\"") != std::string::npos) << text;
  EXPECT_EQ(screen(R"({"window":"Calendar \"work\""})"),
            "error Error executing tool screen: LookupError: window 'Calendar \\'work\\'' not found");
}

TEST_F(ScreenToolTest, AMinimisedWindowIsRestoredBehindAndKeptInTheMap) {
  map::WindowHandle notes = add_window("Notes", "notes.exe", {300, 300, 700, 600});
  fake().trees[notes] = {el("button", "Add", {310, 310, 360, 340}, 1, true)};
  os::sim::desktop().with_window(os::WindowHandle(notes), [](os::sim::SimWindow& w) { w.minimized = true; });
  std::string text = screen(R"({"window":"Notes"})");
  EXPECT_FALSE(os::is_iconic(os::WindowHandle(notes)));
  // The window is restored so that its elements can be read, but it goes to the end of the
  // z-order, so it does not cover what the user has in front.
  EXPECT_EQ(os::sim::desktop().z_order().back(), os::WindowHandle(notes));
  EXPECT_TRUE(text.find(" 2.1 button \"Add\"") != std::string::npos) << text;
  std::lock_guard lock(engine().state_lock);
  EXPECT_TRUE(engine().state.kept_windows.contains(notes));
}

TEST_F(ScreenToolTest, WindowsListsEveryWindowAndStatusAnswersWhilePaused) {
  add_window("Notes", "notes.exe", {300, 300, 700, 600});
  EXPECT_EQ(answer(handle_windows(engine())),
            "w1 \"Inbox - Mail\" mail.exe 0,0 1200x800 FOREGROUND\n"
            "w2 \"Notes\" notes.exe 300,300 400x300");
  set_pause_flag(true);
  EXPECT_EQ(
      answer(handle_windows(engine())),
      "error Error executing tool windows: PermissionError: talvoro is paused by the user (a click on the "
      "on-screen pill, or Resume in the Talvoro window, resumes). Wait for the user.");
  std::string status = answer(handle_status(engine()));
  Json parsed = Json::parse(status);
  EXPECT_EQ(parsed.dump(), status);  // compact, keys in build order
  EXPECT_EQ(parsed.begin().key(), "capture");
}

// On an I/O thread `status` answers at once; when its call woke a dormant capture, the wait for
// the first pass and the answer are left for the pool.
TEST_F(ScreenToolTest, StatusInlineNeverWaits) {
  auto outcome_text = [&](InlineStep step) {
    auto* outcome = std::get_if<CallOutcome>(&step);
    return outcome ? answer(*outcome) : std::string();
  };
  EXPECT_EQ(outcome_text(handle_status_inline(engine())).rfind("{\"capture\":", 0), 0u);
  fake().dormant = true;
  os::SteadyTime before = clock().now();
  InlineStep step = handle_status_inline(engine());
  EXPECT_EQ(clock().now(), before);
  ASSERT_TRUE(std::holds_alternative<PoolWork>(step));
  EXPECT_EQ(answer(std::get<PoolWork>(step)()).rfind("{\"capture\":", 0), 0u);
  EXPECT_GT(clock().now(), before);  // the pool's part waited for the capture
  EXPECT_EQ(activity(), 2u);
}

TEST_F(ScreenToolTest, TheOverviewShowsAWindowOwnedByTheOneInFront) {
  map::WindowHandle find = add_window("Find", "mail.exe", {400, 400, 700, 500});
  // Added last, so Paint is w3. The window in front does not own it, which is why the overview
  // reduces it to one line while Find's elements are listed.
  map::WindowHandle paint = add_window("Paint", "paint.exe", {0, 0, 1600, 1000});
  fake().trees[find] = {el("button", "Find next", {410, 410, 500, 440}, 1, true)};
  fake().trees[paint] = {el("button", "Brush", {10, 10, 90, 40}, 1, true)};
  os::sim::desktop().with_window(os::WindowHandle(find),
                                 [&](os::sim::SimWindow& w) { w.owner = os::WindowHandle(mail_); });
  // Both read once by name, so kept in the map and read with the window in front.
  screen(R"({"window":"Find"})");
  screen(R"({"window":"Paint"})");
  std::string text = screen("{}");
  EXPECT_TRUE(text.find("\n 2.1 button \"Find next\" @455,425") != std::string::npos) << text;
  EXPECT_TRUE(
      text.ends_with("\nw3 \"Paint\" paint.exe 0,0 1600x1000 -- 1 elements not shown: screen(window=\"w3\")"))
      << text;
}

TEST_F(ScreenToolTest, AFaultInTheWorkIsAnInternalErrorNotAnEmptyList) {
  engine().ports.top_windows = []() -> std::vector<map::WindowHandle> {
    throw std::runtime_error("desktop gone");
  };
  // An exception in a port must surface as a JSON-RPC internal error; an empty list would read as
  // a desktop without windows. Just the start of the message is compared.
  EXPECT_TRUE(answer(handle_windows(engine())).starts_with("-32603 task "))
      << answer(handle_windows(engine()));
  EXPECT_TRUE(screen("{}").starts_with("-32603 task ")) << screen("{}");
}

}  // namespace
}  // namespace talvoro::tools
