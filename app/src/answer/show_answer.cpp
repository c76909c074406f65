#include "answer/show_answer.h"

#include <algorithm>

#include <fmt/format.h>

#include "answer/answer_layout.h"
#include "answer/panel_state.h"
#include "answer/voice_key_label.h"
#include "base/quoting.h"
#include "base/unicode.h"
#include "base/utf.h"
#include "blocklist/blocklist.h"
#include "os/heap.h"
#include "os/system_dpi.h"
#include "wm/app_name.h"
#include "wm/window_info.h"

namespace talvoro::answer {

namespace {

float panel_scale() {
  const std::uint32_t dpi = os::dpi_for_system();
  return dpi == 0 ? 1.0f : static_cast<float>(dpi) / 96.0f;
}

}  // namespace

tools::StepOutcome show_answer_panel(AnswerPanelService& service, const PictureServices& sources,
                                     std::string_view text, const std::vector<std::string>& images,
                                     const std::optional<std::string>& title) {
  if (trim(text).empty() && images.empty()) {
    send_answer(service, std::nullopt);
    return tools::StepOutcome::done("answer panel removed");
  }
  if (!service.enabled)
    return tools::StepOutcome::done(
        "the answer panel is turned off in talvoro settings; give the answer in your reply");

  Answer answer;
  answer.text = std::string(utf8_prefix(text, kMaxAnswerChars));
  answer.title = std::string(utf8_prefix(trim(title.value_or("")), kMaxTitleChars));

  // Lines by source order: the pictures that failed, and the screen parts painted over.
  std::vector<std::pair<std::size_t, std::string>> not_shown;
  std::vector<std::string> hidden_notes;
  std::vector<std::size_t> picture_source;  // the source of each picture
  const std::size_t tried = std::min(images.size(), kMaxPictures);
  std::vector<tl::expected<ResolvedPicture, std::string>> pictures =
      resolve_answer_pictures(sources, std::span(images).first(tried));
  for (std::size_t i = 0; i < tried; ++i) {
    auto& resolved = pictures[i];
    if (!resolved) {
      // A reason may name the source again (a host, a path): it is cut as the source is.
      not_shown.emplace_back(i, echo_cut(images[i]) + ": " + echo_cut(resolved.error()));
      continue;
    }
    if (resolved->blocked_hidden)
      hidden_notes.push_back(echo_cut(images[i]) + " (blocked applications hidden)");
    answer.pictures.push_back(std::move(resolved->picture));
    picture_source.push_back(i);
  }
  pictures.clear();
  // A picture below the height the panel can hold would never be seen.
  const float scale = panel_scale();
  const std::int32_t width = answer_layout_width(scale, os::system_metric(os::SystemMetric::CxScreen));
  const LayoutCuts cuts = layout_cuts(answer.text, answer.pictures, width, scale);
  const std::vector<std::size_t>& left_out = cuts.pictures;
  for (auto it = left_out.rbegin(); it != left_out.rend(); ++it) {
    const std::size_t source = picture_source[*it];
    not_shown.emplace_back(
        source, echo_cut(images[source]) + ": ValueError: the answer is too long to show this picture");
    answer.pictures.erase(answer.pictures.begin() + static_cast<std::ptrdiff_t>(*it));
  }
  std::stable_sort(not_shown.begin(), not_shown.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });

  const std::size_t shown = answer.pictures.size();
  send_answer(service, std::move(answer));
  // The full-size pictures and downloads of this call are gone; their memory goes back too.
  os::return_free_heap_memory();

  std::string result = fmt::format(
      "answer shown at the right edge of the screen ({} chars, {} picture{}); the user scrolls it holding {}",
      utf8_length(text), shown, shown == 1 ? "" : "s", voice::voice_key_label(service.hold_key));
  if (const os::WindowHandle front = wm::foreground_top_window();
      front && blocklist::is_blocked_app(wm::window_app_name(front)))
    result += "; hidden while a blocked app is in front";
  if (cuts.text_cut)
    result += "\nthe text was cut: the panel holds about " + std::to_string(cuts.text_chars_shown) +
              " chars of it at this width; the end reads \u2026";
  else if (utf8_length(text) > kMaxAnswerChars)
    result += fmt::format("\nthe text was cut: the panel holds the first {} chars of it", kMaxAnswerChars);
  for (const std::string& note : hidden_notes) result += "\n" + note;
  if (!not_shown.empty()) {
    result += "\nnot shown: ";
    for (std::size_t i = 0; i < not_shown.size(); ++i) result += (i ? "; " : "") + not_shown[i].second;
  }
  return tools::StepOutcome::done(std::move(result));
}

tools::StepOutcome show_answer(map::Engine& engine, const tools::ShowAnswerArgs& args) {
  AnswerPanelService& service = start_answer_panel_thread();
  return show_answer_panel(service, picture_services(engine), args.text,
                           args.images.value_or(std::vector<std::string>{}), args.title);
}

}  // namespace talvoro::answer
