/*
 * Maps a TOML text's keys and values back to the lines they were written on, so that one server's
 * table can be edited line by line, and compares parsed files by value to check such an edit.
 * TomlFile::parse fills a Parsed with the tree and the lines, then survey walks the tree once to
 * note occupied lines and table headers. entry and layout turn those notes into line indices,
 * while same_apart_from, entry_is and entry_keeps look at the tree alone. Parser positions count
 * lines from 1, the indices handed out count from 0.
 */
#include "clients/toml_tables.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

// Errors as values, no formatting or Windows wide-string support: only the parser is used.
#define TOML_EXCEPTIONS 0
// The settings must stand before the include, since the library's header reads them. Without
// exceptions, toml::parse returns a result that tests false on a fault.
#define TOML_ENABLE_FORMATTERS 0
#define TOML_ENABLE_WINDOWS_COMPAT 0
#include <toml++/toml.h>

namespace talvoro::clients {

namespace {

using Path = std::vector<std::string>;

std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t feed = text.find('\n', start);
    std::string_view line =
        text.substr(start, feed == std::string_view::npos ? std::string_view::npos : feed - start);
    // Only a carriage return that belongs to a line end goes: "a\r\n\r\nb" gives "a", "" and "b",
    // while one at the end of a text without a final line feed stays.
    if (feed != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    start = feed == std::string_view::npos ? text.size() : feed + 1;
  }
  return lines;
}

// TOML's white space is blanks and tabs only.
std::size_t first_non_blank(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
  return i;
}

bool is_blank(std::string_view line) {
  return first_non_blank(line) == line.size();
}

// The size is compared first because std::equal reads as many parts from the path as the prefix
// has. Whole parts are compared, so a server "ab" does not count as lying under "a".
bool starts_with_path(const Path& path, const Path& prefix) {
  return path.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), path.begin());
}

// A table whose rows come from table headers, as opposed to inline tables.
bool is_header_array(const toml::array& array) {
  // The first row speaks for all, as TOML lets no header append to an array written inline. An
  // empty array is no header array, so it is treated as a plain value.
  return !array.empty() && array.is_array_of_tables() && !array[0].as_table()->is_inline();
}

// Declared ahead because tables and nodes compare each other recursively.
bool same_node(const toml::node& a, const toml::node& b);

bool same_table(const toml::table& a, const toml::table& b) {
  // With equal sizes, finding each key of one table in the other proves that the key sets are the
  // same. The order of the keys does not matter.
  if (a.size() != b.size()) return false;
  for (auto&& [key, value] : a) {
    const toml::node* other = b.get(key.str());
    if (!other || !same_node(value, *other)) return false;
  }
  return true;
}

bool same_node(const toml::node& a, const toml::node& b) {
  // Equal types are what allow the casts below to go unchecked. It also keeps the integer 1 and
  // the float 1.0 apart.
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case toml::node_type::table:
      return same_table(*a.as_table(), *b.as_table());
    case toml::node_type::array: {
      const toml::array& x = *a.as_array();
      const toml::array& y = *b.as_array();
      if (x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i)
        if (!same_node(x[i], y[i])) return false;
      return true;
    }
    case toml::node_type::string:
      return a.as_string()->get() == b.as_string()->get();
    case toml::node_type::integer:
      return a.as_integer()->get() == b.as_integer()->get();
    case toml::node_type::floating_point: {
      const double x = a.as_floating_point()->get(), y = b.as_floating_point()->get();
      // NaN is unequal to itself, so without the second test an untouched nan value would pass for
      // a change.
      return x == y || (std::isnan(x) && std::isnan(y));
    }
    case toml::node_type::boolean:
      return a.as_boolean()->get() == b.as_boolean()->get();
    case toml::node_type::date:
      return a.as_date()->get() == b.as_date()->get();
    case toml::node_type::time:
      return a.as_time()->get() == b.as_time()->get();
    case toml::node_type::date_time:
      return a.as_date_time()->get() == b.as_date_time()->get();
    case toml::node_type::none:
      return true;
  }
  return false;
}

