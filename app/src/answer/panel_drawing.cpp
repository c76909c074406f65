#include "answer/panel_drawing.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "i18n/tr.h"
#include "gfx/fonts.h"

namespace talvoro::answer {

namespace {

using overlay::Rgb;

constexpr Rgb kBackground{18, 21, 28};
constexpr float kBackgroundAlpha = 240 / 255.0f;
constexpr Rgb kAccent{110, 160, 255};
constexpr Rgb kTitle{245, 247, 250};
constexpr Rgb kMuted{150, 158, 172};
constexpr Rgb kCloseHover{225, 70, 70};
constexpr Rgb kCloseCross{228, 232, 240};
constexpr Rgb kSeparator{46, 50, 60};
constexpr Rgb kTrack{38, 42, 51};
constexpr Rgb kThumb{120, 127, 140};
constexpr std::int32_t kMaxPanelWidth = 536'870'911;

float fl(float n, float s) {
  return std::floor(n * s);
}

gfx::Paint paint(Rgb c, float alpha = 1) {
  return gfx::Paint::rgb8(c.r, c.g, c.b, alpha);
}

gfx::StrokeStyle stroke(float width) {
  return {width, gfx::LineCap::Butt, gfx::LineJoin::Miter, 4};
}

void fill_round(gfx::Pixmap& pm, float l, float t, float r, float b, float radius, const gfx::Paint& p) {
  if (auto path = overlay::rounded_rect_path(l, t, r, b, radius)) gfx::fill_path(pm, *path, p);
}

// Premultiplied rows [from, to) of the source onto the pixmap with row `from` at (x, y),
// source-over, pixel for pixel: d = s + d × (255 − alpha) / 255, rounded. Answer text is sparse:
// clear pixels are skipped eight at a time.
void blend_rows(gfx::Pixmap& pm, const gfx::Pixmap& src, std::int64_t x, std::int64_t y, std::uint32_t from,
                std::uint32_t to) {
  const std::int64_t x0 = std::max<std::int64_t>(x, 0);
  const std::int64_t x1 = std::min<std::int64_t>(x + src.width, pm.width);
  if (x1 <= x0) return;
  const std::size_t n = static_cast<std::size_t>(x1 - x0);
  auto blend = [](const std::uint8_t* sp, std::uint8_t* dp) {
    const unsigned keep = 255u - sp[3];
    for (int c = 0; c < 4; ++c) {
      // x / 255 rounded to the nearest for x up to 255 × 255.
      const unsigned v = dp[c] * keep + 128u;
      dp[c] = static_cast<std::uint8_t>(sp[c] + ((v + (v >> 8)) >> 8));
    }
  };
  for (std::uint32_t r = from; r < to; ++r) {
    const std::int64_t dy = y + (r - from);
    if (dy < 0) continue;
    if (dy >= pm.height) break;
    const std::uint8_t* s = src.pixel(static_cast<std::uint32_t>(x0 - x), r);
    std::uint8_t* d = pm.pixel(static_cast<std::uint32_t>(x0), static_cast<std::uint32_t>(dy));
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      std::uint64_t q[4];
      std::memcpy(q, s + i * 4, sizeof q);
      if ((q[0] | q[1] | q[2] | q[3]) == 0) continue;
      for (std::size_t k = i; k < i + 8; ++k)
        if (s[k * 4 + 3] != 0) blend(s + k * 4, d + k * 4);
    }
    for (; i < n; ++i)
      if (s[i * 4 + 3] != 0) blend(s + i * 4, d + i * 4);
  }
}

}  // namespace

std::int32_t answer_panel_width(float scale, std::int32_t screen_width) {
  return static_cast<std::int32_t>(std::min(460.0 * scale, 0.32 * screen_width));
}

std::int32_t answer_layout_width(float scale, std::int32_t screen_width) {
  return answer_panel_width(scale, screen_width) - (2 * scaled(16, scale) + scaled(10, scale));
}

void set_panel_geometry(AnswerPanelState& state, std::int32_t screen_width, std::int32_t content_height,
                        std::optional<std::int32_t> work_area_height) {
  const float s = state.scale;
  state.panel_width = answer_panel_width(s, screen_width);
  state.header_height = scaled(48, s);
  state.footer_height = scaled(30, s);
  state.margin = scaled(16, s);
  const std::int32_t chrome = state.header_height + state.footer_height + scaled(8, s);
  state.viewport_height = content_height;
  if (work_area_height)
    state.viewport_height =
        std::max(0, std::min(content_height, static_cast<std::int32_t>(0.74 * *work_area_height) - chrome));
  state.panel_height = chrome + state.viewport_height;
}

