#pragma once
// Windows a test makes on a thread of its own, which keeps their messages flowing while the test
// waits: UI Automation and the desktop compositor both talk to a window through its thread.

#include <windows.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "os/capture.h"

namespace talvoro::testing {

class WindowThread {
 public:
  // `make` runs on the new thread and returns the top-level window it made.
  explicit WindowThread(std::function<HWND()> make) {
    thread_ = std::thread([this, make = std::move(make)] {
      HWND w = make();
      {
        std::lock_guard lock(m_);
        window_ = w;
        thread_id_ = GetCurrentThreadId();
        ready_ = true;
      }
      cv_.notify_all();
      MSG msg;
      while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
      if (w) DestroyWindow(w);
    });
    std::unique_lock lock(m_);
    cv_.wait(lock, [this] { return ready_; });
  }
  ~WindowThread() {
    PostThreadMessageW(thread_id_, WM_QUIT, 0, 0);
    thread_.join();
  }
  WindowThread(const WindowThread&) = delete;
  WindowThread& operator=(const WindowThread&) = delete;

  HWND window() const { return window_; }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool ready_ = false;
  HWND window_ = nullptr;
  DWORD thread_id_ = 0;
  std::thread thread_;
};

// Two colours side by side, left and right half, as 0xRRGGBB.
struct KnownPicture {
  std::uint32_t left = 0xE03070;
  std::uint32_t right = 0x129A56;
};

// A top-most popup at the rectangle, its client area painted with the picture; its own window
// class, registered once.
inline HWND make_picture_window(RECT at, const KnownPicture& picture) {
  static const wchar_t* kClass = L"talvoro_test_picture";
  static const bool registered = [] {
    WNDCLASSW wc{};
    wc.lpszClassName = kClass;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.lpfnWndProc = [](HWND h, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
      auto* p = reinterpret_cast<const KnownPicture*>(GetWindowLongPtrW(h, GWLP_USERDATA));
      if (msg == WM_NCDESTROY) delete p;
      if (msg != WM_PAINT) return DefWindowProcW(h, msg, wp, lp);
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      RECT r;
      GetClientRect(h, &r);
      auto fill = [&](RECT part, std::uint32_t rgb) {
        HBRUSH b = CreateSolidBrush(RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF));
        FillRect(dc, &part, b);
        DeleteObject(b);
      };
      if (p) {
        const LONG mid = (r.left + r.right) / 2;
        fill({r.left, r.top, mid, r.bottom}, p->left);
        fill({mid, r.top, r.right, r.bottom}, p->right);
      }
      EndPaint(h, &ps);
      return 0;
    };
    return RegisterClassW(&wc) != 0;
  }();
  if (!registered) return nullptr;
  HWND w = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, kClass, L"Talvoro test picture", WS_POPUP,
                           at.left, at.top, at.right - at.left, at.bottom - at.top, nullptr, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
  if (!w) return nullptr;
  SetWindowLongPtrW(w, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(new KnownPicture(picture)));
  ShowWindow(w, SW_SHOWNOACTIVATE);
  UpdateWindow(w);
  return w;
}

// One pixel of the screen as 0xRRGGBB.
using ScreenPixels = std::vector<std::uint32_t>;

// The desktop through duplication: a fresh duplication per attempt, so that its first image shows
// the whole screen, until `accept` takes the pixels at `points` or the attempts run out. The last
// pixels read come back; none when no image came at all.
inline std::optional<ScreenPixels> duplicated_pixels(const std::vector<POINT>& points,
                                                     const std::function<bool(const ScreenPixels&)>& accept,
                                                     int attempts = 40) {
  std::optional<ScreenPixels> last;
  std::unique_ptr<os::FrameSource> source = os::make_desktop_frame_source();
  for (int i = 0; i < attempts; ++i) {
    auto size = source->open();
    if (!size) {
      Sleep(250);
      continue;
    }
    os::AcquireResult got = source->acquire(std::chrono::milliseconds(500));
    if (auto* image = std::get_if<os::AcquireImage>(&got)) {
      ScreenPixels pixels;
      for (POINT p : points) {
        if (p.x < 0 || p.y < 0 || static_cast<std::uint64_t>(p.x) >= size->width ||
            static_cast<std::uint64_t>(p.y) >= size->height) {
          pixels.push_back(0xFFFFFFFF);
          continue;
        }
        const std::uint8_t* px = image->bytes + static_cast<std::size_t>(p.y) * image->pitch + p.x * 4;
        pixels.push_back((std::uint32_t{px[2]} << 16) | (std::uint32_t{px[1]} << 8) | px[0]);
      }
      source->release();
      last = pixels;
      if (accept(pixels)) break;
    }
    source->close();
    Sleep(100);
  }
  return last;
}

// Colours equal within a small step per channel (colour management may move a value by one).
inline bool near_colour(std::uint32_t a, std::uint32_t b) {
  for (int shift : {0, 8, 16}) {
    const int x = static_cast<int>((a >> shift) & 0xFF), y = static_cast<int>((b >> shift) & 0xFF);
    if (x - y > 3 || y - x > 3) return false;
  }
  return true;
}

}  // namespace talvoro::testing
