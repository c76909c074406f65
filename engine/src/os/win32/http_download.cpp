/*
 * Fetches a URL with WinHTTP and returns a body that gives the bytes as they arrive. http_get
 * opens one session and follows redirects itself, calling open_once for each address until a
 * response is not a redirect to follow. The session, connection and request then move into the
 * body. One TransferWatch is shared by the requests and the body, so its deadline covers the whole
 * transfer.
 */
#include "os/http_download.h"

#include <windows.h>

#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>

#include <fmt/format.h>

#include "base/utf.h"
#include "os/win32/win_error.h"

namespace talvoro::os {

namespace {

// Owner of a WinHTTP handle (session, connection or request).
class InternetHandle {
 public:
  InternetHandle() = default;
  explicit InternetHandle(HINTERNET h) : h_(h) {}
  // The source is left null, so each WinHTTP handle is closed once.
  InternetHandle(InternetHandle&& o) noexcept : h_(std::exchange(o.h_, nullptr)) {}
  InternetHandle& operator=(InternetHandle&& o) noexcept {
    if (this != &o) {
      reset();
      h_ = std::exchange(o.h_, nullptr);
    }
    return *this;
  }
  ~InternetHandle() { reset(); }
  HINTERNET get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }
  void reset() {
    if (h_ != nullptr) WinHttpCloseHandle(std::exchange(h_, nullptr));
  }

 private:
  HINTERNET h_ = nullptr;
};

// WinHTTP's own codes (12001 and up) have their texts in winhttp.dll, not in the system's table.
std::string winhttp_message(DWORD code) {
  if (code >= 12000 && code < 13000) {
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS,
        GetModuleHandleW(L"winhttp.dll"), code, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    if (n > 0 && text != nullptr) {
      std::u16string s(reinterpret_cast<const char16_t*>(text), n);
      // FormatMessageW allocated this buffer itself, so it is freed with LocalFree, after the copy
      // into s.
      LocalFree(text);
      while (!s.empty() && (s.back() == u'\r' || s.back() == u'\n' || s.back() == u' ')) s.pop_back();
      return fmt::format("{} (WinHTTP error {})", utf16_to_utf8(s), code);
    }
    return fmt::format("WinHTTP error {}", code);
  }
  return win_error_message(code);
}

// Reads the thread's last error, so it has to come right after the call that failed.
HttpFailure last_failure(HttpFault fault, const std::string& url) {
  return {fault, fmt::format("{}: {}", url, winhttp_message(GetLastError()))};
}

std::wstring wide(std::string_view text) {
  const std::u16string s = utf8_to_utf16(text);
  return std::wstring(s.begin(), s.end());
}

std::string narrow(const std::wstring& text) {
  return utf16_to_utf8(std::u16string(text.begin(), text.end()));
}

using Clock = std::chrono::steady_clock;

// A wait's time-out within the request's whole limit, in milliseconds for WinHTTP (at least 1).
int wait_ms(std::chrono::milliseconds limit, const TransferWatch& watch) {
  auto left = limit;
  if (watch.deadline() != Clock::time_point::max())
    left = std::min(left,
                    std::chrono::duration_cast<std::chrono::milliseconds>(watch.deadline() - Clock::now()));
  // With a limit of 30000 ms and 400 ms left the wait is 400. A deadline passed by 50 ms gives
  // -50, raised to 1 because WinHTTP takes 0 as no time-out.
  return static_cast<int>(std::clamp<std::int64_t>(left.count(), 1, INT32_MAX));
}

// A failure of the last call: a time-out is the watch's when one of its limits passed.
HttpFailure failure_after(HttpFault fault, const std::string& url, TransferWatch& watch) {
  // Saved first, since the calls below could overwrite it.
  const DWORD code = GetLastError();
  if (code == ERROR_WINHTTP_TIMEOUT)
    if (auto f = watch.check(url, Clock::now())) return *f;
  return {fault, fmt::format("{}: {}", url, winhttp_message(code))};
}

// Owns all three handles because the request needs its session and connection open for as long as
// the body is read.
class WinHttpBody final : public HttpBody {
 public:
  WinHttpBody(InternetHandle session, InternetHandle connection, InternetHandle request, int status,
              std::string url, std::chrono::milliseconds idle, std::shared_ptr<TransferWatch> watch)
      : session_(std::move(session)),
        connection_(std::move(connection)),
        request_(std::move(request)),
        status_(status),
        url_(std::move(url)),
        idle_(idle),
        watch_(std::move(watch)) {}

