// The pill, the "emergency-hotkey" and the "overlay" threads running on the stand-in desktop, the
// way the headless server runs them after its first tool call.

#include <functional>
#include <future>

#include <gtest/gtest.h>

#include "../wait_until.h"

#include "../../../engine/tests/temp_folder.h"
#include "../../tests/font_fixture.h"
#include "activity/activity_log.h"
#include "base/utf.h"
#include "catalogue/json_input.h"
#include "config/presence_switch.h"
#include "config/switches.h"
#include "i18n/tr.h"
#include "main/dispatch.h"
#include "map/engine_state.h"
#include "os/capture.h"
#include "os/clock.h"
#include "os/env.h"
#include "os/sim/desktop.h"
#include "os/sim/hooks.h"
#include "os/sim/scene.h"
#include "overlay/highlight_drawing.h"
#include "overlay/layered_window.h"
#include "overlay/overlay_service.h"
#include "presence/presence.h"
#include "steps/executor.h"
#include "tools/road.h"
#include "tools/screen_tool.h"

namespace talvoro {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;
using os::hook_message::kLButtonDown;
using os::hook_message::kLButtonUp;
using os::hook_message::kMouseMove;

constexpr const char* kScene = R"json({
  "screen": {"width": 1920, "height": 1080, "dpi": 96, "work_area": [0, 0, 1920, 1040]},
  "cursor": [100, 100],
  "foreground": "word",
  "processes": [{"pid": 4001, "exe": "C:\\Apps\\winword.exe"},
                {"pid": 4002, "exe": "C:\\Games\\EscapeFromTarkov.exe"}],
  "windows": [
    {"id": "word", "handle": 12292, "title": "Report.docx - Word", "pid": 4001, "rect": [200, 100, 1400, 900],
     "elements": [
       {"type": "button", "name": "Save", "rect": [220, 120, 300, 150], "invoke": true},
       {"type": "button", "name": "Print", "rect": [320, 120, 400, 150], "invoke": true},
       {"type": "edit", "name": "PIN", "value": "", "rect": [220, 170, 400, 194], "focusable": true,
        "password": true}
     ]},
    {"id": "game", "title": "Escape from Tarkov", "pid": 4002, "rect": [1500, 100, 1900, 500],
     "elements": [{"type": "button", "name": "Play", "rect": [1600, 200, 1700, 240], "invoke": true}]}
  ]
})json";

// The data folder of the whole run (the pill reads its settings when it starts) and the desktop.
class LiveDesktop : public ::testing::Environment {
 public:
  void SetUp() override {
    app_data_ = std::make_unique<testing::TempAppData>();
    // The pill and the frames load their fonts once, on their first picture.
    windir_ = std::make_unique<os::ScopedEnvVar>("WINDIR", fixture_windir());
    auto scene = os::sim::parse_scene(kScene, "live");
    ASSERT_TRUE(scene.has_value()) << scene.error().message;
    os::sim::desktop().load(std::move(*scene));
  }
  static const testing::TempAppData& app_data() { return *app_data_; }

 private:
  static inline std::unique_ptr<testing::TempAppData> app_data_;
  std::unique_ptr<os::ScopedEnvVar> windir_;
};

::testing::Environment* const live_desktop = ::testing::AddGlobalTestEnvironment(new LiveDesktop);

map::Engine& quiet_engine() {
  static map::Engine& engine = *new map::Engine([] {
    map::MapPorts ports = map::desktop_map_ports();
    ports.exchange_dormant = [](bool) { return false; };
    ports.keep_capture_active = [] {};
    return ports;
  }());
  return engine;
}

using live::wait_until;

std::vector<os::sim::SimWindow> windows_of_class(std::u16string_view cls) {
  std::vector<os::sim::SimWindow> out;
  for (os::WindowHandle h : os::sim::desktop().z_order()) {
    auto w = os::sim::desktop().window(h);
    if (w && w->class_name == cls && w->visible) out.push_back(*w);
  }
  return out;
}

