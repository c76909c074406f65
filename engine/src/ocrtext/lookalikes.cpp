#include "ocrtext/lookalikes.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "base/unicode.h"
#include "base/utf.h"

namespace talvoro::ocrtext {

namespace {

constexpr double kCyrillicWord = 0.6;

// The Latin letters and digits each Cyrillic letter is read as.
std::u32string_view latin_twins(char32_t c) {
  switch (c) {
    case U'а':
      return U"a";
    case U'А':
      return U"A";
    case U'б':
    case U'Б':
      return U"6";
    case U'в':
      return U"Bb8s";
    case U'В':
      return U"B8";
    case U'г':
    case U'Г':
      return U"r";
    case U'е':
      return U"e";
    case U'Е':
    case U'Ё':
      return U"E";
    case U'ё':
      return U"eë";
    case U'з':
    case U'З':
      return U"3";
    case U'и':
      return U"un";
    case U'И':
      return U"NU";
    case U'к':
      return U"kK";
    case U'К':
      return U"K";
    case U'л':
    case U'Л':
      return U"n";
    case U'м':
      return U"mMw";
    case U'М':
      return U"MN";
    case U'Н':
      return U"H";
    case U'о':
    case U'О':
      return U"oO0";
    case U'п':
      return U"nN";
    case U'П':
      return U"N";
    case U'р':
      return U"pP";
    case U'Р':
      return U"P";
    case U'с':
      return U"cC";
    case U'С':
      return U"C";
    case U'т':
      return U"Ttm";
    case U'Т':
      return U"T";
    case U'у':
      return U"y";
    case U'У':
      return U"Y";
    case U'х':
      return U"xX";
    case U'Х':
      return U"X";
    case U'ь':
    case U'Ь':
      return U"b";
    case U'ч':
    case U'Ч':
      return U"4";
    default:
      return U"";
  }
}

// The Latin letter a Cyrillic letter has the very shape of, or 0.
char32_t plain_twin(char32_t c) {
  switch (c) {
    case U'а':
      return U'a';
    case U'о':
      return U'o';
    case U'р':
      return U'p';
    case U'с':
      return U'c';
    case U'е':
      return U'e';
    case U'у':
      return U'y';
    case U'х':
      return U'x';
    case U'к':
      return U'k';
    case U'м':
      return U'm';
    case U'т':
      return U't';
    case U'н':
      return U'h';
    case U'в':
      return U'b';
    case U'А':
      return U'A';
    case U'О':
      return U'O';
    case U'Р':
      return U'P';
    case U'С':
      return U'C';
    case U'Е':
      return U'E';
    case U'У':
      return U'Y';
    case U'Х':
      return U'X';
    case U'К':
      return U'K';
    case U'М':
      return U'M';
    case U'Т':
      return U'T';
    case U'Н':
      return U'H';
    case U'В':
      return U'B';
    default:
      return 0;
  }
}

bool look_alike(char32_t a, char32_t b) {
  return a == b || latin_twins(a).find(b) != std::u32string_view::npos ||
         latin_twins(b).find(a) != std::u32string_view::npos;
}

std::u32string code_points(std::string_view text) {
  std::u32string out;
  for (std::size_t pos = 0; pos < text.size();) out.push_back(next_code_point(text, pos));
  return out;
}

struct Reading {
  OcrWord chosen;
  std::optional<OcrWord> primary, english;  // both only for a word in doubt
  bool in_doubt() const { return primary && english; }
  // The script the word counts with for its neighbours.
  Script vote() const { return script_of(in_doubt() ? primary->text : chosen.text); }
};

bool same_word(const OcrWord& a, const OcrWord& b) {
  return a.box == b.box && a.text == b.text;
}

// The one word of `others` that overlaps `w`, when there is exactly one.
std::optional<OcrWord> only_overlap(const OcrWord& w, const std::vector<const OcrWord*>& others) {
  std::optional<OcrWord> found;
  for (const OcrWord* o : others) {
    if (!boxes_overlap(o->box, w.box)) continue;
    if (found) return std::nullopt;
    found = *o;
  }
  return found;
}

// Words that name a field end in a colon ("Name:", "Итого:").
bool field_label(std::string_view text) {
  return text.size() > 1 && text.back() == ':';
}

// A tally of scripts; the winner is the script with more votes, none on a tie.
struct Votes {
  int cyrillic = 0, latin = 0;
  void add(Script s) {
    cyrillic += s == Script::Cyrillic;
    latin += s == Script::Latin;
  }
  Script winner() const {
    if (cyrillic == latin) return Script::None;
    return cyrillic > latin ? Script::Cyrillic : Script::Latin;
  }
};

std::int64_t centre_distance(const OcrBox& a, const OcrBox& b) {
  const std::int64_t dx = (a.left + a.right) / 2 - (b.left + b.right) / 2;
  const std::int64_t dy = (a.top + a.bottom) / 2 - (b.top + b.bottom) / 2;
  return (dx < 0 ? -dx : dx) + (dy < 0 ? -dy : dy);
}

}  // namespace

Script script_of(std::string_view text) {
  bool letters = false;
  for (std::size_t pos = 0; pos < text.size() && !letters;) letters = is_letter(next_code_point(text, pos));
  if (!letters) return Script::None;
  const double share = cyrillic_share(text);
  if (share >= kCyrillicWord) return Script::Cyrillic;
  return share == 0.0 ? Script::Latin : Script::None;
}

std::string fold_lookalikes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    const char32_t c = next_code_point(text, pos);
    if (const char32_t latin = plain_twin(c)) {
      out.push_back(static_cast<char>(latin));
    } else {
      out.append(text.substr(start, pos - start));
    }
  }
  return out;
}

