#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "catalogue/args_apps.h"
#include "catalogue/args_batch.h"
#include "catalogue/args_highlight.h"
#include "catalogue/args_input.h"
#include "catalogue/args_memory.h"
#include "catalogue/args_notice.h"
#include "catalogue/args_pointer.h"
#include "catalogue/args_reading.h"
#include "catalogue/args_screen.h"
#include "catalogue/json_input.h"

namespace talvoro::tools {
namespace {

using Json = nlohmann::ordered_json;

struct Case {
  std::string json;
  // Empty when the reader gave what the case expects, else what it gave.
  std::function<std::string(const Json&)> check;
};

template <typename Args>
Case ok(std::string json, Args expected) {
  return {std::move(json), [expected](const Json& object) -> std::string {
            Result<Args> got = read_args<Args>(object);
            if (!got) return "error: " + got.error().message;
            if (*got == expected) return "";
            return "record " + write_args(*got).dump() + ", expected " + write_args(expected).dump();
          }};
}

template <typename Args>
Case err(std::string json, std::string expected) {
  return {std::move(json), [expected](const Json& object) -> std::string {
            Result<Args> got = read_args<Args>(object);
            if (got) return "record " + write_args(*got).dump() + ", expected error " + expected;
            if (got.error().message == expected) return "";
            return "error " + got.error().message + ", expected " + expected;
          }};
}

std::vector<std::string> strings(std::initializer_list<const char*> items) {
  return {items.begin(), items.end()};
}

TEST(ArgsReading, FollowsTheReadingRules) {
  const Case cases[] = {
      // Absent fields: none, defaults, or the first missing required key.
      ok<WaitArgs>("{}", {}),
      ok<WaitArgs>("{}", {.text = std::nullopt, .timeout = 5.0, .gone = false, .since = std::nullopt}),
      ok<ScreenArgs>(R"({"since":null,"limit":null})", {}),
      ok<ScreenArgs>(R"({"since":120,"window":"w13"})", {.since = 120, .window = "w13"}),
      ok<ClickArgs>("{}", {.button = "left", .count = 1, .observe = true, .wait = 3.0}),
      err<TypeTextArgs>("{}", "missing field `text`"),
      err<PressArgs>("{}", "missing field `keys`"),
      ok<TypeTextArgs>(R"({"text":""})",
                       {.text = "", .clear = false, .enter = false, .observe = true, .wait = 3.0}),
      ok<PressArgs>(R"({"keys":"ctrl+s"})", {.keys = "ctrl+s", .repeat = 1, .observe = true, .hold = 0.0}),
      ok<ScreenshotArgs>("{}", {.max_side = 1280, .annotate = false, .quality = 70}),
      ok<StatusArgs>(R"({"threads":true,"other":[1,{"a":null}]})", {.threads = true}),
      ok<ScrollArgs>(R"({"amount":3})", {.amount = 3}),
      ok<DragArgs>("{}", {.button = "left", .observe = true}),
      ok<DragArgs>(R"({"button":"middle"})", {.button = "middle"}),
      ok<MoveMouseArgs>(R"({"x":100,"y":null})", {.x = 100}),
      ok<UiActionArgs>(R"({"target":"13.7","action":"toggle"})", {.target = "13.7", .action = "toggle"}),
      ok<OpenArgs>(R"({"target":"Paint","app":null})", {.target = "Paint", .show = true, .wait = 10.0}),
      ok<OpenArgs>(R"({"target":"Paint","wait":-5})", {.target = "Paint", .wait = -5.0}),
      ok<HighlightArgs>("{}", {.move_mouse = true, .timeout = 30.0, .wait = 3.0}),
      ok<NotifyArgs>(R"({"message":"готово"})", {.message = "готово", .kind = "done"}),
      ok<NotifyArgs>(R"({"message":"x","kind":"anything","title":"t"})",
                     {.message = "x", .kind = "anything"}),
      err<NotifyArgs>("{}", "missing field `message`"),
      err<NotifyArgs>(R"({"Message":"x"})", "missing field `message`"),
      ok<ShowAnswerArgs>("{}", {.text = ""}),
      ok<AppNotesArgs>(R"({"app":null})", {}),
      ok<SaveAppNotesArgs>(R"({"text":"","append":true})", {.text = "", .append = true}),
      err<SaveAppNotesArgs>(R"({"app":"x"})", "missing field `text`"),
      ok<SaveRecipeArgs>(R"({"name":"export"})", {.name = "export", .about = ""}),
      ok<SaveRecipeArgs>(R"({"name":"export","steps":null})", {.name = "export"}),
      ok<SaveRecipeArgs>(R"({"name":"export","steps":[]})", {.name = "export", .steps = JsonValues{}}),
      err<SaveRecipeArgs>(R"({"steps":[]})", "missing field `name`"),
      ok<RecipeArgs>(R"({"name":"n","app":null})", {.name = "n", .stop_on_error = true}),
      err<DoArgs>("{}", "missing field `steps`"),
      ok<DoArgs>(R"({"steps":[],"app":"x"})", {.steps = {}, .stop_on_error = true, .observe = true}),
      ok<DoArgs>(R"({"steps":[{"click":"13.7"},5,null]})",
                 {.steps = {Json{{"click", "13.7"}}, Json(5), Json(nullptr)}}),
      err<MenuArgs>(R"({"Path":"File"})", "missing field `path`"),
      ok<MenuArgs>(R"({"path":"File > Export > PNG","region":[1,2]})", {.path = "File > Export > PNG"}),
      err<ActivateArgs>("{}", "missing field `window`"),

      // Keys: exact bytes, unknown ones skipped whatever they hold, a repeated key reads its last value.
      ok<WaitArgs>(R"({"Text":"a","timeout ":1})", {}),
      ok<WaitArgs>(R"({"text":"a","text":"b"})", {.text = "b"}),
      ok<WaitArgs>(R"({"deep":[[[{"a":[{"b":[[]]}]}]]],"gone":true})", {.gone = true}),
      ok<ClickArgs>(R"({"Button":"right","WAIT":1})", {}),
      err<ScreenArgs>(R"({"Since":"x","windows":5,"since":"5"})",
                      R"(invalid type: string "5", expected i64)"),

      // Optional text: null is none, the empty text is a text.
      ok<WaitArgs>(R"({"text":null})", {}),
      ok<ReadTextArgs>(R"({"window":""})", {.window = ""}),
      ok<ClickArgs>(R"({"target":"","query":null})", {.target = ""}),

      // Kinds are strict.
      err<WaitArgs>(R"({"timeout":null})", "invalid type: null, expected f64"),
      err<WaitArgs>(R"({"timeout":"5"})", R"(invalid type: string "5", expected f64)"),
      ok<WaitArgs>(R"({"timeout":2})", {.timeout = 2.0}),
      ok<WaitArgs>(R"({"timeout":-0})", {.timeout = -0.0}),
      ok<WaitArgs>(R"({"timeout":9007199254740993})", {.timeout = 9007199254740992.0}),
      ok<WaitArgs>(R"({"timeout":18446744073709551615})", {.timeout = 18446744073709551616.0}),
      err<WaitArgs>(R"({"since":3.0})", "invalid type: floating point `3.0`, expected i64"),
      err<WaitArgs>(R"({"since":1e3})", "invalid type: floating point `1000.0`, expected i64"),
      err<WaitArgs>(R"({"since":"3"})", R"(invalid type: string "3", expected i64)"),
      err<WaitArgs>(R"({"since":9223372036854775808})",
                    "invalid value: integer `9223372036854775808`, expected i64"),
      err<WaitArgs>(R"({"since":18446744073709551615})",
                    "invalid value: integer `18446744073709551615`, expected i64"),
      err<WaitArgs>(R"({"since":18446744073709551616})",
                    "invalid type: floating point `1.8446744073709552e+19`, expected i64"),
      err<WaitArgs>(R"({"since":-9223372036854775809})",
                    "invalid type: floating point `-9.223372036854776e+18`, expected i64"),
      err<WaitArgs>(R"({"since":-0})", "invalid type: floating point `-0.0`, expected i64"),
      ok<WaitArgs>(R"({"since":-9223372036854775808})", {.since = INT64_MIN}),
      ok<WaitArgs>(R"({"since":9223372036854775807})", {.since = INT64_MAX}),
      ok<WaitArgs>(R"({"since":0})", {.since = 0}),
      err<WaitArgs>(R"({"gone":null})", "invalid type: null, expected a boolean"),
      err<WaitArgs>(R"({"gone":1})", "invalid type: integer `1`, expected a boolean"),
      err<WaitArgs>(R"({"gone":"true"})", R"(invalid type: string "true", expected a boolean)"),
      err<WaitArgs>(R"({"text":-5})", "invalid type: integer `-5`, expected a string"),
      err<WaitArgs>(R"({"text":false})", "invalid type: boolean `false`, expected a string"),
      err<WaitArgs>(R"({"text":[]})", "invalid type: sequence, expected a string"),
      err<WaitArgs>(R"({"text":{}})", "invalid type: map, expected a string"),
      err<ClickArgs>(R"({"target":13.7})", "invalid type: floating point `13.7`, expected a string"),
      err<ClickArgs>(R"({"x":100.0})", "invalid type: floating point `100.0`, expected i64"),
      err<ClickArgs>(R"({"button":null})", "invalid type: null, expected a string"),
      err<ClickArgs>(R"({"count":"2"})", R"(invalid type: string "2", expected i64)"),
      ok<ClickArgs>(R"({"count":0,"wait":-5})", {.count = 0, .wait = -5.0}),
      err<PressArgs>(R"({"keys":["ctrl","s"]})", "invalid type: sequence, expected a string"),
      err<ScreenshotArgs>(R"({"max_side":null})", "invalid type: null, expected i64"),
      err<ScrollArgs>(R"({"amount":2.5})", "invalid type: floating point `2.5`, expected i64"),
      err<ScreenArgs>(R"({"limit":9223372036854775808})",
                      "invalid value: integer `9223372036854775808`, expected i64"),
      ok<ScreenArgs>(R"({"since":-3,"filter":"everything"})", {.since = -3, .filter = "everything"}),
      err<ScreenArgs>(R"({"ocr":"yes"})", R"(invalid type: string "yes", expected a boolean)"),
      err<DoArgs>(R"({"steps":null})", "invalid type: null, expected a sequence"),
      err<DoArgs>(R"({"steps":"[{\"click\":\"a\"}]"})",
                  R"(invalid type: string "[{\"click\":\"a\"}]", expected a sequence)"),
      err<SaveRecipeArgs>(R"({"name":"n","about":null})", "invalid type: null, expected a string"),
      err<LabelIconsArgs>(R"({"labels":[]})", "invalid type: sequence, expected a map"),
      err<LabelIconsArgs>(R"({"labels":null})", "invalid type: null, expected a map"),
      ok<LabelIconsArgs>(R"({"labels":{"13.v9":"Dash","13.v1":"","13.v5":[1]},"window":"w1"})",
                         {.labels = {{"13.v9", "Dash"}, {"13.v1", ""}, {"13.v5", Json::array({1})}}}),
      ok<LabelIconsArgs>(R"({"labels":{}})", {}),
      err<ShowAnswerArgs>(R"({"images":"a.png"})", R"(invalid type: string "a.png", expected a sequence)"),
      err<ShowAnswerArgs>(R"({"images":{}})", "invalid type: map, expected a sequence"),
      err<ShowAnswerArgs>(R"({"images":["a.png",5]})", "invalid type: integer `5`, expected a string"),
      ok<ShowAnswerArgs>(R"({"images":[]})", {.images = std::vector<std::string>{}}),
      ok<ShowAnswerArgs>(R"({"images":["b","a"],"title":null})", {.images = strings({"b", "a"})}),
      err<ShowAnswerArgs>(R"({"text":null})", "invalid type: null, expected a string"),
      err<HighlightArgs>(R"({"x":1e3})", "invalid type: floating point `1000.0`, expected i64"),
      err<HighlightArgs>(R"({"move_mouse":null})", "invalid type: null, expected a boolean"),

      // The first bad value in object order stops; a bad value beats a missing required key.
      err<WaitArgs>(R"({"timeout":"x","gone":2})", R"(invalid type: string "x", expected f64)"),
      err<WaitArgs>(R"({"gone":2,"timeout":"x"})", "invalid type: integer `2`, expected a boolean"),
      err<NotifyArgs>(R"({"kind":5})", "invalid type: integer `5`, expected a string"),
      err<NotifyArgs>(R"({"message":null})", "invalid type: null, expected a string"),
      err<ScreenshotArgs>(R"({"max_side":"768","quality":null})",
                          R"(invalid type: string "768", expected i64)"),

      // How a text is named in an error.
      err<WaitArgs>("{\"since\":\"a\\\"b\\ny\xD1\x8F\"}", R"(invalid type: string "a\"b\ny)"
                                                          "\xD1\x8F"
                                                          R"(", expected i64)"),
      err<WaitArgs>(
          R"({"since":"\\ \t\r\u0000'\u00a0\u200b\u0301\ue000\u2028"})",
          R"(invalid type: string "\\ \t\r\0'\u{a0}\u{200b}\u{301}\u{e000}\u{2028}", expected i64)"),
      err<WaitArgs>(R"({"since":"\u0378\u007f😀"})",
                    "invalid type: string \"\\u{378}\\u{7f}😀\", expected i64"),

      // Not an object at all.
      err<WaitArgs>("[]", "invalid type: sequence, expected a map"),
  };
  for (const Case& c : cases) {
    Result<Json> object = parse_json(c.json);
    ASSERT_TRUE(object) << c.json;
    EXPECT_EQ(c.check(*object), "") << c.json;
  }
}

}  // namespace
}  // namespace talvoro::tools
