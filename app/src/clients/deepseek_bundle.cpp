#include "clients/deepseek_bundle.h"

#include <algorithm>
#include <system_error>

#include "access/access_key.h"
#include "base/unicode.h"
#include "base/utf.h"
#include "clients/catalogue.h"
#include "clients/client_app.h"
#include "clients/config_files.h"
#include "clients/user_folders.h"
#include "os/file_links.h"
#include "os/files.h"

namespace talvoro::clients {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLockFile = "pnpm-lock.yaml";

struct LocaleFile {
  const char* name;
  const char* title;
  const char* description;
};

// Russian first: the harness falls back to the first locale it finds.
constexpr LocaleFile kLocales[] = {
    {"ru.json", "Управление экраном Talvoro",
     "Подключает локальный MCP-сервер Talvoro (зрение и управление экраном) и отдаёт агенту его инструменты "
     "как "
     "mcp__talvoro__*."},
    {"en.json", "talvoro screen control",
     "Connects the local talvoro MCP server (screen reading and control) and exposes its tools to the agent "
     "as "
     "mcp__talvoro__*."},
};

Result<void> write_bundle_file(const fs::path& path, std::string_view bytes) {
  if (auto written = os::write_file_bytes(path, bytes, false); !written)
    return fail(Error::os(written.error().text()));
  return {};
}

Result<void> make_folder(const fs::path& path) {
  if (auto made = os::create_folders(path); !made) return fail(Error::os(made.error().text()));
  return {};
}

// The member, inserted with `fresh` when absent.
Json& member_or_insert(Json& object, std::string_view name, Json fresh) {
  std::string key(name);
  if (!object.contains(key)) object[key] = std::move(fresh);
  return object[key];
}

Json* bundles_list(Json& root, bool insert) {
  auto step = [insert](Json& object, std::string_view name, Json fresh) -> Json* {
    if (!object.is_object()) return nullptr;
    if (insert) return &member_or_insert(object, name, std::move(fresh));
    auto it = object.find(std::string(name));
    return it == object.end() ? nullptr : &*it;
  };
  Json* dsh = step(root, "dsh", Json::object());
  Json* profile = dsh ? step(*dsh, "profile", Json::object()) : nullptr;
  Json* bundles = profile ? step(*profile, "bundles", Json::array()) : nullptr;
  return bundles && bundles->is_array() ? bundles : nullptr;
}

bool holds_package(const Json& list) {
  return std::any_of(list.begin(), list.end(), [](const Json& item) {
    return item.is_string() && item.get_ref<const std::string&>() == kBundlePackage;
  });
}

// Both resolve to the same folder, or neither resolves.
bool link_points_home(const fs::path& link, const fs::path& bundle) {
  std::optional<fs::path> at = os::final_path(link);
  std::optional<fs::path> home = os::final_path(bundle);
  if (at && home) return *at == *home;
  return !at && !home;
}

std::optional<std::string> read_lock_text(const fs::path& path) {
  os::FileResult<std::string> bytes = os::read_file_bytes(path);
  if (!bytes || !is_valid_utf8(*bytes)) return std::nullopt;
  return std::move(*bytes);
}

void link_lock_file(const fs::path& folder, const fs::path& bundle) {
  fs::path lock_file = folder / kLockFile;
  os::FileLock lock = lock_config_file(lock_file);
  std::optional<std::string> text = read_lock_text(lock_file);
  if (!text) return;
  std::string relative = relative_link_text(folder / "node_modules" / "@local", bundle);
  std::string updated = link_lock_entries(*text, os::path_to_utf8(bundle), relative);
  if (updated == *text) return;
  // Backed up once and replaced whole, as the profile's package file; a failure is passed over.
  (void)write_config_safely(lock_file, updated);
}

// Links the profile's module folder to the bundle; the system's text when the link cannot be made.
std::optional<std::string> link_profile(const fs::path& link, const fs::path& bundle) {
  (void)os::create_folders(link.parent_path());
  if (os::is_folder_link(link)) {
    if (link_points_home(link, bundle)) return std::nullopt;
    (void)os::remove_folder_link(link);
  } else if (path_found(link)) {
    return std::nullopt;  // a real folder of the user's: left alone
  }
  if (auto made = os::create_folder_link(link, bundle); !made) return made.error().text();
  return std::nullopt;
}

Result<void> link_into_profile(const fs::path& package, const fs::path& bundle,
                               std::vector<std::string>& link_failures) {
  os::FileLock lock = lock_config_file(package);
  Result<Json> root = read_json_config(package);
  if (!root) return fail(root.error());
  Json& dependencies = member_or_insert(*root, "dependencies", Json::object());
  if (dependencies.is_object())
    dependencies[std::string(kBundlePackage)] = "link:" + os::path_to_utf8(bundle);
  if (Json* bundles = bundles_list(*root, true); bundles && !holds_package(*bundles))
    bundles->push_back(kBundlePackage);
  if (Result<void> written = write_config_safely(package, json_config_text(*root)); !written) return written;
  lock = os::FileLock();

  const fs::path folder = package.parent_path();
  link_lock_file(folder, bundle);
  if (std::optional<std::string> failed = link_profile(bundle_link_path(package), bundle)) {
    std::string text = "link not created: " + *failed;
    if (std::find(link_failures.begin(), link_failures.end(), text) == link_failures.end())
      link_failures.push_back(std::move(text));
  }
  return {};
}

std::string_view rest_of_line(std::string_view text, std::size_t from) {
  std::size_t feed = text.find('\n', from);
  return text.substr(from, feed == std::string_view::npos ? std::string_view::npos : feed - from);
}

std::size_t skip_white_space(std::string_view text, std::size_t pos) {
  while (pos < text.size()) {
    std::size_t next = pos;
    if (!is_white_space(next_code_point(text, next))) break;
    pos = next;
  }
  return pos;
}

bool has_at(std::string_view text, std::size_t pos, std::string_view word) {
  return text.substr(pos, word.size()) == word;
}

}  // namespace

