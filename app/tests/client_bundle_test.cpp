// The DeepSeek Harness bundle: its files, the profiles it is linked into, the lock file, the links,
// its status and its removal.
#include <map>

#include <gtest/gtest.h>

#include "client_home.h"
#include "clients/catalogue.h"
#include "clients/client_status.h"
#include "clients/config_files.h"
#include "clients/connect.h"
#include "clients/connected_record.h"
#include "clients/deepseek_bundle.h"
#include "os/file_links.h"

namespace talvoro::clients {
namespace {

namespace fs = std::filesystem;
using testing::ClientHome;
using testing::kTestKey;
using testing::kUrl;
using testing::read_file;
using testing::write_file;

// The package.json that the install writes is compared with this text byte for byte: no blank line
// in front and one line feed at the end.
const char* kPackage = R"({
  "name": "@local/talvoro-mcp",
  "version": "1.0.0",
  "private": true,
  "type": "module",
  "exports": {
    "./locale/*.json": "./locale/*.json",
    "./icon": "./icon.svg"
  },
  "files": [
    "cordis.patch.yml",
    "locale/*.json",
    "docs",
    "icon.svg"
  ],
  "dsh": {
    "bundle": {
      "patch": "./cordis.patch.yml"
    }
  }
}
)";

const char* kIcon =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"36\" height=\"36\" viewBox=\"0 0 36 36\"><path d=\"M4 "
    "18c4-6 9-9 14-9s10 3 14 9c-4 6-9 9-14 9s-10-3-14-9Z\" fill=\"none\" stroke=\"#247bbf\" "
    "stroke-width=\"2.2\" "
    "stroke-linejoin=\"round\"/><circle cx=\"18\" cy=\"18\" r=\"3.6\" fill=\"#247bbf\"/></svg>\n";

const char* kLocaleRu = R"({
  "meta": {
    "title": "Управление экраном Talvoro",
    "description": "Подключает локальный MCP-сервер Talvoro (зрение и управление экраном) и отдаёт агенту его инструменты как mcp__talvoro__*.",
    "detail": "docs/DETAIL.md"
  }
}
)";

const char* kLocaleEn = R"({
  "meta": {
    "title": "talvoro screen control",
    "description": "Connects the local talvoro MCP server (screen reading and control) and exposes its tools to the agent as mcp__talvoro__*.",
    "detail": "docs/DETAIL.md"
  }
}
)";

// Two entries of the same shape. The install must rewrite the second alone; the first, with its
// link:x values, shows that neighbouring entries stay as they are.
const char* kLock =
    "lockfileVersion: '9.0'\n"
    "importers:\n"
    "  .:\n"
    "    dependencies:\n"
    "      '@local/other':\n"
    "        specifier: link:x\n"
    "        version: link:x\n"
    "      '@local/talvoro-mcp':\n"
    "        specifier: link:C:\\old\\bundle\n"
    "        version: link:../../old\n";

ClientSpec harness() {
  return *find_client("deepseek");
}

// Links need a system that makes them: Windows lets an ordinary user make them only in developer
// mode, and Wine not at all.
bool links_work(const ClientHome& home) {
  // The answer comes from trying: one link is made and, if that worked, taken away again. The
  // probe lies outside the profiles folder, so it adds no profile.
  fs::create_directories(home.base() / "probe-target");
  bool made = os::create_folder_link(home.base() / "probe-link", home.base() / "probe-target").has_value();
  if (made) (void)os::remove_folder_link(home.base() / "probe-link");
  return made;
}

// GoogleTest makes a new fixture object for each test, hence a new ClientHome with an empty
// profiles folder. A profile is named by its package.json and the bundle lies under the roaming
// folder. Tests write profiles first, call connect_client or disconnect_client, then compare
// files, links and status.
class Harness : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(profiles()); }
  fs::path profiles() const { return home.home() / ".dsh" / "profiles"; }
  fs::path profile(const char* name) const { return profiles() / name / "package.json"; }
  fs::path bundle() const { return home.roaming() / "talvoro" / "dsh-bundle"; }
  std::string bundle_text() const { return os::path_to_utf8(bundle()); }
  // Being a link is not enough. Both sides are resolved to their final path, so a link to another
  // folder gives false however its target is spelled.
  bool linked(const char* name) const {
    fs::path link = bundle_link_path(profile(name));
    return os::is_folder_link(link) && os::final_path(link) == os::final_path(bundle());
  }
  // Every file under the home, by path, with its bytes.
  std::map<fs::path, std::string> snapshot() const {
    std::map<fs::path, std::string> files;
    for (auto it = fs::recursive_directory_iterator(home.home()); it != fs::recursive_directory_iterator();
         ++it) {
      // The link test comes first because is_regular_file follows links. A link is noted by the
      // word link and not entered, so the bundle's files are counted once, under the roaming
      // folder.
      if (it->is_symlink()) {
        it.disable_recursion_pending();
        files[it->path()] = "link";
      } else if (it->is_regular_file()) {
        files[it->path()] = read_file(it->path());
      }
    }
    return files;
  }

  ClientHome home;
};

