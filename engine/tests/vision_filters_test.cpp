#include <gtest/gtest.h>

#include "compose/vision_filters.h"

namespace talvoro::compose {
namespace {

TEST(VisionFilters, PerformanceOverlayTokens) {
  struct Case {
    const char* text;
    std::size_t count;
  };
  const Case cases[] = {
      {"FPS: 60", 1},       {"GPU 45% 60°C", 3}, {"12 ms", 1}, {"Frametime 16.6ms", 2},
      {"D3D12", 1},         {"60fps", 1},        {"ram:", 1},  {"program", 0},
      {"Settings", 0},      {"latency", 0},      {"OK", 0},    {"", 0},
      {"ФПС 60 кадров", 1}, {"100%", 1},         {"100 %", 1}, {"5mbps", 1},
      {"xfps", 0},          {"x 60fps", 1},      {"Cpu0", 1},  {"ЦП 40 °", 2},
      {"VRAM 3.2 МБ", 2},   {"d3d9 vulkan", 2},  {"ёозу", 0},  {"Озу 8мб", 2},
  };
  for (const Case& c : cases) EXPECT_EQ(is_perf_overlay_text(c.text), c.count) << c.text;
}

TEST(VisionFilters, BrowsersByExactExeName) {
  for (const char* exe : {"chrome.exe", "Chrome.EXE", "msedge.exe", "firefox.exe", "browser.exe", "arc.exe"})
    EXPECT_TRUE(is_browser_app(exe)) << exe;
  for (const char* exe : {"chromium.exe", "chrome_proxy.exe", "chrome", "notepad.exe", ""})
    EXPECT_FALSE(is_browser_app(exe)) << exe;
}

}  // namespace
}  // namespace talvoro::compose
