#pragma once
// The process-wide record of the voice model download, read by the settings page on every frame.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace talvoro::voicemodel {

enum class DownloadState : std::uint8_t {
  None = 0,
  Downloading = 1,
  Verifying = 2,
  Ready = 3,
  Failed = 4,
  Cancelled = 5
};

struct ModelDownload {
  std::mutex failure_mutex;
  std::string failure_text;  // why the last download failed
  std::atomic<std::uint64_t> bytes_done{0};
  std::atomic<std::uint64_t> speed_bits{0};  // bytes per second as the bits of a double
  std::mutex state_mutex;
  DownloadState state = DownloadState::None;
  std::atomic<bool> cancel{false};
  std::atomic<bool> running{false};

  double speed() const;
  void set_speed(double bytes_per_second);
  std::string failure();
  void set_failure(std::string text);
};

// Created on first use: Ready when the model is present then, else None.
ModelDownload& model_download();

DownloadState download_state();
void set_download_state(DownloadState state);

}  // namespace talvoro::voicemodel
