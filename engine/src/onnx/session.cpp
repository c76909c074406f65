#include "onnx/session.h"

#include <fmt/format.h>

#include "os/files.h"

namespace talvoro::onnx {

Result<void> set_graph_optimization(const Runtime& runtime, OrtSessionOptions* options, int level) {
  const OrtApi& api = *runtime.api;
  OrtStatus* refused =
      api.SetSessionGraphOptimizationLevel(options, static_cast<GraphOptimizationLevel>(level));
  if (refused == nullptr) return {};
  const std::string why = api.GetErrorMessage(refused);
  api.ReleaseStatus(refused);
  std::call_once(*runtime.optimization_notice, [&] {
    if (runtime.notice) {
      runtime.notice(
          fmt::format("talvoro: ONNX Runtime does not take graph optimisation level {} ({}); using level {}",
                      level, why, kFallbackOptimizationLevel));
    }
  });
  return check(api, api.SetSessionGraphOptimizationLevel(
                        options, static_cast<GraphOptimizationLevel>(kFallbackOptimizationLevel)));
}

Result<Session> create_session(const Runtime& runtime, const std::filesystem::path& model,
                               const OrtSessionOptions* options) {
  const OrtApi& api = *runtime.api;
  if (runtime.env == nullptr) return fail(Error::runtime("ONNX Runtime could not create its environment"));
  // The runtime opens the path as it is: a pipe or a device in a model's place would hold it for good.
  if (std::optional<os::PathKind> kind = os::path_kind(model); kind && *kind != os::PathKind::File)
    return fail(Error::os(os::path_to_utf8(model) + ": " + os::kNotARegularFileText));
  OrtSession* raw = nullptr;
  if (auto made = check(api, api.CreateSession(runtime.env, model.c_str(), options, &raw)); !made) {
    return fail(made.error());
  }
  Session session{&runtime, own<SessionPtr>(api, raw), {}, {}};
  OrtAllocator* allocator = nullptr;
  if (auto got = check(api, api.GetAllocatorWithDefaultOptions(&allocator)); !got) return fail(got.error());
  using Count = OrtStatus*(ORT_API_CALL*)(const OrtSession*, std::size_t*);
  using Name = OrtStatus*(ORT_API_CALL*)(const OrtSession*, std::size_t, OrtAllocator*, char**);
  auto read_names = [&](Count count_of, Name name_of, std::vector<std::string>& names) -> Result<void> {
    std::size_t count = 0;
    if (auto counted = check(api, count_of(raw, &count)); !counted) return counted;
    for (std::size_t i = 0; i < count; ++i) {
      char* name = nullptr;
      if (auto named = check(api, name_of(raw, i, allocator, &name)); !named) return named;
      names.emplace_back(name);
      (void)check(api, api.AllocatorFree(allocator, name));
    }
    return {};
  };
  if (auto r = read_names(api.SessionGetInputCount, api.SessionGetInputName, session.input_names); !r) {
    return fail(r.error());
  }
  if (auto r = read_names(api.SessionGetOutputCount, api.SessionGetOutputName, session.output_names); !r) {
    return fail(r.error());
  }
  return session;
}

}  // namespace talvoro::onnx
