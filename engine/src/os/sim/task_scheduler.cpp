#include "os/sim/task_scheduler.h"

#include <unistd.h>

#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>

#include <fmt/format.h>

#include "base/command_quoting.h"
#include "base/unicode.h"
#include "base/utf.h"
#include "os/sim/shell.h"
#include "os/spawn.h"

namespace talvoro::os::sim {

namespace {

constexpr const char* kNotFound = "ERROR: The system cannot find the file specified.\n";
constexpr const char* kAccessDenied = "ERROR: Access is denied.\n";

struct Hook {
  std::mutex mutex;
  std::function<void(const std::vector<std::string>&)> call;
};

Hook& hook() {
  static Hook& h = *new Hook;
  return h;
}

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

CapturedRun answer(std::uint32_t code, std::string out, std::string err = {}) {
  return CapturedRun{code, std::move(out), std::move(err)};
}

CapturedRun invalid(std::string_view verb) {
  return answer(1, {}, fmt::format("ERROR: Invalid syntax.\nType \"SCHTASKS {} /?\" for usage.\n", verb));
}

struct Command {
  std::string verb;  // "/create", "/query", "/run", "/delete"
  std::optional<std::string> name;
  std::optional<std::string> xml_file;
  bool xml = false;
  bool force = false;
};

// Options start with "/" or "-" and compare without regard to case, as schtasks reads them.
std::optional<Command> parse(const std::vector<std::string>& args, std::string& bad) {
  auto option = [](const std::string& a) {
    return a.size() > 1 && (a[0] == '/' || a[0] == '-') ? "/" + lower_ascii(a.substr(1)) : std::string();
  };
  if (args.empty()) return std::nullopt;
  Command c;
  c.verb = option(args[0]);
  if (c.verb != "/create" && c.verb != "/query" && c.verb != "/run" && c.verb != "/delete") {
    bad = args[0];
    return std::nullopt;
  }
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string o = option(args[i]);
    // A value is whatever follows (a stand-in path starts with "/" too).
    const bool has_value = i + 1 < args.size();
    if (o == "/tn" && has_value) {
      c.name = args[++i];
    } else if (o == "/xml") {
      c.xml = true;
      if (c.verb == "/create" && has_value) c.xml_file = args[++i];
    } else if (o == "/f" && (c.verb == "/create" || c.verb == "/delete")) {
      c.force = true;
    } else {
      bad = args[i];
      return std::nullopt;
    }
  }
  return c;
}

// The registered task of that name (compared without regard to case), if any.
std::optional<std::filesystem::path> find_task(std::string_view name) {
  std::error_code ec;
  const std::string wanted = lower_ascii(name);
  for (const auto& entry : std::filesystem::directory_iterator(tasks_folder(), ec))
    if (lower_ascii(entry.path().filename().string()) == wanted) return entry.path();
  return std::nullopt;
}

std::string read_all(const std::filesystem::path& p, bool& ok) {
  std::ifstream in(p, std::ios::binary);
  ok = static_cast<bool>(in);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A definition file as the Task Scheduler reads it: UTF-16 after its byte order mark, else UTF-8.
std::string definition_text(const std::string& bytes) {
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE) {
    std::u16string units;
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
      units.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                            (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    return utf16_to_utf8(units);
  }
  if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) return bytes.substr(3);
  return bytes;
}

bool runs_highest(const std::string& definition) {
  return definition.find("<RunLevel>HighestAvailable</RunLevel>") != std::string::npos;
}

std::string element(const std::string& xml, std::string_view tag) {
  const std::string open = fmt::format("<{}>", tag), close = fmt::format("</{}>", tag);
  std::size_t at = xml.find(open);
  if (at == std::string::npos) return {};
  at += open.size();
  std::size_t end = xml.find(close, at);
  std::string text = xml.substr(at, end == std::string::npos ? std::string::npos : end - at);
  for (auto [entity, c] : {std::pair{"&lt;", "<"}, std::pair{"&gt;", ">"}, std::pair{"&quot;", "\""},
                           std::pair{"&apos;", "'"}, std::pair{"&amp;", "&"}}) {
    for (std::size_t p = text.find(entity); p != std::string::npos; p = text.find(entity, p + 1))
      text.replace(p, std::string_view(entity).size(), c);
  }
  return text;
}

std::string table(const std::vector<std::string>& names) {
  std::string out = "\nFolder: \\\n";
  out += fmt::format("{:<40} {:<22} {:<15}\n", "TaskName", "Next Run Time", "Status");
  out += fmt::format("{} {} {}\n", std::string(40, '='), std::string(22, '='), std::string(15, '='));
  for (const std::string& n : names) out += fmt::format("{:<40} {:<22} {:<15}\n", n, "N/A", "Ready");
  return out;
}

CapturedRun create(const Command& c, bool elevated) {
  if (!c.name || !c.xml_file) return invalid("/CREATE");
  if (c.name->empty() || c.name->find_first_of("\\/:*?\"<>|") != std::string::npos)
    return answer(1, {}, "ERROR: The filename, directory name, or volume label syntax is incorrect.\n");
  bool read = false;
  const std::string definition = definition_text(read_all(path_from_utf8(*c.xml_file), read));
  if (!read) return answer(1, {}, kNotFound);
  if (definition.find("<Task") == std::string::npos || definition.find("</Task>") == std::string::npos)
    return answer(1, {}, "ERROR: The task XML is malformed.\n");
  std::optional<std::filesystem::path> existing = find_task(*c.name);
  if (existing && !c.force)
    return answer(1, {}, "ERROR: Cannot create a file when that file already exists.\n");
  if (runs_highest(definition) && !elevated) return answer(1, {}, kAccessDenied);
  std::error_code ec;
  std::filesystem::create_directories(tasks_folder(), ec);
  if (existing) std::filesystem::remove(*existing, ec);
  std::ofstream(tasks_folder() / *c.name, std::ios::binary | std::ios::trunc) << definition;
  return answer(0,
                fmt::format("SUCCESS: The scheduled task \"{}\" has successfully been created.\n", *c.name));
}

CapturedRun query(const Command& c) {
  if (!c.name) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(tasks_folder(), ec))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return answer(0, table(names));
  }
  std::optional<std::filesystem::path> task = find_task(*c.name);
  if (!task) return answer(1, {}, kNotFound);
  bool read = false;
  std::string definition = read_all(*task, read);
  if (c.xml) return answer(0, definition);
  return answer(0, table({task->filename().string()}));
}

