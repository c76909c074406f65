/*
 * Lower-cases the ASCII letters, puts blanks around each "+", then splits on blanks and tests word
 * by word; the first word that fails ends the scan. "Ctrl+F12" becomes "ctrl + f12", whose three
 * words pass.
 */
#include "ocrtext/key_labels.h"

#include <string>

#include "ocrtext/key_words.h"

namespace talvoro::ocrtext {

namespace {

bool separator(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' ||
         (c >= 0x1C && c <= 0x1F);
}

bool digits(std::string_view w) {
  if (w.empty()) return false;
  for (char c : w) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Expects a lower-cased word, since the list and the 'f' test compare exactly. The digits after
// 'f' have no upper limit.
bool key_word(std::string_view w) {
  if (is_key_word(w) || w.size() == 1 || digits(w)) return true;
  return w.size() > 1 && w[0] == 'f' && digits(w.substr(1));
}

}  // namespace

bool key_label_text(std::string_view text) {
  std::string spaced;
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
    if (c == '+') {
      spaced += " + ";
    } else {
      spaced.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
    }
  }
  // Stays false for empty or blank text, which is therefore no label.
  bool any = false;
  std::size_t i = 0;
  while (i < spaced.size()) {
    while (i < spaced.size() && separator(spaced[i])) ++i;
    const std::size_t start = i;
    while (i < spaced.size() && !separator(spaced[i])) ++i;
    // Only blanks were left at the end.
    if (i == start) break;
    if (!key_word(std::string_view(spaced).substr(start, i - start))) return false;
    any = true;
  }
  return any;
}

}  // namespace talvoro::ocrtext
