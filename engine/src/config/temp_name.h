#pragma once
// Temporary names for files saved whole through a rename: each save gets its own, so that two
// saves at once never write into one temporary file and rename each other's half. A save killed
// between its write and its rename leaves its temporary file behind; those are found again by
// their names and removed once they are old enough to belong to no save still under way.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string_view>

namespace talvoro {

// "<dir>/<stem>.<16 hex digits><suffix>", a name no other save, in this process or another, is
// using at the same time. The first 8 digits are the writing process's id.
std::filesystem::path unique_temp_path(const std::filesystem::path& dir, std::string_view stem,
                                       std::string_view suffix = ".tmp");

// True for a name that unique_temp_path gives for the stem and suffix.
bool is_unique_temp_name(std::string_view name, std::string_view stem, std::string_view suffix = ".tmp");

// True for a name that unique_temp_path gives for some stem and this suffix.
bool has_unique_temp_tag(std::string_view name, std::string_view suffix = ".tmp");

// A temporary file younger than this may belong to a save under way in another process.
inline constexpr std::chrono::minutes kStaleTempAge{1};

// Removes the files of the folder whose names `ours` accepts, that were last written kStaleTempAge
// ago or earlier and whose writer no longer runs. Failures are passed over: what stays is found the
// next time.
void remove_stale_temps(const std::filesystem::path& dir, const std::function<bool(std::string_view)>& ours);

}  // namespace talvoro
