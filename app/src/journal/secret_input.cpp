#include "journal/secret_input.h"

#include <algorithm>
#include <mutex>
#include <span>

#include "base/unicode.h"
#include "config/switches.h"
#include "inputs/key_names.h"
#include "journal/agent_focus.h"
#include "journal/step_format.h"
#include "map/freshness.h"
#include "targets/target.h"
#include "wm/window_info.h"

namespace talvoro::journal {

namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view kTypingRoles[] = {"edit", "combo", "doc", "date"};

thread_local ScopedSecretTexts* t_secret_texts = nullptr;

bool has_state(const map::LiveElement& e, std::string_view word) {
  return std::find(e.states.begin(), e.states.end(), word) != e.states.end();
}

std::optional<std::string> text_member(const Json& args, std::string_view key) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) return std::nullopt;
  return it->get<std::string>();
}

// The window whose keys a call without a field sends, chosen as the action chooses it: the `window`
// of a press, else the window acted in last, else the one in front; a window waiting for its modal
// dialog gives its keys to the dialog.
map::WindowHandle keys_window(map::Engine& engine, const Json& args) {
  if (auto named = text_member(args, "window")) {
    auto found = act::find_window_arg(engine, *named);
    return found ? found->handle : 0;
  }
  map::WindowHandle acted = map::acted_window(engine);
  map::WindowHandle chosen =
      acted != 0 && engine.ports.is_window(acted) ? acted : engine.ports.foreground_top_window();
  return wm::window_taking_keys(os::WindowHandle(chosen)).value;
}

// The element the keys reach: the one the agent's last click or typing target focused in that
// window; else the window's focused element in the map; else the one focused element of the map.
struct KeysDestination {
  bool password = false;
  std::string name;
};

KeysDestination keys_destination(map::Engine& engine, const Json& args, bool rescan) {
  map::WindowHandle window = keys_window(engine, args);
  if (window != 0)
    if (auto focus = journal::agent_focus(window)) return {focus->password, focus->name};
  if (rescan) map::refresh_map_for_focus(engine);
  std::lock_guard lock(engine.state_lock);
  if (!engine.state.info) return {true, {}};
  const map::LiveElement* elsewhere = nullptr;
  for (const map::LiveElement& e : engine.state.info->elements) {
    if (!has_state(e, "focus")) continue;
    if (e.window == window) return {has_state(e, "password"), e.name};
    if (!elsewhere) elsewhere = &e;
  }
  // UI Automation marks only the system's one focused element: a window behind shows none.
  if (elsewhere) return {has_state(*elsewhere, "password"), elsewhere->name};
  return {};
}

// Without a map the focus cannot be known: that counts as a password field.
bool focus_in_password_field(map::Engine& engine, const Json& args, bool rescan) {
  return keys_destination(engine, args, rescan).password;
}

// Recent maps, newest first, for a field that is gone from the current one.
constexpr std::size_t kRecentMaps = 8;

bool in_recent_map_as_password(map::Engine& engine, std::string_view lowered_query) {
  std::lock_guard lock(engine.state_lock);
  const auto& history = engine.state.map.history;
  std::size_t looked = 0;
  for (auto it = history.rbegin(); it != history.rend() && looked < kRecentMaps; ++it, ++looked) {
    if (!it->elements) continue;
    for (const map::ElementRecord& e : it->elements->list()) {
      if (std::find(e.states.begin(), e.states.end(), "password") == e.states.end()) continue;
      if (to_lower(e.name).find(lowered_query) != std::string::npos) return true;
    }
  }
  return false;
}

