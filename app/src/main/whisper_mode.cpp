#include "main/whisper_mode.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/unicode.h"
#include "detector/loading.h"
#include "os/files.h"
#include "voicemodel/whisper_load.h"
#include "whisper/decode.h"

namespace talvoro {

namespace {

std::string json_quoted(const std::string& text) {
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void print(const std::string& line) {
  os::write_stdout(line);
}

long long millis_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

namespace {

std::uint32_t little_endian(std::string_view b, std::size_t at, int n) {
  std::uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i)
    v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
  return v;
}

constexpr std::uint32_t kPcm = 1;
constexpr std::uint32_t kExtensible = 0xFFFE;
constexpr std::uint32_t kSampleRate = 16000;

struct WavLayout {
  std::uint32_t tag = 0;  // the sub-format's for an extensible file
  std::uint32_t channels = 0;
  std::uint32_t rate = 0;
  std::uint32_t bits = 0;
  std::optional<std::string_view> data;
};

// The chunks of a RIFF WAVE file that say what its samples are and where they lie; none when the
// bytes are no such file.
std::optional<WavLayout> wav_layout(std::string_view b) {
  if (b.size() < 12 || b.substr(0, 4) != "RIFF" || b.substr(8, 4) != "WAVE") return std::nullopt;
  std::optional<WavLayout> layout;
  std::optional<std::string_view> data;
  for (std::size_t at = 12; at + 8 <= b.size();) {
    const std::uint32_t size = little_endian(b, at + 4, 4);
    const std::size_t body = at + 8;
    if (b.substr(at, 4) == "fmt " && size >= 16 && body + 16 <= b.size()) {
      layout = WavLayout{little_endian(b, body, 2), little_endian(b, body + 2, 2),
                         little_endian(b, body + 4, 4), little_endian(b, body + 14, 2), std::nullopt};
      if (layout->tag == kExtensible && size >= 26 && body + 26 <= b.size())
        layout->tag = little_endian(b, body + 24, 2);
    } else if (b.substr(at, 4) == "data") {
      // A recorder killed before it wrote the size leaves the data to the end of the file.
      data = b.substr(body, std::min<std::size_t>(size, b.size() - body));
    }
    if (size > b.size() - body) break;
    at = body + std::size_t{size} + (size & 1);
  }
  if (!layout) return std::nullopt;
  layout->data = data;
  return layout;
}

}  // namespace

tl::expected<std::vector<float>, std::string> wav_file_samples(std::string_view bytes) {
  const std::optional<WavLayout> wav = wav_layout(bytes);
  if (!wav)
    return tl::unexpected(std::string("ValueError: not a WAV file (no RIFF WAVE header with a format)"));
  if (wav->tag != kPcm || wav->bits != 16)
    return tl::unexpected(
        fmt::format("ValueError: not 16-bit PCM audio (format {}, {} bits per sample)", wav->tag, wav->bits));
  if (wav->channels != 1 || wav->rate != kSampleRate)
    return tl::unexpected(fmt::format(
        "ValueError: not 16 kHz mono audio ({} Hz, {}); convert it first, e.g. "
        "sox IN -r 16000 -c 1 -b 16 OUT",
        wav->rate, wav->channels == 1 ? std::string("mono") : fmt::format("{} channels", wav->channels)));
  if (!wav->data) return tl::unexpected(std::string("ValueError: the WAV file has no data chunk"));
  std::vector<float> samples;
  const std::string_view data = *wav->data;
  samples.reserve(data.size() / 2);
  for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
    const unsigned char lo = static_cast<unsigned char>(data[i]),
                        hi = static_cast<unsigned char>(data[i + 1]);
    const auto v = static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8)));
    samples.push_back(static_cast<float>(v) / 32768.0f);
  }
  return samples;
}

std::optional<std::string> language_hint(std::string_view argument,
                                         std::span<const whisper::Language> known) {
  const std::size_t slash = argument.find_last_of("/\\");
  std::string_view name = slash == std::string_view::npos ? argument : argument.substr(slash + 1);
  const std::size_t extension = name.rfind('.');
  if (extension == std::string_view::npos) return std::nullopt;
  name = name.substr(0, extension);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  // "HELLO.EN.WAV" names English as "hello.en.wav" does.
  const std::string code = to_lower(name.substr(dot + 1));
  if (!whisper::find_language(known, code)) return std::nullopt;
  return code;
}

int run_whisper_mode(const std::vector<std::string>& all_args) {
  const auto started = std::chrono::steady_clock::now();
  auto at = std::find(all_args.begin(), all_args.end(), "--whisper");
  const auto folder_at = at == all_args.end() ? at : at + 1;
  const std::string folder = folder_at < all_args.end() ? *folder_at : std::string();
  const bool cpu = std::find(all_args.begin(), all_args.end(), "--cpu") != all_args.end();

  Result<std::shared_ptr<whisper::WhisperEngine>> engine =
      voicemodel::load_whisper(os::path_from_utf8(folder), detector::find_onnxruntime(), cpu);
  if (!engine) {
    os::write_stderr("whisper: " + engine.error().message + "\n");
    return 1;
  }
  print(fmt::format("loaded on {} in {} ms\n", (*engine)->device, millis_since(started)));
  if (folder_at >= all_args.end()) return 0;
  for (auto it = folder_at + 1; it < all_args.end(); ++it) {
    if (it->starts_with("--")) continue;
    // A file that cannot be read is said so, not recognised as silence.
    os::FileResult<std::string> bytes = os::read_file_bytes(os::path_from_utf8(*it));
    tl::expected<std::vector<float>, std::string> samples =
        bytes ? wav_file_samples(*bytes) : tl::unexpected("OSError: " + *it + ": " + bytes.error().text());
    const std::size_t slash = it->find_last_of("/\\");
    const std::string name = slash == std::string::npos ? *it : it->substr(slash + 1);
    for (const std::optional<std::string>& hint :
         {std::optional<std::string>(), language_hint(*it, (*engine)->languages)}) {
      const auto run_started = std::chrono::steady_clock::now();
      std::string shown;
      if (!samples) {
        shown = "Err(" + json_quoted(samples.error()) + ")";
      } else {
        Result<whisper::Transcript> result = whisper::transcribe(*engine, *samples, hint);
        shown = result ? "Ok(" + json_quoted(result->text) + ")"
                       : "Err(" + json_quoted(result.error().text()) + ")";
      }
      const long long ms = millis_since(run_started);
      const std::string shown_hint = hint ? json_quoted(*hint) : std::string("None");
      print(fmt::format("{} {} {:>4} ms | {}\n", name, shown_hint, ms, shown));
    }
  }
  return 0;
}

}  // namespace talvoro
