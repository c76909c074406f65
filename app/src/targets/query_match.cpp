// Finding the element a text query names, and the UI Automation re-checks around it.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <tuple>

#include <fmt/core.h>

#include "base/quoting.h"
#include "base/unicode.h"
#include "base/utf.h"
#include "config/element_source.h"
#include "map/element_text.h"
#include "map/freshness.h"
#include "map/scan.h"
#include "ocrtext/lookalikes.h"
#include "targets/target.h"
#include "targets/uia_job.h"

namespace talvoro::act {

namespace {

using std::chrono::duration;
using std::chrono::duration_cast;
using std::chrono::nanoseconds;
using Seconds = duration<double>;

constexpr double kLongestWait = 30.0;
constexpr auto kScrollJobTimeout = std::chrono::seconds(6);
constexpr auto kOffscreenJobTimeout = std::chrono::seconds(1);
constexpr auto kLongestChangeWait = std::chrono::milliseconds(500);

bool contains(std::string_view text, std::string_view needle) {
  return text.find(needle) != std::string_view::npos;
}

// q with every apostrophe as a double quote, when it has one.
std::optional<std::string> quote_variant(std::string_view q) {
  if (!contains(q, "'")) return std::nullopt;
  std::string out(q);
  std::replace(out.begin(), out.end(), '\'', '"');
  return out;
}

// The foreground window unless the agent acts in another program's window that shows elements.
map::WindowHandle preferred_window(Engine& engine, const map::EngineState& state) {
  map::WindowHandle f = state.info->fg;
  map::WindowHandle a = map::acted_window(engine);
  if (a == 0 || a == f) return f;
  bool a_shows = std::any_of(state.info->elements.begin(), state.info->elements.end(),
                             [&](const LiveElement& e) { return e.window == a; });
  if (!a_shows) return f;
  const map::WindowRecord* fr = nullptr;
  const map::WindowRecord* ar = nullptr;
  for (const map::WindowRecord& w : state.map.windows) {
    if (w.handle == f) fr = &w;
    if (w.handle == a) ar = &w;
  }
  if (!ar || !fr || fr->exe.empty()) return a;
  return to_lower(fr->exe) == to_lower(ar->exe) ? f : a;
}

struct Candidate {
  std::tuple<bool, bool, bool, bool, bool, bool, bool, std::int64_t> key;
  const LiveElement* element;
};

// Folded, names and query are compared with their look-alike letters in one script.
std::vector<LiveElement> match_query_locked(Engine& engine, std::string_view q,
                                            std::span<const std::string_view> roles, bool folded) {
  const map::EngineState& state = engine.state;
  if (!state.info) return {};
  map::WindowHandle preferred = preferred_window(engine, state);
  auto [sw, sh] = engine.ports.screen_size();
  double half_screen = static_cast<double>(sw) * static_cast<double>(sh) * 0.5;
  std::vector<Candidate> found;
  const std::string folded_q = folded ? ocrtext::fold_lookalikes(q) : std::string();
  if (folded) q = folded_q;
  for (const LiveElement& e : state.info->elements) {
    std::string name = to_lower(e.name);
    std::string value = to_lower(e.value.value_or(std::string()));
    if (folded) {
      name = ocrtext::fold_lookalikes(name);
      value = ocrtext::fold_lookalikes(value);
    }
    if (!contains(name, q) && !contains(value, q)) continue;
    std::int64_t area = static_cast<std::int64_t>(e.rect.right - e.rect.left) *
                        static_cast<std::int64_t>(e.rect.bottom - e.rect.top);
    if (static_cast<double>(area) > half_screen) continue;
    if (area < 2) area = 1;
    bool wanted = std::find(roles.begin(), roles.end(), e.role) != roles.end();
    found.push_back(Candidate{{wanted, name == q, name.starts_with(q), value == q, e.window == preferred,
                               e.interactive, !e.container, -area},
                              &e});
  }
  std::stable_sort(found.begin(), found.end(),
                   [](const Candidate& a, const Candidate& b) { return a.key > b.key; });
  std::vector<LiveElement> out;
  out.reserve(found.size());
  for (const Candidate& c : found) out.push_back(*c.element);
  return out;
}

std::vector<LiveElement> match_either(Engine& engine, std::string_view q,
                                      const std::optional<std::string>& q2,
                                      std::span<const std::string_view> roles) {
  std::vector<LiveElement> found = match_query(engine, q, roles);
  if (found.empty() && q2) found = match_query(engine, *q2, roles);
  if (!found.empty()) return found;
  std::lock_guard lock(engine.state_lock);
  found = match_query_locked(engine, q, roles, true);
  if (found.empty() && q2) found = match_query_locked(engine, *q2, roles, true);
  return found;
}

bool named_on_screen(Engine& engine, std::string_view q, const std::optional<std::string>& q2) {
  std::lock_guard lock(engine.state_lock);
  if (!engine.state.info) return false;
  for (const LiveElement& e : engine.state.info->elements) {
    std::string name = to_lower(e.name);
    std::string value = to_lower(e.value.value_or(std::string()));
    if (contains(name, q) || contains(value, q)) return true;
    if (q2 && (contains(name, *q2) || contains(value, *q2))) return true;
  }
  const std::string fq = ocrtext::fold_lookalikes(q);
  const std::optional<std::string> fq2 = q2 ? std::optional(ocrtext::fold_lookalikes(*q2)) : std::nullopt;
  for (const LiveElement& e : engine.state.info->elements) {
    std::string name = ocrtext::fold_lookalikes(to_lower(e.name));
    std::string value = ocrtext::fold_lookalikes(to_lower(e.value.value_or(std::string())));
    if (contains(name, fq) || contains(value, fq)) return true;
    if (fq2 && (contains(name, *fq2) || contains(value, *fq2))) return true;
  }
  return false;
}

// Asks the window to scroll an element whose name contains the text into view.
bool scroll_text_into_view(Engine& engine, map::WindowHandle window, const std::string& text) {
  auto answer = run_act_job<bool>(
      engine,
      [window, text](uia::UiaContext& context) {
        auto root = context.automation->element_from_window(os::WindowHandle(window));
        if (!root) return false;
        auto condition = context.automation->name_contains_condition(text);
        if (!condition) return false;
        auto found = context.automation->find_first_descendant(*root, *condition);
        if (!found) return false;
        auto scrolled = found->scroll_into_view();
        return scrolled && scrolled->ok();
      },
      kScrollJobTimeout);
  return answer && *answer;
}

bool scroll_search(Engine& engine, std::string_view trimmed) {
  std::vector<map::WindowHandle> windows;
  for (map::WindowHandle w : {map::acted_window(engine), engine.ports.foreground_top_window()}) {
    if (w == 0 || !engine.ports.is_window(w)) continue;
    if (std::find(windows.begin(), windows.end(), w) != windows.end()) continue;
    if (engine.ports.is_blocked_app(engine.ports.window_app_name(w))) continue;
    windows.push_back(w);
  }
  for (map::WindowHandle w : windows) {
    if (!scroll_text_into_view(engine, w, std::string(trimmed))) continue;
    engine.ports.wait_until_still(0.12, 1.5);
    map::scan_screen(engine, false, std::nullopt, false);
    map::refresh_map_if_stale(engine, false, false, std::nullopt);
    return true;
  }
  return false;
}

void wait_for_name(Engine& engine, std::string_view q, const std::optional<std::string>& q2, double wait) {
  os::SteadyTime deadline =
      os::clock().now() + duration_cast<nanoseconds>(Seconds(std::min(wait, kLongestWait)));
  for (;;) {
    map::refresh_map_if_stale(engine, false, false, std::nullopt);
    if (named_on_screen(engine, q, q2)) return;
    os::SteadyTime now = os::clock().now();
    if (now >= deadline) return;
    nanoseconds slice = std::min<nanoseconds>(deadline - now, kLongestChangeWait);
    engine.ports.wait_for_change(engine.ports.current_change_seq(), slice);
  }
}

}  // namespace

std::vector<LiveElement> match_query(Engine& engine, std::string_view lowered_query,
                                     std::span<const std::string_view> roles) {
  std::lock_guard lock(engine.state_lock);
  return match_query_locked(engine, lowered_query, roles, false);
}

Outcome<QueryMatch> resolve_query(Engine& engine, std::string_view query, double wait,
                                  std::span<const std::string_view> roles) {
  std::string_view trimmed = trim(query);
  std::string q = to_lower(trimmed);
  if (q.empty()) return failure("ValueError: query is empty");
  std::optional<std::string> q2 = quote_variant(q);

  map::refresh_map_if_stale(engine, false, false, std::nullopt);
  std::vector<LiveElement> found = match_either(engine, q, q2, roles);
  if (found.empty() && utf8_length(q) >= 3 && !vision_only()) {
    if (scroll_search(engine, trimmed)) found = match_either(engine, q, q2, roles);
  }
  if (found.empty() && wait > 0) {
    wait_for_name(engine, q, q2, wait);
    found = match_either(engine, q, q2, roles);
  }
  if (found.empty()) {
    double shown = std::isnan(wait) ? 0.0 : std::min(wait, kLongestWait);
    return failure(
        fmt::format("LookupError: nothing named like '{}' on screen (waited {:.0f} s); read the "
                    "screen with `screen` or scroll to it first",
                    echo_cut(query), shown));
  }
  QueryMatch match{std::move(found.front()), {}};
  match.others.assign(std::make_move_iterator(found.begin() + 1), std::make_move_iterator(found.end()));
  return match;
}

std::string describe_match(Engine& engine, const LiveElement& best, const std::vector<LiveElement>& others) {
  std::string text = "found " + std::string(trim(map::element_brief(element_record(best)))) + " in " +
                     map::window_id_locked(engine, best.window);
  if (others.empty()) return text;
  text += "\nother matches: ";
  std::size_t shown = std::min<std::size_t>(others.size(), 6);
  for (std::size_t i = 0; i < shown; ++i) {
    const LiveElement& o = others[i];
    std::string label = !o.name.empty() ? o.name : o.value.value_or(std::string());
    if (i > 0) text += "; ";
    text += o.id + " " + o.role + " \"" + std::string(utf8_prefix(label, 40)) + "\" in " +
            map::window_id_locked(engine, o.window);
  }
  return text;
}

Outcome<ResolvedTarget> resolve_query_target(Engine& engine, const std::optional<std::string>& target,
                                             const std::optional<std::string>& query, double wait,
                                             std::span<const std::string_view> roles) {
  if (!query || target) return ResolvedTarget{target, std::string()};
  Outcome<QueryMatch> match = resolve_query(engine, *query, wait, roles);
  if (!match) return tl::unexpected(match.error());
  if (is_element_offscreen(engine, match->best)) {
    map::refresh_map_if_stale(engine, false, true, std::nullopt);
    match = resolve_query(engine, *query, wait, roles);
    if (!match) return tl::unexpected(match.error());
  }
  return ResolvedTarget{match->best.id, describe_match(engine, match->best, match->others)};
}

bool is_element_offscreen(Engine& engine, const LiveElement& element) {
  if (element.live_index == map::kNoLiveIndex || element.source != "uia" || !element.live) return false;
  map::WindowHandle fg = engine.ports.foreground_top_window();
  if (element.window == fg) return false;
  if (vision_only()) return false;
  auto answer = run_act_job<bool>(
      engine,
      [live = element.live, index = element.live_index](uia::UiaContext&) {
        if (index >= live->size() || !(*live)[index]) return false;
        // A failed read counts as off screen: the element is looked up again.
        return (*live)[index]->current_is_offscreen().value_or(true);
      },
      kOffscreenJobTimeout);
  return answer && *answer;
}

}  // namespace talvoro::act
