#include <algorithm>
#include <cmath>

#include "base/utf.h"
#include "ui/sys/clipboard.h"
#include "ui/widgets/text_metrics.h"
#include "ui/widgets/widgets.h"

namespace talvoro::ui {

namespace {

bool is_control(char32_t c) {
  return c < 32 || (c >= 127 && c <= 159);
}

std::u32string characters(std::string_view text) {
  std::u32string out;
  for (std::size_t pos = 0; pos < text.size();) out.push_back(next_code_point(text, pos));
  return out;
}

std::string utf8_of(std::u32string_view chars) {
  std::string out;
  for (char32_t c : chars) append_utf8(out, c);
  return out;
}

// The editing of one frame on the value as characters; true when it changed.
struct Editor {
  std::u32string& chars;
  WidgetState& state;
  bool multi_line;
  bool changed = false;

  void empty() {
    if (!chars.empty()) changed = true;
    chars.clear();
    state.caret = 0;
    state.select_all = false;
  }
  void insert(char32_t c) {
    if (state.select_all) empty();
    chars.insert(chars.begin() + static_cast<std::ptrdiff_t>(state.caret), c);
    state.caret += 1;
    changed = true;
  }
};

}  // namespace

bool text_field(WidgetContext& ctx, std::string_view id, const gfx::Rect& rect, std::string& value,
                gfx::FontKind kind, std::string_view placeholder, bool multi_line) {
  gfx::Painter& p = ctx.painter;
  WidgetState& st = ctx.state;
  const float size = kind == gfx::FontKind::Mono ? 12.0f : 13.0f;
  const float lh = std::round(1.45f * size);
  if (widget_hovered(ctx, rect)) ctx.hovered_text = true;
  if (widget_clicked(ctx, rect)) {
    st.focused_field = std::string(id);
    st.caret = utf8_length(value);
    st.select_all = false;
  }
  const bool focused = st.focused_field && *st.focused_field == id;

  const float border = focused ? 2.0f : 1.5f;
  p.fill_round_rect(
      rect, 8, focused ? themed(ctx.dark, 0x2563C9, 0x4C8FE6) : themed(ctx.dark, 0xE2E1DC, 0x38383D), 255);
  p.fill_round_rect(gfx::Rect{rect.x + border, rect.y + border, std::max(rect.w - 2 * border, 0.0f),
                              std::max(rect.h - 2 * border, 0.0f)},
                    6.5f, themed(ctx.dark, 0xF0F0EE, 0x2E2E32), 255);

  bool entered = false;
  if (focused) {
    std::u32string chars = characters(value);
    st.caret = std::min(st.caret, chars.size());
    Editor ed{chars, st, multi_line};
    // The typed text comes before the keys, whatever their real order.
    for (char32_t c : characters(ctx.input.typed)) {
      if (!is_control(c)) ed.insert(c);
    }
    ctx.input.typed.clear();
    // The focused field takes every key of the frame; after Escape or Tab they do nothing.
    while (!ctx.input.keys.empty()) {
      const EditKey key = ctx.input.keys.front();
      ctx.input.keys.pop_front();
      if (!st.focused_field) continue;
      switch (key) {
        case EditKey::Enter:
          if (multi_line)
            ed.insert(U'\n');
          else
            entered = true;
          break;
        case EditKey::Backspace:
          if (st.select_all) {
            ed.empty();
          } else if (st.caret > 0) {
            chars.erase(st.caret - 1, 1);
            st.caret -= 1;
            ed.changed = true;
          }
          break;
        case EditKey::Delete:
          if (st.select_all) {
            ed.empty();
          } else if (st.caret < chars.size()) {
            chars.erase(st.caret, 1);
            ed.changed = true;
          }
          break;
        case EditKey::Left:
          st.caret = st.caret > 0 ? st.caret - 1 : 0;
          st.select_all = false;
          break;
        case EditKey::Right:
          st.caret = std::min(st.caret + 1, chars.size());
          st.select_all = false;
          break;
        case EditKey::Home:
          st.caret = 0;
          st.select_all = false;
          break;
        case EditKey::End:
          st.caret = chars.size();
          st.select_all = false;
          break;
        case EditKey::Escape:
        case EditKey::Tab:
          st.focused_field.reset();
          break;
        case EditKey::SelectAll:
          st.select_all = true;
          break;
        case EditKey::Copy:
          if (st.select_all) clipboard_set_text(utf8_of(chars));
          break;
        case EditKey::Paste: {
          if (st.select_all) ed.empty();
          std::string pasted = clipboard_get_text();
          std::u32string in = characters(pasted);
          for (std::size_t i = 0; i < in.size(); ++i) {
            char32_t c = in[i];
            if (c == U'\r' && i + 1 < in.size() && in[i + 1] == U'\n') continue;  // "\r\n" is one break
            if (c == U'\n') {
              if (multi_line) ed.insert(c);
              continue;
            }
            if (!is_control(c)) ed.insert(c);
          }
          st.select_all = false;
          break;
        }
        case EditKey::Cut:
          if (st.select_all) {
            clipboard_set_text(utf8_of(chars));
            ed.empty();
          }
          break;
      }
    }
    if (ed.changed) {
      value = utf8_of(chars);
      ctx.changed = true;
    }
  }

  p.push_clip(gfx::Rect{rect.x + 10, rect.y + 4, std::max(rect.w - 20, 0.0f), std::max(rect.h - 8, 0.0f)});
  const float tx = rect.x + 10;
  auto line_centre = [&](std::size_t i) {
    return multi_line ? rect.y + 6 + static_cast<float>(i) * lh + lh / 2 : rect.y + rect.h / 2;
  };
  const gfx::Color text_color = themed(ctx.dark, 0x1A1A1A, 0xF1F1F1);
  if (value.empty() && !focused) {
    p.draw_text(tx, centred_top(kind, size, line_centre(0)), kind, size, placeholder,
                themed(ctx.dark, 0x8A8984, 0x85847E));
  }
  // Lines of the value, each with the character range it covers.
  std::vector<std::string_view> lines;
  if (multi_line) {
    std::string_view rest = value;
    for (;;) {
      std::size_t nl = rest.find('\n');
      lines.push_back(rest.substr(0, nl));
      if (nl == std::string_view::npos) break;
      rest.remove_prefix(nl + 1);
    }
  } else {
    lines.push_back(value);
  }
  const bool selection = focused && st.select_all && !value.empty();
  std::size_t first_char = 0;
  bool caret_drawn = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const float c = line_centre(i);
    const std::size_t length = utf8_length(lines[i]);
    if (selection)
      p.fill_round_rect(gfx::Rect{rect.x + 9, c - lh / 2, gfx::text_width(kind, size, lines[i]) + 2, lh}, 2,
                        themed(ctx.dark, 0x2563C9, 0x4C8FE6), 70);
    p.draw_text(tx, centred_top(kind, size, c), kind, size, lines[i], text_color);
    if (focused && !caret_drawn && first_char + length >= st.caret) {
      const float before = gfx::text_width(kind, size, utf8_prefix(lines[i], st.caret - first_char));
      p.fill_rect(gfx::Rect{tx + before, c - 0.62f * size, 1.2f, 1.24f * size}, text_color);
      caret_drawn = true;
    }
    first_char += length + 1;  // the line break
  }
  p.pop_clip();
  return entered;
}

}  // namespace talvoro::ui
