#include "map/map_text.h"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "base/unicode.h"
#include "base/utf.h"
#include "os/env.h"

namespace talvoro::map {

namespace {

constexpr std::array<std::string_view, 13> kSizedRoles = {"doc",   "ocr",   "edit",  "list",   "tree",
                                                          "grid",  "pane",  "image", "table",  "group",
                                                          "window", "custom", "control"};
constexpr std::array<std::string_view, 5> kSummaryRowRoles = {"row", "listitem", "dataitem", "cell", "item"};
constexpr std::array<std::string_view, 6> kRowStateWords = {"checked",  "unchecked", "collapsed",
                                                            "selected", "expanded",  "disabled"};
constexpr std::size_t kOtherWindowsShown = 15;
constexpr std::size_t kProseChunkChars = 400;
constexpr std::size_t kProseSentenceChunkChars = 250;

template <std::size_t N>
bool in(const std::array<std::string_view, N>& set, std::string_view word) {
  return std::find(set.begin(), set.end(), word) != set.end();
}

bool has_text(std::string_view s) { return !trim(s).empty(); }

// Splits at runs of white space and joins the pieces with one blank.
std::string fold_white_space(std::string_view s) {
  std::string out;
  bool pending_blank = false;
  for (std::size_t pos = 0; pos < s.size();) {
    std::size_t start = pos;
    char32_t cp = next_code_point(s, pos);
    if (is_white_space(cp)) {
      pending_blank = !out.empty();
      continue;
    }
    if (pending_blank) out += ' ';
    pending_blank = false;
    out.append(s.substr(start, pos - start));
  }
  return out;
}

std::string fold_lower(std::string_view s) { return to_lower(fold_white_space(s)); }

std::string center_text(const MapRect& r) { return fmt::format("@{},{}", r.center_x(), r.center_y()); }

std::string row_states(const ElementRecord& e) {
  std::string out;
  for (const std::string& s : e.states) {
    if (!in(kRowStateWords, s)) continue;
    if (!out.empty()) out += ' ';
    out += s;
  }
  return out;
}

bool prose_candidate(const ElementRecord& e) {
  return !e.container && e.source == "uia" && has_text(e.name) &&
         (e.role == "link" || (e.role == "text" && !e.interactive));
}

bool same_line(const MapRect& prev, const MapRect& r) {
  return std::max(prev.top, r.top) < std::min(prev.bottom, r.bottom) && r.left - prev.right <= 300 &&
         r.right > prev.left - 300;
}

bool below_in_block(const MapRect& block, const MapRect& r) {
  return r.left < block.right && r.right > block.left && r.top >= block.top - 5 && r.top <= block.bottom + 45 &&
         r.left >= block.left - 40;
}

MapRect union_of(const MapRect& a, const MapRect& b) {
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

bool ends_with_any(std::string_view s, std::initializer_list<std::string_view> ends) {
  for (std::string_view e : ends) {
    if (s.size() >= e.size() && s.substr(s.size() - e.size()) == e) return true;
  }
  return false;
}

bool starts_with_any(std::string_view s, std::initializer_list<std::string_view> starts) {
  for (std::string_view p : starts) {
    if (s.substr(0, p.size()) == p) return true;
  }
  return false;
}

class WindowRenderer {
 public:
  WindowRenderer(const std::vector<const ElementRecord*>& group, bool with_query, std::size_t limit,
                 std::size_t& shown, std::vector<std::string>& lines)
      : group_(group), with_query_(with_query), limit_(limit), shown_(shown), lines_(lines) {}

  void run() {
    std::size_t i = 0;
    while (i < group_.size() && shown_ < limit_) {
      std::string indent(indent_for(*group_[i]), ' ');
      if (std::size_t n = prose_run(i, indent)) {
        i += n;
      } else if (std::size_t m = compact_row(i, indent)) {
        i += m;
      } else {
        plain_line(*group_[i], indent);
        ++shown_;
        ++i;
      }
    }
  }

 private:
  std::size_t indent_for(const ElementRecord& e) {
    if (with_query_) return 1;
    while (!depths_.empty() && depths_.back() >= e.depth) depths_.pop_back();
    std::size_t indent = 1 + depths_.size();
    if (e.container) depths_.push_back(e.depth);
    return indent;
  }

  // Runs of text and links become prose lines with the links inline; gives the run's length or 0.
  std::size_t prose_run(std::size_t i, const std::string& indent) {
    const ElementRecord& first = *group_[i];
    if (!prose_candidate(first)) return 0;
    if (auto prose = os::env_var("TALVORO_PROSE"); prose && *prose == "0") return 0;
    MapRect block = first.rect;
    std::size_t end = i + 1;
    for (; end < group_.size(); ++end) {
      const ElementRecord& e = *group_[end];
      if (!prose_candidate(e) || e.depth != first.depth || e.window != first.window) break;
      const MapRect& prev = group_[end - 1]->rect;
      if (!same_line(prev, e.rect) && !below_in_block(block, e.rect)) break;
      block = union_of(block, e.rect);
    }
    std::size_t n = end - i;
    bool any_text = false, any_other = false;
    for (std::size_t k = i; k < end; ++k) (group_[k]->role == "text" ? any_text : any_other) = true;
    if (n <= 2 || !any_text || !any_other) return 0;

    std::string chunk;
    const ElementRecord* chunk_first = nullptr;
    std::string last_plain_piece;
    auto flush = [&] {
      if (chunk_first) {
        lines_.push_back(fmt::format("{}{} text \"{}\" {}", indent, chunk_first->id, chunk, center_text(chunk_first->rect)));
      }
      chunk.clear();
      chunk_first = nullptr;
    };
    for (std::size_t k = i; k < end; ++k) {
      const ElementRecord& e = *group_[k];
      std::string piece = truncate_field(e.name, kProseChunkChars);
      bool bracketed = false;
      if (e.role == "link") {
        std::string text = piece;
        if (text.size() > 1 && text.front() == '[' && text.back() == ']') {
          text = text.substr(1, text.size() - 2);
          bracketed = true;
        }
        std::replace(text.begin(), text.end(), ']', ')');
        std::replace(text.begin(), text.end(), '[', '(');
        piece = fmt::format("[{}]({})", text, e.id);
      }
      bool attaches = bracketed || starts_with_any(piece, {",", ".", ";", ":", "!", "?", ")", "]", "»", "%"}) ||
                      ends_with_any(chunk, {"(", "[", "«"});
      if (!attaches && k != i) {
        std::size_t chars = utf8_length(chunk);
        if (chars >= kProseChunkChars ||
            (chars >= kProseSentenceChunkChars && ends_with_any(last_plain_piece, {".", "!", "?", ":"}))) {
          flush();
        }
      }
      if (!chunk_first) {
        chunk_first = &e;
      } else if (!attaches) {
        chunk += ' ';
      }
      chunk += piece;
      if (!bracketed) last_plain_piece = piece;
    }
    flush();
    shown_ += n;
    return n;
  }

  // A row with cells and controls becomes one line; gives the row's length with its children or 0.
  std::size_t compact_row(std::size_t i, const std::string& indent) {
    const ElementRecord& row = *group_[i];
    if (!in(kSummaryRowRoles, row.role) || !has_text(row.name) || row.container) return 0;
    std::size_t end = i + 1;
    while (end < group_.size() && group_[end]->window == row.window && group_[end]->depth > row.depth) ++end;
    std::size_t children = end - i - 1;
    std::size_t cells = 0;
    bool control = false;
    for (std::size_t k = i + 1; k < end; ++k) {
      const ElementRecord& c = *group_[k];
      if (c.role == "cell") ++cells;
      if (c.interactive && !in(kSummaryRowRoles, c.role)) control = true;
    }
    if (children <= 2 || cells <= 1 || !control) return 0;

    std::string row_name = fold_lower(row.name);
    std::vector<std::string> folded;
    for (std::size_t k = i + 1; k < end; ++k) folded.push_back(fold_lower(group_[k]->name));

    std::vector<std::string> parts;
    for (std::size_t k = i + 1; k < end; ++k) {
      const ElementRecord& c = *group_[k];
      const std::string& name = folded[k - i - 1];
      bool is_cell = (c.interactive && c.role == "cell") || (!c.interactive && (c.role == "cell" || c.role == "text"));
      if (c.interactive && (c.role == "row" || c.role == "listitem" || c.role == "dataitem" || c.role == "item")) continue;
      if (c.interactive && !is_cell) {
        std::string label;
        if (name.empty() || row_name.find(name) == std::string::npos) {
          label = c.name.empty() ? truncate_field(c.value, 40) : truncate_field(c.name, 40);
        }
        std::string part = c.id + " " + c.role;
        if (!label.empty()) part += " \"" + label + "\"";
        if (std::string states = row_states(c); !states.empty()) part += " " + states;
        parts.push_back(std::move(part));
      } else if (is_cell) {
        if (name.empty() || row_name.find(name) != std::string::npos) continue;
        bool inside_control = false;
        for (std::size_t o = i + 1; o < end; ++o) {
          if (o != k && group_[o]->interactive && folded[o - i - 1].find(name) != std::string::npos) {
            inside_control = true;
            break;
          }
        }
        if (!inside_control) parts.push_back("\"" + truncate_field(c.name, 40) + "\"");
      }
    }
    std::string line =
        fmt::format("{}{} {} \"{}\" {}", indent, row.id, row.role, truncate_field(row.name, 100), center_text(row.rect));
    if (std::string states = row_states(row); !states.empty()) line += " " + states;
    if (!parts.empty()) {
      line += " -> ";
      for (std::size_t p = 0; p < parts.size(); ++p) line += (p ? " · " : "") + parts[p];
    }
    lines_.push_back(std::move(line));
    shown_ += children + 1;
    return children + 1;
  }

  void plain_line(const ElementRecord& e, const std::string& indent) {
    std::string line = indent + e.id + " " + e.role;
    if (!e.name.empty()) line += " \"" + truncate_field(e.name, 100) + "\"";
    if (!e.value.empty()) line += " =\"" + truncate_field(e.value, 120) + "\"";
    line += " " + center_text(e.rect);
    if (in(kSizedRoles, e.role) || e.rect.width() > 400) line += fmt::format(" {}x{}", e.rect.width(), e.rect.height());
    for (const std::string& s : e.states) line += " " + s;
    lines_.push_back(std::move(line));
  }

  const std::vector<const ElementRecord*>& group_;
  bool with_query_;
  std::size_t limit_;
  std::size_t& shown_;
  std::vector<std::string>& lines_;
  std::vector<std::int64_t> depths_;
};

}  // namespace

std::string truncate_field(std::string_view text, std::size_t n) {
  std::string folded = fold_white_space(text);
  std::replace(folded.begin(), folded.end(), '"', '\'');
  if (utf8_length(folded) <= n) return folded;
  std::string out;
  std::size_t pos = 0;
  for (std::size_t kept = 0; kept + 1 < n; ++kept) append_utf8(out, next_code_point(folded, pos));
  out += "…";
  return out;
}

std::string map_window_line(const WindowRecord& w) {
  std::string line = fmt::format("{} \"{}\" {} {},{} {}x{}", w.id, truncate_field(w.title, 70), w.exe, w.rect.left,
                                 w.rect.top, w.rect.width(), w.rect.height());
  if (w.minimized) line += " minimized";
  if (w.foreground) line += " FOREGROUND";
  if (!w.note.empty()) line += " " + w.note;
  return line;
}

bool query_matches(std::string_view query, const ElementRecord& e) {
  if (to_lower(e.name).find(query) != std::string::npos) return true;
  if (!e.value.empty() && to_lower(e.value).find(query) != std::string::npos) return true;
  return e.role == query;
}

std::string render_map_text(const std::vector<WindowRecord>& windows, const std::vector<ElementRecord>& elements,
                            const MapTextArgs& args) {
  std::unordered_set<WindowHandle> matching;
  if (args.window) {
    std::string lowered = to_lower(*args.window);
    for (const WindowRecord& w : windows) {
      if (w.id == *args.window || to_lower(w.title).find(lowered) != std::string::npos) matching.insert(w.handle);
    }
    if (matching.empty()) return "";
  }
  std::string query = args.query ? to_lower(*args.query) : std::string();

  std::unordered_map<WindowHandle, std::vector<const ElementRecord*>> groups;
  std::size_t total = 0;
  for (const ElementRecord& e : elements) {
    if (args.window && !matching.contains(e.window)) continue;
    if (args.region) {
      const MapRect& r = *args.region;
      std::int64_t cx = e.rect.center_x(), cy = e.rect.center_y();
      if (cx < r.left || cx > r.right || cy < r.top || cy > r.bottom) continue;
    }
    if (args.filter == "interactive" && !e.interactive && !e.container && e.role != "ocr") continue;
    if (!query.empty() && !query_matches(query, e)) continue;
    groups[e.window].push_back(&e);
    ++total;
  }

  bool any_scanned = std::any_of(windows.begin(), windows.end(), [](const WindowRecord& w) { return w.scanned; });
  bool narrowed = args.region.has_value() || !query.empty();
  std::vector<std::string> lines;
  std::size_t shown = 0;
  for (const WindowRecord& w : windows) {
    if (args.window && !matching.contains(w.handle)) continue;
    auto group = groups.find(w.handle);
    if (group != groups.end()) {
      lines.push_back(map_window_line(w));
      WindowRenderer(group->second, !query.empty(), args.limit, shown, lines).run();
    } else if (w.scanned && !narrowed) {
      lines.push_back(map_window_line(w));
    }
  }
  if (shown < total) {
    lines.push_back(fmt::format(
        "… {} more elements not shown (narrow with query/window/region or raise limit)", total - shown));
  }
  if (!args.window && !narrowed) {
    std::string others;
    std::size_t count = 0;
    for (const WindowRecord& w : windows) {
      if (any_scanned && w.scanned) continue;
      if (count == kOtherWindowsShown) break;
      others += (count++ ? "; " : "") + map_window_line(w);
    }
    if (count) lines.push_back("other windows: " + others);
  }

  std::string out;
  for (std::size_t k = 0; k < lines.size(); ++k) out += (k ? "\n" : "") + lines[k];
  return out;
}

}  // namespace talvoro::map
