// The answer panel's real window under the platform: show_answer through the step executor makes
// a layered popup at the right edge of the primary work area, as another program sees it through
// the Win32 calls, and an empty call takes it away.

#include <windows.h>

#include <chrono>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "../../../engine/tests/test_paths.h"
#include "../../../engine/tests/win32/under_wine.h"
#include "../wait_until.h"

#include "base/utf.h"
#include "catalogue/json_input.h"
#include "i18n/tr.h"
#include "map/engine_state.h"
#include "os/system_dpi.h"
#include "steps/executor.h"
#include "gfx/fonts.h"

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

// The screen's pixels under a rectangle, as 0xRRGGBB, rows top-down.
std::vector<std::uint32_t> screen_pixels(const RECT& r) {
  const int w = r.right - r.left, h = r.bottom - r.top;
  std::vector<std::uint32_t> out;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap && bits) {
    HGDIOBJ old = SelectObject(memory, bitmap);
    if (BitBlt(memory, 0, 0, w, h, screen, r.left, r.top, SRCCOPY)) {
      const auto* p = static_cast<const std::uint32_t*>(bits);
      out.assign(p, p + static_cast<std::size_t>(w) * h);
      for (std::uint32_t& px : out) px &= 0xFFFFFF;
    }
    SelectObject(memory, old);
    DeleteObject(bitmap);
  }
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return out;
}

TEST(AnswerPanelWindow, ItsTitleAndTextAreDrawnInTheSystemsFaces) {
  // A new Wine prefix has no fonts at all, and the panel would show empty lines: the prefix gets
  // the fixture's faces, as Windows has its own.
  const std::filesystem::path fonts = gfx::font_folder();
  if (testing::under_wine()) {
    std::error_code ec;
    std::filesystem::create_directories(fonts, ec);
    for (const auto& f : std::filesystem::directory_iterator(testing::build_path("fixtures/Fonts")))
      if (!std::filesystem::exists(fonts / f.path().filename()))
        std::filesystem::copy_file(f.path(), fonts / f.path().filename(), ec);
  }
  gfx::ScopedFonts faces{gfx::load_font_set(fonts), gfx::load_overlay_fonts(fonts)};
  ASSERT_TRUE(gfx::overlay_fonts().regular) << "no face in " << os::path_to_utf8(fonts);
  ASSERT_TRUE(gfx::overlay_fonts().bold);

  const std::string result =
      step(R"({"text": "Readable text in the panel\nand a second line", "title": "Fonts"})");
  ASSERT_TRUE(result.starts_with("answer shown")) << result;
  ASSERT_TRUE(wait_until([] { return panels().size() == 1; }));
  RECT r{};
  GetWindowRect(panels().front(), &r);
  const std::uint32_t dpi = os::dpi_for_system();
  const double scale = dpi == 0 ? 1.0 : dpi / 96.0;
  const int header = static_cast<int>(48 * scale), w = r.right - r.left;
  // Light text on the dark panel: the title in the header, the answer below it.
  auto light_pixels = [&](const std::vector<std::uint32_t>& px, int from_row, int to_row) {
    int n = 0;
    for (int y = from_row; y < to_row; ++y)
      for (int x = static_cast<int>(40 * scale); x < w / 2; ++x) {
        const std::uint32_t c = px[static_cast<std::size_t>(y) * w + x];
        if (((c >> 16) & 0xFF) > 190 && ((c >> 8) & 0xFF) > 190 && (c & 0xFF) > 190) ++n;
      }
    return n;
  };
  std::vector<std::uint32_t> px;
  // The panel draws itself within a pass or two.
  EXPECT_TRUE(wait_until([&] {
    px = screen_pixels(r);
    return !px.empty() && light_pixels(px, 0, header) > 20 && light_pixels(px, header, r.bottom - r.top) > 40;
  })) << "title pixels "
      << (px.empty() ? -1 : light_pixels(px, 0, header)) << ", text pixels "
      << (px.empty() ? -1 : light_pixels(px, header, r.bottom - r.top));
  EXPECT_EQ(step(R"({"text": ""})"), "answer panel removed");
  EXPECT_TRUE(wait_until([] { return panels().empty(); }));
}

}  // namespace
}  // namespace talvoro
