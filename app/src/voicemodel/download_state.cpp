#include "voicemodel/download_state.h"

#include <bit>

#include "voicemodel/model_files.h"

namespace talvoro::voicemodel {

double ModelDownload::speed() const {
  return std::bit_cast<double>(speed_bits.load());
}

void ModelDownload::set_speed(double bytes_per_second) {
  speed_bits.store(std::bit_cast<std::uint64_t>(bytes_per_second));
}

std::string ModelDownload::failure() {
  std::lock_guard lock(failure_mutex);
  return failure_text;
}

void ModelDownload::set_failure(std::string text) {
  std::lock_guard lock(failure_mutex);
  failure_text = std::move(text);
}

ModelDownload& model_download() {
  static ModelDownload& record = []() -> ModelDownload& {
    auto* d = new ModelDownload;
    d->state = voice_model_present() ? DownloadState::Ready : DownloadState::None;
    return *d;
  }();
  return record;
}

DownloadState download_state() {
  ModelDownload& d = model_download();
  std::lock_guard lock(d.state_mutex);
  return d.state;
}

void set_download_state(DownloadState state) {
  ModelDownload& d = model_download();
  std::lock_guard lock(d.state_mutex);
  d.state = state;
}

}  // namespace talvoro::voicemodel