std::optional<os::sim::SimWindow> pill() {
  auto found = windows_of_class(u"talvoro_indicator");
  if (found.empty()) return std::nullopt;
  return found.front();
}

std::string text_of(const tools::CallOutcome& outcome) {
  if (auto* e = std::get_if<tools::JsonRpcError>(&outcome)) return std::to_string(e->code) + " " + e->message;
  const auto& r = std::get<tools::ToolResult>(outcome);
  return (r.is_error ? "error " : "") + r.content.at(0).at("text").get<std::string>();
}

std::uint32_t captured_pixel(os::Point p) {
  auto source = os::make_desktop_frame_source();
  EXPECT_TRUE(source->open().has_value());
  auto image = std::get<os::AcquireImage>(source->acquire(0ms));
  const std::uint8_t* px =
      image.bytes + static_cast<std::size_t>(p.y) * image.pitch + static_cast<std::size_t>(p.x) * 4;
  return std::uint32_t(px[0]) | std::uint32_t(px[1]) << 8 | std::uint32_t(px[2]) << 16;
}

// Runs first: the record does not exist before the first tool call.
TEST(PillLive, TheFirstToolCallStartsThePill) {
  const std::uint32_t under = captured_pixel({960, 990});
  EXPECT_FALSE(pill().has_value());
  EXPECT_EQ(text_of(tools::handle_windows(quiet_engine())).find("Report.docx - Word") != std::string::npos,
            true);
  ASSERT_TRUE(presence::presence_live());
  ASSERT_TRUE(
      wait_until([] { return pill() && pill()->layered_picture && pill()->layered_picture->alpha >= 250; }));
  os::sim::SimWindow w = *pill();
  EXPECT_EQ(w.title, u"Talvoro: агент работает");
  EXPECT_EQ(w.rect, (os::Rect{790, 958, 1130, 1022}));
  EXPECT_EQ(w.ex_style, presence::kLayeredExStyle);
  EXPECT_EQ(w.display_affinity, os::kWdaExcludeFromCapture);
  EXPECT_EQ(w.layered_picture->width, 340);
  EXPECT_EQ(captured_pixel({960, 990}), under) << "the pill stays out of the program's own capture";
  EXPECT_EQ(presence::presence_snapshot().word, "think");
  EXPECT_TRUE(wait_until([] { return os::sim::installed_hook_count(os::kWhKeyboardLl) == 1; }))
      << "Ctrl+Esc is armed while the agent thinks";
  EXPECT_EQ(os::sim::installed_hook_count(os::kWhMouseLl), 0);
}

TEST(PillLive, EveryRoadCountsItsCallWhileItRuns) {
  struct Case {
    const char* name;
    std::function<tools::CallOutcome(std::function<tools::StepOutcome()>)> run;
    bool throws;
  } cases[] = {
      {"presence road",
       [](std::function<tools::StepOutcome()> work) {
         return tools::run_presence_tool(quiet_engine(), "read_text", Json::object(), work);
       },
       false},
      {"presence road, the work faults",
       [](std::function<tools::StepOutcome()> work) {
         return tools::run_presence_tool(quiet_engine(), "app_notes", Json::object(), work);
       },
       true},
  };
  for (const Case& c : cases) {
    std::uint32_t during = 0;
    std::string word;
    c.run([&]() -> tools::StepOutcome {
      during = presence::presence_record().with_state(
          [](const presence::PresenceState& s) { return s.active_calls; });
      word = presence::presence_snapshot().word;
      if (c.throws) throw std::runtime_error("map lock poisoned");
      return tools::StepOutcome::done("ok");
    });
    EXPECT_EQ(during, 1u) << c.name;
    EXPECT_EQ(word, "busy") << c.name;
    EXPECT_EQ(presence::presence_record().with_state(
                  [](const presence::PresenceState& s) { return s.active_calls; }),
              0u)
        << c.name;
  }
}

