#include "voicemodel/download.h"

#include <cmath>
#include <fstream>
#include <optional>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "config/settings.h"
#include "i18n/tr.h"
#include "os/clock.h"
#include "os/crypto.h"
#include "os/files.h"
#include "os/http_download.h"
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

std::string overrun_text(const ModelFile& file) {
  return i18n::tr("{name}: сервер прислал больше, чем размер файла ({v4})",
                  {{"name", file.name}, {"v4", model_size_text(static_cast<double>(file.size))}});
}

std::string stalled_text(const ModelFile& file, std::uint64_t length, const ModelSource& source) {
  return i18n::tr("{name}: загрузка почти стоит — меньше {v0} кБ/с за {v1} с ({v2} из {v4})",
                  {{"name", file.name},
                   {"v0", fmt::format("{:g}", source.low_speed_bytes / 1000.0)},
                   {"v1", fmt::format("{:g}", std::chrono::duration<double>(source.low_speed_time).count())},
                   {"v2", model_size_text(static_cast<double>(length))},
                   {"v4", model_size_text(static_cast<double>(file.size))}});
}

std::string overtime_text(const ModelFile& file, std::uint64_t length, const ModelSource& source) {
  const auto limit = file_time_limit(source, file.size);
  return i18n::tr(
      "{name}: загрузка не уложилась в {v0} мин ({v2} из {v4})",
      {{"name", file.name},
       {"v0", fmt::format("{:g}", std::ceil(std::chrono::duration<double>(limit).count() / 60 * 10) / 10)},
       {"v2", model_size_text(static_cast<double>(length))},
       {"v4", model_size_text(static_cast<double>(file.size))}});
}

// How one transfer of a file ended.
enum class Transfer : std::uint8_t { Complete, Broken, Cancelled };

// Fetches the rest of the file into its partial file, resuming a transfer that breaks off.
Result<Transfer> fetch(ModelDownload& d, const ModelSource& source, const ModelFile& file,
                       const std::filesystem::path& part, std::uint64_t finished, std::vector<char>& buffer) {
  std::uint64_t have = file_length(part);
  // One limit for the file, whatever its resumes: a hub that trickles would never end otherwise.
  const auto started = std::chrono::steady_clock::now();
  const auto limit = file_time_limit(source, file.size);
  bool last_slow = false;
  for (int resumes = 0;; ++resumes) {
    if (resumes > kResumesPerFile) {
      const std::uint64_t length = file_length(part);
      return fail(
          Error::runtime(last_slow ? stalled_text(file, length, source) : interrupted_text(file, length)));
    }
    if (resumes > 0) have = file_length(part);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        limit - (std::chrono::steady_clock::now() - started));
    if (left.count() <= 0) return fail(Error::runtime(overtime_text(file, file_length(part), source)));
    os::HttpGetRequest request;
    request.url = model_file_url(source, file);
    request.headers = {{"User-Agent", kUserAgent}, {"Range", fmt::format("bytes={}-", have)}};
    request.connect_timeout = source.connect_timeout;
    request.idle_timeout = source.idle_timeout;
    request.low_speed_bytes = source.low_speed_bytes;
    request.low_speed_time = source.low_speed_time;
    request.total_timeout = left;
    os::HttpResult<std::unique_ptr<os::HttpBody>> answer = os::http_get(request);
    if (!answer) {
      const os::HttpFault fault = answer.error().fault;
      if (fault == os::HttpFault::OutOfTime)
        return fail(Error::runtime(overtime_text(file, file_length(part), source)));
      last_slow = fault == os::HttpFault::Slow;
      if (fault == os::HttpFault::Broken || last_slow) continue;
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
    std::optional<os::HttpFault> broke;
    std::uint64_t written = have;
    bool overrun = false;
    while (!d.cancel.load()) {
      os::HttpResult<std::size_t> got = (*answer)->read(buffer);
      if (!got) {
        broke = got.error().fault;  // resumed below, as a short body is
        break;
      }
      if (*got == 0) break;
      // Nothing past the file's size is written: a body that goes on would fill the disk.
      const std::size_t keep =
          static_cast<std::size_t>(std::min<std::uint64_t>(*got, file.size - std::min(written, file.size)));
      out.write(buffer.data(), static_cast<std::streamsize>(keep));
      if (!out) return fail(Error::os(system_text("cannot write", part)));
      written += keep;
      if (keep < *got) {
        overrun = true;
        break;
      }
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
    // The same server would send the same again: no resume.
    if (overrun) return fail(Error::runtime(overrun_text(file)));
    if (d.cancel.load()) return Transfer::Cancelled;
    const std::uint64_t length = file_length(part);
    if (length == file.size) return Transfer::Complete;
    if (length > file.size) return fail(Error::runtime(overrun_text(file)));
    if (broke == os::HttpFault::OutOfTime) return fail(Error::runtime(overtime_text(file, length, source)));
    last_slow = broke == os::HttpFault::Slow;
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

void delete_voice_model(const std::function<void()>& apply_voice_settings) {
  set_setting("voice", false);
  apply_voice_settings();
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
