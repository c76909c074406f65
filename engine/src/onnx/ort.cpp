#include "onnx/ort.h"

namespace talvoro::onnx {

Result<void> check(const OrtApi& api, OrtStatus* status) {
  if (status == nullptr) return {};
  std::string message = api.GetErrorMessage(status);
  api.ReleaseStatus(status);
  return fail(Error::runtime(std::move(message)));
}

}  // namespace talvoro::onnx