std::optional<fs::path> bundle_dir() {
  std::optional<fs::path> roaming = roaming_appdata_dir();
  if (!roaming) return std::nullopt;
  return *roaming / "talvoro" / "dsh-bundle";
}

std::vector<fs::path> deepseek_profile_dirs() {
  std::optional<fs::path> harness = dsh_home_dir();
  if (!harness) return {};
  std::error_code ec;
  fs::directory_iterator it(*harness / "profiles", ec);
  if (ec) return {};
  std::vector<fs::path> packages;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    fs::path package = it->path() / "package.json";
    if (os::path_kind(package) == os::PathKind::File) packages.push_back(std::move(package));
  }
  std::sort(packages.begin(), packages.end());
  return packages;
}

fs::path bundle_link_path(const fs::path& profile_package) {
  return profile_package.parent_path() / "node_modules" / "@local" / "talvoro-mcp";
}

bool profile_is_linked(const fs::path& profile_package) {
  Result<Json> root = read_json_config(profile_package);
  if (!root) return false;
  auto dependencies = root->find("dependencies");
  if (dependencies == root->end()) return false;
  std::optional<std::string> dependency = json_str_field(*dependencies, kBundlePackage);
  if (!dependency || dependency->size() < 5 || !dependency->starts_with("link:")) return false;
  Json* bundles = bundles_list(*root, false);
  return bundles && holds_package(*bundles);
}

