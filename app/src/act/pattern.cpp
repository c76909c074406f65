#include "act/pattern.h"

#include "act/behind.h"
#include "act/settle.h"
#include "act/uia_click.h"
#include "base/quoting.h"
#include "base/unicode.h"
#include "base/utf.h"
#include "config/element_source.h"
#include "i18n/tr.h"
#include "inputs/input_guard.h"
#include "os/input.h"
#include "targets/guards.h"
#include "targets/uia_job.h"
#include "uia/hresult_text.h"
#include "uia/pattern_actions.h"

namespace talvoro::act {

namespace {

constexpr std::uint32_t kBmClick = 0x00F5;
constexpr std::uint32_t kCbFindStringExact = 0x0158;
constexpr std::uint32_t kCbGetCurSel = 0x0147;
constexpr std::uint32_t kCbSetCurSel = 0x014E;
constexpr std::uint32_t kWmCommand = 0x0111;
constexpr std::uintptr_t kCbnSelChange = 1;
constexpr std::uint32_t kComboTimeoutMs = 300;

struct PatternJob {
  std::string word;
  std::string role;
  std::string value;
  uia::SharedLiveElements live;
  std::uint64_t index = 0;
};

bool is_error_word(const std::string& word) {
  return word != "ok" && word != "timeout" && word != "none";
}

std::string scroll_into_view_word(const uia::LiveElements& live, std::uint64_t index) {
  if (index >= live.size() || !live[index]) return std::string(uia::kNoSuchElement);
  std::optional<os::uia::ComStatus> status = live[index]->scroll_into_view();
  if (!status) return "none";
  if (status->ok()) return "ok";
  if (status->hr == os::uia::kUiaTimeout) return "timeout";
  return uia::hresult_text(*status);
}

StepOutcome simple_pattern(const std::string& word, const std::string& answer, std::string_view done) {
  if (is_error_word(answer)) return StepOutcome::failed("OSError: " + answer);
  if (answer == "none") return StepOutcome::failed("RuntimeError: element does not support " + word);
  return StepOutcome::done(std::string(done));
}

StepOutcome set_value_job(uia::UiaContext& context, const PatternJob& job) {
  const uia::LiveElements& live = *job.live;
  if (job.role == "combo") {
    os::WindowHandle native = uia::element_window(live, job.index).value_or(os::WindowHandle{});
    int r = set_classic_combo(native, job.value);
    if (r == 0)
      return StepOutcome::failed("RuntimeError: no item '" + job.value +
                                 "' in this list; read its items (click it open) and give one exactly");
    if (r == 1) return StepOutcome::done("value set");
  }
  bool has_value =
      job.index < live.size() && live[job.index] && live[job.index]->offers(os::uia::Pattern::Value);
  if (job.role == "combo") {
    auto selected = uia::select_item_by_text(live, *context.automation, job.index, job.value);
    if (!selected) return StepOutcome::failed("OSError: " + selected.error());
    if (*selected == uia::kItemNotFound)
      return StepOutcome::failed("RuntimeError: no item '" + job.value +
                                 "' in this list; open it (click) to see its items");
    if (*selected == uia::kItemSelected) return StepOutcome::done("value set");
  }
  if (!has_value)
    return StepOutcome::failed("RuntimeError: element does not support set_value; use type_text");
  std::string answer = uia::set_element_value(live, job.index, job.value);
  if (is_error_word(answer)) return StepOutcome::failed("OSError: " + answer);
  return StepOutcome::done("value set");
}

StepOutcome pattern_job(uia::UiaContext& context, const PatternJob& job) {
  const uia::LiveElements& live = *job.live;
  const std::string& w = job.word;
  if (w == "focus") {
    auto focused = uia::focus_element(live, job.index);
    if (!focused) return StepOutcome::failed("OSError: " + focused.error());
    return StepOutcome::done("focused");
  }
  if (w == "invoke") {
    if (job.role == "button") {
      os::WindowHandle native = uia::element_window(live, job.index).value_or(os::WindowHandle{});
      os::WindowHandle button = classic_button_window(native);
      if (button && os::post_message(button, kBmClick, 0, 0)) return StepOutcome::done("invoked");
    }
    std::string answer = uia::invoke_element(live, job.index);
    if (answer == "ok") return StepOutcome::done("invoked");
    if (answer == "timeout")
      return StepOutcome::done("invoked; the app is still busy with it (it probably opened a window)");
    if (answer == "none")
      return StepOutcome::failed("RuntimeError: element does not support invoke; use click");
    return StepOutcome::failed("OSError: " + answer);
  }
  if (w == "toggle") return simple_pattern(w, uia::toggle_element(live, job.index), "toggled");
  if (w == "expand")
    return simple_pattern(w, uia::expand_collapse_element(live, job.index, true), "expanded");
  if (w == "collapse")
    return simple_pattern(w, uia::expand_collapse_element(live, job.index, false), "collapsed");
  if (w == "select") return simple_pattern(w, uia::select_element(live, job.index), "selected");
  if (w == "scroll_into_view")
    return simple_pattern(w, scroll_into_view_word(live, job.index), "scrolled into view");
  if (w == "set_value") return set_value_job(context, job);
  return StepOutcome::failed("ValueError: unknown action " + echo_cut(w));
}

}  // namespace

int set_classic_combo(os::WindowHandle w, const std::string& text) {
  if (!w) return 2;
  if (to_lower(utf16_to_utf8(os::class_name(w, 256))).find("combobox") == std::string::npos) return 2;
  auto index = os::send_message_timeout_text(w, kCbFindStringExact, static_cast<std::uintptr_t>(-1),
                                             utf8_to_utf16(text), kComboTimeoutMs);
  if (!index || *index < 0) return 0;
  auto current = os::send_message_timeout(w, kCbGetCurSel, 0, 0, kComboTimeoutMs);
  if (!current || *current != *index)
    os::send_message_timeout(w, kCbSetCurSel, static_cast<std::uintptr_t>(*index), 0, kComboTimeoutMs);
  // The dialog learns of it as if the user had chosen the item.
  if (os::WindowHandle parent = os::window_parent(w)) {
    std::uintptr_t id = os::dialog_control_id(w) & 0xFFFF;
    os::post_message(parent, kWmCommand, (kCbnSelChange << 16) | id, static_cast<std::intptr_t>(w.value));
  }
  return 1;
}

StepOutcome run_pattern_action(Engine& engine, const LiveElement& element, const std::string& word,
                               const std::string& value) {
  if (element.live_index == map::kNoLiveIndex || !element.live || element.source != "uia")
    return StepOutcome::failed("RuntimeError: element has no live reference (OCR element?)");
  if (vision_only())
    return StepOutcome::needs_focus(i18n::tr("в режиме «Только скриншоты» нет действий Accessibility"));
  PatternJob job{word, element.role, value, element.live, element.live_index};
  auto answer = run_act_job<StepOutcome>(
      engine, [job](uia::UiaContext& c) { return pattern_job(c, job); }, uia::kElementJobTimeout);
  if (!answer) return StepOutcome::failed(job_miss_text(answer.error()));
  return std::move(*answer);
}

Outcome<PatternDone> pattern_action_background(Engine& engine, const LiveElement& element,
                                               const std::string& word, const std::string& value,
                                               bool observe) {
  // The job may pull its window forward, over a game whose anti-cheat service watches the front.
  if (auto allowed = inputs::check_input_allowed(); !allowed)
    return tl::unexpected(StepOutcome::failed(allowed.error().text()));
  if (auto own = inputs::check_not_own_window(os::WindowHandle(element.window)); !own)
    return tl::unexpected(StepOutcome::failed(own.error().text()));
  InputBaseline base = input_baseline(engine, observe);
  std::uint64_t change_seq_before = engine.ports.current_change_seq();
  engine.ports.keep_capture_active();
  map::WindowHandle fg = engine.ports.foreground_top_window();
  map::WindowHandle target = element.window;
  auto attempt = [&] {
    // The blocklist may have changed since the map was read.
    if (is_blocked_window(engine, target)) return tools::blocked_application_error();
    return run_pattern_action(engine, element, word, value);
  };
  StepOutcome outcome;
  if (fg == 0 || target == 0 || target == fg || !engine.ports.is_window(target) ||
      is_blocked_window(engine, target)) {
    outcome = attempt();
  } else {
    outcome = run_behind(engine, target, fg, attempt);
  }
  if (outcome.kind != StepOutcome::Kind::Done) return tl::unexpected(outcome);
  if (observe) {
    settle_and_rescan(engine, change_seq_before, base.still_timeout);
  } else {
    mark_pending(engine, change_seq_before);
  }
  return PatternDone{base.seq_before, outcome.text};
}

}  // namespace talvoro::act
