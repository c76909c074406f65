#pragma once
// DeepSeek Harness takes no server entry: it loads bundles, package folders that its profiles
// depend on. Connecting writes one bundle for the endpoint and links it into every profile.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace talvoro::clients {

inline constexpr std::string_view kBundlePackage = "@local/talvoro-mcp";

// The roaming folder's talvoro\dsh-bundle; none without the user's folders.
std::optional<std::filesystem::path> bundle_dir();

// The `package.json` files of the harness profiles that are regular files, in path order.
std::vector<std::filesystem::path> deepseek_profile_dirs();

// The profile's node_modules\@local\talvoro-mcp.
std::filesystem::path bundle_link_path(const std::filesystem::path& profile_package);

// The profile depends on the bundle through a link and lists it among its bundles.
bool profile_is_linked(const std::filesystem::path& profile_package);

// Writes the bundle for the URL and links it into every profile. A link that cannot be made fails
// the whole set-up, after the remaining profiles were handled.
Result<void> install_deepseek_bundle(std::string_view url);

// Takes the bundle out of every profile; the bundle folder stays. Never fails.
void remove_deepseek_bundle();

// The bundle's files, as they are written.
std::string bundle_package_text();
std::string bundle_patch_text(std::string_view url, std::string_view key);
std::string bundle_icon_text();
std::string bundle_detail_text(std::string_view url);
std::string bundle_locale_text(std::string_view title, std::string_view description);

// The lock file with the bundle's importer entries pointed at the bundle: the specifier becomes
// "link:" + the bundle folder, the version "link:" + `relative`.
std::string link_lock_entries(std::string_view text, std::string_view bundle_text, std::string_view relative);

// The relative path from `from` to `to`, parts joined with "/".
std::string relative_link_text(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace talvoro::clients
