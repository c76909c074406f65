/*
 * Draws the status pill into a pixmap and can lay out sample pills on one sheet. draw_pill derives
 * colour, emphasis and hint from the state word, then paints the body, the state's icon, the logo
 * mark and the texts in that order, each over the last. Motion depends only on the time t passed
 * in, so equal arguments ask for the same picture. pill_samples_sheet calls it with a fixed t and
 * blends the results onto a grey background.
 */
#include "presence/pill_drawing.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "i18n/tr.h"
#include "os/system_dpi.h"
#include "gfx/image_file.h"

namespace talvoro::presence {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

gfx::Paint paint(overlay::Rgb c, float alpha) {
  return gfx::Paint::rgb8(c.r, c.g, c.b, alpha);
}

// Turns a design length into whole pixels, rounding down: 14 at scale 1.25 is 17.5 and becomes 17.
// Small lengths can reach 0, which is why line widths are raised to at least 1 by the callers.
float design(float value, float scale) {
  return std::floor(value * scale);
}

void stroke_circle(gfx::Pixmap& pm, float cx, float cy, float r, overlay::Rgb c, float alpha, float width) {
  gfx::stroke_path(pm, gfx::Path::circle(cx, cy, std::max(r, 0.1f)), paint(c, alpha),
                   {width, gfx::LineCap::Butt, gfx::LineJoin::Miter, 4});
}

}  // namespace

// States without a case of their own, "busy" and "transcribe" among them, get the blue at the end.
overlay::Rgb pill_state_colour(std::string_view s) {
  if (s == "ask") return {176, 120, 255};
  if (s == "stop" || s == "error") return {225, 70, 70};
  if (s == "done" || s == "sent") return {80, 190, 120};
  if (s == "think") return {240, 170, 30};
  if (s == "listen") return {255, 92, 120};
  return {46, 160, 255};
}

std::string pill_hint(std::string_view s, bool hovered) {
  if (s == "ask") return i18n::tr("ответьте в чате ИИ");
  if (s == "done") return i18n::tr("откройте чат ИИ");
  if (s == "stop" || s == "error" || s == "sent" || s == "listen" || s == "transcribe") return {};
  return hovered ? i18n::tr("перетащите") : i18n::tr("Ctrl+Esc — стоп");
}

// For "ask" this is true while sin(4t) is positive, so the border blinks with a period of about
// 1.57 in t, half of it thick.
bool pill_emphasised(std::string_view s, bool hovered, double t) {
  return hovered || (s == "ask" && std::sin(4 * t) * 0.5 + 0.5 > 0.5);
}

std::optional<gfx::Pixmap> draw_pill(std::string_view state, std::string_view caption,
                                     std::optional<std::string_view> detail, bool hovered, double t,
                                     float scale, std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0 || width > 536870911) return std::nullopt;
  gfx::Pixmap pm(width, height);
  overlay::Rgb colour = pill_state_colour(state);
  bool emphasised = pill_emphasised(state, hovered, t);
  float border = std::max(design(emphasised ? 3 : 2, scale), 1.0f);
  float radius = design(14, scale), margin = radius;
  float cx = design(34, scale), cy = height / 2.0f, icon_r = design(18, scale);
  float mark = design(26, scale), text_x = design(64, scale);
  float ring = std::max(design(3, scale), 1.0f);
  float w = static_cast<float>(width), h = static_cast<float>(height);

  // The path is inset by half the border because a stroke spreads evenly to both sides of it: with
  // border 2 it runs from 1 to w - 1 and the line fills 0 to 2 without being clipped.
  if (auto body =
          overlay::rounded_rect_path(border / 2, border / 2, w - border / 2, h - border / 2, radius)) {
    gfx::fill_path(pm, *body, gfx::Paint::rgb8(20, 23, 30, 236 / 255.0f));
    gfx::stroke_path(pm, *body, paint(colour, emphasised ? 1.0f : 150 / 255.0f),
                     {border, gfx::LineCap::Butt, gfx::LineJoin::Miter, 4});
  }

  // Swings between 0 and 1. At t = 0.3 it is about 0.97, so at scale 1 the halo lies floor(3.86) =
  // 3 pixels outside the icon ring.
  float pulse = static_cast<float>(std::sin(4 * t) * 0.5 + 0.5);
  if (state == "ask") {
    stroke_circle(pm, cx, cy, icon_r + std::floor(pulse * 4 * scale), colour, 120 / 255.0f,
                  std::max(design(2, scale), 1.0f));
    stroke_circle(pm, cx, cy, icon_r, colour, 1, ring);
  } else if (state == "busy" || state == "transcribe") {
    // Makes 1.1 turns per unit of t; t = 0.3 starts the arc at 118.8 degrees. The remainder is
    // taken in double before narrowing, so a large t does not make the motion jerky.
    float start = static_cast<float>(std::fmod(t * 360 * 1.1, 360.0));
    gfx::Path arc;
    // 49 points joined by 48 straight segments approximate an arc of 250 degrees, leaving a gap of
    // 110.
    for (int i = 0; i <= 48; ++i) {
      float a = (start + i * 250.0f / 48) * kPi / 180;
      float x = cx + std::cos(a) * icon_r, y = cy + std::sin(a) * icon_r;
      if (i == 0)
        arc.move_to(x, y);
      else
        arc.line_to(x, y);
    }
    gfx::stroke_path(pm, arc, paint(colour, 1), {ring, gfx::LineCap::Butt, gfx::LineJoin::Miter, 4});
  } else if (state == "think") {
    float dot = std::max(design(3, scale), 0.1f);
    for (int i = 0; i < 3; ++i) {
      // The dots sit a third of a turn apart, and the shared 2.4 * t turns them together.
      float a = static_cast<float>(2 * kPi * i / 3 + 2.4 * t);
      gfx::fill_path(pm, gfx::Path::circle(cx + std::cos(a) * icon_r, cy + std::sin(a) * icon_r, dot),
                     paint(colour, 230 / 255.0f));
    }
  } else if (state == "listen") {
    for (int k = 0; k < 2; ++k) {
      // The opacity swings between about 0.1 and 1, and the outer ring lags the inner by one
      // radian. At t = 0 the levels are 140 and 43 of 255.
      double level = std::clamp((std::sin(6 * t - k) * 0.45 + 0.55) * 255, 0.0, 255.0);
      stroke_circle(pm, cx, cy, icon_r + k * design(5, scale), colour, std::trunc(level) / 255.0f, ring);
    }
  } else {
    stroke_circle(pm, cx, cy, icon_r, colour, 1, ring);
  }

  overlay::draw_logo_mark(pm, cx - mark / 2, cy - mark / 2, mark);

  std::string hint = pill_hint(state, hovered);
  float hint_size = design(8.5f, scale);
  float hint_w = hint.empty() ? 0 : overlay::overlay_text_width(hint, hint_size);
  float avail = w - text_x - margin;
  float caption_size = design(11.5f, scale);
  // The caption shares its line with the right-aligned hint, so it gives up the hint's width and a
  // gap of 10: with 322 available and a hint of 90, it is cut to 222 at scale 1. The detail lies
  // on a lower line and keeps the full width.
  float caption_w = hint.empty() ? avail : avail - (design(10, scale) + hint_w);
  overlay::draw_overlay_text(pm, text_x, design(13, scale),
                             overlay::ellipsize_overlay_text(caption, caption_size, caption_w), caption_size,
                             {240, 243, 248}, 255);
  if (detail && !detail->empty()) {
    float detail_size = design(10, scale);
    overlay::draw_overlay_text(pm, text_x, design(37, scale),
                               overlay::ellipsize_overlay_text(*detail, detail_size, avail), detail_size,
                               {170, 178, 192}, 255);
  }
  if (!hint.empty())
    overlay::draw_overlay_text(pm, w - margin - hint_w, design(15, scale), hint, hint_size, colour, 230);
  return pm;
}

