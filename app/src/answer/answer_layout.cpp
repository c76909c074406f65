#include "answer/answer_layout.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <variant>

#include "base/unicode.h"
#include "base/utf.h"
#include "overlay/overlay_paint.h"

namespace talvoro::answer {

namespace {

using overlay::Rgb;

constexpr Rgb kBodyColour{228, 232, 240};
constexpr Rgb kHeadingColour{255, 255, 255};
constexpr Rgb kMarkerColour{110, 160, 255};
constexpr Rgb kCodeColour{200, 214, 236};
constexpr Rgb kCodeBand{36, 41, 52};
constexpr std::int64_t kMaxContentBytes = std::int64_t{64} << 20;
constexpr std::int32_t kMaxWidth = 536'870'911;

// Advances per character, summed in text order: the sums are those overlay_text_width makes of the
// whole text, so measuring piece by piece gives the same widths.
class Advances {
 public:
  explicit Advances(float size) : size_(size) {}
  float of(char32_t cp) {
    auto [it, fresh] = cache_.try_emplace(cp, 0.0f);
    if (fresh) {
      std::string one;
      append_utf8(one, cp);
      it->second = overlay::overlay_text_width(one, size_);
    }
    return it->second;
  }

 private:
  float size_;
  std::unordered_map<char32_t, float> cache_;
};

std::vector<char32_t> code_points(std::string_view s) {
  std::vector<char32_t> out;
  for (std::size_t pos = 0; pos < s.size();) out.push_back(next_code_point(s, pos));
  return out;
}

std::string utf8_of(const std::vector<char32_t>& cps, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to; ++i) append_utf8(out, cps[i]);
  return out;
}

// The first closing `mark` (two characters) after at least one character, on the same line; npos
// when there is none.
std::size_t closing_pair(std::string_view s, std::size_t from, char mark) {
  for (std::size_t j = from + 1; j + 1 < s.size(); ++j) {
    if (s[j - 1] == '\n') return std::string_view::npos;
    if (s[j] == mark && s[j + 1] == mark) return j;
  }
  return std::string_view::npos;
}

// "\*\*(.+?)\*\*" or "__(.+?)__" by their first group.
std::string strip_pairs(std::string_view s, char mark) {
  std::string out;
  std::size_t i = 0;
  while (i < s.size()) {
    if (i + 1 < s.size() && s[i] == mark && s[i + 1] == mark && i + 2 < s.size() && s[i + 2] != '\n') {
      std::size_t j = closing_pair(s, i + 2, mark);
      if (j != std::string_view::npos) {
        out.append(s.substr(i + 2, j - i - 2));
        i = j + 2;
        continue;
      }
    }
    out += s[i++];
  }
  return out;
}

// "`([^`]+)`".
std::string strip_code(std::string_view s) {
  std::string out;
  std::size_t i = 0;
  while (i < s.size()) {
    if (s[i] == '`') {
      std::size_t j = s.find('`', i + 1);
      if (j != std::string_view::npos && j > i + 1) {
        out.append(s.substr(i + 1, j - i - 1));
        i = j + 1;
        continue;
      }
    }
    out += s[i++];
  }
  return out;
}

// The ")" that closes a link's address opened just before `from`: parentheses inside the address
// pair up as in Markdown ("…/Foo_(bar)"), and a backslash escapes the next character. npos when
// the address is not closed.
std::size_t address_end(std::string_view s, std::size_t from) {
  std::size_t depth = 0;
  for (std::size_t i = from; i < s.size(); ++i) {
    if (s[i] == '\\') {
      ++i;
    } else if (s[i] == '(') {
      ++depth;
    } else if (s[i] == ')') {
      if (depth == 0) return i;
      --depth;
    }
  }
  return std::string_view::npos;
}

// "!?\[([^\]]*)\]\((address)\)", the address with balanced parentheses.
std::string strip_links(std::string_view s) {
  std::string out;
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t open = std::string_view::npos;
    if (s[i] == '!' && i + 1 < s.size() && s[i + 1] == '[')
      open = i + 1;
    else if (s[i] == '[')
      open = i;
    if (open != std::string_view::npos) {
      std::size_t close = s.find(']', open + 1);
      if (close != std::string_view::npos && close + 1 < s.size() && s[close + 1] == '(') {
        std::size_t end = address_end(s, close + 2);
        if (end != std::string_view::npos) {
          out.append(s.substr(open + 1, close - open - 1));
          i = end + 1;
          continue;
        }
      }
    }
    out += s[i++];
  }
  return out;
}

