#pragma once
// Comparing the texts of elements read in different passes: letters and digits in lower case,
// and how much of two such texts match.

#include <string>
#include <string_view>

namespace talvoro::compose {

// Lower-cased (full Unicode mapping), then every character that is neither Alphabetic nor
// numeric (Nd, Nl, No) removed: "Save As..." gives "saveas".
std::string comparable_text(std::string_view text);

// The Ratcliff/Obershelp ratio of the two texts as code points: twice the matched characters over
// both lengths. 0 for two empty texts.
double text_similarity(std::u32string_view a, std::u32string_view b);
double text_similarity(std::string_view a, std::string_view b);

}  // namespace talvoro::compose
