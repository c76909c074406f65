#pragma once
// Codex's TOML file, read with a TOML parser that tells where each table and value lies, so that
// the program changes only the lines of its own server table, and can check a changed text before
// it is written: nothing but that table may change.

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "clients/client_app.h"

namespace talvoro::clients {

// A text that is no valid TOML: the parser's message and the line, counted from 1.
struct TomlFault {
  std::string message;
  std::size_t line = 1;
};

// One server's table under the servers key, as the file holds it.
struct TomlEntry {
  bool present = false;
  // Why the entry cannot be changed line by line ("mcp_servers.talvoro is an inline table", ...).
  std::optional<std::string> blocked;
  // Its lines, indices into TomlFile::lines() in file order: each of its table headers, the keys
  // and values under it and the blank lines right after them. Comments after its last value stay
  // with what follows. For a blocked entry, the lines its keys and values lie on.
  std::vector<std::size_t> lines;
};

// Where the direct members of a server's table lie, so that they can be changed in place.
struct TomlTableLayout {
  // The index of the table's own header line; none when only the headers of its sub-tables make it.
  std::optional<std::size_t> header;
  // The index of the line before which members added to the table's own section go: after its last
  // key or value (with no header, the table's first line).
  std::size_t insert_at = 0;
  // Each direct member's lines, in file order: its key, its value and the sections of its
  // sub-tables.
  std::map<std::string, std::vector<std::size_t>> members;
  // What follows the value of a member that is no table on the value's last line: a comment with
  // the blanks before it ("  # default port"). Members without one are not listed.
  std::map<std::string, std::string> comments;
};

class TomlFile {
 public:
  static tl::expected<TomlFile, TomlFault> parse(std::string_view text);

  TomlFile(TomlFile&&) noexcept;
  TomlFile& operator=(TomlFile&&) noexcept;
  ~TomlFile();

  // The text's lines without their line ends (a carriage return before a line feed goes with it;
  // a final line feed starts no empty line).
  const std::vector<std::string>& lines() const;

  // The table servers_key.name.
  TomlEntry entry(std::string_view servers_key, std::string_view name) const;

  // Why a table servers_key.name cannot be added after the other lines: the servers key holds an
  // inline table, or no table at all. None when it can.
  std::optional<std::string> blocks_new_entry(std::string_view servers_key) const;

  // True when both files hold the same keys and values once the named entries under the servers
  // key are left out of each (a servers table left empty counts as none).
  bool same_apart_from(const TomlFile& other, std::string_view servers_key,
                       const std::vector<std::string_view>& names) const;

  // True when servers_key.name is a table holding exactly the members of `expected`, a JSON
  // object of strings, booleans, numbers, arrays and objects.
  bool entry_is(std::string_view servers_key, std::string_view name, const Json& expected) const;

  // True when servers_key.name is a table whose members named in `written` hold those values, and
  // whose other members are exactly those of the same table in `before` but the `dropped` ones.
  bool entry_keeps(std::string_view servers_key, std::string_view name, const Json& written,
                   const TomlFile& before, const std::vector<std::string>& dropped) const;

  // The boolean member of the table servers_key.name; none when it is missing or no boolean.
  std::optional<bool> entry_flag(std::string_view servers_key, std::string_view name,
                                 std::string_view member) const;

  // The layout of servers_key.name; none when it is missing or cannot be changed line by line.
  std::optional<TomlTableLayout> layout(std::string_view servers_key, std::string_view name) const;

 private:
  struct Parsed;
  explicit TomlFile(std::unique_ptr<Parsed> parsed);
  std::unique_ptr<Parsed> parsed_;
};

// The lines with the given indices left out, in order.
std::vector<std::string> lines_without(const std::vector<std::string>& lines,
                                       const std::vector<std::size_t>& left_out);

}  // namespace talvoro::clients
