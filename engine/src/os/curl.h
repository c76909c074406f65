#pragma once
// The download program that fetches the answer panel's pictures from links: System32's curl.exe,
// which ships with Windows, by its full path; Debian's curl on the development host.

#include <filesystem>

namespace talvoro::os {

std::filesystem::path curl_program();

}  // namespace talvoro::os