// One home goes through install, a second install, a changed URL and key, and removal. The file
// checks hold on systems without links too, so they stand before the GTEST_SKIP; the steps after
// it need real links.
TEST_F(Harness, InstallWritesTheBundleAndLinksEveryProfile) {
  write_file(profile("a"), "{\"name\": \"a\"}");
  write_file(profiles() / "a" / "pnpm-lock.yaml", kLock);
  // Here dependencies is an array, which has no place for a name and value. The install leaves it
  // alone and still appends the bundle to the bundles list.
  write_file(profile("b"), R"({"dependencies": ["x"], "dsh": {"profile": {"bundles": ["x"]}}})");
  // The same entry with carriage returns. The key line has to end in a bare line feed to match, so
  // this file is not written and gets no backup.
  write_file(profiles() / "b" / "pnpm-lock.yaml",
             "      '@local/talvoro-mcp':\r\n        specifier: a\r\n        version: b\r\n");
  // Neither this folder nor the next is a profile: one has no package.json, the other has a folder
  // of that name.
  fs::create_directories(profiles() / "no-package");
  fs::create_directories(profile("folder-package"));

  // Probed before the install, because the expected outcome of connect_client depends on it:
  // success with links, an error without them.
  const bool links = links_work(home);
  Result<void> installed = connect_client(harness(), kUrl);
  if (links) {
    ASSERT_TRUE(installed) << installed.error().message;
  } else {
    ASSERT_FALSE(installed);
    EXPECT_TRUE(installed.error().message.starts_with("link not created: ")) << installed.error().message;
  }
  EXPECT_EQ(read_file(bundle() / "package.json"), kPackage);
  // The patch file holds both the URL given to connect_client and the access key. That is why the
  // status turns to outdated further down when either one differs from what was written.
  EXPECT_EQ(read_file(bundle() / "cordis.patch.yml"),
            "- insert:\n    - id: talvoro-mcp\n      name: '@deepseek-ai/dsh-mcp-client'\n      config:\n"
            "        serverName: talvoro\n        transport: streamable-http\n        url: "
            "http://127.0.0.1:8765/mcp\n"
            "        failOnStartupError: true\n        headers:\n          Authorization: Bearer " +
                std::string(kTestKey) + "\n");
  EXPECT_EQ(read_file(bundle() / "icon.svg"), kIcon);
  EXPECT_EQ(read_file(bundle() / "icon.svg").size(), 276u);
  EXPECT_EQ(read_file(bundle() / "docs" / "DETAIL.md"),
            "# talvoro\n\nЛокальный MCP-сервер Talvoro: агент получает текстовую карту экрана Windows и "
            "инструменты\n"
            "`screen`, `click`, `type_text`, `press`, `scroll`, `drag`, `highlight`, `notify_user` как "
            "`mcp__talvoro__*`.\n\nСервер должен быть запущен (приложение Talvoro). Адрес: "
            "`http://127.0.0.1:8765/mcp`.\nПока бандл включён, инструменты доступны; при отключении они "
            "исчезают.\n");
  EXPECT_EQ(read_file(bundle() / "locale" / "ru.json"), kLocaleRu);
  EXPECT_EQ(read_file(bundle() / "locale" / "en.json"), kLocaleEn);

  EXPECT_EQ(deepseek_profile_dirs(), (std::vector<fs::path>{profile("a"), profile("b")}));
  EXPECT_EQ(
      read_file(profile("a")),
      json_config_text(Json::object({{"name", "a"},
                                     {"dependencies", {{"@local/talvoro-mcp", "link:" + bundle_text()}}},
                                     {"dsh", {{"profile", {{"bundles", {"@local/talvoro-mcp"}}}}}}})));
  EXPECT_EQ(read_file(profile("b")),
            json_config_text(Json::parse(
                R"({"dependencies": ["x"], "dsh": {"profile": {"bundles": ["x", "@local/talvoro-mcp"]}}})")));
  EXPECT_EQ(read_file(with_suffix(profile("a"), ".before-talvoro")), "{\"name\": \"a\"}");

  std::string lock = kLock;
  lock.replace(lock.find("link:C:\\old\\bundle"), std::string("link:C:\\old\\bundle").size(),
               "link:" + bundle_text());
  // Five steps up lead back to the home folder, so the path starts five levels below it: .dsh,
  // profiles, a, and two folders inside the profile. From there it goes down into the roaming
  // folder.
  lock.replace(lock.find("link:../../old"), std::string("link:../../old").size(),
               "link:../../../../../AppData/Roaming/talvoro/dsh-bundle");
  EXPECT_EQ(read_file(profiles() / "a" / "pnpm-lock.yaml"), lock);
  EXPECT_EQ(read_file(profiles() / "a" / "pnpm-lock.yaml.before-talvoro"), kLock);
  EXPECT_FALSE(fs::exists(profiles() / "b" / "pnpm-lock.yaml.before-talvoro")) << "CRLF lines do not match";
  EXPECT_EQ(connected_ids(), links ? std::vector<std::string>{"deepseek"} : std::vector<std::string>{});

  if (!links) GTEST_SKIP() << "this system makes no symbolic links (Wine, or Windows without developer mode)";
  EXPECT_TRUE(linked("a"));
  EXPECT_TRUE(linked("b"));
  EXPECT_EQ(client_status(harness(), kUrl), "outdated") << "b's dependencies cannot name the bundle";
  // With an object in place of the array, b can name the bundle and the next connect reaches on.
  // This is also why b's old x is absent from the removal check.
  write_file(profile("b"), "{}");
  ASSERT_TRUE(connect_client(harness(), kUrl));
  EXPECT_EQ(client_status(harness(), kUrl), "on");

  const auto before = snapshot();
  ASSERT_TRUE(connect_client(harness(), kUrl));
  EXPECT_EQ(snapshot(), before) << "a second install changes nothing";

  EXPECT_EQ(client_status(harness(), "http://127.0.0.1:9/mcp"), "outdated");
  access::replace_cached_access_key("another-key-0123456789abcdefghijklmnopqrstu");
  EXPECT_EQ(client_status(harness(), kUrl), "outdated");
  access::replace_cached_access_key(std::string(kTestKey));

  ASSERT_TRUE(disconnect_client(harness()));
  // Removal takes out the bundle's name and leaves the emptied containers. It edits the current
  // file and does not put the backup back.
  EXPECT_EQ(read_file(profile("a")),
            json_config_text(
                Json::parse(R"({"name": "a", "dependencies": {}, "dsh": {"profile": {"bundles": []}}})")));
  EXPECT_EQ(read_file(profile("b")),
            json_config_text(Json::parse(R"({"dependencies": {}, "dsh": {"profile": {"bundles": []}}})")));
  // fs::exists follows links, and the bundle folder is still there, so false means that the link
  // itself is gone.
  EXPECT_FALSE(fs::exists(bundle_link_path(profile("a"))));
  EXPECT_TRUE(fs::exists(bundle() / "cordis.patch.yml")) << "the bundle folder stays";
  EXPECT_EQ(client_status(harness(), kUrl), "off");
}

