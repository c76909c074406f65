#pragma once
// Reading and writing the AI clients' own configuration files. A file that cannot be read or
// parsed is never written; every change replaces the whole file through a temporary file, after a
// one-time backup of the file as it was, under the file's lock.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "clients/client_app.h"
#include "clients/toml_tables.h"
#include "os/files.h"

namespace talvoro::clients {

inline constexpr std::string_view kEntryName = "talvoro";
inline constexpr std::string_view kLegacyEntryName = "dravelo";
inline constexpr std::string_view kBackupSuffix = ".before-talvoro";
// Temporary files beside a client file end so: name + ".<16 hex digits>" + kTempSuffix.
inline constexpr std::string_view kTempSuffix = ".talvoro-tmp";

// The root object of a JSON file that may hold comments, trailing commas and byte-order marks. A
// missing, empty or blank file is an empty object. The error's message is the text for the user.
Result<Json> read_json_config(const std::filesystem::path& path);

// The file's text without one leading UTF-8 byte-order mark; a missing file is an error.
Result<std::string> read_text_config(const std::filesystem::path& path);

// A client's TOML file read by the TOML parser; a file that does not parse gives the message of a
// JSON file that does not, with the line. A missing file is an error, as for read_text_config.
Result<TomlFile> read_toml_config(const std::filesystem::path& path);

// Two-space indented JSON, non-ASCII as it is, and a final line feed. Numbers keep the text they
// were read with (read_json_config keeps what would otherwise be written another way).
std::string json_config_text(const Json& value);

inline constexpr std::string_view kReadOnlyText = "the file is read-only";

// Writes the file that `path` names, through its link when it is one. A read-only file is left
// untouched ("the file is read-only"). Before the first change the file is copied once to
// name + ".before-talvoro", which is never overwritten; the copy and the new content each go to a
// temporary file of their own (name + ".<16 hex digits>.talvoro-tmp") that a rename puts in place,
// so that neither is ever seen half-written. The new file keeps the old one's permissions; a backup
// that holds `secret` (the access key) can be read by its owner only, as the key file. The error's
// message is the system's text.
Result<void> write_config_safely(const std::filesystem::path& path, std::string_view bytes,
                                 std::string_view secret = {});

// Holds the lock of one client file from its reading to its writing, so that two changes at once
// (two set-ups of one client, the window and the command line) never write over each other's.
// The lock files lie in the `locks` folder of the program's data folder (Talvoro in the roaming
// folder); when one cannot be had, the change goes on without it.
os::FileLock lock_config_file(const std::filesystem::path& path);

// Removes the temporary files beside a client file (`path`, its link followed) that changes left
// when they were killed before their rename, once they are a minute old.
void remove_stale_config_temps(const std::filesystem::path& path);

// The member's text when the value is an object whose member is a string.
std::optional<std::string> json_str_field(const Json& value, std::string_view name);
// The member's value when the value is an object whose member is a boolean.
std::optional<bool> json_bool_field(const Json& value, std::string_view name);

struct EntryLookup {
  enum class Kind { Json, TomlTable, NotFound, Unreadable };
  Kind kind = Kind::NotFound;
  Json value;        // Json: the entry
  std::string text;  // TomlTable: the table's lines; Unreadable: the reader's message
};

// The named entry in one configuration file of the client.
EntryLookup find_server_entry(const ClientSpec& client, const std::filesystem::path& path,
                              std::string_view name);

// Removes the member, moving the object's last member into its place; the others keep their order.
void swap_remove_member(Json& object, std::string_view name);

// The path with a suffix added to its file name.
std::filesystem::path with_suffix(const std::filesystem::path& path, std::string_view suffix);

}  // namespace talvoro::clients
