#include "os/curl.h"

namespace talvoro::os {

std::filesystem::path curl_program() {
  return "/usr/bin/curl";
}

}  // namespace talvoro::os
