#include "os/sim/scene_shell.h"

#include <cstdint>

#include <fmt/format.h>

#include "base/text_hash.h"
#include "os/env.h"
#include "os/files.h"
#include "os/sim/shell.h"
#include "os/sim/shell_link.h"

namespace talvoro::os::sim {

namespace {

using nlohmann::json;

constexpr std::string_view kAppPaths = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";

// A file of the installation: Windows separators, never above its root.
std::optional<std::filesystem::path> inside(const std::filesystem::path& root, std::string text) {
  for (char& c : text)
    if (c == '\\') c = '/';
  std::filesystem::path relative(text);
  if (text.empty() || relative.is_absolute()) return std::nullopt;
  for (const auto& part : relative)
    if (part == "..") return std::nullopt;
  return root / relative;
}

SimProgram program_of(const json& p) {
  SimProgram out;
  out.title = p.value("title", out.title);
  out.class_name = p.value("class", out.class_name);
  if (p.contains("rect") && p["rect"].is_array() && p["rect"].size() == 4)
    out.rect = Rect{p["rect"][0].get<std::int32_t>(), p["rect"][1].get<std::int32_t>(),
                    p["rect"][2].get<std::int32_t>(), p["rect"][3].get<std::int32_t>()};
  out.opens_window = p.value("opens_window", true);
  out.takes_foreground = p.value("takes_foreground", true);
  out.fronts_running_copy = p.value("fronts_running_copy", false);
  if (p.contains("elements")) out.elements = p["elements"];
  return out;
}

}  // namespace

Result<std::filesystem::path> install_scene_shell(const json& shell, std::string_view origin) {
  auto bad = [&](std::string_view what) {
    return fail(Error::value(fmt::format("scene {}: shell: {}", origin, what)));
  };
  if (!shell.is_object()) return bad("expected an object");
  // A process given a stand-in Windows of its own keeps the programs there too, so that its named
  // objects and tasks are not those of every other process with the same scene.
  std::filesystem::path root;
  if (auto own = env_var("TALVORO_SIM_ROOT"); own && !own->empty()) {
    root = path_from_utf8(*own);
  } else {
    std::error_code ec;
    root = std::filesystem::temp_directory_path(ec) /
           fmt::format("talvoro-shell-{:016x}", text_hash(shell.dump()));
    if (ec) return fail(Error::os("scene " + std::string(origin) + ": shell: no temporary folder"));
  }
  const std::filesystem::path start_menu =
      root / "ProgramData" / "Microsoft" / "Windows" / "Start Menu" / "Programs";
  // The registry values and the associations live under the root.
  set_shell_root(root);

  const json programs = shell.value("programs", json::array());
  if (!programs.is_array()) return bad("programs: expected a list");
  for (std::size_t i = 0; i < programs.size(); ++i) {
    const json& p = programs[i];
    const std::string where = fmt::format("programs[{}]", i);
    if (!p.is_object() || !p.contains("file") || !p["file"].is_string())
      return bad(where + ": expected an object with a \"file\"");
    auto file = inside(root, p["file"].get<std::string>());
    if (!file) return bad(where + ".file: expected a path inside the installation");
    install_program(*file, program_of(p));
    if (p.value("app_path", false))
      set_registry_default(RegistryRoot::LocalMachine, std::string(kAppPaths) + file->filename().string(),
                           path_to_utf8(*file));
    if (auto shortcut = p.find("shortcut"); shortcut != p.end()) {
      if (!shortcut->is_string() || shortcut->get_ref<const std::string&>().empty())
        return bad(where + ".shortcut: expected a name");
      write_shortcut(start_menu / (shortcut->get<std::string>() + ".lnk"), path_to_utf8(*file));
    }
  }
  const json opens = shell.value("opens", json::object());
  if (!opens.is_object()) return bad("opens: expected an object");
  for (const auto& [type, program] : opens.items()) {
    auto file = program.is_string() ? inside(root, program.get<std::string>()) : std::nullopt;
    if (!file) return bad("opens." + type + ": expected a path inside the installation");
    set_association(type, path_to_utf8(*file));
  }
  if (!env_var("ProgramData")) set_env_var("ProgramData", path_to_utf8(root / "ProgramData"));
  return root;
}

}  // namespace talvoro::os::sim
