#pragma once
// Tensors handed to and taken from runs: values kept by reference counting, so that one run's
// outputs go into the next run as they came out, without copies.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "onnx/session.h"

namespace talvoro::onnx {

using SharedValue = std::shared_ptr<OrtValue>;

// Takes ownership of a value the runtime handed out.
SharedValue share(const OrtApi& api, OrtValue* value);

// A tensor that owns a copy of the data, in memory of the runtime's default allocator.
Result<SharedValue> float_tensor(const Runtime& runtime, std::span<const std::int64_t> shape,
                                 std::span<const float> data);
Result<SharedValue> int64_tensor(const Runtime& runtime, std::span<const std::int64_t> shape,
                                 std::span<const std::int64_t> data);

// A float tensor's shape and values, read in place (valid while the value lives).
struct FloatView {
  std::vector<std::int64_t> shape;
  std::span<const float> values;
};
Result<FloatView> read_floats(const Runtime& runtime, const OrtValue* value);

struct NamedValue {
  std::string name;
  SharedValue value;
};

// One run with named inputs; gives the requested outputs in the order asked, each owned and shared.
Result<std::vector<SharedValue>> run(const Session& session, std::span<const NamedValue> inputs,
                                     std::span<const std::string> output_names);

// The names that begin with `prefix`, in their order.
std::vector<std::string> names_with_prefix(std::span<const std::string> names, std::string_view prefix);

}  // namespace talvoro::onnx
