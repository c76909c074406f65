#include "voicemodel/download.h"

#include <fstream>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "config/settings.h"
#include "i18n/tr.h"
#include "os/clock.h"
#include "os/crypto.h"
#include "os/files.h"
#include "os/http_download.h"
#include "voice/voice_settings.h"
#include "voicemodel/model_files.h"
#include "voicemodel/redraw.h"
#include "voicemodel/voice_model.h"

namespace talvoro::voicemodel {

namespace {

constexpr std::size_t kChunk = 1 << 20;
constexpr auto kSpeedSample = std::chrono::milliseconds(500);
constexpr double kSpeedWeight = 0.3;
constexpr const char* kUserAgent = "Talvoro/0.1.0";
constexpr const char* kFailedLine = "talvoro: voice model download failed: ";
constexpr const char* kSizeOnlyLine =
    "talvoro: voice model download: no published digests; files checked by size only\n";

std::uint64_t file_length(const std::filesystem::path& path) {
  std::error_code ec;
  const std::uintmax_t n = std::filesystem::file_size(path, ec);
  return ec ? 0 : static_cast<std::uint64_t>(n);
}

bool file_exists(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

std::string system_text(const std::string& what, const std::filesystem::path& path) {
  const int code = errno;
  return fmt::format("{} {}: {}", what, os::path_to_utf8(path), std::generic_category().message(code));
}

std::string interrupted_text(const ModelFile& file, std::uint64_t length) {
  const std::string v2 = model_size_text(static_cast<double>(length));
  const std::string v4 = model_size_text(static_cast<double>(file.size));
  return i18n::tr("{name}: соединение прервалось ({v2} из {v4})",
                  {{"name", file.name}, {"v2", v2}, {"v4", v4}});
}

// How one transfer of a file ended.
enum class Transfer : std::uint8_t { Complete, Broken, Cancelled };

// Fetches the rest of the file into its partial file, resuming a transfer that breaks off.
Result<Transfer> fetch(ModelDownload& d, const ModelSource& source, const ModelFile& file,
                       const std::filesystem::path& part, std::uint64_t finished, std::vector<char>& buffer) {
  std::uint64_t have = file_length(part);
  for (int resumes = 0;; ++resumes) {
    if (resumes > kResumesPerFile) return fail(Error::runtime(interrupted_text(file, file_length(part))));
    if (resumes > 0) have = file_length(part);
    os::HttpGetRequest request;
    request.url = model_file_url(source, file);
    request.headers = {{"User-Agent", kUserAgent}, {"Range", fmt::format("bytes={}-", have)}};
    request.connect_timeout = source.connect_timeout;
    request.idle_timeout = source.idle_timeout;
    os::HttpResult<std::unique_ptr<os::HttpBody>> answer = os::http_get(request);
    if (!answer) {
      if (answer.error().fault == os::HttpFault::Broken) continue;
      return fail(Error::runtime(answer.error().message));
    }
    if (have > 0 && (*answer)->status() != 206) {
      have = 0;
      d.bytes_done.store(finished);
    }
    std::ofstream out(part, std::ios::binary | (have > 0 ? std::ios::app : std::ios::trunc));
    if (!out) return fail(Error::os(system_text("cannot open", part)));
    os::SteadyTime t0 = os::clock().now();
    std::uint64_t b0 = d.bytes_done.load();
    while (!d.cancel.load()) {
      os::HttpResult<std::size_t> got = (*answer)->read(buffer);
      if (!got) break;  // resumed below, as a short body is
      if (*got == 0) break;
      out.write(buffer.data(), static_cast<std::streamsize>(*got));
      if (!out) return fail(Error::os(system_text("cannot write", part)));
      const std::uint64_t b = d.bytes_done.fetch_add(*got) + *got;
      const os::SteadyTime now = os::clock().now();
      if (now - t0 >= kSpeedSample) {
        const double rate = static_cast<double>(b - b0) / std::chrono::duration<double>(now - t0).count();
        const double speed = d.speed();
        d.set_speed(speed == 0.0 ? rate : kSpeedWeight * rate + (1.0 - kSpeedWeight) * speed);
        t0 = now;
        b0 = b;
      }
    }
    out.close();
    if (d.cancel.load()) return Transfer::Cancelled;
    const std::uint64_t length = file_length(part);
    if (length == file.size) return Transfer::Complete;
    // More than the file's size is no break: the next start fetches it afresh.
    if (length > file.size) return fail(Error::runtime(interrupted_text(file, length)));
    d.bytes_done.store(finished + length);
  }
}

Result<std::string> file_digest(const std::filesystem::path& path, std::vector<char>& buffer) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(Error::os(system_text("cannot open", path)));
  Result<os::Sha256> hash = os::Sha256::start();
  if (!hash) return fail(hash.error());
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const auto n = static_cast<std::size_t>(in.gcount());
    if (n == 0) break;
    if (auto fed = hash->update({reinterpret_cast<const std::uint8_t*>(buffer.data()), n}); !fed)
      return fail(fed.error());
  }
  if (in.bad()) return fail(Error::os(system_text("cannot read", path)));
  Result<os::Sha256Digest> digest = hash->finish();
  if (!digest) return fail(digest.error());
  return os::hex_digest(*digest);
}

}  // namespace