// Compares by type as well as value: a JSON float matches only a TOML float, and a JSON integer
// only a TOML integer. The size tests refuse members or items beyond the expected ones.
bool matches_json(const toml::node& node, const Json& expected) {
  if (expected.is_object()) {
    const toml::table* table = node.as_table();
    if (!table || table->size() != expected.size()) return false;
    for (const auto& [name, member] : expected.items()) {
      const toml::node* found = table->get(name);
      if (!found || !matches_json(*found, member)) return false;
    }
    return true;
  }
  if (expected.is_array()) {
    const toml::array* array = node.as_array();
    if (!array || array->size() != expected.size()) return false;
    for (std::size_t i = 0; i < array->size(); ++i)
      if (!matches_json((*array)[i], expected[i])) return false;
    return true;
  }
  if (expected.is_string())
    return node.as_string() && node.as_string()->get() == expected.get_ref<const std::string&>();
  if (expected.is_boolean()) return node.as_boolean() && node.as_boolean()->get() == expected.get<bool>();
  // The JSON library counts unsigned numbers as integers too, so they are excluded here and get
  // the branch below.
  if (expected.is_number_integer() && !expected.is_number_unsigned())
    return node.as_integer() && node.as_integer()->get() == expected.get<std::int64_t>();
  // TOML integers are signed. The sign is tested before the cast, since -1 would otherwise turn
  // into 18446744073709551615 and could match that number.
  if (expected.is_number_unsigned())
    return node.as_integer() && node.as_integer()->get() >= 0 &&
           static_cast<std::uint64_t>(node.as_integer()->get()) == expected.get<std::uint64_t>();
  if (expected.is_number_float())
    return node.as_floating_point() && node.as_floating_point()->get() == expected.get<double>();
  // A JSON null ends here: TOML has no value to match it.
  return false;
}

std::string joined_path(std::string_view servers_key, std::string_view name) {
  return std::string(servers_key) + "." + std::string(name);
}

}  // namespace

// The parsed tree with what survey learned about its lines. Line numbers in here count from 1, so
// line n is lines[n - 1].
struct TomlFile::Parsed {
  toml::table root;
  std::vector<std::string> lines;
  // By line (from 1): whether a key or a value lies on it.
  std::vector<bool> occupied;
  // The line of each table header, with the table it opens: the deepest table whose position is
  // there (the tables it creates on the way lie there too).
  std::map<std::size_t, Path> headers;

  // Tells a table opened by a header from one that a dotted key made: the latter's position is on
  // a line that starts with the key, not with a bracket.
  bool is_header_line(std::size_t line) const {
    if (line == 0 || line > lines.size()) return false;
    const std::string& text = lines[line - 1];
    std::size_t at = first_non_blank(text);
    return at < text.size() && text[at] == '[';
  }

  // The comment after a value on the value's last line, with the blanks before it.
  std::string comment_after(const toml::node& value) const {
    // For "port = 1  # x" the value ends at column 9, so the text from index 8 on, "  # x", is
    // returned.
    if (value.is_table()) return {};
    const toml::source_position end = value.source().end;
    if (end.line == 0 || end.line > lines.size() || end.column == 0) return {};
    const std::string& text = lines[end.line - 1];
    // The end is the column after the value's last character, counted from 1.
    const std::size_t from = std::min<std::size_t>(end.column - 1, text.size());
    std::size_t at = from;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    // Anything else after the value, such as the comma of a surrounding array, means there is no
    // comment to report.
    if (at == text.size() || text[at] != '#') return {};
    return text.substr(from);
  }

  void mark(const toml::source_region& where) {
    const std::size_t begin = where.begin.line, end = std::max(where.end.line, where.begin.line);
    for (std::size_t line = begin; line <= end && line < occupied.size(); ++line)
      if (line > 0) occupied[line] = true;
  }

