#include "notes/app_store.h"

#include <map>
#include <memory>

#include <fmt/format.h>

#include "base/quoting.h"
#include "base/unicode.h"
#include "base/utf.h"
#include "config/folders.h"
#include "config/local_date.h"
#include "config/temp_name.h"
#include "map/freshness.h"
#include "os/files.h"
#include "wm/app_key.h"

namespace talvoro::notes {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::filesystem::path app_file(std::string_view app, std::string_view suffix) {
  return apps_dir() / os::path_from_utf8(wm::app_key(app) + std::string(suffix));
}

std::optional<std::size_t> recipe_index(const Recipes& recipes, std::string_view lowered_name) {
  for (std::size_t i = 0; i < recipes.size(); ++i)
    if (to_lower(recipes[i].first) == lowered_name) return i;
  return std::nullopt;
}

}  // namespace

std::filesystem::path apps_dir() {
  return data_dir() / "apps";
}

std::filesystem::path recipes_file_path(std::string_view app) {
  return app_file(app, ".recipes.json");
}

std::filesystem::path notes_file_path(std::string_view app) {
  return app_file(app, ".md");
}

std::unique_lock<std::mutex> lock_app_file(const std::filesystem::path& path) {
  static std::mutex& registry_lock = *new std::mutex;
  static auto& locks = *new std::map<std::string, std::unique_ptr<std::mutex>, std::less<>>;
  std::mutex* lock = nullptr;
  {
    std::lock_guard guard(registry_lock);
    std::unique_ptr<std::mutex>& slot = locks[os::path_to_utf8(path.lexically_normal())];
    if (!slot) slot = std::make_unique<std::mutex>();
    lock = slot.get();
  }
  return std::unique_lock<std::mutex>(*lock);
}

std::optional<std::string> read_text_file(const std::filesystem::path& path, std::size_t max_bytes,
                                          bool* too_large) {
  auto bytes = os::read_file_bytes(path, max_bytes);
  if (too_large) *too_large = !bytes && bytes.error().too_large;
  if (!bytes || !is_valid_utf8(*bytes)) return std::nullopt;
  std::string text = std::move(*bytes);
  if (text.starts_with(kByteOrderMark)) text.erase(0, kByteOrderMark.size());
  return text;
}

tl::expected<void, std::string> write_file_replacing(const std::filesystem::path& path,
                                                     std::string_view bytes) {
  const std::filesystem::path dir = path.parent_path();
  (void)os::create_folders(dir);  // a failure shows in the write
  const std::string stem = os::path_to_utf8(path.stem());
  remove_stale_temps(dir, [&stem](std::string_view name) { return is_unique_temp_name(name, stem); });
  const std::filesystem::path temp = unique_temp_path(dir, stem);
  auto done = os::write_file_bytes(temp, bytes, /*flush=*/true).and_then([&] {
    return os::rename_replacing(temp, path);
  });
  if (done) return {};
  std::error_code ec;
  std::filesystem::remove(temp, ec);
  return tl::unexpected("OSError: " + done.error().text());
}

void remove_stale_app_temps() {
  // Every file of the apps folder is the program's own.
  remove_stale_temps(apps_dir(), [](std::string_view name) { return has_unique_temp_tag(name); });
}

std::optional<std::string> oversized_recipes_file(std::string_view app) {
  bool too_large = false;
  (void)read_text_file(recipes_file_path(app), kRecipesFileBytes, &too_large);
  if (!too_large) return std::nullopt;
  return fmt::format(
      "the recipes file of {} ({}) is larger than the 8 MiB a recipes file may hold, so it is not read; "
      "move it away to start a new one",
      echo_cut(app), os::path_to_utf8(recipes_file_path(app)));
}

Recipes load_recipes(std::string_view app) {
  Recipes recipes;
  std::optional<std::string> text = read_text_file(recipes_file_path(app));
  if (!text) return recipes;
  Json doc = Json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (!doc.is_object()) return recipes;
  for (auto& [name, recipe] : doc.items()) recipes.emplace_back(name, std::move(recipe));
  return recipes;
}