  int status() const override { return status_; }

  HttpResult<std::size_t> read(std::span<char> buffer) override {
    if (auto f = watch_->check(url_, Clock::now())) return tl::unexpected(*f);
    // A plain read waits until the whole buffer is full; asking what has arrived first gives
    // the bytes as they come, and the receive time-out applies to that wait.
    DWORD receive = static_cast<DWORD>(wait_ms(idle_, *watch_));
    WinHttpSetOption(request_.get(), WINHTTP_OPTION_RECEIVE_TIMEOUT, &receive, sizeof receive);
    DWORD available = 0;
    if (!WinHttpQueryDataAvailable(request_.get(), &available)) {
      return tl::unexpected(failure_after(HttpFault::Broken, url_, *watch_));
    }
    // Nothing available after a successful query is the end of the body, told to the caller as 0
    // bytes. An empty buffer would also give 0, so callers should pass at least one byte.
    if (available == 0) return std::size_t{0};
    DWORD got = 0;
    // With 5000 bytes available and a buffer of 4096, this read takes 4096 and leaves 904 for the
    // next.
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(available, buffer.size()));
    if (!WinHttpReadData(request_.get(), buffer.data(), want, &got)) {
      return tl::unexpected(failure_after(HttpFault::Broken, url_, *watch_));
    }
    watch_->received(got);
    return static_cast<std::size_t>(got);
  }

 private:
  // Declared in their order of opening, so that they close in reverse.
  InternetHandle session_, connection_, request_;
  int status_;
  std::string url_;
  std::chrono::milliseconds idle_;
  std::shared_ptr<TransferWatch> watch_;
};

// The connection is declared before the request, so the request closes first if the struct is
// dropped.
struct Opened {
  InternetHandle connection, request;
  int status = 0;
  std::string location;
};

std::wstring header_text(HINTERNET request, DWORD query) {
  DWORD bytes = 0;
  // Called without a buffer only to learn the size in bytes, terminator included; a missing header
  // leaves 0. For "/a" it asks for 6 bytes, and the second call sets 4, so the text ends up 2
  // characters long.
  WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &bytes, WINHTTP_NO_HEADER_INDEX);
  if (bytes == 0) return {};
  std::wstring text(bytes / sizeof(wchar_t), L'\0');
  if (!WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, text.data(), &bytes,
                           WINHTTP_NO_HEADER_INDEX)) {
    return {};
  }
  text.resize(bytes / sizeof(wchar_t));
  return text;
}

