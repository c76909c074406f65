#pragma once
// The agent's cheat sheet per application: save_app_notes writes or extends it, app_notes reads
// it back with the list of the application's recipes.

#include "catalogue/args_memory.h"
#include "catalogue/outcome.h"
#include "map/engine_state.h"

namespace talvoro::notes {

inline constexpr std::size_t kNotesChars = 6000;
// What a file of that many characters can take: four bytes a character and the header line.
inline constexpr std::size_t kNotesFileBytes = kNotesChars * 4 + 1024;

tools::StepOutcome save_app_notes_tool(map::Engine& engine, tools::SaveAppNotesArgs args);
tools::StepOutcome app_notes_tool(map::Engine& engine, tools::AppNotesArgs args);

}  // namespace talvoro::notes
