// DirectML sessions, which only a real Windows machine with a graphics driver can show.
#include <windows.h>

#include <gtest/gtest.h>

#include "../onnx_fixture.h"
#include "detector/build_session.h"
#include "under_wine.h"

namespace talvoro::detector {
namespace {

TEST(DirectMlSession, BuildsOrFailsAndTakesDirectMlFromTheRuntimesFolder) {
  if (testing::under_wine())
    GTEST_SKIP() << "Wine's Direct3D 12 ends the process when DirectML asks it for a device";
  Result<onnx::Session> session =
      build_detector_session(testing::test_runtime(), testing::tiny_model("constant"), true);
  if (!session) {
    EXPECT_FALSE(session.error().message.empty());
    return;
  }
  HMODULE directml = GetModuleHandleW(L"DirectML.dll");
  ASSERT_NE(directml, nullptr);
  wchar_t path[MAX_PATH] = {};
  ASSERT_GT(GetModuleFileNameW(directml, path, MAX_PATH), 0u);
  std::filesystem::path library = testing::ort_library();
  EXPECT_TRUE(std::filesystem::equivalent(std::filesystem::path(path).parent_path(),
                                          library.make_preferred().parent_path()));
}

}  // namespace
}  // namespace talvoro::detector
