#pragma once
// Reading and writing the AI clients' own configuration files. A file that cannot be read or
// parsed is never written; every change replaces the whole file through a temporary file, after a
// one-time backup of the file as it was.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "clients/client_spec.h"

namespace talvoro::clients {

inline constexpr std::string_view kEntryName = "talvoro";
inline constexpr std::string_view kLegacyEntryName = "dravelo";
inline constexpr std::string_view kBackupSuffix = ".before-talvoro";
inline constexpr std::string_view kTempSuffix = ".talvoro-tmp";

// The root object of a JSON file that may hold comments, trailing commas and byte-order marks. A
// missing, empty or blank file is an empty object. The error's message is the text for the user.
Result<Json> read_json_config(const std::filesystem::path& path);

// The file's text without one leading UTF-8 byte-order mark; a missing file is an error.
Result<std::string> read_text_config(const std::filesystem::path& path);

// Two-space indented JSON, non-ASCII as it is, and a final line feed.
std::string json_config_text(const Json& value);

// Backs the file up once (name + ".before-talvoro", never overwritten), writes the bytes to
// name + ".talvoro-tmp" and renames that over the file. The error's message is the system's text.
Result<void> write_config_safely(const std::filesystem::path& path, std::string_view bytes);

// The member's text when the value is an object whose member is a string.
std::optional<std::string> json_str_field(const Json& value, std::string_view name);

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
