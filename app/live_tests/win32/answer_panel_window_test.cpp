// The answer panel's real window under the platform: show_answer through the step executor makes
// a layered popup at the right edge of the primary work area, as another program sees it through
// the Win32 calls, and an empty call takes it away.

#include <windows.h>

#include <chrono>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "../wait_until.h"

#include "base/utf.h"
#include "catalogue/json_input.h"
#include "i18n/tr.h"
#include "map/engine_state.h"
#include "os/system_dpi.h"
#include "steps/executor.h"

namespace talvoro {
namespace {

using namespace std::chrono_literals;

struct Titled {
  std::wstring title;
  std::vector<HWND> windows;
};

BOOL CALLBACK collect_titled(HWND h, LPARAM l) {
  auto* f = reinterpret_cast<Titled*>(l);
  wchar_t name[64] = {}, title[128] = {};
  GetClassNameW(h, name, 64);
  GetWindowTextW(h, title, 128);
  if (std::wstring(name) == L"talvoro_indicator" && f->title == title && IsWindowVisible(h))
    f->windows.push_back(h);
  return TRUE;
}

std::vector<HWND> panels() {
  const std::u16string title = utf8_to_utf16(i18n::tr("Talvoro: ответ ИИ"));
  Titled f{std::wstring(title.begin(), title.end()), {}};
  EnumWindows(collect_titled, reinterpret_cast<LPARAM>(&f));
  return f.windows;
}

using live::wait_until;

std::string step(const char* arguments) {
  return steps::execute_step(map::engine(), "show_answer", tools::parse_json(arguments).value()).text;
}

TEST(AnswerPanelWindow, ShowAnswerMakesTheLayeredPanelAtTheRightEdge) {
  const std::uint32_t dpi = os::dpi_for_system();
  const double scale = dpi == 0 ? 1.0 : dpi / 96.0;
  const std::string result =
      step(R"({"text": "Hello from the panel", "images": ["https://127.0.0.1/p.png"]})");
  EXPECT_TRUE(result.starts_with("answer shown at the right edge of the screen (20 chars, 0 pictures)"))
      << result;
  EXPECT_NE(result.find("PermissionError: link points to a non-public address (127.0.0.1)"),
            std::string::npos)
      << result;
  ASSERT_TRUE(wait_until([] { return panels().size() == 1; }));
  HWND panel = panels().front();
  constexpr LONG_PTR kStyle =
      WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT | WS_EX_TOPMOST;
  EXPECT_EQ(GetWindowLongPtrW(panel, GWL_EXSTYLE) & kStyle, kStyle);
  EXPECT_EQ(GetWindowLongPtrW(panel, GWL_STYLE) & WS_POPUP, WS_POPUP);
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  const LONG width = static_cast<LONG>(std::min(460.0 * scale, 0.32 * GetSystemMetrics(SM_CXSCREEN)));
  const LONG margin = static_cast<LONG>(16 * scale);
  RECT r{};
  GetWindowRect(panel, &r);
  EXPECT_EQ(r.right, work.right - margin);
  EXPECT_EQ(r.right - r.left, width);
  EXPECT_NE(GetForegroundWindow(), panel) << "never activated";
  EXPECT_EQ(step(R"({"text": ""})"), "answer panel removed");
  EXPECT_TRUE(wait_until([] { return panels().empty(); }));
}

}  // namespace
}  // namespace talvoro
