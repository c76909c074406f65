// type_text: where the text goes, the open menu closed first, date fields typed part by part, and
// the two ways of typing the action road chooses between: in the background (posted characters to
// Chromium and Tk windows, the UI Automation value elsewhere) or with the real keyboard.

#include <algorithm>
#include <chrono>
#include <mutex>

#include <fmt/format.h>

#include "act/actions.h"
#include "act/keys.h"
#include "act/observation.h"
#include "act/road.h"
#include "base/unicode.h"
#include "base/utf.h"
#include "config/element_source.h"
#include "i18n/tr.h"
#include "inputs/background_focus.h"
#include "inputs/key_names.h"
#include "inputs/keyboard_time.h"
#include "inputs/posted_input.h"
#include "inputs/real_input.h"
#include "journal/agent_focus.h"
#include "map/freshness.h"
#include "map/scan.h"
#include "os/files.h"
#include "targets/guards.h"
#include "targets/uia_job.h"
#include "uia/pattern_actions.h"
#include "wm/window_info.h"
#include "wm/z_order.h"

namespace talvoro::act {

namespace {

using std::chrono::milliseconds;

constexpr std::string_view kTypingRoles[] = {"edit", "combo", "doc", "date"};
constexpr auto kFieldJobTimeout = std::chrono::seconds(10);
constexpr auto kCheckJobTimeout = std::chrono::seconds(2);
constexpr auto kAfterClick = milliseconds(50);
constexpr auto kPoll = milliseconds(10);
constexpr auto kFocusWatch = milliseconds(150);
constexpr auto kFieldSettle = milliseconds(500);
constexpr auto kFieldSteady = milliseconds(100);
constexpr std::size_t kFieldUnits = 1 << 20;
constexpr std::uint32_t kFieldAnswerMs = 300;
constexpr int kMenuEscapes = 3;

const char* kNoIdText = "ввод в фоновое окно на Windows только в поле с id";

bool has_live_reference(const LiveElement& e) {
  return e.live_index != map::kNoLiveIndex && e.live && e.source == "uia";
}

std::optional<StepOutcome> failed(const Result<void>& r) {
  if (r) return std::nullopt;
  return StepOutcome::failed(r.error().text());
}

StepOutcome set_value_attempt(Engine& engine, const std::optional<LiveElement>& target,
                              const std::string& text, bool clear) {
  if (!target || !has_live_reference(*target)) return StepOutcome::needs_focus(i18n::tr(kNoIdText));
  if (vision_only())
    return StepOutcome::needs_focus(i18n::tr("в режиме «Только скриншоты» нет действий Accessibility"));
  // The blocklist may have changed since the map was read.
  if (is_blocked_window(engine, target->window)) return tools::blocked_application_error();
  auto answer = run_act_job<StepOutcome>(
      engine,
      [text, clear, live = target->live, index = target->live_index](uia::UiaContext&) {
        std::string value = text;
        if (!clear) {
          auto current = uia::get_element_value(*live, index);
          if (!current) return StepOutcome::failed("OSError: " + current.error());
          value = current->value_or(std::string()) + text;
        }
        std::string word = uia::set_element_value(*live, index, value);
        if (word == "none")
          return StepOutcome::needs_focus(i18n::tr("поле не принимает значение через UI Automation"));
        if (word != "ok" && word != "timeout") return StepOutcome::failed("OSError: " + word);
        return StepOutcome::done(i18n::tr("значение записано"));
      },
      kFieldJobTimeout);
  if (!answer) return StepOutcome::failed(job_miss_text(answer.error()));
  return std::move(*answer);
}

std::optional<std::string> read_field_value(Engine& engine, const LiveElement& field) {
  auto answer = run_act_job<std::optional<std::string>>(
      engine,
      [live = field.live, index = field.live_index](uia::UiaContext&) -> std::optional<std::string> {
        auto value = uia::get_element_value(*live, index);
        if (!value) return std::nullopt;
        return *value;
      },
      kCheckJobTimeout);
  if (!answer) return std::nullopt;
  return *answer;
}

StepOutcome clear_field_background(Engine& engine, os::WindowHandle window, const LiveElement& target) {
  const bool can_check = has_live_reference(target);
  std::string kept;
  for (int pass = 1; pass <= 2; ++pass) {
    if (auto r = inputs::send_keys("ctrl+a", 1, 0.0, window); !r) return input_error_outcome(r.error());
    if (auto r = inputs::send_keys("delete", 1, 0.0, window); !r) return input_error_outcome(r.error());
    if (!can_check || vision_only()) return StepOutcome::done("");
    std::optional<std::string> value = read_field_value(engine, target);
    if (!value || value->empty()) return StepOutcome::done("");
    // The count only: the field may hold a password or other private text.
    os::write_stderr("talvoro: type_text: the field kept " + std::to_string(utf8_length(*value)) +
                     " characters\n");
    kept = std::move(*value);
  }
  if (!vision_only()) {
    auto cleared = run_act_job<bool>(
        engine,
        [live = target.live, index = target.live_index](uia::UiaContext&) {
          return uia::set_element_value(*live, index, "") == "ok";
        },
        kCheckJobTimeout);
    if (cleared && *cleared) return StepOutcome::done("");
  }
  if (auto r = inputs::send_keys("end", 1, 0.0, window); !r) return input_error_outcome(r.error());
  if (auto r = inputs::send_keys("backspace", static_cast<std::int32_t>(utf8_length(kept)), 0.0, window); !r)
    return input_error_outcome(r.error());
  return StepOutcome::done("");
}

// Focuses the field through UI Automation; a window it pulls forward goes back behind the user's.
std::optional<StepOutcome> focus_field(Engine& engine, const LiveElement& target) {
  if (!has_live_reference(target)) return StepOutcome::needs_focus(i18n::tr(kNoIdText));
  map::WindowHandle fg_before = engine.ports.foreground_top_window();
  if (vision_only())
    return StepOutcome::needs_focus(i18n::tr("в режиме «Только скриншоты» нет действий Accessibility"));
  auto answer = run_act_job<std::optional<std::string>>(
      engine,
      [live = target.live, index = target.live_index](uia::UiaContext&) -> std::optional<std::string> {
        auto focused = uia::focus_element(*live, index);
        if (!focused) return focused.error();
        return std::nullopt;
      },
      kFieldJobTimeout);
  if (!answer) return StepOutcome::failed(job_miss_text(answer.error()));
  if (*answer) return StepOutcome::failed("OSError: " + **answer);
  os::SteadyTime until = os::clock().now() + kFocusWatch;
  while (engine.ports.foreground_top_window() == fg_before && os::clock().now() < until)
    os::clock().sleep_for(kPoll);
  if (fg_before != 0 && engine.ports.foreground_top_window() != fg_before &&
      engine.ports.is_window(fg_before) && !is_blocked_window(engine, fg_before))
    wm::bring_to_front(os::WindowHandle(fg_before));
  return std::nullopt;
}

struct Typing {
  std::optional<LiveElement> target;
  std::optional<std::string> target_id;
  std::vector<LiveElement> parts;
  map::WindowHandle window = 0;
  std::string text;
  bool date = false;
  bool enter = false;
  bool clear = false;
  std::optional<std::size_t> kept;       // the characters the field holds of the text, when fewer
  std::optional<inputs::TypedText> cut;  // the real keyboard's time ran out before the text's end
  map::WindowHandle sent_to = 0;         // the window in front when the real keyboard typed
};

// Types with the real keyboard; a text cut short by the keyboard's time is kept in `t.cut`.
std::optional<StepOutcome> type_real(Typing& t, std::string_view text) {
  Result<inputs::TypedText> typed = inputs::type_text_real(text);
  if (!typed) return StepOutcome::failed(typed.error().text());
  if (typed->cut) t.cut = *typed;
  return std::nullopt;
}

// What the field with the keyboard focus holds: its UI Automation Value, else a classic edit
// control's text; none when neither can be read.
std::optional<std::string> focused_field_text(Engine& engine, map::WindowHandle window) {
  if (!vision_only()) {
    auto answer = run_act_job<std::optional<std::string>>(
        engine,
        [](uia::UiaContext& c) -> std::optional<std::string> {
          os::uia::ElementRef focused = c.automation->focused_element();
          // A password field's text is never read.
          if (!focused || focused->cached_properties().is_password.value_or(false)) return std::nullopt;
          return focused->current_value();
        },
        kCheckJobTimeout);
    if (answer && *answer) return **answer;
  }
  os::WindowHandle focus =
      os::gui_thread_focus(os::window_thread_process_id(os::WindowHandle(window)).thread_id);
  if (!focus) return std::nullopt;
  std::string cls = to_lower(engine.ports.window_class(focus.value));
  constexpr std::int64_t kEsPassword = 0x20;
  if ((cls != "edit" && !cls.starts_with("richedit")) || (os::window_style(focus) & kEsPassword))
    return std::nullopt;
  std::optional<std::u16string> text = os::window_text_message(focus, kFieldUnits, kFieldAnswerMs);
  if (!text) return std::nullopt;
  std::string utf8 = utf16_to_utf8(*text);
  // An edit control keeps its line breaks as CR LF.
  std::string field;
  field.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size(); ++i)
    if (!(utf8[i] == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n')) field += utf8[i];
  return field;
}

// The characters of `typed`, in order, that `field` holds.
std::size_t characters_found(std::string_view field, std::string_view typed) {
  std::size_t found = 0, at = 0, pos = 0;
  while (pos < typed.size()) {
    std::size_t begin = pos;
    next_code_point(typed, pos);
    std::size_t hit = field.find(typed.substr(begin, pos - begin), at);
    if (hit == std::string_view::npos) continue;
    ++found;
    at = hit + (pos - begin);
  }
  return found;
}

// Waits until the field holds the typed text (the window may take the input a moment later), at
// most half a second or until it stops changing; the characters it kept when fewer than typed.
std::optional<std::size_t> characters_kept(Engine& engine, map::WindowHandle window,
                                           const std::string& before, const std::string& typed) {
  const std::string expected = before + typed;
  os::SteadyTime until = os::clock().now() + kFieldSettle, steady_since = os::clock().now();
  std::optional<std::string> last;
  for (;;) {
    std::optional<std::string> now = focused_field_text(engine, window);
    if (!now) return std::nullopt;
    if (*now == expected || now->ends_with(typed)) return std::nullopt;
    if (now != last) {
      last = now;
      steady_since = os::clock().now();
    }
    if (os::clock().now() >= until || os::clock().now() - steady_since >= kFieldSteady) break;
    os::clock().sleep_for(kPoll);
  }
  std::string_view field(*last);
  if (field.starts_with(before)) field.remove_prefix(before.size());
  return characters_found(field, typed);
}

StepOutcome background_type_attempt(Engine& engine, const Typing& t) {
  os::WindowHandle window(t.window);
  const bool hint_accepts = t.window != 0 && inputs::accepts_posted_keys(window);
  if (t.enter && !hint_accepts)
    return StepOutcome::needs_focus(i18n::tr("Enter в фоновое окно на этой системе не поддерживается"));
  map::WindowHandle field_window = t.target ? t.target->window : t.window;
  if (field_window == 0) return StepOutcome::needs_focus(i18n::tr("не понятно, в какое окно вводить"));
  map::set_acted_window(engine, field_window);
  os::WindowHandle fw(field_window);

  StepOutcome outcome;
  if (!inputs::accepts_posted_keys(fw)) {
    outcome = set_value_attempt(engine, t.target, t.text, t.clear);
  } else if (!t.target) {
    outcome = inputs::post_text(engine, fw, t.text, t.clear);
  } else {
    std::string cls = engine.ports.window_class(field_window);
    const bool chromium = cls.starts_with("Chrome_WidgetWin");
    std::optional<StepOutcome> decided;
    if (!chromium) {
      StepOutcome tried = set_value_attempt(engine, t.target, t.text, t.clear);
      if (tried.kind != StepOutcome::Kind::NeedsFocus) decided = tried;
    }
    if (decided) {
      outcome = *decided;
    } else {
      inputs::BackgroundFocus focus = inputs::begin_background_focus(fw);
      std::optional<StepOutcome> stop;
      if (chromium && engine.ports.foreground_top_window() != field_window) {
        const map::LiveRect& r = t.target->rect;
        Result<bool> posted = inputs::post_click(fw, (r.left + r.right) >> 1, (r.top + r.bottom) >> 1);
        if (!posted) {
          stop = StepOutcome::failed(posted.error().text());
        } else if (!*posted) {
          stop = StepOutcome::needs_focus(i18n::tr("поле за краем окна — прокрутите к нему"));
        }
      } else {
        stop = focus_field(engine, *t.target);
      }
      if (!stop && t.clear) {
        StepOutcome c = clear_field_background(engine, fw, *t.target);
        if (c.kind != StepOutcome::Kind::Done) stop = c;
      }
      outcome = stop ? *stop : inputs::post_text(engine, fw, t.text, false);
    }
  }

  if (outcome.kind == StepOutcome::Kind::Done && t.enter) {
    StepOutcome k = background_keys_attempt(engine, t.window, "enter", 1);
    if (k.kind != StepOutcome::Kind::Done) return k;
  }
  return outcome;
}

// The runs of ASCII digits.
std::vector<std::string> digit_groups(std::string_view text) {
  std::vector<std::string> groups;
  std::string run;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      run.push_back(c);
    } else if (!run.empty()) {
      groups.push_back(std::move(run));
      run.clear();
    }
  }
  if (!run.empty()) groups.push_back(std::move(run));
  return groups;
}

std::optional<StepOutcome> real_type(Engine& engine, Typing& t) {
  if (!t.date) {
    if (t.target_id) {
      auto p = target_point(engine, t.target_id, std::nullopt, std::nullopt);
      if (!p) return p.error();
      if (auto e = failed(inputs::real_click(p->x, p->y, "left", 1))) return e;
      os::clock().sleep_for(kAfterClick);
    }
    if (t.clear) {
      if (auto e = failed(inputs::send_keys("ctrl+a", 1, 0.0, std::nullopt))) return e;
      if (auto e = failed(inputs::send_keys("delete", 1, 0.0, std::nullopt))) return e;
    }
    // Read back where the field can be read (a Tab would move on to the next field).
    std::optional<std::string> before;
    if (t.text.find('\t') == std::string::npos) before = focused_field_text(engine, t.window);
    // The keys reach whatever is in front now, which the answer names: a dialog may have closed
    // since the call chose its window.
    t.sent_to = engine.ports.foreground_top_window();
    if (auto e = type_real(t, t.text)) return e;
    if (t.cut) return std::nullopt;
    // Before the window goes back behind the user's: the input it has not taken yet is not lost.
    if (before) t.kept = characters_kept(engine, t.window, *before, t.text);
  } else {
    std::vector<std::string> groups = digit_groups(t.text);
    if (!t.parts.empty()) {
      const map::LiveRect& r = t.parts.front().rect;
      if (auto e = failed(inputs::real_click((r.left + r.right) >> 1, (r.top + r.bottom) >> 1, "left", 1)))
        return e;
      os::clock().sleep_for(kAfterClick);
      for (std::size_t i = 0; i < t.parts.size() && i < groups.size(); ++i) {
        std::string name = to_lower(t.parts[i].name);
        std::size_t width =
            name.find("год") != std::string::npos || name.find("year") != std::string::npos ? 4 : 2;
        std::string typed = groups[i];
        if (typed.size() < width) typed.insert(0, width - typed.size(), '0');
        if (auto e = type_real(t, typed)) return e;
        if (t.cut) return std::nullopt;
      }
    } else if (t.target) {
      const map::LiveRect& r = t.target->rect;
      std::int32_t dx = std::clamp((r.right - r.left) / 10, 6, 14);
      if (auto e = failed(inputs::real_click(r.left + dx, (r.top + r.bottom) >> 1, "left", 1))) return e;
      os::clock().sleep_for(kAfterClick);
      for (std::size_t i = 0; i < groups.size(); ++i) {
        if (auto e = type_real(t, groups[i])) return e;
        if (t.cut) return std::nullopt;
        if (i + 1 < groups.size())
          if (auto e = failed(inputs::send_keys("right", 1, 0.0, std::nullopt))) return e;
      }
    }
  }
  if (t.enter)
    if (auto e = failed(inputs::send_keys("enter", 1, 0.0, std::nullopt))) return e;
  return std::nullopt;
}

bool is_date_part_spinner(const LiveElement& candidate, const LiveElement& field) {
  return candidate.window == field.window && candidate.role == "spinner" &&
         candidate.name.size() > field.name.size() && candidate.name.ends_with(field.name);
}

}  // namespace

