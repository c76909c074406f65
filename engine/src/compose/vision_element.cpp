/*
 * Picks the text that stands for an element and builds its key from the name and a coarse
 * position.
 */
#include "compose/vision_element.h"

#include <fmt/format.h>

#include "base/quoting.h"

namespace talvoro::compose {

namespace {
constexpr std::int64_t kKeyCell = 12;
const std::string kNoText;
}  // namespace

const std::string& element_text(const VisionElement& e) {
  if (!e.name.empty()) return e.name;
  if (e.value) return *e.value;
  return kNoText;
}

std::string vision_key(const std::string& name, std::int64_t x1, std::int64_t y1, std::int64_t x2,
                       std::int64_t y2) {
  // A box from 100 to 130 has its centre at 115, cell 9; moved by 4 pixels it keeps that cell, by
  // 5 it enters cell 10.
  return fmt::format("('vis', {}, {}, {})", quoted_text(name), (x1 + x2) / 2 / kKeyCell,
                     (y1 + y2) / 2 / kKeyCell);
}

}  // namespace talvoro::compose