// What goes into a password field shows as "•••": on the pill while the call runs, in the
// activity record of the call, its description, its arguments and its answer, and in the answer
// itself, the steps of a batch included; what follows a typed Tab likewise.
TEST(PillLive, WhatGoesIntoAPasswordFieldShowsAsDots) {
  map::engine();  // started before the first call, as the program starts it
  mcp::BlockingPool pool{2};
  mcp::HeavyCalls heavy{pool};
  mcp::SessionHandler handler{std::make_shared<const mcp::Catalogue>(tools::build_tool_router()), pool,
                              heavy};
  auto call = [&](const std::string& name, const std::string& arguments) {
    std::promise<std::string> answer;
    Json request{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "tools/call"}};
    request["params"] = Json{{"name", name}, {"arguments", Json::parse(arguments)}};
    handler.handle_mcp_request(
        request, mcp::SessionClient{"2025-06-18", "live"},
        [&](std::string r) { answer.set_value(std::move(r)); }, [] { return false; });
    return Json::parse(answer.get_future().get());
  };
  const std::string dots = i18n::tr("Печатает: «•••»") + " → «PIN»";
  struct Case {
    const char* tool;
    const char* arguments;
    std::string pill;
    std::string description;
    const char* logged;
    const char* answer_part;  // of the recorded answer
  } cases[] = {
      {"type_text", R"({"query":"PIN","text":"4711","observe":false})", dots, dots,
       R"({"query":"PIN","text":"•••","observe":false})", "typed 4 chars"},
      {"ui_action", R"({"query":"PIN","action":"set_value","value":"8642","observe":false})",
       "set_value: «PIN»", "set_value: «PIN»",
       R"({"query":"PIN","action":"set_value","value":"•••","observe":false})", "1.3: value set"},
      // Keys pressed one by one after a click into the field; Tab types nothing.
      {"click", R"({"query":"PIN","observe":false})", i18n::tr("Клик") + ": «PIN»",
       i18n::tr("Клик") + ": «PIN»", R"({"query":"PIN","observe":false})", "clicked 1.3 "},
      {"press", R"({"keys":"6","observe":false})", i18n::tr("Нажимает {v1}", {{"v1", "•••"}}),
       i18n::tr("Нажимает {v1}", {{"v1", "•••"}}), R"({"keys":"•••","observe":false})",
       "pressed ••• into w1 "},
      // A chord of character keys types each of them; the answer names no key either.
      {"press", R"({"keys":"4+7","observe":false})", i18n::tr("Нажимает {v1}", {{"v1", "•••"}}),
       i18n::tr("Нажимает {v1}", {{"v1", "•••"}}), R"({"keys":"•••","observe":false})",
       "pressed ••• into w1 "},
      // What follows a Tab goes into a field nobody named.
      {"type_text", R"({"text":"12345\t4711","query":"Print","observe":false})",
       i18n::tr("Печатает: «{v1}{v2}»", {{"v1", "12345"}, {"v2", "•••"}}) + " → «Print»",
       i18n::tr("Печатает: «{v1}{v2}»", {{"v1", "12345"}, {"v2", "•••"}}) + " → «Print»",
       R"({"text":"12345\t•••","query":"Print","observe":false})", "typed 10 chars"},
      {"do",
       R"({"observe":false,"steps":[{"type_text":{"text":"12345\t4711","query":"Print"}},{"press":"tab"}]})",
       i18n::tr("Нажимает {v1}", {{"v1", "tab"}}),
       i18n::tr_count(
           2,
           {"Выполняет цепочку: {v1} шаг", "Выполняет цепочку: {v1} шага", "Выполняет цепочку: {v1} шагов"},
           {{"v1", "2"}}),
       R"({"observe":false,"steps":[{"type_text":{"text":"12345\t•••","query":"Print"}},{"press":"tab"}]})",
       "1. type_text: "},
      {"do",
       R"({"observe":false,"steps":[{"click":{"query":"PIN","observe":false}},{"press":"5"},{"press":"tab"}]})",
       i18n::tr("Нажимает {v1}", {{"v1", "tab"}}),
       i18n::tr_count(
           3,
           {"Выполняет цепочку: {v1} шаг", "Выполняет цепочку: {v1} шага", "Выполняет цепочку: {v1} шагов"},
           {{"v1", "3"}}),
       R"({"observe":false,"steps":[{"click":{"query":"PIN","observe":false}},{"press":"•••"},{"press":"tab"}]})",
       "\n2. press: pressed ••• into w1 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool);
    Json answer = call(c.tool, c.arguments);
    EXPECT_EQ(answer["result"]["isError"], false) << answer.dump();
    EXPECT_EQ(presence::presence_record().with_state(
                  [](const presence::PresenceState& st) { return st.call_description; }),
              c.pill);
    activity::ActivityRecord last = activity::recent_activity(1).back();
    EXPECT_EQ(last.description, c.description);
    EXPECT_EQ(last.arguments, c.logged);
    EXPECT_NE(last.result_text.find(c.answer_part), std::string::npos) << last.result_text;
    // Neither the record nor the agent's own answer names a secret.
    const std::string replied = answer["result"]["content"][0]["text"].get<std::string>();
    for (const char* secret : {"4711", "8642", "pressed 6", "pressed 5", "pressed 4+7"}) {
      EXPECT_EQ(last.result_text.find(secret), std::string::npos) << last.result_text;
      EXPECT_EQ(replied.find(secret), std::string::npos) << replied;
    }
  }
  // The clicks took the real mouse: the pill says so for 3 s, longer than the next test may wait.
  EXPECT_TRUE(wait_until([] {
    return presence::presence_record().with_state([](const presence::PresenceState& st) {
      return !st.takeover_notice || os::clock().now() - st.takeover_notice->at > 3100ms;
    });
  }));
}