bool window_in_menu_mode(Engine& engine, map::WindowHandle window) {
  // The window's GUI thread knows its menu state even where the map shows nothing of it (a menu
  // bar left in keyboard mode after Escape closed its popup, a program without UI Automation).
  constexpr std::uint32_t kMenuFlags =
      os::gui_flag::kInMenuMode | os::gui_flag::kPopupMenuMode | os::gui_flag::kSystemMenuMode;
  os::ThreadId thread = os::window_thread_process_id(os::WindowHandle(window)).thread_id;
  if (thread != 0 && (os::gui_thread_flags(thread) & kMenuFlags) != 0) return true;
  map::scan_screen(engine, false, std::nullopt, false);
  std::string exe = to_lower(engine.ports.window_app_name(window));
  std::lock_guard lock(engine.state_lock);
  if (!engine.state.info) return false;
  for (const LiveElement& e : engine.state.info->elements) {
    if (e.window != window || (e.role != "menuitem" && e.role != "menubar")) continue;
    if (std::find(e.states.begin(), e.states.end(), "focus") != e.states.end()) return true;
  }
  for (const map::WindowRecord& w : engine.state.map.windows)
    if (!w.minimized && engine.ports.window_class(w.handle) == "#32768" && to_lower(w.exe) == exe)
      return true;
  return false;
}

