#pragma once
// What a call puts into a password field: the text of `type_text`, the value of `ui_action`, a key
// of `press` that types a character. The journal leaves such a step out; the call's description
// and its activity record show "•••" in place of the secret.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "map/engine_state.h"

namespace talvoro::journal {

inline constexpr std::string_view kHiddenSecret = "•••";

// The member of the arguments that carries what the call types ("text", "value" or "keys"), when
// it goes into a password field: the element-id target, else the field the query names, else the
// field that has the focus. With `rescan` the screen is read again where an action that did not
// observe may have moved the focus; without it the map decides as it is, and no map at all counts
// as a password field.
std::optional<std::string> secret_member(map::Engine& engine, std::string_view tool,
                                         const nlohmann::ordered_json& arguments, bool rescan);

// The same for a call that has not begun yet: no rescan while the agent is paused, and none at all
// before the engine exists (nothing can have been typed then).
std::optional<std::string> secret_member_of_call(std::string_view tool,
                                                 const nlohmann::ordered_json& arguments);

// The best match of the query on the current map is a password field; when nothing matches, a
// password field of a recent map that the query names.
bool query_names_password_field(map::Engine& engine, std::string_view query,
                                std::span<const std::string_view> roles);
// The roles a query of the tool prefers: the typing roles for `type_text`, none otherwise.
std::span<const std::string_view> field_roles(std::string_view tool);

// A key combination that types characters: keys that make one, alone or with Shift, or with Ctrl
// and Alt together, which Windows reads as AltGr; a chord of several types each.
bool types_characters(std::string_view keys);

// A text typed with a Tab moves on to a field nobody named: it is shown up to the Tab, then "•••".
std::string shown_typed_text(std::string_view text);
// The call is a type_text whose text holds a Tab.
bool text_moves_on(std::string_view tool, const nlohmann::ordered_json& arguments);

// The name of the password field a secret of the call goes into, as a query would find it again:
// the query, the target's name, or the name of the element the keys reach.
std::optional<std::string> secret_field_name(map::Engine& engine, const nlohmann::ordered_json& arguments);

// A secret of a call and how its activity record shows it.
struct SecretText {
  std::string text;
  std::string shown;
};

// Collects, for one tool call on this thread, the secrets its steps put into password fields, so
// that its activity record leaves them out wherever they stand in its arguments (the steps of a
// batch). Nested scopes hand their texts to the outer one.
class ScopedSecretTexts {
 public:
  ScopedSecretTexts();
  ~ScopedSecretTexts();
  ScopedSecretTexts(const ScopedSecretTexts&) = delete;
  ScopedSecretTexts& operator=(const ScopedSecretTexts&) = delete;

  const std::vector<SecretText>& texts() const { return texts_; }

 private:
  friend void note_secret_text(const nlohmann::ordered_json& value, std::string_view shown);
  std::vector<SecretText> texts_;
  ScopedSecretTexts* outer_;
};

// Adds a secret (a string as it stands, another value as JSON) to the thread's collection, if any,
// with the form its record shows.
void note_secret_text(const nlohmann::ordered_json& value, std::string_view shown = kHiddenSecret);

// A copy of the tool's arguments with the member (when given) replaced by "•••", a text that moves
// on shown up to its Tab, and every value equal to one of the texts in its shown form.
nlohmann::ordered_json without_secrets(std::string_view tool, const nlohmann::ordered_json& arguments,
                                       const std::optional<std::string>& member,
                                       const std::vector<SecretText>& texts);

// The answer of a key press names its keys ("pressed 4 into w1 …"): "•••" in place of those that
// are among the keys pressed into password fields.
std::string without_pressed_secrets(std::string answer, const std::vector<std::string>& keys_pressed);

}  // namespace talvoro::journal
