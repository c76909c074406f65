// WinHTTP against a loopback server: a download that asks for the rest of a file with "Range"
// gets exactly that rest, and a redirect on the way is followed.

#include <gtest/gtest.h>

#include <string>

#include "../support/model_hub.h"
#include "os/http_download.h"

namespace talvoro::testing {
namespace {

std::string read_all(os::HttpBody& body) {
  std::string out;
  char buffer[4096];
  for (;;) {
    auto n = body.read(buffer);
    if (!n || *n == 0) break;
    out.append(buffer, *n);
  }
  return out;
}

TEST(WinHttpRange, TheRestOfAFileComesFromTheRangeAskedFor) {
  ModelHub hub;
  std::string file(100000, '\0');
  for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<char>('a' + i % 26);
  hub.serve("/model.bin", file);
  hub.plan("/moved.bin", {ModelHub::Kind::Redirect, 0, 0, hub.base() + "/model.bin", {}, {}});

  os::HttpGetRequest request;
  request.url = hub.base() + "/moved.bin";
  request.headers = {{"User-Agent", "talvoro-test"}, {"Range", "bytes=60000-"}};
  auto body = os::http_get(request);
  ASSERT_TRUE(body) << body.error().message;
  EXPECT_EQ((*body)->status(), 206);
  EXPECT_EQ(read_all(**body), file.substr(60000));

  std::vector<ModelHub::Request> seen = hub.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].path, "/moved.bin");
  EXPECT_EQ(seen[1].path, "/model.bin");
  // The range goes with the request the redirect leads to.
  EXPECT_EQ(seen[1].range, "bytes=60000-");
  EXPECT_EQ(seen[1].user_agent, "talvoro-test");
}

}  // namespace
}  // namespace talvoro::testing
