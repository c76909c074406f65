#include "voicemodel/model_files.h"

#include <algorithm>

#include <atomic>
#include <cmath>
#include <system_error>

#include <fmt/format.h>

#include "config/folders.h"
#include "i18n/tr.h"
#include "os/files.h"

namespace talvoro::voicemodel {

namespace {

std::atomic<const ModelSource*>& installed_source() {
  static std::atomic<const ModelSource*> source{nullptr};
  return source;
}

}  // namespace

const ModelSource& product_model_source() {
  // The published digests of these files could not be had where this table was written: an empty
  // one means the size alone is checked (and the download says so); a known one goes into its row.
  static const ModelSource& source = *new ModelSource{
      "https://huggingface.co",
      {
          {"vocab.json", 1036558, ""},
          {"added_tokens.json", 34648, ""},
          {"onnx/decoder_with_past_model_q4f16.onnx", 185885331, ""},
          {"onnx/decoder_model_q4f16.onnx", 193276341, ""},
          {"onnx/encoder_model_q4f16.onnx", 369974078, ""},
      },
  };
  return source;
}

const ModelSource& model_source() {
  const ModelSource* installed = installed_source().load();
  return installed != nullptr ? *installed : product_model_source();
}

ScopedModelSource::ScopedModelSource(ModelSource source)
    : source_(std::move(source)), previous_(installed_source().exchange(&source_)) {}

ScopedModelSource::~ScopedModelSource() {
  installed_source().store(previous_);
}

std::uint64_t model_total_bytes() {
  std::uint64_t total = 0;
  for (const ModelFile& f : model_source().files) total += f.size;
  return total;
}

std::filesystem::path voice_model_dir() {
  return install_root() / "models" / "whisper" / "onnx-large-v3-turbo";
}

bool voice_model_present() {
  const std::filesystem::path dir = voice_model_dir();
  for (const ModelFile& f : model_source().files) {
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(dir / os::path_from_utf8(f.name), ec);
    if (ec || size != f.size) return false;
  }
  return true;
}

std::string model_file_url(const ModelSource& source, const ModelFile& file) {
  return fmt::format("{}/{}/resolve/{}/{}", source.hub_base, kModelRepository, kModelRevision, file.name);
}

std::chrono::milliseconds file_time_limit(const ModelSource& source, std::uint64_t size) {
  const std::uint64_t rate = std::max<std::uint64_t>(source.least_rate, 1);
  return source.limit_floor + std::chrono::milliseconds(size / rate * 1000 + size % rate * 1000 / rate);
}

std::string model_size_text(double bytes) {
  if (bytes >= 1e9) {
    const std::string v = fmt::format("{:.1f}", bytes / 1e9);
    return i18n::tr("{v0:.1f} ГБ", {{"v0", v}});
  }
  // The small files of the model would read "0 МБ".
  if (bytes < 1e6) return i18n::tr("{v0:.0f} кБ", {{"v0", fmt::format("{:.0f}", bytes / 1e3)}});
  const std::string v = fmt::format("{:.0f}", bytes / 1e6);
  return i18n::tr("{v0:.0f} МБ", {{"v0", v}});
}

}  // namespace talvoro::voicemodel
