#include "act/uia_click.h"

#include <cmath>

#include "base/unicode.h"
#include "base/utf.h"
#include "i18n/tr.h"
#include "os/input.h"
#include "targets/uia_job.h"
#include "uia/pattern_actions.h"

namespace talvoro::act {

namespace {

using tools::StepOutcome;

constexpr std::uint32_t kBmClick = 0x00F5;
constexpr std::size_t kClassUnits = 256;

std::string class_of(os::WindowHandle w) {
  return utf16_to_utf8(os::class_name(w, kClassUnits));
}

bool is_selection_role(std::string_view role) {
  return role == "tab" || role == "item" || role == "cell" || role == "treeitem";
}

// What the job carries: copies, since the map may be replaced while it waits in the queue.
struct ClickJob {
  std::string role;
  uia::SharedLiveElements live;
  std::uint64_t index = 0;
  std::uint32_t count = 1;
  os::WindowHandle window;
  map::LiveRect rect;
};

std::int32_t scaled(std::int32_t v, double scale) {
  double d = std::trunc(v / scale);
  if (std::isnan(d)) return 0;
  if (d > INT32_MAX) return INT32_MAX;
  if (d < INT32_MIN) return INT32_MIN;
  return static_cast<std::int32_t>(d);
}

// Windows Forms controls of this program's window ignore UI Automation clicks but take posted
// mouse messages at the element's centre.
bool posted_point_click(const ClickJob& job) {
  os::Point p{(job.rect.left + job.rect.right) >> 1, (job.rect.top + job.rect.bottom) >> 1};
  os::WindowHandle w = os::window_from_point(p);
  if (!w) return false;
  std::string cls = class_of(w);
  if (!cls.starts_with("WindowsForms10.")) return false;
  std::string lower = to_lower(cls);
  if (lower.find(".button.") != std::string::npos || lower.find(".edit.") != std::string::npos) return false;
  if (os::window_thread_process_id(w).process_id != os::window_thread_process_id(job.window).process_id)
    return false;
  std::optional<os::Point> client = os::screen_to_client(w, p);
  if (!client) return false;
  double scale = os::dpi_for_window(w) / 96.0;
  if (os::window_dpi_unaware(w) && scale > 1.0)
    *client = os::Point{scaled(client->x, scale), scaled(client->y, scale)};
  std::intptr_t lparam = static_cast<std::intptr_t>((static_cast<std::uint32_t>(client->y) << 16) |
                                                    (static_cast<std::uint32_t>(client->x) & 0xFFFF));
  return os::post_message(w, os::msg::kMouseMove, 0, lparam) &&
         os::post_message(w, os::msg::kLButtonDown, os::kMkLButton, lparam) &&
         os::post_message(w, os::msg::kLButtonUp, 0, lparam);
}

bool is_error_word(const std::string& word) {
  return word != "ok" && word != "timeout" && word != "none";
}

StepOutcome click_job(const ClickJob& job) {
  const uia::LiveElements& live = *job.live;
  if (is_selection_role(job.role)) {
    if (job.count == 2) {
      std::string word = uia::invoke_element(live, job.index);
      if (is_error_word(word)) return StepOutcome::failed("OSError: " + word);
      if (word == "none") return StepOutcome::needs_focus(i18n::tr("двойной клик — настоящей мышью"));
      return StepOutcome::done(i18n::tr("открыто (двойной клик)"));
    }
    std::string word = uia::select_element(live, job.index);
    if (is_error_word(word)) return StepOutcome::failed("OSError: " + word);
    if (word != "none") return StepOutcome::done(i18n::tr("выбрано"));
  } else if (job.count == 2) {
    return StepOutcome::needs_focus(i18n::tr("двойной клик — настоящей мышью"));
  }

  os::WindowHandle native = uia::element_window(live, job.index).value_or(os::WindowHandle{});
  if (job.role == "button") {
    os::WindowHandle button = classic_button_window(native);
    if (button && os::post_message(button, kBmClick, 0, 0)) return StepOutcome::done(i18n::tr("нажато"));
    os::WindowHandle root = os::ancestor(job.window, os::AncestorKind::Root);
    std::string cls = class_of(root ? root : job.window);
    if (cls == "ApplicationFrameWindow" || cls == "Windows.UI.Core.CoreWindow") {
      auto done = uia::legacy_default_action(live, job.index);
      if (done && *done) return StepOutcome::done(i18n::tr("нажато"));
    }
    if (!native && posted_point_click(job)) return StepOutcome::done(i18n::tr("нажато"));
  } else if ((job.role == "menuitem" || job.role == "splitbutton") && !native) {
    if (posted_point_click(job)) return StepOutcome::done(i18n::tr("нажато"));
  }

  for (auto call : {&uia::invoke_element, &uia::toggle_element, &uia::select_element}) {
    std::string word = call(live, job.index);
    if (is_error_word(word)) return StepOutcome::failed("OSError: " + word);
    if (word == "ok") return StepOutcome::done(i18n::tr("нажато"));
    if (word == "timeout")
      return StepOutcome::done(
          i18n::tr("нажато; программа ещё занята этим нажатием (скорее всего, открыла окно)"));
  }
  return StepOutcome::needs_focus(i18n::tr("у элемента нет действия UI Automation"));
}

}  // namespace

os::WindowHandle classic_button_window(os::WindowHandle window) {
  if (!window) return {};
  std::string cls = to_lower(class_of(window));
  if (cls == "button") return (os::window_style(window) & 0xE) == 0 ? window : os::WindowHandle{};
  if (cls.size() >= 12 && cls.starts_with("windowsforms"))
    return cls.find(".button.") != std::string::npos ? window : os::WindowHandle{};
  return {};
}

StepOutcome run_uia_click_job(map::Engine& engine, const map::LiveElement& element, std::uint32_t count) {
  ClickJob job{element.role, element.live, element.live_index, count, os::WindowHandle(element.window),
               element.rect};
  auto answer = run_act_job<StepOutcome>(
      engine, [job](uia::UiaContext&) { return click_job(job); }, uia::kElementJobTimeout);
  if (!answer) return StepOutcome::failed(job_miss_text(answer.error()));
  return std::move(*answer);
}

}  // namespace talvoro::act