bool ascii_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

// After a marker: white space, then the rest. None when no white space follows.
std::optional<std::string_view> after_blank(std::string_view t, std::size_t marker_end) {
  std::size_t i = marker_end;
  while (i < t.size() && ascii_space(t[i])) ++i;
  if (i == marker_end) return std::nullopt;
  return t.substr(i);
}

// "^(#{1,6})\s+(.*)$": the heading's text.
std::optional<std::string_view> heading_text(std::string_view t) {
  std::size_t n = 0;
  while (n < t.size() && t[n] == '#') ++n;
  if (n == 0 || n > 6) return std::nullopt;
  return after_blank(t, n);
}

struct ListMatch {
  std::string_view marker;
  std::string_view text;
};

// "^([-*•+]|\d{1,3}[.)])\s+(.*)$".
std::optional<ListMatch> list_item(std::string_view t) {
  std::size_t end = 0;
  if (t.starts_with("-") || t.starts_with("*") || t.starts_with("+")) {
    end = 1;
  } else if (t.starts_with("\u2022")) {
    end = 3;
  } else {
    while (end < t.size() && end < 4 && ascii_digit(t[end])) ++end;
    if (end == 0 || end > 3 || end >= t.size() || (t[end] != '.' && t[end] != ')')) return std::nullopt;
    ++end;
  }
  auto rest = after_blank(t, end);
  if (!rest) return std::nullopt;
  return ListMatch{t.substr(0, end), *rest};
}

std::string_view trim_end(std::string_view s) {
  std::string_view whole = trim(s);
  if (whole.empty()) return whole;
  return s.substr(0, static_cast<std::size_t>(whole.data() - s.data()) + whole.size());
}

// The sizes of the layout at one scale, in whole device pixels.
struct Sizes {
  explicit Sizes(float s)
      : s(s),
        body(std::floor(14 * s)),
        heading(std::floor(16.5f * s)),
        body_line(static_cast<std::int64_t>(std::floor(14 * s * 1.5f))),
        heading_line(static_cast<std::int64_t>(std::floor(16.5f * s * 1.45f))),
        blank(whole(7)),
        fence(whole(4)),
        before_heading(whole(4)),
        after_heading(whole(2)),
        code_indent(whole(8)),
        code_margin(whole(16)),
        overhang(whole(3)),
        band_radius(whole(6)),
        before_picture(whole(10)),
        picture_limit(340 * s),
        picture_radius(whole(8)),
        bottom(whole(4)) {}
  std::int64_t whole(float n) const { return static_cast<std::int64_t>(std::floor(n * s)); }

  float s;
  float body, heading;
  std::int64_t body_line, heading_line, blank, fence, before_heading, after_heading, code_indent, code_margin,
      overhang, band_radius, before_picture;
  float picture_limit;
  std::int64_t picture_radius, bottom;
};

struct TextItem {
  float x = 0;
  std::int64_t y = 0;
  std::string text;
  float size = 0;
  Rgb colour;
  bool bold = false;
};

struct PictureItem {
  std::size_t index = 0;
  os::Rect rect;
  bool resample = false;
};

struct Band {
  std::int64_t y0 = 0, y1 = 0;
};

struct Plan {
  std::vector<Band> bands;  // drawn first, newest first
  std::vector<std::variant<TextItem, PictureItem>> items;
  std::vector<os::Rect> rects;
  std::vector<std::size_t> dropped;
  std::int64_t height = 1;
  bool text_cut = false;
  std::size_t chars_before_cut = 0;  // of the prepared text, before the line the cut fell in
};

