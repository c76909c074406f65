#include "map/element_text.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <vector>

#include <fmt/format.h>

#include "base/unicode.h"
#include "base/utf.h"

namespace talvoro::map {

namespace {

constexpr std::array<std::string_view, 13> kSizedRoles = {"doc",    "ocr",    "edit",   "list",  "tree",
                                                          "grid",   "pane",   "image",  "table", "group",
                                                          "window", "custom", "control"};
constexpr std::array<std::string_view, 5> kSummaryRowRoles = {"row", "listitem", "dataitem", "cell", "item"};
constexpr std::array<std::string_view, 7> kListContainerRoles = {"list", "tree",    "grid", "menu",
                                                                 "tabs", "menubar", "table"};
constexpr std::array<std::string_view, 7> kListItemRoles = {"row",      "tab",      "item",    "tabitem",
                                                            "listitem", "treeitem", "menuitem"};
constexpr std::array<std::string_view, 6> kRowStateWords = {"checked",  "unchecked", "collapsed",
                                                            "selected", "expanded",  "disabled"};
constexpr std::array<std::string_view, 6> kItemStateWords = {"focus",    "checked",  "selected",
                                                             "expanded", "disabled", "collapsed"};

template <std::size_t N>
bool in(const std::array<std::string_view, N>& set, std::string_view word) {
  return std::find(set.begin(), set.end(), word) != set.end();
}

template <std::size_t N>
std::string filtered_states(const ElementRecord& e, const std::array<std::string_view, N>& set,
                            std::string_view sep) {
  std::string out;
  for (const std::string& s : e.states) {
    if (!in(set, s)) continue;
    if (!out.empty()) out += sep;
    out += s;
  }
  return out;
}

bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

}  // namespace

namespace {

// Plain ASCII that is already folded, has no quotes and fits: the common case, kept as it is.
bool fits_as_it_is(std::string_view text, std::size_t limit) {
  if (text.size() > limit) return false;
  if (!text.empty() && (text.front() == ' ' || text.back() == ' ')) return false;
  char prev = 0;
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    if (u >= 0x80 || c == '"' || (u >= 0x09 && u <= 0x0D) || (u >= 0x1C && u <= 0x1F) ||
        (c == ' ' && prev == ' ')) {
      return false;
    }
    prev = c;
  }
  return true;
}

}  // namespace

std::string clip_text(std::string_view text, std::size_t limit) {
  if (fits_as_it_is(text, limit)) return std::string(text);
  std::string folded = collapse_white_space(text);
  std::replace(folded.begin(), folded.end(), '"', '\'');
  if (utf8_length(folded) <= limit) return folded;
  std::string out;
  std::size_t pos = 0;
  for (std::size_t kept = 0; kept + 1 < limit; ++kept) append_utf8(out, next_code_point(folded, pos));
  out += "…";
  return out;
}

std::string fold_words(std::string_view text) {
  return to_lower(collapse_white_space(text));
}

bool is_sized_role(std::string_view role) {
  return in(kSizedRoles, role);
}
bool is_summary_row_role(std::string_view role) {
  return in(kSummaryRowRoles, role);
}
bool is_list_container_role(std::string_view role) {
  return in(kListContainerRoles, role);
}
bool is_list_item_role(std::string_view role) {
  return in(kListItemRoles, role);
}

std::string element_brief(const ElementRecord& e) {
  std::string out;
  out.reserve(e.id.size() + e.role.size() + e.name.size() + e.value.size() + 32);
  out.append(e.id).append(" ").append(e.role);
  if (!e.name.empty()) out.append(" \"").append(clip_text(e.name, 100)).append("\"");
  if (!e.value.empty()) out.append(" =\"").append(clip_text(e.value, 120)).append("\"");
  auto to = std::back_inserter(out);
  fmt::format_to(to, " @{},{}", e.rect.center_x(), e.rect.center_y());
  if (is_sized_role(e.role) || e.rect.width() > 400)
    fmt::format_to(to, " {}x{}", e.rect.width(), e.rect.height());
  for (const std::string& s : e.states) out.append(" ").append(s);
  return out;
}

std::string list_item_text(const ElementRecord& e) {
  std::string out = fmt::format("\"{}\" {}", clip_text(e.name.empty() ? e.value : e.name, 40), e.id);
  if (std::string states = filtered_states(e, kItemStateWords, ","); !states.empty())
    out += " [" + states + "]";
  return out;
}

bool row_has_cells_and_control(std::span<const ElementRecord* const> children) {
  std::size_t cells = 0;
  bool control = false;
  for (const ElementRecord* c : children) {
    if (c->role == "cell") ++cells;
    if (c->interactive && !is_summary_row_role(c->role)) control = true;
  }
  return children.size() > 2 && cells > 1 && control;
}

std::string row_summary(const ElementRecord& row, std::span<const ElementRecord* const> children) {
  std::string row_name = fold_words(row.name);
  std::vector<std::string> folded;
  folded.reserve(children.size());
  for (const ElementRecord* c : children) folded.push_back(fold_words(c->name));

  std::vector<std::string> parts;
  for (std::size_t k = 0; k < children.size(); ++k) {
    const ElementRecord& c = *children[k];
    const std::string& name = folded[k];
    if (c.interactive && !is_summary_row_role(c.role)) {
      std::string part = c.id + " " + c.role;
      if (name.empty() || !contains(row_name, name)) {
        std::string label = clip_text(c.name.empty() ? c.value : c.name, 40);
        if (!label.empty()) part += " \"" + label + "\"";
      }
      if (std::string states = filtered_states(c, kRowStateWords, " "); !states.empty()) part += " " + states;
      parts.push_back(std::move(part));
      continue;
    }
    bool is_cell = c.role == "cell" || (c.role == "text" && !c.interactive);
    if (!is_cell || name.empty() || contains(row_name, name)) continue;
    bool repeated = false;
    for (std::size_t o = 0; o < children.size() && !repeated; ++o) {
      repeated = o != k && children[o]->interactive && contains(folded[o], name);
    }
    if (!repeated) parts.push_back("\"" + clip_text(c.name, 40) + "\"");
  }

  std::string out = fmt::format("{} {} \"{}\" @{},{}", row.id, row.role, clip_text(row.name, 100),
                                row.rect.center_x(), row.rect.center_y());
  if (std::string states = filtered_states(row, kRowStateWords, " "); !states.empty()) out += " " + states;
  if (!parts.empty()) {
    out += " -> ";
    for (std::size_t p = 0; p < parts.size(); ++p) out += (p ? " · " : "") + parts[p];
  }
  return out;
}

}  // namespace talvoro::map
