#include "onnx/directml.h"

#include <cstdint>

namespace talvoro::onnx {

namespace {

// The provider's device choice: a performance preference and a filter of adapter kinds.
struct DmlDeviceOptions {
  std::int32_t preference;  // 0 default, 1 high performance, 2 minimum power
  std::uint32_t filter;     // 1: graphics adapters
};

constexpr std::int32_t kDefaultPreference = 0;
constexpr std::uint32_t kGpuAdapters = 1;

// The provider API's function table, in its published order; only the last entry is called.
struct DmlApi {
  OrtStatus*(ORT_API_CALL* append_by_index)(OrtSessionOptions*, int device_id);
  OrtStatus*(ORT_API_CALL* append_with_device)(OrtSessionOptions*, void* dml_device, void* command_queue);
  OrtStatus*(ORT_API_CALL* create_gpu_allocation)(void* d3d_resource, void** dml_resource);
  OrtStatus*(ORT_API_CALL* free_gpu_allocation)(void* dml_resource);
  OrtStatus*(ORT_API_CALL* resource_from_allocation)(OrtAllocator*, void* dml_resource, void** d3d_resource);
  OrtStatus*(ORT_API_CALL* append_with_options)(OrtSessionOptions*, DmlDeviceOptions*);
};

}  // namespace

Result<void> append_directml(const Runtime& runtime, OrtSessionOptions* options) {
  const OrtApi& api = *runtime.api;
  const void* table = nullptr;
  if (auto got = check(api, api.GetExecutionProviderApi("DML", ORT_API_VERSION, &table)); !got) return got;
  if (table == nullptr) return fail(Error::runtime("this ONNX Runtime has no DirectML execution provider"));
  DmlDeviceOptions device{kDefaultPreference, kGpuAdapters};
  return check(api, static_cast<const DmlApi*>(table)->append_with_options(options, &device));
}

}  // namespace talvoro::onnx
