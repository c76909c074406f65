/*
 * Renders the map as text for the agent: a title line per window, then its elements, then what was
 * left out. render_map_text first filters the elements and groups them by window, then goes
 * through the windows in their given order and lets a WindowRenderer write each group. The
 * renderer tries three forms at each position: a prose run, a one-line row, or a plain line. One
 * count of shown elements runs through all windows, so the limit holds for the whole text and not
 * per window.
 */
#include "map/map_text.h"

#include <span>

#include <algorithm>
#include <array>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "base/unicode.h"
#include "base/utf.h"
#include "map/element_text.h"
#include "ocrtext/lookalikes.h"
#include "os/env.h"

namespace talvoro::map {

namespace {

constexpr std::size_t kOtherWindowsShown = 15;
constexpr std::size_t kProseChunkChars = 400;
constexpr std::size_t kProseSentenceChunkChars = 250;

bool has_text(std::string_view s) {
  return !trim(s).empty();
}

std::string center_text(const MapRect& r) {
  return fmt::format("@{},{}", r.center_x(), r.center_y());
}

// Links qualify even when interactive, since prose shows them inline with their ids; interactive
// text does not.
bool prose_candidate(const ElementRecord& e) {
  return !e.container && e.source == "uia" && (e.role == "link" || (e.role == "text" && !e.interactive)) &&
         has_text(e.name);
}

// The two must overlap in height, and the gap to the right may be 300 at most: after an element
// ending at x 200, one starting at 500 still joins and one at 501 does not.
bool same_line(const MapRect& prev, const MapRect& r) {
  return std::max(prev.top, r.top) < std::min(prev.bottom, r.bottom) && r.left - prev.right <= 300 &&
         r.right > prev.left - 300;
}

// Catches a wrapped line: it must overlap the block in width and start no more than 45 below its
// bottom. With a block ending at y 30, a top of 75 joins and 76 does not.
bool below_in_block(const MapRect& block, const MapRect& r) {
  return r.left < block.right && r.right > block.left && r.top >= block.top - 5 &&
         r.top <= block.bottom + 45 && r.left >= block.left - 40;
}

MapRect union_of(const MapRect& a, const MapRect& b) {
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
          std::max(a.bottom, b.bottom)};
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
  // The group, the count and the lines are held by reference and must outlive the renderer; the
  // last two carry on from window to window.
  WindowRenderer(const std::vector<const ElementRecord*>& group, bool with_query, std::size_t limit,
                 std::size_t& shown, std::vector<std::string>& lines)
      : group_(group), with_query_(with_query), limit_(limit), shown_(shown), lines_(lines) {}

