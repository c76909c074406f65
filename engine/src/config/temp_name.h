#pragma once
// Temporary names for files saved whole through a rename: each save gets its own, so that two
// saves at once never write into one temporary file and rename each other's half.

#include <filesystem>
#include <string_view>

namespace talvoro {

// "<dir>/<stem>.<16 hex digits>.tmp", a name no other save, in this process or another, is using
// at the same time.
std::filesystem::path unique_temp_path(const std::filesystem::path& dir, std::string_view stem);

}  // namespace talvoro