// The text part of a plan. With a limit, a line (or gap) that would leave no room below it for the
// closing "…" line ends the text there.
class TextPlanner {
 public:
  TextPlanner(Plan& plan, const Sizes& z, std::int32_t width, std::optional<std::int64_t> limit)
      : plan_(plan), z_(z), width_(width), limit_(limit) {}

  void run(std::string_view text);
  std::int64_t y() const { return y_; }

 private:
  bool room_for(std::int64_t h) {
    if (stopped_) return false;
    if (limit_ && y_ + h + z_.body_line + z_.bottom > *limit_) {
      stopped_ = true;
      return false;
    }
    return true;
  }
  void gap(std::int64_t h) {
    if (room_for(h)) y_ += h;
  }
  // Lines of a text at (x, y), one advance each; false once the text stopped.
  bool lines(std::string_view text, float x, float size, float wrap, std::int64_t advance, Rgb colour,
             bool bold) {
    for (std::string& line : measure_answer_text(text, bold, size, wrap)) {
      if (!room_for(advance)) return false;
      plan_.items.emplace_back(TextItem{x, y_, std::move(line), size, colour, bold});
      y_ += advance;
    }
    return true;
  }
  void line(std::string_view raw);

  Plan& plan_;
  const Sizes& z_;
  std::int32_t width_;
  std::optional<std::int64_t> limit_;
  std::int64_t y_ = 0;
  bool code_ = false;
  bool stopped_ = false;
};

void TextPlanner::run(std::string_view text) {
  std::string prepared;
  prepared.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (text[i] == '\t')
      prepared += "    ";
    else
      prepared += text[i];
  }
  std::string_view rest = prepared;
  for (;;) {
    std::size_t nl = rest.find('\n');
    line(rest.substr(0, nl));
    if (stopped_) {
      plan_.text_cut = true;
      plan_.chars_before_cut =
          utf8_length(std::string_view(prepared).substr(0, prepared.size() - rest.size()));
    }
    if (stopped_ || nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  if (stopped_) {
    plan_.items.emplace_back(TextItem{0, y_, "\u2026", z_.body, kBodyColour, false});
    y_ += z_.body_line;
  }
}

void TextPlanner::line(std::string_view raw) {
  const std::string_view line = trim_end(raw);
  const std::string_view t = trim(line);
  const float full = static_cast<float>(width_);
  if (t.starts_with("```")) {
    code_ = !code_;
    gap(z_.fence);
    return;
  }
  if (code_) {
    const std::int64_t before = y_;
    lines(line.empty() ? std::string_view(" ") : line, static_cast<float>(z_.code_indent), z_.body,
          static_cast<float>(width_ - z_.code_margin), z_.body_line, kCodeColour, false);
    if (y_ > before) plan_.bands.insert(plan_.bands.begin(), Band{before, y_});
    return;
  }
  if (t.empty()) {
    gap(z_.blank);
    return;
  }
  if (auto heading = heading_text(t)) {
    gap(z_.before_heading);
    if (lines(strip_markdown(*heading), 0, z_.heading, full, z_.heading_line, kHeadingColour, true))
      gap(z_.after_heading);
    return;
  }
  if (auto item = list_item(t)) {
    const std::size_t indent = utf8_length(line) - utf8_length(t);
    const std::size_t level = indent > 5 ? 3 : indent / 2;
    const bool bullet =
        item->marker == "-" || item->marker == "*" || item->marker == "+" || item->marker == "\u2022";
    const std::string marker = (bullet ? std::string("\u2022") : std::string(item->marker)) + " ";
    const float x = std::floor((16.0f * static_cast<float>(level) + 4) * z_.s);
    float marker_width = 0;
    {
      overlay::ScopedOverlayBold regular(false);
      marker_width = std::floor(overlay::overlay_text_width(marker, z_.body));
    }
    const float text_x = x + (std::isnan(marker_width) ? z_.body : std::max(marker_width, z_.body));
    if (!room_for(z_.body_line)) return;
    plan_.items.emplace_back(TextItem{x, y_, marker, z_.body, kMarkerColour, true});
    lines(strip_markdown(item->text), text_x, z_.body, full - text_x, z_.body_line, kBodyColour, false);
    return;
  }
  const bool bold = utf8_length(t) > 4 && t.starts_with("**") && t.ends_with("**");
  lines(strip_markdown(t), 0, z_.body, full, z_.body_line, kBodyColour, bold);
}

Plan plan_layout(std::string_view text, std::span<const AnswerPicture> pictures, std::int32_t width,
                 float scale) {
  const Sizes z(scale);
  const std::int64_t limit = content_height_cap(width);
  Plan plan;
  std::int64_t y = 0;
  {
    TextPlanner text_plan(plan, z, width, std::nullopt);
    text_plan.run(text);
    y = text_plan.y();
  }
  if (y + z.bottom > limit) {
    plan = Plan{};
    TextPlanner capped(plan, z, width, limit);
    capped.run(text);
    y = capped.y();
  }
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    const AnswerPicture& p = pictures[i];
    const float pw = static_cast<float>(p.width), ph = static_cast<float>(p.height);
    const float f = std::min({static_cast<float>(width) / pw, z.picture_limit / ph, 1.0f});
    auto side = [](float v) {
      if (!(v >= 1)) return std::int64_t{1};
      return static_cast<std::int64_t>(std::min(v, 1e9f));
    };
    const std::int64_t dw = side(pw * f), dh = side(ph * f);
    if (y + z.before_picture + dh + z.bottom > limit) {
      plan.rects.push_back(os::Rect{});
      plan.dropped.push_back(i);
      continue;
    }
    y += z.before_picture;
    const auto left = static_cast<std::int32_t>((width - dw) / 2);
    const auto top = static_cast<std::int32_t>(y);
    const os::Rect rect{left, top, static_cast<std::int32_t>(left + dw), static_cast<std::int32_t>(top + dh)};
    plan.items.emplace_back(PictureItem{i, rect, f < 1});
    plan.rects.push_back(rect);
    y += dh;
  }
  plan.height = std::clamp<std::int64_t>(y + z.bottom, 1, UINT32_MAX);
  return plan;
}

