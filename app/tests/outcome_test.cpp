#include "catalogue/outcome.h"

#include <gtest/gtest.h>

namespace talvoro::tools {
namespace {

std::string only_text(const ToolResult& r) {
  EXPECT_EQ(r.content.size(), 1u);
  return r.content.at(0).at("text").get<std::string>();
}

TEST(OutcomeToResult, SplitsTheFailureTextAtTheFirstSeparator) {
  struct Case {
    StepOutcome outcome;
    bool is_error;
    std::string text;
  } cases[] = {
      {StepOutcome::done("clicked"), false, "clicked"},
      {StepOutcome::done(""), false, ""},
      {StepOutcome::done("TIMEOUT: text did not appear"), false, "TIMEOUT: text did not appear"},
      {StepOutcome::needs_focus("window: not in front"), true,
       "Error executing tool click: NeedsFocus: window: not in front"},
      {StepOutcome::failed("no such window"), true,
       "Error executing tool click: RuntimeError: no such window"},
      {StepOutcome::failed("LookupError: id 3.4: gone"), true,
       "Error executing tool click: LookupError: id 3.4: gone"},
      {StepOutcome::failed(": odd"), true, "Error executing tool click: : odd"},
      {StepOutcome::failed("ValueError:x"), true, "Error executing tool click: RuntimeError: ValueError:x"},
      {pause_refusal(), true,
       "Error executing tool click: PermissionError: talvoro is paused by the user (a click on the on-screen "
       "pill, or Resume in the Talvoro window, resumes). Wait for the user."},
  };
  for (const auto& c : cases) {
    ToolResult r = outcome_to_result("click", c.outcome);
    EXPECT_EQ(r.is_error, c.is_error) << c.outcome.text;
    EXPECT_EQ(only_text(r), c.text);
  }
}

TEST(OutcomeToResult, ReadyMadeFailures) {
  EXPECT_EQ(pause_refusal().text.size(), 140u);
  EXPECT_EQ(lookup_error("no app").text, "LookupError: no app");
  EXPECT_EQ(blocked_application_error().text, "PermissionError: blocked application");
}

}  // namespace
}  // namespace talvoro::tools
