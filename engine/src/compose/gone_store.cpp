/*
 * Maintains the store of vanished elements from two successive lists and offers its entries for
 * rematching. Within a pass the lookup comes before the update, because the update compares
 * against final keys. Both rank entries by age through one helper.
 */
#include "compose/gone_store.h"

#include <algorithm>

namespace talvoro::compose {

namespace {

std::vector<GoneElements::const_iterator> oldest_first(const GoneElements& gone,
                                                       const std::unordered_set<std::string>* leave_out) {
  std::vector<GoneElements::const_iterator> entries;
  for (auto it = gone.begin(); it != gone.end(); ++it) {
    if (!leave_out || !leave_out->contains(it->first)) entries.push_back(it);
  }
  // Entries missed in the same pass share a time and stay in the map's unspecified order.
  std::ranges::stable_sort(entries,
                           [](const auto& a, const auto& b) { return a->second.time < b->second.time; });
  return entries;
}

}  // namespace

std::vector<const VisionElement*> gone_candidates_not_in(const GoneElements& gone,
                                                         const std::unordered_set<std::string>& keys) {
  std::vector<const VisionElement*> out;
  // The pointers lead into the store and hold until their entry is erased.
  for (auto it : oldest_first(gone, &keys)) out.push_back(&it->second.element);
  return out;
}

void update_gone_elements(GoneElements& gone, const std::vector<VisionElement>& previous,
                          const std::vector<VisionElement>& current) {
  const os::SteadyTime now = os::clock().now();
  std::unordered_set<std::string> keys;
  for (const VisionElement& e : current) keys.insert(e.key);
  for (const VisionElement& e : previous) {
    if (!keys.contains(e.key)) gone.insert_or_assign(e.key, GoneElement{e, now});
  }
  std::erase_if(gone, [&](const auto& entry) {
    if (keys.contains(entry.first)) return true;
    // An entry stamped later than the current time is kept rather than given a negative age.
    return entry.second.time < now && now - entry.second.time > kGoneLifetime;
  });
  if (gone.size() <= kGoneLimit) return;
  std::vector<std::string> doomed;
  auto entries = oldest_first(gone, nullptr);
  // With 603 entries, indices 0 to 2 satisfy the condition, so the three oldest go and 600 stay.
  for (std::size_t i = 0; i + kGoneLimit < entries.size(); ++i) doomed.push_back(entries[i]->first);
  for (const std::string& key : doomed) gone.erase(key);
}

}  // namespace talvoro::compose