  // The path holds the keys from the root down to the node; each push is undone after the visit.
  // Array items keep the array's own path, so the rows of [[a.b]] all file their headers under
  // a.b.
  void survey(const toml::node& node, Path& path) {
    if (const toml::table* table = node.as_table()) {
      if (table->is_inline()) {
        mark(table->source());
      } else if (std::size_t line = table->source().begin.line; is_header_line(line)) {
        Path& owner = headers[line];
        // Parents are visited before their children. For [a.b] on one line the path a is noted
        // first and then replaced by the longer a.b, which is the table the header opens.
        if (path.size() >= owner.size()) owner = path;
      }
      for (auto&& [key, value] : *table) {
        mark(key.source());
        path.emplace_back(key.str());
        survey(value, path);
        path.pop_back();
      }
      return;
    }
    if (const toml::array* array = node.as_array()) {
      // Rows with headers are surveyed one by one instead; marking the whole array is for those
      // written as a value.
      if (!is_header_array(*array)) mark(array->source());
      for (const toml::node& item : *array) survey(item, path);
      return;
    }
    mark(node.source());
  }

  // The lines of the header on `line` and of what follows it: up to the last key or value before
  // the next header, and the blank lines after that.
  void add_section(std::size_t line, std::set<std::size_t>& out) const {
    auto next = headers.upper_bound(line);
    const std::size_t stop = next == headers.end() ? lines.size() + 1 : next->first;
    std::size_t last = line;
    for (std::size_t l = line + 1; l < stop; ++l)
      if (occupied[l]) last = l;
    while (last + 1 < stop && is_blank(lines[last])) ++last;
    for (std::size_t l = line; l <= last; ++l) out.insert(l);
  }

  // The lines every key and value of the node lies on.
  void node_lines(const toml::node& node, std::set<std::size_t>& out) const {
    // The same walk as in survey, but it gathers the lines of one node instead of marking them.
    // Regions without a position add nothing.
    auto add = [&](const toml::source_region& where) {
      for (std::size_t l = where.begin.line; l > 0 && l <= std::max(where.end.line, where.begin.line); ++l)
        out.insert(l);
    };
    if (const toml::table* table = node.as_table()) {
      if (table->is_inline()) add(table->source());
      for (auto&& [key, value] : *table) {
        add(key.source());
        node_lines(value, out);
      }
      return;
    }
    if (const toml::array* array = node.as_array()) {
      if (!is_header_array(*array)) add(array->source());
      for (const toml::node& item : *array) node_lines(item, out);
      return;
    }
    add(node.source());
  }
};

// These members are defined here because the unique_ptr can destroy a Parsed only where that type
// is complete.
TomlFile::TomlFile(std::unique_ptr<Parsed> parsed) : parsed_(std::move(parsed)) {}
TomlFile::TomlFile(TomlFile&&) noexcept = default;
TomlFile& TomlFile::operator=(TomlFile&&) noexcept = default;
TomlFile::~TomlFile() = default;

tl::expected<TomlFile, TomlFault> TomlFile::parse(std::string_view text) {
  toml::parse_result result = toml::parse(text);
  if (!result) {
    const toml::parse_error& error = result.error();
    return tl::unexpected(
        TomlFault{std::string(error.description()), std::max<std::size_t>(error.source().begin.line, 1)});
  }
  auto parsed = std::make_unique<Parsed>();
  parsed->root = std::move(result.table());
  parsed->lines = split_lines(text);
  // Slot 0 stays unused, and the spare slot at the end keeps the number just past the last line a
  // valid index.
  parsed->occupied.assign(parsed->lines.size() + 2, false);
  Path path;
  // Runs last, since survey reads the lines and writes into the occupied slots.
  parsed->survey(parsed->root, path);
  return TomlFile(std::move(parsed));
}

const std::vector<std::string>& TomlFile::lines() const {
  return parsed_->lines;
}

