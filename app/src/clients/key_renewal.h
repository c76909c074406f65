#pragma once
// A new access key, put in force at once and written into the clients connected here.

#include "clients/connection_data.h"

namespace talvoro::clients {

// The Connection page's data that hold the key or the clients' words, loaded afresh.
void reload_connection_data(ConnectionData& page);

// Makes a new key, stores it, puts it in force and rewrites every client whose entry carries the
// key in a header for this endpoint; reloads the page's data and sets its notice. A key that cannot
// be stored changes nothing: the old key stays in the file, in the clients and in force.
void renew_access_key(ConnectionData& page);

}  // namespace talvoro::clients