// Starts the task's action: a stand-in program gets its window, a program of the host runs.
void start_action(const std::string& definition) {
  const std::string command = element(definition, "Command");
  const std::string arguments = element(definition, "Arguments");
  const std::filesystem::path program = path_from_utf8(command);
  const std::string line = quote_command_argument(command) + (arguments.empty() ? "" : " " + arguments);
  if (create_process(program, line, 0)) return;
  if (::access(program.c_str(), X_OK) == 0 && std::filesystem::is_regular_file(program)) {
    std::vector<std::string> args = split_command_line(line);
    if (!args.empty()) args.erase(args.begin());
    (void)spawn_program(command, args, kDetachedProcess | kCreateNewProcessGroup);
  }
}

CapturedRun run(const Command& c) {
  if (!c.name) return invalid("/RUN");
  std::optional<std::filesystem::path> task = find_task(*c.name);
  if (!task) return answer(1, {}, kNotFound);
  bool read = false;
  start_action(read_all(*task, read));
  return answer(
      0, fmt::format("SUCCESS: Attempted to run the scheduled task \"{}\".\n", task->filename().string()));
}

CapturedRun remove(const Command& c, bool elevated) {
  if (!c.name) return invalid("/DELETE");
  std::optional<std::filesystem::path> task = find_task(*c.name);
  if (!task) return answer(1, {}, kNotFound);
  bool read = false;
  if (runs_highest(read_all(*task, read)) && !elevated) return answer(1, {}, kAccessDenied);
  std::error_code ec;
  std::filesystem::remove(*task, ec);
  return answer(0, fmt::format("SUCCESS: The scheduled task \"{}\" was successfully deleted.\n",
                               task->filename().string()));
}

}  // namespace

void install_task_scheduler(const std::filesystem::path& file) {
  SimProgram program;
  program.opens_window = false;
  program.task_scheduler = true;
  install_program(file, program);
}

std::filesystem::path tasks_folder() {
  return windows_folder() / "System32" / "Tasks";
}

CapturedRun run_task_scheduler(const std::vector<std::string>& args, bool elevated) {
  std::function<void(const std::vector<std::string>&)> call;
  {
    std::lock_guard lock(hook().mutex);
    call = hook().call;
  }
  if (call) call(args);
  std::string bad;
  std::optional<Command> c = parse(args, bad);
  if (!c)
    return answer(
        1, {}, fmt::format("ERROR: Invalid argument/option - '{}'.\nType \"SCHTASKS /?\" for usage.\n", bad));
  if (c->verb == "/create") return create(*c, elevated);
  if (c->verb == "/query") return query(*c);
  if (c->verb == "/run") return run(*c);
  return remove(*c, elevated);
}

void set_task_scheduler_hook(std::function<void(const std::vector<std::string>&)> call) {
  std::lock_guard lock(hook().mutex);
  hook().call = std::move(call);
}

}  // namespace talvoro::os::sim
