#include "steps/do_runner.h"

#include <fmt/format.h>

#include "base/unicode.h"
#include "inputs/input_guard.h"
#include "inputs/keyboard_time.h"
#include "journal/step_format.h"
#include "map/change_report.h"
#include "map/freshness.h"
#include "map/map_header.h"
#include "steps/executor.h"
#include "targets/guards.h"

namespace talvoro::steps {

namespace {

using tools::StepOutcome;

bool map_or_change_line(std::string_view line) {
  for (std::string_view prefix : {"[seq ", "+ ", "- ", "~ ", " ", "\u2026 ", "other windows", "in w"})
    if (line.starts_with(prefix)) return true;
  return is_element_id(line.substr(0, line.find(' ')));
}

}  // namespace

std::string condense_step_text(std::string_view text) {
  std::string out;
  int kept = 0;
  while (!text.empty() && kept < 2) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (trim(line).empty() || map_or_change_line(line)) continue;
    if (kept++ > 0) out += " | ";
    out += line;
  }
  return out;
}

StepOutcome run_steps(map::Engine& engine, const std::vector<nlohmann::ordered_json>& steps,
                      bool stop_on_error, bool observe) {
  if (auto refused = act::check_read_only()) return *refused;
  if (steps.empty()) return StepOutcome::failed("ValueError: no steps");
  std::vector<Step> parsed;
  parsed.reserve(steps.size());
  for (std::size_t i = 0; i < steps.size(); ++i) {
    auto step = parse_step(i + 1, steps[i]);
    if (!step) return StepOutcome::failed(step.error());
    parsed.push_back(std::move(*step));
  }
  if (parsed.size() > kStepsPerCall) return StepOutcome::failed("ValueError: at most 40 steps per call");

  std::uint64_t seq0 = 0;
  if (observe) {
    map::refresh_map_if_stale(engine, false, false, std::nullopt);
    std::lock_guard lock(engine.state_lock);
    if (engine.state.info) seq0 = engine.state.info->seq;
  }

  // The steps together hold the real keyboard a bounded time, however many there are.
  inputs::ScopedKeyboardTime keyboard_time(inputs::kBatchKeyboardTime);
  const std::size_t n = parsed.size();
  std::vector<std::string> lines;
  std::optional<std::size_t> stopped_at;
  std::optional<std::size_t> cancelled_at;
  for (std::size_t k = 1; k <= n; ++k) {
    // A client that cancelled the call wants nothing more of it: no later wait, open or input.
    if (inputs::call_cancelled()) {
      lines.push_back(fmt::format("steps {}-{} not run: {}", k, n, inputs::kCancelledText));
      cancelled_at = k;
      break;
    }
    const Step& step = parsed[k - 1];
    map::note_agent_activity(engine);
    StepOutcome outcome = execute_step(engine, step.name, step.args);
    if (outcome.kind == StepOutcome::Kind::Done) {
      lines.push_back(fmt::format("{}. {}: {}", k, step.name, condense_step_text(outcome.text)));
      continue;
    }
    std::string error =
        outcome.kind == StepOutcome::Kind::NeedsFocus ? "NeedsFocus: " + outcome.text : outcome.text;
    lines.push_back(fmt::format("{}. {}: FAILED: {}", k, step.name, error));
    if (!stop_on_error) continue;
    if (k < n) lines.push_back(fmt::format("steps {}-{} not run", k + 1, n));
    stopped_at = k;
    break;
  }

  std::string text = cancelled_at ? fmt::format("cancelled before step {} of {}", *cancelled_at, n)
                     : stopped_at ? fmt::format("stopped at step {} of {}", *stopped_at, n)
                                  : fmt::format("ran {} step(s)", n);
  for (const std::string& line : lines) text += "\n" + line;
  if (!observe || cancelled_at) return StepOutcome::done(std::move(text));

  // A step that did not observe left its effect for the next read: this report is that read.
  map::wait_screen_settled(engine);
  map::refresh_map_if_stale(engine, false, false, std::nullopt);
  std::optional<std::string> report = map::diff_since_seq(engine, seq0, true, std::nullopt);
  if (!report || report->empty())
    report = map::render_screen_map(engine, "all", std::nullopt, std::nullopt, std::nullopt, 120);
  return StepOutcome::done(text + "\n" + *report);
}

}  // namespace talvoro::steps
