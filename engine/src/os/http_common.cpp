#include <algorithm>

#include <fmt/format.h>

#include "os/http_download.h"

namespace talvoro::os {

std::string http_status_text(const std::string& url, int status, const std::string& first_url) {
  std::string text = fmt::format("{}: status code {}", url, status);
  if (url != first_url) text += fmt::format(" (redirected from {})", first_url);
  return text;
}

TransferWatch::TransferWatch(const HttpGetRequest& request, Clock::time_point start)
    : low_speed_bytes_(request.low_speed_bytes),
      low_speed_time_(request.low_speed_time),
      total_(request.total_timeout) {
  if (total_.count() > 0) deadline_ = start + total_;
}

void TransferWatch::body_started(Clock::time_point now) {
  window_start_ = now;
  window_bytes_ = 0;
}

void TransferWatch::received(std::size_t bytes) {
  window_bytes_ += bytes;
}

std::optional<HttpFailure> TransferWatch::check(const std::string& url, Clock::time_point now) {
  if (deadline_ && now >= *deadline_) {
    return HttpFailure{HttpFault::OutOfTime, fmt::format("{}: not done within {} s", url,
                                                         std::chrono::duration<double>(total_).count())};
  }
  if (low_speed_bytes_ == 0 || !window_start_ || low_speed_time_.count() <= 0) return std::nullopt;
  if (now - *window_start_ < low_speed_time_) return std::nullopt;
  const double seconds = std::chrono::duration<double>(now - *window_start_).count();
  if (static_cast<double>(window_bytes_) < low_speed_bytes_ * seconds) {
    return HttpFailure{HttpFault::Slow,
                       fmt::format("{}: under {} bytes a second for {} s", url, low_speed_bytes_,
                                   std::chrono::duration<double>(low_speed_time_).count())};
  }
  window_start_ = now;
  window_bytes_ = 0;
  return std::nullopt;
}

TransferWatch::Clock::time_point TransferWatch::deadline() const {
  return deadline_.value_or(Clock::time_point::max());
}

std::string redirect_target(const std::string& url, const std::string& location) {
  if (location.starts_with("http://") || location.starts_with("https://")) return location;
  const std::size_t scheme = url.find("://");
  const std::size_t host_end = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
  const std::string origin = host_end == std::string::npos ? url : url.substr(0, host_end);
  return origin + (location.starts_with("/") ? "" : "/") + location;
}

}  // namespace talvoro::os
