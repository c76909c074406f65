/*
 * Checks the way from raw recognised words to the text that is kept: boxes are scaled and shifted
 * by an origin, the lines of a primary and an English engine are merged, and text the element tree
 * already carries is taken out. The largest part is about merging, where a word read in two
 * scripts is settled by what stands around it or by how sure each engine is. Smaller tables pin
 * the helpers for look-alike letters, repeated readings and reading order. The tests share
 * builders for lines and words but no changing state.
 */
#include "ocrtext/ocr_lines.h"
#include "ocrtext/lookalikes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ocrtext/tree_text.h"

namespace talvoro::ocrtext {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
const float kNaN = std::numeric_limits<float>::quiet_NaN();
// Fits in a float but lies far beyond the 64-bit integer range of about 9.2e18, where a plain cast
// would be undefined behaviour.
const float kHuge = 1e30f;

RawOcrWord raw_word(std::string text, float x, float y, float w, float h) {
  return RawOcrWord{std::move(text), x, y, w, h};
}

// Without words the whole text becomes one word with the line's box, even when it holds blanks.
// That word copies the text before the return statement moves it away, so the two steps cannot be
// swapped.
OcrLine line(std::string text, OcrBox box, std::vector<OcrWord> words = {}) {
  if (words.empty()) words.push_back(OcrWord{text, box});
  return OcrLine{std::move(text), std::move(words), box};
}

TEST(ToOcrLines, BoxesAreScaledTruncatedAndPlaced) {
  struct Case {
    const char* what;
    RawOcrLine raw;
    // Edges are divided by this, so it is the size of the picture that was read over the real
    // size: 0.5 doubles every edge.
    double scale;
    std::int64_t ox, oy;
    std::vector<OcrLine> expected;
  };
  // In the first row the right edge of Open is 10.7 + 30.6 = 41.3, cut to 41 and moved by 100 to
  // 141. Cutting position and width apart would give 140. In the second row -3.7 becomes -3, where
  // rounding down would give -4. The row with huge values also adds 10 and -10, which must not
  // wrap past the limits.
  const Case cases[] = {
      {"fractions truncate toward zero, then the origin is added",
       {" Open file ",
        {raw_word("Open", 10.7f, 5.2f, 30.6f, 12.9f), raw_word("file", 45.5f, 6.0f, 20.0f, 11.5f)}},
       1.0,
       100,
       200,
       {{"Open file",
         {{"Open", {110, 205, 141, 218}}, {"file", {145, 206, 165, 217}}},
         {110, 205, 165, 218}}}},
      {"negative fractions truncate toward zero",
       {"x", {raw_word("x", -3.7f, -1.5f, 2.0f, 2.0f)}},
       1.0,
       0,
       0,
       {{"x", {{"x", {-3, -1, -1, 0}}}, {-3, -1, -1, 0}}}},
      {"the scale divides every edge",
       {"Ok", {raw_word("Ok", 50.0f, 10.0f, 25.0f, 5.0f)}},
       0.5,
       7,
       3,
       {{"Ok", {{"Ok", {107, 23, 157, 33}}}, {107, 23, 157, 33}}}},
      {"not-a-number gives 0",
       {"n", {raw_word("n", kNaN, 4.0f, kNaN, 2.0f)}},
       1.0,
       5,
       5,
       {{"n", {{"n", {5, 9, 5, 11}}}, {5, 9, 5, 11}}}},
      {"huge values saturate, also with the origin added",
       {"h", {raw_word("h", kHuge, -kHuge, 1.0f, 1.0f)}},
       1.0,
       10,
       -10,
       {{"h", {{"h", {kMax, kMin, kMax, kMin}}}, {kMax, kMin, kMax, kMin}}}},
      {"a line without words is left out", {"ghost", {}}, 1.0, 0, 0, {}},
      {"a line of white space is left out", {" \t\u00a0", {raw_word("x", 0, 0, 1, 1)}}, 1.0, 0, 0, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(to_ocr_lines({c.raw}, c.scale, c.ox, c.oy), c.expected) << c.what;
}

TEST(ToOcrLines, TheLineBoxSumsInFloatsBeforeScaling) {
  // 16777216 + 1 is 16777216 in a 32-bit float, so the right edge stays there.
  RawOcrLine raw{"w", {raw_word("w", 16777216.0f, 0, 1.0f, 1.0f)}};
  EXPECT_EQ(to_ocr_lines({raw}, 1.0, 0, 0).at(0).box, (OcrBox{16777216, 0, 16777216, 1}));
  // 5001 / 10001, the scale of a 10001-pixel-wide picture shrunk to 5001.
  RawOcrLine shrunk{"a", {raw_word("a", 2500.0f, 10.0f, 500.0f, 5.0f)}};
  // 2500 / scale is about 4999.5 and 10 / scale about 19.998, so the cut gives 4999 and 19;
  // rounding to nearest would give 5000 and 20.
  const double scale = 5001.0 / 10001.0;
  EXPECT_EQ(to_ocr_lines({shrunk}, scale, 0, 0).at(0).box, (OcrBox{4999, 19, 5999, 29}));
}

TEST(CyrillicShare, Table) {
  struct Case {
    const char* text;
    double share;
  };
  // Only letters count: the share is Cyrillic letters over all letters, so the digit in the sixth
  // row changes nothing and the Greek letter in the last one makes it 4 of 5. Text without a
  // letter gives 1.0, which lets such a line stay with the primary engine in a merge.
  const Case cases[] = {
      {"Файл", 1.0}, {"File", 0.0},  {"Файл File", 0.5}, {"12:30 -", 1.0},
      {"", 1.0},     {"ЁжиК1", 1.0}, {"Ωмега", 0.8},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(cyrillic_share(c.text), c.share) << c.text;
}

TEST(MergeEngineLines, Table) {
  const OcrBox a{0, 0, 100, 20}, b{0, 30, 100, 50}, c{200, 0, 300, 20};
  struct Case {
    const char* what;
    std::vector<OcrLine> primary, english;
    std::vector<std::string> texts;
  };
  // Share 1/20 = 0.05 takes the English line; 2/33 is just above.
  const std::string share_005 = "Ж" + std::string(19, 'x');
  const std::string share_006 = "ЖЖ" + std::string(31, 'x');
  // In the shared partner row the second primary line covers 15 px of the height of File and 5 px
  // of Filter; File is already taken, so it falls back to Filter. A piece may stick out a little:
  // ing ends at 181, one px past the full English line. In the last row Edlt shares 80 px of width
  // with Edit and 10 px with small, so Edit wins and small is added as a line of its own.
  const Case cases[] = {
      {"Cyrillic primary lines stay", {line("Файл", a)}, {line("Fain", a)}, {"Файл"}},
      {"digits and signs count as Cyrillic", {line("12:30", a)}, {line("12:3O", a)}, {"12:30"}},
      {"a Latin line takes its partner's reading", {line("Flle", a)}, {line("File", a)}, {"File"}},
      {"share 0.05 takes the partner whole", {line(share_005, a)}, {line("partner", a)}, {"partner"}},
      {"share 0.06 is mixed", {line(share_006, a)}, {line("partner", a)}, {"partner"}},
      {"without a partner the primary line stays", {line("Flle", a)}, {line("File", c)}, {"Flle", "File"}},
      {"English lines without letters are never added", {}, {line("12", a), line("Home", b)}, {"Home"}},
      {"English lines with Cyrillic are never added", {}, {line("Hoмe", a)}, {}},
      {"the first English line shadows a later one that overlaps it",
       {},
       {line("One", a), line("Two", {50, 10, 150, 25})},
       {"One"}},
      {"an English line overlapping a kept primary line is not added",
       {line("Файл", a)},
       {line("File", a)},
       {"Файл"}},
      {"the first primary line takes the shared partner, the second looks on",
       {line("Flle", a), line("Flie", {0, 5, 100, 25})},
       {line("File", a), line("Filter", {0, 20, 100, 40})},
       {"File", "Filter"}},
      {"a piece of a line the English engine read whole is left out",
       {line("Account and bill", {0, 0, 150, 20}), line("ing", {152, 1, 181, 21})},
       {line("Account and billing", {0, 0, 180, 20})},
       {"Account and billing"}},
      {"also when the piece comes first",
       {line("eport.txt' before closing?", {130, 0, 300, 20}), line("Save changes to 'r", {0, 0, 128, 20})},
       {line("Save changes to 'report.txt' before closing?", {0, 0, 300, 20})},
       {"Save changes to 'report.txt' before closing?"}},
      {"of two partners the larger overlap wins",
       {line("Edlt", {0, 0, 100, 20})},
       {line("small", {90, 0, 200, 20}), line("Edit", {0, 0, 80, 20})},
       {"Edit", "small"}},
  };
  for (const Case& t : cases) {
    std::vector<std::string> texts;
    for (const OcrLine& l : merge_engine_lines(t.primary, t.english)) texts.push_back(l.text);
    EXPECT_EQ(texts, t.texts) << t.what;
  }
}

TEST(MergeEngineLines, MixedLinesKeepCyrillicWordsAndTakeLatinOnes) {
  struct Case {
    const char* what;
    std::vector<OcrWord> primary_words;
    std::vector<OcrWord> english_words;
    std::string text;
    std::vector<OcrBox> boxes;
  };
  const OcrBox w1{0, 0, 40, 20}, w2{50, 0, 90, 20}, w3{100, 0, 140, 20}, w4{150, 0, 190, 20};
  // How long a Cyrillic word must be to stay depends on the line: two letters are enough for Да
  // and на in the first row, while in the second Шаг gives way to War and Файл stays. In the last
  // row two equal English words share one box and must leave one word behind.
  const Case cases[] = {
      {"mostly Cyrillic words: the Latin word is replaced, short Cyrillic words stay",
       {{"Да", w1}, {"Confiquration", w2}, {"на", w3}},
       {{"Ла", w1}, {"Configuration", w2}, {"Ha", w3}},
       "Да Configuration на",
       {w1, w2, w3}},
      {"mostly Latin words: a three-letter Cyrillic word is replaced, a four-letter one stays",
       {{"Settinqs", w1}, {"Шаг", w2}, {"Файл", w3}, {"0ptions", w4}},
       {{"Settings", w1}, {"War", w2}, {"Fain", w3}, {"Options", w4}},
       "Settings War Файл Options",
       {w1, w2, w3, w4}},
      {"a word without an overlapping English word stays",
       {{"Окно", w1}, {"Flle", w2}},
       {{"Okho", w1}},
       "Окно Flle",
       {w1, w2}},
      {"words are sorted by their left edge and equal boxes appear once",
       {{"Flle", w2}, {"Окно", w1}},
       {{"File", w2}, {"File", w2}},
       "Окно File",
       {w1, w2}},
  };
  for (const Case& c : cases) {
    OcrBox box{0, 0, 190, 20};
    OcrLine p{"", c.primary_words, box};
    for (const OcrWord& w : c.primary_words) p.text += (p.text.empty() ? "" : " ") + w.text;
    OcrLine e{"", c.english_words, box};
    for (const OcrWord& w : c.english_words) e.text += (e.text.empty() ? "" : " ") + w.text;
    // These bounds keep every row a mixed line. The second row, for example, has 7 Cyrillic
    // letters among 21, a share of 0.33. Outside the bounds a line could be decided as a whole
    // instead of word by word.
    ASSERT_GT(cyrillic_share(p.text), 0.05) << c.what;
    ASSERT_LT(cyrillic_share(p.text), 0.6) << c.what;
    std::vector<OcrLine> out = merge_engine_lines({p}, {e});
    ASSERT_EQ(out.size(), 1u) << c.what;
    EXPECT_EQ(out[0].text, c.text) << c.what;
    EXPECT_EQ(out[0].box, box) << c.what;
    std::vector<OcrBox> boxes;
    for (const OcrWord& w : out[0].words) boxes.push_back(w.box);
    EXPECT_EQ(boxes, c.boxes) << c.what;
  }
}

// The words of one line at `top`, word i in the box of slot i (60 pixels apart); an empty text is
// a slot the engine read nothing in.
OcrLine laid_out(const std::vector<std::string>& texts, std::int64_t top) {
  OcrLine l;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // An empty slot is skipped but its index still counts, so later words keep their place and
    // overlap their counterparts in the other engine's line.
    if (texts[i].empty()) continue;
    const std::int64_t x = 60 * static_cast<std::int64_t>(i);
    l.words.push_back(OcrWord{texts[i], {x, top, x + 50, top + 16}});
    l.text += (l.text.empty() ? "" : " ") + texts[i];
  }
  // Needs at least one non-empty text, since front and back of an empty vector are undefined. The
  // box runs from the first word to the last, so an empty slot at either end narrows it.
  l.box = {l.words.front().box.left, top, l.words.back().box.right, top + 16};
  return l;
}

// When the engines read one word in two scripts that differ only by letters and digits that look
// alike, the words around it on its line decide, in both directions; a word alone on its line
// follows the nearest line.
TEST(MergeEngineLines, LookAlikeWordsTakeTheScriptOfTheirNeighbours) {
  using Texts = std::vector<std::string>;
  struct Case {
    const char* what;
    std::vector<Texts> primary, english;
    Texts lines;
  };
  // A word that looks alike in both scripts is settled by the nearest words with letters on either
  // side. In the fourth row 3 has no letters and is passed over, so за stands between Status: and
  // дня. These differ in script, and the primary reading stays.
  const Case cases[] = {
      {"short Cyrillic words between Cyrillic ones stay in a mostly Latin line",
       {{"Export", "now", "file:", "отчёт", "за", "квартал", "к", "Q3"}},
       {{"Export", "now", "file:", "oTyeT", "3a", "KBapTan", "K", "Q3"}},
       {"Export now file: отчёт за квартал к Q3"}},
      {"a Latin word the primary engine read in Cyrillic, between Latin words",
       {{"Мате:", "John", "Smith"}},
       {{"Name:", "John", "Smith"}},
       {"Name: John Smith"}},
      {"the same in a Cyrillic line stays Cyrillic",
       {{"Мате:", "Иван", "Петров"}},
       {{"Name:", "", "Netpos"}},
       {"Мате: Иван Петров"}},
      {"a word without letters between them is no neighbour",
       {{"Status:", "за", "3", "дня"}},
       {{"Status:", "3a", "3", "qua"}},
       {"Status: за 3 дня"}},
      {"neighbours of both scripts keep the primary reading",
       {{"Open", "the", "file", "в", "папке"}},
       {{"Open", "the", "file", "8", "nanke"}},
       {"Open the file в папке"}},
      {"a word alone on its line follows the line in its column",
       {{"Мате:"}, {"Brush", "size"}},
       {{"Name:"}, {"Brush", "size"}},
       {"Name:", "Brush size"}},
      {"words that do not look alike are merged as before",
       {{"Settinqs", "Шаг", "Файл", "0ptions"}},
       {{"Settings", "War", "Fain", "Options"}},
       {"Settings War Файл Options"}},
  };
  for (const Case& c : cases) {
    std::vector<OcrLine> primary, english;
    // Line i sits at top 30 * i and is 16 px high, so lines with different indexes never overlap
    // and cannot become partners.
    for (std::size_t i = 0; i < c.primary.size(); ++i)
      primary.push_back(laid_out(c.primary[i], 30 * static_cast<std::int64_t>(i)));
    for (std::size_t i = 0; i < c.english.size(); ++i)
      english.push_back(laid_out(c.english[i], 30 * static_cast<std::int64_t>(i)));
    Texts texts;
    for (const OcrLine& l : merge_engine_lines(primary, english)) texts.push_back(l.text);
    EXPECT_EQ(texts, c.lines) << c.what;
  }
}

// A line of words 60 pixels apart from `left`, at `top`; an empty text is a slot the engine read
// nothing in.
struct Placed {
  // top comes before left, the other way round from OcrBox: {60, 55, ...} is 60 px down and 55 px
  // in.
  std::int64_t top, left;
  std::vector<std::string> texts;
};

// Works like laid_out but starts at p.left, and it also needs one non-empty text. An empty first
// slot still counts: {30, 0, {"", "12.05"}} gives a box from 60 to 110.
OcrLine placed(const Placed& p) {
  OcrLine l;
  for (std::size_t i = 0; i < p.texts.size(); ++i) {
    if (p.texts[i].empty()) continue;
    const std::int64_t x = p.left + 60 * static_cast<std::int64_t>(i);
    l.words.push_back(OcrWord{p.texts[i], {x, p.top, x + 50, p.top + 16}});
    l.text += (l.text.empty() ? "" : " ") + p.texts[i];
  }
  l.box = {l.words.front().box.left, p.top, l.words.back().box.right, p.top + 16};
  return l;
}

// Look-alike words with no word on their line to go by follow the other lines of their column,
// else of their row; field labels follow the other field labels.
TEST(MergeEngineLines, LookAlikeWordsWithoutNeighboursFollowTheirColumnRowOrFieldLabels) {
  struct Case {
    const char* what;
    std::vector<Placed> primary, english;
    std::vector<std::string> lines;
  };
  // In the first row the cell at 55 is only 5 px from the disputed word at 0..50, yet it does not
  // decide, because the Cyrillic words above share that word's column and a column goes before a
  // row. In the third row both words of the line are look-alikes, so neither is evidence for the
  // other and the English lines above decide. In the fifth row Мате: follows the labels Customer:
  // and Total: and not the Cyrillic words beside it; without other labels the same line stays
  // Cyrillic in the test before.
  const Case cases[] = {
      {"a name in a grid column of Cyrillic names, a Latin cell nearer in its row",
       {{0, 0, {"Иванов"}},
        {0, 120, {"Manager"}},
        {30, 0, {"Смирнов"}},
        {60, 0, {"Орлова"}},
        {60, 55, {"Designer"}}},
       {{0, 120, {"Manager"}}, {30, 0, {"CmupHoB"}}, {60, 0, {"Opnosa"}}, {60, 55, {"Designer"}}},
       {"Иванов", "Manager", "Смирнов", "Орлова", "Designer"}},
      {"a word alone under a Cyrillic heading, beside an English button",
       {{0, 0, {"Сотрудники"}}, {60, 0, {"Ура!"}}, {60, 55, {"OK"}}},
       {{60, 0, {"Ypa!"}}, {60, 55, {"OK"}}},
       {"Сотрудники", "Ура!", "OK"}},
      {"a line of look-alikes only, under English lines",
       {{0, 0, {"Customer:", "Northwind"}}, {30, 0, {"Total:", "120.00"}}, {60, 0, {"Рау", "пом"}}},
       {{0, 0, {"Customer:", "Northwind"}}, {30, 0, {"Total:", "120.00"}}, {60, 0, {"Pay", "now"}}},
       {"Customer: Northwind", "Total: 120.00", "Pay now"}},
      {"nothing in its column: its row decides",
       {{0, 0, {"Ура!"}}, {0, 200, {"Итого", "дня"}}, {40, 400, {"Open", "file"}}},
       {{0, 0, {"Ypa!"}}, {40, 400, {"Open", "file"}}},
       {"Ура!", "Итого дня", "Open file"}},
      {"a field label beside a Cyrillic value in a form of English labels",
       {{0, 0, {"Customer:", "Northwind"}},
        {30, 0, {"Total:", "120.00"}},
        {60, 0, {"Мате:", "Иван", "Петров"}}},
       {{0, 0, {"Customer:", "Northwind"}}, {30, 0, {"Total:", "120.00"}}, {60, 0, {"Name:", "", "Netpos"}}},
       {"Customer: Northwind", "Total: 120.00", "Name: Иван Петров"}},
      {"a field label beside a Latin value in a form of Cyrillic labels",
       {{0, 0, {"Клиент:", "Иванов"}}, {30, 0, {"Дата:", "12.05"}}, {60, 0, {"Сумма:", "EUR"}}},
       {{30, 0, {"", "12.05"}}, {60, 0, {"Cymma:", "EUR"}}},
       {"Клиент: Иванов", "Дата: 12.05", "Сумма: EUR"}},
  };
  for (const Case& c : cases) {
    std::vector<OcrLine> primary, english;
    for (const Placed& p : c.primary) primary.push_back(placed(p));
    for (const Placed& p : c.english) english.push_back(placed(p));
    std::vector<std::string> texts;
    for (const OcrLine& l : merge_engine_lines(primary, english)) texts.push_back(l.text);
    EXPECT_EQ(texts, c.lines) << c.what;
  }
}

// A line of one or more words, each as sure as `confidence` (below 0: the engine does not say).
OcrLine sure(const Placed& p, float confidence) {
  OcrLine l = placed(p);
  for (OcrWord& w : l.words) w.confidence = confidence;
  return l;
}

// Where the engines say how sure they are, a column of English words does not take a Russian name
// whose Latin reading the English engine is less sure of, and a word with nothing around it to go
// by takes the surer reading. The window's other lines, as last read, count as lines around it.
TEST(MergeEngineLines, LookAlikeWordsFollowTheSurerEngineWhereTheirColumnDiffers) {
  struct Case {
    const char* what;
    std::vector<std::pair<Placed, float>> primary, english;
    // These lines serve as evidence but do not appear in the result, as the row that expects only
    // Name: shows.
    std::vector<Placed> context;
    std::vector<std::string> lines;
  };
  const std::vector<std::pair<Placed, float>> column{{{0, 0, {"Manager"}}, 90}, {{30, 0, {"Designer"}}, 90}};
  auto with = [&](std::pair<Placed, float> last) {
    auto lines = column;
    lines.push_back(std::move(last));
    return lines;
  };
  // In the first row the primary engine is surer, 91 against 62, and its reading holds against the
  // column; in the third it is 55 against 93 and the Latin column wins. In the fourth the disputed
  // words stand at 400 px, clear of the other line's column and row, so 48 against 91 decides. The
  // last two rows use -1, no confidence, so only the context lines can turn the word to Latin;
  // without them the primary reading stays.
  const Case cases[] = {
      {"a Russian name in an English column",
       with({{60, 0, {"Орлова"}}, 91}),
       with({{60, 0, {"Opnosa"}}, 62}),
       {},
       {"Manager", "Designer", "Орлова"}},
      {"a name of plain look-alikes in an English column",
       with({{60, 0, {"Рома"}}, 88}),
       with({{60, 0, {"Poma"}}, 71}),
       {},
       {"Manager", "Designer", "Рома"}},
      {"an English word the English engine is surer of follows its column",
       with({{60, 0, {"Рау"}}, 55}),
       with({{60, 0, {"Pay"}}, 93}),
       {},
       {"Manager", "Designer", "Pay"}},
      {"nothing in its column or row: the surer reading, whatever the nearest line says",
       {{{0, 0, {"Итого", "к", "оплате"}}, 92}, {{90, 400, {"Рау", "пом"}}, 48}},
       {{{90, 400, {"Pay", "now"}}, 91}},
       {},
       {"Итого к оплате", "Pay now"}},
      {"and the other way round",
       {{{0, 0, {"Total", "due"}}, 92}, {{90, 400, {"Сова"}}, 90}},
       {{{0, 0, {"Total", "due"}}, 92}, {{90, 400, {"Cosa"}}, 50}},
       {},
       {"Total due", "Сова"}},
      {"a part of the window read alone follows the window's other lines",
       {{{60, 0, {"Мате:"}}, -1}},
       {{{60, 0, {"Name:"}}, -1}},
       {{0, 0, {"Customer:", "Northwind"}}, {30, 0, {"Total:", "120.00"}}},
       {"Name:"}},
      {"the same part alone keeps the primary reading",
       {{{60, 0, {"Мате:"}}, -1}},
       {{{60, 0, {"Name:"}}, -1}},
       {},
       {"Мате:"}},
  };
  for (const Case& c : cases) {
    std::vector<OcrLine> primary, english, context;
    for (const auto& [p, confidence] : c.primary) primary.push_back(sure(p, confidence));
    for (const auto& [p, confidence] : c.english) english.push_back(sure(p, confidence));
    for (const Placed& p : c.context) context.push_back(placed(p));
    std::vector<std::string> texts;
    for (const OcrLine& l : merge_engine_lines(primary, english, context)) texts.push_back(l.text);
    EXPECT_EQ(texts, c.lines) << c.what;
  }
}

TEST(FoldLookalikes, Table) {
  struct Case {
    const char* text;
    const char* folded;
  };
  // Folding works letter by letter and keeps case. Letters without a Latin twin stay, so п and г
  // survive and the result may still mix scripts. в becomes b and н becomes h, pairs whose
  // capitals look alike.
  const Case cases[] = {
      {"рау пом", "pay пom"},       {"РОМА", "POMA"},     {"Сова", "Coba"},
      {"Pay now", "Pay now"},       {"ахтунг", "axtyhг"}, {"", ""},
      {"12:30 — ок", "12:30 — ok"},
  };
  for (const Case& c : cases) EXPECT_EQ(fold_lookalikes(c.text), c.folded) << c.text;
}

TEST(ReadAgain, Table) {
  struct Case {
    const char* what;
    OcrBox fresh;
    const char* fresh_text;
    OcrBox earlier;
    const char* earlier_text;
    bool again;
  };
  const OcrBox at{100, 50, 180, 66};
  // Edges 1 px off count as the same place, 4 px off do not. Folding Рау пом gives Pay пom, which
  // still differs from Pay now, so the texts have to be compared more loosely than by folding
  // alone.
  const Case cases[] = {
      {"the same text", at, "Pay now", at, "Pay now", true},
      {"the other script's look-alikes", {101, 49, 181, 67}, "Рау пом", at, "Pay now", true},
      {"another text", at, "Рау", at, "Pay now", false},
      {"another place", {104, 50, 184, 66}, "Рау пом", at, "Pay now", false},
      {"letters that only look alike to an engine", at, "Орлова", at, "Opnosa", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(read_again(c.fresh, c.fresh_text, c.earlier, c.earlier_text), c.again) << c.what;
}

TEST(LookalikeWords, Table) {
  struct Case {
    const char* a;
    const char* b;
    bool alike;
  };
  // The accepted pairs have one reading in each script and equal lengths, and a digit may stand
  // for a letter, as in за and 3a. File and Flle are both Latin and fail. на and Ha fail although
  // к and K pass, so ignoring case is not enough to make a pair.
  const Case cases[] = {
      {"за", "3a", true},        {"к", "K", true},     {"Мате:", "Name:", true},
      {"папке", "nanke", true},  {"в", "8", true},     {"Файл", "Fain", false},
      {"на", "Ha", false},       {"Да", "Ла", false},  {"File", "Flle", false},
      {"12:30", "12:3O", false}, {"ок", "oкк", false}, {"Орлова", "Opnosa", true},
      {"пом", "now", true},
  };
  for (const Case& c : cases) EXPECT_EQ(lookalike_words(c.a, c.b), c.alike) << c.a << " " << c.b;
}

TEST(ReadingOrder, Table) {
  struct Case {
    const char* what;
    std::vector<OcrBox> boxes;
    std::vector<std::size_t> order;
  };
  // The key is a band of tops 12 px high, then the left edge. The band has to be rounded down: -1
  // / 12 is 0 in C++ integer division, which would put the box at top -1 in one band with the box
  // at 0 and read it second, as its left edge is 50. Equal keys, such as tops 3 and 7 at left 5,
  // need a stable sort.
  const Case cases[] = {
      {"tops 11 and 12 are two bands", {{500, 12, 600, 20}, {900, 11, 950, 20}}, {1, 0}},
      {"tops 0 and 11 are one band, left first", {{500, 0, 600, 20}, {100, 11, 150, 20}}, {1, 0}},
      {"a top of -1 is in band -1", {{0, 0, 10, 10}, {50, -1, 60, 10}}, {1, 0}},
      {"equal keys keep their order", {{5, 3, 9, 9}, {5, 7, 9, 9}, {1, 40, 2, 50}}, {0, 1, 2}},
      {"no boxes", {}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(reading_order(c.boxes), c.order) << c.what;
}

TEST(OcrTextNotInTree, Table) {
  const std::uint64_t kWin = 7, kOther = 8;
  const OcrBox button{100, 100, 200, 130};
  // The rows choose only the centre; the box is 40 by 10 px around it. No words are given, so
  // these rows test the decision on whole lines.
  auto item = [](std::string text, std::int64_t cx, std::int64_t cy) {
    return OcrTextBox{std::move(text), OcrBox{cx - 20, cy - 5, cx + 20, cy + 5}, {}};
  };
  struct Case {
    const char* what;
    OcrTextBox item;
    std::vector<TreeTextBox> elements;
    bool kept;
  };
  // Place is judged by the centre with 4 px of slack: the button ends at y 130 and x 200, so a
  // centre at y 135 is outside and one at x 204 still counts. Text is matched both ways. Add is
  // long enough to drop the line Add item, Go is too short to drop Go on, but a line that is
  // itself part of the element's text goes at any length, even an empty one.
  const Case cases[] = {
      {"the button's own text at its place, whatever the case",
       item("SAVE", 150, 115),
       {{"Save", "", kWin, button, false}},
       false},
      {"the same text 5 px outside the box stays",
       item("Save", 150, 135),
       {{"Save", "", kWin, button, false}},
       true},
      {"4 px outside is still at the place",
       item("Save", 204, 115),
       {{"Save", "", kWin, button, false}},
       false},
      {"a line holding a three-letter name is dropped",
       item("Add item", 150, 115),
       {{"Add", "", kWin, button, false}},
       false},
      {"a line holding a two-letter name stays",
       item("Go on", 150, 115),
       {{"Go", "", kWin, button, false}},
       true},
      {"unless the element's text holds the line",
       item("Go", 150, 115),
       {{"Go", "", kWin, button, false}},
       false},
      {"the value counts with the name",
       item("notes.txt", 150, 115),
       {{"File", "notes.txt", kWin, button, false}},
       false},
      {"an element with a value and no name is a candidate",
       item("42", 150, 115),
       {{"", "42", kWin, button, false}},
       false},
      {"containers are not candidates",
       item("Inbox", 150, 115),
       {{"Inbox - Mail", "", kWin, button, true}},
       true},
      {"another window's element is never a candidate",
       item("Save", 150, 115),
       {{"Save", "", kOther, button, false}},
       true},
      {"an empty text at an element's place is dropped",
       item("", 150, 115),
       {{"Save", "", kWin, button, false}},
       false},
      {"Cyrillic lower-casing", item("СОХРАНИТЬ", 150, 115), {{"Сохранить", "", kWin, button, false}}, false},
  };
  for (const Case& c : cases) {
    std::vector<OcrTextBox> kept = ocr_text_not_in_tree(kWin, {c.item}, c.elements);
    EXPECT_EQ(!kept.empty(), c.kept) << c.what;
  }
  // Two lines away from the button surround one that it carries; the remaining two must come back
  // in their input order.
  const std::vector<OcrTextBox> three = ocr_text_not_in_tree(
      kWin, {item("a", 0, 0), item("Save", 150, 115), item("b", 0, 0)}, {{"Save", "", kWin, button, false}});
  ASSERT_EQ(three.size(), 2u);
  EXPECT_EQ(three[0].text, "a");
  EXPECT_EQ(three[1].text, "b");
}

// A line read across controls, centred between them: its words that a control at their place
// carries are that control's; the rest of the line stays, with the box of what is left.
TEST(OcrTextNotInTree, WordsOfALineInsideControlsThatCarryThem) {
  const std::uint64_t kWin = 7;
  // All words run from 365 to 381, inside the buttons' 360 to 388, so only left and right edges
  // decide where a word belongs.
  auto word = [](std::string text, std::int64_t left, std::int64_t right) {
    return OcrWord{std::move(text), OcrBox{left, 365, right, 381}};
  };
  const std::vector<TreeTextBox> buttons = {{"Save", "", kWin, {520, 360, 600, 388}, false},
                                            {"Cancel", "", kWin, {700, 360, 780, 388}, false}};
  const OcrTextBox line{"Save Cancel Help",
                        OcrBox{530, 365, 840, 381},
                        {word("Save", 530, 560), word("Cancel", 710, 760), word("Help", 800, 840)}};
  // The line's centre is x = 685, between the buttons and 15 px short of Cancel, so neither claims
  // the whole line. Word by word, 545 falls in Save and 735 in Cancel; Help at 820 is in neither,
  // and text and box are rebuilt from it.
  std::vector<OcrTextBox> kept = ocr_text_not_in_tree(kWin, {line}, buttons);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].text, "Help");
  EXPECT_EQ(kept[0].box, (OcrBox{800, 365, 840, 381}));
  ASSERT_EQ(kept[0].words.size(), 1u);
  // Every word carried: the line goes.
  EXPECT_TRUE(ocr_text_not_in_tree(kWin,
                                   {OcrTextBox{"Save Cancel",
                                               OcrBox{530, 365, 760, 381},
                                               {word("Save", 530, 560), word("Cancel", 710, 760)}}},
                                   buttons)
                  .empty());
  // Centred on a control whose name it holds, the line keeps its words beside the control; the
  // words inside it go, also one the control does not carry.
  kept = ocr_text_not_in_tree(
      kWin,
      {OcrTextBox{"Cancel or Help",
                  OcrBox{710, 365, 850, 381},
                  {word("Cancel", 710, 760), word("or", 790, 800), word("Help", 810, 850)}}},
      buttons);
  // The centre of this line is x = 780, Cancel's right edge, so the line counts as being at that
  // control. Its words are still judged one by one: or at 795 and Help at 830 lie beyond the edge,
  // even with 4 px of slack.
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].text, "or Help");
  EXPECT_TRUE(ocr_text_not_in_tree(kWin,
                                   {OcrTextBox{"Cancel all",
                                               OcrBox{710, 365, 775, 381},
                                               {word("Cancel", 710, 750), word("all", 755, 775)}}},
                                   buttons)
                  .empty());
  // A word inside a control of another name stays, and so does a word that is only part of a word
  // of the control's name.
  const OcrTextBox other{
      "Save As", OcrBox{530, 365, 720, 381}, {word("Save", 530, 560), word("As", 700, 720)}};
  // As has its centre at 710, inside the second control, and Astronomy begins with the same
  // letters, so a plain substring match would take it away; whole words are compared instead. The
  // line's own centre, 625, lies in neither control.
  kept = ocr_text_not_in_tree(kWin, {other},
                              {{"Export", "", kWin, {520, 360, 600, 388}, false},
                               {"Astronomy", "", kWin, {690, 360, 780, 388}, false}});
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].text, "Save As");
}

}  // namespace
}  // namespace talvoro::ocrtext
