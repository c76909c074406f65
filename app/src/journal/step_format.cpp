#include "journal/step_format.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include "base/quoting.h"
#include "base/unicode.h"
#include "catalogue/args_apps.h"
#include "catalogue/args_highlight.h"
#include "catalogue/args_input.h"
#include "catalogue/args_notice.h"
#include "catalogue/args_pointer.h"
#include "catalogue/args_reading.h"
#include "read/region_text.h"

namespace talvoro::steps {

namespace {

using Json = nlohmann::ordered_json;

// How a plain value (not an object, not null) becomes the argument object.
enum class Short { Main, Pointing, Refused };

struct Action {
  std::string_view name;
  Short form;
  std::string_view main;                     // the member a plain value becomes, for Short::Main
  const std::vector<std::string>* accepted;  // the record's fields, in its order
};

// The field names of the action's argument record, as its schema lists them.
template <typename Args>
const std::vector<std::string>* fields_of() {
  static const auto& names = *new std::vector<std::string>([] {
    std::vector<std::string> out;
    for (const auto& [key, _] : tools::input_schema_for<Args>()["properties"].items()) out.push_back(key);
    return out;
  }());
  return &names;
}

const std::vector<std::string>* no_fields() {
  static const auto& none = *new std::vector<std::string>();
  return &none;
}

// In the order the error text lists them.
const std::vector<Action>& actions() {
  static const auto& table = *new std::vector<Action>{
      {"open", Short::Main, "target", fields_of<tools::OpenArgs>()},
      {"click", Short::Pointing, "", fields_of<tools::ClickArgs>()},
      {"menu", Short::Main, "path", fields_of<tools::MenuArgs>()},
      {"type_text", Short::Main, "text", fields_of<tools::TypeTextArgs>()},
      {"press", Short::Main, "keys", fields_of<tools::PressArgs>()},
      {"scroll", Short::Pointing, "", fields_of<tools::ScrollArgs>()},
      {"drag", Short::Refused, "", fields_of<tools::DragArgs>()},
      {"move_mouse", Short::Pointing, "", fields_of<tools::MoveMouseArgs>()},
      {"ui_action", Short::Pointing, "", fields_of<tools::UiActionArgs>()},
      {"highlight", Short::Pointing, "", fields_of<tools::HighlightArgs>()},
      {"clear_highlight", Short::Refused, "", no_fields()},
      {"wait", Short::Main, "text", fields_of<tools::WaitArgs>()},
      {"activate_window", Short::Main, "window", fields_of<tools::ActivateArgs>()},
      {"notify_user", Short::Main, "message", fields_of<tools::NotifyArgs>()},
      {"show_answer", Short::Main, "text", fields_of<tools::ShowAnswerArgs>()},
  };
  return table;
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

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) {
    if (!out.empty()) out += ", ";
    out += item;
  }
  return out;
}

bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

tl::unexpected<std::string> error(std::string message) {
  return tl::unexpected("ValueError: " + std::move(message));
}

}  // namespace

tl::expected<Step, std::string> parse_step(std::size_t number, const Json& value) {
  if (!value.is_object() || value.size() != 1)
    return error(fmt::format(
        "step {}: write each step as one {{tool: args}} pair, e.g. {{\"click\": \"Сохранить\"}}", number));
  const auto member = value.items().begin();
  std::string name = member.key();
  for (const auto& [alias, action] : kAliases)
    if (name == alias) name = action;

  const auto& table = actions();
  const auto found =
      std::find_if(table.begin(), table.end(), [&](const Action& a) { return a.name == name; });
  if (found == table.end()) {
    std::vector<std::string> names;
    for (const Action& a : table) names.emplace_back(a.name);
    return error(fmt::format("step {}: unknown action {}; use one of: {}", number,
                             read::py_repr(echo_cut(name)), joined(names)));
  }

  const Json& given = member.value();
  Json args = Json::object();
  if (given.is_object()) {
    args = given;
  } else if (!given.is_null()) {
    switch (found->form) {
      case Short::Main:
        args[std::string(found->main)] = given;
        break;
      case Short::Pointing: {
        std::string text = given.is_string() ? given.get<std::string>() : given.dump();
        args[is_element_id(text) ? "target" : "query"] = text;
        break;
      }
      case Short::Refused:
        return error(fmt::format("step {}: {} needs its arguments as an object", number, name));
    }
  }

  std::vector<std::string> unknown;
  for (const auto& [key, _] : args.items())
    if (std::find(found->accepted->begin(), found->accepted->end(), key) == found->accepted->end())
      unknown.push_back(key);
  if (!unknown.empty())
    return error(fmt::format("step {}: {} has no argument(s) {}; it takes: {}", number, name, joined(unknown),
                             joined(*found->accepted)));
  return Step{std::move(name), std::move(args)};
}

bool is_element_id(std::string_view text) {
  std::string_view t = trim(text);
  if (t.empty()) return false;
  if ((t[0] == 't' || t[0] == 'v' || t[0] == 'w' || t[0] == 'e') && all_digits(t.substr(1))) return true;
  std::size_t point = t.find('.');
  if (point == std::string_view::npos || !all_digits(t.substr(0, point))) return false;
  std::string_view rest = t.substr(point + 1);
  if (!rest.empty() && (rest[0] == 't' || rest[0] == 'v')) rest.remove_prefix(1);
  return all_digits(rest);
}

}  // namespace talvoro::steps
