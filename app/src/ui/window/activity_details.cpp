#include "ui/window/activity_details.h"

#include <algorithm>
#include <cmath>

#include "base/utf.h"
#include "i18n/tr.h"
#include "gfx/fonts.h"
#include "ui/window/page_kit.h"

namespace talvoro::ui {

namespace {

constexpr std::size_t kFewestColumns = 10;

}  // namespace

std::string details_text(const std::optional<activity::ActivityRecord>& selected) {
  if (!selected) return i18n::tr("Выберите действие в списке выше.");
  const activity::ActivityRecord& r = *selected;
  std::string text = i18n::tr("{tool}({v2})   {ms:.0f} мс",
                              {{"tool", r.tool}, {"v2", r.arguments}, {"ms", fixed(r.duration_ms, 0)}});
  text += i18n::tr_count(
      r.token_estimate,
      {"   ≈ {tok} токен агенту (приблизительная оценка: каждый ИИ считает токены по-своему)",
       "   ≈ {tok} токена агенту (приблизительная оценка: каждый ИИ считает токены по-своему)",
       "   ≈ {tok} токенов агенту (приблизительная оценка: каждый ИИ считает токены по-своему)"},
      {{"tok", std::to_string(r.token_estimate)}});
  text += "\n\n";
  text += r.result_text;
  return text;
}

std::vector<std::string> details_lines(std::string_view text, float width) {
  const float m = std::max(gfx::char_advance(gfx::FontKind::Mono, U'M', 12), 1.0f);
  const double fit = std::floor((static_cast<double>(width) - 12) / m);
  const std::size_t columns =
      fit > static_cast<double>(kFewestColumns) ? static_cast<std::size_t>(fit) : kFewestColumns;
  std::vector<std::string> out;
  std::size_t start = 0, lines = 0;
  while (lines < kDetailsLinesKept) {
    const std::size_t end = text.find('\n', start);
    std::string_view line =
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    ++lines;
    // Pieces of `columns` characters each; an empty line is one empty piece.
    std::size_t pos = 0;
    do {
      std::string piece;
      for (std::size_t n = 0; n < columns && pos < line.size(); ++n)
        append_utf8(piece, next_code_point(line, pos));
      out.push_back(std::move(piece));
    } while (pos < line.size());
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

}  // namespace talvoro::ui
