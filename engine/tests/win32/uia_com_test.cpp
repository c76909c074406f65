// The COM side of UI Automation where Wine provides it: the automation object, its cache request
// and a cached walk of a window this test makes.

#include <windows.h>

#include <gtest/gtest.h>

#include "uia/walk.h"
#include "uia/worker.h"

namespace talvoro::uia {
namespace {

TEST(UiaComWin32, WorkerSetsUpOrLogsOneLine) {
  HWND w = CreateWindowExW(0, L"BUTTON", L"Press me", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 300, 200,
                           nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_TRUE(w);
  std::vector<std::string> log;
  std::mutex m;
  auto worker = UiaWorker::start([] { return os::uia::create_automation(); },
                                 [&](const std::string& line) {
                                   std::lock_guard lock(m);
                                   log.push_back(line);
                                 },
                                 false);
  ASSERT_TRUE(worker);
  RequestSender sender = (*worker)->sender();
  os::WindowHandle h(reinterpret_cast<std::uintptr_t>(w));
  auto r = run_job<std::string>(
      sender,
      [h](UiaContext& context) {
        auto walked = walk_window(context, h, 3000, false);
        std::string out = walked ? "walked" : "no root";
        if (walked)
          for (auto& e : walked->elements) out += " " + e.role + ":" + e.name;
        return out;
      },
      std::chrono::seconds(30));
  sender.reset();
  worker->reset();
  DestroyWindow(w);
  std::lock_guard lock(m);
  if (r) {
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(r->rfind("walked", 0), 0u) << *r;
  } else {
    ASSERT_EQ(log.size(), 1u);
    // Wine has no UI Automation client: the factory's failure is the one line, with its code.
    EXPECT_EQ(log[0].rfind("talvoro: UI Automation unavailable: UIA: ", 0), 0u) << log[0];
    EXPECT_NE(log[0].find("0x"), std::string::npos) << log[0];
  }
}

}  // namespace
}  // namespace talvoro::uia
