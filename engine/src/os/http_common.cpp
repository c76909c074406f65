#include <fmt/format.h>

#include "os/http_download.h"

namespace talvoro::os {

std::string http_status_text(const std::string& url, int status, const std::string& first_url) {
  std::string text = fmt::format("{}: status code {}", url, status);
  if (url != first_url) text += fmt::format(" (redirected from {})", first_url);
  return text;
}

std::string redirect_target(const std::string& url, const std::string& location) {
  if (location.starts_with("http://") || location.starts_with("https://")) return location;
  const std::size_t scheme = url.find("://");
  const std::size_t host_end = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
  const std::string origin = host_end == std::string::npos ? url : url.substr(0, host_end);
  return origin + (location.starts_with("/") ? "" : "/") + location;
}

}  // namespace talvoro::os
