/*
 * Lets a test write a walked element list in braces. The constructor takes what an element nearly
 * always needs, chained calls adjust the rest in place, and the conversion operator copies the
 * finished element into a vector of RawElement. The interactive and container flags follow from
 * the role unless a chained call overrides them.
 */
#pragma once
// Small builders for walked element lists in filter tests.

#include <string>

#include "base/role_words.h"
#include "filters/elements.h"

namespace talvoro::testing {

struct El {
  uia::RawElement e;
  El(std::string role, std::string name, std::uint32_t depth, uia::Rect rect = {0, 0, 100, 20}) {
    static const uia::RoleSets sets = uia::build_role_sets();
    // Both lookups read role, so they must come before the move further down, which leaves the
    // string with unspecified content.
    e.interactive = sets.interactive_roles.contains(role);
    e.container = sets.container_roles.contains(role);
    e.role = std::move(role);
    e.name = std::move(name);
    e.depth = depth;
    e.rect = rect;
  }
  El& value(std::string v) {
    e.value = std::move(v);
    return *this;
  }
  El& state(std::string s) {
    e.states.push_back(std::move(s));
    return *this;
  }
  El& interactive(bool on = true) {
    e.interactive = on;
    return *this;
  }
  El& container(bool on = true) {
    e.container = on;
    return *this;
  }
  operator uia::RawElement() const { return e; }
};

inline std::vector<std::string> names_of(const std::vector<uia::RawElement>& list) {
  std::vector<std::string> out;
  for (const auto& e : list) out.push_back(e.name);
  return out;
}

}  // namespace talvoro::testing