Result<bool> download_voice_model(ModelDownload& d) {
  const ModelSource& source = model_source();
  const std::filesystem::path dir = voice_model_dir();
  std::vector<char> buffer(kChunk);
  std::uint64_t finished = 0;
  bool size_only_told = false;
  for (const ModelFile& file : source.files) {
    const std::filesystem::path final_path = dir / os::path_from_utf8(file.name);
    if (file_exists(final_path) && file_length(final_path) == file.size) {
      finished += file.size;
      continue;
    }
    if (os::FileResult<void> made = os::create_folders(final_path.parent_path()); !made) {
      return fail(Error::os(made.error().text()));
    }
    std::filesystem::path part = final_path;
    part += ".part";
    std::uint64_t have = file_exists(part) ? file_length(part) : 0;
    if (have > file.size) {
      std::error_code ec;
      std::filesystem::remove(part, ec);
      have = 0;
    }
    d.bytes_done.store(finished + have);
    if (have != file.size) {
      Result<Transfer> fetched = fetch(d, source, file, part, finished, buffer);
      if (!fetched) return fail(fetched.error());
    }
    if (d.cancel.load()) return false;
    if (file.sha256.empty()) {
      if (!size_only_told) os::write_stderr(kSizeOnlyLine);
      size_only_told = true;
    } else {
      set_download_state(DownloadState::Verifying);
      Result<std::string> digest = file_digest(part, buffer);
      if (!digest) return fail(digest.error());
      if (*digest != file.sha256) {
        std::error_code ec;
        std::filesystem::remove(part, ec);
        return fail(Error::runtime(
            i18n::tr("{name}: контрольная сумма не совпала, файл удалён", {{"name", file.name}})));
      }
      set_download_state(DownloadState::Downloading);
    }
    if (os::FileResult<void> renamed = os::rename_replacing(part, final_path); !renamed) {
      return fail(Error::os(renamed.error().text()));
    }
    finished += file.size;
  }
  d.bytes_done.store(model_total_bytes());
  return true;
}

void model_download_thread() {
  ModelDownload& d = model_download();
  Result<bool> done = download_voice_model(d);
  if (done && *done) {
    set_download_state(DownloadState::Ready);
    post_redraw();
  } else if (done) {
    set_download_state(DownloadState::Cancelled);
  } else {
    os::write_stderr(kFailedLine + done.error().message + "\n");
    d.set_failure(done.error().message);
    set_download_state(DownloadState::Failed);
  }
  d.running.store(false);
}

void start_model_download() {
  if (voice_model_present()) {
    set_download_state(DownloadState::Ready);
    return;
  }
  ModelDownload& d = model_download();
  if (d.running.exchange(true)) return;
  d.cancel.store(false);
  d.set_speed(0.0);
  set_download_state(DownloadState::Downloading);
  if (!download_threads().start("voice-model", model_download_thread)) {
    // Otherwise no download could ever start again.
    d.set_failure("the download thread could not be started");
    set_download_state(DownloadState::Failed);
    d.running.store(false);
  }
}

void cancel_model_download() {
  model_download().cancel.store(true);
}

void delete_voice_model() {
  set_setting("voice", false);
  voice::apply_voice_settings();
  if (!removal_threads().start("", remove_model_files)) remove_model_files();
}

void remove_model_files() {
  unload_voice_model();
  ModelDownload& d = model_download();
  d.cancel.store(true);
  // The download notices `cancel` after its chunk; a digest pass runs to its end first.
  download_threads().join_all();
  std::error_code ec;
  std::filesystem::remove_all(voice_model_dir(), ec);
  d.bytes_done.store(0);
  set_download_state(DownloadState::None);
  post_redraw();
}

WorkerThreads& download_threads() {
  static WorkerThreads& threads = *new WorkerThreads;
  return threads;
}

WorkerThreads& removal_threads() {
  static WorkerThreads& threads = *new WorkerThreads;
  return threads;
}

}  // namespace talvoro::voicemodel