std::string bundle_package_text() {
  Json package = Json::object();
  package["name"] = kBundlePackage;
  package["version"] = "1.0.0";
  package["private"] = true;
  package["type"] = "module";
  Json exports = Json::object();
  exports["./locale/*.json"] = "./locale/*.json";
  exports["./icon"] = "./icon.svg";
  package["exports"] = std::move(exports);
  package["files"] = Json::array({"cordis.patch.yml", "locale/*.json", "docs", "icon.svg"});
  Json bundle = Json::object();
  bundle["patch"] = "./cordis.patch.yml";
  Json dsh = Json::object();
  dsh["bundle"] = std::move(bundle);
  package["dsh"] = std::move(dsh);
  return json_config_text(package);
}

std::string bundle_patch_text(std::string_view url, std::string_view key) {
  std::string text =
      "- insert:\n"
      "    - id: talvoro-mcp\n"
      "      name: '@deepseek-ai/dsh-mcp-client'\n"
      "      config:\n"
      "        serverName: talvoro\n"
      "        transport: streamable-http\n"
      "        url: ";
  text += url;
  text +=
      "\n"
      "        failOnStartupError: true\n"
      "        headers:\n"
      "          Authorization: Bearer ";
  text += key;
  text += "\n";
  return text;
}

std::string bundle_icon_text() {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"36\" height=\"36\" viewBox=\"0 0 36 36\">"
         "<path d=\"M4 18c4-6 9-9 14-9s10 3 14 9c-4 6-9 9-14 9s-10-3-14-9Z\" fill=\"none\" "
         "stroke=\"#247bbf\" "
         "stroke-width=\"2.2\" stroke-linejoin=\"round\"/>"
         "<circle cx=\"18\" cy=\"18\" r=\"3.6\" fill=\"#247bbf\"/></svg>\n";
}

std::string bundle_detail_text(std::string_view url) {
  std::string text =
      "# talvoro\n"
      "\n"
      "Локальный MCP-сервер Talvoro: агент получает текстовую карту экрана Windows и инструменты\n"
      "`screen`, `click`, `type_text`, `press`, `scroll`, `drag`, `highlight`, `notify_user` как "
      "`mcp__talvoro__*`.\n"
      "\n"
      "Сервер должен быть запущен (приложение Talvoro). Адрес: `";
  text += url;
  text +=
      "`.\n"
      "Пока бандл включён, инструменты доступны; при отключении они исчезают.\n";
  return text;
}

std::string bundle_locale_text(std::string_view title, std::string_view description) {
  Json meta = Json::object();
  meta["title"] = title;
  meta["description"] = description;
  meta["detail"] = "docs/DETAIL.md";
  Json locale = Json::object();
  locale["meta"] = std::move(meta);
  return json_config_text(locale);
}

std::string relative_link_text(const fs::path& from, const fs::path& to) {
  std::vector<fs::path> a(from.begin(), from.end());
  std::vector<fs::path> b(to.begin(), to.end());
  std::size_t common = 0;
  while (common < a.size() && common < b.size() && a[common] == b[common]) ++common;
  std::string text;
  auto add = [&text](std::string_view part) {
    if (!text.empty()) text += '/';
    text += part;
  };
  for (std::size_t i = common; i < a.size(); ++i) add("..");
  for (std::size_t i = common; i < b.size(); ++i) add(os::path_to_utf8(b[i]));
  return text;
}

