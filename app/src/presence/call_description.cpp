/*
 * Builds one translated line from a tool name and its JSON arguments. describe_tool_call walks a
 * chain of name tests, and a matching case fills a phrase with argument values or appends what
 * describe_target finds. The small readers built on member answer a missing key or a value of the
 * wrong type with none or zero, so unexpected arguments fall through to the next wording. Element
 * names come from the engine's screen map, read under its state lock. Typed text and pressed keys
 * first pass secret_call, which decides whether a mask stands in for them.
 */
#include "presence/call_description.h"

#include <fmt/core.h>

#include "base/unicode.h"
#include "base/utf.h"
#include "config/switches.h"
#include "i18n/tr.h"
#include "journal/secret_input.h"
#include "map/window_list.h"

namespace talvoro::presence {

namespace {

constexpr std::size_t kLabelChars = 40;

// The pointer leads into args and is valid only as long as args is. A key that holds null still
// yields a pointer, so a caller that takes null as absent has to test is_null itself.
const Json* member(const Json& args, std::string_view key) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  return it == args.end() ? nullptr : &*it;
}

// Never the element's value: what a nameless element holds is the user's own (a letter, a card
// number in a combo box), and the pill and the activity record show it to anyone.
std::string label_of(const map::LiveElement& e) {
  if (!e.name.empty()) return first_chars(e.name, kLabelChars);
  return first_chars(e.role, kLabelChars);
}

// Only JSON integers count: 2.0 or the string "2" gives none.
std::optional<std::int64_t> integer_argument(const Json& args, std::string_view key) {
  const Json* v = member(args, key);
  if (!v) return std::nullopt;
  // The JSON library also answers is_number_integer for unsigned numbers, so those are taken
  // first. A value above INT64_MAX is capped there; a plain cast would turn 18446744073709551615
  // into -1.
  if (v->is_number_unsigned()) {
    auto u = v->get<std::uint64_t>();
    return u > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(u);
  }
  if (v->is_number_integer()) return v->get<std::int64_t>();
  return std::nullopt;
}

// Zero stands for an absent key, a value that is not an array and an empty array alike, so the
// result can go straight into a phrase.
std::size_t array_size(const Json& args, std::string_view key) {
  const Json* v = member(args, key);
  return v && v->is_array() ? v->size() : 0;
}

std::size_t object_size(const Json& args, std::string_view key) {
  const Json* v = member(args, key);
  return v && v->is_object() ? v->size() : 0;
}

// The text is the translation key and must hold the placeholder {v1}, which the value replaces.
std::string with_v1(std::string_view text, std::string_view v1) {
  return i18n::tr(text, {{"v1", v1}});
}

// The count is tested before the button, so with count 2 the button no longer affects the words. A
// missing button, or one other than "middle" and "right", reads as a plain click.
std::string click_label(const Json& args) {
  if (auto count = integer_argument(args, "count"); count && *count > 1) return i18n::tr("Двойной клик");
  std::optional<std::string> button = string_argument(args, "button");
  if (button == "middle") return i18n::tr("Средний клик");
  if (button == "right") return i18n::tr("Правый клик");
  return i18n::tr("Клик");
}

// What goes into a password field is shown to nobody, the user at the screen included.
bool secret_call(map::Engine* engine, std::string_view tool, const Json& args) {
  return engine && journal::secret_member(*engine, tool, args, !is_paused());
}

std::string describe_type_text(map::Engine* engine, const Json& args) {
  std::string s;
  if (secret_call(engine, "type_text", args)) {
    s = i18n::tr("Печатает: «•••»");
  } else {
    std::string text = string_argument(args, "text").value_or("");
    // What follows a Tab goes into a field nobody named.
    const std::size_t tab = text.find('\t');
    // Without a Tab, tab is npos and substr takes the whole text.
    std::string shown = first_chars(std::string_view(text).substr(0, tab), kLabelChars);
    // Three endings: "ab\tcd" shows "ab" and the hidden mark, 41 characters without a Tab show the
    // first 40 and "…", and 40 or fewer show no ending. The length is counted in characters, not
    // bytes, to agree with first_chars.
    std::string more = tab != std::string::npos          ? std::string(journal::kHiddenSecret)
                       : utf8_length(text) > kLabelChars ? "…"
                                                         : "";
    s = i18n::tr("Печатает: «{v1}{v2}»", {{"v1", shown}, {"v2", more}});
  }
  // The target is named even when the text itself is masked.
  std::string t = describe_target(engine, args);
  return t.empty() ? s : s + " → " + t;
}

// Shows the real title of the first window that matches the requested name. Without an engine or a
// match, the requested words stand in; either way the line is cut to 50 characters.
std::string describe_activate(map::Engine* engine, const Json& args) {
  std::string w = string_argument(args, "window").value_or("");
  std::string title = w;
  if (!w.empty() && engine) {
    std::vector<map::ListedWindow> found = map::find_windows_by_name(*engine, w);
    if (!found.empty()) title = found.front().title;
  }
  return with_v1("Переключает окно: «{v1}»", first_chars(title, 50));
}

// A label given in the call wins over the target and is shown uncut; with nothing to name, the
// generic word is used.
std::string describe_highlight(map::Engine* engine, const Json& args) {
  if (auto label = string_argument(args, "label")) return with_v1("Показывает вам: {v1}", *label);
  std::string what = describe_target(engine, args);
  if (what.empty()) what = string_argument(args, "query").value_or("");
  if (what.empty()) what = i18n::tr("элемент");
  return with_v1("Показывает вам: {v1}", what);
}

}  // namespace

