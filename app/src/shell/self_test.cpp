#include "shell/self_test.h"

#include <chrono>
#include <optional>
#include <string>

#include "clients/catalogue.h"
#include "os/clock.h"
#include "os/files.h"
#include "os/shell.h"
#include "os/spawn.h"
#include "shell/shortcuts.h"
#include "shell/single_instance.h"

namespace talvoro::shell {

namespace {

using namespace std::chrono_literals;

// How long the second copy may take to start and take the guard.
constexpr std::chrono::seconds kHolderStartLimit{5};

// The text in double quotes, with a backslash before every backslash and double quote in it.
std::string in_quotes(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

class Report {
 public:
  void line(bool passed, std::string_view check, std::string_view detail) {
    std::string text =
        std::string(passed ? "ok  " : "FAIL") + " " + std::string(check) + ": " + std::string(detail) + "\n";
    os::write_stdout(text);
    all_passed_ = all_passed_ && passed;
  }
  int exit_code() const { return all_passed_ ? 0 : 1; }

 private:
  bool all_passed_ = true;
};

char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

bool same_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

int shell_self_test() {
  Report report;
  const std::string program = clients::exe_path_text();

  auto made = create_shortcut(kTestLinkName, "startmenu", true);
  if (!made) {
    report.line(false, "shortcut", made.error().text());
  } else {
    std::optional<os::ShellLinkReading> link = os::load_shell_link(*made);
    const bool passed =
        link && same_ignoring_ascii_case(link->target, program) && link->arguments == "app --hidden";
    report.line(passed, "shortcut",
                link ? "target " + in_quotes(link->target) + ", arguments " + in_quotes(link->arguments)
                     : std::string("the link could not be read back"));
    remove_shortcut(kTestLinkName, "startmenu");
    report.line(!os::path_exists(*made), "shortcut removed", os::path_to_utf8(*made));
  }

  // The second copy holds the guard for 5 s from the moment it has started, which a busy machine
  // takes its time for; the checks below follow at once, inside those 5 s.
  auto holder = os::start_child(os::path_from_utf8(program), {"selftest-hold"});
  for (const os::SteadyTime until = os::clock().now() + kHolderStartLimit;
       !single_instance_taken() && os::clock().now() < until;)
    os::clock().sleep_for(50ms);
  report.line(single_instance_taken(), "another copy runs", "");
  report.line(!claim_single_instance(false), "second start refused", "");
  if (holder) {
    (void)holder->terminate(1);
    holder->wait();
  }
  os::clock().sleep_for(300ms);
  const bool free = !single_instance_taken();
  // Mostly a window application of the program, started before the test.
  report.line(free, "free again", free ? "" : "(a running Talvoro holds the name)");
  return report.exit_code();
}

}  // namespace talvoro::shell
