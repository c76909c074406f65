#pragma once
// The actions over the stand-in desktop: the map engine walking real element trees on a "uia"
// worker, and the actions' own jobs run on the test thread in the worker's place, so that their
// waits stay on the manual clock.

#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "../../../engine/tests/sim/map_uia_fixture.h"
#include "base/utf.h"
#include "blocklist/blocklist.h"
#include "catalogue/outcome.h"
#include "map/scan.h"
#include "os/sim/desktop.h"
#include "os/sim/uia_tree.h"

namespace talvoro::act::testing {

using map::WindowHandle;
using os::sim::add_child;
using os::sim::make_element;
using os::sim::SimElementPtr;
using tools::StepOutcome;

inline constexpr std::int32_t kButton = 50000, kCheckBox = 50002, kComboBox = 50003, kEdit = 50004,
                              kListItem = 50007, kList = 50008, kMenu = 50009, kMenuBar = 50010,
                              kMenuItem = 50011, kSpinner = 50016, kTabItem = 50019, kText = 50020,
                              kTree = 50023, kTreeItem = 50024, kDoc = 50030, kWindow = 50032, kPane = 50033;

// "NeedsFocus(…)", "Failed(…)" or the done text.
inline std::string text_of(const StepOutcome& o) {
  switch (o.kind) {
    case StepOutcome::Kind::NeedsFocus:
      return "NeedsFocus(" + o.text + ")";
    case StepOutcome::Kind::Failed:
      return "Failed(" + o.text + ")";
    case StepOutcome::Kind::Done:
      return o.text;
  }
  return "";
}

class ActTest : public map::testing::MapOverUiaWorker {
 protected:
  enum class Jobs { Run, Refused, Ignored };

  void SetUp() override {
    MapOverUiaWorker::SetUp();
    os::uia::UiaThreadMark mark;
    auto made = uia::set_up_context([] { return os::uia::create_automation(); });
    ASSERT_TRUE(made);
    job_context_ = std::make_shared<uia::UiaContext>(std::move(*made));
    // The input layer asks the blocklist itself: the map must agree with it.
    blocklist::rebuild_blocklist({});
    engine().ports.is_blocked_app = [](std::string_view exe) { return blocklist::is_blocked_app(exe); };
    engine().ports.send_uia_job = [this, context = job_context_](uia::UiaJob job) {
      ++jobs_sent;
      if (jobs == Jobs::Refused) return false;
      if (jobs == Jobs::Ignored) return true;  // taken and never answered
      os::uia::UiaThreadMark mark;
      if (job.wanted()) job(*context);
      return true;
    };
  }
  void TearDown() override {
    engine().ports.send_uia_job = nullptr;
    blocklist::rebuild_blocklist({});
    {
      os::uia::UiaThreadMark mark;
      job_context_.reset();
    }
    MapOverUiaWorker::TearDown();
  }

  // A top-level window of its own process with an element tree under a root named like it.
  WindowHandle add_app(const std::string& title, const std::string& exe, os::Rect rect,
                       const std::string& cls = "AppWindow") {
    WindowHandle w = add_window(title, exe, rect, cls);
    os::sim::set_element_tree(os::WindowHandle(w), make_element(kWindow, title, rect));
    return w;
  }
  SimElementPtr root(WindowHandle w) { return os::sim::element_tree(os::WindowHandle(w)); }
  SimElementPtr add(const SimElementPtr& parent, std::int32_t type, std::string name, os::Rect rect) {
    return add_child(parent, make_element(type, std::move(name), rect));
  }
  // The screen changed: the next read rescans.
  void changed() { ++fake().change_seq; }
  void rescan() {
    changed();
    map::scan_screen(engine(), false, std::nullopt, false);
  }

  std::string id_of(const std::string& name) {
    std::lock_guard lock(engine().state_lock);
    if (!engine().state.info) return "";
    for (const auto& e : engine().state.info->elements)
      if (e.name == name) return e.id;
    return "";
  }

  Jobs jobs = Jobs::Run;
  int jobs_sent = 0;

 private:
  std::shared_ptr<uia::UiaContext> job_context_;
};

}  // namespace talvoro::act::testing