std::string link_lock_entries(std::string_view text, std::string_view bundle_text,
                              std::string_view relative) {
  static constexpr std::string_view kPackageLine = "'@local/talvoro-mcp':\n";
  static constexpr std::string_view kSpecifier = "specifier: ";
  static constexpr std::string_view kVersion = "version: ";
  std::string out;
  std::size_t copied = 0;
  // Line starts inside one run of white space all reach the same first character after it, and an
  // entry that did not match from there does not match from a later start in that run either.
  std::size_t run_end = 0;
  std::size_t failed_at = std::string_view::npos;
  for (std::size_t start = 0; start < text.size();) {
    if (start >= run_end) run_end = skip_white_space(text, start);
    const std::size_t entry = run_end;
    bool matched = false;
    if (entry != failed_at && has_at(text, entry, kPackageLine)) {
      std::size_t spec = skip_white_space(text, entry + kPackageLine.size());
      if (has_at(text, spec, kSpecifier)) {
        std::size_t spec_value = spec + kSpecifier.size();
        std::size_t spec_end = spec_value + rest_of_line(text, spec_value).size();
        if (spec_end < text.size()) {
          std::size_t version = skip_white_space(text, spec_end + 1);
          if (has_at(text, version, kVersion)) {
            std::size_t version_value = version + kVersion.size();
            std::size_t version_end = version_value + rest_of_line(text, version_value).size();
            out.append(text.substr(copied, spec_value - copied));
            out += "link:";
            out += bundle_text;
            out.append(text.substr(spec_end, version_value - spec_end));
            out += "link:";
            out += relative;
            copied = version_end;
            matched = true;
            start = version_end;
          }
        }
      }
      if (!matched) failed_at = entry;
    }
    // On to the next line start.
    std::size_t feed = text.find('\n', start);
    if (feed == std::string_view::npos) break;
    start = feed + 1;
  }
  out.append(text.substr(copied));
  return out;
}

Result<void> install_deepseek_bundle(std::string_view url) {
  std::optional<fs::path> found = bundle_dir();
  if (!found) return fail(Error::runtime(user_folder_unknown_text()));
  const fs::path& bundle = *found;
  if (auto made = make_folder(bundle / "docs"); !made) return made;
  if (auto made = make_folder(bundle / "locale"); !made) return made;
  if (auto written = write_bundle_file(bundle / "package.json", bundle_package_text()); !written)
    return written;
  if (auto written =
          write_bundle_file(bundle / "cordis.patch.yml", bundle_patch_text(url, access::access_key()));
      !written)
    return written;
  if (auto written = write_bundle_file(bundle / "icon.svg", bundle_icon_text()); !written) return written;
  if (auto written = write_bundle_file(bundle / "docs" / "DETAIL.md", bundle_detail_text(url)); !written)
    return written;
  for (const LocaleFile& locale : kLocales) {
    if (auto written = write_bundle_file(bundle / "locale" / locale.name,
                                         bundle_locale_text(locale.title, locale.description));
        !written)
      return written;
  }
  std::vector<std::string> link_failures;
  for (const fs::path& package : deepseek_profile_dirs()) {
    if (Result<void> linked = link_into_profile(package, bundle, link_failures); !linked) return linked;
  }
  if (!link_failures.empty()) {
    std::string text;
    for (const std::string& failure : link_failures) {
      if (!text.empty()) text += "; ";
      text += failure;
    }
    return fail(Error::os(std::move(text)));
  }
  return {};
}

void remove_deepseek_bundle() {
  std::optional<fs::path> bundle = bundle_dir();
  for (const fs::path& package : deepseek_profile_dirs()) {
    os::FileLock lock = lock_config_file(package);
    Result<Json> root = read_json_config(package);
    if (!root) continue;
    bool changed = false;
    if (auto dependencies = root->find("dependencies"); dependencies != root->end() &&
                                                        dependencies->is_object() &&
                                                        dependencies->contains(std::string(kBundlePackage))) {
      swap_remove_member(*dependencies, kBundlePackage);
      changed = true;
    }
    if (Json* bundles = bundles_list(*root, false)) {
      Json kept = Json::array();
      for (Json& item : *bundles) {
        if (item.is_string() && item.get_ref<const std::string&>() == kBundlePackage)
          changed = true;
        else
          kept.push_back(std::move(item));
      }
      *bundles = std::move(kept);
    }
    if (changed) (void)write_config_safely(package, json_config_text(*root));
    fs::path link = bundle_link_path(package);
    if (bundle && os::is_folder_link(link) && link_points_home(link, *bundle))
      (void)os::remove_folder_link(link);
  }
}

}  // namespace talvoro::clients
