/*
 * Requests go through read_text_tool with a scripted recognizer over a synthetic desktop frame,
 * and the exact answer is compared. The tool settles on a rectangle from the target, region,
 * window or foreground window, clamps it to the frame and hands the picture to the OCR engines of
 * a store. Word boxes come back relative to that picture, and the answer gives their centres in
 * screen coordinates under a header naming the rectangle. The script is shared state, so it has to
 * be set before a store creates its engines and cleared when a test ends.
 */
#include "read/read_text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "config/switches.h"
#include "ocr/ocr_image.h"
#include "os/sim/ocr_stand_in.h"
#include "reading_fixture.h"
#include "tools/reading_tools.h"

namespace talvoro::read {
namespace {

using os::RawOcrLine;
using os::RawOcrWord;

// The scripted recognizer reads one word wherever the picture is not the desktop's grey, and
// reports each picture it is handed.
class ReadTextTool : public testing::ReadingTest {
 protected:
  // The script's callback captures this fixture, which is why the destructor has to take the
  // script away again.
  ReadTextTool() {
    os::sim::OcrScript script;
    script.installed = {"en-US"};
    script.profile = {"en-US"};
    script.read = [this](const os::sim::OcrCall& call) -> os::OcrReading { return reading(call); };
    os::sim::set_ocr_script(script);
  }
  ~ReadTextTool() override { os::sim::set_ocr_script(std::nullopt); }

  // Keeps each call so that tests can check the pixels handed over, or that no recognition ran at
  // all.
  os::OcrReading reading(const os::sim::OcrCall& call) {
    seen.push_back(call);
    return lines;
  }

  // Only the element lookup is supplied, the other two members stay empty; the targets used here
  // are OCR elements, which are read from the frame.
  tl::expected<std::string, std::string> read(ReadTextRequest r) {
    return read_text_tool(engine(), capture(), store_, ElementReading{lookup(), {}, {}}, std::move(r));
  }

