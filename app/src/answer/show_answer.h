#pragma once
// The `show_answer` action: the agent hands the user an answer (Markdown text, up to 8 pictures,
// a title) for the answer panel, and hears back in one line what was shown and what was not.
// Called with no text and no pictures it takes the answer on show off the screen.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "answer/answer_panel.h"
#include "answer/picture_source.h"
#include "catalogue/args_notice.h"
#include "catalogue/outcome.h"
#include "map/engine_state.h"

namespace talvoro::answer {

inline constexpr std::size_t kMaxAnswerChars = 20000;
inline constexpr std::size_t kMaxTitleChars = 60;
inline constexpr std::size_t kMaxPictures = 8;

// Always Done: a panel turned off, unusable pictures and a blocked application in front are told
// in the text.
tools::StepOutcome show_answer_panel(AnswerPanelService& service, const PictureServices& sources,
                                     std::string_view text, const std::vector<std::string>& images,
                                     const std::optional<std::string>& title);

// On the process's panel, with the pictures taken from the engine's desktop.
tools::StepOutcome show_answer(map::Engine& engine, const tools::ShowAnswerArgs& args);

}  // namespace talvoro::answer
