#pragma once
// Writing the program's server entry into a client's configuration files, and taking it out.

#include <string_view>

#include "base/error.h"
#include "clients/client_app.h"
#include "clients/config_files.h"

namespace talvoro::clients {

// Writes the entry "talvoro" into every configuration file of the client (dropping the program's
// legacy entry), or sets up the bundle; records the client as connected from here on success.
Result<void> connect_client(const ClientSpec& client, std::string_view url);

// Removes the program's entries from every configuration file of the client, or takes the bundle
// out of the harness profiles.
Result<void> disconnect_client(const ClientSpec& client);

// Removes the temporary files that killed changes left beside every file the client set-up writes
// (the clients' configuration files, the harness profiles' package and lock files), once they are
// a minute old.
void remove_stale_client_temps();

// Whether a found entry is the program's: it names the legacy entry or points at the URL.
bool is_own_entry(const EntryLookup& found, std::string_view url);

}  // namespace talvoro::clients
