#include <fmt/format.h>

#include "os/http_download.h"

namespace talvoro::os {

std::string http_status_text(const std::string& url, int status, const std::string& first_url) {
  std::string text = fmt::format("{}: status code {}", url, status);
  if (url != first_url) text += fmt::format(" (redirected from {})", first_url);
  return text;
}

}  // namespace talvoro::os