std::string step(std::string_view action, const char* arguments) {
  tools::StepOutcome o = steps::execute_step(map::engine(), action, tools::parse_json(arguments).value());
  return (o.kind == tools::StepOutcome::Kind::Done ? "" : "error ") + o.text;
}

// In the order the frames were made: each new one went on top.
std::vector<os::Rect> frame_rects() {
  std::vector<os::Rect> out;
  for (const auto& w : windows_of_class(u"talvoro_highlight")) out.insert(out.begin(), w.rect);
  return out;
}

std::string line(const char* n_at, const char* note, int t = 30) {
  return std::string("highlighted ") + n_at + "; " + note +
         ". It disappears when the user moves the mouse or after " + std::to_string(t) + "s.";
}

TEST(HighlightLive, FramesFromIdsQueriesAndPointsAndTheRefusalsBeforeThem) {
  const char* left = "mouse left where it was";
  struct Case {
    const char* arguments;
    std::string want;
    std::vector<os::Rect> frames;  // none: the frames before stay
  } cases[] = {
      {R"({"target": "1.1, ,1.2", "move_mouse": false})",
       line("2 areas at @260,135", left),
       {{202, 102, 318, 168}, {302, 102, 418, 168}}},
      {R"({"target": " , ", "query": "Print"})", "error IndexError: list index out of range", {}},
      {R"({"x": 100})",
       "error ValueError: give target (element id[s]), query (text to find), region or x,y",
       {}},
      {R"({"x": 1650, "y": 220})", "error PermissionError: blocked application", {}},
      {R"({"x": 5000, "y": 5000, "label": "там"})",
       "error ValueError: the highlight lies outside the screen",
       {}},
      {R"({"x": 100, "y": 200, "move_mouse": false, "timeout": 0})",
       line("1 area at @100,200", left, 2),
       {{58, 158, 142, 242}}},
      {R"({"x": 100, "y": 200, "move_mouse": false, "timeout": 1000})",
       line("1 area at @100,200", left, 600),
       {{58, 158, 142, 242}}},
      {R"({"x": 100, "y": 200, "move_mouse": false, "timeout": 2.5})",
       line("1 area at @100,200", left, 2),
       {{58, 158, 142, 242}}},
      {R"({"region": " 500, 600 ,700,650", "move_mouse": false})",
       line("1 area at @600,625", left),
       {{482, 582, 718, 668}}},
      {R"({"region": "1,2,3", "x": 100, "y": 200})",
       "error ValueError: region must be 'left,top,right,bottom'",
       {}},
      {R"({"region": "-9e99,-5,3e10,20.9", "move_mouse": false})",
       line("1 area at @960,10", left),
       {{-18, -18, 1938, 38}}},
      // Cut to the screen: the centre is that of the visible part.
      {R"({"x": -10, "y": 500, "move_mouse": false})", line("1 area at @7,500", left), {{-18, 458, 32, 542}}},
  };
  for (const Case& c : cases) {
    std::vector<os::Rect> before = frame_rects();
    EXPECT_EQ(step("highlight", c.arguments), c.want) << c.arguments;
    EXPECT_EQ(frame_rects(), c.frames.empty() ? before : c.frames) << c.arguments;
  }
  std::string found = step("highlight", R"({"query": "Print", "move_mouse": false})");
  EXPECT_TRUE(found.ends_with("\n" + line("1 area at @360,135", left))) << found;
  EXPECT_TRUE(found.find("Print") < found.find('\n')) << "the match comes first: " << found;
  EXPECT_EQ(step("clear_highlight", "{}"), "highlight cleared");
  EXPECT_TRUE(wait_until([] { return frame_rects().empty(); }));
}

