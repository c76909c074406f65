#include "overlay/overlay_service.h"

#include <gtest/gtest.h>

#include "../../../engine/tests/temp_folder.h"
#include "base/utf.h"
#include "os/sim/desktop.h"
#include "overlay/highlight_drawing.h"

namespace talvoro::overlay {
namespace {

using namespace std::chrono_literals;

class OverlayLoopTest : public ::testing::Test {
 protected:
  OverlayLoopTest() {
    os::sim::desktop().reset();
    app_ = add_app("Report.docx - Word", "winword.exe");
    os::sim::desktop().set_foreground(app_);
    os::sim::desktop().set_cursor({500, 500});
  }
  ~OverlayLoopTest() override {
    loop_.reset();
    os::sim::desktop().reset();
  }
  os::WindowHandle add_app(const std::string& title, const std::string& exe) {
    static os::ProcessId next_pid = 5100;
    os::ProcessId pid = ++next_pid;
    os::sim::desktop().add_process({pid, utf8_to_utf16("C:\\Apps\\" + exe)});
    os::sim::SimWindow w;
    w.title = utf8_to_utf16(title);
    w.pid = pid;
    w.rect = {200, 100, 1400, 900};
    return os::sim::desktop().add_window(w);
  }

  // Sends a Show and tells whether the reply came.
  bool show(std::vector<os::Rect> rects, std::optional<std::string> label = std::nullopt,
            double timeout = 30) {
    auto [reply, receiver] = uia::make_reply<bool>();
    loop_->handle(ShowRequest{reply, std::move(rects), std::move(label), timeout});
    return receiver.answered();
  }
  void passes(int n) {
    for (int i = 0; i < n; ++i) {
      loop_->step();
      clock_.advance(16ms);
    }
  }
  std::vector<os::sim::SimWindow> frame_windows() {
    std::vector<os::sim::SimWindow> out;
    for (const HighlightWindow& f : loop_->frames()) out.push_back(*os::sim::desktop().window(f.hwnd()));
    return out;
  }
  std::uint8_t frame_alpha() { return frame_windows().at(0).layered_picture->alpha; }

