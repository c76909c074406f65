/*
 * Turns the agent's actions into replayable steps, kept per app until they are taken as a recipe
 * draft. journal_record_step builds an entry from the call's arguments without touching the stored
 * steps, and journal_commit later files it under the app: a step joins the list, while the other
 * kinds only raise a counter or note a password field's name. journal_take_draft empties the lists
 * of the app committed last. The stored state is one journal object, used under its lock. Elements
 * are recorded by name and not by id, so a step can find them again.
 */
#include "journal/journal.h"

#include <algorithm>
#include <limits>

#include "base/unicode.h"
#include "journal/secret_input.h"
#include "journal/step_format.h"
#include "targets/target.h"

namespace talvoro::journal {

namespace {

using Json = nlohmann::ordered_json;
using Kind = JournalEntry::Kind;

// A member holding a JSON string of at least one character.
std::optional<std::string> text_member(const Json& args, std::string_view key) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_string()) return std::nullopt;
  std::string text = it->get<std::string>();
  if (text.empty()) return std::nullopt;
  return text;
}

// A JSON null counts as missing.
bool present(const Json& args, std::string_view key) {
  auto it = args.find(key);
  return it != args.end() && !it->is_null();
}

// Any non-empty string counts as set, whatever it says, and so do arrays and objects, even empty
// ones. Null and 0 do not.
bool set_flag(const Json& args, std::string_view key) {
  auto it = args.find(key);
  if (it == args.end()) return false;
  const Json& v = *it;
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_number()) return v.get<double>() != 0.0;
  if (v.is_string()) return !v.get_ref<const std::string&>().empty();
  return v.is_array() || v.is_object();
}

// A JSON number without fraction or exponent, within the signed 64-bit range, other than 1.
bool integer_other_than_one(const Json& args, std::string_view key) {
  auto it = args.find(key);
  if (it == args.end()) return false;
  // Unsigned values come first because is_number_integer is true for them too, and reading one
  // above the signed limit as int64 would change its value.
  if (it->is_number_unsigned())
    return it->get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) &&
           it->get<std::uint64_t>() != 1;
  return it->is_number_integer() && it->get<std::int64_t>() != 1;
}

Json single(std::string_view action, Json value) {
  Json step = Json::object();
  step[std::string(action)] = std::move(value);
  return step;
}

JournalEntry step_entry(std::string_view action, Json value) {
  return JournalEntry{Kind::Step, single(action, std::move(value))};
}

JournalEntry no_step() {
  return JournalEntry{Kind::NoStep, Json()};
}

// A target that names an element without a name is left out with its own note; any other target
// that gives no query is "no step".
JournalEntry without_query(map::Engine& engine, const std::optional<std::string>& target) {
  if (target && steps::is_element_id(*target)) {
    auto element = act::find_element_by_id(engine, trim(*target));
    if (element && trim(element->name).empty()) return JournalEntry{Kind::Nameless, Json()};
  }
  return no_step();
}

JournalEntry record_click(map::Engine& engine, const Json& args) {
  std::optional<std::string> target = text_member(args, "target");
  std::optional<std::string> q = target_to_query(engine, target, text_member(args, "query"));
  Json object = Json::object();
  // A query wins over a point, so x and y are stored only when no name could be found.
  if (q && !q->empty()) {
    object["query"] = *q;
  } else if (present(args, "x") && present(args, "y")) {
    object["x"] = args.at("x");
    object["y"] = args.at("y");
  } else {
    return without_query(engine, target);
  }
  if (auto b = args.find("button"); b != args.end() && b->is_string() && *b != "left") object["button"] = *b;
  if (integer_other_than_one(args, "count")) object["count"] = args.at("count");
  // A plain click shrinks to its short form: {"click": "Save"}. With a count of 2 it stays
  // {"click": {"query": "Save", "count": 2}}.
  if (object.size() == 1 && object.contains("query")) return step_entry("click", object["query"]);
  return step_entry("click", std::move(object));
}

JournalEntry record_type_text(map::Engine& engine, const Json& args) {
  std::optional<std::string> target = text_member(args, "target");
  std::optional<std::string> query = text_member(args, "query");
  Json object = Json::object();
  object["text"] = text_member(args, "text").value_or(std::string());
  // With neither target nor query the step holds just the text. If one was given but yields no
  // query, nothing is recorded, since a step without it would lose where the text belongs.
  if (target || query) {
    std::optional<std::string> q = target_to_query(engine, target, query);
    if (!q || q->empty()) return without_query(engine, target);
    object["query"] = *q;
  }
  if (set_flag(args, "clear")) object["clear"] = true;
  if (set_flag(args, "enter")) object["enter"] = true;
  return step_entry("type_text", std::move(object));
}

