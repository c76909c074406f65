#pragma once
// Whether the program's entry is in place and current, per client.

#include <string_view>
#include <vector>

#include "clients/client_app.h"

namespace talvoro::clients {

// `on`, `outdated`, `off`, `missing` or `error`.
using StatusWord = std::string_view;

struct ClientState {
  std::string_view id;
  std::string_view display_name;
  StatusWord status;
};

// The client's status for the endpoint URL. Reads files only. An entry the client's own switch
// turns off is `off`.
StatusWord client_status(const ClientSpec& client, std::string_view url);

// The program's entry is there, switched off by the client's own switch (the user's choice).
bool entry_switched_off(const ClientSpec& client);

// Every client in catalogue order; fixed words while the render demo is on.
std::vector<ClientState> client_states();

// JSON equality with objects compared regardless of member order.
bool json_equal(const Json& a, const Json& b);

}  // namespace talvoro::clients
