#include "os/curl.h"

#include "os/shell.h"

namespace talvoro::os {

std::filesystem::path curl_program() {
  // Never looked up on the PATH, where any folder could put a program of that name.
  return windows_folder() / L"System32" / L"curl.exe";
}

}  // namespace talvoro::os