JournalEntry record_ui_action(map::Engine& engine, const Json& args) {
  std::optional<std::string> target = text_member(args, "target");
  std::optional<std::string> q = target_to_query(engine, target, text_member(args, "query"));
  if (!q || q->empty()) return without_query(engine, target);
  Json object = Json::object();
  object["query"] = *q;
  auto action = args.find("action");
  object["action"] = action != args.end() && action->is_string() ? *action : Json("invoke");
  if (present(args, "value")) object["value"] = args.at("value");
  return step_entry("ui_action", std::move(object));
}

// scroll and move_mouse: a query, or the point, or neither.
JournalEntry record_pointer(map::Engine& engine, std::string_view action, const Json& args) {
  std::optional<std::string> target = text_member(args, "target");
  std::optional<std::string> query = text_member(args, "query");
  bool has_point = present(args, "x") && present(args, "y");
  Json object = Json::object();
  std::optional<std::string> q;
  if (target || query) q = target_to_query(engine, target, query);
  // Unlike typing, an unresolved target falls back to the point when there is one, and gives up
  // only without it.
  if (q && !q->empty()) {
    object["query"] = *q;
  } else if (has_point) {
    object["x"] = args.at("x");
    object["y"] = args.at("y");
  } else if (target || query) {
    return without_query(engine, target);
  }
  if (action == "scroll") {
    // The amount is always written, so a scroll without target or point still makes a step:
    // {"scroll": {"amount": -5}}. A bare move_mouse leaves the object empty and is dropped below.
    object["amount"] = present(args, "amount") ? args.at("amount") : Json(-5);
    if (set_flag(args, "horizontal")) object["horizontal"] = true;
  }
  if (object.empty()) return no_step();
  return step_entry(action, std::move(object));
}

JournalEntry record_drag(const Json& args) {
  // A drag step has room only for its four coordinates, so a drag between elements is not
  // recorded.
  if (text_member(args, "from_target") || text_member(args, "to_target")) return no_step();
  Json object = Json::object();
  for (const char* key : {"x1", "y1", "x2", "y2"}) {
    if (!present(args, key)) return no_step();
    object[key] = args.at(key);
  }
  return step_entry("drag", std::move(object));
}

}  // namespace

Journal& journal() {
  // Never destroyed, so the journal and its lock stay usable while the process exits.
  static Journal& j = *new Journal;
  return j;
}