TEST(HighlightLive, TheMouseGoesThereWigglesAndThenAMoveRemovesTheFrames) {
  os::sim::desktop().set_cursor({100, 100});
  EXPECT_EQ(step("highlight", R"({"x": 600, "y": 600})"),
            line("1 area at @600,600", "mouse moved there and wiggled"));
  EXPECT_TRUE(wait_until([] { return os::sim::desktop().cursor_pos() == os::Point{600, 600}; }));
  std::this_thread::sleep_for(700ms);  // the wiggle ends on the point and arms the frames
  EXPECT_EQ(os::sim::desktop().cursor_pos(), (os::Point{600, 600}));
  EXPECT_EQ(frame_rects().size(), 1u);
  os::sim::desktop().set_cursor({602, 601});
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(frame_rects().size(), 1u) << "3 px is no move";
  os::sim::desktop().set_cursor({602, 602});
  EXPECT_TRUE(wait_until([] { return frame_rects().empty(); }));
}

// A wiggle still running from the call before neither moves the mouse under the new frames nor
// arms them early: the new call waits for it.
TEST(HighlightLive, ANewHighlightDuringAWiggleKeepsItsFrames) {
  os::sim::desktop().set_cursor({100, 100});
  EXPECT_EQ(step("highlight", R"({"x": 600, "y": 600})"),
            line("1 area at @600,600", "mouse moved there and wiggled"));
  EXPECT_EQ(step("highlight", R"({"x": 900, "y": 600, "move_mouse": false})"),
            line("1 area at @900,600", "mouse left where it was"));
  std::this_thread::sleep_for(700ms);
  EXPECT_EQ(frame_rects(), (std::vector<os::Rect>{{858, 558, 942, 642}}));
  EXPECT_EQ(os::sim::desktop().cursor_pos(), (os::Point{600, 600}));
  os::sim::desktop().set_cursor({610, 600});
  EXPECT_TRUE(wait_until([] { return frame_rects().empty(); })) << "armed where the wiggle ended";
}

TEST(HighlightLive, ReadOnlyLeavesTheMouseAndAStopRefusesToMoveIt) {
  testing::write_bytes(LiveDesktop::app_data().data() / "settings.json", R"({"readonly": true})");
  os::sim::desktop().set_cursor({100, 100});
  EXPECT_EQ(step("highlight", R"({"x": 600, "y": 600})"),
            line("1 area at @600,600", "mouse not moved (talvoro is in vision-only mode)"));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(os::sim::desktop().cursor_pos(), (os::Point{100, 100}));
  testing::write_bytes(LiveDesktop::app_data().data() / "settings.json", "{}");
  set_emergency_stop(true);
  EXPECT_EQ(step("highlight", R"({"x": 700, "y": 600})"),
            "error Aborted: stopped by the user (Ctrl+Esc). Wait until the user resumes talvoro");
  EXPECT_EQ(frame_rects().size(), 1u) << "the frames are up and stay";
  set_emergency_stop(false);
  step("clear_highlight", "{}");
  EXPECT_TRUE(wait_until([] { return frame_rects().empty(); }));
}

