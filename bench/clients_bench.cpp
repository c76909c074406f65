// The clients' files at the sizes some clients keep: a hand-edited .claude.json of megabytes read
// tolerantly, a connect into it, and a large pnpm lock file scanned for the bundle's entries.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "access/access_key.h"
#include "clients/catalogue.h"
#include "clients/config_files.h"
#include "clients/connect.h"
#include "clients/deepseek_bundle.h"
#include "os/env.h"
#include "os/files.h"

namespace {

using namespace talvoro;
namespace fs = std::filesystem;

// Projects with trailing commas and comments, and one long history string: `megabytes` in all.
std::string claude_json(std::size_t megabytes) {
  std::string text = "{\n  // kept by hand\n  \"projects\": {\n";
  const std::size_t half = megabytes << 19;
  for (int i = 0; text.size() < half; ++i)
    text += fmt::format(
        "    \"C:\\\\work\\\\p{}\": {{\"allowedTools\": [\"Bash\", \"Edit\",], /* n */ \"x\": {}}},\n", i, i);
  text += "  },\n  \"history\": \"" + std::string(half, 'h') + "\",\n}\n";
  return text;
}

fs::path bench_folder() {
  fs::path folder = fs::temp_directory_path() / "talvoro-clients-bench";
  fs::create_directories(folder);
  return folder;
}

void write(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

void BM_ReadClaudeJson(benchmark::State& state) {
  const fs::path file = bench_folder() / "read.json";
  const std::string text = claude_json(static_cast<std::size_t>(state.range(0)));
  write(file, text);
  for (auto _ : state) {
    Result<clients::Json> root = clients::read_json_config(file);
    benchmark::DoNotOptimize(root);
    if (!root) state.SkipWithError(root.error().message.c_str());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadClaudeJson)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);

void BM_ConnectClaudeCode(benchmark::State& state) {
  const fs::path home = bench_folder() / "home";
  fs::create_directories(home);
  os::ScopedEnvVar profile("USERPROFILE", os::path_to_utf8(home));
  os::ScopedEnvVar root("TALVORO_ROOT", os::path_to_utf8(bench_folder()));
  access::replace_cached_access_key("bench-key-0123456789abcdefghijklmnopqrstuvw");
  const std::string text = claude_json(static_cast<std::size_t>(state.range(0)));
  write(home / ".claude.json", text);
  const clients::ClientSpec row = *clients::find_client("claude_code");
  for (auto _ : state) {
    if (!clients::connect_client(row, "http://127.0.0.1:8765/mcp")) state.SkipWithError("connect failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ConnectClaudeCode)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);

void BM_LockFileEntries(benchmark::State& state) {
  std::string lock = "lockfileVersion: '9.0'\nimporters:\n  .:\n    dependencies:\n";
  for (int i = 0; lock.size() < (static_cast<std::size_t>(state.range(0)) << 20); ++i)
    lock += fmt::format("      '@scope/package-{}':\n        specifier: ^1.{}.0\n        version: 1.{}.3\n",
                        i, i, i);
  lock += "      '@local/talvoro-mcp':\n        specifier: link:old\n        version: link:old\n";
  for (auto _ : state) benchmark::DoNotOptimize(clients::link_lock_entries(lock, "C:\\b", "../b"));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * lock.size()));
}
BENCHMARK(BM_LockFileEntries)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);

}  // namespace
