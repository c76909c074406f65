#pragma once
// The definition of the scheduled task "Talvoro (admin)" that starts the program elevated.

#include <string>
#include <string_view>

namespace talvoro {

inline constexpr std::string_view kAdminTaskName = "Talvoro (admin)";

// "&", "<" and ">" as entities; quotes stay.
std::string xml_escape(std::string_view text);

// USERDOMAIN\USERNAME, or USERNAME alone when there is no domain.
std::string task_user();

// The task definition (22 lines, each ending in "\n") for the program path and working folder, with
// the logon trigger when `logon` is set.
std::string admin_task_xml(std::string_view command, std::string_view workdir, bool logon);

}  // namespace talvoro
