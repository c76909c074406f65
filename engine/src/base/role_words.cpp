#include "base/role_words.h"

#include <array>

namespace talvoro::uia {

namespace {

constexpr std::int32_t kFirstControlType = 50000;

constexpr std::array<std::string_view, 41> kWords = {
    "button",     "calendar", "checkbox", "combo",       "edit",     "link",     "image",
    "item",       "list",     "menu",     "menubar",     "menuitem", "progress", "radio",
    "scrollbar",  "slider",   "spinner",  "statusbar",   "tabs",     "tab",      "text",
    "toolbar",    "tooltip",  "tree",     "treeitem",    "custom",   "group",    "thumb",
    "grid",       "cell",     "doc",      "splitbutton", "window",   "pane",     "header",
    "headeritem", "table",    "titlebar", "separator",   "zoom",     "appbar",
};

}  // namespace

RoleWords uia_role_words() {
  RoleWords words;
  words.reserve(kWords.size());
  for (std::size_t i = 0; i < kWords.size(); ++i)
    words.emplace(kFirstControlType + std::int32_t(i), kWords[i]);
  return words;
}

std::string_view role_word(const RoleWords& words, std::int32_t control_type) {
  auto it = words.find(control_type);
  return it == words.end() ? std::string_view("custom") : it->second;
}

RoleSets build_role_sets() {
  RoleSets sets;
  sets.skipped_roles.words = {"separator", "thumb", "scrollbar"};
  sets.interactive_roles.words = {"button",   "checkbox",    "combo",      "edit",    "link", "item",
                                  "menuitem", "radio",       "slider",     "spinner", "tab",  "treeitem",
                                  "cell",     "splitbutton", "headeritem", "date"};
  sets.container_roles.words = {"window",    "pane",    "group",  "list",   "tree",    "menu",
                                "menubar",   "toolbar", "tabs",   "doc",    "grid",    "table",
                                "statusbar", "appbar",  "header", "custom", "titlebar"};
  sets.own_overlay_classes.words = {"talvoro_highlight", "talvoro_indicator"};
  return sets;
}

}  // namespace talvoro::uia