  testing::TempAppData app_data_;
  os::ManualClock clock_;
  os::ScopedClock scoped_{clock_};
  os::WindowHandle app_;
  std::optional<OverlayLoop> loop_{std::in_place};
};

TEST_F(OverlayLoopTest, AShowPutsUpOneFramePerRectangleTheLabelOnTheFirst) {
  ASSERT_TRUE(show({{100, 100, 300, 200}, {400, 400, 500, 450}, {600, 100, 700, 200}}, "Сохранить"));
  std::vector<os::sim::SimWindow> frames = frame_windows();
  ASSERT_EQ(frames.size(), 3u);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const auto& f = frames[i];
    EXPECT_EQ(f.class_name, u"talvoro_highlight");
    EXPECT_EQ(f.title, u"talvoro highlight");
    EXPECT_EQ(f.ex_style, kHighlightExStyle);
    EXPECT_TRUE(f.visible);
    EXPECT_EQ(f.display_affinity, os::kWdaExcludeFromCapture);
    HighlightImage image = i == 0 ? draw_highlight(100, 100, 300, 200, "Сохранить", 1.0)
                                  : draw_highlight(f.rect.left + 18, f.rect.top + 18, f.rect.right - 18,
                                                   f.rect.bottom - 18, std::nullopt, 1.0);
    EXPECT_EQ(f.rect, (os::Rect{image.origin_x, image.origin_y, image.origin_x + std::int32_t(image.width),
                                image.origin_y + std::int32_t(image.height)}))
        << i;
    EXPECT_EQ(f.layered_picture->alpha, 255);
  }
  EXPECT_EQ(frames[1].rect, (os::Rect{382, 382, 518, 468}));
  EXPECT_GT(frames[0].rect.height(), 100 + 36) << "the label's capsule";
  // A second Show replaces all three at once.
  ASSERT_TRUE(show({{10, 10, 20, 20}}));
  EXPECT_EQ(frame_windows().size(), 1u);
  EXPECT_EQ(os::sim::desktop().z_order().size(), 2u);
}

TEST_F(OverlayLoopTest, PulseThenSteady) {
  show({{100, 100, 300, 200}});
  struct Step {
    std::chrono::milliseconds at;
    std::uint8_t alpha;
  } steps[] = {{0ms, 255}, {150ms, 215}, {300ms, 175}, {1200ms, 255}, {1820ms, 255}, {1900ms, 255}};
  os::SteadyTime shown = clock_.now();
  for (const Step& s : steps) {
    clock_.advance(shown + s.at - clock_.now());
    loop_->step();
    EXPECT_EQ(frame_alpha(), s.alpha) << s.at.count();
  }
}

TEST_F(OverlayLoopTest, DismissalWatch) {
  struct Case {
    const char* name;
    bool baseline;
    std::function<void(os::WindowHandle app)> change;
    bool removed;
  } cases[] = {
      {"3 px away keeps the frames", true,
       [](os::WindowHandle) {
         os::sim::desktop().set_cursor({502, 501});
       },
       false},
      {"4 px away removes them", true,
       [](os::WindowHandle) {
         os::sim::desktop().set_cursor({502, 502});
       },
       true},
      {"before the baseline the mouse does nothing", false,
       [](os::WindowHandle) {
         os::sim::desktop().set_cursor({900, 900});
       },
       false},
      {"another window in front", true,
       [](os::WindowHandle) {
         os::sim::SimWindow w;
         w.title = u"Other";
         w.rect = {0, 0, 10, 10};
         os::sim::desktop().set_foreground(os::sim::desktop().add_window(w));
       },
       true},
      {"no window in front", true, [](os::WindowHandle) { os::sim::desktop().set_foreground({}); }, true},
      {"before the baseline the foreground does nothing", false,
       [](os::WindowHandle) { os::sim::desktop().set_foreground({}); }, false},
  };
  for (const Case& c : cases) {
    os::sim::desktop().set_foreground(app_);
    os::sim::desktop().set_cursor({500, 500});
    show({{100, 100, 300, 200}});
    if (c.baseline) loop_->handle(CursorBaselineRequest{{500, 500}});
    EXPECT_EQ(loop_->armed(), c.baseline) << c.name;
    passes(2);
    c.change(app_);
    passes(2);
    EXPECT_EQ(loop_->frames().empty(), c.removed) << c.name;
  }
}

TEST_F(OverlayLoopTest, WithNoWindowInFrontAtTheBaselineTheForegroundIsNotWatched) {
  show({{100, 100, 300, 200}});
  os::sim::desktop().set_foreground({});
  loop_->handle(CursorBaselineRequest{{500, 500}});
  os::sim::desktop().set_foreground(app_);
  passes(3);
  EXPECT_EQ(loop_->frames().size(), 1u);
}

TEST_F(OverlayLoopTest, TimeOutAtLeastOneSecondAndClearFadesOut) {
  struct Case {
    double timeout;
    std::chrono::milliseconds kept;
  } cases[] = {{0.2, 1000ms}, {2, 2000ms}, {2.5, 2500ms}};
  for (const Case& c : cases) {
    show({{100, 100, 300, 200}}, std::nullopt, c.timeout);
    os::SteadyTime shown = clock_.now();
    clock_.advance(c.kept - 1ms);
    loop_->step();
    EXPECT_EQ(loop_->frames().size(), 1u) << c.timeout;
    clock_.advance(2ms);
    loop_->step();
    EXPECT_TRUE(loop_->frames().empty()) << c.timeout;
    EXPECT_EQ(clock_.now() - shown, c.kept + 1ms + 64ms) << "four fade steps of 16 ms";
  }
  show({{100, 100, 300, 200}});
  loop_->handle(CursorBaselineRequest{{500, 500}});
  loop_->handle(ClearRequest{"cleared by agent"});
  EXPECT_TRUE(loop_->frames().empty());
  EXPECT_FALSE(loop_->armed());
  EXPECT_EQ(os::sim::desktop().z_order().size(), 1u) << "the windows are gone";
  os::SteadyTime before = clock_.now();
  loop_->handle(ClearRequest{"cleared by agent"});
  EXPECT_EQ(clock_.now() - before, 64ms) << "clearing nothing still takes the fade";
}

TEST_F(OverlayLoopTest, CaptureVisibilityByTheSettingReadForEveryFrame) {
  struct Case {
    const char* settings;
    std::uint32_t affinity;
  } cases[] = {
      {nullptr, os::kWdaExcludeFromCapture},
      {"not json", os::kWdaExcludeFromCapture},
      {R"({"share_overlays": false})", os::kWdaExcludeFromCapture},
      {R"({"share_overlays": "true"})", os::kWdaExcludeFromCapture},
      {R"({"share_overlays": true})", os::kWdaNone},
  };
  for (const Case& c : cases) {
    std::error_code ec;
    std::filesystem::remove(app_data_.data() / "settings.json", ec);
    if (c.settings) testing::write_bytes(app_data_.data() / "settings.json", c.settings);
    show({{100, 100, 300, 200}, {400, 100, 500, 200}});
    for (const auto& f : frame_windows())
      EXPECT_EQ(f.display_affinity, c.affinity) << (c.settings ? c.settings : "-");
  }
}

TEST_F(OverlayLoopTest, FramesStayWithinTheScreen) {
  // A rectangle far larger than the screen is drawn around the screen only; one wholly outside
  // it gets no frame, and the others and the reply go ahead.
  ASSERT_TRUE(show({{-100000, -100000, 100000, 100000}, {5000, 5000, 6000, 6000}, {10, 10, 50, 50}}));
  std::vector<os::sim::SimWindow> frames = frame_windows();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].rect, (os::Rect{-18, -18, 1938, 1098}));
  EXPECT_EQ(frames[1].rect, (os::Rect{-8, -8, 68, 68}));
}