std::optional<FoundRecipe> find_recipe(std::string_view app, std::string_view name) {
  Recipes recipes = load_recipes(app);
  auto index = recipe_index(recipes, to_lower(trim(name)));
  if (!index) return std::nullopt;
  return FoundRecipe{std::move(recipes[*index].first), std::move(recipes[*index].second)};
}

void remove_recipe_at(Recipes& recipes, std::size_t index) {
  if (index + 1 != recipes.size()) recipes[index] = std::move(recipes.back());
  recipes.pop_back();
}

tl::expected<std::string, std::string> store_recipe(std::string_view app, std::string_view name,
                                                    const std::vector<Json>& steps, std::string_view about) {
  std::string stored_name = collapse_white_space(name);
  if (stored_name.empty())
    return tl::unexpected(std::string("ValueError: give the recipe a name, e.g. 'dark theme'"));
  if (std::size_t n = utf8_length(stored_name); n > kRecipeNameChars)
    return tl::unexpected(fmt::format(
        "ValueError: the recipe name has {} characters; keep it under {} (a few words: 'dark theme')", n,
        kRecipeNameChars));
  const std::string_view trimmed_about = trim(about);
  if (std::size_t n = utf8_length(trimmed_about); n > kRecipeAboutChars)
    return tl::unexpected(fmt::format(
        "ValueError: about has {} characters; keep it under {} (one sentence on what the recipe does)", n,
        kRecipeAboutChars));

  auto lock = lock_app_file(recipes_file_path(app));
  if (auto oversized = oversized_recipes_file(app)) return tl::unexpected("OSError: " + *oversized);
  Recipes recipes = load_recipes(app);
  Json runs = 0;
  if (auto index = recipe_index(recipes, to_lower(stored_name))) {
    const Json& old = recipes[*index].second;
    if (old.is_object() && old.contains("runs")) runs = old["runs"];
    remove_recipe_at(recipes, *index);
  } else if (recipes.size() >= kRecipesPerApp) {
    return tl::unexpected(
        fmt::format("ValueError: {} has {} recipes already; delete some (save one with no steps)",
                    echo_cut(app), recipes.size()));
  }
  Json recipe = Json::object();
  recipe["about"] = std::string(trimmed_about);
  recipe["steps"] = Json(steps);
  recipe["saved"] = local_date_today();
  recipe["runs"] = std::move(runs);
  recipes.emplace_back(std::move(stored_name), std::move(recipe));
  return write_recipes_file(app, recipes);
}

std::string recipes_file_text(const Recipes& recipes) {
  Json doc = Json::object();
  for (const auto& [name, recipe] : recipes) doc[name] = recipe;
  return doc.dump(1, ' ', /*ensure_ascii=*/false, Json::error_handler_t::replace);
}

tl::expected<std::string, std::string> write_recipes_file(std::string_view app, const Recipes& recipes) {
  const std::filesystem::path path = recipes_file_path(app);
  if (recipes.empty()) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
    return os::path_to_utf8(path);
  }
  std::string text = recipes_file_text(recipes);
  // Every recipe run and listing reads the whole file.
  if (text.size() > kRecipesFileBytes)
    return tl::unexpected(fmt::format(
        "ValueError: the recipes of {} would take {} bytes, more than the 8 MiB (8388608 bytes) a recipes "
        "file may hold; delete some recipes (save one with no steps) or shorten their steps",
        echo_cut(app), text.size()));
  if (auto written = write_file_replacing(path, text); !written) return tl::unexpected(written.error());
  return os::path_to_utf8(path);
}

tl::expected<std::string, std::string> resolve_app(map::Engine& engine,
                                                   const std::optional<std::string>& app) {
  if (app && !app->empty()) return *app;
  map::refresh_map_if_stale(engine, false, false, std::nullopt);
  {
    std::lock_guard lock(engine.state_lock);
    if (engine.state.info) {
      for (const map::WindowRecord& w : engine.state.map.windows) {
        if (w.handle != engine.state.info->fg) continue;
        if (!w.exe.empty()) return w.exe;
        break;
      }
    }
  }
  return tl::unexpected(std::string("LookupError: no foreground app; pass app='<name>.exe'"));
}

}  // namespace talvoro::notes
