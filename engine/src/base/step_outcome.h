#pragma once
// What one piece of tool work gives back: done, failed, or needing the real mouse and keyboard.

#include <string>

namespace talvoro {

struct StepOutcome {
  enum class Kind { NeedsFocus, Failed, Done };
  Kind kind = Kind::Done;
  // NeedsFocus: the reason; Failed: "Kind: message"; Done: the success text.
  std::string text;

  static StepOutcome needs_focus(std::string reason) { return {Kind::NeedsFocus, std::move(reason)}; }
  static StepOutcome failed(std::string error_text) { return {Kind::Failed, std::move(error_text)}; }
  static StepOutcome done(std::string text) { return {Kind::Done, std::move(text)}; }

  bool operator==(const StepOutcome&) const = default;
};

}  // namespace talvoro
