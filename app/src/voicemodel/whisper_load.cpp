#include "voicemodel/whisper_load.h"

#include <vector>

#include <fmt/format.h>

#include "onnx/directml.h"
#include "onnx/runtime.h"
#include "os/files.h"
#include "os/library.h"
#include "whisper/decode.h"
#include "whisper/tokens.h"

namespace talvoro::voicemodel {

namespace {

constexpr int kErrorsOnly = 3;
constexpr int kBasicOptimizations = 1;
constexpr int kNoArena = 0;

using AppendCpu = OrtStatus*(ORT_API_CALL*)(OrtSessionOptions*, int use_arena);

constexpr const char* kModelFiles[] = {"onnx/encoder_model_q4f16.onnx", "onnx/decoder_model_q4f16.onnx",
                                       "onnx/decoder_with_past_model_q4f16.onnx"};

Result<std::map<std::string, whisper::TokenId>> read_token_file(const std::filesystem::path& path) {
  os::FileResult<std::string> bytes = os::read_file_bytes(path);
  if (!bytes) return fail(Error::os(os::path_to_utf8(path) + ": " + bytes.error().text()));
  return whisper::parse_token_file(*bytes);
}

Result<std::vector<onnx::Session>> build_all(const onnx::Runtime& runtime,
                                             const std::filesystem::path& folder, bool directml) {
  std::vector<onnx::Session> sessions;
  for (const char* file : kModelFiles) {
    Result<onnx::Session> s = build_whisper_session(runtime, folder / os::path_from_utf8(file), directml);
    if (!s) return fail(s.error());
    sessions.push_back(std::move(*s));
  }
  return sessions;
}

}  // namespace

Result<onnx::Session> build_whisper_session(const onnx::Runtime& runtime, const std::filesystem::path& model,
                                            bool directml) {
  const OrtApi& api = *runtime.api;
  OrtSessionOptions* raw = nullptr;
  if (auto made = onnx::check(api, api.CreateSessionOptions(&raw)); !made) return fail(made.error());
  onnx::SessionOptionsPtr options = onnx::own<onnx::SessionOptionsPtr>(api, raw);
  auto steps = [&]() -> Result<void> {
    if (auto r = onnx::check(api, api.SetSessionLogSeverityLevel(raw, kErrorsOnly)); !r) return r;
    if (!directml) {
      if (auto r = onnx::set_graph_optimization(runtime, raw, kBasicOptimizations); !r) return r;
      if (auto r = onnx::check(api, api.DisableCpuMemArena(raw)); !r) return r;
      // Without it the runtime's built-in CPU provider runs the model all the same.
      if (auto append = reinterpret_cast<AppendCpu>(
              os::library_symbol(runtime.library, "OrtSessionOptionsAppendExecutionProvider_CPU"))) {
        (void)onnx::check(api, append(raw, kNoArena));
      }
      return {};
    }
    if (auto r = onnx::set_graph_optimization(runtime, raw); !r) return r;
    if (auto r = onnx::check(api, api.DisableMemPattern(raw)); !r) return r;
    if (auto r = onnx::check(api, api.SetSessionExecutionMode(raw, ORT_SEQUENTIAL)); !r) return r;
    return onnx::append_directml(runtime, raw);
  };
  if (auto set = steps(); !set) return fail(set.error());
  return onnx::create_session(runtime, model, raw);
}

Result<std::shared_ptr<whisper::WhisperEngine>> load_whisper(const std::filesystem::path& folder,
                                                             const std::string& library, bool cpu_only) {
  if (library.empty() && onnx::runtime_slot().loaded() == nullptr) {
    return fail(Error::runtime(fmt::format("no {} was found beside the program or in its install folder",
                                           os::onnxruntime_file_name())));
  }
  Result<const onnx::Runtime*> runtime = onnx::runtime_slot().load(os::path_from_utf8(library));
  if (!runtime) return fail(runtime.error());

  Result<std::map<std::string, whisper::TokenId>> vocabulary = read_token_file(folder / "vocab.json");
  if (!vocabulary) return fail(vocabulary.error());
  Result<std::map<std::string, whisper::TokenId>> special = read_token_file(folder / "added_tokens.json");
  if (!special) return fail(special.error());

  auto engine = std::make_shared<whisper::WhisperEngine>();
  engine->token_bytes = whisper::token_byte_table(*vocabulary);
  vocabulary->clear();
  Result<whisper::TokenId> start = whisper::token_id(*special, "<|startoftranscript|>");
  if (!start) return fail(start.error());
  Result<whisper::TokenId> translate = whisper::token_id(*special, "<|translate|>");
  if (!translate) return fail(translate.error());
  engine->languages = whisper::language_tokens(*special, *start, *translate);
  engine->special_tokens = std::move(*special);

  engine->device = cpu_only ? whisper::kCpuDevice : whisper::kDirectMlDevice;
  Result<std::vector<onnx::Session>> sessions = build_all(**runtime, folder, !cpu_only);
  if (!sessions && !cpu_only) {
    // DirectML that cannot be used only moves the model to the CPU; its reason is not kept.
    engine->device = whisper::kCpuDevice;
    sessions = build_all(**runtime, folder, false);
  }
  if (!sessions) return fail(sessions.error());
  engine->encoder.session = std::move((*sessions)[0]);
  engine->decoder.session = std::move((*sessions)[1]);
  engine->decoder_with_past.session = std::move((*sessions)[2]);

  // One run on a second of silence before anybody waits for it; its outcome does not matter.
  (void)whisper::whisper_decode(*engine, std::vector<float>(16000, 0.0f), std::string("en"));
  return engine;
}

}  // namespace talvoro::voicemodel
