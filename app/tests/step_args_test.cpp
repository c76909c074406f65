#include "catalogue/step_args.h"

#include <gtest/gtest.h>

#include "catalogue/args_apps.h"
#include "catalogue/args_highlight.h"
#include "catalogue/args_input.h"
#include "catalogue/args_notice.h"
#include "catalogue/args_pointer.h"

namespace talvoro::tools {
namespace {

using Json = nlohmann::ordered_json;

template <typename Args>
std::string failure_of(std::string_view action, const char* json) {
  auto args = parse_step_args<Args>(action, Json::parse(json));
  EXPECT_FALSE(args.has_value()) << json;
  if (args) return "";
  EXPECT_EQ(args.error().kind, StepOutcome::Kind::Failed);
  return args.error().text;
}

TEST(StepArgs, FailuresNameTheKindAndTheAction) {
  EXPECT_EQ(failure_of<PressArgs>("press", R"({"repeat":2})"), "ValueError: press: missing field `keys`");
  EXPECT_EQ(failure_of<OpenArgs>("open", R"({"target":5})"),
            "ValueError: open: invalid type: integer `5`, expected a string");
  EXPECT_EQ(failure_of<ClickArgs>("click", R"({"x":1.5})"),
            "ValueError: click: invalid type: floating point `1.5`, expected i64");
  // Only the first bad value is reported.
  EXPECT_EQ(failure_of<ClickArgs>("click", R"({"count":"2","x":"3"})"),
            "ValueError: click: invalid type: string \"2\", expected i64");
}

TEST(StepArgs, TheFailureSplitsIntoValueErrorAndTheRest) {
  StepOutcome failed = parse_step_args<PressArgs>("press", Json::object()).error();
  ToolResult result = outcome_to_result("do", failed);
  EXPECT_TRUE(result.is_error);
  EXPECT_EQ(result.content[0]["text"], "Error executing tool do: ValueError: press: missing field `keys`");
}

TEST(StepArgs, RecordsWithoutRequiredFieldsReadFromAnEmptyObject) {
  EXPECT_EQ(parse_step_args<UiActionArgs>("ui_action", Json::object()).value(), UiActionArgs{});
  EXPECT_EQ(parse_step_args<HighlightArgs>("highlight", Json::object()).value(), HighlightArgs{});
  EXPECT_EQ(parse_step_args<ShowAnswerArgs>("show_answer", Json::object()).value(), ShowAnswerArgs{});
}

TEST(StepArgs, UnknownKeysAreIgnoredAndTheDragButtonDefaults) {
  PressArgs press =
      parse_step_args<PressArgs>("press", Json::parse(R"({"keys":"ctrl+s","comment":"save"})")).value();
  EXPECT_EQ(press.keys, "ctrl+s");
  EXPECT_EQ(press.repeat, 1);
  DragArgs drag = parse_step_args<DragArgs>("drag", Json::parse(R"({"x1":1,"y1":2,"x2":3,"y2":4})")).value();
  EXPECT_EQ(drag.button, "left");
}

TEST(StepArgs, TheValueIsLeftUntouched) {
  Json value = Json::parse(R"({"keys":"a","repeat":3})");
  Json before = value;
  ASSERT_TRUE(parse_step_args<PressArgs>("press", value).has_value());
  EXPECT_EQ(value, before);
}

}  // namespace
}  // namespace talvoro::tools
