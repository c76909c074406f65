/*
 * Finds a word by exact comparison, so callers lower-case it first.
 */
#include "ocrtext/key_words.h"

#include <algorithm>

namespace talvoro::ocrtext {

bool is_key_word(std::string_view word) {
  return std::ranges::find(KEY_WORDS, word) != KEY_WORDS.end();
}

}  // namespace talvoro::ocrtext
