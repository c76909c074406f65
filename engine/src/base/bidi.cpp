#include "base/bidi.h"

#include <algorithm>
#include <optional>

#include "base/bidi_table.h"
#include "base/utf.h"

namespace talvoro {

namespace {

using C = BidiClass;

// Marks of explicit embeddings and isolates, and boundary neutrals: removed before the rules run
// (the algorithm's X9), given their neighbour's level afterwards.
bool takes_no_part(C c) {
  switch (c) {
    case C::BN:
    case C::LRE:
    case C::LRO:
    case C::RLE:
    case C::RLO:
    case C::PDF:
      return true;
    default:
      return false;
  }
}

// Neutral and isolate classes of the rules N1 and N2.
bool neutral(C c) {
  switch (c) {
    case C::B:
    case C::S:
    case C::WS:
    case C::ON:
    case C::LRI:
    case C::RLI:
    case C::FSI:
    case C::PDI:
      return true;
    default:
      return false;
  }
}

bool right_to_left(C c) {
  return c == C::R || c == C::AL;
}

// The strong direction a class stands for in the neutral and bracket rules: numbers run right to left.
std::optional<C> strong_for_neutrals(C c) {
  if (c == C::L) return C::L;
  if (c == C::R || c == C::AL || c == C::EN || c == C::AN) return C::R;
  return std::nullopt;
}

const bidi_tables::Bracket* bracket_of(char32_t cp) {
  auto it = std::lower_bound(bidi_tables::kBrackets.begin(), bidi_tables::kBrackets.end(), cp,
                             [](const bidi_tables::Bracket& b, char32_t c) { return b.code < c; });
  return it != bidi_tables::kBrackets.end() && it->code == cp ? &*it : nullptr;
}

// The angle brackets U+2329 and U+232A are canonically the same as U+3008 and U+3009.
char32_t canonical_bracket(char32_t cp) {
  if (cp == 0x2329) return 0x3008;
  if (cp == 0x232A) return 0x3009;
  return cp;
}

// The rule N0: a bracket pair takes the embedding direction when the text inside it has a strong
// character of that direction; the other direction when only that one is inside and the context
// before the pair agrees.
void resolve_brackets(std::span<const char32_t> text, const std::vector<std::size_t>& run,
                      std::vector<C>& types, const std::vector<C>& original, C embedding, C sos) {
  struct Open {
    char32_t closing;
    std::size_t at;  // in `run`
  };
  constexpr std::size_t kStackDepth = 63;
  std::vector<Open> stack;
  std::vector<std::pair<std::size_t, std::size_t>> pairs;
  for (std::size_t k = 0; k < run.size(); ++k) {
    const std::size_t i = run[k];
    if (types[i] != C::ON) continue;
    const bidi_tables::Bracket* b = bracket_of(text[i]);
    if (!b) continue;
    if (b->opening) {
      if (stack.size() == kStackDepth) break;
      stack.push_back({canonical_bracket(b->pair), k});
      continue;
    }
    for (std::size_t s = stack.size(); s-- > 0;)
      if (stack[s].closing == canonical_bracket(text[i])) {
        pairs.emplace_back(stack[s].at, k);
        stack.resize(s);
        break;
      }
  }
  std::sort(pairs.begin(), pairs.end());
  const C opposite = embedding == C::L ? C::R : C::L;
  for (auto [open, close] : pairs) {
    bool same = false, other = false;
    for (std::size_t k = open + 1; k < close; ++k)
      if (auto s = strong_for_neutrals(types[run[k]])) (*s == embedding ? same : other) = true;
    std::optional<C> chosen;
    if (same) {
      chosen = embedding;
    } else if (other) {
      C before = sos;
      for (std::size_t k = open; k-- > 0;)
        if (auto s = strong_for_neutrals(types[run[k]])) {
          before = *s;
          break;
        }
      chosen = before == opposite ? opposite : embedding;
    }
    if (!chosen) continue;
    for (std::size_t at : {open, close}) {
      types[run[at]] = *chosen;
      // Marks on a bracket follow it.
      for (std::size_t k = at + 1; k < run.size() && original[run[k]] == C::NSM; ++k) types[run[k]] = *chosen;
    }
  }
}

}  // namespace

BidiClass bidi_class(char32_t cp) {
  auto it = std::upper_bound(bidi_tables::kClasses.begin(), bidi_tables::kClasses.end(), cp,
                             [](char32_t c, const bidi_tables::ClassRange& r) { return c < r.first; });
  if (it == bidi_tables::kClasses.begin()) return C::L;
  --it;
  return cp <= it->last ? static_cast<C>(it->bidi_class) : C::L;
}

char32_t bidi_mirror(char32_t cp) {
  auto it = std::lower_bound(bidi_tables::kMirrors.begin(), bidi_tables::kMirrors.end(), cp,
                             [](const bidi_tables::CodePair& p, char32_t c) { return p.code < c; });
  return it != bidi_tables::kMirrors.end() && it->code == cp ? it->other : cp;
}

BidiLine bidi_line(std::span<const char32_t> text, BaseDirection base) {
  const std::size_t n = text.size();
  std::vector<C> original(n);
  for (std::size_t i = 0; i < n; ++i) original[i] = bidi_class(text[i]);

  BidiLine out;
  if (base == BaseDirection::RightToLeft) {
    out.paragraph_level = 1;
  } else if (base == BaseDirection::Auto) {
    for (C c : original)
      if (c == C::L || right_to_left(c)) {
        out.paragraph_level = c == C::L ? 0 : 1;
        break;
      }
  }
  const std::uint8_t level = out.paragraph_level;
  const C embedding = level % 2 ? C::R : C::L;
  const C sos = embedding, eos = embedding;

  // The one run of the line: every character that takes part.
  std::vector<std::size_t> run;
  for (std::size_t i = 0; i < n; ++i)
    if (!takes_no_part(original[i])) run.push_back(i);
  std::vector<C> types = original;
  auto type_at = [&](std::size_t k) -> C& { return types[run[k]]; };
  const std::size_t m = run.size();

  // W1: a mark takes the class of what it is on.
  for (std::size_t k = 0; k < m; ++k)
    if (type_at(k) == C::NSM) {
      const C prev = k == 0 ? sos : type_at(k - 1);
      type_at(k) = prev == C::LRI || prev == C::RLI || prev == C::FSI || prev == C::PDI ? C::ON : prev;
    }
  // W2, W3: European digits after Arabic letters are Arabic numbers; Arabic letters are R.
  {
    C last_strong = sos;
    for (std::size_t k = 0; k < m; ++k) {
      C& t = type_at(k);
      if (t == C::L || t == C::R || t == C::AL) last_strong = t;
      if (t == C::EN && last_strong == C::AL) t = C::AN;
    }
    for (std::size_t k = 0; k < m; ++k)
      if (type_at(k) == C::AL) type_at(k) = C::R;
  }
  // W4: one separator between two numbers of a kind joins them.
  for (std::size_t k = 1; k + 1 < m; ++k) {
    const C t = type_at(k), a = type_at(k - 1), b = type_at(k + 1);
    if (t == C::ES && a == C::EN && b == C::EN) type_at(k) = C::EN;
    if (t == C::CS && a == b && (a == C::EN || a == C::AN)) type_at(k) = a;
  }
  // W5: terminators beside European numbers ("$", "%") belong to them.
  for (std::size_t k = 0; k < m;) {
    if (type_at(k) != C::ET) {
      ++k;
      continue;
    }
    std::size_t end = k;
    while (end < m && type_at(end) == C::ET) ++end;
    const bool beside = (k > 0 && type_at(k - 1) == C::EN) || (end < m && type_at(end) == C::EN);
    if (beside)
      for (std::size_t j = k; j < end; ++j) type_at(j) = C::EN;
    k = end;
  }
  // W6: separators and terminators left over are neutral.
  for (std::size_t k = 0; k < m; ++k) {
    C& t = type_at(k);
    if (t == C::ES || t == C::ET || t == C::CS) t = C::ON;
  }
  // W7: European numbers in left-to-right text are left to right.
  {
    C last_strong = sos;
    for (std::size_t k = 0; k < m; ++k) {
      C& t = type_at(k);
      if (t == C::L || t == C::R) last_strong = t;
      if (t == C::EN && last_strong == C::L) t = C::L;
    }
  }
  resolve_brackets(text, run, types, original, embedding, sos);
  // N1, N2: neutrals between two strong sides of one direction take it; the rest the embedding's.
  for (std::size_t k = 0; k < m;) {
    if (!neutral(type_at(k))) {
      ++k;
      continue;
    }
    std::size_t end = k;
    while (end < m && neutral(type_at(end))) ++end;
    const C before = k == 0 ? sos : strong_for_neutrals(type_at(k - 1)).value_or(embedding);
    const C after = end == m ? eos : strong_for_neutrals(type_at(end)).value_or(embedding);
    const C chosen = before == after ? before : embedding;
    for (std::size_t j = k; j < end; ++j) type_at(j) = chosen;
    k = end;
  }

  // I1, I2: the implicit levels.
  out.levels.assign(n, level);
  for (std::size_t i : run) {
    const C t = types[i];
    std::uint8_t l = level;
    if (level % 2 == 0) {
      if (t == C::R) l += 1;
      if (t == C::AN || t == C::EN) l += 2;
    } else if (t == C::L || t == C::EN || t == C::AN) {
      l += 1;
    }
    out.levels[i] = l;
  }
  // L1: segment and paragraph separators, and the white space before them and at the end of the
  // line, go back to the paragraph's level. Characters that take no part go with their neighbours.
  auto trailing_white = [&](C c) {
    return c == C::WS || c == C::FSI || c == C::LRI || c == C::RLI || c == C::PDI || takes_no_part(c);
  };
  for (std::size_t i = n; i-- > 0;) {
    if (!trailing_white(original[i])) break;
    out.levels[i] = level;
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (original[i] != C::S && original[i] != C::B) continue;
    out.levels[i] = level;
    for (std::size_t j = i; j-- > 0 && trailing_white(original[j]);) out.levels[j] = level;
  }
  for (std::size_t i = 0; i < n; ++i)
    if (takes_no_part(original[i])) out.levels[i] = i == 0 ? level : out.levels[i - 1];

  // L2: from the highest level down to the lowest odd one, reverse every run at that level or above.
  out.visual.resize(n);
  for (std::size_t i = 0; i < n; ++i) out.visual[i] = i;
  if (n == 0) return out;
  const std::uint8_t highest = *std::max_element(out.levels.begin(), out.levels.end());
  std::uint8_t lowest_odd = 255;
  for (std::uint8_t l : out.levels)
    if (l % 2) lowest_odd = std::min(lowest_odd, l);
  for (int l = highest; l >= lowest_odd && l > 0; --l)
    for (std::size_t i = 0; i < n;) {
      if (out.levels[out.visual[i]] < l) {
        ++i;
        continue;
      }
      std::size_t end = i;
      while (end < n && out.levels[out.visual[end]] >= l) ++end;
      std::reverse(out.visual.begin() + static_cast<std::ptrdiff_t>(i),
                   out.visual.begin() + static_cast<std::ptrdiff_t>(end));
      i = end;
    }
  return out;
}

bool has_right_to_left(std::u32string_view text) {
  for (char32_t cp : text)
    if (cp >= 0x590) {
      const C c = bidi_class(cp);
      if (right_to_left(c) || c == C::AN) return true;
    }
  return false;
}

std::u32string visual_line(std::u32string_view text) {
  if (!has_right_to_left(text)) return std::u32string(text);
  const BidiLine line = bidi_line(text);
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t i : line.visual) out += line.levels[i] % 2 ? bidi_mirror(text[i]) : text[i];
  return out;
}

std::string visual_line_utf8(std::string_view utf8) {
  std::u32string cps;
  bool any = false;
  for (std::size_t pos = 0; pos < utf8.size();) {
    const char32_t cp = next_code_point(utf8, pos);
    any = any || cp >= 0x590;
    cps.push_back(cp);
  }
  if (!any || !has_right_to_left(cps)) return std::string(utf8);
  std::string out;
  out.reserve(utf8.size());
  for (char32_t cp : visual_line(cps)) append_utf8(out, cp);
  return out;
}

}  // namespace talvoro
