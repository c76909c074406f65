#include "filters/element_filters.h"

#include "base/utf.h"
#include "filters/disambiguate.h"
#include "filters/text_rules.h"

namespace talvoro::filters {

namespace {

constexpr std::size_t kQueryLimit = 40;
constexpr std::size_t kFoldedValueLimit = 160;

bool is_direction_mark(char32_t cp) {
  return cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

void strip_direction_marks(std::string& text) {
  // The marks are three UTF-8 bytes beginning with 0xE2; most texts have none.
  if (text.find('\xE2') == std::string::npos) return;
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t at = pos;
    char32_t cp = next_code_point(text, pos);
    if (!is_direction_mark(cp)) out.append(text, at, pos - at);
  }
  text = std::move(out);
}

bool is_web_address(const std::optional<std::string>& value) {
  if (!value || value->size() <= 6) return false;
  return value->rfind("http://", 0) == 0 || value->rfind("https://", 0) == 0;
}

bool is_ascii_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

std::string short_link(const UrlParts& link, const std::optional<UrlParts>& page) {
  std::string query_part;
  if (!link.query.empty())
    query_part = utf8_length(link.query) > kQueryLimit ? std::string("?\u2026") : "?" + link.query;
  std::string fragment_part = link.fragment.empty() ? std::string() : "#" + link.fragment;
  std::string path_part = link.path.empty() ? std::string("/") : link.path;
  if (page && page->host == link.host) {
    if (link.path == page->path && link.query == page->query && !fragment_part.empty()) return fragment_part;
    return path_part + query_part + fragment_part;
  }
  std::string_view host = link.host;
  if (host.rfind("www.", 0) == 0) host.remove_prefix(4);
  return std::string(host) + path_part + query_part + fragment_part;
}

bool role_in(std::string_view role, std::initializer_list<std::string_view> roles) {
  for (auto r : roles)
    if (role == r) return true;
  return false;
}

std::string squeeze(std::string_view text) {
  std::string n = normalize_text(text);
  std::string out;
  out.reserve(n.size());
  for (char c : n)
    if (c != ' ') out.push_back(c);
  return out;
}

bool all_of_class(std::string_view text, std::size_t max, bool (*pred)(char)) {
  if (text.empty() || text.size() > max) return false;
  for (char c : text)
    if (!pred(c)) return false;
  return true;
}

bool is_capital(char c) {
  return c >= 'A' && c <= 'Z';
}

// R1: a list row reported as an item plus one text or edit per column folds into the item.
bool fold_item_row(std::vector<RawElement>& list, const TreeLinks& links, std::size_t i,
                   const std::string& nm, std::vector<bool>& marked) {
  const RawElement& item = list[i];
  if (!role_in(item.role, {"item", "treeitem"}) || nm.empty() || i + 1 >= links.ends[i]) return false;
  std::uint32_t child_depth = list[i + 1].depth;
  std::vector<std::size_t> children;
  for (std::size_t k = i + 1; k < links.ends[i]; ++k) {
    if (list[k].depth != child_depth) continue;
    if (!role_in(list[k].role, {"edit", "text"}) || !within_grown(item.rect, centre(list[k].rect)))
      return false;
    children.push_back(k);
  }
  if (children.size() < 2) return false;
  std::vector<std::string> parts;
  for (std::size_t k : children) {
    const RawElement& child = list[k];
    std::string text = trim_white(child.value.value_or(std::string()));
    if (text.empty() && child.role == "text") text = trim_white(child.name);
    if (!text.empty() && normalize_text(text) != nm) {
      if (child.name.empty() || child.role == "text")
        parts.push_back(text);
      else
        parts.push_back(child.name + ": " + text);
    }
    marked[k] = true;
  }
  if (!parts.empty() && (!item.value || item.value->empty())) {
    std::string joined;
    for (std::size_t p = 0; p < parts.size(); ++p) {
      if (p) joined += " \u00B7 ";
      joined += parts[p];
    }
    list[i].value = cut_chars(joined, kFoldedValueLimit);
  }
  return true;
}

// R2: an item whose name is only its content's names run together.
bool item_made_of_content(const std::vector<RawElement>& list, const TreeLinks& links, std::size_t i,
                          const std::string& nm, const std::vector<bool>& marked) {
  if (!role_in(list[i].role, {"item", "treeitem"}) || nm.empty()) return false;
  std::vector<std::string> names;
  for (std::size_t k = i + 1; k < links.ends[i]; ++k)
    if (!list[k].name.empty() && !marked[k]) names.push_back(squeeze(list[k].name));
  if (names.size() < 2) return false;
  std::string whole = squeeze(list[i].name);
  std::string concat;
  for (const auto& n : names) concat += n;
  if (whole == concat) return true;
  const std::string& first = names[0];
  return whole.rfind(first, 0) == 0 && whole.find(names[1]) != std::string::npos &&
         utf8_length(whole) > utf8_length(first);
}

// R3: an item or container that only repeats the name of the control inside it.
void fold_into_control(std::vector<RawElement>& list, const TreeLinks& links, std::size_t i,
                       const std::string& nm, const std::vector<std::string>& normalized,
                       std::vector<bool>& marked) {
  if (!role_in(list[i].role, {"tab", "item", "treeitem", "pane", "group", "custom"}) || nm.empty()) return;
  for (std::size_t j = i + 1; j < links.ends[i]; ++j) {
    if (marked[j]) continue;
    if (!role_in(list[j].role, {"tab", "link", "radio", "button", "checkbox", "menuitem", "splitbutton"}))
      continue;
    if (normalized[j] != nm) continue;
    if (list[j].role == list[i].role) return;
    for (const auto& s : list[i].states)
      if ((s == "collapsed" || s == "selected" || s == "expanded") && !list[j].has_state(s))
        list[j].states.push_back(s);
    marked[i] = true;
    return;
  }
}

bool is_sheet_label(const RawElement& e, bool spreadsheet) {
  if (!role_in(e.role, {"cell", "headeritem"}) || (e.value && !e.value->empty())) return false;
  if (is_cell_address(e.name)) return true;
  return spreadsheet && (all_of_class(e.name, 3, is_capital) || all_of_class(e.name, 7, is_ascii_digit));
}

bool is_decorative_image(const std::vector<RawElement>& list, const TreeLinks& links, std::size_t i,
                         const std::vector<bool>& marked) {
  const RawElement& e = list[i];
  if (e.role != "image" || !e.name.empty()) return false;
  if (!e.interactive) return true;
  Point c = centre(e.rect);
  std::size_t p = links.parents[i];
  if (p != kNoParent && !list[p].name.empty() && within_grown(list[p].rect, c)) return true;
  for (std::size_t k = i; k-- > 0;) {
    if (marked[k]) continue;
    return !list[k].name.empty() && within_grown(list[k].rect, c);
  }
  return false;
}

bool is_repeated_text(const std::vector<RawElement>& list, const TreeLinks& links, std::size_t i,
                      const std::vector<std::string>& normalized, const std::vector<bool>& marked) {
  const RawElement& e = list[i];
  if (e.role != "text" || e.name.empty()) return false;
  const std::string& nm = normalized[i];
  std::size_t parent = links.parents[i];
  std::size_t candidates[3] = {i > 0 ? i - 1 : kNoParent, i + 1 < list.size() ? i + 1 : kNoParent, parent};
  for (std::size_t c : candidates) {
    if (c == kNoParent || marked[c] || list[c].role == "text") continue;
    if (normalized[c] != nm) continue;
    // A container's own label as its later child is content, not a repeat.
    if (c == parent && (i == 0 || parent != i - 1) && list[c].container) continue;
    return true;
  }
  return false;
}

}  // namespace

TreeLinks tree_links(const std::vector<RawElement>& elements) {
  TreeLinks links;
  links.parents.assign(elements.size(), kNoParent);
  links.ends.assign(elements.size(), elements.size());
  std::vector<std::size_t> stack;
  for (std::size_t i = 0; i < elements.size(); ++i) {
    while (!stack.empty() && elements[stack.back()].depth >= elements[i].depth) {
      links.ends[stack.back()] = i;
      stack.pop_back();
    }
    links.parents[i] = stack.empty() ? kNoParent : stack.back();
    stack.push_back(i);
  }
  return links;
}

UrlParts split_url(std::string_view text) {
  UrlParts parts;
  if (auto hash = text.find('#'); hash != std::string_view::npos) {
    parts.fragment = std::string(text.substr(hash + 1));
    text = text.substr(0, hash);
  }
  if (auto q = text.find('?'); q != std::string_view::npos) {
    parts.query = std::string(text.substr(q + 1));
    text = text.substr(0, q);
  }
  std::string_view rest = text;
  auto colon = text.find(':');
  if (colon != std::string_view::npos && colon > 0 && is_ascii_letter(text[0])) {
    bool scheme_chars = true;
    for (std::size_t k = 0; k < colon; ++k) {
      char c = text[k];
      if (!is_ascii_letter(c) && !is_ascii_digit(c) && c != '+' && c != '-' && c != '.') scheme_chars = false;
    }
    if (scheme_chars) {
      for (std::size_t k = 0; k < colon; ++k) {
        char c = text[k];
        parts.scheme.push_back(c >= 'A' && c <= 'Z' ? char(c + 32) : c);
      }
      rest = text.substr(colon + 1);
    }
  }
  if (rest.rfind("//", 0) == 0) {
    rest.remove_prefix(2);
    auto slash = rest.find('/');
    parts.host = std::string(rest.substr(0, slash));
    if (slash != std::string_view::npos) parts.path = std::string(rest.substr(slash));
  } else {
    parts.path = std::string(rest);
  }
  return parts;
}

bool is_cell_address(std::string_view t) {
  if (t.size() < 5 || t[0] != '"') return false;
  std::size_t k = 1, letters = 0;
  while (k < t.size() && is_capital(t[k])) ++k, ++letters;
  if (letters < 1 || letters > 3 || k + 1 >= t.size() || t[k] != '"' || t[k + 1] != ' ') return false;
  std::string_view digits = t.substr(k + 2);
  return all_of_class(digits, 7, is_ascii_digit);
}

std::vector<RawElement> filter_elements(std::vector<RawElement> list) {
  if (list.size() < 2) return list;

  for (auto& e : list) {
    strip_direction_marks(e.name);
    if (e.value) strip_direction_marks(*e.value);
  }

  std::optional<UrlParts> page;
  for (const auto& e : list) {
    if (e.role == "doc" && is_web_address(e.value)) {
      page = split_url(*e.value);
      break;
    }
  }

  for (auto& e : list) {
    if (e.role != "link" || !is_web_address(e.value)) continue;
    UrlParts link = split_url(*e.value);
    if (!link.host.empty()) e.value = short_link(link, page);
  }

  TreeLinks links = tree_links(list);
  std::vector<bool> marked(list.size(), false);
  // Names change only in the disambiguation at the end, so one normalization each serves all rules.
  std::vector<std::string> normalized(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) normalized[i] = normalize_text(list[i].name);

  for (std::size_t i = 0; i < list.size(); ++i) {
    const std::string& nm = normalized[i];
    if (nm.empty()) continue;  // none of the three rules takes a nameless element
    if (fold_item_row(list, links, i, nm, marked)) continue;
    if (item_made_of_content(list, links, i, nm, marked)) {
      marked[i] = true;
      continue;
    }
    fold_into_control(list, links, i, nm, normalized, marked);
  }

  bool spreadsheet = false;
  for (const auto& e : list)
    if (e.role == "cell" && is_cell_address(e.name)) spreadsheet = true;

  for (std::size_t i = 0; i < list.size(); ++i) {
    if (marked[i]) continue;
    if (is_sheet_label(list[i], spreadsheet) || is_decorative_image(list, links, i, marked) ||
        is_repeated_text(list, links, i, normalized, marked))
      marked[i] = true;
  }

  std::vector<RawElement> kept;
  kept.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i)
    if (!marked[i]) kept.push_back(std::move(list[i]));
  return disambiguate_names(std::move(kept));
}

}  // namespace talvoro::filters
