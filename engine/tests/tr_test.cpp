#include "i18n/tr.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <vector>

#include "i18n/translation_table.h"

namespace talvoro::i18n {
namespace {

std::multiset<std::string> placeholders(const std::string& text) {
  std::multiset<std::string> found;
  static const std::regex re(R"(\{[^{}]*\})");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it) {
    found.insert(it->str());
  }
  return found;
}

TEST(TranslationTable, EveryRowKeepsItsPlaceholders) {
  const auto& table = load_translation_table();
  EXPECT_EQ(table.size(), 372u);
  for (const auto& [ru, en] : table) {
    EXPECT_FALSE(en.empty()) << ru;
    EXPECT_EQ(placeholders(ru), placeholders(en)) << ru;
  }
}

TEST(TranslationTable, KeepsTheExactBytesOfItsTexts) {
  struct Case {
    std::string ru;
    std::string en;
  } cases[] = {
      {"Сохранено", "Saved"},
      {"Ошибка: {error}", "Error: {error}"},
      {" [сказано голосом из «{title}» — ответ покажи через show_answer]",
       " [said by voice from \"{title}\" — show your answer with show_answer]"},
      {"{per_call}\n+ ≈ {v2} на инструменты", "{per_call}\n+ ≈ {v2} for the tools"},
      {"{tool}({v2})   {ms:.0f} мс", "{tool}({v2})   {ms:.0f} ms"},
      {"  Последняя попытка: {last_error}", "  Last attempt: {last_error}"},
      {"   ≈ {tok} токенов агенту (приблизительная оценка: каждый ИИ считает токены по-своему)",
       "   ≈ {tok} tokens to the agent (a rough estimate: each AI counts tokens in its own way)"},
      {"Ярлыки созданы:\n", "Shortcuts created:\n"},
      {"\nАгент ещё ничего не делал", "\nThe agent has not done anything yet"},
      {"(в фоне", "(in the background"},
      {"ИИ думает…  {v1} с", "The AI is thinking…  {v1} s"},
  };
  const auto& table = load_translation_table();
  for (const auto& c : cases) {
    auto it = table.find(c.ru);
    ASSERT_NE(it, table.end()) << c.ru;
    EXPECT_EQ(it->second, c.en);
  }
}

TEST(TranslationTable, HoldsTheConnectionPromptWhole) {
  const auto& table = load_translation_table();
  const std::string* ru = nullptr;
  for (const auto& [key, en] : table) {
    if (key.starts_with("Подключись к Talvoro — это MCP-сервер на моём компьютере ({OS_NAME})")) ru = &key;
  }
  ASSERT_NE(ru, nullptr);
  EXPECT_TRUE(ru->ends_with(
      "\n\nКогда подключишься, напиши «Talvoro подключён» и коротко, что сейчас видишь на экране."));
  EXPECT_NE(ru->find("команда \"{exe}\", аргументы [\"bridge\"]\n"), std::string::npos);
  const std::string& en = table.at(*ru);
  EXPECT_TRUE(
      en.starts_with("Connect to Talvoro — an MCP server on my computer ({OS_NAME}) that gives you eyes"));
  EXPECT_TRUE(en.ends_with(
      "When connected, write \"Talvoro connected\" and briefly what you see on the screen now."));
}

TEST(TranslationTable, ParsesLaterDuplicatesAndRejectsBrokenText) {
  using Rows = std::map<std::string, std::string>;
  struct Case {
    std::string json;
    Rows rows;
  } cases[] = {
      {R"({"Да": "Yes", "Нет": "No"})", {{"Да", "Yes"}, {"Нет", "No"}}},
      {R"({"Да": "Yes", "Да": "Sure"})", {{"Да", "Sure"}}},
      {R"({"a\nb": "c\td\"e"})", {{"a\nb", "c\td\"e"}}},
      {R"({"Да": "Yes",})", {}},
      {R"({"Да": "Yes")", {}},
      {R"(["Да", "Yes"])", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    const auto table = parse_translation_table(c.json);
    EXPECT_EQ(Rows(table.begin(), table.end()), c.rows) << c.json;
  }
}

