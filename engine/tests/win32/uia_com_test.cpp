// The COM side of UI Automation: the automation object, its cache request and a cached walk of a
// window this test makes with known controls. Wine has no UI Automation client: there the worker
// must log the factory's failure as its one line.

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

#include "test_windows.h"
#include "uia/walk.h"
#include "uia/worker.h"
#include "under_wine.h"

namespace talvoro::uia {
namespace {

struct Started {
  std::vector<std::string> log;
  std::mutex m;
  std::optional<std::unique_ptr<UiaWorker>> worker;
};

// The worker with its log lines collected.
std::unique_ptr<Started> start_worker() {
  auto s = std::make_unique<Started>();
  auto worker = UiaWorker::start([] { return os::uia::create_automation(); },
                                 [raw = s.get()](const std::string& line) {
                                   std::lock_guard lock(raw->m);
                                   raw->log.push_back(line);
                                 },
                                 false);
  if (worker) s->worker = std::move(*worker);
  return s;
}

// A window with a button, a filled edit field and a checked check box, on a thread of its own.
HWND make_form() {
  HINSTANCE self = GetModuleHandleW(nullptr);
  HWND top = CreateWindowExW(0, L"STATIC", L"Talvoro UIA form", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 420,
                             260, nullptr, nullptr, self, nullptr);
  if (!top) return nullptr;
  CreateWindowExW(0, L"BUTTON", L"Press me", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 20, 20, 120, 32, top,
                  nullptr, self, nullptr);
  CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"typed text", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 20, 70,
                  240, 26, top, nullptr, self, nullptr);
  HWND check = CreateWindowExW(0, L"BUTTON", L"Check me", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, 20, 110,
                               160, 26, top, nullptr, self, nullptr);
  SendMessageW(check, BM_SETCHECK, BST_CHECKED, 0);
  return top;
}

TEST(UiaComWin32, WithoutAClientTheWorkerLogsOneLine) {
  if (!testing::under_wine())
    GTEST_SKIP() << "Windows has a UI Automation client: WalksAWindowOfKnownControls";
  auto started = start_worker();
  ASSERT_TRUE(started->worker);
  started->worker->reset();
  std::lock_guard lock(started->m);
  ASSERT_EQ(started->log.size(), 1u);
  EXPECT_EQ(started->log[0].rfind("talvoro: UI Automation unavailable: UIA: ", 0), 0u) << started->log[0];
  EXPECT_NE(started->log[0].find("0x"), std::string::npos) << started->log[0];
}

TEST(UiaComWin32, WalksAWindowOfKnownControls) {
  if (testing::under_wine())
    GTEST_SKIP() << "Wine has no UI Automation client: only real Windows checks this";
  testing::WindowThread form(make_form);
  ASSERT_TRUE(form.window());
  auto started = start_worker();
  ASSERT_TRUE(started->worker);
  RequestSender sender = (**started->worker).sender();
  os::WindowHandle h(reinterpret_cast<std::uintptr_t>(form.window()));
  auto walked = run_job<std::optional<std::vector<UiaElement>>>(
      sender,
      [h](UiaContext& context) -> std::optional<std::vector<UiaElement>> {
        auto w = walk_window(context, h, 3000, false);
        if (!w) return std::nullopt;
        return w->elements;
      },
      std::chrono::seconds(30));
  sender.reset();
  started->worker->reset();
  {
    std::lock_guard lock(started->m);
    EXPECT_TRUE(started->log.empty()) << started->log.front();
  }
  ASSERT_TRUE(walked);
  ASSERT_TRUE(*walked) << "the walk found no root";
  const std::vector<UiaElement>& elements = **walked;
  auto find = [&](const std::string& role, const std::string& name) -> const UiaElement* {
    auto at = std::find_if(elements.begin(), elements.end(),
                           [&](const UiaElement& e) { return e.role == role && e.name == name; });
    return at == elements.end() ? nullptr : &*at;
  };
  std::string all;
  for (const UiaElement& e : elements) all += e.role + ":" + e.name + " ";
  const UiaElement* button = find("button", "Press me");
  ASSERT_TRUE(button) << all;
  EXPECT_TRUE(button->interactive);
  const UiaElement* box = find("checkbox", "Check me");
  ASSERT_TRUE(box) << all;
  EXPECT_NE(std::find(box->states.begin(), box->states.end(), "checked"), box->states.end()) << all;
  auto edit =
      std::find_if(elements.begin(), elements.end(), [](const UiaElement& e) { return e.role == "edit"; });
  ASSERT_NE(edit, elements.end()) << all;
  EXPECT_EQ(edit->value.value_or(""), "typed text") << all;
  // Places on screen: the button lies inside the window.
  RECT r{};
  GetWindowRect(form.window(), &r);
  EXPECT_GE(button->rect.left, r.left);
  EXPECT_LE(button->rect.left, r.right);
}

}  // namespace
}  // namespace talvoro::uia