// The field the call names: the element-id target, else the best match of the query, else (with
// neither) the field that has the focus.
bool goes_into_password_field(map::Engine& engine, const Json& args, std::span<const std::string_view> roles,
                              bool rescan) {
  std::optional<std::string> target = text_member(args, "target");
  std::optional<std::string> query = text_member(args, "query");
  if (target && steps::is_element_id(*target)) {
    std::string id(trim(*target));
    if (rescan) {
      auto element = act::find_element_by_id(engine, id);
      return element && has_state(*element, "password");
    }
    std::lock_guard lock(engine.state_lock);
    if (!engine.state.info) return false;
    for (const map::LiveElement& e : engine.state.info->elements)
      if (e.id == id) return has_state(e, "password");
    return false;
  }
  if (query) {
    if (rescan) map::refresh_map_if_stale(engine, false, false, std::nullopt);
    return query_names_password_field(engine, *query, roles);
  }
  if (target) return false;
  return focus_in_password_field(engine, args, rescan);
}

bool is_shift(std::uint16_t vk) {
  return vk == 0x10 || vk == 0xA0 || vk == 0xA1;
}
bool is_ctrl(std::uint16_t vk) {
  return vk == 0x11 || vk == 0xA2 || vk == 0xA3;
}
bool is_alt(std::uint16_t vk) {
  return vk == 0x12 || vk == 0xA4 || vk == 0xA5;
}

// Space, digits, letters, the number pad's digits and signs, and the punctuation keys.
bool is_character_key(std::uint16_t vk) {
  return vk == 0x20 || (vk >= 0x30 && vk <= 0x39) || (vk >= 0x41 && vk <= 0x5A) ||
         (vk >= 0x60 && vk <= 0x6F) || (vk >= 0xBA && vk <= 0xC0) || (vk >= 0xDB && vk <= 0xDF) || vk == 0xE2;
}

const SecretText* equal_secret(const Json& value, const std::vector<SecretText>& texts) {
  std::string s;
  if (value.is_string()) {
    s = value.get<std::string>();
  } else if (value.is_number() || value.is_boolean()) {
    s = value.dump();
  } else {
    return nullptr;
  }
  for (const SecretText& t : texts)
    if (t.text == s) return &t;
  return nullptr;
}

void hide_equal_values(Json& value, const std::vector<SecretText>& texts) {
  if (value.is_object() || value.is_array()) {
    for (Json& item : value) hide_equal_values(item, texts);
    return;
  }
  if (const SecretText* secret = equal_secret(value, texts)) value = secret->shown;
}

}  // namespace

bool query_names_password_field(map::Engine& engine, std::string_view query,
                                std::span<const std::string_view> roles) {
  const std::string q = to_lower(trim(query));
  if (q.empty()) return false;
  auto found = act::match_query(engine, q, roles);
  if (!found.empty()) return has_state(found.front(), "password");
  // Not on the screen now: the field the query named may have gone with its dialog.
  return in_recent_map_as_password(engine, q);
}

std::span<const std::string_view> field_roles(std::string_view tool) {
  if (tool == "type_text") return kTypingRoles;
  return {};
}

bool types_characters(std::string_view keys) {
  auto events = inputs::parse_key_combo(keys);
  if (!events) return false;
  bool ctrl = false, alt = false, other_modifier = false;
  std::size_t character_keys = 0;
  for (const inputs::KeyEvent& e : *events) {
    // Shift changes which character, not whether one is typed.
    if (e.up || is_shift(e.vk)) continue;
    if (is_ctrl(e.vk)) {
      ctrl = true;
    } else if (is_alt(e.vk)) {
      alt = true;
    } else if (inputs::is_modifier_key(e.vk)) {
      other_modifier = true;
    } else if (is_character_key(e.vk)) {
      ++character_keys;
    }
  }
  // Every character key of a chord types its character ("4+7+1+1" types four); the other keys of
  // it (an Enter) take nothing away from them.
  return character_keys > 0 && !other_modifier && ctrl == alt;
}

std::string shown_typed_text(std::string_view text) {
  std::size_t tab = text.find('\t');
  if (tab == std::string_view::npos) return std::string(text);
  return std::string(text.substr(0, tab)) + "\t" + std::string(kHiddenSecret);
}

