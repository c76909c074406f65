// The pill, the "emergency-hotkey" and the "overlay" threads running on the stand-in desktop, the
// way the headless server runs them after its first tool call.

#include <functional>

#include <gtest/gtest.h>

#include "../../../engine/tests/temp_folder.h"
#include "base/utf.h"
#include "config/presence_switch.h"
#include "config/switches.h"
#include "map/engine_state.h"
#include "os/capture.h"
#include "os/sim/desktop.h"
#include "os/sim/hooks.h"
#include "overlay/overlay_service.h"
#include "presence/layered_window.h"
#include "presence/presence.h"
#include "tools/road.h"
#include "tools/screen_tool.h"

namespace talvoro {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;
using os::hook_message::kLButtonDown;
using os::hook_message::kLButtonUp;
using os::hook_message::kMouseMove;

// The data folder of the whole run: the pill reads its settings when it starts.
class LiveDesktop : public ::testing::Environment {
 public:
  void SetUp() override {
    app_data_ = std::make_unique<testing::TempAppData>();
    os::sim::SimScene scene;
    scene.screen.work_area = os::Rect{0, 0, 1920, 1040};
    scene.cursor = {100, 100};
    scene.processes.push_back({4001, u"C:\\Apps\\winword.exe"});
    os::sim::SimWindow word;
    word.title = u"Report.docx - Word";
    word.pid = 4001;
    word.rect = {200, 100, 1400, 900};
    word.handle = os::WindowHandle{0x3004};
    scene.windows.push_back(word);
    scene.foreground = word.handle;
    os::sim::desktop().load(scene);
  }

 private:
  std::unique_ptr<testing::TempAppData> app_data_;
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

bool wait_until(const std::function<bool()>& ready, std::chrono::milliseconds limit = 3000ms) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!ready()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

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

}  // namespace
}  // namespace talvoro
