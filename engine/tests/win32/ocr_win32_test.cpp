// The Windows Runtime OCR engines through the hand-declared interfaces: activation, the language
// of the profile engine, and a recognition of a word drawn with GDI. Wine has no
// Windows.Media.Ocr, so there the test says why it skips.

#include <windows.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "os/ocr.h"
#include "under_wine.h"

namespace talvoro::os {
namespace {

// "Save 42" in black on white, drawn by GDI into a 32-bit top-down DIB, as BGRA.
std::vector<std::uint8_t> drawn_words(int w, int h) {
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
  bi.bmiHeader.biWidth = w;
  bi.bmiHeader.biHeight = -h;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(dc, bmp);
  RECT all{0, 0, w, h};
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  HFONT font =
      CreateFontW(48, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, ANTIALIASED_QUALITY, 0, L"Arial");
  HGDIOBJ old_font = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  TextOutW(dc, 20, 20, L"Save 42", 7);
  SelectObject(dc, old_font);
  DeleteObject(font);
  std::vector<std::uint8_t> out(static_cast<const std::uint8_t*>(bits),
                                static_cast<const std::uint8_t*>(bits) + std::size_t(w) * h * 4);
  for (std::size_t i = 3; i < out.size(); i += 4) out[i] = 255;
  SelectObject(dc, old);
  DeleteObject(bmp);
  DeleteDC(dc);
  return out;
}

TEST(OcrWin32, TheProfileEngineReadsWordsGdiDrew) {
  ocr_enter_apartment();
  if (testing::under_wine()) GTEST_SKIP() << "Wine has no Windows.Media.Ocr: only real Windows checks this";
  std::optional<OcrEngine> engine = ocr_engine_for_profile();
  ASSERT_TRUE(engine) << "no recognizer for any of the user's profile languages";
  EXPECT_TRUE(ocr_engine_language(*engine).has_value());
  EXPECT_GT(ocr_max_image_dimension().value_or(0), 0u);

  std::vector<std::uint8_t> picture = drawn_words(400, 100);
  std::mutex m;
  std::condition_variable cv;
  std::optional<std::vector<OcrReading>> readings;
  std::optional<std::string> refused =
      start_ocr(picture, 400, 100, {*engine}, [&](std::vector<OcrReading> r) {
        std::lock_guard lock(m);
        readings = std::move(r);
        cv.notify_all();
      });
  ASSERT_FALSE(refused) << *refused;
  std::unique_lock lock(m);
  ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return readings.has_value(); }));
  ASSERT_EQ(readings->size(), 1u);
  ASSERT_TRUE((*readings)[0]) << (*readings)[0].error();
  std::string text;
  for (const RawOcrLine& l : *(*readings)[0]) text += l.text + "\n";
  EXPECT_NE(text.find("Save"), std::string::npos) << text;
  EXPECT_NE(text.find("42"), std::string::npos) << text;
}

}  // namespace
}  // namespace talvoro::os
