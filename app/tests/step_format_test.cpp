#include "steps/step_format.h"

#include <gtest/gtest.h>

namespace talvoro::steps {
namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kActions =
    "open, click, menu, type_text, press, scroll, drag, move_mouse, ui_action, highlight, clear_highlight, "
    "wait, "
    "activate_window, notify_user, show_answer";

// The step as "name args", or the error.
std::string parsed(const char* json) {
  auto step = parse_step(1, Json::parse(json));
  if (!step) return step.error();
  return step->name + " " + step->args.dump();
}

TEST(StepFormat, ShapesAliasesAndShortForms) {
  struct Case {
    const char* step;
    std::string want;
  };
  const Case cases[] = {
      {R"({"keys": "ctrl+s"})", R"(press {"keys":"ctrl+s"})"},
      {R"({"key": "ctrl+s"})", R"(press {"keys":"ctrl+s"})"},
      {R"({"type": "hi"})", R"(type_text {"text":"hi"})"},
      {R"({"hover": "e5"})", R"(move_mouse {"target":"e5"})"},
      {R"({"launch": "notepad"})", R"(open {"target":"notepad"})"},
      {R"({"answer": "done"})", R"(show_answer {"text":"done"})"},
      {R"({"activate": "w2"})", R"(activate_window {"window":"w2"})"},
      {R"({"click": "w3"})", R"(click {"target":"w3"})"},
      {R"({"click": " 13.7 "})", R"(click {"target":" 13.7 "})"},
      {R"({"click": "OK"})", R"(click {"query":"OK"})"},
      {R"({"click": 13.7})", R"(click {"target":"13.7"})"},
      {R"({"click": true})", R"(click {"query":"true"})"},
      {R"({"scroll": [1, 2]})", R"(scroll {"query":"[1,2]"})"},
      {R"({"wait": 5})", R"(wait {"text":5})"},
      {R"({"notify_user": ["a"]})", R"(notify_user {"message":["a"]})"},
      {R"({"drag": null})", "drag {}"},
      {R"({"clear_highlight": null})", "clear_highlight {}"},
      {R"({"press": {"repeat": 2, "keys": "x"}})", R"(press {"repeat":2,"keys":"x"})"},
      {R"({"drag": "13.7"})", "ValueError: step 1: drag needs its arguments as an object"},
      {R"({"clear_highlight": 1})", "ValueError: step 1: clear_highlight needs its arguments as an object"},
      {R"({"keys": {"x": 1}})",
       "ValueError: step 1: press has no argument(s) x; it takes: keys, repeat, window, observe, hold"},
      {R"({"clear_highlight": {"x": 1}})",
       "ValueError: step 1: clear_highlight has no argument(s) x; it takes: "},
      {R"({"type_text": {"txt": "a", "enter": true, "foo": 1}})",
       "ValueError: step 1: type_text has no argument(s) txt, foo; it takes: text, target, clear, enter, "
       "observe, "
       "query, wait"},
      {R"({"highlight": {"Target": "1.2"}})",
       "ValueError: step 1: highlight has no argument(s) Target; it takes: target, query, x, y, region, "
       "label, "
       "move_mouse, timeout, wait"},
      {R"({"Click": "OK"})",
       std::string("ValueError: step 1: unknown action 'Click'; use one of: ") + kActions},
      {R"({"do": {"steps": []}})",
       std::string("ValueError: step 1: unknown action 'do'; use one of: ") + kActions},
      {R"({"recipe": "x"})",
       std::string("ValueError: step 1: unknown action 'recipe'; use one of: ") + kActions},
      {R"({"it's": 1})", std::string("ValueError: step 1: unknown action \"it's\"; use one of: ") + kActions},
  };
  for (const Case& c : cases) EXPECT_EQ(parsed(c.step), c.want) << c.step;

  const char* pairs_error =
      "ValueError: step 7: write each step as one {tool: args} pair, e.g. {\"click\": \"Сохранить\"}";
  for (const char* bad :
       {"{}", R"({"click": "a", "press": "b"})", R"("click")", R"([{"click": "a"}])", "null"})
    EXPECT_EQ(parse_step(7, Json::parse(bad)).error(), pairs_error) << bad;
}

TEST(StepFormat, ElementIds) {
  for (const char* id : {"e0", "v12", "w3", "t2", "0.0", "13.7", "13.t2", "13.v4", "\t13.7\n"})
    EXPECT_TRUE(is_element_id(id)) << id;
  for (const char* text :
       {"w", "W3", "x3", "13.", ".7", "13.x7", "13.7.2", "1a.2", "", "13.tv2", "w3a", "13.t"})
    EXPECT_FALSE(is_element_id(text)) << text;
}

}  // namespace
}  // namespace talvoro::steps
