// "--render-window" in a process of its own, where nothing else has made the presence record: the
// window's pages and the status panel drawn into pictures by the page code, compared with golden
// pictures, the sizes and names the mode takes, and no pill started by it.

#include <filesystem>
#include <fstream>
#include <set>

#include <gtest/gtest.h>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include "../../engine/tests/temp_folder.h"
#include "../tests/draw_modes_fixture.h"
#include "activity/activity_log.h"
#include "main/render_window_mode.h"
#include "os/clock.h"
#include "os/env.h"
#include "presence/presence.h"
#include "ui/loop/server_state.h"
#include "ui/window/offscreen.h"

#ifndef _WIN32
#include "os/sim/system.h"
#endif

namespace talvoro {
namespace {

// The process's settings for every picture: the Russian texts, a data folder of its own, the demo
// figures and no port or read-only switch from outside.
class RenderEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    for (auto& [name, value] : std::vector<std::pair<std::string, std::optional<std::string>>>{
             {"TALVORO_LANG", "ru"},
             {"TALVORO_RENDER_DEMO", "1"},
             // The Connection page's masked key, the same in every run.
             {"TALVORO_DEMO_KEY", "DemoKey0fTheRenderedPagesAbcdef12345"},
             {"TALVORO_THEME", "dark"},  // the mode's own flag decides, not the theme
             {"TALVORO_PORT", std::nullopt},
             {"TALVORO_READONLY", std::nullopt},
             {"TALVORO_RENDER_H", std::nullopt}})
      vars_.push_back(std::make_unique<os::ScopedEnvVar>(name, value));
    app_data_ = std::make_unique<testing::TempAppData>();
  }
  void TearDown() override {
    app_data_.reset();
    vars_.clear();
  }

 private:
  std::vector<std::unique_ptr<os::ScopedEnvVar>> vars_;
  std::unique_ptr<testing::TempAppData> app_data_;
};

::testing::Environment* const render_environment = ::testing::AddGlobalTestEnvironment(new RenderEnvironment);

using RenderWindow = DrawModes;

std::string in(const std::filesystem::path& dir, const char* name) {
  return os::path_to_utf8(dir / name);
}

TEST_F(RenderWindow, PagesAndPanelMatchTheGoldenPictures) {
  for (const char* kind : {"overview", "activity", "map", "connect", "settings", "panel"}) {
    for (bool dark : {false, true}) {
      const std::string name = std::string("window_") + kind + (dark ? "_dark" : "") + ".png";
      SCOPED_TRACE(name);
      const std::string file = in(dir_, name.c_str());
      ui::render_ui_image(kind, file, dark);
      const Png png = read_png(file);
      ASSERT_GT(png.width, 0);
      expect_like_golden(name.c_str(), png.rgba, static_cast<std::uint32_t>(png.width),
                         static_cast<std::uint32_t>(png.height));
    }
  }
}

TEST_F(RenderWindow, SizesByKindAndHeight) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::optional<std::string> height;
    const char* file;
    int width, pixel_height;
  };
  const std::vector<Case> cases = {
      {"the panel", {"talvoro", "--render-window", "panel", "p.png"}, std::nullopt, "p.png", 720, 744},
      {"nothing after the mode", {"talvoro", "--render-window"}, std::nullopt, "window.png", 2080, 1400},
      {"a kind and no file", {"talvoro", "--render-window", "map"}, std::nullopt, "window.png", 2080, 1400},
      {"a height of 900", {"talvoro", "--render-window", "overview", "h.png"}, "900", "h.png", 2080, 1800},
      {"a fractional height",
       {"talvoro", "--render-window", "overview", "f.png"},
       "812.5",
       "f.png",
       2080,
       1625},
      {"the panel keeps its height",
       {"talvoro", "--render-window", "panel", "q.png"},
       "900",
       "q.png",
       720,
       744},
      {"a height that is no number",
       {"talvoro", "--render-window", "activity", "n.png"},
       "tall",
       "n.png",
       2080,
       1400},
      {"blanks around a number",
       {"talvoro", "--render-window", "activity", "b.png"},
       " 900",
       "b.png",
       2080,
       1400},
      {"a negative height", {"talvoro", "--render-window", "activity", "m.png"}, "-40", "m.png", 2080, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir_ / c.file);
    os::ScopedEnvVar height("TALVORO_RENDER_H", c.height);
    EXPECT_EQ(run_render_window(c.args), 0);
    const Png png = read_png(dir_ / c.file);
    EXPECT_EQ(png.width, c.width);
    EXPECT_EQ(png.height, c.pixel_height);
  }
}

// The kind is compared exactly: "Settings" draws the Overview, as any unknown kind does.
TEST_F(RenderWindow, KindsAreExact) {
  run_render_window({"talvoro", "--render-window", "overview", "overview.png"});
  run_render_window({"talvoro", "--render-window", "Settings", "capital.png"});
  run_render_window({"talvoro", "--render-window", "anything", "other.png"});
  run_render_window({"talvoro", "--render-window", "settings", "settings.png"});
  const Png overview = read_png(dir_ / "overview.png");
  ASSERT_GT(overview.width, 0);
  EXPECT_EQ(read_png(dir_ / "capital.png").rgba, overview.rgba);
  EXPECT_EQ(read_png(dir_ / "other.png").rgba, overview.rgba);
  EXPECT_NE(read_png(dir_ / "settings.png").rgba, overview.rgba);
}

