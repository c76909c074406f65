#pragma once
// What the agent keeps per application across runs, in the data folder's `apps` folder: the
// notes (KEY.md), the recipes (KEY.recipes.json) and the icon names (KEY.icons.json), KEY being
// app_key of the application's name. Nothing is cached: every read goes to the file, every change
// rewrites it whole through a temporary file of its own and a rename, under the file's lock.

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "catalogue/args.h"
#include "map/engine_state.h"

namespace talvoro::notes {

using Json = nlohmann::ordered_json;
// Recipe name to recipe object, in file order.
using Recipes = tools::JsonMap;

inline constexpr std::size_t kRecipesPerApp = 50;
inline constexpr std::size_t kRecipesFileBytes = 8 * 1024 * 1024;
// A recipe's name and description are listed by app_notes and named in answers: short texts.
inline constexpr std::size_t kRecipeNameChars = 100;
inline constexpr std::size_t kRecipeAboutChars = 500;

std::filesystem::path apps_dir();
std::filesystem::path recipes_file_path(std::string_view app);
std::filesystem::path notes_file_path(std::string_view app);

// The lock of one file of the apps folder. Every read-change-write of the file holds it from the
// read to the rename; take it before any lock of the screen map or of a cache, never inside one.
std::unique_lock<std::mutex> lock_app_file(const std::filesystem::path& path);

// The whole file as UTF-8 text without a leading byte-order mark; none when it is missing,
// unreadable, not UTF-8, or longer than `max_bytes` (then `too_large`, when given, is set).
std::optional<std::string> read_text_file(const std::filesystem::path& path,
                                          std::size_t max_bytes = kRecipesFileBytes,
                                          bool* too_large = nullptr);

// Why the recipes file is not read, when it is there but larger than a recipes file may be: a change
// would otherwise start from no recipes and replace it.
std::optional<std::string> oversized_recipes_file(std::string_view app);

// Writes the bytes to a temporary file of this write's own beside the file, then renames it over
// the file, so that a reader sees the old file or the new one, whole. A failure is "OSError: …"
// and leaves the old file. The file's temporary files of writes that never finished, a minute old,
// go first.
tl::expected<void, std::string> write_file_replacing(const std::filesystem::path& path,
                                                     std::string_view bytes);

// Removes every temporary file of a write that never finished from the apps folder, once it is a
// minute old.
void remove_stale_app_temps();

// The members of the recipes file in file order; empty when it is missing or no JSON object.
Recipes load_recipes(std::string_view app);

struct FoundRecipe {
  std::string name;  // as stored
  Json recipe;
};

// The first recipe whose lower-cased name equals the trimmed, lower-cased `name`.
std::optional<FoundRecipe> find_recipe(std::string_view app, std::string_view name);

// Saves one recipe (a new one last, a replaced one's place taken by the last); success is the
// recipes file's path. A name over 100 characters or a description over 500 is a ValueError. Holds
// the file's lock for the whole change.
tl::expected<std::string, std::string> store_recipe(std::string_view app, std::string_view name,
                                                    const std::vector<Json>& steps, std::string_view about);

// Replaces the recipes file by the recipes, or deletes it when there are none; success is its
// path. Recipes that would make the file larger than 8 MiB are a ValueError, and the old file
// stays. The caller holds the file's lock.
tl::expected<std::string, std::string> write_recipes_file(std::string_view app, const Recipes& recipes);

// Pretty JSON with one blank of indent per level, no line break at the end.
std::string recipes_file_text(const Recipes& recipes);

// Out of the list by moving the last recipe into its place.
void remove_recipe_at(Recipes& recipes, std::size_t index);

// The given application, else the exe of the window in front in a fresh map.
tl::expected<std::string, std::string> resolve_app(map::Engine& engine,
                                                   const std::optional<std::string>& app);

}  // namespace talvoro::notes
