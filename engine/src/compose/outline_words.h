#pragma once
// OCR reads the outline of a check box or a frame as a "word" of brackets and box strokes ("[Г]",
// "ГО", "[]"), or a framed check box as a letter ("Ы", "С"): such words are not text, and no
// element of their own is made from them.

#include <string_view>
#include <vector>

#include "compose/orders.h"
#include "compose/words.h"

namespace talvoro::compose {

// Only brackets, bars, box strokes and the letters and signs a frame and a tick in it are read as,
// with at least one bracket, bar or stroke.
bool is_outline_text(std::string_view text);

// Removes the words that lie within a check box of the working list (2 pixels of slack), whose
// text is an outline, that read as a check box's frame or tick (at most two letters in at most four
// characters) centred on a square of a check box's size, or that cover two or more boxes lying
// apart (a row of framed icons read as one word). `scale` is the DPI scale.
void drop_outline_words(std::vector<ComposeWord>& words, const std::vector<CandidateBox>& boxes,
                        double scale);

}  // namespace talvoro::compose
