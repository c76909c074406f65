#pragma once
// A stand-in desktop of 12 windows with 250 elements each (3,000 in all) and an engine whose walk
// serves them from memory, for the benchmarks of the map and of the window's Screen map page.

#ifndef _WIN32

#include <memory>
#include <string>
#include <vector>

#include "base/utf.h"
#include "config/element_source.h"
#include "map/engine_state.h"
#include "map/scan.h"
#include "os/sim/desktop.h"

namespace talvoro::bench {

using namespace talvoro::map;

constexpr int kWindows = 12;
constexpr int kPerWindow = 250;

struct MapDesktop {
  std::unique_ptr<Engine> engine;
  std::vector<WalkedWindow> walked;
  std::uint64_t change_seq = 0;

  MapDesktop() {
    os::sim::desktop().reset();
    set_element_source("uia");
    for (int w = 0; w < kWindows; ++w) {
      os::ProcessId pid = 9000 + static_cast<os::ProcessId>(w);
      os::sim::desktop().add_process(
          os::sim::SimProcess{pid, utf8_to_utf16("C:\\Apps\\app" + std::to_string(w) + ".exe")});
      os::sim::SimWindow sw;
      sw.title = utf8_to_utf16("Window " + std::to_string(w) + " - Application");
      sw.class_name = u"AppClass";
      sw.pid = pid;
      sw.rect = {20 * w, 20 * w, 20 * w + 700, 20 * w + 500};
      WindowHandle h = os::sim::desktop().add_window(std::move(sw)).value;
      WalkedWindow ww{h, {}, std::make_shared<const uia::LiveElements>()};
      for (int i = 0; i < kPerWindow; ++i) {
        WalkedElement e;
        bool container = i % 25 == 0;
        e.role = container ? "group" : (i % 3 == 0 ? "button" : (i % 3 == 1 ? "text" : "edit"));
        e.name = container ? "Section " + std::to_string(i / 25) : "Item " + std::to_string(i) + " of window";
        e.read_name = e.name;
        if (e.role == "edit") e.value = "value " + std::to_string(i);
        std::int32_t y = 20 * w + 30 + (i % 25) * 18;
        std::int32_t x = 20 * w + (i / 25) * 60;
        e.rect = {x, y, x + 55, y + 16};
        e.depth = container ? 1 : 2;
        e.container = container;
        e.interactive = e.role != "text" && !container;
        e.runtime_id = std::vector<std::int32_t>{42, w, i};
        e.live_index = static_cast<std::uint64_t>(i);
        ww.elements.push_back(std::move(e));
      }
      walked.push_back(std::move(ww));
    }
    os::sim::desktop().set_foreground(os::WindowHandle(walked.front().hwnd));

    MapPorts p = desktop_map_ports();
    p.is_blocked_app = [](std::string_view) { return false; };
    p.process_elevated = [](WindowHandle) { return false; };
    p.self_elevated = [] { return false; };
    p.current_change_seq = [this] { return change_seq; };
    p.walk_windows = [this](const WalkRequest&) -> WalkAnswer { return walked; };
    p.asleep_pages = [] { return std::unordered_set<WindowHandle>{}; };
    p.ocr_mode = [] { return std::string("auto"); };
    p.ocr_engine_available = [] { return false; };
    p.frame_size = [] { return std::pair<std::uint64_t, std::uint64_t>{1920, 1080}; };
    engine = std::make_unique<Engine>(std::move(p));
  }
};

}  // namespace talvoro::bench

#endif
