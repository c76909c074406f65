#pragma once
// Cyrillic and Latin letters that look alike ("за" and "3a", "к" and "K", "Мате" and "Name"): where
// the two engines read one word in different scripts and differ only by such letters and digits,
// the pixels cannot tell which is meant, and the words around it decide.

#include <string>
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

// The text with every Cyrillic letter that looks like a Latin one (а о р с е у х к м т н в and their
// capitals) written as that Latin letter: a name one engine read in the other script still matches
// what the agent asks for. Compared after the text itself, never instead of it.
std::string fold_lookalikes(std::string_view text);

// After the merge: each word of a merged line whose two readings are look-alikes takes a script.
// A field label (a word ending in ":") takes the script of the picture's other field labels; else
// the word follows its neighbours on the line (a neighbour that is itself such a word counts with
// its primary reading, and neighbours of both scripts keep the primary reading); a line with no
// other word that has letters follows the other lines in its column, else in its row, else the
// nearest word of another line whose reading is not in doubt. Where the engines say how sure they are,
// a column or row turns a word to the other script only when the other reading is as sure; with nothing
// around to go by, the surer reading stands. `merged` holds one line per primary line first, in their order;
// `context` holds the window's other lines as last read, which count as lines around the word as well.
void settle_lookalikes(std::vector<OcrLine>& merged, const std::vector<OcrLine>& primary,
                       const std::vector<OcrLine>& english, const std::vector<OcrLine>& context = {});

// Equal, or each character equal or a look-alike of the other script: the same shapes, read again.
bool reads_alike(std::string_view a, std::string_view b);

// A line read again where an earlier one stood, with the same shapes: the earlier reading, settled
// by the whole window, stands for it (and keeps its id), whatever a re-read of part of the window
// would settle.
bool read_again(const OcrBox& fresh_box, std::string_view fresh_text, const OcrBox& earlier_box,
                std::string_view earlier_text);

}  // namespace talvoro::ocrtext