int border_alpha(double t, bool grabbing) {
  if (t < 2) {
    const double v = (std::cos(2 * std::numbers::pi * t / 0.65) * 0.5 + 0.5) * 115 + 140;
    return static_cast<int>(std::clamp(v, 0.0, 255.0));
  }
  return grabbing ? 255 : 120;
}

void draw_centered_label(gfx::Pixmap& pm, bool bold, float x, float y, std::string_view text, float size,
                         Rgb colour, bool centre) {
  overlay::ScopedOverlayBold face_choice(bold);
  const auto& fonts = gfx::overlay_fonts();
  const gfx::FontFace* face = (bold ? fonts.bold : fonts.regular).get();
  float a = size, d = 0;
  if (face) {
    const float f = size / static_cast<float>(face->units_per_em());
    a = static_cast<float>(face->ascender()) * f;
    d = std::fabs(static_cast<float>(face->descender()) * f);
  }
  if (centre) x -= overlay::overlay_text_width(text, size) / 2;
  overlay::draw_overlay_text(pm, x, y - (a + d) / 2, text, size, colour, 255);
}

PanelHeader panel_header(const AnswerPanelState& state) {
  const float s = state.scale;
  const float m = static_cast<float>(state.margin), gap = fl(10, s);
  PanelHeader h;
  h.title_x = m + fl(22, s) + gap;
  h.close_left = static_cast<float>(state.panel_width) - m - 26 * s;
  {
    overlay::ScopedOverlayBold regular(false);
    h.age_width = overlay::overlay_text_width(state.age_label, fl(10.5f, s));
  }
  // The title gets what the age label and the close box leave, as the footer hint gets the width.
  overlay::ScopedOverlayBold bold(true);
  const std::string& title = state.content ? state.content->title : std::string();
  auto room = [&](bool with_age) {
    return h.close_left - gap - h.title_x - (with_age ? h.age_width + gap : 0);
  };
  h.age = state.age_label;
  h.title = overlay::ellipsize_overlay_text(title, fl(13, s), room(!h.age.empty()));
  if (!h.age.empty() && overlay::overlay_text_width(h.title, fl(13, s)) > room(true)) {
    // Narrow and large: the age label would lie over the close box.
    h.age.clear();
    h.age_width = 0;
    h.title = overlay::ellipsize_overlay_text(title, fl(13, s), room(false));
  }
  h.age_x = h.title_x + overlay::overlay_text_width(h.title, fl(13, s)) + gap;
  return h;
}

namespace {

// Steps 1 to 7 of the panel: body and border, mark, title, age label, close box and separator.
void draw_chrome(gfx::Pixmap& pm, const AnswerPanelState& state, int alpha_byte) {
  const float s = state.scale;
  const float w = static_cast<float>(state.panel_width), h = static_cast<float>(state.panel_height);
  const float m = static_cast<float>(state.margin);
  const std::int32_t hd = state.header_height;
  const float alpha = static_cast<float>(alpha_byte) / 255.0f;
  const float bw = std::max(fl(state.grabbing ? 3 : 2, s), 2.0f);
  if (auto body = overlay::rounded_rect_path(bw / 2, bw / 2, w - bw / 2, h - bw / 2, fl(14, s))) {
    gfx::fill_path(pm, *body, paint(kBackground, kBackgroundAlpha));
    gfx::stroke_path(pm, *body, paint(kAccent, alpha), stroke(bw));
  }

  const float k = fl(22, s);
  overlay::draw_logo_mark(pm, m, std::floor((static_cast<float>(hd) - k) / 2) + fl(2, s), k);
  const PanelHeader header = panel_header(state);
  draw_centered_label(pm, true, header.title_x, static_cast<float>(hd / 2) + fl(2, s), header.title,
                      fl(13, s), kTitle, false);
  draw_centered_label(pm, false, header.age_x, static_cast<float>(hd / 2) + fl(3, s), header.age,
                      fl(10.5f, s), kMuted, false);
  const float side = 26 * s, x0 = w - m - side, y0 = fl(10, s), x1 = x0 + side, y1 = y0 + side;
  if (state.hover && state.hover->kind == HitTarget::Kind::Close)
    fill_round(pm, x0, y0, x1, y1, fl(6, s), paint(kCloseHover));
  const float e = fl(8, s), line_w = std::max(fl(2, s), 2.0f);
  for (const auto& [ax, ay, bx, by] : {std::array<float, 4>{x0 + e, y0 + e, x1 - e, y1 - e},
                                       std::array<float, 4>{x1 - e, y0 + e, x0 + e, y1 - e}}) {
    gfx::Path cross;
    cross.move_to(ax, ay);
    cross.line_to(bx, by);
    gfx::stroke_path(pm, cross, paint(kCloseCross), stroke(line_w));
  }
  gfx::Path separator;
  separator.move_to(m, static_cast<float>(hd) - 0.5f);
  separator.line_to(w - m, static_cast<float>(hd) - 0.5f);
  gfx::stroke_path(pm, separator, paint(kSeparator), stroke(1));
}

}  // namespace

