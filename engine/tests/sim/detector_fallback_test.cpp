#include <gtest/gtest.h>

#include "../onnx_fixture.h"
#include "../temp_folder.h"
#include "detector/loading.h"

namespace talvoro::detector {
namespace {

// The Linux runtime has no DirectML provider, so without detector_cpu the DirectML session always
// fails and the detector comes up on the CPU, with only that line in the log.
TEST(LoadDetectorOnLinux, DirectMlFailsQuietlyAndTheCpuServes) {
  testing::TempFolder folder;
  std::vector<std::string> lines;
  DetectorSlot slot;
  Detector* d = slot.load(
      [&] {
        return DetectorPlaces{testing::tiny_model("constant"), testing::ort_library(),
                              folder.path() / "none.json"};
      },
      onnx::runtime_slot(), [&](std::string_view line) { lines.emplace_back(line); });
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(lines, std::vector<std::string>{"talvoro: UI detector on CPUExecutionProvider"});
  EXPECT_FALSE(
      build_detector_session(testing::test_runtime(), testing::tiny_model("constant"), true).has_value());
}

}  // namespace
}  // namespace talvoro::detector