  // The limit is checked only between steps, and a run or row is written whole. With a limit of 10
  // and 9 shown, a run of 5 still appears and brings the count to 14.
  void run() {
    std::size_t i = 0;
    while (i < group_.size() && shown_ < limit_) {
      // Called once per step, for its first element only. Children swallowed by a compact row need
      // no entry in depths_, as the next element is no deeper than the row and would have popped
      // them.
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
    // Query matches come without their ancestors, so nesting would mislead and all get the same
    // indent.
    if (with_query_) return 1;
    while (!depths_.empty() && depths_.back() >= e.depth) depths_.pop_back();
    // Counts open containers, not tree levels: below a container at depth 0, an element at depth 3
    // is indented by 2.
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
      // The block grows with each element, so the next line is measured against the whole
      // paragraph and not just the last piece.
      block = union_of(block, e.rect);
    }
    std::size_t n = end - i;
    bool any_text = false, any_other = false;
    for (std::size_t k = i; k < end; ++k) (group_[k]->role == "text" ? any_text : any_other) = true;
    // A run needs at least three elements and both kinds: two texts and a link qualify, three
    // links do not. On 0 the caller tries the other forms for this element.
    if (n <= 2 || !any_text || !any_other) return 0;

    std::string chunk;
    const ElementRecord* chunk_first = nullptr;
    std::string last_plain_piece;
    auto flush = [&] {
      if (chunk_first) {
        // The line carries the id and centre of its first piece only; links keep their own ids
        // inside the text.
        lines_.push_back(fmt::format("{}{} text \"{}\" {}", indent, chunk_first->id, chunk,
                                     center_text(chunk_first->rect)));
      }
      chunk.clear();
      chunk_first = nullptr;
    };
    for (std::size_t k = i; k < end; ++k) {
      const ElementRecord& e = *group_[k];
      std::string piece = clip_text(e.name, kProseChunkChars);
      bool bracketed = false;
      if (e.role == "link") {
        std::string text = piece;
        // A name such as "[1]" already has brackets. They are taken off here so that the link
        // reads "[1](13.7)" and not with doubled ones.
        if (text.size() > 1 && text.front() == '[' && text.back() == ']') {
          text = text.substr(1, text.size() - 2);
          bracketed = true;
        }
        // Inner brackets become parentheses, so the outer pair alone marks where the link text
        // ends.
        std::replace(text.begin(), text.end(), ']', ')');
        std::replace(text.begin(), text.end(), '[', '(');
        piece = fmt::format("[{}]({})", text, e.id);
      }
      // These pieces join without a space: bracketed links, closing punctuation, and whatever
      // follows an opening bracket.
      bool attaches = bracketed ||
                      starts_with_any(piece, {",", ".", ";", ":", "!", "?", ")", "]", "»", "%"}) ||
                      ends_with_any(chunk, {"(", "[", "«"});
      if (!attaches && k != i) {
        std::size_t chars = utf8_length(chunk);
        // A chunk breaks at 400 characters, or from 250 on when a sentence has just ended: at 260,
        // "Done." breaks and "Done" goes on. An attached piece never starts a new chunk, so a
        // chunk can grow past 400.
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
      // Bracketed links are passed over, so "Done." followed by "[1]" still counts as the end of a
      // sentence.
      if (!bracketed) last_plain_piece = piece;
    }
    flush();
    // Counts elements, not lines, to stay comparable with the limit and with the total in
    // render_map_text.
    shown_ += n;
    return n;
  }

  // A row with cells and controls becomes one line; gives the row's length with its children or 0.
  std::size_t compact_row(std::size_t i, const std::string& indent) {
    const ElementRecord& row = *group_[i];
    // A container is refused because indent_for has already opened a level for it, and its
    // children are to be listed below it.
    if (!is_summary_row_role(row.role) || !has_text(row.name) || row.container) return 0;
    std::size_t end = i + 1;
    while (end < group_.size() && group_[end]->window == row.window && group_[end]->depth > row.depth) ++end;
    std::span<const ElementRecord* const> children(group_.data() + i + 1, end - i - 1);
    if (!row_has_cells_and_control(children)) return 0;
    lines_.push_back(indent + row_summary(row, children));
    shown_ += children.size() + 1;
    return children.size() + 1;
  }

  void plain_line(const ElementRecord& e, const std::string& indent) {
    lines_.push_back(indent + element_brief(e));
  }

  const std::vector<const ElementRecord*>& group_;
  bool with_query_;
  std::size_t limit_;
  std::size_t& shown_;
  std::vector<std::string>& lines_;
  // Depths of the open containers, strictly increasing from bottom to top, because indent_for pops
  // every entry that is not smaller first.
  std::vector<std::int64_t> depths_;
};

}  // namespace

std::string map_window_line(const WindowRecord& w) {
  std::string line = fmt::format("{} \"{}\" {} {},{} {}x{}", w.id, clip_text(w.title, 70), w.exe, w.rect.left,
                                 w.rect.top, w.rect.width(), w.rect.height());
  if (w.minimized) line += " minimized";
  if (w.foreground) line += " FOREGROUND";
  if (!w.note.empty()) line += " " + w.note;
  return line;
}

// The query must already be lower case, since only name and value are lowered here. The role has
// to match as a whole: "butt" does not find a button by its role.
bool query_matches(std::string_view query, const ElementRecord& e) {
  const std::string name = to_lower(e.name);
  if (name.find(query) != std::string::npos) return true;
  const std::string value = e.value.empty() ? std::string() : to_lower(e.value);
  if (!value.empty() && value.find(query) != std::string::npos) return true;
  if (e.role == query) return true;
  // Then with look-alike letters of the two scripts taken as one.
  const std::string folded = ocrtext::fold_lookalikes(query);
  if (ocrtext::fold_lookalikes(name).find(folded) != std::string::npos) return true;
  return !value.empty() && ocrtext::fold_lookalikes(value).find(folded) != std::string::npos;
}

std::string render_map_text(const std::vector<WindowRecord>& windows,
                            const std::vector<ElementRecord>& elements, const MapTextArgs& args) {
  std::unordered_set<WindowHandle> matching;
  if (args.window) {
    std::string lowered = to_lower(*args.window);
    for (const WindowRecord& w : windows) {
      // The id must match exactly, the title only in part and in any case. So "w1" does not pick
      // w13 by id, but does pick a window with "w1" in its title.
      if (w.id == *args.window || to_lower(w.title).find(lowered) != std::string::npos)
        matching.insert(w.handle);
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
      // An element belongs to the region when its centre does, edges included; one that merely
      // reaches into it is left out.
      std::int64_t cx = e.rect.center_x(), cy = e.rect.center_y();
      if (cx < r.left || cx > r.right || cy < r.top || cy > r.bottom) continue;
    }
    // Containers pass the filter so that the interactive elements inside them keep their
    // indentation.
    if (args.filter == "interactive" && !e.interactive && !e.container && e.role != "ocr") continue;
    if (!query.empty() && !query_matches(query, e)) continue;
    groups[e.window].push_back(&e);
    ++total;
  }

  bool any_scanned =
      std::any_of(windows.begin(), windows.end(), [](const WindowRecord& w) { return w.scanned; });
  bool narrowed = args.region.has_value() || !query.empty();
  std::vector<std::string> lines;
  std::size_t shown = 0;
  for (const WindowRecord& w : windows) {
    if (args.window && !matching.contains(w.handle)) continue;
    auto group = groups.find(w.handle);
    if (group != groups.end()) {
      lines.push_back(map_window_line(w));
      // Once the limit is reached, later windows with matches still get their title line, but no
      // elements.
      WindowRenderer(group->second, !query.empty(), args.limit, shown, lines).run();
    } else if (w.scanned && !narrowed) {
      // A scanned window without elements is named too, unless a query or region explains why it
      // is empty.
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
      // The list stops after 15 windows without saying how many remain.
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