std::optional<gfx::Pixmap> draw_answer_panel(const AnswerPanelState& state, os::SteadyTime now,
                                             PanelChrome* chrome) {
  if (!state.content) return std::nullopt;
  const std::int32_t W = state.panel_width, H = state.panel_height;
  if (W <= 0 || H <= 0 || W > kMaxPanelWidth) return std::nullopt;
  const AnswerContent& content = *state.content;
  const float s = state.scale;
  const float w = static_cast<float>(W);
  const float m = static_cast<float>(state.margin);
  const std::int32_t hd = state.header_height, ft = state.footer_height, vp = state.viewport_height;
  const std::int64_t content_h = content.content_image.height;
  const float line_w = std::max(fl(2, s), 2.0f), small = fl(10.5f, s);

  const double t = std::max(0.0, std::chrono::duration<double>(now - content.arrived_at).count());
  const int alpha = border_alpha(t, state.grabbing);
  const bool close_hovered = state.hover && state.hover->kind == HitTarget::Kind::Close;
  gfx::Pixmap pm;
  if (chrome && chrome->width == W && chrome->height == H && chrome->scale == s &&
      chrome->border_alpha == alpha && chrome->grabbing == state.grabbing &&
      chrome->close_hovered == close_hovered && chrome->title == content.title &&
      chrome->age == state.age_label) {
    pm = chrome->pixmap;
  } else {
    pm = gfx::Pixmap(static_cast<std::uint32_t>(W), static_cast<std::uint32_t>(H));
    draw_chrome(pm, state, alpha);
    // During the pulse the border changes with every pass: nothing worth keeping.
    if (chrome && t >= 2)
      *chrome =
          PanelChrome{W, H, s, alpha, state.grabbing, close_hovered, content.title, state.age_label, pm};
  }

  // The visible rows of the text.
  const std::int32_t tt = hd + scaled(4, s);
  const std::int64_t from = std::max(state.scroll, 0);
  const std::int64_t to = std::min<std::int64_t>(std::int64_t{state.scroll} + std::max(vp, 1), content_h);
  if (from < to)
    blend_rows(pm, content.content_image, state.margin, tt, static_cast<std::uint32_t>(from),
               static_cast<std::uint32_t>(to));

  if (state.hover && state.hover->kind == HitTarget::Kind::Picture &&
      state.hover->index < content.picture_rects.size()) {
    const os::Rect& r = content.picture_rects[state.hover->index];
    const float top = static_cast<float>(tt - state.scroll);
    if (auto ring = overlay::rounded_rect_path(m + r.left - 2, top + r.top - 2, m + r.right + 1,
                                               top + r.bottom + 1, fl(9, s)))
      gfx::stroke_path(pm, *ring, paint(kAccent), stroke(line_w));
  }

  if (content_h > vp) {
    const float bar_x = w - fl(9, s), bar_w = fl(4, s), bar_r = fl(2, s);
    fill_round(pm, bar_x, static_cast<float>(tt), bar_x + bar_w, static_cast<float>(tt + vp), bar_r,
               paint(kTrack));
    const std::int64_t th = std::max<std::int64_t>(std::int64_t{vp} * vp / content_h, scaled(30, s));
    const std::int64_t o = std::int64_t{state.scroll} * (vp - th) / (content_h - vp);
    fill_round(pm, bar_x, static_cast<float>(tt + o), bar_x + bar_w, static_cast<float>(tt + o + th), bar_r,
               paint(kThumb));
  }

  if (state.scroll < content_h - vp) {
    const std::int32_t f = scaled(22, s);
    const float layout_w =
        static_cast<float>(answer_layout_width(s, os::system_metric(os::SystemMetric::CxScreen)));
    for (std::int32_t i = 0; i < f; ++i) {
      const float a = std::trunc(std::clamp(static_cast<float>(i) / std::max(f, 1) * 255, 0.0f, 255.0f));
      const float row = static_cast<float>(tt + vp - f + i);
      gfx::Path band;
      band.move_to(m, row);
      band.line_to(m + layout_w, row);
      band.line_to(m + layout_w, row + 1);
      band.line_to(m, row + 1);
      band.close();
      gfx::fill_path(pm, band, paint(kBackground, a / 255.0f));
    }
  }

  const std::string hint = state.grabbing
                               ? i18n::tr("колесо — прокрутка · клик по картинке — крупнее · × — закрыть")
                               : i18n::tr("зажмите {key_name} и ведите мышью · короткое нажатие — закрыть",
                                          {{"key_name", state.hold_key_label}});
  std::string shown;
  {
    overlay::ScopedOverlayBold regular(false);
    shown = overlay::ellipsize_overlay_text(hint, small, w - 2 * m);
  }
  draw_centered_label(pm, false, w / 2, static_cast<float>(H - ft / 2) - fl(3, s), shown, small,
                      state.grabbing ? kAccent : kMuted, true);
  return pm;
}