// "dark" anywhere on the command line gives the dark palette; without it the light one, whatever
// the system's theme (TALVORO_THEME is dark in this process).
TEST_F(RenderWindow, DarkFromTheCommandLine) {
  run_render_window({"talvoro", "dark", "--render-window", "map", "dark.png"});
  run_render_window({"talvoro", "--render-window", "map", "light.png"});
  run_render_window({"talvoro", "--render-window", "panel", "panel.png", "dark"});
  EXPECT_EQ(read_png(dir_ / "dark.png").at(500, 4), (std::vector<int>{0x1B, 0x1B, 0x1D, 255}));
  EXPECT_EQ(read_png(dir_ / "light.png").at(500, 4), (std::vector<int>{0xF4, 0xF4, 0xF2, 255}));
  EXPECT_EQ(read_png(dir_ / "panel.png").at(2, 2), (std::vector<int>{0x26, 0x26, 0x29, 255}));
}

// Rows of calls in the Activity page, the Overview's recent actions and the panel. The clock column
// shows local time, so the stand-in's time zone is fixed; Windows's cannot be set by a test.
TEST_F(RenderWindow, RowsOfCallsMatchTheGoldenPictures) {
#ifdef _WIN32
  GTEST_SKIP() << "the clock column follows the machine's time zone, which a test cannot fix on Windows";
#else
  os::ManualClock clock;
  os::ScopedClock scoped(clock);
  os::sim::set_time_zone(os::TimeZoneInformation{os::TimeZoneId::Daylight, -120, 0, -60});
  os::sim::set_process_usage(os::sim::ProcessUsage{os::ProcessTimes{0, 0}, 52u << 20, 4});
  os::ScopedEnvVar live("TALVORO_RENDER_DEMO", std::nullopt);
  activity::clear_activity_log();
  struct Call {
    const char* tool;
    const char* description;
    bool ok;
    const char* result;
    double ago, ms;
  };
  const Call calls[] = {
      {"screen", "Посмотреть экран", true, "[seq 4 | 1920x1080 | fg w2 \"Notes\" | 9 el | 31ms]", 250, 48},
      {"click", "Нажать «Сохранить»", true, "clicked 2.4 \"Сохранить\"", 50, 120.4},
      {"type_text", "Ввести «Список покупок»\nв поле 2.7", true, "typed 14 characters", 20, 310},
      {"click", "Нажать «Отправить»", false, "Error executing tool click: LookupError: element 2.9 is gone",
       9, 15},
      {"press", "", true, "pressed ctrl+s", 3, 64},
  };
  for (const Call& c : calls) {
    activity::ToolCallContext context =
        activity::tool_call_context(c.tool, c.description, {{"target", "2.4"}});
    context.started_at -= c.ago;
    context.started -= std::chrono::microseconds(static_cast<std::int64_t>(c.ms * 1000));
    activity::record_tool_call(context, c.ok, c.result, {});
  }
  struct Picture {
    const char* kind;
    bool dark;
    const char* name;
  };
  for (const Picture& pic : {Picture{"activity", false, "window_activity_rows.png"},
                             Picture{"overview", true, "window_overview_rows.png"},
                             Picture{"panel", false, "window_panel_rows.png"}}) {
    SCOPED_TRACE(pic.name);
    const std::string file = in(dir_, pic.name);
    ui::render_ui_image(pic.kind, file, pic.dark);
    const Png png = read_png(file);
    ASSERT_GT(png.width, 0);
    expect_like_golden(pic.name, png.rgba, static_cast<std::uint32_t>(png.width),
                       static_cast<std::uint32_t>(png.height));
  }
  activity::clear_activity_log();
  os::sim::set_process_usage(std::nullopt);
  os::sim::set_time_zone(std::nullopt);
#endif
}

// A server that does not run: the Overview's status card and the panel's chip say so with the port.
TEST_F(RenderWindow, AServerThatDoesNotRunMatchesTheGoldenPictures) {
  mcp::set_server_state(
      {mcp::ServerPhase::PortInUse, 8765, "port 8765: Address already in use (os error 98)"});
  for (const char* kind : {"overview", "panel"}) {
    const std::string name = std::string("window_") + kind + "_noserver.png";
    SCOPED_TRACE(name);
    const std::string file = in(dir_, name.c_str());
    ui::render_ui_image(kind, file, false);
    const Png png = read_png(file);
    ASSERT_GT(png.width, 0);
    expect_like_golden(name.c_str(), png.rgba, static_cast<std::uint32_t>(png.width),
                       static_cast<std::uint32_t>(png.height));
  }
  mcp::set_server_state({});
}

// A path whose extension names no picture format writes nothing, and the mode ends as usual.
TEST_F(RenderWindow, AnUnknownExtensionWritesNothing) {
  for (const char* file : {"window.txt", "window", "window.png.bak"}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(run_render_window({"talvoro", "--render-window", "overview", file}), 0);
    EXPECT_FALSE(std::filesystem::exists(dir_ / file));
  }
  EXPECT_EQ(run_render_window({"talvoro", "--render-window", "overview", in(dir_ / "missing", "w.png")}), 0);
  EXPECT_TRUE(std::filesystem::is_empty(dir_));
}

// The status is read only from a record that exists: drawing never makes one, so no pill starts.
TEST_F(RenderWindow, NoPillStarts) {
  for (const char* kind : {"overview", "activity", "map", "connect", "settings", "panel"})
    run_render_window({"talvoro", "--render-window", kind, "p.png"});
  EXPECT_EQ(presence::presence_if_created(), nullptr);
#ifndef _WIN32
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    EXPECT_NE(name, "presence");
  }
#endif
}

}  // namespace
}  // namespace talvoro
