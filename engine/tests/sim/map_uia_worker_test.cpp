#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "map/map_header.h"
#include "map/scan.h"
#include "map/uia_walk.h"
#include "map_engine_fixture.h"
#include "os/sim/uia_tree.h"
#include "uia/scan.h"
#include "uia/worker.h"

namespace talvoro::map::testing {
namespace {

using os::sim::add_child;
using os::sim::make_element;

constexpr std::int32_t kButton = 50000, kDoc = 50030, kWindow = 50032, kPane = 50033, kEdit = 50004;

// The map engine with its walks served by a real "uia" worker over the stand-in desktop.
class MapOverUiaWorker : public MapEngineTest {
 protected:
  void SetUp() override {
    os::sim::clear_element_trees();
    os::sim::automation_behaviour() = {};
    uia::clear_asleep_pages();
    auto started =
        uia::UiaWorker::start([] { return os::uia::create_automation(); }, [](const std::string&) {}, false);
    ASSERT_TRUE(started);
    worker = std::move(*started);
    engine().ports.asleep_pages = [] {
      std::unordered_set<WindowHandle> out;
      for (os::WindowHandle w : uia::asleep_pages_copy()) out.insert(w.value);
      return out;
    };
    engine().ports.walk_windows = [this](const WalkRequest& r) -> std::optional<std::vector<WalkedWindow>> {
      auto [reply, answer] = uia::make_reply<std::vector<uia::UiaWindowResult>>();
      std::vector<os::WindowHandle> windows;
      for (WindowHandle w : r.windows) windows.push_back(os::WindowHandle(w));
      std::unordered_set<os::WindowHandle> kept;
      for (WindowHandle w : r.kept) kept.insert(os::WindowHandle(w));
      auto sender = worker->sender();
      if (!sender.send(uia::UiaRequest(
              uia::ScanRequest{std::move(windows), std::move(kept), r.element_limit, std::move(reply)})))
        return std::nullopt;
      // The worker's own waits run on the manual clock; only its work takes real time.
      auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (!answer.answered() && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
      auto got = answer.wait_for(std::chrono::nanoseconds(0));
      if (!got) return std::nullopt;
      return walked_windows(*got);
    };
  }
  void TearDown() override {
    engine().ports.walk_windows = nullptr;
    worker.reset();
    os::sim::clear_element_trees();
    uia::clear_asleep_pages();
  }

  std::unique_ptr<uia::UiaWorker> worker;
};

TEST_F(MapOverUiaWorker, ACoveredPageIsWokenOnceAndNotedAsleep) {
  WindowHandle page = add_window("News - Browser", "browser.exe", {0, 0, 1000, 700}, "Chrome_WidgetWin_1");
  auto root = make_element(kWindow, "News - Browser", {0, 0, 1000, 700});
  os::sim::set_element_tree(os::WindowHandle(page), root);
  auto pane = add_child(root, make_element(kPane, "Browser", {0, 0, 1000, 700}));
  add_child(pane, make_element(kButton, "Back", {0, 0, 30, 30}));
  auto doc = add_child(pane, make_element(kDoc, "News", {0, 40, 1000, 700}));
  doc->only_uncovered = true;
  add_child(doc, make_element(kButton, "Read more", {10, 50, 100, 70}));

  WindowHandle editor = add_window("Editor", "editor.exe", {0, 0, 1200, 800});
  auto editor_root = make_element(kWindow, "Editor", {0, 0, 1200, 800});
  os::sim::set_element_tree(os::WindowHandle(editor), editor_root);
  add_child(editor_root, make_element(kEdit, "Text", {0, 40, 1200, 800}));
  os::sim::desktop().set_window_pos(os::WindowHandle(editor), os::kHwndTop, 0, 0, 0, 0,
                                    os::swp::kNoMove | os::swp::kNoSize);
  focus(editor);
  os::sim::desktop().clear_records();
  auto z_before = os::sim::desktop().z_order();

  scan_screen(engine(), true, std::nullopt, false);
  EXPECT_EQ(os::sim::desktop().z_order(), z_before);
  EXPECT_EQ(os::sim::desktop().window(os::WindowHandle(page))->ex_style, 0);
  EXPECT_EQ(os::sim::desktop().set_window_pos_calls().size(), 2u);  // raised and put back
  std::string map = render_screen_map(engine(), "all", std::nullopt, std::nullopt, std::nullopt, 250);
  EXPECT_EQ(map,
            // Raised twice for 350 ms, then 150 ms after putting it back.
            "[seq 1 | 1920x1080 | fg w1 \"Editor\" | 1 el | 850ms]\n"
            "w1 \"Editor\" editor.exe 0,0 1200x800 FOREGROUND\n"
            " 1.1 edit \"Text\" @600,420 1200x760\n"
            "w2 \"News - Browser\" browser.exe 0,0 1000x700 " +
                std::string(kAsleepNote));

  // Woken once: the next scan raises nothing and keeps the note.
  os::sim::desktop().clear_records();
  scan_screen(engine(), true, std::nullopt, false);
  EXPECT_TRUE(os::sim::desktop().set_window_pos_calls().empty());
  std::string again = render_screen_map(engine(), "all", std::nullopt, std::nullopt, std::nullopt, 250);
  EXPECT_EQ(again, std::string(map).replace(map.find("850ms"), 5, "0ms"));
}

}  // namespace
}  // namespace talvoro::map::testing
