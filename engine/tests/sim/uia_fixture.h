#pragma once
// A stand-in desktop with one application window and its element tree, walked as the "uia"
// thread would walk it.

#include <gtest/gtest.h>

#include "os/sim/desktop.h"
#include "os/sim/uia_tree.h"
#include "uia/walk.h"
#include "uia/worker.h"

namespace talvoro::testing {

using os::sim::add_child;
using os::sim::make_element;
using os::sim::SimElementPtr;

inline constexpr std::int32_t kButton = 50000, kCheckBox = 50002, kEdit = 50004, kImage = 50006,
                              kItem = 50007, kList = 50008, kMenuItem = 50011, kScrollBar = 50014,
                              kText = 50020, kTreeItem = 50024, kGroup = 50026, kThumb = 50027, kDoc = 50030,
                              kWindow = 50032, kPane = 50033, kSeparator = 50038, kToolBar = 50021;

class UiaDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    os::sim::desktop().reset();
    os::sim::automation_behaviour() = {};
    app = add_window(u"App", u"AppClass", {0, 0, 800, 600}, 10);
    root = os::sim::element_tree(app);
    if (!root) {
      root = make_element(kWindow, "App", {0, 0, 800, 600});
      os::sim::set_element_tree(app, root);
    }
    context = uia::set_up_context([] { return os::uia::create_automation(); });
    ASSERT_TRUE(context);
  }
  void TearDown() override {
    context = {};
    os::sim::desktop().reset();
  }

  os::WindowHandle add_window(std::u16string title, std::u16string cls, os::Rect rect, os::ProcessId pid) {
    os::sim::SimWindow w;
    w.title = std::move(title);
    w.class_name = std::move(cls);
    w.rect = rect;
    w.pid = pid;
    return os::sim::desktop().add_window(std::move(w));
  }

  // Puts a window in front of all others.
  os::WindowHandle add_window_on_top(std::u16string title, std::u16string cls, os::Rect rect,
                                     os::ProcessId pid) {
    os::WindowHandle h = add_window(std::move(title), std::move(cls), rect, pid);
    os::sim::desktop().set_window_pos(h, os::kHwndTop, 0, 0, 0, 0, os::swp::kNoMove | os::swp::kNoSize);
    return h;
  }

  SimElementPtr add(const SimElementPtr& parent, std::int32_t type, std::string name, os::Rect rect) {
    return add_child(parent, make_element(type, std::move(name), rect));
  }

  std::optional<uia::WalkResult> walk(std::size_t limit = 3000, bool covered = true) {
    return uia::walk_window(*context, app, limit, covered);
  }

  std::vector<std::string> names(std::size_t limit = 3000, bool covered = true) {
    std::vector<std::string> out;
    if (auto r = walk(limit, covered))
      for (auto& e : r->elements) out.push_back(e.role + ":" + e.name);
    return out;
  }

  os::uia::UiaThreadMark mark;
  os::WindowHandle app;
  SimElementPtr root;
  tl::expected<uia::UiaContext, os::uia::ComStatus> context = tl::unexpected(os::uia::ComStatus{});
};

}  // namespace talvoro::testing