// Gives nothing when the element is not found or its name is blank.
std::optional<std::string> element_name_for_id(map::Engine& engine, std::string_view id) {
  auto element = act::find_element_by_id(engine, id);
  if (!element) return std::nullopt;
  // What an element holds is what was typed there or what it shows of the user's own (a document,
  // a card number in a combo box), and it changes with every edit: never a query.
  std::string_view trimmed = trim(element->name);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::optional<std::string> target_to_query(map::Engine& engine, const std::optional<std::string>& target,
                                           const std::optional<std::string>& query) {
  // An explicit query goes before the target. A target that is an element id becomes that
  // element's name, and any other target text is used as the query itself.
  if (query && !query->empty()) return query;
  if (!target || target->empty()) return std::nullopt;
  if (steps::is_element_id(*target)) return element_name_for_id(engine, *target);
  return target;
}

Json open_step(std::string_view target) {
  return single("open", std::string(target));
}

namespace {

std::size_t step_bytes(const Json& step) {
  // Counts the compact JSON form. Invalid UTF-8 is replaced, because the default handler would
  // throw.
  return step.dump(-1, ' ', false, Json::error_handler_t::replace).size();
}

JournalEntry record_step(map::Engine& engine, std::string_view action, const Json& args);

}  // namespace

// The order matters: secret input is tested before anything is copied into a step, so such an
// entry carries at most the field's name. Only then is the ordinary step built and measured.
JournalEntry journal_record_step(map::Engine& engine, std::string_view action, const Json& args) {
  if (auto member = secret_member(engine, action, args, true)) {
    if (auto secret = args.find(*member); secret != args.end()) note_secret_text(*secret);
    JournalEntry entry{Kind::Password, Json()};
    entry.field = secret_field_name(engine, args).value_or(std::string());
    return entry;
  }
  if (text_moves_on(action, args)) {
    // Relies on text_moves_on being true only for a string under "text"; at() and get_ref throw
    // otherwise.
    const Json& text = args.at("text");
    note_secret_text(text, shown_typed_text(text.get_ref<const std::string&>()));
    return JournalEntry{Kind::MovedOn, Json()};
  }
  // A long typed text is not copied into a step at all.
  if (action == "type_text" && args.is_object()) {
    auto text = args.find("text");
    if (text != args.end() && text->is_string() && text->get_ref<const std::string&>().size() > kStepBytes)
      return JournalEntry{Kind::TooLong, Json()};
  }
  JournalEntry entry = record_step(engine, action, args);
  // Measured again on the finished step, since a query or value can be long as well, and names and
  // quotes add bytes.
  if (entry.kind == Kind::Step && step_bytes(entry.step) > kStepBytes)
    return JournalEntry{Kind::TooLong, Json()};
  // These two can carry typed content, so journal_commit asks again whether the field is a
  // password field. The entry keeps a bare pointer, so the engine must outlive it.
  if (entry.kind == Kind::Step && (action == "type_text" || action == "ui_action")) entry.recheck = &engine;
  return entry;
}

namespace {

JournalEntry record_step(map::Engine& engine, std::string_view action, const Json& args) {
  if (!args.is_object()) return no_step();
  if (action == "open") {
    auto target = text_member(args, "target");
    return target ? JournalEntry{Kind::Step, open_step(*target)} : no_step();
  }
  if (action == "wait") {
    auto text = text_member(args, "text");
    // The step stores only the text, so waiting for it to vanish would read like waiting for it to
    // appear.
    if (!text || set_flag(args, "gone")) return no_step();
    return step_entry("wait", *text);
  }
  if (action == "menu") {
    auto path = args.find("path");
    Json path_value = path != args.end() && path->is_string() ? *path : Json("");
    if (auto window = text_member(args, "window")) {
      Json object = Json::object();
      object["path"] = std::move(path_value);
      object["window"] = *window;
      return step_entry("menu", std::move(object));
    }
    return step_entry("menu", std::move(path_value));
  }
  if (action == "press") {
    Json keys = text_member(args, "keys").value_or(std::string());
    // The short form is {"press": "Tab"}; a repeat of 3 gives {"press": {"keys": "Tab", "repeat":
    // 3}}.
    if (!integer_other_than_one(args, "repeat")) return step_entry("press", std::move(keys));
    Json object = Json::object();
    object["keys"] = std::move(keys);
    object["repeat"] = args.at("repeat");
    return step_entry("press", std::move(object));
  }
  if (action == "click") return record_click(engine, args);
  if (action == "type_text") return record_type_text(engine, args);
  if (action == "ui_action") return record_ui_action(engine, args);
  if (action == "scroll" || action == "move_mouse") return record_pointer(engine, action, args);
  if (action == "drag") return record_drag(args);
  return no_step();
}

}  // namespace

namespace {

// The step's query names a password field now that the action has found it; the secret it carries
// is noted for the call's activity record.
bool into_password_field_after_all(const JournalEntry& entry) {
  if (!entry.step.is_object() || entry.step.empty()) return false;
  // A step has one member, whose key is the action. Short forms, and steps without a query or
  // without the text or value, are answered with false. The caller has checked that recheck is
  // set.
  auto first = entry.step.begin();
  const std::string& action = first.key();
  const Json& value = first.value();
  if (!value.is_object()) return false;
  auto query = value.find("query");
  const char* member = action == "type_text" ? "text" : "value";
  auto secret = value.find(member);
  if (query == value.end() || !query->is_string() || secret == value.end()) return false;
  if (!query_names_password_field(*entry.recheck, query->get_ref<const std::string&>(), field_roles(action)))
    return false;
  note_secret_text(*secret);
  return true;
}

// Names are compared trimmed and in lower case, so "PIN " and "pin" are one. At the limit the
// earliest noted name makes room. The caller holds the journal's lock.
void note_password_field(Journal& j, std::string_view app, std::string_view field) {
  std::string name = to_lower(trim(field));
  if (name.empty()) return;
  std::vector<std::string>& names = j.password_fields_by_app[std::string(app)];
  if (std::find(names.begin(), names.end(), name) != names.end()) return;
  if (names.size() >= kPasswordFieldsPerApp) names.erase(names.begin());
  names.push_back(std::move(name));
}

}  // namespace

void journal_commit(std::string_view app, JournalEntry entry) {
  // Before the journal's lock: the question reads the screen map under its own.
  if (entry.kind == Kind::Step && entry.recheck && into_password_field_after_all(entry)) {
    // Copied out first, because the next assignment discards the step together with the secret in
    // it.
    std::string field = entry.step.begin().value().value("query", std::string());
    entry = JournalEntry{Kind::Password, Json()};
    entry.field = std::move(field);
  }
  Journal& j = journal();
  std::lock_guard lock(j.lock);
  // Set for every kind of entry, even one that adds no step, as journal_take_draft uses it to
  // choose the app.
  j.last_app = std::string(app);
  if (entry.kind == Kind::NoStep) {
    ++j.unnamed_by_app[std::string(app)];
    return;
  }
  if (entry.kind == Kind::Password) {
    ++j.passwords_by_app[std::string(app)];
    note_password_field(j, app, entry.field);
    return;
  }
  if (entry.kind == Kind::MovedOn) {
    ++j.moved_on_by_app[std::string(app)];
    return;
  }
  if (entry.kind == Kind::TooLong) {
    ++j.too_long_by_app[std::string(app)];
    return;
  }
  if (entry.kind == Kind::Nameless) {
    ++j.nameless_by_app[std::string(app)];
    return;
  }
  std::vector<Json>& steps = j.steps_by_app[std::string(app)];
  // Only a direct repeat is compared, on the whole step: a second {"click": "Save"} right after
  // the first is dropped, but not after another step in between.
  if (!steps.empty() && steps.back() == entry.step) {
    const std::string& name = entry.step.items().begin().key();
    // Repeated keys, scrolls and typing are meant; a repeated click or menu is a retry.
    if (name != "press" && name != "scroll" && name != "type_text") return;
  }
  steps.push_back(std::move(entry.step));
  if (steps.size() > kStepsPerApp)
    steps.erase(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(steps.size() - kStepsPerApp));
  std::size_t bytes = 0;
  for (const Json& step : steps) bytes += step_bytes(step);
  // The oldest steps go first. The newest one always stays, even if it alone exceeds the limit.
  while (bytes > kJournalBytesPerApp && steps.size() > 1) {
    bytes -= step_bytes(steps.front());
    steps.erase(steps.begin());
  }
}

// Looks each map up before erasing, so an app without entries adds none. A held draft goes as well
// if its app matches regardless of case.
void journal_clear_app(std::string_view app) {
  Journal& j = journal();
  std::lock_guard lock(j.lock);
  if (auto it = j.steps_by_app.find(app); it != j.steps_by_app.end()) j.steps_by_app.erase(it);
  if (auto it = j.unnamed_by_app.find(app); it != j.unnamed_by_app.end()) j.unnamed_by_app.erase(it);
  if (auto it = j.passwords_by_app.find(app); it != j.passwords_by_app.end()) j.passwords_by_app.erase(it);
  if (auto it = j.too_long_by_app.find(app); it != j.too_long_by_app.end()) j.too_long_by_app.erase(it);
  if (auto it = j.nameless_by_app.find(app); it != j.nameless_by_app.end()) j.nameless_by_app.erase(it);
  if (auto it = j.moved_on_by_app.find(app); it != j.moved_on_by_app.end()) j.moved_on_by_app.erase(it);
  if (auto it = j.password_fields_by_app.find(app); it != j.password_fields_by_app.end())
    j.password_fields_by_app.erase(it);
  if (j.draft && to_lower(j.draft->app) == to_lower(app)) j.draft.reset();
}

std::optional<RecipeDraft> journal_take_draft() {
  Journal& j = journal();
  std::lock_guard lock(j.lock);
  RecipeDraft run;
  run.app = std::move(j.last_app);
  // Cleared because a moved-from string has no specified content; a second take then finds no app
  // until the next commit.
  j.last_app.clear();
  if (auto it = j.steps_by_app.find(run.app); it != j.steps_by_app.end()) {
    run.steps = std::move(it->second);
    j.steps_by_app.erase(it);
  }
  if (auto it = j.unnamed_by_app.find(run.app); it != j.unnamed_by_app.end()) {
    run.unnamed = it->second;
    j.unnamed_by_app.erase(it);
  }
  if (auto it = j.passwords_by_app.find(run.app); it != j.passwords_by_app.end()) {
    run.passwords = it->second;
    j.passwords_by_app.erase(it);
  }
  if (auto it = j.too_long_by_app.find(run.app); it != j.too_long_by_app.end()) {
    run.too_long = it->second;
    j.too_long_by_app.erase(it);
  }
  if (auto it = j.nameless_by_app.find(run.app); it != j.nameless_by_app.end()) {
    run.nameless = it->second;
    j.nameless_by_app.erase(it);
  }
  if (auto it = j.moved_on_by_app.find(run.app); it != j.moved_on_by_app.end()) {
    run.moved_on = it->second;
    j.moved_on_by_app.erase(it);
  }
  if (auto it = j.password_fields_by_app.find(run.app); it != j.password_fields_by_app.end()) {
    run.password_fields = std::move(it->second);
    j.password_fields_by_app.erase(it);
  }
  // Checked after the erasing, so a run that is too short is discarded along with its counters,
  // and an earlier draft stays in place.
  if (run.steps.size() < kDraftSteps) return std::nullopt;
  // The journal keeps its own copy, which journal_clear_app can drop later.
  j.draft = run;
  return run;
}

}  // namespace talvoro::journal
