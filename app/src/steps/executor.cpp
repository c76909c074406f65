#include "steps/executor.h"

#include <functional>
#include <mutex>
#include <optional>
#include <utility>

#include "act/actions.h"
#include "answer/show_answer.h"
#include "catalogue/args_apps.h"
#include "catalogue/args_batch.h"
#include "catalogue/args_highlight.h"
#include "catalogue/args_input.h"
#include "catalogue/args_notice.h"
#include "catalogue/args_pointer.h"
#include "catalogue/args_reading.h"
#include "catalogue/step_args.h"
#include "config/switches.h"
#include "journal/journal.h"
#include "launch/open_tool.h"
#include "overlay/highlight_tool.h"
#include "overlay/overlay_service.h"
#include "presence/presence.h"
#include "read/wait_tool.h"
#include "steps/do_runner.h"
#include "steps/notify_user.h"
#include "steps/recipe_action.h"

namespace talvoro::steps {

namespace {

using Json = nlohmann::ordered_json;
using tools::StepOutcome;

using Handler = std::function<StepOutcome(map::Engine&, std::string_view name, const Json& arguments)>;

// Set while a recipe runs, so that its steps are not journaled again.
thread_local bool t_skip_journal = false;

bool journaled(std::string_view name) {
  for (std::string_view n :
       {"menu", "open", "wait", "drag", "click", "press", "scroll", "type_text", "ui_action", "move_mouse"})
    if (name == n) return true;
  return false;
}

bool pause_exempt(std::string_view name) {
  return name == "highlight" || name == "clear_highlight" || name == "notify_user" || name == "show_answer";
}

const std::vector<std::pair<std::string_view, Handler>>& action_table() {
  static const auto& table = *new std::vector<std::pair<std::string_view, Handler>>{
      {"click",
       [](map::Engine& engine, std::string_view name, const Json& arguments) {
         auto args = tools::parse_step_args<tools::ClickArgs>(name, arguments);
         if (!args) return args.error();
         args->count = std::max<std::int64_t>(args->count, 1);
         return act::click_action(engine, *args);
       }},
      {"type_text",
       [](map::Engine& engine, std::string_view name, const Json& arguments) {
         auto args = tools::parse_step_args<tools::TypeTextArgs>(name, arguments);
         if (!args) return args.error();
         return act::type_text_action(engine, *args);
       }},
      {"press",
       [](map::Engine& engine, std::string_view name, const Json& arguments) {
         auto args = tools::parse_step_args<tools::PressArgs>(name, arguments);
         if (!args) return args.error();
         return act::press_action(engine, *args);
       }},
      {"wait",
       [](map::Engine& engine, std::string_view name, const Json& arguments) {
         auto args = tools::parse_step_args<tools::WaitArgs>(name, arguments);
         if (!args) return args.error();
         return read::wait_tool(engine, *args);
       }},
      {"scroll", [](map::Engine& e, std::string_view, const Json& a) { return scroll_step(e, a); }},
      {"drag", [](map::Engine& e, std::string_view, const Json& a) { return drag_step(e, a); }},
      {"move_mouse",
       [](map::Engine& engine, std::string_view name, const Json& arguments) {
         auto args = tools::parse_step_args<tools::MoveMouseArgs>(name, arguments);
         if (!args) return args.error();
         return act::hover_action(engine, *args);
       }},
      {"menu",
       [](map::Engine& engine, std::string_view name, const Json& arguments) {
         auto args = tools::parse_step_args<tools::MenuArgs>(name, arguments);
         if (!args) return args.error();
         return act::menu_action(engine, args->path, args->window, args->wait);
       }},
      {"ui_action",
       [](map::Engine& engine, std::string_view name, const Json& arguments) {
         auto args = tools::parse_step_args<tools::UiActionArgs>(name, arguments);
         if (!args) return args.error();
         return act::ui_action_action(engine, *args);
       }},
      {"activate_window",
       [](map::Engine& e, std::string_view, const Json& a) { return activate_window_step(e, a); }},
      {"open",
       [](map::Engine& engine, std::string_view name, const Json& arguments) {
         auto args = tools::parse_step_args<tools::OpenArgs>(name, arguments);
         if (!args) return args.error();
         return launch::open_tool(engine, *args);
       }},
      {"do",
       [](map::Engine& engine, std::string_view name, const Json& arguments) {
         auto args = tools::parse_step_args<tools::DoArgs>(name, arguments);
         if (!args) return args.error();
         return run_steps(engine, args->steps, args->stop_on_error, args->observe);
       }},
      {"recipe", [](map::Engine& e, std::string_view, const Json& a) { return recipe_action(e, a); }},
      {"highlight",
       [](map::Engine& engine, std::string_view name, const Json& arguments) {
         auto args = tools::parse_step_args<tools::HighlightArgs>(name, arguments);
         if (!args) return args.error();
         return overlay::show_highlight(engine, *args);
       }},
      {"clear_highlight",
       [](map::Engine&, std::string_view, const Json&) {
         overlay::clear_highlights("cleared by agent");
         return StepOutcome::done("highlight cleared");
       }},
      {"notify_user", [](map::Engine&, std::string_view, const Json& a) { return notify_user(a); }},
      {"show_answer",
       [](map::Engine& engine, std::string_view name, const Json& arguments) {
         auto args = tools::parse_step_args<tools::ShowAnswerArgs>(name, arguments);
         if (!args) return args.error();
         return answer::show_answer(engine, *args);
       }},
  };
  return table;
}

// The window the action happened in: the acted window, else the one in front.
map::WindowHandle action_window(map::Engine& engine) {
  map::WindowHandle acted = map::acted_window(engine);
  if (acted != 0 && engine.ports.is_window(acted)) return acted;
  return engine.ports.foreground_top_window();
}

std::string action_app(map::Engine& engine, map::WindowHandle window) {
  {
    std::lock_guard lock(engine.state_lock);
    if (engine.state.info)
      for (const map::WindowRecord& w : engine.state.map.windows)
        if (w.handle == window && !w.exe.empty()) return w.exe;
  }
  return engine.ports.window_app_name(window);
}

void commit_to_journal(map::Engine& engine, journal::JournalEntry entry) {
  map::WindowHandle window = action_window(engine);
  if (window == 0) return;
  std::string app = action_app(engine, window);
  if (app.empty()) return;
  journal::journal_commit(app, std::move(entry));
}

// Restores the skip mark however the recipe ends.
class SkipJournal {
 public:
  SkipJournal() : previous_(t_skip_journal) { t_skip_journal = true; }
  ~SkipJournal() { t_skip_journal = previous_; }
  SkipJournal(const SkipJournal&) = delete;
  SkipJournal& operator=(const SkipJournal&) = delete;

 private:
  bool previous_;
};

}  // namespace

StepOutcome execute_step(map::Engine& engine, std::string_view action, const Json& arguments) {
  if (!pause_exempt(action) && is_paused()) return tools::pause_refusal();
  presence::ScopedToolCall call(action, arguments);

  std::optional<journal::JournalEntry> record;
  if (journaled(action) && !t_skip_journal) record = journal::journal_record_step(engine, action, arguments);

  StepOutcome outcome = StepOutcome::failed("ValueError: unknown tool " + std::string(action));
  for (const auto& [name, handler] : action_table()) {
    if (name != action) continue;
    std::optional<SkipJournal> skip;
    if (action == "recipe") skip.emplace();
    outcome = handler(engine, action, arguments);
    break;
  }
  // A wait that timed out found nothing to wait for: a recipe that waited there would hang.
  const bool timed_out = action == "wait" && outcome.text.starts_with("TIMEOUT: ");
  if (record && outcome.kind == StepOutcome::Kind::Done && !timed_out)
    commit_to_journal(engine, std::move(*record));
  return outcome;
}

}  // namespace talvoro::steps
