#pragma once
// The in-memory record of the agent's successful actions per application, written as steps that a
// recipe can replay, and the recipe draft offered when the agent reports a finished task. Never
// saved.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "map/engine_state.h"

namespace talvoro::journal {

inline constexpr std::size_t kStepsPerApp = 40;
inline constexpr std::size_t kDraftSteps = 3;  // fewer recorded steps make no draft
// The steps kept of one application take at most 1 MiB (as compact JSON), the oldest going first;
// a step of more than 64 KiB (a long typed text) is left out and counted.
inline constexpr std::size_t kJournalBytesPerApp = 1024 * 1024;
inline constexpr std::size_t kStepBytes = 64 * 1024;

struct RecipeDraft {
  std::string app;
  std::vector<nlohmann::ordered_json> steps;
  std::uint64_t unnamed = 0;
  std::uint64_t passwords = 0;  // typed passwords left out of the steps
  std::uint64_t too_long = 0;   // steps of more than 64 KiB left out
  std::uint64_t nameless = 0;   // steps on elements without a name left out
  std::uint64_t moved_on = 0;   // typed texts whose Tab went on to another field, left out
  // The names of the password fields the left-out passwords went into, lower case.
  std::vector<std::string> password_fields;
};

// The element of a window that last took the focus from the agent: its click, or the target it
// typed into. UI Automation marks only the system's one focused element, so a window behind the
// user's never shows where its keys go.
struct AgentFocus {
  std::string id;
  std::string name;
  bool password = false;
};

struct Journal {
  std::mutex lock;
  std::string last_app;
  std::optional<RecipeDraft> draft;
  std::map<std::string, std::vector<nlohmann::ordered_json>, std::less<>> steps_by_app;
  std::map<std::string, std::uint64_t, std::less<>> unnamed_by_app;
  // Typing into a password field is counted here and never written as a step, so that the secret
  // reaches neither the draft nor a recipes file.
  std::map<std::string, std::uint64_t, std::less<>> passwords_by_app;
  std::map<std::string, std::uint64_t, std::less<>> too_long_by_app;
  // An element without a name has only its content to be found by, and that is no query.
  std::map<std::string, std::uint64_t, std::less<>> nameless_by_app;
  // What follows a typed Tab goes into a field nobody named, a password field as likely as not.
  std::map<std::string, std::uint64_t, std::less<>> moved_on_by_app;
  std::map<std::string, std::vector<std::string>, std::less<>> password_fields_by_app;
  // Where each window's keys go as far as the agent's own actions tell; at most 64 windows.
  std::unordered_map<map::WindowHandle, AgentFocus> focus_by_window;
};

// The password field names kept per application: a few are all one application asks for.
inline constexpr std::size_t kPasswordFieldsPerApp = 16;

Journal& journal();

// What an action call becomes as a step, taken before the action runs.
struct JournalEntry {
  enum class Kind : std::uint8_t {
    Step,      // `step` is replayable
    NoStep,    // the target cannot be written as a step
    Password,  // text, a value or a character key into a password field: left out
    TooLong,   // a step of more than 64 KiB: left out
    Nameless,  // a step on an element without a name: left out
    MovedOn,   // a typed text with a Tab, whose rest goes into a field nobody named: left out
  };
  Kind kind = Kind::NoStep;
  nlohmann::ordered_json step;
  std::string field;  // for Password: the name of the field, when known
  // Set for a step that puts a text or a value into the field its query names: the map read before
  // the action may not have shown that field yet, so the commit asks again, once the action has
  // found it, whether it is a password field.
  map::Engine* recheck = nullptr;

  bool operator==(const JournalEntry&) const = default;
};

// Any action outside the ten journaled ones is NoStep. Looks elements up in the screen map, never
// touches the journal.
JournalEntry journal_record_step(map::Engine& engine, std::string_view action,
                                 const nlohmann::ordered_json& arguments);

// Adds a committed entry to the application's record; `last_app` becomes the application. A step
// into a password field (asked again for `recheck`) is counted and left out.
void journal_commit(std::string_view app, JournalEntry entry);

// Removes the application's steps and counts (exact name) and a draft of it (letter case ignored).
void journal_clear_app(std::string_view app);

// A reporting notify_user: the last application's run ends; with 3 or more steps it becomes the
// draft, which is returned. `last_app` is empty afterwards.
std::optional<RecipeDraft> journal_take_draft();

// The text by which a later run finds the element again: the query, else the visible name of an
// element-id target, else the target.
std::optional<std::string> target_to_query(map::Engine& engine, const std::optional<std::string>& target,
                                           const std::optional<std::string>& query);
// The element's name; never its content, which may be what was typed there.
std::optional<std::string> element_name_for_id(map::Engine& engine, std::string_view id);
nlohmann::ordered_json open_step(std::string_view target);

}  // namespace talvoro::journal