// Gathers the lines the entry's keys and values lie on, then the sections of the headers at or
// below its path. The entry can be edited only if the sections cover all those lines; otherwise
// the gathered lines are returned with the reason in blocked.
TomlEntry TomlFile::entry(std::string_view servers_key, std::string_view name) const {
  TomlEntry found;
  const toml::table* servers = parsed_->root.get_as<toml::table>(servers_key);
  if (!servers) return found;
  const toml::node* node = nullptr;
  std::set<std::size_t> own;
  // A loop rather than a lookup, because the key's own position is needed and the value does not
  // hold it.
  for (auto&& [key, value] : *servers) {
    if (key.str() != name) continue;
    node = &value;
    for (std::size_t l = key.source().begin.line; l > 0 && l <= key.source().end.line; ++l) own.insert(l);
  }
  if (!node) return found;
  found.present = true;
  parsed_->node_lines(*node, own);

  const std::string entry_name = joined_path(servers_key, name);
  const toml::table* table = node->as_table();
  if (servers->is_inline()) {
    found.blocked = std::string(servers_key) + " is an inline table";
  } else if (!table) {
    found.blocked = entry_name + " is not a table";
  } else if (table->is_inline()) {
    found.blocked = entry_name + " is an inline table";
  } else {
    // For "n.a = 1" under [s], no header path starts with s.n, so the sections are empty while the
    // entry occupies a line. The coverage test then fails and the entry is blocked.
    const Path prefix{std::string(servers_key), std::string(name)};
    std::set<std::size_t> sections;
    for (const auto& [line, owner] : parsed_->headers)
      if (starts_with_path(owner, prefix)) parsed_->add_section(line, sections);
    // What lies outside its own sections was written with dotted keys under another table.
    if (!std::includes(sections.begin(), sections.end(), own.begin(), own.end()))
      found.blocked = entry_name + " is written with dotted keys";
    else
      own = std::move(sections);
  }
  // The set is sorted, so the indices come out ascending, as lines_without needs them.
  for (std::size_t line : own)
    if (line <= parsed_->lines.size()) found.lines.push_back(line - 1);
  return found;
}

std::optional<std::string> TomlFile::blocks_new_entry(std::string_view servers_key) const {
  const toml::node* servers = parsed_->root.get(servers_key);
  // A missing servers key is no obstacle: the header of the new table creates it.
  if (!servers) return std::nullopt;
  const toml::table* table = servers->as_table();
  if (!table) return std::string(servers_key) + " is not a table";
  if (table->is_inline()) return std::string(servers_key) + " is an inline table";
  return std::nullopt;
}

bool TomlFile::same_apart_from(const TomlFile& other, std::string_view servers_key,
                               const std::vector<std::string_view>& names) const {
  auto without = [&](const toml::table& root) {
    // Works on a copy, because erasing from the parsed tree would change the file's own state.
    toml::table copy = root;
    if (toml::table* servers = copy.get_as<toml::table>(servers_key)) {
      for (std::string_view name : names) servers->erase(name);
      // When the first entry is added to a file without a servers table, erasing that entry leaves
      // an empty table behind. It goes too, or the two files would differ.
      if (servers->empty()) copy.erase(servers_key);
    }
    return copy;
  };
  return same_table(without(parsed_->root), without(other.parsed_->root));
}

bool TomlFile::entry_is(std::string_view servers_key, std::string_view name, const Json& expected) const {
  const toml::table* servers = parsed_->root.get_as<toml::table>(servers_key);
  const toml::node* node = servers ? servers->get(name) : nullptr;
  return node && node->as_table() && matches_json(*node, expected);
}

