/*
 * Breaks and shortens text by measured width, and draws just the lines of a list that can be seen.
 * Cutting works on decoded code points, so a cut never lands inside a UTF-8 sequence. The drawing
 * function turns the clip band into a range of line indices, so its cost follows the visible part
 * and not the length of the list.
 */
#include "gfx/text_layout.h"

#include <cmath>

#include "base/utf.h"
#include "gfx/nearest.h"

namespace talvoro::gfx {

namespace {

std::vector<std::string_view> split(std::string_view text, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t at = text.find(sep, start);
    if (at == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, at - start));
    start = at + 1;
  }
}

std::vector<char32_t> code_points(std::string_view text) {
  std::vector<char32_t> out;
  for (std::size_t pos = 0; pos < text.size();) out.push_back(next_code_point(text, pos));
  return out;
}

std::string to_utf8(const std::vector<char32_t>& cps, std::size_t from, std::size_t to) {
  std::string s;
  for (std::size_t i = from; i < to; ++i) append_utf8(s, cps[i]);
  return s;
}

}  // namespace

std::vector<std::string> wrap_text(float size, std::string_view text, float max_width) {
  auto width = [&](std::string_view s) { return text_width(FontKind::Regular, size, s); };
  std::vector<std::string> lines;
  for (std::string_view paragraph : split(text, '\n')) {
    std::string current;
    for (std::string_view word : split(paragraph, ' ')) {
      if (current.empty()) {
        current = word;
        continue;
      }
      std::string candidate = current + " " + std::string(word);
      if (width(candidate) <= max_width) {
        current = std::move(candidate);
      } else {
        // A word too wide for a line is pushed whole here when another word follows it; the
        // cutting below sees only the paragraph's last line.
        lines.push_back(std::move(current));
        current = word;
      }
    }
    while (width(current) > max_width && utf8_length(current) >= 2) {
      std::vector<char32_t> cps = code_points(current);
      std::size_t n = 0;
      std::string piece;
      while (n < cps.size()) {
        std::string grown = piece;
        append_utf8(grown, cps[n]);
        // The first character is taken even if it is too wide, so every round shortens the rest
        // and the loop ends.
        if (n > 0 && width(grown) > max_width) break;
        piece = std::move(grown);
        ++n;
      }
      lines.push_back(std::move(piece));
      current = to_utf8(cps, n, cps.size());
    }
    // An empty paragraph arrives here as an empty line, which keeps blank lines of the text.
    lines.push_back(std::move(current));
  }
  return lines;
}

std::string ellipsize(FontKind kind, float size, std::string_view text, float max_width) {
  if (text.empty() && max_width >= 0) return {};
  if (text_width(kind, size, text) <= max_width) return std::string(text);
  std::vector<char32_t> cps = code_points(text);
  float ew = char_advance(face_for_char(kind, U'\u2026'), U'\u2026', size);
  std::size_t c = cps.size();
  // Tries the longest prefix first. If none fits, c ends at 0 and the ellipsis is returned alone,
  // even when it is wider than max_width.
  for (; c >= 1; --c) {
    if (text_width(kind, size, to_utf8(cps, 0, c)) + ew <= max_width) {
      while (c > 0 && is_unicode_white_space(cps[c - 1])) --c;
      break;
    }
  }
  return to_utf8(cps, 0, c) + "\u2026";
}

std::string first_line(std::string_view text) {
  std::size_t at = text.find('\n');
  if (at == std::string_view::npos) return std::string(text);
  std::string_view line = text.substr(0, at);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return std::string(line);
}

float draw_visible_lines(Painter& p, bool dark, float x, float y, const std::vector<std::string>& lines,
                         FontKind kind, float size) {
  float lh = static_cast<float>(nearest(1.5 * size));
  float band_top = 0, band_height = p.height() / p.scale();
  if (!p.clip_stack().empty()) {
    band_top = p.clip_stack().back().y;
    band_height = p.clip_stack().back().h;
  }
  // Moves the band into the coordinates of y, which do not include the painter's offset.
  band_top -= p.offset_y();
  auto count = static_cast<double>(lines.size());
  if (lh > 0) {
    double first = std::max(std::floor((static_cast<double>(band_top) - y) / lh), 0.0);
    double end =
        std::min(std::max(std::ceil((static_cast<double>(band_top) + band_height - y) / lh), 0.0) + 1, count);
    auto [ascent, descent] = font_metrics(kind, size);
    Color colour = dark ? rgb(0xF1F1F1) : rgb(0x1A1A1A);
    for (double i = first; i < end; ++i) {
      const auto& line = lines[static_cast<std::size_t>(i)];
      p.draw_text(x, y + static_cast<float>(i) * lh + lh / 2 - (ascent + descent) / 2, kind, size, line,
                  colour);
    }
  }
  return lh * static_cast<float>(lines.size()) + 4;
}

}  // namespace talvoro::gfx
