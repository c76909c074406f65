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

// Written back, sent as text and read again, a record is the same record.
template <typename Args>
void expect_round_trip(const Args& record) {
  std::string text = write_args(record).dump();
  Result<Json> object = parse_json(text);
  ASSERT_TRUE(object) << text;
  Result<Args> back = read_args<Args>(*object);
  ASSERT_TRUE(back) << text << ": " << back.error().message;
  EXPECT_TRUE(*back == record) << text << " read back as " << write_args(*back).dump();
}

template <typename Args>
void expect_round_trips(std::initializer_list<Args> records) {
  for (const Args& r : records) expect_round_trip(r);
}

TEST(ArgsRoundTrip, EveryRecordReadsBackFromItsWrittenForm) {
  const std::string odd = "кот \"q\" \\ \n\t\u00a0\u0301 😀";
  expect_round_trips<ScreenArgs>(
      {{}, {INT64_MIN, "all", "", "w13", "0,0,10,10", false, "active", INT64_MAX}});
  expect_round_trips<ClickArgs>({{}, {odd, 1, -2, "right", 0, false, "Сохранить", -0.0}});
  expect_round_trips<TypeTextArgs>({{.text = ""}, {odd, "13.7", true, true, false, "Поиск", 1e300}});
  expect_round_trips<PressArgs>({{.keys = "ctrl+s"}, {"pagedown", -3, "w3", false, 0.1}});
  expect_round_trips<WaitArgs>({{}, {"Сохранено", 2.5e-7, true, 0, ""}});
  expect_round_trips<ReadTextArgs>({{}, {"1,2,3,4", "w1", "13.7", true}});
  expect_round_trips<ScreenshotArgs>({{}, {"1,2,3,4", "w1", "13.7", 0, true, 1000}});
  expect_round_trips<StatusArgs>({{}, {true}});
  expect_round_trips<ScrollArgs>({{}, {5, "13.7", 10, 20, true, false, "Список", 0.0}});
  expect_round_trips<DragArgs>({{}, {"1.2", "1.3", 1, 2, 3, 4, "", false}});
  expect_round_trips<MoveMouseArgs>({{}, {"1.2", -1, -2, false, "q", 12345.678}});
  expect_round_trips<MenuArgs>({{.path = ""}, {"File > Save As...", "w2", 0.5}});
  expect_round_trips<UiActionArgs>({{}, {"13.7", "set_value", "", false, "Флажок", 4.0}});
  expect_round_trips<ActivateArgs>({{.window = "w3"}, {"Telegram", false}});
  expect_round_trips<OpenArgs>(
      {{.target = "Paint"}, {"C:\\\\x\\\\report.pdf", true, false, -5.0, true, "mspaint"}});
  expect_round_trips<DoArgs>({{},
                              {{Json{{"click", "Овал"}}, Json("x"), Json(1.5), Json(-0.0), Json(nullptr),
                                Json::parse(R"({"type_text":{"text":"кот","enter":true}})")},
                               false,
                               false}});
  expect_round_trips<AppNotesArgs>({{}, {"game.exe"}});
  expect_round_trips<SaveAppNotesArgs>({{.text = ""}, {odd, "game.exe", true}});
  expect_round_trips<LabelIconsArgs>(
      {{}, {{{"13.v9", "Dash"}, {"13.v1", ""}, {"13.v5", Json::array({1})}}, "g"}});
  expect_round_trips<SaveRecipeArgs>(
      {{.name = "n"},
       {"n", JsonValues{}, "", "app", true},
       {"n", JsonValues{Json{{"press", "ctrl+s"}}}, "saves", std::nullopt, false}});
  expect_round_trips<RecipeArgs>({{.name = "n"}, {"n", "app", false}});
  expect_round_trips<HighlightArgs>(
      {{}, {"e12,e15", "chrome.exe", 1, 2, "1,2,3,4", "here", false, 0.0, -1.0}});
  expect_round_trips<NotifyArgs>({{.message = "m"}, {odd, "ask"}});
  expect_round_trips<ShowAnswerArgs>(
      {{}, {odd, std::vector<std::string>{}, ""}, {"# x", std::vector<std::string>{"a", "b"}, "t"}});
}

TEST(ArgsRoundTrip, WrittenFormHoldsEveryFieldInOrderWithNoneAsNull) {
  EXPECT_EQ(write_args(WaitArgs{}).dump(),
            R"({"text":null,"timeout":5.0,"gone":false,"since":null,"window":null})");
  EXPECT_EQ(write_args(LabelIconsArgs{.labels = {{"b", 1}, {"a", 2}}}).dump(),
            R"({"labels":{"b":1,"a":2},"app":null})");
  EXPECT_EQ(write_args(ShowAnswerArgs{.images = std::vector<std::string>{"x"}}).dump(),
            R"({"text":"","images":["x"],"title":null})");
}

}  // namespace
}  // namespace talvoro::tools
