#include "steps/step_format.h"

#include <array>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/unicode.h"
#include "base/utf.h"
#include "steps/py_repr.h"
#include "tools/args_apps.h"
#include "tools/args_highlight.h"
#include "tools/args_input.h"
#include "tools/args_notice.h"
#include "tools/args_pointer.h"
#include "tools/args_reading.h"

namespace talvoro::steps {

namespace {

using Json = nlohmann::ordered_json;

enum class Plain : std::uint8_t {
  Main,     // a plain value is the main argument
  Pointer,  // a plain value is a target (an element id) or a query
  Refused,  // the action needs its arguments as an object
};

struct ActionForm {
  std::string_view name;
  Plain plain;
  std::string_view main;  // for Plain::Main
  const Json* schema;     // the record's schema; its properties are the accepted names, in order
};

const std::vector<ActionForm>& action_forms() {
  using namespace tools;
  static const auto& forms = *new std::vector<ActionForm>{
      {"open", Plain::Main, "target", &input_schema_for<OpenArgs>()},
      {"click", Plain::Pointer, "", &input_schema_for<ClickArgs>()},
      {"menu", Plain::Main, "path", &input_schema_for<MenuArgs>()},
      {"type_text", Plain::Main, "text", &input_schema_for<TypeTextArgs>()},
      {"press", Plain::Main, "keys", &input_schema_for<PressArgs>()},
      {"scroll", Plain::Pointer, "", &input_schema_for<ScrollArgs>()},
      {"drag", Plain::Refused, "", &input_schema_for<DragArgs>()},
      {"move_mouse", Plain::Pointer, "", &input_schema_for<MoveMouseArgs>()},
      {"ui_action", Plain::Pointer, "", &input_schema_for<UiActionArgs>()},
      {"highlight", Plain::Pointer, "", &input_schema_for<HighlightArgs>()},
      {"clear_highlight", Plain::Refused, "", nullptr},
      {"wait", Plain::Main, "text", &input_schema_for<WaitArgs>()},
      {"activate_window", Plain::Main, "window", &input_schema_for<ActivateArgs>()},
      {"notify_user", Plain::Main, "message", &input_schema_for<NotifyArgs>()},
      {"show_answer", Plain::Main, "text", &input_schema_for<ShowAnswerArgs>()},
  };
  return forms;
}

constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kAliases{{
    {"key", "press"},
    {"keys", "press"},
    {"type", "type_text"},
    {"hover", "move_mouse"},
    {"launch", "open"},
    {"answer", "show_answer"},
    {"activate", "activate_window"},
}};

std::vector<std::string> accepted_names(const ActionForm& form) {
  std::vector<std::string> names;
  if (form.schema == nullptr) return names;
  for (const auto& [key, value] : (*form.schema)["properties"].items()) names.push_back(key);
  return names;
}

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) {
    if (!out.empty()) out += ", ";
    out += item;
  }
  return out;
}

bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

tl::unexpected<std::string> step_error(std::string message) {
  return tl::unexpected("ValueError: " + std::move(message));
}

}  // namespace

bool is_element_id(std::string_view text) {
  text = trim(text);
  if (text.size() >= 2 && (text[0] == 't' || text[0] == 'v' || text[0] == 'w' || text[0] == 'e') &&
      all_digits(text.substr(1)))
    return true;
  std::size_t point = text.find('.');
  if (point == std::string_view::npos) return false;
  if (!all_digits(text.substr(0, point))) return false;
  std::string_view element = text.substr(point + 1);
  if (!element.empty() && (element[0] == 't' || element[0] == 'v')) element.remove_prefix(1);
  return all_digits(element);
}

tl::expected<Step, std::string> parse_step(std::size_t number, const Json& value) {
  if (!value.is_object() || value.size() != 1)
    return step_error(fmt::format(
        "step {}: write each step as one {{tool: args}} pair, e.g. {{\"click\": \"Сохранить\"}}", number));
  const auto member = value.items().begin();
  std::string name = member.key();
  for (const auto& [alias, action] : kAliases)
    if (name == alias) name = action;

  const ActionForm* form = nullptr;
  for (const ActionForm& f : action_forms())
    if (f.name == name) form = &f;
  if (form == nullptr) {
    std::vector<std::string> actions;
    for (const ActionForm& f : action_forms()) actions.emplace_back(f.name);
    return step_error(
        fmt::format("step {}: unknown action {}; use one of: {}", number, py_repr(name), joined(actions)));
  }

  const Json& given = member.value();
  Json args = Json::object();
  if (given.is_object()) {
    args = given;
  } else if (!given.is_null()) {
    switch (form->plain) {
      case Plain::Main:
        args[std::string(form->main)] = given;
        break;
      case Plain::Pointer: {
        std::string text = given.is_string() ? given.get<std::string>()
                                             : given.dump(-1, ' ', false, Json::error_handler_t::replace);
        const char* key = is_element_id(text) ? "target" : "query";
        args[key] = std::move(text);
        break;
      }
      case Plain::Refused:
        return step_error(fmt::format("step {}: {} needs its arguments as an object", number, name));
    }
  }

  const std::vector<std::string> accepted = accepted_names(*form);
  std::vector<std::string> unknown;
  for (const auto& [key, v] : args.items()) {
    bool known = false;
    for (const std::string& a : accepted) known = known || a == key;
    if (!known) unknown.push_back(key);
  }
  if (!unknown.empty())
    return step_error(fmt::format("step {}: {} has no argument(s) {}; it takes: {}", number, name,
                                  joined(unknown), joined(accepted)));
  return Step{std::move(name), std::move(args)};
}

}  // namespace talvoro::steps