StepOutcome type_text_action(Engine& engine, const tools::TypeTextArgs& args) {
  if (auto refused = check_read_only()) return *refused;
  auto resolved = resolve_query_target(engine, args.target, args.query, args.wait, kTypingRoles);
  if (!resolved) return resolved.error();
  std::string note = resolved->description;

  Typing t;
  t.text = args.text;
  t.enter = args.enter;
  t.clear = args.clear;
  t.target_id = resolved->id;
  if (!resolved->id) {
    map::WindowHandle acted = map::acted_window(engine);
    map::WindowHandle chosen =
        acted != 0 && engine.ports.is_window(acted) ? acted : engine.ports.foreground_top_window();
    // A window waiting for its own modal dialog (Save As) loses keys sent to it: the dialog takes them.
    t.window = wm::window_taking_keys(os::WindowHandle(chosen)).value;
    if (t.window != 0 && window_in_menu_mode(engine, t.window)) {
      bool closed = false;
      for (int i = 0; i < kMenuEscapes && !closed; ++i) {
        auto escaped = press_escape(engine, t.window, i18n::tr("закрыть меню перед вводом"));
        if (!escaped) return escaped.error();
        os::clock().sleep_for(milliseconds(150));
        closed = !window_in_menu_mode(engine, t.window);
      }
      if (!closed)
        return StepOutcome::failed(
            "ToolError: the window is in menu mode and Escape does not leave it: typing now would trigger "
            "menu "
            "shortcuts. Click into the text field first (type_text with target / query).");
      note = prepend_match_description(
          note, "(closed an open menu first: the text would have gone to it as shortcuts)");
    }
  } else {
    auto element = find_element_by_id(engine, *resolved->id);
    if (!element) return element.error();
    t.window = element->window;
    t.date = element->role == "date";
    if (element->role == "edit" && !element->name.empty()) {
      map::refresh_map_if_stale(engine, false, false, std::nullopt);
      std::lock_guard lock(engine.state_lock);
      if (engine.state.info)
        for (const LiveElement& e : engine.state.info->elements)
          if (is_date_part_spinner(e, *element)) t.parts.push_back(e);
      std::stable_sort(t.parts.begin(), t.parts.end(),
                       [](const LiveElement& a, const LiveElement& b) { return a.rect.left < b.rect.left; });
      t.date = t.date || !t.parts.empty();
    }
    t.target = std::move(*element);
  }

  const std::size_t n = utf8_length(args.text);
  // Written as one value, a Tab or a line break would land in the field as a character; on the
  // keyboard a Tab moves to the next field, as the agent means.
  const bool moves = inputs::text_moves_between_fields(args.text);
  RoadRequest request;
  request.observe = args.observe;
  if (!t.date && !moves) request.background = [&engine, &t] { return background_type_attempt(engine, t); };
  request.real_input = [&engine, &t] { return real_type(engine, t); };
  request.target = t.window;
  request.what = i18n::tr("ввод текста ({v1} симв.)", {{"v1", std::to_string(n)}});
  request.why = t.date  ? i18n::tr("поле даты принимает дату только с клавиатуры, по частям")
                : moves ? i18n::tr("Tab и перевод строки в тексте — только настоящей клавиатурой")
                        : std::string();
  request.bring_forward = true;
  request.allow_hidden = !t.target;
  request.window_named = t.target.has_value();
  auto road = run_action(engine, std::move(request));
  if (!road) return road.error();
  if (args.text.find('\t') != std::string::npos) {
    journal::forget_agent_focus(t.target ? t.target->window : t.window);
  } else if (t.target) {
    journal::note_agent_focus(*t.target);
  }
  std::string into = t.target ? "" : into_window(engine, t.sent_to != 0 ? t.sent_to : t.window);
  const std::string count = t.cut ? fmt::format("{} of {}", t.cut->chars, n) : std::to_string(n);
  std::string text = "typed " + count + " chars" + into + " " + road->note;
  if (t.kept && *t.kept < n) text += "; the field kept " + std::to_string(*t.kept);
  if (t.cut)
    text += fmt::format("; the text was cut: {}; type the rest in another call",
                        inputs::keyboard_bound_text(t.cut->batch_bound));
  text = append_observation(engine, text, road->seq_before, args.observe);
  return StepOutcome::done(prepend_match_description(note, text));
}

}  // namespace talvoro::act
