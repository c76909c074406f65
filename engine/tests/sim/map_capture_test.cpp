#include <gtest/gtest.h>

#include "capture/capture_loop.h"
#include "capture/capture_state.h"
#include "capture/frame_access.h"
#include "capture/shared_capture.h"
#include "map/engine_status.h"
#include "map/freshness.h"
#include "map/scan.h"
#include "map_engine_fixture.h"
#include "os/capture.h"

namespace talvoro::map::testing {
namespace {

// The map engine over the real capture service, whose passes the test runs one by one.
class MapOverCapture : public MapEngineTest {
 protected:
  void SetUp() override {
    shared = std::make_shared<capture::SharedCapture>(clock().now());
    capture::set_capture_rate(*shared, 60, 15);
    loop = std::make_unique<capture::CaptureLoop>(shared, os::make_desktop_frame_source(),
                                                  capture::blocked_app_in_front);
    attach_capture(engine().ports, shared);
  }

  void paint(WindowHandle w, const char* colour) {
    os::sim::desktop().with_window(os::WindowHandle(w),
                                   [&](os::sim::SimWindow& sw) { sw.scene["fill"] = colour; });
  }

  std::uint64_t scans() {
    std::lock_guard lock(engine().state_lock);
    return engine().state.scans;
  }

  std::shared_ptr<capture::SharedCapture> shared;
  std::unique_ptr<capture::CaptureLoop> loop;
};

TEST_F(MapOverCapture, TheMapIsReadAgainOnlyAfterTheScreenChanged) {
  WindowHandle note = add_window("Note", "notepad.exe", {64, 64, 640, 448});
  paint(note, "#808080");
  focus(note);
  loop->run_pass();
  refresh_map_if_stale(engine(), false, false, std::nullopt);
  loop->run_pass();
  refresh_map_if_stale(engine(), false, false, std::nullopt);
  EXPECT_EQ(scans(), 1u);

  os::sim::desktop().set_window_pos(os::WindowHandle(note), os::kHwndTop, 384, 192, 0, 0, os::swp::kNoSize);
  clock().advance(std::chrono::milliseconds(100));
  loop->run_pass();
  refresh_map_if_stale(engine(), false, false, std::nullopt);
  EXPECT_EQ(scans(), 2u);

  auto status = engine_status_json(engine());
  EXPECT_EQ(status["capture"]["size"], nlohmann::ordered_json::parse("[1920,1080]"));
  EXPECT_EQ(status["capture"]["change_seq"], capture::current_change_seq(*shared));
  EXPECT_GE(status["capture"]["frames"].get<std::uint64_t>(), 3u);
  // The moved window's old and new places, which overlap, changed within the last second.
  EXPECT_EQ(status["capture"]["changing_now"].dump(), "[[64,64,960,576]]");
  EXPECT_EQ(status["scans"], 2);
  EXPECT_EQ(status["elements"], 0);
}

}  // namespace
}  // namespace talvoro::map::testing
