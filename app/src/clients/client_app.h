#pragma once
// One AI client application the program can connect itself to.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace talvoro::clients {

// Member order is the order written to the clients' files.
using Json = nlohmann::ordered_json;

struct ClientSpec {
  std::string restart_hint;  // already translated
  std::string_view id;
  std::string_view display_name;
  // The configuration files, in the order they are written; the first one decides the status.
  std::vector<std::filesystem::path> (*config_paths)() = nullptr;
  bool (*is_installed)() = nullptr;
  // The server entry for the endpoint URL, without the access key.
  Json (*make_entry)(std::string_view url) = nullptr;
  std::string_view servers_key;
  std::optional<std::string_view> headers_key;
  bool toml = false;
  bool bundle = false;
  // False when a folder the client's files live in is not known (no user folder): then nothing of
  // the client may be read or written, or relative paths would land in the working folder.
  bool (*folders_known)() = nullptr;
  // The client's own switch of an entry (Codex `enabled`, Cursor's and Windsurf's `disabled`) and
  // the boolean that turns the entry off; none for a client without one.
  struct OffSwitch {
    std::string_view member;
    bool off_value = false;
  };
  std::optional<OffSwitch> off_switch;

  // The entry carries the switch in its off form: the client does not start the server.
  bool switched_off(std::optional<bool> flag) const { return off_switch && flag == off_switch->off_value; }
};

}  // namespace talvoro::clients
