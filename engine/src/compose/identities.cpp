/*
 * Carries keys over from earlier passes in stages that depend on each other. Exact labels are
 * matched first; elements still without an old key are then compared by similarity with those that
 * vanished. Roles are settled next, since that looks elements up by their carried key. Last,
 * duplicate keys are made distinct.
 */
#include "compose/identities.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "compose/match.h"
#include "compose/text_compare.h"

namespace talvoro::compose {

namespace {

constexpr std::int64_t kReidentifyDistance = 16;  // pixels at 96 DPI, also the least
constexpr double kReidentifyPerScale = 10.0;
constexpr std::int64_t kSnap = 6;
constexpr double kSnapPerScale = 4.0;
constexpr double kMinSimilarity = 0.6;

// The larger of a fixed least and a scaled value: the reach is 16 at scale 1 (10 is below the
// least) and 20 at scale 2. A not-a-number scale gives the least.
std::int64_t scaled(std::int64_t least, double per_scale, double scale) {
  const double v = per_scale * scale;
  const std::int64_t t = std::isnan(v) ? 0 : static_cast<std::int64_t>(v);
  return std::max(least, t);
}

MatchEntry entry_of(const VisionElement& e) {
  return MatchEntry{element_text(e), e.role, e.x1, e.y1, e.x2, e.y2};
}

// Centres with the halves rounded toward zero.
std::int64_t distance(const VisionElement& a, const VisionElement& b) {
  return std::abs((a.x1 + a.x2) / 2 - (b.x1 + b.x2) / 2) + std::abs((a.y1 + a.y2) / 2 - (b.y1 + b.y2) / 2);
}

bool close_edges(const VisionElement& a, const VisionElement& b, std::int64_t tolerance) {
  return std::abs(a.x1 - b.x1) <= tolerance && std::abs(a.y1 - b.y1) <= tolerance &&
         std::abs(a.x2 - b.x2) <= tolerance && std::abs(a.y2 - b.y2) <= tolerance;
}

// How well a vanished element fits a new one, before the distance penalty; none when it does not.
std::optional<double> fit(const VisionElement& now, const VisionElement& gone) {
  const std::string& a = element_text(now);
  const std::string& b = element_text(gone);
  if (!a.empty() && !b.empty()) {
    const std::string ca = comparable_text(a), cb = comparable_text(b);
    double value = 0;
    // Two texts that both reduce to nothing count as equal here; if only one does, the value stays
    // 0 and the pair is rejected.
    if (ca == cb) {
      value = 1.0;
    } else if (!ca.empty() && !cb.empty()) {
      value = text_similarity(std::string_view(ca), std::string_view(cb));
    }
    if (value < kMinSimilarity) return std::nullopt;
    return value;
  }
  // Reached when at least one text is empty: two icons fit even if just one of them has a name.
  if (now.role == "icon" && gone.role == "icon") return 1.0;
  // Otherwise both must be without text and have the same role.
  if (a.empty() != b.empty() || now.role != gone.role) return std::nullopt;
  return 1.0;
}

void take_box(VisionElement& to, const VisionElement& from) {
  to.x1 = from.x1;
  to.y1 = from.y1;
  to.x2 = from.x2;
  to.y2 = from.y2;
}

// Gives each element whose key is new the key of the best-fitting vanished element within reach.
// It relies on the exact matching having run, because a key found in the previous list marks an
// element as settled.
void reidentify(std::vector<VisionElement>& current, const std::vector<VisionElement>& previous,
                const GoneElements& gone, double scale) {
  std::unordered_set<std::string> keys;
  for (const VisionElement& e : current) keys.insert(e.key);
  std::vector<const VisionElement*> candidates;
  for (const VisionElement& e : previous) {
    if (!keys.contains(e.key)) candidates.push_back(&e);
  }
  // Elements from the previous pass come before the stored ones, and a later candidate must score
  // strictly higher, so the most recent list wins ties.
  for (const VisionElement* e : gone_candidates_not_in(gone, keys)) candidates.push_back(e);
  if (candidates.empty()) return;

  const std::int64_t reach = scaled(kReidentifyDistance, kReidentifyPerScale, scale);
  const std::int64_t snap = scaled(kSnap, kSnapPerScale, scale);
  std::unordered_set<std::string> previous_keys;
  for (const VisionElement& e : previous) previous_keys.insert(e.key);
  std::unordered_set<std::string> taken;
  for (VisionElement& e : current) {
    if (previous_keys.contains(e.key)) continue;
    const VisionElement* best = nullptr;
    double best_score = 0;
    for (const VisionElement* c : candidates) {
      // A key can be handed out once per pass, so two new elements cannot both claim the same
      // vanished one.
      if (taken.contains(c->key)) continue;
      const std::int64_t d = distance(e, *c);
      if (d > reach) continue;
      std::optional<double> value = fit(e, *c);
      if (!value) continue;
      // Distance costs at most a quarter. With a reach of 16, an exact text 16 pixels away scores
      // 0.75 and loses to a text of similarity 0.8 at distance 0.
      const double score = *value - static_cast<double>(d) / (4.0 * static_cast<double>(reach));
      if (!best || score > best_score) {
        best = c;
        best_score = score;
      }
    }
    if (!best) continue;
    taken.insert(best->key);
    keys.erase(e.key);
    e.key = best->key;
    keys.insert(e.key);
    // Old wording returns only when the comparable texts are equal; a merely similar text keeps
    // its new reading, so a real edit still shows under the old key.
    if (comparable_text(element_text(e)) == comparable_text(element_text(*best))) {
      e.name = best->name;
      e.value = best->value;
      e.role = best->role;
    }
    // The box is judged apart from the text, so it can settle even where the wording changed.
    if (close_edges(e, *best, snap)) take_box(e, *best);
  }
}

}  // namespace

void keep_previous_roles(std::vector<VisionElement>& current, const std::vector<VisionElement>& previous) {
  std::unordered_map<std::string, const VisionElement*> by_key;
  for (const VisionElement& e : previous) by_key.emplace(e.key, &e);
  for (VisionElement& e : current) {
    auto found = by_key.find(e.key);
    if (found == by_key.end() || found->second->role == e.role) continue;
    const VisionElement& old = *found->second;
    // Only a swap between button and text is undone, and only for an unchanged label; a change
    // such as icon to button stands.
    const bool pair =
        (e.role == "button" && old.role == "text") || (e.role == "text" && old.role == "button");
    if (pair && comparable_text(element_text(e)) == comparable_text(element_text(old))) e.role = old.role;
  }
}

void keep_identities(std::vector<VisionElement>& current, const std::vector<VisionElement>& previous,
                     const GoneElements& gone, double scale) {
  // With no previous pass there is nothing to match exactly, but the stored elements are still
  // tried below.
  if (!previous.empty()) {
    std::vector<MatchEntry> before, now;
    before.reserve(previous.size());
    now.reserve(current.size());
    for (const VisionElement& e : previous) before.push_back(entry_of(e));
    for (const VisionElement& e : current) now.push_back(entry_of(e));
    const std::vector<ElementMatch> matches = match_previous_elements(before, now, scale);
    for (std::size_t i = 0; i < current.size(); ++i) {
      if (matches[i].previous < 0) continue;
      const VisionElement& old = previous[static_cast<std::size_t>(matches[i].previous)];
      current[i].key = old.key;
      // A match that moved beyond the tolerance keeps its new box and takes just the key.
      if (matches[i].same_box) take_box(current[i], old);
    }
  }
  reidentify(current, previous, gone, scale);
  keep_previous_roles(current, previous);
  // The first holder in the list keeps its key and later ones gain plus signs: k, k, k becomes k,
  // k+, k++.
  std::unordered_set<std::string> seen;
  for (VisionElement& e : current) {
    while (seen.contains(e.key)) e.key += '+';
    seen.insert(e.key);
  }
}

}  // namespace talvoro::compose