PillSheet pill_samples_sheet(float scale) {
  auto pw = static_cast<std::uint32_t>(kPillWidth * scale),
       ph = static_cast<std::uint32_t>(kPillHeight * scale);
  // Leaves 10 pixels around and between the pills: five heights and six gaps. With ph = 60 the
  // sheet is 360 high, and the last pill covers 290 to 350.
  PillSheet sheet{pw + 20, 5 * ph + 60, {}};
  sheet.rgba.assign(std::size_t{sheet.width} * sheet.height * 4, 235);
  // The fill above also set alpha to 235; every fourth byte is put back to opaque.
  for (std::size_t i = 3; i < sheet.rgba.size(); i += 4) sheet.rgba[i] = 255;
  struct Sample {
    const char* state;
    std::string caption;
    std::string detail;
  };
  const Sample samples[] = {
      {"busy", i18n::tr("ИИ управляет компьютером"), "Клик: «Сохранить»"},
      {"think", "ИИ думает…  12 с", i18n::tr("ожидание следующего шага")},
      {"ask", i18n::tr("ИИ ждёт вашего ответа"), "Удалить 3 файла?"},
      {"done", i18n::tr("ИИ закончил"), "Файл сохранён в Документы"},
      {"stop", i18n::tr("Остановлено (Ctrl+Esc)"), "Продолжить — щёлкните по этой плашке"},
  };
  for (std::uint32_t row = 0; row < 5; ++row) {
    const Sample& s = samples[row];
    // At t = 0.3 sin(4t) is positive, so the "ask" sample appears with its thick border.
    auto pill = draw_pill(s.state, s.caption, s.detail, false, 0.3, scale, pw, ph);
    if (!pill) continue;
    std::uint32_t ox = 10, oy = 10 + row * (ph + 10);
    for (std::uint32_t y = 0; y < ph && oy + y < sheet.height; ++y)
      for (std::uint32_t x = 0; x < pw && ox + x < sheet.width; ++x) {
        const std::uint8_t* p = pill->pixel(x, y);
        std::uint8_t* d = &sheet.rgba[(std::size_t{oy + y} * sheet.width + ox + x) * 4];
        // The pill's colours are added without being multiplied by alpha, as premultiplied pixels
        // require. Over the grey 235, a pixel of alpha 128 and colour 100 gives 235 * 0.498 + 100
        // = 217; alpha 0 leaves the grey.
        float keep = 1 - p[3] / 255.0f;
        for (int c = 0; c < 3; ++c)
          d[c] = static_cast<std::uint8_t>(std::clamp(std::lround(d[c] * keep + p[c]), 0L, 255L));
        d[3] = 255;
      }
  }
  return sheet;
}

void render_pill_samples(const std::filesystem::path& path) {
  std::uint32_t dpi = os::dpi_for_system();
  // 96 dpi is scale 1, so 144 gives 1.5; a dpi of 0 would shrink the pills to nothing and is taken
  // as scale 1.
  float scale = dpi == 0 ? 1.0f : dpi / 96.0f;
  PillSheet sheet = pill_samples_sheet(scale);
  (void)gfx::write_image_file(path, sheet.rgba, sheet.width, sheet.height);
}

}  // namespace talvoro::presence
