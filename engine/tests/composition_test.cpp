/*
 * Runs compose_found on hand-made scenes and compares the elements it returns, in order, with
 * short printed lines. A scene holds recognised words, contour boxes and detector boxes; compose()
 * turns it into the input and shown() prints each resulting element as role, name, value, states
 * and box. Each call starts with empty lists of composed and gone elements, so no scene depends on
 * an earlier one. Most cases lie near a pixel, score or overlap limit, so a changed limit shows up
 * as a different role or a missing element. The last test covers the keys made from a name and a
 * box.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "compose/composition.h"
#include "compose/role_rules.h"
#include "os/clock.h"

namespace talvoro::compose {
namespace {

// Words that share a line number can be joined into one text element, even far apart, so cases
// give words different numbers to keep them separate.
struct W {
  std::uint64_t line;
  std::string text;
  std::int64_t x1, y1, x2, y2;
};

// Contour boxes carry a kind and a ticked flag; their score is left at 0.0, and the expected
// results show that this does not rule them out.
CandidateBox contour(std::uint8_t kind, std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2,
                     bool checked = false) {
  return CandidateBox{x1, y1, x2, y2, 0.0, kind, std::uint8_t(checked ? 1 : 0)};
}
// The default score lies above the 0.5 that an unnamed box needs over one window, so cases that
// depend on a low score pass their own.
CandidateBox detected(std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2,
                      double score = 0.8) {
  return CandidateBox{x1, y1, x2, y2, score, kKindDetector, 0};
}

// An empty name is left out, but a value is printed whenever it is set, even if empty. This keeps
// an edit that shows text (edit ="Search") apart from one without a value (edit).
std::string shown(const VisionElement& e) {
  std::string s = e.role;
  if (!e.name.empty()) s += " \"" + e.name + "\"";
  if (e.value) s += " =\"" + *e.value + "\"";
  for (const std::string& w : e.states) s += " " + w;
  return s + fmt::format(" {},{},{},{}", e.x1, e.y1, e.x2, e.y2);
}

// The cases fill this by position: words, contours, detections, then scale and whole_screen.
// Reordering the fields would change what the scenes mean.
struct Scene {
  std::vector<W> words;
  std::vector<CandidateBox> contours;
  std::vector<CandidateBox> detections;
  double scale = 1.0;
  bool whole_screen = false;
};

// Words start out unused, because composing marks a word as taken once an element has claimed it.
// The scene is const and its words are copied, so a test can compose the same scene again after
// changing it.
std::vector<std::string> compose(const Scene& s) {
  std::vector<ComposeWord> words;
  for (const W& w : s.words) words.push_back(ComposeWord{w.text, w.line, w.x1, w.y1, w.x2, w.y2, false});
  std::vector<VisionElement> composed;
  GoneElements gone;
  std::vector<std::string> out;
  for (const VisionElement& e : compose_found(
           ComposeInput{std::move(words), s.contours, s.detections, s.scale, s.whole_screen}, composed, gone))
    out.push_back(shown(e));
  return out;
}

using Lines = std::vector<std::string>;

// Many cases come in groups that differ in one property, so a failure points to one rule. The
// expected lines are in reading order: tops are sorted into 12-pixel bands, and a band is read
// from left to right. Words that no box takes are joined by line into text elements. This is why a
// frame or a three-line box that is dropped still leaves its words in the result, and why a button
// that takes "Edit" from the middle of a line leaves "File" and "View" as two texts.
TEST(Composition, RoleRulesTextElementsAndStrayIcons) {
  struct Case {
    const char* what;
    Scene scene;
    Lines expected;
  };
  // Overlap of icons is the shared area divided by the area both cover. Boxes of 400 and 320
  // sharing 20 x 7 = 140 give 140 / 580, about 0.24, and the smaller goes; sharing 20 x 4 = 80
  // gives 80 / 640 = 0.125 and both stay. The 8 x 8 icon inside the 40 x 40 one has a ratio of
  // just 0.04, so it needs the separate rule for containment. For labels the gap counts: 120 - 114
  // = 6 is near enough and 180 to 185 continues the label, while 144 - 114 = 30 is too far.
  const Case cases[] = {
      {"a detector box with one line of text is a button",
       {{{0, "Save", 125, 106, 155, 118}}, {}, {detected(100, 100, 180, 124)}},
       {"button \"Save\" 100,100,180,124"}},
      {"a field whose text sits in its left part is an edit showing it",
       {{{0, "Search", 106, 106, 150, 120}}, {contour(kKindBox, 100, 100, 400, 128)}, {}},
       {"edit =\"Search\" 100,100,400,128"}},
      {"the same field with the text in its middle is a button",
       {{{0, "Search", 228, 106, 272, 120}}, {contour(kKindBox, 100, 100, 400, 128)}, {}},
       {"button \"Search\" 100,100,400,128"}},
      {"a wide empty field is an edit; a narrower empty contour box is nothing",
       {{}, {contour(kKindBox, 100, 100, 400, 128), contour(kKindBox, 100, 200, 220, 228)}, {}},
       {"edit 100,100,400,128"}},
      {"the narrower empty box found by the detector is a control",
       {{}, {}, {detected(100, 200, 220, 228, 0.6)}},
       {"control 100,200,220,228"}},
      {"a box of three lines is dropped and its lines become text",
       {{{0, "one", 110, 105, 140, 117}, {1, "two", 110, 125, 140, 137}, {2, "three", 110, 145, 150, 157}},
        {},
        {detected(100, 100, 200, 160)}},
       {"text \"one\" 110,105,140,117", "text \"two\" 110,125,140,137", "text \"three\" 110,145,150,157"}},
      {"two lines in a box 70 pixels high are two texts",
       {{{0, "Sign", 110, 110, 140, 122}, {1, "in", 110, 140, 125, 152}}, {}, {detected(100, 100, 200, 170)}},
       {"text \"Sign\" 110,110,140,122", "text \"in\" 110,140,125,152"}},
      {"two lines in a box 50 pixels high name it",
       {{{0, "Sign", 110, 105, 140, 117}, {1, "in", 110, 130, 125, 142}}, {}, {detected(100, 100, 200, 150)}},
       {"button \"Sign in\" 100,100,200,150"}},
      {"an unnamed detector box needs a score of 0.5 over one window",
       {{}, {}, {detected(100, 100, 140, 140, 0.3), detected(300, 100, 340, 140, 0.5)}},
       {"icon 300,100,340,140"}},
      {"over the whole screen any score does; longer than 64 pixels it is a control",
       {{}, {}, {detected(100, 100, 140, 140, 0.3), detected(300, 100, 370, 140, 0.3)}, 1.0, true},
       {"icon 100,100,140,140", "control 300,100,370,140"}},
      {"a frame that holds a button is dropped, its own words become text",
       {{{0, "Tools", 20, 30, 60, 42}, {0, "Save", 125, 30, 155, 42}},
        {},
        {detected(10, 10, 410, 80), detected(100, 24, 180, 48)}},
       {"text \"Tools\" 20,30,60,42", "button \"Save\" 100,24,180,48"}},
      {"a ticked check box is named by the words to its right",
       {{{0, "Remember", 120, 101, 180, 113}, {0, "me", 185, 101, 200, 113}, {0, "far", 300, 101, 320, 113}},
        {contour(kKindCheck, 100, 100, 114, 114, true)},
        {}},
       {"checkbox \"Remember me\" checked 100,100,114,114", "text \"far\" 300,101,320,113"}},
      {"an unticked one says so",
       {{{0, "Wrap", 120, 101, 150, 113}}, {contour(kKindCheck, 100, 100, 114, 114)}, {}},
       {"checkbox \"Wrap\" unchecked 100,100,114,114"}},
      {"a small check box without a label is an icon, a large one nothing",
       {{}, {contour(kKindCheck, 100, 100, 116, 116), contour(kKindCheck, 300, 100, 360, 160)}, {}},
       {"icon 100,100,116,116"}},
      {"a word 30 pixels away is no label",
       {{{0, "Later", 144, 101, 180, 113}}, {contour(kKindCheck, 100, 100, 114, 114)}, {}},
       {"icon 100,100,114,114", "text \"Later\" 144,101,180,113"}},
      {"a button's name splits its line into two texts",
       {{{0, "File", 10, 10, 40, 22}, {0, "Edit", 60, 10, 90, 22}, {0, "View", 110, 10, 140, 22}},
        {},
        {detected(55, 6, 95, 26)}},
       {"text \"File\" 10,10,40,22", "button \"Edit\" 55,6,95,26", "text \"View\" 110,10,140,22"}},
      {"free words far apart on one line are one text",
       {{{0, "Name", 10, 10, 50, 22}, {0, "Alice", 400, 10, 440, 22}}, {}, {}},
       {"text \"Name Alice\" 10,10,440,22"}},
      {"of two icons overlapping by a quarter only the larger stays",
       {{}, {contour(kKindIcon, 0, 13, 20, 29), contour(kKindIcon, 0, 0, 20, 20)}, {}},
       {"icon 0,0,20,20"}},
      {"by an eighth both stay, unless the smaller lies inside the larger",
       {{},
        {contour(kKindIcon, 0, 16, 20, 32), contour(kKindIcon, 0, 0, 20, 20),
         contour(kKindIcon, 102, 2, 110, 10), contour(kKindIcon, 100, 0, 140, 40)},
        {}},
       {"icon 0,0,20,20", "icon 100,0,140,40", "icon 0,16,20,32"}},
      {"an icon on a word or inside a button is none",
       {{{0, "OK", 210, 106, 230, 118}},
        {contour(kKindIcon, 212, 108, 218, 116), contour(kKindIcon, 240, 104, 256, 120)},
        {detected(200, 100, 260, 124)}},
       {"button \"OK\" 200,100,260,124"}},
      {"tops in one 12-pixel band are read left to right; the next band comes after",
       {{{0, "b", 100, 11, 110, 20}, {1, "a", 10, 0, 20, 9}, {2, "c", 0, 12, 8, 20}}, {}, {}},
       {"text \"a\" 10,0,20,9", "text \"b\" 100,11,110,20", "text \"c\" 0,12,8,20"}},
      {"nothing found, nothing composed", {}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(compose(c.scene), c.expected) << c.what;
}

// OCR reads a check box's outline as a word ("[Г]", "ГО", "[=]" for a ticked one): no element is
// made of it, and it takes no name or label.
TEST(Composition, OutlinesReadAsWordsMakeNoElements) {
  // Two things decide whether a word is an outline: its characters and what lies under it.
  // Brackets around nothing, a stroke or a tick are dropped even without a box, while a letter or
  // digit needs a frame about the size of a check box beneath it. Once the word is gone the box is
  // judged as empty, so a framed square becomes an icon, and the detector box with a score of 0.2
  // becomes nothing because it is below 0.5.
  struct Case {
    const char* what;
    Scene scene;
    Lines expected;
  };
  // The near misses guard real text. "B" on a 32-pixel square stays a name while "Ы" on a 23-pixel
  // one is an outline; "Add" stays because it has three letters, and "OK" because its box is 75
  // wide. "to" fills a 12-pixel icon region, too small for a check box, so the word stays and the
  // icon goes. "o000" spans four separate frames and gives way to them, but "Save" over one frame
  // with a small box inside keeps its place as the name.
  const Case cases[] = {
      {"brackets around a stroke on a framed square: the square is an icon",
       {{{0, "[Г]", 100, 100, 114, 114}}, {contour(kKindBox, 100, 100, 114, 114)}, {}},
       {"icon 100,100,114,114"}},
      {"a tick read as a ringed sign beside a bracket",
       {{{0, "©]", 100, 100, 114, 114}, {0, "©", 200, 100, 210, 114}}, {}, {}},
       {"text \"©\" 200,100,210,114"}},
      {"a tick read inside brackets, on a detector box",
       {{{0, "[=]", 101, 100, 115, 114}}, {}, {detected(100, 100, 114, 114, 0.2)}},
       {}},
      {"letters read off a check box stay out of its label",
       {{{0, "ГО", 100, 100, 115, 114}, {0, "Wrap", 120, 101, 150, 113}},
        {contour(kKindCheck, 100, 100, 114, 114)},
        {}},
       {"checkbox \"Wrap\" unchecked 100,100,114,114"}},
      {"an outline word in a line leaves the line's other words one text",
       {{{0, "Send", 10, 10, 40, 22}, {0, "[]", 45, 10, 55, 22}, {0, "now", 60, 10, 90, 22}}, {}, {}},
       {"text \"Send now\" 10,10,90,22"}},
      {"letters and numbers in brackets are text",
       {{{0, "(3)", 10, 10, 30, 22}, {0, "[OK]", 40, 10, 70, 22}, {0, "ООО", 80, 10, 110, 22}}, {}, {}},
       {"text \"(3) [OK] ООО\" 10,10,110,22"}},
      {"a lone sign is a button's name",
       {{{0, "+", 105, 105, 115, 115}}, {}, {detected(100, 100, 120, 120)}},
       {"button \"+\" 100,100,120,120"}},
      {"a letter read off a framed check box too thick-framed to count as one is no button",
       {{{0, "Ы", 100, 100, 120, 120}, {0, "Music", 130, 102, 170, 118}},
        {contour(kKindBox, 98, 98, 121, 121)},
        {}},
       {"icon 98,98,121,121", "text \"Music\" 130,102,170,118"}},
      {"two characters with a letter on a square of that size: the detector's box is an icon",
       {{{0, "[J", 100, 100, 116, 118}, {0, "vsync", 130, 102, 170, 118}},
        {contour(kKindBox, 99, 99, 119, 119)},
        {detected(98, 98, 120, 120)}},
       {"icon 98,98,120,120", "text \"vsync\" 130,102,170,118"}},
      {"a short word's own glyphs make a small icon region: the word stays",
       {{{0, "to", 100, 100, 112, 112}, {0, "go", 118, 100, 130, 112}},
        {contour(kKindIcon, 100, 100, 112, 112)},
        {}},
       {"text \"to go\" 100,100,130,112"}},
      {"a letter on an icon region as large as a check box is its frame",
       {{{0, "Е]", 101, 101, 119, 119}, {0, "Music", 128, 102, 170, 118}},
        {contour(kKindIcon, 98, 98, 121, 121)},
        {}},
       {"icon 98,98,121,121", "text \"Music\" 128,102,170,118"}},
      {"a tick read as a digit in brackets on a square of that size",
       {{{0, "[7]", 99, 100, 119, 118}, {0, "Autosave", 130, 102, 190, 118}},
        {contour(kKindBox, 98, 98, 121, 121)},
        {}},
       {"icon 98,98,121,121", "text \"Autosave\" 130,102,190,118"}},
      {"a larger square keeps its letter",
       {{{0, "B", 110, 106, 122, 126}}, {contour(kKindBox, 100, 100, 132, 132)}, {}},
       {"button \"B\" 100,100,132,132"}},
      {"three letters on a check box-sized square are a name",
       {{{0, "Add", 101, 104, 119, 116}}, {contour(kKindBox, 98, 98, 122, 122)}, {}},
       {"button \"Add\" 98,98,122,122"}},
      {"a row of framed icons read as one word keeps its icons",
       {{{0, "Gold:", 20, 10, 60, 24}, {0, "120", 66, 10, 90, 24}, {1, "o000", 20, 40, 160, 68}},
        {contour(kKindIcon, 20, 40, 48, 68), contour(kKindIcon, 56, 40, 84, 68),
         contour(kKindIcon, 92, 40, 120, 68), contour(kKindIcon, 128, 40, 156, 68)},
        {}},
       {"text \"Gold: 120\" 20,10,90,24", "icon 20,40,48,68", "icon 56,40,84,68", "icon 92,40,120,68",
        "icon 128,40,156,68"}},
      {"a word over one frame and a box inside it is the frame's name",
       {{{0, "Save", 104, 104, 140, 118}},
        {contour(kKindBox, 100, 100, 150, 122), contour(kKindIcon, 106, 104, 116, 116)},
        {}},
       {"button \"Save\" 100,100,150,122"}},
      {"two letters on a wide button are its name",
       {{{0, "OK", 130, 104, 146, 116}}, {contour(kKindBox, 100, 98, 175, 121)}, {}},
       {"button \"OK\" 100,98,175,121"}},
  };
  for (const Case& c : cases) EXPECT_EQ(compose(c.scene), c.expected) << c.what;
}

// A word can be taken once, so the order in which boxes are judged decides who gets it. Both the
// field and the small box contain the centre of "Find", and the two halves of this test differ
// only in one more box inside the field.
TEST(Composition, FieldLikeBoxesTakeTheirWordsBeforeTheSmallerBoxesInsideThem) {
  // The field holds one detector box around its text (one box inside is allowed), so it is judged
  // first and takes the word; the smaller box then has no words and too low a score.
  Scene scene{{{0, "Find", 108, 106, 140, 120}},
              {contour(kKindBox, 100, 100, 400, 128)},
              {detected(104, 102, 144, 124, 0.4)}};
  EXPECT_EQ(compose(scene), (Lines{"edit =\"Find\" 100,100,400,128"}));
  // With two boxes inside it the field is not field-like: the smaller boxes go first.
  scene.detections.push_back(detected(300, 102, 340, 124, 0.9));
  // The small box now takes the word first, and being named it no longer needs a score of 0.5. The
  // field holds a button and is dropped like any other frame, so no edit appears. The added box
  // has no words, but its score of 0.9 and its length of 40 make it an icon.
  EXPECT_EQ(compose(scene), (Lines{"button \"Find\" 104,102,144,124", "icon 300,102,340,124"}));
}

TEST(Composition, ScaleWidensEveryPixelLimit) {
  // At 1.5 an 80 x 80 detector box is still an icon (64u = 96) and a 19 x 19 check box still takes
  // a label 30 pixels away (24u = 36).
  const Scene scene{{{0, "Mute", 150, 102, 180, 116}},
                    {contour(kKindCheck, 100, 100, 119, 119, true)},
                    {detected(300, 100, 380, 180)},
                    1.5};
  // At 1.0 both results would differ: the 80-pixel box is longer than 64 and would be a control,
  // and the word would lie beyond the 24 pixels within which a label is looked for.
  EXPECT_EQ(compose(scene), (Lines{"checkbox \"Mute\" checked 100,100,119,119", "icon 300,100,380,180"}));
  // A letter read off a square of 46 pixels at 2.0 (26u = 52) is its frame, which leaves an empty
  // square of an icon's size (40u = 80); at 1.0 a name.
  const Scene framed{{{0, "О", 100, 100, 146, 146}}, {contour(kKindBox, 100, 100, 146, 146)}, {}, 2.0};
  EXPECT_EQ(compose(framed), Lines{"icon 100,100,146,146"});
  // Same words and box with only the scale changed: 46 is above the limit of 26, so the letter is
  // kept and names a button.
  EXPECT_EQ(compose(Scene{framed.words, framed.contours, {}, 1.0}), Lines{"button \"О\" 100,100,146,146"});
}

// A key joins the name with the 12-pixel cell that holds the box's centre, so an element that
// shifts within its cell keeps its key, and one that crosses into the next cell gets another. Two
// elements with the same name and cell share a key.
TEST(Composition, KeysAreTheQuotedNameAndTheCentreCell) {
  struct Case {
    std::string name;
    std::int64_t x1, y1, x2, y2;
    const char* key;
  };
  // For the first box the centre is (500 / 2, 60 / 2) = (250, 30), and dividing by 12 gives cell
  // 20, 2. Both divisions cut toward zero, unlike rounding down, which would put -18 / 12 in cell
  // -2. Quotes and tabs in the name are escaped, so the name cannot end its quoted part early.
  const Case cases[] = {
      {"", 240, 20, 260, 40, "('vis', \"\", 20, 2)"},
      {"OK", 240, 20, 260, 40, "('vis', \"OK\", 20, 2)"},
      {"", -30, 0, -6, 10, "('vis', \"\", -1, 0)"},  // (-36 / 2) / 12, toward zero
      {"say \"hi\"\t", 0, 0, 23, 23, "('vis', \"say \\\"hi\\\"\\t\", 0, 0)"},
  };
  for (const Case& c : cases) EXPECT_EQ(vision_key(c.name, c.x1, c.y1, c.x2, c.y2), c.key) << c.name;
}

}  // namespace
}  // namespace talvoro::compose
