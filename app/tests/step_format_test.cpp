#include "journal/step_format.h"

#include <gtest/gtest.h>

namespace talvoro::steps {
namespace {

using Json = nlohmann::ordered_json;

// "name ARGS" of a parsed step, or its error text.
std::string parsed(const Json& value, std::size_t number = 1) {
  auto step = parse_step(number, value);
  if (!step) return step.error();
  return step->name + " " + step->args.dump();
}

TEST(StepFormatTest, EveryShortAndLongFormGivesItsActionAndArguments) {
  struct Case {
    const char* step;
    const char* expected;
  };
  const Case cases[] = {
      {R"({"keys": "ctrl+s"})", R"(press {"keys":"ctrl+s"})"},
      {R"({"key": "ctrl+s"})", R"(press {"keys":"ctrl+s"})"},
      {R"({"type": "hello"})", R"(type_text {"text":"hello"})"},
      {R"({"hover": "e5"})", R"(move_mouse {"target":"e5"})"},
      {R"({"launch": "notepad"})", R"(open {"target":"notepad"})"},
      {R"({"answer": "42"})", R"(show_answer {"text":"42"})"},
      {R"({"activate": "w3"})", R"(activate_window {"window":"w3"})"},
      {R"({"menu": "File > Save"})", R"(menu {"path":"File > Save"})"},
      {R"({"notify_user": "done"})", R"(notify_user {"message":"done"})"},
      // The pointing actions tell an element id from a text to look for.
      {R"({"click": "w3"})", R"(click {"target":"w3"})"},
      {R"({"click": " 13.7 "})", R"(click {"target":" 13.7 "})"},
      {R"({"click": "OK"})", R"(click {"query":"OK"})"},
      {R"({"click": 13.7})", R"(click {"target":"13.7"})"},
      {R"({"click": true})", R"(click {"query":"true"})"},
      {R"({"scroll": [1, 2]})", R"(scroll {"query":"[1,2]"})"},
      {R"({"ui_action": "13.v4"})", R"(ui_action {"target":"13.v4"})"},
      {R"({"highlight": "Сохранить"})", R"(highlight {"query":"Сохранить"})"},
      // A plain value is kept as given; its reader judges it when the step runs.
      {R"({"wait": 5})", R"(wait {"text":5})"},
      {R"({"press": ["a", "b"]})", R"(press {"keys":["a","b"]})"},
      // Objects keep their members' order; null is no arguments.
      {R"({"type_text": {"enter": true, "text": "a"}})", R"(type_text {"enter":true,"text":"a"})"},
      {R"({"drag": null})", R"(drag {})"},
      {R"({"clear_highlight": null})", R"(clear_highlight {})"},
      {R"({"clear_highlight": {}})", R"(clear_highlight {})"},
      {R"({"drag": {"x1": 1, "y1": 2, "x2": 3, "y2": 4, "button": "right"}})",
       R"(drag {"x1":1,"y1":2,"x2":3,"y2":4,"button":"right"})"},
  };
  for (const Case& c : cases) EXPECT_EQ(parsed(Json::parse(c.step)), c.expected) << c.step;
}

TEST(StepFormatTest, BadStepsAreRefusedWithTheirTexts) {
  const std::string kPair =
      "ValueError: step 1: write each step as one {tool: args} pair, e.g. {\"click\": \"Сохранить\"}";
  const std::string kActions =
      "open, click, menu, type_text, press, scroll, drag, move_mouse, ui_action, highlight, "
      "clear_highlight, wait, activate_window, notify_user, show_answer";
  struct Case {
    const char* step;
    std::string expected;
  };
  const Case cases[] = {
      {"{}", kPair},
      {R"({"click": "a", "press": "b"})", kPair},
      {R"("click")", kPair},
      {R"([{"click": "a"}])", kPair},
      {"null", kPair},
      {R"({"Click": "OK"})", "ValueError: step 1: unknown action 'Click'; use one of: " + kActions},
      {R"({"do": {"steps": []}})", "ValueError: step 1: unknown action 'do'; use one of: " + kActions},
      {R"({"recipe": "x"})", "ValueError: step 1: unknown action 'recipe'; use one of: " + kActions},
      {R"({"it's": 1})", "ValueError: step 1: unknown action \"it's\"; use one of: " + kActions},
      {R"({"drag": "13.7"})", "ValueError: step 1: drag needs its arguments as an object"},
      {R"({"clear_highlight": 1})", "ValueError: step 1: clear_highlight needs its arguments as an object"},
      {R"({"keys": {"x": 1}})",
       "ValueError: step 1: press has no argument(s) x; it takes: keys, repeat, window, observe, hold"},
      {R"({"clear_highlight": {"x": 1}})",
       "ValueError: step 1: clear_highlight has no argument(s) x; it takes: "},
      {R"({"type_text": {"txt": "a", "enter": true, "foo": 1}})",
       "ValueError: step 1: type_text has no argument(s) txt, foo; it takes: text, target, clear, enter, "
       "observe, query, wait"},
      {R"({"open": {"Target": "x"}})",
       "ValueError: step 1: open has no argument(s) Target; it takes: target, reveal, show, wait, "
       "background, "
       "app"},
      {R"({"click": {"id": "w1"}})",
       "ValueError: step 1: click has no argument(s) id; it takes: target, x, y, button, count, observe, "
       "query, "
       "wait"},
      {R"({"scroll": {"dy": 1}})",
       "ValueError: step 1: scroll has no argument(s) dy; it takes: amount, target, x, y, horizontal, "
       "observe, "
       "query, wait"},
      {R"({"drag": {"from": "e1"}})",
       "ValueError: step 1: drag has no argument(s) from; it takes: from_target, to_target, x1, y1, x2, y2, "
       "button, observe"},
      {R"({"hover": {"id": 1}})",
       "ValueError: step 1: move_mouse has no argument(s) id; it takes: target, x, y, observe, query, wait"},
      {R"({"ui_action": {"id": 1}})",
       "ValueError: step 1: ui_action has no argument(s) id; it takes: target, action, value, observe, "
       "query, "
       "wait"},
      {R"({"highlight": {"id": 1}})",
       "ValueError: step 1: highlight has no argument(s) id; it takes: target, query, x, y, region, label, "
       "move_mouse, timeout, wait"},
      {R"({"menu": {"id": 1}})",
       "ValueError: step 1: menu has no argument(s) id; it takes: path, window, wait"},
      {R"({"wait": {"id": 1}})",
       "ValueError: step 1: wait has no argument(s) id; it takes: text, timeout, gone, since, window"},
      {R"({"activate": {"id": 1}})",
       "ValueError: step 1: activate_window has no argument(s) id; it takes: window, observe"},
      {R"({"notify_user": {"id": 1}})",
       "ValueError: step 1: notify_user has no argument(s) id; it takes: message, kind"},
      {R"({"answer": {"id": 1}})",
       "ValueError: step 1: show_answer has no argument(s) id; it takes: text, images, title"},
  };
  for (const Case& c : cases) EXPECT_EQ(parsed(Json::parse(c.step)), c.expected) << c.step;
  EXPECT_EQ(parsed(Json::parse(R"({"drag": 1})"), 7),
            "ValueError: step 7: drag needs its arguments as an object");
}

TEST(StepFormatTest, ElementIdsInBothForms) {
  for (const char* id : {"e0", "v12", "w3", "t2", "0.0", "13.7", "13.t2", "13.v4", "\t13.7\n", " e5 "})
    EXPECT_TRUE(is_element_id(id)) << id;
  for (const char* text :
       {"", "w", "W3", "x3", "13.", ".7", "13.x7", "13.7.2", "1a.2", "13.tt2", "e1x", "OK"})
    EXPECT_FALSE(is_element_id(text)) << text;
}

}  // namespace
}  // namespace talvoro::steps