// The picture through the rounded rectangle at its place: its own pixels as the paint,
// premultiplied, source-over.
void draw_rounded_picture(gfx::Pixmap& pm, const AnswerPicture& picture, const os::Rect& at, float radius) {
  const std::uint32_t w = picture.width, h = picture.height;
  if (w == 0 || h == 0 || picture.pixels.size() < std::size_t{w} * h * 4) return;
  gfx::Pixmap mask(w, h);
  auto path = overlay::rounded_rect_path(0, 0, static_cast<float>(w), static_cast<float>(h), radius);
  if (!path) return;
  gfx::fill_path(mask, *path, gfx::Paint::rgb8(255, 255, 255));
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::int64_t dy = std::int64_t{at.top} + y;
    if (dy < 0 || dy >= pm.height) continue;
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::int64_t dx = std::int64_t{at.left} + x;
      if (dx < 0 || dx >= pm.width) continue;
      const unsigned cover = mask.pixel(x, y)[3];
      if (cover == 0) continue;
      const std::uint8_t* s = &picture.pixels[(std::size_t{y} * w + x) * 4];
      const unsigned a = (s[3] * cover + 127) / 255;
      std::uint8_t* d = pm.pixel(static_cast<std::uint32_t>(dx), static_cast<std::uint32_t>(dy));
      const unsigned keep = 255 - a;
      for (int c = 0; c < 3; ++c)
        d[c] = static_cast<std::uint8_t>((s[c] * a + 127) / 255 + (d[c] * keep + 127) / 255);
      d[3] = static_cast<std::uint8_t>(a + (d[3] * keep + 127) / 255);
    }
  }
}

}  // namespace

