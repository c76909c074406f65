#pragma once
// A 32-bit top-down DIB section selected into nothing yet, in a memory device context of its own:
// the pixel buffer every layered window and the UI's frames are drawn into.

#include <windows.h>

#include <optional>

namespace talvoro::os::win32 {

struct DibSection {
  HDC dc;
  HBITMAP bitmap;
  void* bits;
};

// The description of a 32-bit section whose rows run top to bottom.
inline BITMAPINFO top_down_32bit_info(LONG width, LONG height) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  return info;
}

inline std::optional<DibSection> make_dib_section(LONG width, LONG height) {
  HDC dc = CreateCompatibleDC(nullptr);
  if (!dc) return std::nullopt;
  const BITMAPINFO info = top_down_32bit_info(width, height);
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bitmap || !bits) {
    if (bitmap) DeleteObject(bitmap);
    DeleteDC(dc);
    return std::nullopt;
  }
  return DibSection{dc, bitmap, bits};
}

}  // namespace talvoro::os::win32