// One request without following redirects: WinHTTP would follow them itself, but then the address
// that finally answered is not to be had everywhere.
HttpResult<Opened> open_once(HINTERNET session, const std::string& url, const std::wstring& headers,
                             TransferWatch& watch) {
  const std::wstring wide_url = wide(url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  // A length of -1 with a null pointer asks for pointers into wide_url instead of copies. The
  // parts are therefore not terminated, need their lengths, and hold only while wide_url lives.
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(wide_url.c_str(), 0, 0, &parts))
    return tl::unexpected(last_failure(HttpFault::Connect, url));
  const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
  // The extra part is the query: /a and ?b=1 become /a?b=1, the form the request needs.
  path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  Opened o;
  o.connection = InternetHandle(WinHttpConnect(session, host.c_str(), parts.nPort, 0));
  if (!o.connection) return tl::unexpected(last_failure(HttpFault::Connect, url));
  const DWORD secure = parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0;
  o.request = InternetHandle(WinHttpOpenRequest(o.connection.get(), L"GET", path.c_str(), nullptr,
                                                WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, secure));
  if (!o.request) return tl::unexpected(last_failure(HttpFault::Connect, url));
  DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  WinHttpSetOption(o.request.get(), WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never);
  // A header length of -1 lets WinHTTP measure the zero-terminated text itself.
  if (!WinHttpSendRequest(o.request.get(), headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
                          headers.empty() ? 0 : static_cast<DWORD>(-1L), WINHTTP_NO_REQUEST_DATA, 0, 0, 0)) {
    return tl::unexpected(failure_after(HttpFault::Connect, url, watch));
  }
  // The request has gone out by now, so failures from here on count as Broken, not Connect.
  if (!WinHttpReceiveResponse(o.request.get(), nullptr))
    return tl::unexpected(failure_after(HttpFault::Broken, url, watch));
  DWORD status = 0, size = sizeof status;
  if (!WinHttpQueryHeaders(o.request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
    return tl::unexpected(last_failure(HttpFault::Broken, url));
  }
  o.status = static_cast<int>(status);
  o.location = narrow(header_text(o.request.get(), WINHTTP_QUERY_LOCATION));
  return o;
}

}  // namespace

HttpResult<std::unique_ptr<HttpBody>> http_get(const HttpGetRequest& request) {
  std::wstring agent = L"Talvoro";
  std::wstring extra_headers;
  for (const auto& [name, value] : request.headers) {
    // WinHTTP takes the agent when the session is opened, so this header is kept out of the
    // others. Its name matches in any case, and the last one given wins.
    if (_stricmp(name.c_str(), "User-Agent") == 0)
      agent = wide(value);
    else
      extra_headers += wide(name + ": " + value + "\r\n");
  }
  InternetHandle session(WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                                     WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) {
    // Windows before 8.1 knows no automatic proxy.
    session = InternetHandle(WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                         WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  }
  if (!session) return tl::unexpected(last_failure(HttpFault::Connect, request.url));
  // Made once, before the first request, so that redirects use up the same time allowance.
  auto watch = std::make_shared<TransferWatch>(request, Clock::now());
  std::string url = request.url;
  for (int redirects = 0;; ++redirects) {
    const int connect_ms = wait_ms(request.connect_timeout, *watch);
    const int idle_ms = wait_ms(request.idle_timeout, *watch);
    // The four limits are for resolving, connecting, sending and receiving. They are set again for
    // each address because less time is left.
    WinHttpSetTimeouts(session.get(), connect_ms, connect_ms, idle_ms, idle_ms);
    HttpResult<Opened> opened = open_once(session.get(), url, extra_headers, *watch);
    if (!opened) return tl::unexpected(opened.error());
    const int status = opened->status;
    const bool redirect = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    // A redirect status without a Location is not followed; being below 400, it is returned as an
    // ordinary response.
    if (redirect && !opened->location.empty()) {
      // With max_redirects 5, five are followed and the sixth fails; with 0 the first one does.
      if (redirects == request.max_redirects) {
        return tl::unexpected(
            HttpFailure{HttpFault::Status,
                        fmt::format("{}: more than {} redirects", request.url, request.max_redirects)});
      }
      // Worked out from the address that just answered, not from request.url, since a Location may
      // be relative.
      url = redirect_target(url, opened->location);
      continue;
    }
    if (status >= 400)
      return tl::unexpected(HttpFailure{HttpFault::Status, http_status_text(url, status, request.url)});
    watch->body_started(Clock::now());
    // The body gets url, the address that finally answered.
    return std::unique_ptr<HttpBody>(
        std::make_unique<WinHttpBody>(std::move(session), std::move(opened->connection),
                                      std::move(opened->request), status, url, request.idle_timeout, watch));
  }
}

}  // namespace talvoro::os