bool lookalike_words(std::string_view a, std::string_view b) {
  const Script sa = script_of(a), sb = script_of(b);
  if (sa == sb || (sa != Script::Cyrillic && sb != Script::Cyrillic)) return false;
  const std::u32string ca = code_points(a), cb = code_points(b);
  if (ca.size() != cb.size()) return false;
  for (std::size_t i = 0; i < ca.size(); ++i) {
    if (!look_alike(ca[i], cb[i])) return false;
  }
  return true;
}

void settle_lookalikes(std::vector<OcrLine>& merged, const std::vector<OcrLine>& primary,
                       const std::vector<OcrLine>& english, const std::vector<OcrLine>& context) {
  std::vector<const OcrWord*> english_words;
  for (const OcrLine& l : english) {
    for (const OcrWord& w : l.words) english_words.push_back(&w);
  }
  const std::size_t lines = std::min(merged.size(), primary.size());
  // The picture's lines, then the window's other lines as last read: settled, none in doubt.
  std::vector<std::vector<Reading>> readings(lines + context.size());
  std::vector<OcrBox> boxes;
  bool any_doubt = false;
  for (std::size_t i = 0; i < lines; ++i) {
    boxes.push_back(merged[i].box);
    std::vector<const OcrWord*> primary_words;
    for (const OcrWord& w : primary[i].words) primary_words.push_back(&w);
    for (const OcrWord& w : merged[i].words) {
      Reading r{w, {}, {}};
      const bool from_primary = std::any_of(primary_words.begin(), primary_words.end(),
                                            [&](const OcrWord* p) { return same_word(*p, w); });
      std::optional<OcrWord> other = only_overlap(w, from_primary ? english_words : primary_words);
      if (other && lookalike_words(w.text, other->text)) {
        r.primary = from_primary ? w : *other;
        r.english = from_primary ? *other : w;
        any_doubt = true;
      }
      readings[i].push_back(std::move(r));
    }
  }
  if (!any_doubt) return;
  for (std::size_t c = 0; c < context.size(); ++c) {
    boxes.push_back(context[c].box);
    for (const OcrWord& w : context[c].words) readings[lines + c].push_back(Reading{w, {}, {}});
  }
  const std::size_t all = readings.size();

  // What the words not in doubt say: per line, and for the field labels of the whole window.
  std::vector<Votes> line_votes(all);
  Votes labels;
  for (std::size_t i = 0; i < all; ++i) {
    for (const Reading& r : readings[i]) {
      if (r.in_doubt()) continue;
      const Script s = script_of(r.chosen.text);
      line_votes[i].add(s);
      if (field_label(r.chosen.text)) labels.add(s);
    }
  }
  // The script of the other lines in a line's column, else in its row.
  auto column_or_row = [&](std::size_t line) {
    const OcrBox& box = boxes[line];
    Votes column, row;
    for (std::size_t j = 0; j < all; ++j) {
      if (j == line) continue;
      const OcrBox& other = boxes[j];
      if (box.left < other.right && other.left < box.right) column.add(line_votes[j].winner());
      if (box.top < other.bottom && other.top < box.bottom) row.add(line_votes[j].winner());
    }
    const Script s = column.winner();
    return s != Script::None ? s : row.winner();
  };
  // The script a word alone on its line follows last: the nearest word of another line not in doubt.
  auto nearest_script = [&](std::size_t line, const OcrBox& box) {
    Script script = Script::None;
    std::int64_t best = std::numeric_limits<std::int64_t>::max();
    for (std::size_t j = 0; j < all; ++j) {
      if (j == line) continue;
      for (const Reading& r : readings[j]) {
        const Script s = script_of(r.chosen.text);
        if (r.in_doubt() || s == Script::None) continue;
        const std::int64_t d = centre_distance(r.chosen.box, box);
        if (d < best) {
          best = d;
          script = s;
        }
      }
    }
    return script;
  };

  for (std::size_t i = 0; i < lines; ++i) {
    std::vector<Reading>& line = readings[i];
    // Words in doubt only: they tell nothing of each other ("Рау пом" for "Pay now").
    const bool settled_neighbours = line_votes[i].cyrillic + line_votes[i].latin > 0;
    std::vector<OcrWord> settled;
    bool changed = false;
    for (std::size_t k = 0; k < line.size(); ++k) {
      const Reading& r = line[k];
      if (!r.in_doubt()) {
        settled.push_back(r.chosen);
        continue;
      }
      const Script primary_script = script_of(r.primary->text);
      Script want = Script::None;
      if (field_label(r.primary->text) || field_label(r.english->text)) want = labels.winner();
      if (want == Script::None && settled_neighbours) {
        // The nearest word on each side that has letters: "3" in "за 3 дня" tells nothing.
        Votes sides;
        for (int step : {-1, 1}) {
          for (std::size_t n = k + step; n < line.size(); n += step) {  // k - 1 wraps past the end at 0
            const Script v = line[n].vote();
            if (v == Script::None) continue;
            sides.add(v);
            break;
          }
        }
        want = sides.winner();
        if (want == Script::None && sides.cyrillic > 0) want = primary_script;
      }
      if (want == Script::None && !settled_neighbours) {
        const bool known = r.primary->confidence >= 0 && r.english->confidence >= 0;
        want = column_or_row(i);
        // A column of English words takes only a word the English engine is as sure of as the
        // Russian one: "Орлова" (read "Opnosa"), "Сова" and "Рома" stay Russian names.
        if (want != Script::None && want != primary_script && known &&
            r.english->confidence < r.primary->confidence)
          want = primary_script;
        // Nothing around it to go by: the engine surer of its reading ("Pay now", not "Рау пом").
        if (want == Script::None && known)
          want = script_of(r.english->confidence > r.primary->confidence ? r.english->text : r.primary->text);
        if (want == Script::None) want = nearest_script(i, r.chosen.box);
      }
      OcrWord pick = r.chosen;
      if (want != Script::None) pick = primary_script == want ? *r.primary : *r.english;
      changed = changed || !same_word(pick, r.chosen);
      settled.push_back(std::move(pick));
    }
    if (!changed) continue;
    std::stable_sort(settled.begin(), settled.end(),
                     [](const OcrWord& a, const OcrWord& b) { return a.box.left < b.box.left; });
    std::string text;
    for (const OcrWord& w : settled) text += (text.empty() ? "" : " ") + w.text;
    merged[i].text = std::move(text);
    merged[i].words = std::move(settled);
  }
}

bool reads_alike(std::string_view a, std::string_view b) {
  if (a == b) return true;
  const std::u32string ca = code_points(a), cb = code_points(b);
  if (ca.size() != cb.size()) return false;
  for (std::size_t i = 0; i < ca.size(); ++i) {
    if (!look_alike(ca[i], cb[i])) return false;
  }
  return true;
}

bool read_again(const OcrBox& fresh_box, std::string_view fresh_text, const OcrBox& earlier_box,
                std::string_view earlier_text) {
  // Another cut of the same pixels moves an engine's boxes by a pixel or two.
  constexpr std::int64_t kSlack = 3;
  auto near = [](std::int64_t a, std::int64_t b) { return (a > b ? a - b : b - a) <= kSlack; };
  return near(fresh_box.left, earlier_box.left) && near(fresh_box.top, earlier_box.top) &&
         near(fresh_box.right, earlier_box.right) && near(fresh_box.bottom, earlier_box.bottom) &&
         reads_alike(fresh_text, earlier_text);
}

}  // namespace talvoro::ocrtext