os::Rect frame_of(os::Rect r, std::optional<std::string_view> label) {
  overlay::HighlightImage image = overlay::draw_highlight(r.left, r.top, r.right, r.bottom, label, 1.0);
  return {image.origin_x, image.origin_y, image.origin_x + static_cast<std::int32_t>(image.width),
          image.origin_y + static_cast<std::int32_t>(image.height)};
}

TEST(HighlightLive, TheSquareFollowsTheScreenWidthAndTheLabelKeepsEightyCharacters) {
  std::string long_label, first_80;
  for (int i = 0; i < 100; ++i) long_label += i < 80 ? "я" : "ы";
  for (int i = 0; i < 80; ++i) first_80 += "я";
  const os::sim::SimScreen before = os::sim::desktop().screen();
  struct Case {
    std::int32_t width;
    std::string label;  // as the argument
    std::optional<std::string> drawn;
    os::Rect square;
  } cases[] = {
      {1920, long_label, first_80, {676, 476, 724, 524}}, {1920, "   ", "   ", {676, 476, 724, 524}},
      {1920, "", std::nullopt, {676, 476, 724, 524}},     {3840, "", std::nullopt, {652, 452, 748, 548}},
      {2880, "", std::nullopt, {664, 464, 736, 536}},
  };
  for (const Case& c : cases) {
    os::sim::SimScreen screen = before;
    screen.width = c.width;
    screen.height = c.width * 9 / 16;
    os::sim::desktop().set_screen(screen);
    Json arguments = {{"x", 700}, {"y", 500}, {"move_mouse", false}, {"label", c.label}};
    EXPECT_EQ(step("highlight", arguments.dump().c_str()),
              line("1 area at @700,500", "mouse left where it was"))
        << c.width << " " << c.label;
    EXPECT_EQ(frame_rects(), (std::vector<os::Rect>{frame_of(c.square, c.drawn)}))
        << c.width << " " << c.label;
  }
  EXPECT_NE(frame_of(cases[0].square, long_label), frame_of(cases[0].square, first_80)) << "the cut shows";
  EXPECT_NE(frame_of(cases[1].square, "   "), frame_of(cases[1].square, std::nullopt))
      << "blanks are a label";
  os::sim::desktop().set_screen(before);
  step("clear_highlight", "{}");
  EXPECT_TRUE(wait_until([] { return frame_rects().empty(); }));
}