bool text_moves_on(std::string_view tool, const Json& args) {
  if (tool != "type_text" || !args.is_object()) return false;
  auto text = args.find("text");
  return text != args.end() && text->is_string() &&
         text->get_ref<const std::string&>().find('\t') != std::string::npos;
}

std::optional<std::string> secret_field_name(map::Engine& engine, const Json& args) {
  if (!args.is_object()) return std::nullopt;
  if (auto query = text_member(args, "query")) return std::string(trim(*query));
  if (auto target = text_member(args, "target")) {
    if (!steps::is_element_id(*target)) return std::string(trim(*target));
    auto element = act::find_element_by_id(engine, trim(*target));
    if (!element) return std::nullopt;
    return std::string(trim(element->name));
  }
  std::string name = keys_destination(engine, args, false).name;
  if (trim(name).empty()) return std::nullopt;
  return std::string(trim(name));
}

std::optional<std::string> secret_member(map::Engine& engine, std::string_view tool, const Json& args,
                                         bool rescan) {
  if (!args.is_object()) return std::nullopt;
  if (tool == "type_text") {
    if (goes_into_password_field(engine, args, field_roles(tool), rescan)) return "text";
  } else if (tool == "ui_action") {
    auto value = args.find("value");
    if (value != args.end() && !value->is_null() &&
        goes_into_password_field(engine, args, field_roles(tool), rescan))
      return "value";
  } else if (tool == "press") {
    auto keys = text_member(args, "keys");
    if (keys && types_characters(*keys) && focus_in_password_field(engine, args, rescan)) return "keys";
  }
  return std::nullopt;
}

std::optional<std::string> secret_member_of_call(std::string_view tool, const Json& args) {
  if (tool != "type_text" && tool != "ui_action" && tool != "press") return std::nullopt;
  map::Engine* engine = map::engine_if_created();
  if (!engine) return std::nullopt;
  return secret_member(*engine, tool, args, !is_paused());
}

ScopedSecretTexts::ScopedSecretTexts() : outer_(t_secret_texts) {
  t_secret_texts = this;
}

ScopedSecretTexts::~ScopedSecretTexts() {
  t_secret_texts = outer_;
  if (outer_) outer_->texts_.insert(outer_->texts_.end(), texts_.begin(), texts_.end());
}

void note_secret_text(const Json& value, std::string_view shown) {
  if (!t_secret_texts) return;
  std::string text = value.is_string() ? value.get<std::string>() : value.dump();
  if (text.empty()) return;
  std::vector<SecretText>& texts = t_secret_texts->texts_;
  for (SecretText& t : texts) {
    if (t.text != text) continue;
    // A text noted as moving on and then as a password is a password.
    if (shown == kHiddenSecret) t.shown = std::string(kHiddenSecret);
    return;
  }
  texts.push_back(SecretText{std::move(text), std::string(shown)});
}

Json without_secrets(std::string_view tool, const Json& arguments, const std::optional<std::string>& member,
                     const std::vector<SecretText>& texts) {
  Json out = arguments;
  if (member && out.is_object() && out.contains(*member)) {
    out[*member] = std::string(kHiddenSecret);
  } else if (text_moves_on(tool, out)) {
    out["text"] = shown_typed_text(out["text"].get_ref<const std::string&>());
  }
  if (!texts.empty()) hide_equal_values(out, texts);
  return out;
}

std::string without_pressed_secrets(std::string answer, const std::vector<std::string>& keys_pressed) {
  constexpr std::string_view kPressed = "pressed ";
  for (const std::string& keys : keys_pressed) {
    if (keys.empty()) continue;
    const std::string named = std::string(kPressed) + keys;
    for (std::size_t at = answer.find(named); at != std::string::npos; at = answer.find(named, at + 1)) {
      const std::size_t end = at + named.size();
      if (end < answer.size() && answer[end] != ' ') continue;  // "pressed 45" is not "pressed 4"
      answer.replace(at + kPressed.size(), keys.size(), kHiddenSecret);
    }
  }
  return answer;
}

}  // namespace talvoro::journal
