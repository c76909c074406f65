#include "base/bidi.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "base/utf.h"

namespace talvoro {
namespace {

// The line as drawn, written in logical order and compared in the order it reads left to right.
TEST(Bidi, LinesAreDrawnInTheirVisualOrder) {
  struct Case {
    const char* logical;
    const char* visual;
  } cases[] = {
      {"hello", "hello"},
      {"שלום", "םולש"},
      {"שלום עולם", "םלוע םולש"},
      {"say שלום עולם now", "say םלוע םולש now"},
      {"שלום world", "world םולש"},
      {"גרסה 2.5 עכשיו", "וישכע 2.5 הסרג"},  // digits keep their order inside
      {"מחיר: 100$", "100$ :ריחמ"},          // the terminator stays with its number
      {"(שלום)", "(םולש)"},                  // brackets mirror in a right-to-left run
      {"abc (שלום) def", "abc (םולש) def"},
      {"مرحبا 123", "123 ابحرم"},  // Arabic letters, unjoined
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(visual_line_utf8(c.logical), c.visual) << c.logical;
}

std::u32string code_points(std::string_view s) {
  std::u32string out;
  for (std::size_t pos = 0; pos < s.size();) out += next_code_point(s, pos);
  return out;
}

TEST(Bidi, TrailingBlanksOfARightToLeftLineStayAtItsEnd) {
  const BidiLine line = bidi_line(code_points("שלום  "));
  EXPECT_EQ(line.paragraph_level, 1);
  EXPECT_EQ(line.visual, (std::vector<std::size_t>{5, 4, 3, 2, 1, 0}));
}

// The Unicode Consortium's conformance cases (BidiCharacterTest.txt) that stay within one
// paragraph without explicit embeddings, overrides and isolates.
TEST(Bidi, TheConformanceCasesOfImplicitTextPass) {
  std::string path = TALVORO_UNICODE_DIR "/BidiCharacterTest.txt";
  std::ifstream in(path);
#ifdef _WIN32
  if (!in) in.open("Z:" + path);
#endif
  ASSERT_TRUE(in) << path;
  std::size_t tried = 0, failed = 0;
  std::string row;
  while (std::getline(in, row)) {
    if (row.empty() || row[0] == '#') continue;
    std::vector<std::string> fields;
    std::stringstream ss(row);
    for (std::string f; std::getline(ss, f, ';');) fields.push_back(f);
    ASSERT_GE(fields.size(), 5u) << row;
    std::u32string text;
    std::stringstream cps(fields[0]);
    for (std::string hex; cps >> hex;) text += static_cast<char32_t>(std::stoul(hex, nullptr, 16));
    bool implicit = true;
    for (char32_t cp : text) {
      const BidiClass c = bidi_class(cp);
      implicit = implicit && c != BidiClass::B && (c < BidiClass::LRE || c > BidiClass::PDI);
    }
    if (!implicit) continue;
    const BaseDirection base = fields[1] == "0"   ? BaseDirection::LeftToRight
                               : fields[1] == "1" ? BaseDirection::RightToLeft
                                                  : BaseDirection::Auto;
    const BidiLine line = bidi_line(text, base);
    std::vector<std::size_t> order;
    for (std::size_t i : line.visual)
      if (bidi_class(text[i]) != BidiClass::BN) order.push_back(i);
    std::vector<std::size_t> expected;
    std::stringstream want(fields[4]);
    for (std::size_t i; want >> i;) expected.push_back(i);
    std::vector<std::string> levels;
    std::stringstream lv(fields[3]);
    for (std::string l; lv >> l;) levels.push_back(l);
    bool levels_match = levels.size() == text.size();
    for (std::size_t i = 0; levels_match && i < text.size(); ++i)
      levels_match = levels[i] == "x" || std::stoi(levels[i]) == line.levels[i];
    ++tried;
    if (order != expected || !levels_match || std::to_string(line.paragraph_level) != fields[2]) {
      if (++failed <= 5) ADD_FAILURE() << row;
    }
  }
  EXPECT_GT(tried, 50000u);
  EXPECT_EQ(failed, 0u) << "of " << tried;
}

TEST(Bidi, MirroringAndClassesComeFromTheUnicodeData) {
  EXPECT_EQ(bidi_mirror(U'('), U')');
  EXPECT_EQ(bidi_mirror(U'«'), U'»');
  EXPECT_EQ(bidi_mirror(U'a'), U'a');
  EXPECT_EQ(bidi_class(U'a'), BidiClass::L);
  EXPECT_EQ(bidi_class(U'א'), BidiClass::R);
  EXPECT_EQ(bidi_class(U'م'), BidiClass::AL);
  EXPECT_EQ(bidi_class(U'٣'), BidiClass::AN);
  EXPECT_EQ(bidi_class(U'7'), BidiClass::EN);
  EXPECT_EQ(bidi_class(0x05FF), BidiClass::R);  // unassigned, in the Hebrew block
  EXPECT_EQ(bidi_class(0x200D), BidiClass::BN);
}

}  // namespace
}  // namespace talvoro
