#include "launch/own_files.h"

#include <optional>
#include <string>
#include <vector>

#include "base/unicode.h"
#include "config/folders.h"
#include "os/file_links.h"
#include "os/files.h"

namespace talvoro::launch {

namespace {

namespace fs = std::filesystem;

bool is_separator(char c) {
  return c == '\\' || c == '/';
}

// The path with its links resolved, lower-cased (Windows compares names without case), without a
// trailing separator.
std::optional<std::string> resolved(const fs::path& path) {
  if (path.empty()) return std::nullopt;
  std::optional<fs::path> final = os::final_path(path);
  if (!final) return std::nullopt;
  std::string text = to_lower(os::path_to_utf8(*final));
  while (text.size() > 1 && is_separator(text.back())) text.pop_back();
  return text;
}

bool within(const std::string& path, const std::string& folder) {
  if (!path.starts_with(folder)) return false;
  return path.size() == folder.size() || is_separator(path[folder.size()]) || is_separator(folder.back());
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      int high = hex_value(text[i + 1]), low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

}  // namespace

bool is_own_file(const fs::path& path) {
  std::optional<std::string> target = resolved(path);
  if (!target) return false;
  std::vector<fs::path> folders = {data_dir(), install_root()};
  if (std::optional<fs::path> exe = os::exe_path()) folders.push_back(exe->parent_path());
  for (const fs::path& folder : folders) {
    std::optional<std::string> own = resolved(folder);
    if (own && within(*target, *own)) return true;
  }
  return false;
}

std::optional<fs::path> file_address_path(std::string_view address) {
  if (to_lower(address.substr(0, 5)) != "file:") return std::nullopt;
  std::string rest = percent_decoded(address.substr(5));
  // Query and fragment are no part of the file's name.
  if (std::size_t cut = rest.find_first_of("?#"); cut != std::string::npos) rest.resize(cut);
  if (rest.starts_with("//")) {
    std::size_t slash = rest.find_first_of("/\\", 2);
    std::string host = rest.substr(2, slash == std::string::npos ? std::string::npos : slash - 2);
    std::string local = slash == std::string::npos ? std::string() : rest.substr(slash);
    if (!host.empty() && to_lower(host) != "localhost") return os::path_from_utf8("\\\\" + host + local);
    rest = local;
  }
  // "/C:/…" names the drive's path.
  if (rest.size() >= 3 && is_separator(rest[0]) && rest[2] == ':') rest.erase(0, 1);
  if (rest.empty()) return std::nullopt;
  return os::path_from_utf8(rest);
}

}  // namespace talvoro::launch
