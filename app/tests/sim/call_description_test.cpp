#include "presence/call_description.h"

#include <gtest/gtest.h>

#include "../../../engine/tests/sim/map_engine_fixture.h"
#include "i18n/tr.h"
#include "map/scan.h"

namespace talvoro::presence {
namespace {

using i18n::tr;
using map::testing::el;

class CallDescriptionTest : public map::testing::MapEngineTest {
 protected:
  void SetUp() override {
    map::WindowHandle mail = mail_ = add_window("Inbox - Mail", "mail.exe", {0, 0, 1200, 800});
    add_window("notes.txt - Notepad", "notepad.exe", {100, 100, 900, 700});
    auto unnamed = el("edit", "", {100, 50, 300, 80}, 1, true);
    auto valued = el("edit", "", {100, 90, 300, 120}, 1, true);
    valued.value = "draft";
    auto pin = el("edit", "PIN", {100, 170, 300, 200}, 1, true);
    pin.states = {"password"};
    pin.value = "***";
    fake().trees[mail] = {el("button", "OK", {10, 10, 90, 40}, 1, true), unnamed, valued,
                          el("button", std::string(45, 'N'), {10, 130, 90, 160}, 1, true), pin};
    focus(mail);
    map::scan_screen(engine(), true, false, false);
  }
  std::string describe(std::string_view tool, const char* json) {
    return describe_tool_call(&engine(), tool, Json::parse(json));
  }
  map::WindowHandle mail_ = 0;
};

TEST_F(CallDescriptionTest, EveryTool) {
  const std::string forty(40, 'a');
  struct Case {
    std::string tool;
    std::string args;
    std::string want;
  } cases[] = {
      {"do", R"({"steps": [{"click": "1.1"}, {"press": "enter"}]})",
       tr("Выполняет цепочку: {v1} шага", {{"v1", "2"}})},
      {"do", R"({"steps": [{"click": "1.1"}]})", tr("Выполняет цепочку: {v1} шаг", {{"v1", "1"}})},
      {"do", R"({})", tr("Выполняет цепочку: {v1} шагов", {{"v1", "0"}})},
      {"wait", R"({"text": "Готово"})", tr("Ждёт появления «{v1}»", {{"v1", "Готово"}})},
      {"wait", R"({"text": ""})", tr("Ждёт изменений на экране")},
      {"drag", R"({"from_target": "1.1"})", tr("Перетаскивает")},
      {"open", R"({"target": ")" + std::string(70, 'x') + R"("})",
       tr("Открывает: {v1}", {{"v1", std::string(60, 'x')}})},
      {"click", R"({})", tr("Клик")},
      {"click", R"({"target": "1.1"})", tr("Клик") + ": «OK»"},
      {"click", R"({"button": "right"})", tr("Правый клик")},
      {"click", R"({"button": "middle", "x": 5, "y": 6})",
       tr("Средний клик") + ": " + tr("точка {v1},{v3}", {{"v1", "5"}, {"v3", "6"}})},
      {"click", R"({"button": "right", "count": 2})", tr("Двойной клик")},
      {"click", R"({"count": 2.0})", tr("Клик")},
      {"press", R"({"keys": "ctrl+s"})", tr("Нажимает {v1}", {{"v1", "ctrl+s"}})},
      {"screen", R"({"since": 3, "query": "x"})", tr("Смотрит, что изменилось на экране")},
      {"screen", R"({"since": null, "query": "Файл"})", tr("Ищет на экране: «{v1}»", {{"v1", "Файл"}})},
      {"screen", R"({})", tr("Смотрит на экран")},
      {"scroll", R"({"amount": 0})", tr("Прокручивает ") + tr("вверх")},
      {"scroll", R"({"amount": -5, "query": "Список"})", tr("Прокручивает ") + tr("вниз") + ": «Список»"},
      {"scroll", R"({"amount": 2.5})", tr("Прокручивает ") + tr("вниз")},
      {"scroll", R"({})", tr("Прокручивает ") + tr("вниз")},
      {"recipe", R"({"name": "save"})", tr("Выполняет сценарий: {v1}", {{"v1", "save"}})},
      {"windows", R"({})", tr("Смотрит список окон")},
      {"read_text", R"({"target": "1.1"})", tr("Читает текст на экране")},
      {"type_text", R"({"text": ")" + forty + R"("})",
       tr("Печатает: «{v1}{v2}»", {{"v1", forty}, {"v2", ""}})},
      {"type_text", R"({"text": ")" + forty + R"(b", "target": "1.2"})",
       tr("Печатает: «{v1}{v2}»", {{"v1", forty}, {"v2", "…"}}) + " → «edit»"},
      // A nameless element is named by its role, never by what it holds.
      {"ui_action", R"({"action": "expand", "target": "1.3"})", "expand: «edit»"},
      // What follows a Tab goes into another field.
      {"type_text", R"({"text": "12345\t4711", "query": "OK"})",
       tr("Печатает: «{v1}{v2}»", {{"v1", "12345"}, {"v2", "•••"}}) + " → «OK»"},
      {"highlight", R"({"label": "Здесь", "target": "1.1"})", tr("Показывает вам: {v1}", {{"v1", "Здесь"}})},
      {"highlight", R"({"target": "1.1"})", tr("Показывает вам: {v1}", {{"v1", "«OK»"}})},
      {"highlight", R"({"x": 100})",
       tr("Показывает вам: {v1}", {{"v1", tr("точка {v1},{v3}", {{"v1", "100"}, {"v3", "null"}})}})},
      {"highlight", R"({})", tr("Показывает вам: {v1}", {{"v1", tr("элемент")}})},
      {"app_notes", R"({})", tr("Читает заметки об управлении программой")},
      {"screenshot", R"({})", tr("Делает снимок экрана")},
      {"move_mouse", R"({"target": "1.4"})", tr("Наводит мышь") + ": «" + std::string(40, 'N') + "»"},
      {"label_icons", R"({"labels": {"1.v1": "save", "1.v2": "print"}})",
       tr("Запоминает названия иконок: {v1}", {{"v1", "2"}})},
      {"label_icons", R"({"labels": ["x"]})", tr("Запоминает названия иконок: {v1}", {{"v1", "0"}})},
      {"save_recipe", R"({"name": "export"})", tr("Сохраняет сценарий: {v1}", {{"v1", "export"}})},
      {"save_app_notes", R"({"text": "x"})", tr("Сохраняет заметки об управлении программой")},
      {"activate_window", R"({"window": "notepad"})",
       tr("Переключает окно: «{v1}»", {{"v1", "notes.txt - Notepad"}})},
      {"activate_window", R"({"window": "nothing like it"})",
       tr("Переключает окно: «{v1}»", {{"v1", "nothing like it"}})},
      {"menu", R"({"path": "File > Save"})", "menu"},
      {"status", R"({})", "status"},
      {"notify_user", R"({"message": "x"})", "notify_user"},
      {"no_such_tool", R"({})", "no_such_tool"},
  };
  for (const Case& c : cases) EXPECT_EQ(describe(c.tool, c.args.c_str()), c.want) << c.tool << " " << c.args;
}

// What goes into a password field is shown as "•••": the target or query names the field, or the
// field has the focus.
TEST_F(CallDescriptionTest, SecretsShowAsDots) {
  const std::string typed = tr("Печатает: «•••»");
  EXPECT_EQ(describe("type_text", R"({"text": "4711", "target": "1.5"})"), typed + " → «PIN»");
  EXPECT_EQ(describe("type_text", R"({"text": "4711", "query": "pin"})"), typed + " → «pin»");
  EXPECT_EQ(describe("type_text", R"({"text": "4711", "query": "OK"})"),
            tr("Печатает: «{v1}{v2}»", {{"v1", "4711"}, {"v2", ""}}) + " → «OK»");
  EXPECT_EQ(describe("press", R"({"keys": "4"})"), tr("Нажимает {v1}", {{"v1", "4"}}));
  EXPECT_EQ(describe("ui_action", R"({"action": "set_value", "value": "4711", "target": "1.5"})"),
            "set_value: «PIN»");

  fake().trees[mail_].back().states = {"password", "focus"};
  ++fake().change_seq;
  map::scan_screen(engine(), true, false, false);
  EXPECT_EQ(describe("type_text", R"({"text": "4711"})"), typed);
  EXPECT_EQ(describe("press", R"({"keys": "shift+7"})"), tr("Нажимает {v1}", {{"v1", "•••"}}));
  // A chord of character keys types each of them.
  EXPECT_EQ(describe("press", R"({"keys": "4+7+1+1"})"), tr("Нажимает {v1}", {{"v1", "•••"}}));
  EXPECT_EQ(describe("press", R"({"keys": "enter"})"), tr("Нажимает {v1}", {{"v1", "enter"}}));
  EXPECT_EQ(describe("press", R"({"keys": "ctrl+a"})"), tr("Нажимает {v1}", {{"v1", "ctrl+a"}}));

  EXPECT_EQ(i18n::translate("en", "Печатает: «•••»", {}), "Types: «•••»");
}

TEST_F(CallDescriptionTest, TargetsAndTheirFallbacks) {
  struct Case {
    std::string args;
    std::string target;
    std::string or_element;
  } cases[] = {
      {R"({"target": "1.1, 1.9"})", "«OK», 1.9", "«OK», 1.9"},
      {R"({"target": "1.1,1.2,"})", "«OK», «edit», ", "«OK», «edit», "},
      {R"({"target": "  w3 "})", "w3", "w3"},
      {R"({"query": ")" + std::string(50, 'q') + R"("})", "«" + std::string(40, 'q') + "»",
       "«" + std::string(40, 'q') + "»"},
      {R"({"query": "Сохранить файл"})", "«Сохранить файл»", "«Сохранить файл»"},
      {R"({"x": 100})", tr("точка {v1},{v3}", {{"v1", "100"}, {"v3", "null"}}), ""},
      {R"({"x": null, "y": 3})", "", tr("элемент")},
      {R"({"target": "", "query": ""})", "", tr("элемент")},
      {R"({"target": 7})", "", tr("элемент")},
  };
  for (const Case& c : cases) {
    Json args = Json::parse(c.args);
    EXPECT_EQ(describe_target(&engine(), args), c.target) << c.args;
    std::string want = c.or_element.empty() ? c.target : c.or_element;
    EXPECT_EQ(describe_target_or_element(&engine(), args), want) << c.args;
  }
}

TEST(TargetLabels, WithoutAMapThePiecesStay) {
  EXPECT_EQ(target_labels(" 3.1 ,3.2", nullptr), (std::vector<std::string>{"3.1", "3.2"}));
}

}  // namespace
}  // namespace talvoro::presence
