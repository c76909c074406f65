#pragma once
// Role words: the short words in which the map shows UI Automation control types, and the fixed
// word sets the walk and its filters decide by.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace talvoro::uia {

using RoleWords = std::unordered_map<std::int32_t, std::string_view>;

// Control types 50000 to 50040, one word each.
RoleWords uia_role_words();

// The word for a control type: the table's entry, "custom" for anything outside it.
std::string_view role_word(const RoleWords& words, std::int32_t control_type);

struct WordSet {
  std::unordered_set<std::string_view> words;
  bool contains(std::string_view w) const { return words.count(w) != 0; }
};

// The four fixed sets the worker builds once at set-up.
struct RoleSets {
  WordSet skipped_roles;
  WordSet interactive_roles;
  WordSet container_roles;
  WordSet own_overlay_classes;
};

RoleSets build_role_sets();

}  // namespace talvoro::uia