// Four profiles in path order, one for each state of the link's place: a link to another folder, a
// real folder, a place that cannot be created, and a free one last.
TEST_F(Harness, LinksOfOthersAndLinksThatCannotBeMade) {
  if (!links_work(home))
    GTEST_SKIP() << "this system makes no symbolic links (Wine, or Windows without developer mode)";
  for (const char* name : {"elsewhere", "real-folder", "unlinkable", "z-last"})
    write_file(profile(name), "{}");
  fs::create_directories(home.base() / "other-target");
  fs::create_directories(bundle_link_path(profile("elsewhere")).parent_path());
  ASSERT_TRUE(os::create_folder_link(bundle_link_path(profile("elsewhere")), home.base() / "other-target"));
  fs::create_directories(bundle_link_path(profile("real-folder")));
  write_file(profiles() / "unlinkable" / "node_modules", "a file where the folder should be");

  Result<void> result = connect_client(harness(), kUrl);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().message.starts_with("link not created: ")) << result.error().message;
  EXPECT_NE(result.error().message.find(" (os error "), std::string::npos) << result.error().message;
  EXPECT_TRUE(linked("elsewhere")) << "a link to another folder is replaced";
  EXPECT_FALSE(os::is_folder_link(bundle_link_path(profile("real-folder")))) << "a real folder is left alone";
  EXPECT_TRUE(linked("z-last")) << "the profiles after the failure are still linked";
  EXPECT_TRUE(connected_ids().empty()) << "a failed set-up is not recorded";
  EXPECT_EQ(client_status(harness(), kUrl), "outdated");

  ASSERT_TRUE(disconnect_client(harness()));
  EXPECT_FALSE(fs::exists(bundle_link_path(profile("elsewhere"))));
  EXPECT_TRUE(fs::is_directory(bundle_link_path(profile("real-folder"))));
  EXPECT_TRUE(fs::exists(home.base() / "other-target"));
}