  // What the recognizer answers for the next pictures; boxes are left, top, width and height
  // within the picture, not the screen.
  std::vector<RawOcrLine> lines;
  std::vector<os::sim::OcrCall> seen;
  ocr::OcrStore store_{[] { return ocr::create_ocr_engines(std::nullopt); }};
};

TEST_F(ReadTextTool, TheSourceChosenAndItsHeader) {
  map::WindowHandle notes = add_window("Notes", "notes.exe", {300, 200, 700, 500});
  map::WindowHandle other = add_window("Mail", "mail.exe", {-100, 900, 400, 1300});
  focus(notes);
  elements_by_id["1.t2"] = element("1.t2", "ocr", {310, 210, 400, 230}, false);
  elements_by_id["1.t3"] = element("1.t3", "ocr", {500, 300, 540, 309}, false);
  // The two words span x 10 to 95 and y 4 to 16, so the line's centre is 52.5,10 in the picture.
  // With the window at 300,200 that gives 352,210 after truncation; every successful case below
  // adds its own rectangle's corner in the same way.
  lines = {
      RawOcrLine{"Hello world", {RawOcrWord{"Hello", 10, 4, 40, 12}, RawOcrWord{"world", 55, 4, 40, 12}}}};
  struct Case {
    const char* what;
    ReadTextRequest request;
    std::string text;  // or the failure
  };
  // The cases fix the precedence: a target beats a region, and a region beats a window. The window
  // off the screen, -100,900 to 400,1300, is cut to 0,900 to 400,1080, and its coordinates count
  // from the cut corner. The 9-pixel cell passes the least height only thanks to its margin: 309 -
  // 300 + 2 * 20 = 49.
  const Case cases[] = {
      {"the window in front", {}, "[ocr en-US 1 lines in (300, 200, 700, 500)]\n\"Hello world\" @352,210"},
      {"a region", {"10,20,300,400"}, "[ocr en-US 1 lines in (10, 20, 300, 400)]\n\"Hello world\" @62,30"},
      {"the region wins over the window",
       {"10,20,300,400", "Mail"},
       "[ocr en-US 1 lines in (10, 20, 300, 400)]\n\"Hello world\" @62,30"},
      {"an empty region counts as none",
       {"", "Mail"},
       "[ocr en-US 1 lines in (0, 900, 400, 1080)]\n\"Hello world\" @52,910"},
      {"a window partly off the screen is clamped",
       {std::nullopt, "mail"},
       "[ocr en-US 1 lines in (0, 900, 400, 1080)]\n\"Hello world\" @52,910"},
      {"an OCR element is read where it is, with 20 pixels around its glyphs",
       {"1,2,3,4", "Mail", "1.t2"},
       "[ocr en-US 1 lines in (290, 190, 420, 250)]\n\"Hello world\" @342,200"},
      {"so is a cell of 9 pixels, under the least picture OCR reads",
       {std::nullopt, std::nullopt, "1.t3"},
       "[ocr en-US 1 lines in (480, 280, 560, 329)]\n\"Hello world\" @532,290"},
      {"an unknown element", {std::nullopt, std::nullopt, "9.9"}, "LookupError: unknown element 9.9"},
      {"an unknown window", {std::nullopt, "Notepad"}, "LookupError: window 'Notepad' not found"},
      {"a malformed region", {"1,2,x"}, "ValueError: could not convert string to float: 'x'"},
      {"a region off the screen", {"2000,0,2100,50"}, "no frame (capture paused or empty region)"},
  };
  for (const Case& c : cases) {
    auto got = read(c.request);
    // Success and failure are compared through the same field, so a case that fails with the
    // expected wording passes.
    EXPECT_EQ(got ? *got : got.error(), c.text) << c.what;
  }
  (void)other;
}

TEST_F(ReadTextTool, CentresTruncateTowardZeroAndNothingReadIsJustTheHeader) {
  map::WindowHandle notes = add_window("Notes", "notes.exe", {0, 0, 400, 300});
  focus(notes);
  // A 3 by 3 box has its centre at 1.5,1.5, which is reported as 1,1 rather than rounded to 2,2.
  lines = {RawOcrLine{"edge", {RawOcrWord{"edge", 0, 0, 3, 3}}}};
  EXPECT_EQ(*read({"0,0,200,100"}), "[ocr en-US 1 lines in (0, 0, 200, 100)]\n\"edge\" @1,1");
  lines.clear();
  EXPECT_EQ(*read({"0,0,200,100"}), "[ocr en-US 0 lines in (0, 0, 200, 100)]");
  // A picture under 12 pixels is not read at all.
  seen.clear();
  // Too small a picture is still a success, with the same header as an area in which nothing was
  // found; only the untouched record of calls tells the two apart.
  EXPECT_EQ(*read({"0,0,200,11"}), "[ocr en-US 0 lines in (0, 0, 200, 11)]");
  EXPECT_TRUE(seen.empty());
}

// A recognition that did not come is no reading of an empty area: given up after 10 s it is a
// TimeoutError that says so, and one that failed gives its reason.
TEST_F(ReadTextTool, AReadingThatDidNotComeIsAnError) {
  os::ManualClock manual;
  os::ScopedClock scoped(manual);
  map::WindowHandle notes = add_window("Notes", "notes.exe", {0, 0, 400, 300});
  focus(notes);
  lines = {RawOcrLine{"Hi", {RawOcrWord{"Hi", 0, 0, 10, 10}}}};
  ::testing::internal::CaptureStderr();
  // From here a recognition stays unfinished until release_ocr, so the read can end only by giving
  // up.
  os::sim::hold_ocr();
  const std::string gave_up =
      "TimeoutError: OCR gave up after 10 s; the text of this area is unread — call read_text again";
  EXPECT_EQ(read({"0,0,200,100"}).error(), gave_up);
  // The next one waits for the engines the first still holds, and gives up as well.
  EXPECT_EQ(read({"0,0,200,100"}).error(), gave_up);
  // The engines come back to the store only after this release, so it has to precede the loop that
  // waits for them; that loop sleeps in real time, for at least 5 s before it stops trying.
  os::sim::release_ocr();
  // The held recognition answers the fixture's reader before the fixture goes.
  for (int i = 0; i < 5000 && !store_.take(manual.now()); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ::testing::internal::GetCapturedStderr();

  os::sim::OcrScript failing;
  failing.installed = {"en-US"};
  failing.profile = {"en-US"};
  failing.readings["en-US"] = tl::unexpected(std::string("busy"));
  os::sim::set_ocr_script(failing);
  // A new store creates its engines from the failing script; store_ already has engines made under
  // the earlier one.
  ocr::OcrStore fails([] { return ocr::create_ocr_engines(std::nullopt); });
  EXPECT_EQ(
      read_text_tool(engine(), capture(), fails, ElementReading{lookup(), {}, {}}, {"0,0,200,100"}).error(),
      "RuntimeError: OCR: busy");
}

TEST_F(ReadTextTool, NoForegroundWindowNoFrameNoEngine) {
  // Runs before any window is added, so there is nothing to fall back on when the request is
  // empty.
  EXPECT_EQ(read({}).error(), "RuntimeError: no readable foreground window");
  map::WindowHandle notes = add_window("Notes", "notes.exe", {0, 0, 400, 300});
  focus(notes);
  // A frame without pixels leaves nothing of the window after clamping, which gives the same
  // message as a region off the screen.
  set_frame(0, 0, 0);
  EXPECT_EQ(read({}).error(), "no frame (capture paused or empty region)");
  // The frame has to be back first, or the missing picture would be reported before the missing
  // engine.
  set_frame(1920, 1080, 0x808080);
  os::sim::OcrScript none;
  none.installed = {};
  os::sim::set_ocr_script(none);
  ocr::OcrStore empty([] { return ocr::create_ocr_engines(std::nullopt); });
  // A machine without an OCR language is not an error: the call succeeds, and the header says
  // unavailable in place of the language.
  EXPECT_EQ(*read_text_tool(engine(), capture(), empty, ElementReading{lookup(), {}, {}}, {}),
            "[ocr unavailable 0 lines in (0, 0, 400, 300)]");
}

TEST_F(ReadTextTool, ABlockedApplicationBehindIsBlackInThePictureRead) {
  map::WindowHandle front = add_window("Editor", "editor.exe", {100, 100, 500, 400});
  map::WindowHandle game = add_window("Game", "game.exe", {300, 200, 800, 600});
  fake().blocked.insert("game.exe");
  // With focus the editor lies over the game, so the shared area, 300,200 to 500,400, shows the
  // editor and must stay readable.
  focus(front);
  // On an all-white frame a black pixel can come only from the masking.
  paint(0, 0, 1920, 1080, 0xFFFFFF);
  // The region starts at 0,0, so picture and screen coordinates are the same in the checks below.
  ASSERT_TRUE(read({"0,0,1000,700"}));
  ASSERT_EQ(seen.size(), 1u);
  // Pixels are four bytes in blue, green, red order with no padding between rows; the result is
  // packed as 0xRRGGBB.
  auto rgb_at = [&](int x, int y) {
    const std::uint8_t* p = &seen[0].bgra[(std::size_t(y) * seen[0].width + x) * 4];
    return std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
  };
  EXPECT_EQ(rgb_at(600, 500), 0x000000u) << "the game's visible part";
  EXPECT_EQ(rgb_at(350, 300), 0xFFFFFFu) << "the editor covers the game there";
  EXPECT_EQ(rgb_at(900, 650), 0xFFFFFFu) << "the desktop";
  (void)game;
}

TEST_F(ReadTextTool, TheToolAnswersOneTextAndRefusesWhilePaused) {
  map::WindowHandle notes = add_window("Notes", "notes.exe", {0, 0, 400, 300});
  focus(notes);
  tools::ReadingServices services{capture(), store_, ElementReading{lookup(), {}, {}}};
  lines = {RawOcrLine{"Hi", {RawOcrWord{"Hi", 0, 0, 10, 10}}}};
  tools::ReadTextArgs args;
  args.target = "1.t9";
  // The margin of 20 would start at -20,-20 and is clamped to the screen, hence 0,0 to 120,60 in
  // the header.
  elements_by_id["1.t9"] = element("1.t9", "ocr", {0, 0, 100, 40}, false);
  auto outcome = tools::handle_read_text(engine(), services, args);
  const auto& result = std::get<tools::ToolResult>(outcome);
  EXPECT_FALSE(result.is_error);
  ASSERT_EQ(result.content.size(), 1u);
  EXPECT_EQ(result.content[0]["text"], "[ocr en-US 1 lines in (0, 0, 120, 60)]\n\"Hi\" @5,5");

  set_pause_flag(true);
  // Forgets the successful call, so that an empty record proves the pause stopped the same request
  // before any picture was read.
  seen.clear();
  auto paused = std::get<tools::ToolResult>(tools::handle_read_text(engine(), services, args));
  // The flag is shared beyond this test, so it is lowered straight after the call, ahead of the
  // checks.
  set_pause_flag(false);
  EXPECT_TRUE(seen.empty());
  EXPECT_TRUE(paused.is_error);
  EXPECT_EQ(paused.content[0]["text"],
            "Error executing tool read_text: PermissionError: talvoro is paused by the user (a click on "
            "the on-screen pill, or Resume in the Talvoro window, resumes). Wait for the user.");
}

}  // namespace
}  // namespace talvoro::read