std::vector<std::string> measure_answer_text(std::string_view text, bool bold, float size, float max_width) {
  overlay::ScopedOverlayBold face(bold);
  Advances advances(size);
  const float space = advances.of(U' ');
  std::vector<std::string> out;
  std::string line;
  float line_width = 0;
  bool has_words = false;  // an empty word still counts, so that leading blanks stay
  auto finish = [&] {
    if (!line.empty()) out.push_back(std::move(line));
    line.clear();
    line_width = 0;
    has_words = false;
  };
  std::size_t start = 0;
  for (;;) {
    const std::size_t blank = text.find(' ', start);
    const std::string_view word =
        text.substr(start, blank == std::string_view::npos ? std::string_view::npos : blank - start);
    std::vector<char32_t> cps = code_points(word);
    std::vector<float> adv(cps.size());
    for (std::size_t i = 0; i < cps.size(); ++i) adv[i] = advances.of(cps[i]);
    float candidate = has_words ? line_width + space : 0;
    for (float a : adv) candidate += a;
    if (candidate <= max_width) {
      if (has_words) line += ' ';
      line.append(word);
      line_width = candidate;
      has_words = true;
    } else {
      finish();
      std::size_t from = 0;
      auto width_from = [&](std::size_t k) {
        float w = 0;
        for (std::size_t i = k; i < adv.size(); ++i) w += adv[i];
        return w;
      };
      while (cps.size() - from >= 2 && width_from(from) > max_width) {
        std::size_t fits = 0;
        float w = 0;
        for (std::size_t i = from; i < cps.size(); ++i) {
          w += adv[i];
          if (w > max_width) break;
          fits = i - from + 1;
        }
        const std::size_t j = fits >= 2 ? fits : 1;
        out.push_back(utf8_of(cps, from, from + j));
        from += j;
      }
      line = utf8_of(cps, from, cps.size());
      line_width = width_from(from);
      has_words = true;
    }
    if (blank == std::string_view::npos) break;
    start = blank + 1;
  }
  out.push_back(std::move(line));
  return out;
}

std::string strip_markdown(std::string_view text) {
  return strip_links(strip_code(strip_pairs(strip_pairs(text, '*'), '_')));
}

std::int64_t content_height_cap(std::int32_t width) {
  return kMaxContentBytes / (4 * std::int64_t{std::max(width, 1)});
}

AnswerLayout layout_answer_markdown(std::string_view text, std::span<const AnswerPicture> pictures,
                                    std::int32_t width, float scale) {
  const std::int32_t w = std::max(width, 1);
  Plan plan = plan_layout(text, pictures, w, scale);
  AnswerLayout out;
  out.picture_rects = plan.rects;
  out.dropped = plan.dropped;
  if (w > kMaxWidth) {
    out.picture = gfx::Pixmap(1, 1);
    return out;
  }
  out.picture = gfx::Pixmap(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(plan.height));
  const Sizes z(scale);
  const auto band = gfx::Paint::rgb8(kCodeBand.r, kCodeBand.g, kCodeBand.b);
  for (const Band& b : plan.bands) {
    auto path =
        overlay::rounded_rect_path(0, static_cast<float>(b.y0 - z.overhang), static_cast<float>(w),
                                   static_cast<float>(b.y1 + z.overhang), static_cast<float>(z.band_radius));
    if (path) gfx::fill_path(out.picture, *path, band);
  }
  for (const auto& item : plan.items) {
    if (const auto* t = std::get_if<TextItem>(&item)) {
      overlay::ScopedOverlayBold face(t->bold);
      overlay::draw_overlay_text(out.picture, t->x, static_cast<float>(t->y), t->text, t->size, t->colour,
                                 255);
      continue;
    }
    const auto& p = std::get<PictureItem>(item);
    const AnswerPicture& source = pictures[p.index];
    const float radius = static_cast<float>(z.picture_radius);
    if (p.resample)
      draw_rounded_picture(out.picture,
                           resize_picture(source, static_cast<std::uint32_t>(p.rect.width()),
                                          static_cast<std::uint32_t>(p.rect.height())),
                           p.rect, radius);
    else
      draw_rounded_picture(out.picture, source, p.rect, radius);
  }
  return out;
}

LayoutCuts layout_cuts(std::string_view text, std::span<const AnswerPicture> pictures, std::int32_t width,
                       float scale) {
  Plan plan = plan_layout(text, pictures, std::max(width, 1), scale);
  return {std::move(plan.dropped), plan.text_cut, plan.chars_before_cut};
}

}  // namespace talvoro::answer
