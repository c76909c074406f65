#pragma once
// The nine AI clients the program can connect itself to, and the entry it writes for each.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "clients/client_app.h"

namespace talvoro::clients {

// The rows in their fixed order, with the restart hints translated now.
std::vector<ClientSpec> client_catalogue();

// The row with this id exactly; none for an unknown id.
std::optional<ClientSpec> find_client(std::string_view id);

// The row's entry for the URL, with the access key in the row's headers member when it has one.
Json client_entry(const ClientSpec& client, std::string_view url);

// The running program's path as text (U+FFFD for what cannot be converted); empty when the system
// cannot tell.
std::string exe_path_text();

// Claude Desktop: the roaming file first, then the files of its Store packages in path order.
std::vector<std::filesystem::path> claude_desktop_config_paths();

// True when the path names something once links are followed.
bool path_found(const std::filesystem::path& path);

}  // namespace talvoro::clients
