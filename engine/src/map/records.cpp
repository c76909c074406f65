/*
 * Indexes the elements of a committed map by hashing each id into a table with linear probing,
 * finds them again through it, and decides whether two records count as changed.
 */
#include "map/records.h"

#include <bit>
#include <functional>

namespace talvoro::map {

MapElements::MapElements(std::vector<ElementRecord> elements) : elements_(std::move(elements)) {
  // The table has over twice as many slots as elements, so a probe always meets an empty slot and
  // ends: 4 elements give 9, rounded up to 16.
  slots_.assign(std::bit_ceil(elements_.size() * 2 + 1), 0);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = 0; i < elements_.size(); ++i) {
    std::size_t s = std::hash<std::string_view>()(elements_[i].id) & mask;
    while (slots_[s] != 0 && elements_[slots_[s] - 1].id != elements_[i].id) s = (s + 1) & mask;
    if (slots_[s] == 0) ++distinct_;
    slots_[s] = static_cast<std::uint32_t>(i + 1);  // of equal ids the last one wins
  }
}

const ElementRecord* MapElements::find(std::string_view id) const {
  if (slots_.empty()) return nullptr;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t s = std::hash<std::string_view>()(id) & mask; slots_[s] != 0; s = (s + 1) & mask) {
    const ElementRecord& e = elements_[slots_[s] - 1];
    if (e.id == id) return &e;
  }
  return nullptr;
}

bool same_compared_fields(const ElementRecord& a, const ElementRecord& b) {
  return a.rect == b.rect && a.role == b.role && a.name == b.name && a.value == b.value &&
         a.value_digest == b.value_digest && a.states == b.states;
}

}  // namespace talvoro::map
