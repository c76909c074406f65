// The real layered windows: the pill after the first counted call and a highlight frame, as
// talvoro.exe makes them, checked through the Win32 calls another program would use.

#include <windows.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "../wait_until.h"

#include "../../../engine/tests/temp_folder.h"
#include "os/system_dpi.h"
#include "overlay/highlight_drawing.h"
#include "overlay/overlay_service.h"
#include "presence/presence.h"

namespace talvoro {
namespace {

using namespace std::chrono_literals;

class FreshData : public ::testing::Environment {
 public:
  void SetUp() override { app_data_ = std::make_unique<testing::TempAppData>(); }

 private:
  std::unique_ptr<testing::TempAppData> app_data_;
};

::testing::Environment* const fresh_data = ::testing::AddGlobalTestEnvironment(new FreshData);

struct Found {
  std::wstring cls;
  std::vector<HWND> windows;
};

BOOL CALLBACK collect(HWND h, LPARAM l) {
  auto* f = reinterpret_cast<Found*>(l);
  wchar_t name[64] = {};
  GetClassNameW(h, name, 64);
  if (f->cls == name && IsWindowVisible(h)) f->windows.push_back(h);
  return TRUE;
}

std::vector<HWND> windows_of_class(const wchar_t* cls) {
  Found f{cls, {}};
  EnumWindows(collect, reinterpret_cast<LPARAM>(&f));
  return f.windows;
}

using live::wait_until;

constexpr LONG_PTR kOverlayStyle =
    WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT | WS_EX_TOPMOST;

TEST(OverlayWindows, ThePillAndAHighlightFrameAreLayeredPopups) {
  const std::uint32_t dpi = os::dpi_for_system();
  const double scale = dpi == 0 ? 1.0 : dpi / 96.0;
  presence::end_tool_call(presence::begin_tool_call("screen", nlohmann::ordered_json::object()));
  ASSERT_TRUE(presence::presence_live());
  ASSERT_TRUE(wait_until([] { return windows_of_class(L"talvoro_indicator").size() == 1; }));
  HWND pill = windows_of_class(L"talvoro_indicator").front();
  EXPECT_EQ(GetWindowLongPtrW(pill, GWL_STYLE) & WS_POPUP, WS_POPUP);
  EXPECT_EQ(GetWindowLongPtrW(pill, GWL_EXSTYLE) & kOverlayStyle, kOverlayStyle);
  RECT r{};
  GetWindowRect(pill, &r);
  EXPECT_EQ(r.right - r.left, static_cast<LONG>(340 * scale));
  EXPECT_EQ(r.bottom - r.top, static_cast<LONG>(64 * scale));
  wchar_t title[64] = {};
  GetWindowTextW(pill, title, 64);
  EXPECT_STREQ(title, L"Talvoro: агент работает");
  EXPECT_NE(GetForegroundWindow(), pill) << "never activated";

  auto reply = overlay::send_show({{200, 200, 400, 300}}, std::string("Сохранить"), 30);
  ASSERT_TRUE(reply.wait_for(1s).has_value());
  std::vector<HWND> frames = windows_of_class(L"talvoro_highlight");
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(GetWindowLongPtrW(frames[0], GWL_EXSTYLE) & kOverlayStyle, kOverlayStyle);
  overlay::HighlightImage image = overlay::draw_highlight(200, 200, 400, 300, "Сохранить", scale);
  GetWindowRect(frames[0], &r);
  EXPECT_EQ(r.left, image.origin_x);
  EXPECT_EQ(r.top, image.origin_y);
  EXPECT_EQ(r.right - r.left, static_cast<LONG>(image.width));
  EXPECT_EQ(r.bottom - r.top, static_cast<LONG>(image.height));

  overlay::clear_highlights("cleared by agent");
  EXPECT_TRUE(wait_until([] { return windows_of_class(L"talvoro_highlight").empty(); }));
}

}  // namespace
}  // namespace talvoro
