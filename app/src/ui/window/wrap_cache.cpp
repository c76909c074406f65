#include "ui/window/wrap_cache.h"

#include <cmath>
#include <map>
#include <tuple>

#include "gfx/fonts.h"
#include "gfx/text_layout.h"

namespace talvoro::ui {

std::vector<std::string> cached_wrap(float size, std::string_view text, float width) {
  using Key = std::tuple<std::string, float, float>;
  thread_local std::map<Key, std::vector<std::string>> cache;
  thread_local std::uint64_t generation = 0;
  constexpr std::size_t kMostTexts = 256;  // a few windows' widths of every row
  if (generation != gfx::font_set_generation() || cache.size() > kMostTexts) {
    cache.clear();
    generation = gfx::font_set_generation();
  }
  Key key{std::string(text), size, width};
  auto found = cache.find(key);
  if (found == cache.end()) found = cache.emplace(std::move(key), gfx::wrap_text(size, text, width)).first;
  return found->second;
}

float draw_cached_paragraph(gfx::Painter& p, bool dark, float x, float y, float width, float size,
                            std::string_view text, const ThemeColor& colour) {
  const float line = std::round(1.45f * size);
  const std::vector<std::string> lines = cached_wrap(size, text, width);
  for (std::size_t i = 0; i < lines.size(); ++i)
    text_at(p, x, y + line * static_cast<float>(i) + line / 2, gfx::FontKind::Regular, size, lines[i],
            colour.on(dark));
  return line * static_cast<float>(lines.size());
}

}  // namespace talvoro::ui
