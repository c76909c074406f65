#include "notes/app_notes.h"

#include <fmt/format.h>

#include "base/quoting.h"
#include "base/unicode.h"
#include "base/utf.h"
#include "config/local_date.h"
#include "notes/app_store.h"
#include "os/files.h"
#include "wm/app_key.h"

namespace talvoro::notes {

namespace {

using tools::StepOutcome;

// White space removed at the end only.
std::string_view trim_end(std::string_view text) {
  std::string_view trimmed = trim(text);
  if (trimmed.empty()) return {};
  return text.substr(0, static_cast<std::size_t>(trimmed.data() - text.data()) + trimmed.size());
}

// The body under a fresh header line; a header the body already carries (an appended old file's,
// or one the agent sent back) is replaced.
std::string notes_content(std::string_view app, std::string_view body) {
  std::string header = fmt::format("<!-- {} \u00b7 updated {} -->", wm::app_key(app), local_date_today());
  if (!body.starts_with("<!--")) return header + "\n" + std::string(body);
  std::string_view first_line = body.substr(0, body.find('\n'));
  std::size_t close = first_line.find("-->");
  if (close == std::string_view::npos) return std::string(body);
  return header + std::string(body.substr(close + 3));
}

// A name or description of a file written before they were bounded, cut to the bound.
std::string cut_to(std::string_view text, std::size_t chars) {
  if (utf8_length(text) <= chars) return std::string(text);
  return first_chars(text, chars) + "\u2026";
}

}  // namespace

StepOutcome save_app_notes_tool(map::Engine& engine, tools::SaveAppNotesArgs args) {
  auto app = resolve_app(engine, args.app);
  if (!app) return StepOutcome::failed(app.error());
  std::string_view text = trim(args.text);
  if (text.empty()) return StepOutcome::failed("ValueError: empty notes");

  const std::filesystem::path path = notes_file_path(*app);
  auto lock = lock_app_file(path);
  std::string body;
  bool too_large = false;
  std::optional<std::string> old =
      args.append ? read_text_file(path, kNotesFileBytes, &too_large) : std::nullopt;
  if (too_large)
    return StepOutcome::failed(fmt::format(
        "OSError: the notes file {} is larger than notes may be, so nothing is appended to it; save "
        "without append to replace it",
        os::path_to_utf8(path)));
  if (old) {
    body = std::string(trim_end(*old)) + "\n\n" + std::string(text);
  } else {
    body = std::string(text);
  }
  std::size_t chars = utf8_length(body);
  if (chars > kNotesChars)
    return StepOutcome::failed(
        fmt::format("ValueError: notes would be {} chars; keep them under 6000 (a short cheat sheet: key -> "
                    "action, how to open "
                    "menus)",
                    chars));
  if (auto written = write_file_replacing(path, notes_content(*app, body) + "\n"); !written)
    return StepOutcome::failed(written.error());
  return StepOutcome::done(fmt::format("saved notes for {} ({})", echo_cut(*app), os::path_to_utf8(path)));
}

StepOutcome app_notes_tool(map::Engine& engine, tools::AppNotesArgs args) {
  auto app = resolve_app(engine, args.app);
  if (!app) return StepOutcome::failed(app.error());
  bool too_large = false;
  std::optional<std::string> saved = read_text_file(notes_file_path(*app), kNotesFileBytes, &too_large);
  if (too_large)
    saved = fmt::format(
        "the notes file {} is larger than notes may be ({} chars), so it is not read; "
        "save_app_notes replaces it",
        os::path_to_utf8(notes_file_path(*app)), kNotesChars);
  std::string notes = std::move(saved).value_or(
      fmt::format("no notes saved for {}. If this is a game, open its settings -> "
                  "Controls / Keybindings, read them with `screen` and save a short "
                  "cheat sheet with save_app_notes.",
                  echo_cut(*app)));
  if (auto oversized = oversized_recipes_file(*app)) notes += "\n\n" + *oversized;
  Recipes recipes = load_recipes(*app);
  if (recipes.empty()) return StepOutcome::done(std::move(notes));
  std::string list = fmt::format("Saved recipes for {} (run one with recipe(name=...), {} total):",
                                 echo_cut(wm::app_key(*app)), recipes.size());
  for (const auto& [name, recipe] : recipes) {
    std::string about;
    std::size_t steps = 0;
    if (recipe.is_object()) {
      if (auto a = recipe.find("about");
          a != recipe.end() && a->is_string() && !a->get_ref<const std::string&>().empty())
        about = ": " + cut_to(a->get_ref<const std::string&>(), kRecipeAboutChars);
      if (auto s = recipe.find("steps"); s != recipe.end() && s->is_array()) steps = s->size();
    }
    list += fmt::format("\n- {}{} ({} steps)", cut_to(name, kRecipeNameChars), about, steps);
  }
  return StepOutcome::done(notes + "\n\n" + list);
}

}  // namespace talvoro::notes
