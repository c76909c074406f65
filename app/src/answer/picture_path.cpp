#include "answer/picture_path.h"

#include <array>
#include <cctype>
#include <optional>
#include <system_error>

#include "os/drive_type.h"
#include "os/file_links.h"
#include "os/files.h"

namespace talvoro::answer {

namespace {

// Links followed on one path before it counts as a loop.
constexpr int kMaxLinks = 40;

bool slash(char c) {
  return c == '\\' || c == '/';
}

bool ascii_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// CON, PRN, AUX, NUL, COM0-9, LPT0-9, CONIN$ and CONOUT$, with any extension and trailing blanks:
// Windows opens the device, wherever the folder.
bool is_device_name(std::string_view part) {
  std::string stem = upper(part.substr(0, part.find('.')));
  while (!stem.empty() && (stem.back() == ' ' || stem.back() == '.')) stem.pop_back();
  static constexpr std::array<std::string_view, 6> kNames = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (std::string_view n : kNames)
    if (stem == n) return true;
  if (stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) && stem[3] >= '0' &&
      stem[3] <= '9')
    return true;
  // COM¹ to LPT³ with superscript digits.
  return stem.size() == 5 && (stem.starts_with("COM") || stem.starts_with("LPT")) &&
         (stem.substr(3) == "\xC2\xB9" || stem.substr(3) == "\xC2\xB2" || stem.substr(3) == "\xC2\xB3");
}

// "\\?\X:\…" and "\??\X:\…" written as "X:\…"; none for another path that begins with a prefix of
// that kind; the text itself otherwise.
std::optional<std::string> without_long_prefix(std::string_view t) {
  const bool long_form =
      t.size() >= 4 && slash(t[0]) &&
      ((slash(t[1]) && t[2] == '?' && slash(t[3])) || (t[1] == '?' && t[2] == '?' && slash(t[3])));
  if (!long_form) return std::string(t);
  const std::string_view rest = t.substr(4);
  if (rest.size() >= 3 && ascii_letter(rest[0]) && rest[1] == ':' && slash(rest[2])) return std::string(rest);
  return std::nullopt;
}

std::optional<std::filesystem::path> allowed(const std::filesystem::path& path) {
  const std::string text = os::path_to_utf8(path);
  if (is_device_or_share_path(text)) return std::nullopt;
  std::optional<std::string> plain = without_long_prefix(text);
  if (!plain) return std::nullopt;
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(os::path_from_utf8(*plain), ec);
  if (ec) return std::nullopt;
  // A relative path in a folder on a share becomes one of the forms above.
  if (is_device_or_share_path(os::path_to_utf8(absolute)) || os::on_network_drive(absolute))
    return std::nullopt;
  return absolute;
}

}  // namespace

bool is_device_or_share_path(std::string_view t) {
  // A share ("\\host\share"), a device ("\\.\…"), or a long form other than "\\?\X:\…".
  if (t.size() >= 2 && slash(t[0]) && slash(t[1]))
    return t.size() < 4 || t[2] != '?' || !slash(t[3]) || !without_long_prefix(t);
  if (t.size() >= 4 && slash(t[0]) && t[1] == '?' && t[2] == '?' && slash(t[3]))
    return !without_long_prefix(t);
  std::size_t last = t.size();
  while (last > 0 && slash(t[last - 1])) --last;
  std::size_t start = last;
  while (start > 0 && !slash(t[start - 1]) && !(start == 2 && t[1] == ':')) --start;
  return last > start && is_device_name(t.substr(start, last - start));
}

tl::expected<std::filesystem::path, std::string> local_picture_path(const std::filesystem::path& given) {
  const auto refused = tl::unexpected(std::string(kNotLocalPicture));
  std::optional<std::filesystem::path> path = allowed(given);
  if (!path) return refused;
  for (int links = 0;;) {
    // Each part from the root on, so that no link is ever followed before it was looked at.
    std::filesystem::path prefix = path->root_name() / path->root_directory();
    std::filesystem::path rest;
    bool replaced = false;
    const std::filesystem::path relative = path->relative_path();
    for (auto it = relative.begin(); it != relative.end(); ++it) {
      prefix /= *it;
      std::optional<std::filesystem::path> target = os::link_target(prefix);
      if (!target) continue;
      if (target->empty() || ++links > kMaxLinks) return refused;
      std::filesystem::path next =
          target->is_absolute() || target->has_root_name() ? *target : prefix.parent_path() / *target;
      for (auto after = std::next(it); after != relative.end(); ++after) next /= *after;
      path = allowed(next.lexically_normal());
      if (!path) return refused;
      replaced = true;
      break;
    }
    if (!replaced) return *path;
  }
}

}  // namespace talvoro::answer
