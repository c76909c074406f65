#include "filters/text_rules.h"

#include "base/utf.h"

namespace talvoro::filters {

namespace {

std::int64_t floor_half(std::int64_t sum) { return sum >= 0 ? sum / 2 : -((-sum + 1) / 2); }

// Default lower-case mapping of one code point, for the scripts window texts carry.
void append_lower(std::string& out, char32_t cp, bool final_sigma) {
  char32_t lo = cp;
  if (cp < 0x80) {
    if (cp >= 'A' && cp <= 'Z') lo = cp + 32;
  } else if ((cp >= 0xC0 && cp <= 0xDE && cp != 0xD7)) {
    lo = cp + 32;
  } else if (cp == 0x130) {
    append_utf8(out, U'i');
    append_utf8(out, 0x307);
    return;
  } else if ((cp >= 0x100 && cp <= 0x137) || (cp >= 0x14A && cp <= 0x177)) {
    if (cp % 2 == 0) lo = cp + 1;
  } else if ((cp >= 0x139 && cp <= 0x148) || (cp >= 0x179 && cp <= 0x17E)) {
    if (cp % 2 == 1) lo = cp + 1;
  } else if (cp == 0x178) {
    lo = 0xFF;
  } else if (cp == 0x3A3) {
    lo = final_sigma ? 0x3C2 : 0x3C3;
  } else if (cp >= 0x391 && cp <= 0x3AB && cp != 0x3A2) {
    lo = cp + 32;
  } else if (cp == 0x386) {
    lo = 0x3AC;
  } else if (cp >= 0x388 && cp <= 0x38A) {
    lo = cp + 37;
  } else if (cp == 0x38C) {
    lo = 0x3CC;
  } else if (cp == 0x38E || cp == 0x38F) {
    lo = cp + 63;
  } else if (cp >= 0x410 && cp <= 0x42F) {
    lo = cp + 32;
  } else if (cp >= 0x400 && cp <= 0x40F) {
    lo = cp + 80;
  } else if ((cp >= 0x460 && cp <= 0x481) || (cp >= 0x48A && cp <= 0x4BF) || (cp >= 0x4D0 && cp <= 0x52F)) {
    if (cp % 2 == 0) lo = cp + 1;
  } else if (cp == 0x4C0) {
    lo = 0x4CF;
  } else if (cp >= 0x4C1 && cp <= 0x4CE) {
    if (cp % 2 == 1) lo = cp + 1;
  } else if (cp >= 0xFF21 && cp <= 0xFF3A) {
    lo = cp + 32;
  } else if (cp >= 0x24B6 && cp <= 0x24CF) {
    lo = cp + 26;
  } else if (cp >= 0x2160 && cp <= 0x216F) {
    lo = cp + 16;
  }
  append_utf8(out, lo);
}

bool is_cased_letter(char32_t cp) {
  return (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z') || (cp >= 0xC0 && cp <= 0x24F && cp != 0xD7 && cp != 0xF7) ||
         (cp >= 0x370 && cp <= 0x3FF) || (cp >= 0x400 && cp <= 0x52F);
}

}  // namespace

bool is_white_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

std::string trim_white(std::string_view text) {
  std::size_t begin = text.size(), end = 0, pos = 0;
  while (pos < text.size()) {
    std::size_t at = pos;
    char32_t cp = next_code_point(text, pos);
    if (!is_white_space(cp)) {
      if (begin == text.size()) begin = at;
      end = pos;
    }
  }
  if (begin >= end) return {};
  return std::string(text.substr(begin, end - begin));
}

std::string collapse_white(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool pending_blank = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t at = pos;
    char32_t cp = next_code_point(text, pos);
    if (is_white_space(cp)) {
      pending_blank = !out.empty();
      continue;
    }
    if (pending_blank) out.push_back(' ');
    pending_blank = false;
    out.append(text.substr(at, pos - at));
  }
  return out;
}

std::string lower_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  bool after_cased = false;
  while (pos < text.size()) {
    std::size_t at = pos;
    char32_t cp = next_code_point(text, pos);
    if (cp < 0x80) {
      out.push_back(cp >= 'A' && cp <= 'Z' ? char(cp + 32) : char(cp));
      after_cased = is_cased_letter(cp);
      continue;
    }
    bool final_sigma = false;
    if (cp == 0x3A3 && after_cased) {
      std::size_t look = pos;
      final_sigma = look >= text.size() || !is_cased_letter(next_code_point(text, look));
    }
    if (cp == 0xFFFD && text.substr(at, pos - at) != "\xEF\xBF\xBD")
      out.append("\xEF\xBF\xBD");
    else
      append_lower(out, cp, final_sigma);
    after_cased = is_cased_letter(cp);
  }
  return out;
}

std::string normalize_text(std::string_view text) { return lower_text(collapse_white(text)); }

std::string cut_chars(std::string_view text, std::size_t count) {
  std::size_t pos = 0;
  for (std::size_t n = 0; n < count && pos < text.size(); ++n) next_code_point(text, pos);
  return std::string(text.substr(0, pos));
}

Point centre(const uia::Rect& r) {
  return {floor_half(std::int64_t(r.left) + r.right), floor_half(std::int64_t(r.top) + r.bottom)};
}

bool within_grown(const uia::Rect& r, Point p) {
  return std::int64_t(r.left) - 2 <= p.x && p.x <= std::int64_t(r.right) + 2 && std::int64_t(r.top) - 2 <= p.y &&
         p.y <= std::int64_t(r.bottom) + 2;
}

}  // namespace talvoro::filters
