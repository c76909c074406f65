#include "os/sim/shell.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <limits>
#include <mutex>
#include <sstream>

#include <nlohmann/json.hpp>

#include "base/command_quoting.h"
#include "base/unicode.h"
#include "base/utf.h"
#include "os/clock.h"
#include "os/elevation.h"
#include "os/env.h"
#include "os/process_start.h"
#include "os/sim/desktop.h"
#include "os/sim/host_process.h"
#include "os/sim/shell_link.h"
#include "os/sim/task_scheduler.h"

extern char** environ;

namespace talvoro::os {

namespace sim {
namespace {

struct ShellState {
  std::mutex mutex;
  std::optional<std::filesystem::path> root;
  std::vector<SimStart> starts;
  std::optional<std::intptr_t> shell_execute_answer;
  std::optional<std::uint32_t> create_process_error;
  std::optional<std::string> unelevated_failure;
  bool elevation_refused = false;
  ProcessId next_pid = 40000;
  bool uac = true;
};

ShellState& state() {
  static ShellState& s = *new ShellState;
  return s;
}

std::optional<std::filesystem::path> root_copy() {
  std::lock_guard lock(state().mutex);
  return state().root;
}

void record(SimStart start) {
  std::lock_guard lock(state().mutex);
  state().starts.push_back(std::move(start));
}

std::optional<std::filesystem::path> registry_file(RegistryRoot root, std::string_view key) {
  auto base = root_copy();
  if (!base) return std::nullopt;
  std::filesystem::path p = *base / "registry" / (root == RegistryRoot::CurrentUser ? "HKCU" : "HKLM");
  std::string lower = to_lower(key);
  std::size_t start = 0;
  while (start <= lower.size()) {
    std::size_t end = lower.find('\\', start);
    std::string part = lower.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (part == ".." || part.find('/') != std::string::npos) return std::nullopt;
    if (!part.empty()) p /= part;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return p / "@default";
}

std::optional<std::filesystem::path> association_file(std::string_view query) {
  auto base = root_copy();
  if (!base || query.empty() || query.find_first_of("/\\") != std::string_view::npos || query == "." ||
      query == "..")
    return std::nullopt;
  return *base / "associations" / to_lower(query);
}

std::optional<std::string> read_text_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_text_file(const std::filesystem::path& p, std::string_view text) {
  write_stand_in_file(p, text);
}

std::optional<SimProgram> read_program(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
  auto text = read_text_file(file);
  if (!text) return std::nullopt;
  auto j = nlohmann::json::parse(*text, nullptr, false);
  if (!j.is_object() || !j.contains("sim_program")) return std::nullopt;
  const nlohmann::json& p = j["sim_program"];
  SimProgram out;
  out.title = p.value("title", out.title);
  out.class_name = p.value("class", out.class_name);
  if (p.contains("rect") && p["rect"].is_array() && p["rect"].size() == 4)
    out.rect = Rect{p["rect"][0].get<std::int32_t>(), p["rect"][1].get<std::int32_t>(),
                    p["rect"][2].get<std::int32_t>(), p["rect"][3].get<std::int32_t>()};
  out.opens_window = p.value("opens_window", true);
  out.takes_foreground = p.value("takes_foreground", true);
  out.fronts_running_copy = p.value("fronts_running_copy", false);
  out.output = p.value("output", std::string());
  out.error_output = p.value("error_output", std::string());
  out.exit_code = p.value("exit_code", std::uint32_t{0});
  out.hangs = p.value("hangs", false);
  out.task_scheduler = p.value("task_scheduler", false);
  if (p.contains("elements")) out.elements = p["elements"];
  return out;
}

// The last part of a Windows or stand-in path.
std::string last_part(std::string_view text) {
  while (!text.empty() && (text.back() == '\\' || text.back() == '/')) text.remove_suffix(1);
  std::size_t cut = text.find_last_of("\\/");
  return std::string(cut == std::string_view::npos ? text : text.substr(cut + 1));
}

ProcessId launch(const std::filesystem::path& file, const SimProgram& program, std::string_view document) {
  ProcessId pid;
  {
    std::lock_guard lock(state().mutex);
    pid = state().next_pid++;
  }
  desktop().add_process(
      SimProcess{pid, utf8_to_utf16("C:\\Program Files\\Sim\\" + file.filename().string())});
  if (program.fronts_running_copy) {
    const std::u16string cls = utf8_to_utf16(program.class_name);
    for (WindowHandle w : desktop().z_order()) {
      if (desktop().class_name(w, 256) != cls) continue;
      desktop().bring_window_to_top(w);
      desktop().set_foreground(w);
      break;
    }
  }
  if (!program.opens_window) return pid;
  std::string title = program.title;
  if (std::size_t at = title.find("{document}"); at != std::string::npos)
    title.replace(at, 10, document.empty() ? "Untitled" : last_part(document));
  SimWindow w;
  w.title = utf8_to_utf16(title);
  w.class_name = utf8_to_utf16(program.class_name);
  w.pid = pid;
  w.rect = program.rect;
  if (!program.elements.empty()) w.scene["elements"] = program.elements;
  WindowHandle h = desktop().add_top_window(std::move(w));
  if (program.takes_foreground) desktop().set_foreground(h);
  return pid;
}

// The arguments after the program.
std::vector<std::string> arguments_of(const std::string& command_line) {
  std::vector<std::string> args = split_command_line(command_line);
  if (!args.empty()) args.erase(args.begin());
  return args;
}

bool runs_elevated() {
  return current_process_token_elevation().value_or(0) != 0;
}

// The message Windows gives for a file call that failed with this errno.
std::string save_error_text(int code) {
  switch (code) {
    case ENOENT:
    case ENOTDIR:
      return "The system cannot find the path specified.";
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
      return "Access is denied.";
    default:
      return std::strerror(code);
  }
}

// The argument that names the document: the first one after the program.
std::string document_of(const std::string& command_line) {
  std::vector<std::string> args = split_command_line(command_line);
  return args.size() > 1 ? args[1] : std::string();
}

bool is_scheme(std::string_view t) {
  std::size_t colon = t.find(':');
  if (colon == std::string_view::npos || colon < 2) return false;
  for (std::size_t i = 0; i < colon; ++i) {
    char c = t[i];
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
              c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

constexpr std::intptr_t kFileNotFound = 2;
constexpr std::intptr_t kNoAssociation = 31;
constexpr std::intptr_t kOpened = 42;

std::intptr_t open_with_association(std::string_view query, std::string_view document) {
  auto program_text = associated_executable(utf8_to_utf16(query));
  if (!program_text) return kNoAssociation;
  std::filesystem::path program_file = path_from_utf8(utf16_to_utf8(*program_text));
  auto program = read_program(program_file);
  if (!program) return kFileNotFound;
  launch(program_file, *program, document);
  return kOpened;
}

std::intptr_t open_path(const std::string& target, int depth) {
  std::filesystem::path p = path_from_utf8(target);
  std::error_code ec;
  auto status = std::filesystem::status(p, ec);
  if (ec || !std::filesystem::exists(status)) return kFileNotFound;
  if (std::filesystem::is_directory(status)) return open_with_association("Folder", target);
  std::string ext = to_lower(p.extension().string());
  if (ext == ".lnk" && depth == 0) {
    auto bytes = read_text_file(p);
    auto to = bytes ? shell_link_local_path(*bytes) : std::nullopt;
    if (!to) return kFileNotFound;
    return open_path(*to, 1);
  }
  if (auto program = read_program(p)) {
    launch(p, *program, "");
    return kOpened;
  }
  if (ext.empty()) return kNoAssociation;
  return open_with_association(p.extension().string(), target);
}

FileError start_error(std::uint32_t code) {
  switch (code) {
    case 2:
      return FileError{2, "The system cannot find the file specified.", true};
    case 5:
      return FileError{5, "Access is denied."};
    case 193:
      return FileError{193, "%1 is not a valid Win32 application."};
    default:
      return FileError{code, "Unknown error"};
  }
}

}  // namespace

void write_stand_in_file(const std::filesystem::path& p, std::string_view text) {
  if (auto present = read_text_file(p); present && *present == text) return;
  std::error_code ec;
  std::filesystem::create_directories(p.parent_path(), ec);
  std::filesystem::path temporary = p;
  temporary += "." + std::to_string(::getpid()) + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
  }
  std::filesystem::rename(temporary, p, ec);
}

void set_shell_root(std::optional<std::filesystem::path> root) {
  std::lock_guard lock(state().mutex);
  state().root = std::move(root);
}

std::optional<std::filesystem::path> shell_root() {
  return root_copy();
}

void set_registry_default(RegistryRoot root, std::string_view key, std::string_view value) {
  if (auto file = registry_file(root, key)) write_text_file(*file, value);
}

namespace {

std::optional<std::filesystem::path> registry_dword_file(RegistryRoot root, std::string_view key,
                                                         std::string_view name) {
  auto file = registry_file(root, key);
  std::string lower = to_lower(name);
  if (!file || lower.empty() || lower.find_first_of("/\\") != std::string::npos || lower == "..")
    return std::nullopt;
  return file->parent_path() / (lower + ".dword");
}

}  // namespace

void set_registry_dword(RegistryRoot root, std::string_view key, std::string_view name,
                        std::optional<std::uint32_t> value) {
  auto file = registry_dword_file(root, key, name);
  if (!file) return;
  std::error_code ec;
  if (!value) {
    std::filesystem::remove(*file, ec);
    return;
  }
  write_text_file(*file, std::to_string(*value));
}

void set_association(std::string_view query, std::string_view executable) {
  if (auto file = association_file(query)) write_text_file(*file, executable);
}

void install_program(const std::filesystem::path& file, const SimProgram& program) {
  nlohmann::json p = {
      {"title", program.title},
      {"class", program.class_name},
      {"rect", {program.rect.left, program.rect.top, program.rect.right, program.rect.bottom}},
      {"opens_window", program.opens_window},
      {"takes_foreground", program.takes_foreground},
      {"fronts_running_copy", program.fronts_running_copy},
      {"output", program.output},
      {"error_output", program.error_output},
      {"exit_code", program.exit_code},
      {"hangs", program.hangs},
      {"task_scheduler", program.task_scheduler},
      {"elements", program.elements}};
  write_text_file(file, nlohmann::json{{"sim_program", p}}.dump());
}

std::vector<SimStart> starts() {
  std::lock_guard lock(state().mutex);
  return state().starts;
}

void set_shell_execute_answer(std::optional<std::intptr_t> answer) {
  std::lock_guard lock(state().mutex);
  state().shell_execute_answer = answer;
}

void set_create_process_error(std::optional<std::uint32_t> code) {
  std::lock_guard lock(state().mutex);
  state().create_process_error = code;
}

void set_unelevated_failure(std::optional<std::string> text) {
  std::lock_guard lock(state().mutex);
  state().unelevated_failure = std::move(text);
}

void set_elevation_refused(bool refused) {
  std::lock_guard lock(state().mutex);
  state().elevation_refused = refused;
}

void set_uac_enabled(bool on) {
  std::lock_guard lock(state().mutex);
  state().uac = on;
}

void reset_shell() {
  std::lock_guard lock(state().mutex);
  state().uac = true;
  state().root.reset();
  state().starts.clear();
  state().shell_execute_answer.reset();
  state().create_process_error.reset();
  state().unelevated_failure.reset();
  state().elevation_refused = false;
}

}  // namespace sim

std::optional<std::u16string> registry_default_text(RegistryRoot root, std::u16string_view key) {
  auto file = sim::registry_file(root, utf16_to_utf8(key));
  if (!file) return std::nullopt;
  auto text = sim::read_text_file(*file);
  // RegGetValueW's 4096-byte buffer holds 2047 units and the NUL.
  if (!text) return std::nullopt;
  std::u16string value = utf8_to_utf16(*text);
  if (value.size() > 2047) return std::nullopt;
  return value;
}

std::optional<std::uint32_t> registry_dword(RegistryRoot root, std::u16string_view key,
                                            std::u16string_view name) {
  auto file = sim::registry_dword_file(root, utf16_to_utf8(key), utf16_to_utf8(name));
  if (!file) return std::nullopt;
  auto text = sim::read_text_file(*file);
  if (!text || text->empty() || text->size() > 10) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : *text) {
    if (c < '0' || c > '9') return std::nullopt;  // a value of another type
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (v > 0xFFFFFFFFu) return std::nullopt;
  return static_cast<std::uint32_t>(v);
}

std::optional<std::u16string> associated_executable(std::u16string_view query) {
  auto file = sim::association_file(utf16_to_utf8(query));
  if (!file) return std::nullopt;
  auto text = sim::read_text_file(*file);
  if (!text || text->empty()) return std::nullopt;
  return utf8_to_utf16(*text);
}

std::optional<std::u16string> scheme_executable(std::u16string_view scheme) {
  // The stand-in keeps a scheme's handler as the association of its name.
  return associated_executable(scheme);
}

std::optional<std::u16string> shortcut_target_path(const std::filesystem::path& shortcut) {
  auto bytes = sim::read_text_file(shortcut);
  if (!bytes) return std::nullopt;
  auto target = sim::shell_link_local_path(*bytes);
  if (!target) return std::nullopt;
  return utf8_to_utf16(*target);
}

std::intptr_t shell_execute_open(std::u16string_view target, bool activate) {
  std::string t = utf16_to_utf8(target);
  // The flags are the show command asked for when it is not the normal one (SW_SHOWNOACTIVATE 4);
  // a stand-in program takes the foreground or not by its own description, as real ones may.
  sim::record(sim::SimStart{"ShellExecuteW", "", t, activate ? 0u : 4u, false});
  {
    std::lock_guard lock(sim::state().mutex);
    if (sim::state().shell_execute_answer) return *sim::state().shell_execute_answer;
  }
  if (sim::is_scheme(t)) return sim::open_with_association(to_lower(t.substr(0, t.find(':'))), t);
  return sim::open_path(t, 0);
}

std::filesystem::path windows_folder() {
  auto root = sim::root_copy();
  return root ? *root / "Windows" : std::filesystem::path("/nonexistent/Windows");
}

FileResult<void> create_process(const std::filesystem::path& program, const std::string& command_line,
                                std::uint32_t flags) {
  sim::record(sim::SimStart{"CreateProcessW", path_to_utf8(program), command_line, flags, false});
  {
    std::lock_guard lock(sim::state().mutex);
    if (sim::state().create_process_error)
      return tl::unexpected(sim::start_error(*sim::state().create_process_error));
  }
  std::error_code ec;
  if (!std::filesystem::is_regular_file(program, ec)) return tl::unexpected(sim::start_error(2));
  auto described = sim::read_program(program);
  if (!described) return tl::unexpected(sim::start_error(193));
  sim::launch(program, *described, sim::document_of(command_line));
  return {};
}

tl::expected<CapturedRun, CaptureMiss> run_captured(const std::filesystem::path& program,
                                                    const std::string& command_line,
                                                    std::chrono::milliseconds limit,
                                                    std::optional<std::size_t> max_output,
                                                    std::string* start_failure) {
  auto described = sim::read_program(program);
  if (!described) {
    // A real program of the development host (curl): run for real.
    if (::access(program.c_str(), X_OK) == 0 && std::filesystem::is_regular_file(program)) {
      auto run = sim::run_host_process(program, split_command_line(command_line), limit, max_output);
      sim::record(sim::SimStart{"captured", path_to_utf8(program), command_line, 0,
                                !run && run.error() != CaptureMiss::NotStarted});
      if (!run && run.error() == CaptureMiss::NotStarted && start_failure)
        *start_failure = "The program could not be started.";
      return run;
    }
    sim::record(sim::SimStart{"captured", path_to_utf8(program), command_line, 0, false});
    if (start_failure) *start_failure = sim::start_error(2).message;
    return tl::unexpected(CaptureMiss::NotStarted);
  }
  if (described->hangs) {
    clock().sleep_for(limit);
    sim::record(sim::SimStart{"captured", path_to_utf8(program), command_line, 0, true});
    return tl::unexpected(CaptureMiss::TimedOut);
  }
  if (described->task_scheduler) {
    sim::record(sim::SimStart{"captured", path_to_utf8(program), command_line, 0, false});
    return sim::run_task_scheduler(sim::arguments_of(command_line), sim::runs_elevated());
  }
  if (max_output && described->output.size() > *max_output) {
    sim::record(sim::SimStart{"captured", path_to_utf8(program), command_line, 0, true});
    return tl::unexpected(CaptureMiss::TooLarge);
  }
  sim::record(sim::SimStart{"captured", path_to_utf8(program), command_line, 0, false});
  return CapturedRun{described->exit_code, described->output, described->error_output};
}

tl::expected<void, std::string> save_shell_link(const std::filesystem::path& file,
                                                const ShellLinkSpec& link) {
  sim::ShellLinkFields fields{link.target,
                              link.arguments,
                              link.working_folder,
                              link.description,
                              link.icon_file ? path_to_utf8(*link.icon_file) : std::string(),
                              0};
  const std::string bytes = sim::shell_link_bytes(fields);
  FILE* out = std::fopen(file.c_str(), "wb");
  if (!out) return tl::unexpected(sim::save_error_text(errno));
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  const int code = errno;
  if (std::fclose(out) != 0 || !written) return tl::unexpected(sim::save_error_text(code));
  return {};
}

std::optional<ShellLinkReading> load_shell_link(const std::filesystem::path& file) {
  auto bytes = sim::read_text_file(file);
  if (!bytes) return std::nullopt;
  auto fields = sim::read_shell_link_fields(*bytes);
  if (!fields) return std::nullopt;
  return ShellLinkReading{fields->target,      fields->arguments, fields->working_folder,
                          fields->description, fields->icon_file, fields->icon_index};
}

std::filesystem::path desktop_folder() {
  // Where Windows keeps it by default: the profile's Desktop.
  if (auto profile = env_var("USERPROFILE"); profile && !profile->empty())
    return path_from_utf8(*profile) / "Desktop";
  if (auto root = sim::root_copy()) return *root / "Desktop";
  return {};
}

std::optional<std::uint32_t> run_elevated(const std::filesystem::path& program, const std::string& parameters,
                                          std::chrono::milliseconds limit) {
  sim::record(sim::SimStart{"runas", path_to_utf8(program), parameters, 0, false});
  {
    std::lock_guard lock(sim::state().mutex);
    if (sim::state().elevation_refused) return std::nullopt;
  }
  auto described = sim::read_program(program);
  if (!described) return std::nullopt;
  if (described->hangs) {
    clock().sleep_for(limit);
    return kStillActive;
  }
  // Started hidden: what it prints goes nowhere.
  if (described->task_scheduler)
    return sim::run_task_scheduler(sim::arguments_of("schtasks " + parameters), true).exit_code;
  return described->exit_code;
}

std::optional<std::uint32_t> run_and_wait(const std::filesystem::path& program,
                                          const std::string& command_line) {
  sim::record(sim::SimStart{"waited", path_to_utf8(program), command_line, 0, false});
  auto described = sim::read_program(program);
  if (!described) return std::nullopt;
  CapturedRun run{described->exit_code, described->output, described->error_output};
  if (described->task_scheduler)
    run = sim::run_task_scheduler(sim::arguments_of(command_line), sim::runs_elevated());
  // The streams are the caller's own.
  std::fwrite(run.out.data(), 1, run.out.size(), stdout);
  std::fflush(stdout);
  write_stderr(run.err);
  return run.exit_code;
}

tl::expected<ProcessId, std::string> spawn_unelevated(const std::string& command_line) {
  sim::record(sim::SimStart{"unelevated", "", command_line, 0, false});
  {
    std::lock_guard lock(sim::state().mutex);
    if (sim::state().unelevated_failure) return tl::unexpected(*sim::state().unelevated_failure);
  }
  std::vector<std::string> args = split_command_line(command_line);
  // A second copy of the program that opens its argument with the shell's rights.
  if (args.size() >= 2 && args[1] == "startfile") {
    (void)shell_execute_open(utf8_to_utf16(args.size() > 2 ? args[2] : std::string()));
    std::lock_guard lock(sim::state().mutex);
    return sim::state().next_pid++;
  }
  std::filesystem::path program = path_from_utf8(args.empty() ? std::string() : args[0]);
  auto described = sim::read_program(program);
  if (!described)
    return tl::unexpected(std::string("OSError: cannot start the program without administrator rights"));
  return sim::launch(program, *described, sim::document_of(command_line));
}

bool uac_enabled() {
  std::lock_guard lock(sim::state().mutex);
  return sim::state().uac;
}

ProcessId current_process_id() {
  return static_cast<ProcessId>(::getpid());
}

namespace {

// A program of the development host started for real, detached, with one variable added to the
// environment: the window application's relaunch of itself.
FileResult<void> spawn_host_with_env(const std::filesystem::path& program, const std::string& command_line,
                                     const std::string& assignment) {
  std::vector<std::string> argv_text = split_command_line(command_line);
  if (argv_text.empty()) argv_text.push_back(path_to_utf8(program));
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string name = assignment.substr(0, assignment.find('=') + 1);
  std::vector<std::string> env_text;
  for (char** e = environ; e && *e; ++e) {
    if (std::string_view(*e).substr(0, name.size()) != name) env_text.emplace_back(*e);
  }
  env_text.push_back(assignment);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd = 0; fd < 3; ++fd)
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return tl::unexpected(FileError{rc, std::strerror(rc), rc == ENOENT});
  // Nobody waits for the child: let the system reap it.
  struct sigaction sa {};
  sa.sa_handler = SIG_DFL;
  sa.sa_flags = SA_NOCLDWAIT;
  sigaction(SIGCHLD, &sa, nullptr);
  return {};
}

}  // namespace

FileResult<void> create_process_with_env(const std::filesystem::path& program,
                                         const std::string& command_line, std::string_view name,
                                         std::string_view value) {
  const std::string assignment = std::string(name) + "=" + std::string(value);
  sim::record(sim::SimStart{"CreateProcessW", path_to_utf8(program), command_line, 0, false, assignment});
  {
    std::lock_guard lock(sim::state().mutex);
    if (sim::state().create_process_error)
      return tl::unexpected(sim::start_error(*sim::state().create_process_error));
  }
  std::error_code ec;
  if (!std::filesystem::is_regular_file(program, ec)) return tl::unexpected(sim::start_error(2));
  if (auto described = sim::read_program(program)) {
    sim::launch(program, *described, sim::document_of(command_line));
    return {};
  }
  if (::access(program.c_str(), X_OK) == 0) return spawn_host_with_env(program, command_line, assignment);
  return tl::unexpected(sim::start_error(193));
}

bool process_running(ProcessId pid) {
  if (pid == 0 || pid > static_cast<ProcessId>(std::numeric_limits<pid_t>::max())) return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

bool wait_for_process(ProcessId pid, std::chrono::milliseconds timeout) {
  const std::string what = "pid " + std::to_string(pid) + " " + std::to_string(timeout.count()) + " ms";
  // A stand-in process is there to be opened, and has nothing to run: the wait ends at once.
  if (pid != 0 && sim::desktop().has_process(pid)) {
    sim::record(sim::SimStart{"wait", "", what, 0, true});
    return true;
  }
  // A real process of the development host (the copy of the program that is relaunching itself):
  // its pidfd becomes readable when it ends.
  const long fd = pid == 0 ? -1 : ::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0);
  if (fd < 0) {
    sim::record(sim::SimStart{"wait", "", what, 0, false});
    return false;
  }
  sim::record(sim::SimStart{"wait", "", what, 0, true});
  pollfd p{static_cast<int>(fd), POLLIN, 0};
  ::poll(&p, 1, static_cast<int>(timeout.count()));
  ::close(static_cast<int>(fd));
  return true;
}

}  // namespace talvoro::os
