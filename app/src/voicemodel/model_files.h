#pragma once
// The speech model's files: where they live, their sizes and digests, whether they are all there,
// and how a size is written for the user.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace talvoro::voicemodel {

struct ModelFile {
  std::string name;    // relative to the model folder, "/" between parts
  std::uint64_t size;  // bytes
  std::string sha256;  // 64 lowercase hexadecimal characters; empty when no digest is published
};

inline constexpr const char* kModelRepository = "onnx-community/whisper-large-v3-turbo";
inline constexpr const char* kModelRevision = "360ebcde2559d60bb474678be3c1de9ef347d01a";

// Where the model comes from, and its files in download order. The product's is fixed; a test puts
// its loopback server and its small files in place with ScopedModelSource.
struct ModelSource {
  std::string hub_base;  // scheme and host
  std::vector<ModelFile> files;
  std::chrono::milliseconds connect_timeout{15000};
  std::chrono::milliseconds idle_timeout{30000};
  // A transfer under this many bytes a second over `low_speed_time` ends as a stall (and is
  // resumed as a break is).
  std::uint32_t low_speed_bytes = 1000;
  std::chrono::milliseconds low_speed_time{30000};
  // Each file gets `limit_floor` plus the time it takes at `least_rate` bytes a second, all its
  // resumes together.
  std::uint64_t least_rate = 50'000;
  std::chrono::milliseconds limit_floor{60000};
};

// A file's whole time: the floor and its size at the least rate.
std::chrono::milliseconds file_time_limit(const ModelSource& source, std::uint64_t size);

const ModelSource& product_model_source();

// The source in force: the product's unless a test installed another.
const ModelSource& model_source();

class ScopedModelSource {
 public:
  explicit ScopedModelSource(ModelSource source);
  ~ScopedModelSource();
  ScopedModelSource(const ScopedModelSource&) = delete;
  ScopedModelSource& operator=(const ScopedModelSource&) = delete;

 private:
  ModelSource source_;
  const ModelSource* previous_;
};

// The sizes of all the files together (750,206,956 bytes for the product's).
std::uint64_t model_total_bytes();

// The install root's models/whisper/onnx-large-v3-turbo. Does not touch the disk.
std::filesystem::path voice_model_dir();

// Every file there with exactly its size; the content is not looked at.
bool voice_model_present();

// The address of one file at the fixed revision.
std::string model_file_url(const ModelSource& source, const ModelFile& file);

// "512 кБ" below 10^6 bytes, "750 МБ" below 10^9, "1.0 ГБ" from there, through tr.
std::string model_size_text(double bytes);

}  // namespace talvoro::voicemodel