TEST(Tr, TranslatesInEnglishAndKeepsRussian) {
  struct Case {
    std::string language;
    std::string source;
    std::vector<TrArg> args;
    std::string out;
  } cases[] = {
      {"en", "Сохранено", {}, "Saved"},
      {"ru", "Сохранено", {}, "Сохранено"},
      {"en", "Ошибка: {error}", {{"error", "OSError: отказано"}}, "Error: OSError: отказано"},
      {"ru", "Ошибка: {error}", {{"error", "OSError: denied"}}, "Ошибка: OSError: denied"},
      {"en", "Ошибка: {error}", {}, "Error: {error}"},
      {"en", "Такого текста нет", {}, "Такого текста нет"},
      {"en", "Такого текста нет: {x}", {{"x", "1"}}, "Такого текста нет: 1"},
      {"en", "Сохранено ", {}, "Сохранено "},  // looked up by the exact bytes
      {"en", "сохранено", {}, "сохранено"},
      {"en", "{v0:.1f} ГБ", {{"v0", "2.5"}}, "2.5 GB"},
      {"en",
       "кадр {v1:.1f} мс · {w}×{h}",
       {{"h", "1080"}, {"v1", "16.7"}, {"w", "1920"}},
       "frame 16.7 ms · 1920×1080"},
      {"en",
       "Скачиваю модель голоса: {v1:.0f}% ({v3} из {v5}), {v7:.1f} МБ/с{eta}",
       {{"v1", "42"}, {"v3", "600 МБ"}, {"v5", "1.4 ГБ"}, {"v7", "3.2"}, {"eta", ""}},
       "Downloading the voice model: 42% (600 МБ of 1.4 ГБ), 3.2 MB/s"},
      {"en",
       "{library} не загрузился: ему нужен Microsoft Visual C++ Redistributable 2015–2022 (x64). Установите "
       "его "
       "(https://aka.ms/vs/17/release/vc_redist.x64.exe) и перезапустите Talvoro ({reason})",
       {{"library", "onnxruntime.dll"},
        {"reason", "[WinError 126] The specified module could not be found."}},
       "onnxruntime.dll did not load: it needs the Microsoft Visual C++ Redistributable 2015–2022 (x64). "
       "Install it "
       "(https://aka.ms/vs/17/release/vc_redist.x64.exe) and restart Talvoro ([WinError 126] The specified "
       "module "
       "could not be found.)"},
      {"xx", "Сохранено", {}, "Сохранено"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(translate(c.language, c.source, c.args), c.out) << c.language << " " << c.source;
}

TEST(Tr, FillsPlaceholders) {
  struct Case {
    std::string text;
    std::vector<TrArg> args;
    std::string out;
  } cases[] = {
      {"{v1:.0f} мс", {{"v1", "12.345"}}, "12.345 мс"},  // the format description changes nothing
      {"{a} и {b}", {{"a", "1"}}, "1 и {b}"},
      {"{ms:.0f} мс", {{"x", "1"}}, "{ms:.0f} мс"},  // unnamed: kept with its description
      {"{a}{a}", {{"a", "x"}, {"a", "y"}}, "xx"},    // the first pair with the name counts
      {"{{a}} {a}", {{"a", "1"}}, "{a} 1"},
      {"{{a}} {a}", {}, "{{a}} {a}"},  // no arguments: unchanged
      {"}} {{", {{"a", "1"}}, "} {"},
      {"a { b", {{"a", "1"}}, "a { b"},
      {"a } b", {{"a", "1"}}, "a } b"},
      {"{a", {{"a", "1"}}, "{a"},
      {"x {a b}", {{"a b", "1"}}, "x 1"},
      {"{}", {{"", "empty"}}, "empty"},
      {"{a:}", {{"a", "1"}}, "1"},
      {"{:x}", {{"", "1"}}, "1"},
      {"{a{b}", {{"a{b", "1"}, {"b", "2"}}, "1"},
      {"{a}", {{"a", "{b}"}, {"b", "2"}}, "{b}"},  // values are not scanned again
      {"«{v1}»", {{"v1", "Блокнот"}}, "«Блокнот»"},
      {"", {{"a", "1"}}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(fill_placeholders(c.text, c.args), c.out) << c.text;
}

TEST(TrCount, RussianFormsByTheLastTwoDigitsEnglishByOne) {
  const CountForms elements{"{v0} элемент · ", "{v0} элемента · ", "{v0} элементов · "};
  struct Case {
    std::uint64_t n;
    const char* ru;
    const char* en;
  } cases[] = {
      {0, "0 элементов · ", "0 elements · "},     {1, "1 элемент · ", "1 element · "},
      {2, "2 элемента · ", "2 elements · "},      {4, "4 элемента · ", "4 elements · "},
      {5, "5 элементов · ", "5 elements · "},     {11, "11 элементов · ", "11 elements · "},
      {12, "12 элементов · ", "12 elements · "},  {14, "14 элементов · ", "14 elements · "},
      {20, "20 элементов · ", "20 elements · "},  {21, "21 элемент · ", "21 elements · "},
      {22, "22 элемента · ", "22 elements · "},   {111, "111 элементов · ", "111 elements · "},
      {101, "101 элемент · ", "101 elements · "}, {1004, "1004 элемента · ", "1004 elements · "},
  };
  for (const Case& c : cases) {
    const std::string v = std::to_string(c.n);
    const TrArg args[] = {{"v0", v}};
    EXPECT_EQ(translate_count("ru", c.n, elements, args), c.ru);
    EXPECT_EQ(translate_count("en", c.n, elements, args), c.en);
  }
}

// Every count the interface writes has its three forms in the table.
TEST(TrCount, EveryFormHasItsEnglishRow) {
  const auto& table = load_translation_table();
  for (const char* ru :
       {"{v0} элемент · ", "{v0} элемента · ", "{v0} элементов · ", "{v0} символ", "{v0} символа",
        "{v0} символов", "≈ {v2} токен", "≈ {v2} токена", "≈ {v2} токенов", "≈ {v1} токен (оценка)",
        "≈ {v1} токена (оценка)", "≈ {v1} токенов (оценка)", "Выполняет цепочку: {v1} шаг",
        "Выполняет цепочку: {v1} шага", "Выполняет цепочку: {v1} шагов"})
    EXPECT_TRUE(table.contains(ru)) << ru;
}

// A text that reads otherwise in English where it stands has a row of its own under a context.
TEST(TrIn, TheClientButtonReadsUpdateTheRescanRefresh) {
  EXPECT_EQ(translate_in("en", "client", "Обновить", {}), "Update");
  EXPECT_EQ(translate_in("en", "elsewhere", "Обновить", {}), "Refresh");
  EXPECT_EQ(translate("en", "Обновить", {}), "Refresh");
  EXPECT_EQ(translate_in("ru", "client", "Обновить", {}), "Обновить");
}

}  // namespace
}  // namespace talvoro::i18n
