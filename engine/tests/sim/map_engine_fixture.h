#pragma once
// A screen-map engine over the stand-in desktop, with a scripted "uia" walker and capture counter
// and the manual clock.

#include <atomic>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <gtest/gtest.h>

#include "base/utf.h"
#include "config/element_source.h"
#include "map/engine_state.h"
#include "os/clock.h"
#include "os/sim/desktop.h"
#include "os/sim/system.h"

namespace talvoro::map::testing {

struct FakeServices {
  std::unordered_map<WindowHandle, std::vector<WalkedElement>> trees;
  std::optional<WalkFailure> walker_down;  // every walk fails this way
  std::vector<WalkRequest> requests;
  std::uint64_t change_seq = 0;
  std::unordered_set<std::string> blocked;
  std::unordered_set<WindowHandle> asleep;
  bool ocr_engine = false;
  std::vector<OcrTextLine> ocr_lines;
  std::vector<MapRect> ocr_reads;                     // the areas OCR was asked for
  std::optional<std::vector<MapRect>> changed_areas;  // what the "ocr" subscriber reads next; none: all
  std::vector<std::string> watched;
  std::vector<PixelElement> pixels;
  int pixel_passes = 0;
  bool dormant = false;
};

inline WalkedElement el(std::string role, std::string name, MapRect rect, std::uint32_t depth = 1,
                        bool interactive = false, bool container = false) {
  WalkedElement e;
  e.role = role;
  e.name = name;
  e.read_name = name;
  e.rect = os::Rect{static_cast<std::int32_t>(rect.left), static_cast<std::int32_t>(rect.top),
                    static_cast<std::int32_t>(rect.right), static_cast<std::int32_t>(rect.bottom)};
  e.depth = depth;
  e.interactive = interactive;
  e.container = container;
  return e;
}

class MapEngineTest : public ::testing::Test {
 protected:
  MapEngineTest() : scoped_clock_(clock_) {
    os::sim::desktop().reset();
    talvoro::set_element_source("uia");
    set_pixel_vision_flags(true, true);
    MapPorts p = desktop_map_ports();
    auto f = fake_;
    p.is_blocked_app = [f](std::string_view exe) { return f->blocked.contains(std::string(exe)); };
    p.self_elevated = [] { return false; };
    p.current_change_seq = [f] { return f->change_seq; };
    p.wait_for_change = [f](std::uint64_t seen, std::chrono::nanoseconds timeout) {
      if (f->change_seq != seen) return true;
      os::clock().sleep_for(timeout);
      return f->change_seq != seen;
    };
    p.quiet_seconds = [] { return 1e9; };
    p.wait_until_still = [](double, double) {};
    p.wait_region_still = [](double, double, std::optional<MapRect>) {};
    p.send_uia_job = [](uia::UiaJob) { return false; };
    p.set_capture_rate = [](std::uint32_t, std::uint32_t) {};
    p.keep_capture_active = [] {};
    p.frame_counter = [] { return std::uint64_t{0}; };
    p.wake_capture = [] {};
    p.capture_figures = [] { return CaptureFigures{}; };
    p.rebuild_blocklist = [](const std::vector<std::string>&) {};
    p.ocr_mode = [] { return std::string("auto"); };
    p.ocr_language_label = [] { return std::string("unavailable"); };
    p.exchange_dormant = [f](bool v) { return std::exchange(f->dormant, v); };
    p.walk_windows = [f](const WalkRequest& r) -> WalkAnswer {
      f->requests.push_back(r);
      if (f->walker_down) return tl::unexpected(*f->walker_down);
      std::vector<WalkedWindow> out;
      for (WindowHandle w : r.windows) {
        auto tree = f->trees.find(w);
        out.push_back(WalkedWindow{w, tree == f->trees.end() ? std::vector<WalkedElement>{} : tree->second,
                                   std::make_shared<const uia::LiveElements>()});
      }
      return out;
    };
    p.asleep_pages = [f] { return f->asleep; };
    p.ocr_engine_available = [f] { return f->ocr_engine; };
    p.ocr_area = [f](const MapRect& area, const std::vector<OcrTextLine>&) -> OcrAreaLines {
      f->ocr_reads.push_back(area);
      return f->ocr_lines;
    };
    p.watch_changes = [f](const std::string& name) { f->watched.push_back(name); };
    p.take_changed_areas = [f](const std::string&) -> std::optional<std::vector<MapRect>> {
      // Unless a test says what changed, the whole screen did, as on a capture's first read.
      if (!f->changed_areas) return std::vector<MapRect>{{0, 0, 1920, 1080}};
      return *std::exchange(f->changed_areas, std::nullopt);
    };
    p.frame_size = [] { return std::pair<std::uint64_t, std::uint64_t>{1920, 1080}; };
    p.new_vision_pass = [](bool whole_screen) {
      printwin::VisionPass pass;
      pass.whole_screen = whole_screen;
      return pass;
    };
    p.scan_window_pixels = [f](printwin::VisionPass&, std::optional<WindowHandle>, const MapRect&) {
      ++f->pixel_passes;
      return f->pixels;
    };
    engine_ = std::make_unique<Engine>(std::move(p));
  }
  ~MapEngineTest() override {
    talvoro::set_element_source("uia");
    os::sim::desktop().reset();
    os::sim::reset_system();
  }

  // A top-level window of a process with that exe name.
  WindowHandle add_window(const std::string& title, const std::string& exe, os::Rect rect,
                          const std::string& cls = "AppWindow") {
    // Exe names are cached per process id for the life of the process: every test gets new ids.
    static std::atomic<os::ProcessId> next_pid{7000};
    os::ProcessId pid = next_pid++;
    os::sim::desktop().add_process(os::sim::SimProcess{pid, utf8_to_utf16("C:\\Apps\\" + exe)});
    os::sim::SimWindow w;
    w.title = utf8_to_utf16(title);
    w.class_name = utf8_to_utf16(cls);
    w.pid = pid;
    w.rect = rect;
    return os::sim::desktop().add_window(std::move(w)).value;
  }
  void focus(WindowHandle w) { os::sim::desktop().set_foreground(os::WindowHandle(w)); }

  Engine& engine() { return *engine_; }
  FakeServices& fake() { return *fake_; }
  os::ManualClock& clock() { return clock_; }

 private:
  os::ManualClock clock_;
  os::ScopedClock scoped_clock_;
  std::shared_ptr<FakeServices> fake_ = std::make_shared<FakeServices>();
  std::unique_ptr<Engine> engine_;
};

}  // namespace talvoro::map::testing
