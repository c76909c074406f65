#include "tools/router.h"

#include <functional>
#include <string_view>
#include <utility>

#include "catalogue/args_apps.h"
#include "catalogue/args_batch.h"
#include "catalogue/args_highlight.h"
#include "catalogue/args_input.h"
#include "catalogue/args_memory.h"
#include "catalogue/args_notice.h"
#include "catalogue/args_pointer.h"
#include "catalogue/args_reading.h"
#include "catalogue/args_screen.h"
#include "catalogue/descriptions.h"
#include "catalogue/outcome.h"
#include "notes/app_notes.h"
#include "notes/label_icons.h"
#include "notes/save_recipe.h"
#include "steps/executor.h"
#include "tools/reading_tools.h"
#include "tools/road.h"
#include "tools/screen_tool.h"

namespace talvoro::tools {
namespace {

using Json = nlohmann::ordered_json;

// The one schema of the tools that take no arguments.
const Json& empty_object_schema() {
  static const Json schema = Json{{"type", "object"}, {"properties", Json::object()}};
  return schema;
}

// A tool with an argument record: the record is read before the body runs, and a reading
// failure answers the call instead of it.
template <typename Args>
using Body = std::function<CallOutcome(const Args&)>;

template <typename Args>
void add(ToolRouter& router, std::string_view name, std::string_view description, Body<Args> body) {
  ToolCallHandler handler = [name, body = std::move(body)](const Json& arguments,
                                                           const CallContext&) -> CallOutcome {
    Result<Args> args = read_args<Args>(arguments);
    if (!args) return JsonRpcError{-32602, "failed to deserialize parameters: " + args.error().message};
    return body(*args);
  };
  router.insert_or_assign(std::string(name), ToolEntry{Tool{std::string(name), std::string(description),
                                                            input_schema_for<Args>()},
                                                       std::move(handler)});
}

// A tool without arguments: whatever the call carries is never read.
void add_plain(ToolRouter& router, std::string_view name, std::string_view description,
               std::function<CallOutcome()> body) {
  ToolCallHandler handler = [name, body = std::move(body)](const Json&, const CallContext&) -> CallOutcome {
    return body();
  };
  router.insert_or_assign(std::string(name),
                          ToolEntry{Tool{std::string(name), std::string(description), empty_object_schema()},
                                    std::move(handler)});
}

// The step tools reach their action through the step executor.
template <typename Args>
Body<Args> step_body(std::string_view name) {
  return [name](const Args& args) {
    return step_tool_body(map::engine(), name, args, [](std::string_view action, const Json& arguments) {
      return steps::execute_step(map::engine(), action, arguments);
    });
  };
}

// The tools that guard themselves: the presence runner around their work.
template <typename Args>
Body<Args> presence_body(std::string_view name, StepOutcome (*work)(map::Engine&, Args)) {
  return [name, work](const Args& args) {
    return run_presence_tool(map::engine(), name, write_args(args),
                             [&] { return work(map::engine(), args); });
  };
}

}  // namespace

ToolRouter build_tool_router() {
  ToolRouter router;
  add_plain(router, "windows", kWindowsDescription, [] { return handle_windows(map::engine()); });
  add<ScreenArgs>(router, "screen", kScreenDescription,
                  [](const ScreenArgs& args) { return handle_screen(map::engine(), args); });
  add<ClickArgs>(router, "click", kClickDescription, step_body<ClickArgs>("click"));
  add<TypeTextArgs>(router, "type_text", kTypeTextDescription, step_body<TypeTextArgs>("type_text"));
  add<PressArgs>(router, "press", kPressDescription, step_body<PressArgs>("press"));
  add<WaitArgs>(router, "wait", kWaitDescription, step_body<WaitArgs>("wait"));
  add<ReadTextArgs>(router, "read_text", kReadTextDescription, [](const ReadTextArgs& args) {
    return handle_read_text(map::engine(), process_reading_services(), args);
  });
  add<ScreenshotArgs>(router, "screenshot", kScreenshotDescription, [](const ScreenshotArgs& args) {
    return handle_screenshot(map::engine(), process_reading_services(), args);
  });
  add<ScrollArgs>(router, "scroll", kScrollDescription, step_body<ScrollArgs>("scroll"));
  add<DragArgs>(router, "drag", kDragDescription, step_body<DragArgs>("drag"));
  add<MoveMouseArgs>(router, "move_mouse", kMoveMouseDescription, step_body<MoveMouseArgs>("move_mouse"));
  add<MenuArgs>(router, "menu", kMenuDescription, step_body<MenuArgs>("menu"));
  add<UiActionArgs>(router, "ui_action", kUiActionDescription, step_body<UiActionArgs>("ui_action"));
  add<ActivateArgs>(router, "activate_window", kActivateWindowDescription,
                    step_body<ActivateArgs>("activate_window"));
  add<OpenArgs>(router, "open", kOpenDescription, step_body<OpenArgs>("open"));
  add<DoArgs>(router, "do", kDoDescription, step_body<DoArgs>("do"));
  add<AppNotesArgs>(router, "app_notes", kAppNotesDescription,
                    presence_body<AppNotesArgs>("app_notes", notes::app_notes_tool));
  add<SaveAppNotesArgs>(router, "save_app_notes", kSaveAppNotesDescription,
                        presence_body<SaveAppNotesArgs>("save_app_notes", notes::save_app_notes_tool));
  add<LabelIconsArgs>(router, "label_icons", kLabelIconsDescription,
                      presence_body<LabelIconsArgs>("label_icons", notes::label_icons_tool));
  add<SaveRecipeArgs>(router, "save_recipe", kSaveRecipeDescription,
                      presence_body<SaveRecipeArgs>("save_recipe", notes::save_recipe_tool));
  add<RecipeArgs>(router, "recipe", kRecipeDescription, step_body<RecipeArgs>("recipe"));
  add<HighlightArgs>(router, "highlight", kHighlightDescription, step_body<HighlightArgs>("highlight"));
  add_plain(router, "clear_highlight", kClearHighlightDescription, [] {
    return run_step_tool(map::engine(), "clear_highlight", Json::object(),
                         [](std::string_view action, const Json& arguments) {
                           return steps::execute_step(map::engine(), action, arguments);
                         });
  });
  add<NotifyArgs>(router, "notify_user", kNotifyUserDescription, step_body<NotifyArgs>("notify_user"));
  add<ShowAnswerArgs>(router, "show_answer", kShowAnswerDescription,
                      step_body<ShowAnswerArgs>("show_answer"));
  // `threads` is read, so that a bad value is refused, and has no effect.
  add<StatusArgs>(router, "status", kStatusDescription,
                  [](const StatusArgs&) { return handle_status(map::engine()); });
  router.at("status").inline_part = [](const Json& arguments, const CallContext&) -> InlineStep {
    Result<StatusArgs> args = read_args<StatusArgs>(arguments);
    if (!args)
      return CallOutcome(JsonRpcError{-32602, "failed to deserialize parameters: " + args.error().message});
    return handle_status_inline(map::engine());
  };
  // The calls that hold a frame and its pictures while they run.
  auto always = [](const Json&) { return true; };
  router.at("screenshot").heavy = always;
  router.at("read_text").heavy = always;
  router.at("show_answer").heavy = [](const Json& arguments) {
    auto images = arguments.find("images");
    return images != arguments.end() && images->is_array() && !images->empty();
  };
  // The foreground window's OCR or pixel pass, asked for.
  router.at("screen").heavy = [](const Json& arguments) {
    auto ocr = arguments.find("ocr");
    return ocr != arguments.end() && ocr->is_boolean() && ocr->get<bool>();
  };
  return router;
}

std::optional<Tool> find_tool(std::string_view name) {
  ToolRouter router = build_tool_router();
  auto it = router.find(name);
  if (it == router.end()) return std::nullopt;
  return it->second.tool;
}

Json tool_listing(const ToolRouter& router) {
  Json tools = Json::array();
  for (const auto& [name, entry] : router) {
    Json tool;
    tool["name"] = entry.tool.name;
    tool["description"] = entry.tool.description;
    tool["inputSchema"] = entry.tool.input_schema;
    tools.push_back(std::move(tool));
  }
  return tools;
}

}  // namespace talvoro::tools