// Unlike a failed link, a package.json that cannot be parsed ends the install at once. Nothing is
// rolled back: a has been rewritten, m keeps its text, z has not been reached.
TEST_F(Harness, ABrokenProfileStopsTheInstallInPathOrder) {
  write_file(profile("a"), "{}");
  write_file(profile("m"), "{ broken");
  write_file(profile("z"), "{}");
  Result<void> result = connect_client(harness(), kUrl);
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().message.find(os::path_to_utf8(profile("m"))), std::string::npos)
      << result.error().message;
  EXPECT_NE(read_file(profile("a")), "{}");
  EXPECT_EQ(read_file(profile("m")), "{ broken");
  EXPECT_EQ(read_file(profile("z")), "{}");
  EXPECT_TRUE(connected_ids().empty());
  ASSERT_TRUE(disconnect_client(harness())) << "disconnect passes over what it cannot read";
  EXPECT_EQ(read_file(profile("m")), "{ broken");
}

TEST_F(Harness, StatusWithoutProfilesOrHarness) {
  EXPECT_EQ(client_status(harness(), kUrl), "off");
  ASSERT_TRUE(connect_client(harness(), kUrl)) << "no profile: the bundle alone is written";
  EXPECT_TRUE(fs::exists(bundle() / "package.json"));
  EXPECT_EQ(client_status(harness(), kUrl), "off");
  // Written by hand: package.json names the bundle though no link was made on disk. Profile b does
  // not name it, and such a mixed picture gives outdated.
  write_file(
      profile("a"),
      R"({"dependencies": {"@local/talvoro-mcp": "link:"}, "dsh": {"profile": {"bundles": ["@local/talvoro-mcp"]}}})");
  write_file(profile("b"), "{}");
  EXPECT_EQ(client_status(harness(), kUrl), "outdated") << "one of two profiles linked";
  fs::remove_all(bundle());
  EXPECT_EQ(client_status(harness(), kUrl), "outdated") << "no bundle folder";
  // A folder in the place of the settings file makes reading fail without a change of permissions.
  // The word error wins over the outdated of the step before.
  fs::create_directories(bundle() / "cordis.patch.yml");
  EXPECT_EQ(client_status(harness(), kUrl), "error") << "the settings file cannot be read";
  fs::remove_all(home.home() / ".dsh");
  EXPECT_EQ(client_status(harness(), kUrl), "missing");
  ASSERT_TRUE(disconnect_client(harness()));
}

TEST(LockFile, RelativePathsAndEntries) {
  // The first argument is the folder to start from: from a/b/c two steps up reach a, then x
  // follows. Equal paths give an empty text, not a dot.
  EXPECT_EQ(relative_link_text(fs::path("a") / "b" / "c", fs::path("a") / "x"), "../../x");
  EXPECT_EQ(relative_link_text(fs::path("a"), fs::path("a")), "");
  const std::string entry = "  '@local/talvoro-mcp':\n    specifier: s\n    version: v\n";
  // B is the link text for the specifier, R for the version. The quoted key must stand alone on
  // its line, and both values must follow; blank lines between them and a missing final line end
  // are accepted. A space after the colon, an x before the key or a missing version leaves the
  // text as it was.
  struct Case {
    std::string text;
    std::string want;
  } cases[] = {
      {entry, "  '@local/talvoro-mcp':\n    specifier: link:B\n    version: link:R\n"},
      {entry + "\n" + entry,
       "  '@local/talvoro-mcp':\n    specifier: link:B\n    version: link:R\n\n"
       "  '@local/talvoro-mcp':\n    specifier: link:B\n    version: link:R\n"},
      {"\n\n  '@local/talvoro-mcp':\n\n    specifier: s\n\n    version: v",
       "\n\n  '@local/talvoro-mcp':\n\n    specifier: link:B\n\n    version: link:R"},
      {"  '@local/talvoro-mcp': \n    specifier: s\n    version: v\n",
       "  '@local/talvoro-mcp': \n    specifier: s\n    version: v\n"},
      {"x  '@local/talvoro-mcp':\n    specifier: s\n    version: v\n",
       "x  '@local/talvoro-mcp':\n    specifier: s\n    version: v\n"},
      {"  '@local/talvoro-mcp':\n    specifier: s", "  '@local/talvoro-mcp':\n    specifier: s"},
  };
  for (const Case& c : cases) EXPECT_EQ(link_lock_entries(c.text, "B", "R"), c.want) << c.text;

  // Blank lines by the hundred thousand before an entry that never completes cost one pass.
  std::string blank(400000, '\n');
  // The entry lacks its version line, so the text must come back unchanged. A matcher that started
  // again at each blank line and ran through the rest would need about 400000 * 400000 / 2, or 80
  // billion steps. No time limit is asserted; the test would just keep running.
  std::string big = blank + "'@local/talvoro-mcp':\n" + std::string(400000, ' ') + "specifier: s";
  EXPECT_EQ(link_lock_entries(big, "B", "R"), big);
}

}  // namespace
}  // namespace talvoro::clients
