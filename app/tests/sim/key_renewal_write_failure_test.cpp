// Renewal when the new key cannot be stored: nothing changes. The host's file-size limit makes every
// write of more than a few bytes fail, whatever the file is called, even for the root user.
#include <sys/resource.h>

#include <csignal>

#include <gtest/gtest.h>

#include "../client_home.h"
#include "clients/catalogue.h"
#include "clients/connect.h"
#include "clients/key_renewal.h"
#include "i18n/tr.h"
#include "ui/loop/page_state.h"

namespace talvoro::clients {
namespace {

using testing::ClientHome;
using testing::kTestKey;
using testing::kUrl;
using testing::read_file;
using testing::write_file;

// Writes beyond `bytes` fail with EFBIG for the scope's life.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    old_signal_ = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &old_);
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, old_signal_);
  }

 private:
  rlimit old_{};
  void (*old_signal_)(int) = nullptr;
};

TEST(KeyRenewal, AKeyThatCannotBeWrittenChangesNothing) {
  ClientHome home;
  write_file(home.root() / ".mcp_key", std::string(kTestKey));
  for (const char* id : {"claude_code", "codex"}) ASSERT_TRUE(connect_client(*find_client(id), kUrl));
  const std::string claude = read_file(home.home() / ".claude.json");
  const std::string codex = read_file(home.home() / ".codex" / "config.toml");

  ui::WindowPageState page;
  {
    FileSizeLimit limit(8);
    renew_access_key(page);
  }
  EXPECT_FALSE(page.notice.success);
  EXPECT_EQ(page.notice.text, i18n::tr("Не удалось записать новый ключ: {v1}", {{"v1", "File too large"}}));
  EXPECT_EQ(access::access_key(), kTestKey) << "the old key stays in force";
  EXPECT_EQ(read_file(home.root() / ".mcp_key"), kTestKey);
  EXPECT_EQ(read_file(home.home() / ".claude.json"), claude);
  EXPECT_EQ(read_file(home.home() / ".codex" / "config.toml"), codex);
}

}  // namespace
}  // namespace talvoro::clients
