#pragma once
// The record of clients connected from this installation: `.connected.json` in the install root, a
// sorted JSON array of client ids on one line. Ids are only ever added.

#include <string>
#include <string_view>
#include <vector>

#include "clients/client_app.h"

namespace talvoro::clients {

// The ids in the record; empty when it is missing or not an array of strings.
std::vector<std::string> connected_ids();

// Adds the id and rewrites the record whole; a failed write is passed over.
void remember_connected(std::string_view id);

// The client is in the record, or one of its files holds an entry whose command lies in the
// install root.
bool is_connected_here(const ClientSpec& client);

}  // namespace talvoro::clients