TEST(HighlightPixels, PremultipliedBgra) {
  struct Case {
    std::vector<float> rgba;
    std::vector<std::uint8_t> bgra;
  } cases[] = {
      {{255, 122, 0, 1}, {0, 122, 255, 255}}, {{255, 122, 0, 0.5f}, {0, 61, 128, 128}},
      {{255, 255, 255, 0}, {0, 0, 0, 0}},     {{255, 100, 10, 1.5f}, {10, 100, 255, 255}},
      {{255, 100, 10, -1}, {0, 0, 0, 0}},     {{300, 0, 0, 1}, {0, 0, 255, 255}},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> out(4);
    premultiply_to_bgra(c.rgba, out.data());
    EXPECT_EQ(out, c.bgra) << c.rgba[0] << " " << c.rgba[3];
  }
}

TEST(HighlightRectangle, ClampedToTheVirtualScreen) {
  const os::Rect vs{-1920, 0, 1920, 1080};
  struct Case {
    os::Rect r;
    std::optional<os::Rect> want;
  } cases[] = {
      {{10, 10, 50, 50}, os::Rect{10, 10, 50, 50}},
      {{-3000, -5, 5000, 2000}, os::Rect{-1920, 0, 1920, 1080}},
      {{1900, 1000, 2100, 1200}, os::Rect{1900, 1000, 1920, 1080}},
      {{2000, 10, 2100, 50}, std::nullopt},
      {{-2100, 10, -2000, 50}, std::nullopt},
      {{10, -200, 50, -100}, std::nullopt},
      {{10, 1100, 50, 1200}, std::nullopt},
      {{1920, 10, 1950, 50}, std::nullopt},
      {{1919, 10, 1950, 50}, os::Rect{1919, 10, 1920, 50}},
      {{-2000, 10, -1920, 50}, std::nullopt},
      {{-2000, 10, -1919, 50}, os::Rect{-1920, 10, -1919, 50}},
      {{10, 1080, 50, 1090}, std::nullopt},
      {{10, -10, 50, 0}, std::nullopt},
      {{10, -10, 50, 1}, os::Rect{10, 0, 50, 1}},
  };
  for (const Case& c : cases) EXPECT_EQ(clamp_to_screen(c.r, vs), c.want) << c.r.left << "," << c.r.top;
}

}  // namespace
}  // namespace talvoro::overlay