bool TomlFile::entry_keeps(std::string_view servers_key, std::string_view name, const Json& written,
                           const TomlFile& before, const std::vector<std::string>& dropped) const {
  auto table_of = [&](const TomlFile& file) -> const toml::table* {
    const toml::table* servers = file.parsed_->root.get_as<toml::table>(servers_key);
    return servers ? servers->get_as<toml::table>(name) : nullptr;
  };
  const toml::table* now = table_of(*this);
  const toml::table* was = table_of(before);
  if (!now || !was || !written.is_object()) return false;
  auto is_dropped = [&](std::string_view key) {
    return std::find(dropped.begin(), dropped.end(), key) != dropped.end();
  };
  // The written values take precedence: a member that is both written and dropped must hold the
  // written value.
  for (const auto& [key, value] : written.items()) {
    const toml::node* found = now->get(key);
    if (!found || !matches_json(*found, value)) return false;
  }
  std::size_t kept = 0;
  for (auto&& [key, value] : *was) {
    if (written.contains(key.str()) || is_dropped(key.str())) continue;
    const toml::node* found = now->get(key.str());
    if (!found || !same_node(value, *found)) return false;
    ++kept;
  }
  // The count catches members nobody asked for. If the old table had url, timeout and old, with
  // url written and old dropped, the new one must have 1 + 1 = 2 members; a leftover old would
  // make it 3.
  return now->size() == written.size() + kept;
}

std::optional<TomlTableLayout> TomlFile::layout(std::string_view servers_key, std::string_view name) const {
  TomlEntry found = entry(servers_key, name);
  if (!found.present || found.blocked || found.lines.empty()) return std::nullopt;
  // Needs no null checks: entry has just shown that both the servers key and the name hold tables.
  const toml::table* table = parsed_->root.get_as<toml::table>(servers_key)->get_as<toml::table>(name);
  const Path prefix{std::string(servers_key), std::string(name)};
  TomlTableLayout layout;
  // Stands when no header opens the table itself, as with only [s.n.env] in the file; the loop
  // below replaces it otherwise.
  layout.insert_at = found.lines.front();
  for (const auto& [line, owner] : parsed_->headers) {
    if (owner != prefix) continue;
    layout.header = line - 1;
    auto next = parsed_->headers.upper_bound(line);
    const std::size_t stop = next == parsed_->headers.end() ? parsed_->lines.size() + 1 : next->first;
    std::size_t last = line;
    for (std::size_t l = line + 1; l < stop; ++l)
      if (parsed_->occupied[l]) last = l;
    layout.insert_at = last;  // the index of the line after it
  }
  for (auto&& [key, value] : *table) {
    std::set<std::size_t> lines;
    for (std::size_t l = key.source().begin.line; l > 0 && l <= key.source().end.line; ++l) lines.insert(l);
    parsed_->node_lines(value, lines);
    Path member = prefix;
    member.emplace_back(key.str());
    // A member that is a sub-table also owns the sections of its headers and of those nested
    // below, with their inner comments and trailing blank lines. Removing the member's lines thus
    // leaves no part of it behind.
    for (const auto& [line, owner] : parsed_->headers)
      if (starts_with_path(owner, member)) parsed_->add_section(line, lines);
    std::vector<std::size_t>& out = layout.members[std::string(key.str())];
    for (std::size_t l : lines)
      if (l > 0 && l <= parsed_->lines.size()) out.push_back(l - 1);
    if (std::string comment = parsed_->comment_after(value); !comment.empty())
      layout.comments[std::string(key.str())] = std::move(comment);
  }
  return layout;
}

std::optional<bool> TomlFile::entry_flag(std::string_view servers_key, std::string_view name,
                                         std::string_view member) const {
  const toml::table* servers = parsed_->root.get_as<toml::table>(servers_key);
  const toml::table* table = servers ? servers->get_as<toml::table>(name) : nullptr;
  const toml::node* node = table ? table->get(member) : nullptr;
  if (!node || !node->is_boolean()) return std::nullopt;
  return node->as_boolean()->get();
}

std::vector<std::string> lines_without(const std::vector<std::string>& lines,
                                       const std::vector<std::size_t>& left_out) {
  std::vector<std::string> kept;
  std::size_t next = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    while (next < left_out.size() && left_out[next] < i) ++next;
    if (next < left_out.size() && left_out[next] == i) continue;
    kept.push_back(lines[i]);
  }
  return kept;
}

}  // namespace talvoro::clients