TEST(PillLive, CtrlEscStopsAndAPhysicalClickOnThePillResumes) {
  presence::end_tool_call(presence::begin_tool_call("screen", Json::object()));
  ASSERT_TRUE(wait_until([] { return os::sim::installed_hook_count(os::kWhKeyboardLl) == 1; }));
  auto reply = overlay::send_show({{300, 300, 500, 400}}, std::string("Здесь"), 30);
  ASSERT_TRUE(reply.wait_for(1s).has_value());
  EXPECT_EQ(windows_of_class(u"talvoro_highlight").size(), 1u);
  const std::uint32_t stops = emergency_stop_count();

  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(os::sim::feed_key(os::vk::kLControl, true));
  EXPECT_TRUE(os::sim::feed_key(os::vk::kEscape, true)) << "the Esc of a stop never reaches the application";
  EXPECT_TRUE(os::sim::feed_key(os::vk::kEscape, false));
  EXPECT_FALSE(os::sim::feed_key(os::vk::kLControl, false));
  const std::string log = ::testing::internal::GetCapturedStderr();

  EXPECT_EQ(log, "talvoro: emergency stop (Ctrl+Esc)\n");
  EXPECT_EQ(emergency_stop_count(), stops + 1);
  EXPECT_TRUE(emergency_stopped());
  EXPECT_TRUE(is_paused());
  presence::PresenceState s =
      presence::presence_record().with_state([](const presence::PresenceState& st) { return st; });
  EXPECT_TRUE(s.stopped);
  EXPECT_EQ(s.active_calls, 0u);
  EXPECT_TRUE(s.last_call_end.has_value());
  EXPECT_TRUE(wait_until([] { return windows_of_class(u"talvoro_highlight").empty(); }))
      << "highlights cleared";
  EXPECT_TRUE(text_of(tools::handle_windows(quiet_engine())).find("PermissionError: talvoro is paused") !=
              std::string::npos);
  EXPECT_EQ(presence::presence_snapshot().word, "stop");
  EXPECT_TRUE(wait_until([] {
    return os::sim::installed_hook_count(os::kWhKeyboardLl) == 0 &&
           os::sim::installed_hook_count(os::kWhMouseLl) == 1;
  })) << "the keyboard hook goes and the release watch comes";

  ASSERT_TRUE(pill().has_value());
  const os::Rect r = pill()->rect;
  const os::Point on{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  os::sim::feed_mouse(kMouseMove, on, true);
  os::sim::feed_mouse(kLButtonDown, on, true);
  os::sim::feed_mouse(kLButtonUp, on, true);
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(emergency_stopped()) << "the agent's own click does not resume it";
  os::sim::feed_mouse(kLButtonDown, on);
  std::this_thread::sleep_for(100ms);
  os::sim::feed_mouse(kLButtonUp, on);
  EXPECT_TRUE(wait_until([] { return !emergency_stopped() && !is_paused(); }));
  EXPECT_FALSE(
      presence::presence_record().with_state([](const presence::PresenceState& st) { return st.stopped; }));
  EXPECT_TRUE(wait_until([] { return os::sim::installed_hook_count(os::kWhMouseLl) == 0; }));
  os::sim::feed_mouse(kMouseMove, {100, 100});
}

// Last of the pill's tests: the drag leaves a takeover notice on the pill for 3 s.
TEST(PillLive, CtrlEscStopsARunningDragWhichReleasesTheButton) {
  os::sim::desktop().clear_records();
  std::string answer;
  std::thread drag([&] { answer = step("drag", R"({"x1": 250, "y1": 400, "x2": 700, "y2": 500})"); });
  auto pressed = [] {
    for (const os::Input& i : os::sim::desktop().sent_inputs())
      if (auto* m = std::get_if<os::MouseInput>(&i); m && (m->flags & os::mouse_flag::kLeftDown)) return true;
    return false;
  };
  EXPECT_TRUE(wait_until(pressed));
  EXPECT_TRUE(wait_until([] { return os::sim::installed_hook_count(os::kWhKeyboardLl) == 1; }));
  ::testing::internal::CaptureStderr();
  os::sim::feed_key(os::vk::kLControl, true);
  os::sim::feed_key(os::vk::kEscape, true);
  os::sim::feed_key(os::vk::kEscape, false);
  os::sim::feed_key(os::vk::kLControl, false);
  drag.join();
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(answer, "error Aborted: stopped by the user (Ctrl+Esc)");
  std::vector<os::Input> inputs = os::sim::desktop().sent_inputs();
  ASSERT_FALSE(inputs.empty());
  auto* last = std::get_if<os::MouseInput>(&inputs.back());
  ASSERT_NE(last, nullptr);
  EXPECT_TRUE(last->flags & os::mouse_flag::kLeftUp) << "the button is released";
  EXPECT_EQ(step("drag", R"({"x1": 250, "y1": 400, "x2": 700, "y2": 500})")
                .rfind("error PermissionError: talvoro is paused", 0),
            0u);
  set_paused(false);
  EXPECT_FALSE(
      presence::presence_record().with_state([](const presence::PresenceState& st) { return st.stopped; }));
}

}  // namespace
}  // namespace talvoro