HitTarget panel_hit_test(const AnswerPanelState& state, std::int32_t x, std::int32_t y) {
  const os::Rect& r = state.panel_rect;
  if (!state.panel_window || y >= r.bottom || y < r.top || x < r.left || x >= r.right) return {};
  const std::int64_t cx = std::int64_t{x} - r.left, cy = std::int64_t{y} - r.top;
  const float s = state.scale;
  const std::int32_t c = scaled(26, s), m = state.margin, hd = state.header_height;
  if (state.panel_width - m - c <= cx && cx < state.panel_width + scaled(4, s) - m && scaled(10, s) <= cy &&
      cy < scaled(10, s) + c)
    return {HitTarget::Kind::Close, 0};
  if (hd <= cy && cy < hd + state.viewport_height && state.content) {
    const auto& rects = state.content->picture_rects;
    for (std::size_t i = 0; i < rects.size(); ++i) {
      const os::Rect& p = rects[i];
      const std::int64_t px = cx - m, py = cy - hd + state.scroll;
      if (p.left <= px && px < p.right && p.top <= py && py < p.bottom) return {HitTarget::Kind::Picture, i};
    }
  }
  return {HitTarget::Kind::Panel, 0};
}

gfx::Pixmap draw_viewer(const AnswerPicture& picture, std::uint32_t width, std::uint32_t height, float scale,
                        std::string_view hint) {
  gfx::Pixmap pm(width, height);
  const float s = scale, w = static_cast<float>(width), h = static_cast<float>(height);
  const std::int32_t p = scaled(14, s), hs = scaled(28, s);
  const float fw = std::max(fl(2, s), 2.0f);
  if (auto frame = overlay::rounded_rect_path(fw / 2, fw / 2, w - fw / 2, h - fw / 2, fl(14, s))) {
    gfx::fill_path(pm, *frame, paint(kBackground, kBackgroundAlpha));
    gfx::stroke_path(pm, *frame, paint(kAccent, 200 / 255.0f), stroke(fw));
  }
  if (picture.width > 0 && picture.height > 0 &&
      picture.pixels.size() >= std::size_t{picture.width} * picture.height * 4) {
    gfx::Pixmap premultiplied(picture.width, picture.height);
    for (std::size_t i = 0; i < premultiplied.data.size(); i += 4) {
      const unsigned a = picture.pixels[i + 3];
      for (int c = 0; c < 3; ++c)
        premultiplied.data[i + c] = static_cast<std::uint8_t>((picture.pixels[i + c] * a + 127) / 255);
      premultiplied.data[i + 3] = static_cast<std::uint8_t>(a);
    }
    blend_rows(pm, premultiplied, p, p, 0, picture.height);
  }
  draw_centered_label(pm, false, static_cast<float>(width / 2),
                      static_cast<float>(static_cast<std::int32_t>(height) - p / 2 - hs / 2), hint,
                      fl(10.5f, s), kMuted, true);
  return pm;
}

gfx::Pixmap draw_cursor(float scale) {
  const float k = 1.25f * scale;
  const auto w = static_cast<std::uint32_t>(std::max(0, scaled(16, k)) + 4);
  const auto h = static_cast<std::uint32_t>(std::max(0, scaled(22, k)) + 4);
  gfx::Pixmap pm(w, h);
  constexpr float kShape[][2] = {{0, 0},         {0, 17},    {4.5f, 13}, {7.5f, 19.5f},
                                 {10.2f, 18.3f}, {7.3f, 12}, {12.5f, 12}};
  std::vector<gfx::PointF> points;
  for (const auto& p : kShape) points.push_back({p[0] * k + 2, p[1] * k + 2});
  gfx::Path arrow = gfx::Path::polygon(points);
  gfx::fill_path(pm, arrow, gfx::Paint::rgb8(255, 255, 255));
  gfx::stroke_path(pm, arrow, gfx::Paint::rgb8(0, 0, 0),
                   {1.6f * scale, gfx::LineCap::Butt, gfx::LineJoin::Round, 4});
  return pm;
}

void answer_cursor_window(AnswerPanelState& state) {
  state.cursor_window.reset();
  gfx::Pixmap pm = draw_cursor(state.scale);
  state.cursor_window = presence::create_layered_window(
      state.cursor_x - 2, state.cursor_y - 2, static_cast<std::int32_t>(pm.width),
      static_cast<std::int32_t>(pm.height), i18n::tr("Talvoro: курсор"));
  if (state.cursor_window) state.cursor_window->present(pm.data, 255);
}

}  // namespace talvoro::answer