// Yields at least one label, since the loop adds a piece before it looks for the end: "12, 15"
// gives two, "12," gives the label of 12 and an empty one, and an empty target gives a single
// empty one.
std::vector<std::string> target_labels(std::string_view target,
                                       const std::vector<map::LiveElement>* elements) {
  std::vector<std::string> labels;
  for (std::size_t start = 0;;) {
    std::size_t comma = target.find(',', start);
    // With no comma left, npos is passed as the length and takes the rest. For "12, 15" the first
    // piece is substr(0, 2), and the second, " 15", is trimmed so that it can equal an element id.
    std::string_view piece =
        trim(target.substr(start, comma == std::string_view::npos ? comma : comma - start));
    const map::LiveElement* found = nullptr;
    if (elements) {
      for (const map::LiveElement& e : *elements) {
        if (e.id == piece) {
          found = &e;
          break;
        }
      }
    }
    // Guillemets mark a label taken from the map; a bare piece is one that no element there
    // matched.
    labels.push_back(found ? "«" + label_of(*found) + "»" : std::string(piece));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return labels;
}

// An empty string counts as absent, so callers reach their fallback through the optional alone.
std::optional<std::string> string_argument(const Json& args, std::string_view key) {
  const Json* v = member(args, key);
  if (!v || !v->is_string()) return std::nullopt;
  std::string s = v->get<std::string>();
  if (s.empty()) return std::nullopt;
  return s;
}

// Tries target, then query, then the point, and stops at the first one present. An empty result
// tells callers that there is nothing to append.
std::string describe_target(map::Engine* engine, const Json& args) {
  if (auto target = string_argument(args, "target")) {
    std::vector<std::string> labels;
    if (engine) {
      // The lock must cover the whole target_labels call, because it walks the elements in place
      // inside the shared state. The labels are copies, so joining them needs no lock.
      std::lock_guard lock(engine->state_lock);
      const auto& info = engine->state.info;
      labels = target_labels(*target, info ? &info->elements : nullptr);
    } else {
      labels = target_labels(*target, nullptr);
    }
    std::string out;
    for (std::size_t i = 0; i < labels.size(); ++i) out += (i ? ", " : "") + labels[i];
    return out;
  }
  if (auto query = string_argument(args, "query")) return "«" + first_chars(*query, kLabelChars) + "»";
  // An x of null counts as absent. The coordinates are printed as their JSON text, so x 10 and y
  // 20 give "точка 10,20", and a missing y prints as null.
  if (const Json* x = member(args, "x"); x && !x->is_null()) {
    const Json* y = member(args, "y");
    return i18n::tr("точка {v1},{v3}", {{"v1", x->dump()}, {"v3", y ? y->dump() : "null"}});
  }
  return {};
}

std::string describe_with_target(map::Engine* engine, std::string_view prefix, const Json& args) {
  std::string t = describe_target(engine, args);
  if (t.empty()) return std::string(prefix);
  return std::string(prefix) + ": " + t;
}

std::string describe_target_or_element(map::Engine* engine, const Json& args) {
  std::string t = describe_target(engine, args);
  if (!t.empty()) return t;
  if (auto query = string_argument(args, "query")) return *query;
  return i18n::tr("элемент");
}

std::string describe_tool_call(std::string_view tool, const Json& arguments) {
  return describe_tool_call(map::engine_if_created(), tool, arguments);
}

// The first matching name returns, and a tool without a case of its own is shown by its bare name.
// A new tool therefore needs a case here to get a readable line.
std::string describe_tool_call(map::Engine* engine, std::string_view tool, const Json& args) {
  auto text = [&](std::string_view key) { return string_argument(args, key).value_or(""); };
  if (tool == "do") {
    const std::size_t steps = array_size(args, "steps");
    // The count is passed twice: as a number it selects one of the three Russian plural forms, as
    // text it fills {v1}.
    return i18n::tr_count(
        steps,
        {"Выполняет цепочку: {v1} шаг", "Выполняет цепочку: {v1} шага", "Выполняет цепочку: {v1} шагов"},
        {{"v1", fmt::format("{}", steps)}});
  }
  if (tool == "wait") {
    if (auto t = string_argument(args, "text")) return with_v1("Ждёт появления «{v1}»", *t);
    return i18n::tr("Ждёт изменений на экране");
  }
  if (tool == "drag") return i18n::tr("Перетаскивает");
  if (tool == "open") return with_v1("Открывает: {v1}", first_chars(text("target"), 60));
  if (tool == "click") return describe_with_target(engine, click_label(args), args);
  // The keys are masked by the same test as typed text, since single presses can also spell out a
  // password.
  if (tool == "press")
    return with_v1("Нажимает {v1}",
                   secret_call(engine, tool, args) ? std::string(journal::kHiddenSecret) : text("keys"));
  if (tool == "screen") {
    // A since of any type but null decides the wording before query is looked at.
    if (const Json* since = member(args, "since"); since && !since->is_null())
      return i18n::tr("Смотрит, что изменилось на экране");
    if (auto q = string_argument(args, "query")) return with_v1("Ищет на экране: «{v1}»", *q);
    return i18n::tr("Смотрит на экран");
  }
  if (tool == "scroll") {
    auto amount = integer_argument(args, "amount");
    // Zero reads as up; a missing or non-integer amount reads as down.
    std::string way = amount && *amount >= 0 ? i18n::tr("вверх") : i18n::tr("вниз");
    return describe_with_target(engine, i18n::tr("Прокручивает ") + way, args);
  }
  if (tool == "recipe") return with_v1("Выполняет сценарий: {v1}", first_chars(text("name"), 60));
  if (tool == "windows") return i18n::tr("Смотрит список окон");
  if (tool == "read_text") return i18n::tr("Читает текст на экране");
  if (tool == "type_text") return describe_type_text(engine, args);
  if (tool == "ui_action") return describe_with_target(engine, text("action"), args);
  if (tool == "highlight") return describe_highlight(engine, args);
  if (tool == "app_notes") return i18n::tr("Читает заметки об управлении программой");
  if (tool == "screenshot") return i18n::tr("Делает снимок экрана");
  if (tool == "move_mouse") return describe_with_target(engine, i18n::tr("Наводит мышь"), args);
  if (tool == "label_icons")
    return with_v1("Запоминает названия иконок: {v1}", fmt::format("{}", object_size(args, "labels")));
  if (tool == "save_recipe") return with_v1("Сохраняет сценарий: {v1}", first_chars(text("name"), 60));
  if (tool == "save_app_notes") return i18n::tr("Сохраняет заметки об управлении программой");
  if (tool == "activate_window") return describe_activate(engine, args);
  return std::string(tool);
}

}  // namespace talvoro::presence
