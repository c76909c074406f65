#include "onnx/values.h"

#include <cstring>

#include <fmt/format.h>

namespace talvoro::onnx {

namespace {

template <typename T>
Result<SharedValue> owned_tensor(const Runtime& runtime, std::span<const std::int64_t> shape,
                                 std::span<const T> data, ONNXTensorElementDataType type) {
  const OrtApi& api = *runtime.api;
  std::size_t count = 1;
  for (std::int64_t d : shape) count *= d > 0 ? static_cast<std::size_t>(d) : 0;
  if (count != data.size()) {
    return fail(
        Error::value(fmt::format("a tensor of {} values does not fill its shape of {}", data.size(), count)));
  }
  OrtAllocator* allocator = nullptr;
  if (auto got = check(api, api.GetAllocatorWithDefaultOptions(&allocator)); !got) return fail(got.error());
  OrtValue* raw = nullptr;
  if (auto made = check(api, api.CreateTensorAsOrtValue(allocator, shape.data(), shape.size(), type, &raw));
      !made) {
    return fail(made.error());
  }
  SharedValue value = share(api, raw);
  void* into = nullptr;
  if (auto got = check(api, api.GetTensorMutableData(raw, &into)); !got) return fail(got.error());
  if (!data.empty()) std::memcpy(into, data.data(), data.size_bytes());
  return value;
}

}  // namespace

SharedValue share(const OrtApi& api, OrtValue* value) {
  return SharedValue(value, [api = &api](OrtValue* v) {
    if (v != nullptr) api->ReleaseValue(v);
  });
}

Result<SharedValue> float_tensor(const Runtime& runtime, std::span<const std::int64_t> shape,
                                 std::span<const float> data) {
  return owned_tensor(runtime, shape, data, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT);
}

Result<SharedValue> int64_tensor(const Runtime& runtime, std::span<const std::int64_t> shape,
                                 std::span<const std::int64_t> data) {
  return owned_tensor(runtime, shape, data, ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64);
}

Result<FloatView> read_floats(const Runtime& runtime, const OrtValue* value) {
  const OrtApi& api = *runtime.api;
  OrtTensorTypeAndShapeInfo* raw = nullptr;
  if (auto got = check(api, api.GetTensorTypeAndShape(value, &raw)); !got) return fail(got.error());
  const TypeShapePtr info = own<TypeShapePtr>(api, raw);
  ONNXTensorElementDataType type = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
  if (auto got = check(api, api.GetTensorElementType(raw, &type)); !got) return fail(got.error());
  if (type != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT) {
    return fail(Error::runtime(
        fmt::format("a tensor of element type {} is not one of 32-bit floats", static_cast<int>(type))));
  }
  std::size_t dims = 0;
  if (auto got = check(api, api.GetDimensionsCount(raw, &dims)); !got) return fail(got.error());
  FloatView view;
  view.shape.resize(dims);
  if (auto got = check(api, api.GetDimensions(raw, view.shape.data(), dims)); !got) return fail(got.error());
  std::size_t count = 0;
  if (auto got = check(api, api.GetTensorShapeElementCount(raw, &count)); !got) return fail(got.error());
  void* data = nullptr;
  // Only read: API 21 has no const form of this call.
  if (auto got = check(api, api.GetTensorMutableData(const_cast<OrtValue*>(value), &data)); !got) {
    return fail(got.error());
  }
  view.values = {static_cast<const float*>(data), count};
  return view;
}

Result<std::vector<SharedValue>> run(const Session& session, std::span<const NamedValue> inputs,
                                     std::span<const std::string> output_names) {
  const OrtApi& api = *session.runtime->api;
  std::vector<const char*> in_names, out_names;
  std::vector<const OrtValue*> in_values;
  for (const NamedValue& input : inputs) {
    in_names.push_back(input.name.c_str());
    in_values.push_back(input.value.get());
  }
  for (const std::string& name : output_names) out_names.push_back(name.c_str());
  std::vector<OrtValue*> raw(output_names.size(), nullptr);
  const Result<void> ran =
      check(api, api.Run(session.session.get(), nullptr, in_names.data(), in_values.data(), in_values.size(),
                         out_names.data(), out_names.size(), raw.data()));
  std::vector<SharedValue> outputs;
  outputs.reserve(raw.size());
  for (OrtValue* v : raw) outputs.push_back(share(api, v));
  if (!ran) return fail(ran.error());
  return outputs;
}

std::vector<std::string> names_with_prefix(std::span<const std::string> names, std::string_view prefix) {
  std::vector<std::string> kept;
  for (const std::string& name : names) {
    if (name.starts_with(prefix)) kept.push_back(name);
  }
  return kept;
}

}  // namespace talvoro::onnx
