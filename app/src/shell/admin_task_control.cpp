#include "shell/admin_task_control.h"

#include <cstdint>

#include <fmt/format.h>

#include "base/unicode.h"
#include "base/utf.h"
#include "clients/catalogue.h"
#include "config/elevation.h"
#include "config/folders.h"
#include "os/crypto.h"
#include "os/files.h"
#include "shell/admin_task.h"
#include "shell/schtasks.h"
#include "shell/shortcuts.h"

namespace talvoro::shell {

namespace {

const std::string kTaskName(kAdminTaskName);

Error not_granted() {
  return Error::permission("administrator rights were not granted (UAC)");
}

// The byte order mark FF FE, then UTF-16 little-endian units.
std::string utf16le_document(std::string_view text) {
  std::string out = "\xFF\xFE";
  for (char16_t unit : utf8_to_utf16(text)) {
    out.push_back(static_cast<char>(unit & 0xFF));
    out.push_back(static_cast<char>(unit >> 8));
  }
  return out;
}

SchtasksRun definition_query() {
  return run_schtasks({"/Query", "/TN", kTaskName, "/XML"});
}

// Writes the definition into a fresh task file and lets schtasks register it while the file is
// held; the file is deleted afterwards. The exit code of the creation, or the file's error.
Result<std::int32_t> register_through_file(const std::string& definition, bool elevated) {
  const std::filesystem::path path = task_file_path(os::temp_folder());
  auto created = os::create_exclusive_file(path);
  if (!created) return fail(Error::os(created.error().text()));
  std::int32_t code = 0;
  os::FileResult<void> written;
  {
    os::ExclusiveFile file = std::move(*created);
    written = file.write(utf16le_document(definition)).and_then([&] { return file.seal(); });
    if (written)
      code = run_schtasks_elevated(
          fmt::format("/Create /TN \"{}\" /XML \"{}\" /F", kTaskName, os::path_to_utf8(path)), elevated);
  }
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  if (!written) return fail(Error::os(written.error().text()));
  return code;
}

}  // namespace

std::filesystem::path task_file_path(const std::filesystem::path& folder) {
  std::uint8_t random[8] = {};
  (void)os::random_bytes(random);
  std::uint64_t tag = 0;
  for (std::uint8_t b : random) tag = (tag << 8) | b;
  return folder / os::path_from_utf8(fmt::format("talvoro-task-{:016x}.xml", tag));
}

std::optional<std::string> task_command_text(std::string_view definition) {
  constexpr std::string_view kOpen = "<Command>";
  std::size_t at = definition.find(kOpen);
  if (at == std::string_view::npos) return std::nullopt;
  at += kOpen.size();
  std::size_t end = definition.find("</Command>", at);
  const std::string_view raw =
      definition.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
  std::string text;
  for (std::size_t i = 0; i < raw.size();) {
    if (raw.substr(i, 5) == "&amp;") {
      text += '&';
      i += 5;
    } else {
      text += raw[i++];
    }
  }
  std::size_t first = text.find_first_not_of('"');
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of('"') - first + 1);
}

Result<void> create_admin_task(bool logon) {
  return create_admin_task(logon, process_is_elevated());
}

Result<void> create_admin_task(bool logon, bool elevated) {
  const std::string definition =
      admin_task_xml(clients::exe_path_text(), os::path_to_utf8(install_root()), logon);
  Result<std::int32_t> code = register_through_file(definition, elevated);
  if (!code) return fail(code.error());
  if (*code == -1) return fail(not_granted());
  if (*code == 0 && admin_task_exists()) return {};
  return fail(Error::os(fmt::format("the task could not be created (schtasks exit code {})", *code)));
}

Result<void> remove_admin_task() {
  return remove_admin_task(process_is_elevated());
}

Result<void> remove_admin_task(bool elevated) {
  if (!admin_task_exists()) return {};
  const std::int32_t code = run_schtasks_elevated(fmt::format("/Delete /TN \"{}\" /F", kTaskName), elevated);
  if (code == -1) return fail(not_granted());
  if (!admin_task_exists()) return {};
  return fail(Error::os(fmt::format("the task could not be removed (schtasks exit code {})", code)));
}

bool admin_task_installed() {
  const SchtasksRun query = definition_query();
  if (query.exit_code != 0) return false;
  std::optional<std::string> command = task_command_text(query.output);
  // A program path with "<" or ">" stays escaped in the definition and never matches.
  return command && !command->empty() && to_lower(*command) == to_lower(clients::exe_path_text());
}

bool admin_task_has_logon_trigger() {
  const SchtasksRun query = definition_query();
  return query.exit_code == 0 && query.output.find("<LogonTrigger") != std::string::npos;
}

bool autostart_enabled() {
  if (!admin_task_exists()) return os::path_exists(shortcut_path(kProductName, "startup"));
  return admin_task_has_logon_trigger();
}

}  // namespace talvoro::shell
