#pragma once
// Cyrillic and Latin letters that look alike ("за" and "3a", "к" and "K", "Мате" and "Name"): where
// the two engines read one word in different scripts and differ only by such letters and digits,
// the pixels cannot tell which is meant, and the words around it decide.

#include <string_view>
#include <vector>

#include "ocrtext/ocr_lines.h"

namespace talvoro::ocrtext {

enum class Script { None, Cyrillic, Latin };

// Cyrillic when most letters are Cyrillic, Latin when none is, None without letters or when mixed.
Script script_of(std::string_view text);

// The same number of characters, each equal or a Cyrillic letter and a Latin letter or digit that
// look alike, and the two texts in different scripts.
bool lookalike_words(std::string_view a, std::string_view b);

// After the merge: each word of a merged line whose two readings are look-alikes takes a script.
// A field label (a word ending in ":") takes the script of the picture's other field labels; else
// the word follows its neighbours on the line (a neighbour that is itself such a word counts with
// its primary reading, and neighbours of both scripts keep the primary reading); a line with no
// other word that has letters follows the other lines in its column, else in its row, else the
// nearest word of another line whose reading is not in doubt. `merged` holds one line per primary
// line first, in their order.
void settle_lookalikes(std::vector<OcrLine>& merged, const std::vector<OcrLine>& primary,
                       const std::vector<OcrLine>& english);

}  // namespace talvoro::ocrtext
