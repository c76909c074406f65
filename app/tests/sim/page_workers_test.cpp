// The pages' workers: a yes/no question off the UI thread whose action runs on it, and the forced
// rescans, which do nothing while the agent is paused.

#include <thread>

#include <gtest/gtest.h>

#include "base/utf.h"
#include "map/map_header.h"
#include "os/message_box.h"
#include "os/sim/ui.h"
#include "ui/sys/message_box.h"
#include "ui/window/page_kit.h"
#include "ui/window/page_workers.h"
#include "window_fixture.h"

namespace talvoro::ui::testing {
namespace {

using map::testing::el;

using PageWorkersTest = WindowTest;

TEST_F(PageWorkersTest, AConfirmationRunsItsActionOnceOnYes) {
  struct Case {
    const char* name;
    int answer;
    int runs;
  };
  const Case cases[] = {{"yes", os::kIdYes, 1}, {"no", os::kIdNo, 0}, {"the box cannot show", 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t shown = os::sim::message_boxes().size();
    os::sim::set_message_box_answer(c.answer);
    int runs = 0;
    std::thread::id ran_on;
    confirm_then_run("Сделать новый ключ доступа?", h->main(), [&](UiApp& app) {
      ++runs;
      ran_on = std::this_thread::get_id();
      EXPECT_EQ(&app, &h->app);
    });
    ui().settle();
    EXPECT_EQ(runs, c.runs);
    if (runs) {
      EXPECT_EQ(ran_on, std::this_thread::get_id());  // the loop's thread: the test's
    }
    auto boxes = os::sim::message_boxes();
    ASSERT_EQ(boxes.size(), shown + 1);
    EXPECT_EQ(boxes.back().owner, h->main());
    EXPECT_EQ(utf16_to_utf8(boxes.back().text), "Сделать новый ключ доступа?");
    EXPECT_EQ(boxes.back().style, message_box_style(MessageBoxKind::Question));
  }
  // Without a main window the box has no owner.
  os::sim::set_message_box_answer(os::kIdNo);
  confirm_then_run("?", std::nullopt, [](UiApp&) {});
  ui().settle();
  EXPECT_EQ(os::sim::message_boxes().back().owner, os::WindowHandle{});
}

TEST_F(PageWorkersTest, RescansScanUnlessPaused) {
  const map::WindowHandle w = add_window("Notes", "notes.exe", {0, 0, 800, 600});
  fake().trees[w] = {el("button", "Save", {10, 10, 90, 40}, 1, true)};
  focus(w);
  auto map_text = [&] {
    return map::render_screen_map(engine(), "all", std::nullopt, std::nullopt, std::nullopt, 1000);
  };
  const int frames = ui().presents(ui().main());

  set_paused(true);
  start_short_thread([this] { rescan_now(&engine()); });
  ui().settle();
  EXPECT_TRUE(map_text().empty());
  EXPECT_EQ(ui().presents(ui().main()), frames);

  start_short_thread([this] { rescan_and_redraw(&engine()); });
  ui().settle();
  EXPECT_TRUE(map_text().empty());
  EXPECT_GT(ui().presents(ui().main()), frames);  // only the redraw

  set_paused(false);
  start_short_thread([this] { rescan_now(&engine()); });
  ui().settle();
  EXPECT_NE(map_text().find("\"Save\""), std::string::npos);
  const int after_scan = ui().presents(ui().main());

  fake().trees[w].push_back(el("button", "Print", {100, 10, 190, 40}, 1, true));
  start_short_thread([this] { rescan_and_redraw(&engine()); });
  ui().settle();
  EXPECT_NE(map_text().find("\"Print\""), std::string::npos);  // forced: no change was signalled
  EXPECT_GT(ui().presents(ui().main()), after_scan);
}

// A region whose content shrinks below its height shows no thumb, its offset back at 0.
TEST(ScrollArea, ClampsWhenTheContentShrinks) {
  gfx::ScopedFonts none{gfx::FontSet{}, gfx::OverlayFonts{}};
  gfx::Painter p(300, 300, 1);
  InputState in;
  WidgetState state;
  const gfx::Rect area{50, 50, 200, 100};
  auto frame = [&](float content_height) {
    WidgetContext ctx{p, in, state, false};
    p.fill_rect({0, 0, 300, 300}, gfx::rgb(0xFFFFFF));
    float offset_seen = 0;
    scroll_area(ctx, "list", area, [&] {
      offset_seen = p.offset_y();
      return content_height;
    });
    in.wheel = 0;
    return std::make_pair(offset_seen, ctx.changed);
  };
  auto thumb = [&] {
    const auto* px = p.pixmap().pixel(247, 60);
    return px[0] != 255 || px[1] != 255 || px[2] != 255;
  };
  EXPECT_TRUE(frame(1000).second);  // the first height asks for a frame that clamps with it
  EXPECT_TRUE(thumb());
  in.pointer = PointF32{100, 100};
  in.wheel = -3;  // down three lines
  auto [offset, changed] = frame(1000);
  EXPECT_FLOAT_EQ(offset, -144);
  EXPECT_TRUE(changed);
  EXPECT_EQ(state.scroll_offsets["list"], 144);
  EXPECT_FALSE(thumb());  // moved down from the top
  in.wheel = -100;
  frame(1000);
  EXPECT_EQ(state.scroll_offsets["list"], 900);  // at the end

  EXPECT_TRUE(frame(60).second);  // drawn once more with the offset of before
  EXPECT_FALSE(frame(60).second);
  EXPECT_EQ(state.scroll_offsets["list"], 0);
  EXPECT_FALSE(thumb());
  // The wheel over a region that does not scroll is left for others.
  in.wheel = -1;
  WidgetContext ctx{p, in, state, false};
  scroll_area(ctx, "list", area, [] { return 60.0f; });
  EXPECT_EQ(in.wheel, -1);
}

}  // namespace
}  // namespace talvoro::ui::testing
