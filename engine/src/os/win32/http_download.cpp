#include "os/http_download.h"

#include <windows.h>

#include <winhttp.h>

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
      LocalFree(text);
      while (!s.empty() && (s.back() == u'\r' || s.back() == u'\n' || s.back() == u' ')) s.pop_back();
      return fmt::format("{} (WinHTTP error {})", utf16_to_utf8(s), code);
    }
    return fmt::format("WinHTTP error {}", code);
  }
  return win_error_message(code);
}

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

class WinHttpBody final : public HttpBody {
 public:
  WinHttpBody(InternetHandle session, InternetHandle connection, InternetHandle request, int status,
              std::string url)
      : session_(std::move(session)),
        connection_(std::move(connection)),
        request_(std::move(request)),
        status_(status),
        url_(std::move(url)) {}

  int status() const override { return status_; }

  HttpResult<std::size_t> read(std::span<char> buffer) override {
    DWORD got = 0;
    const DWORD want = buffer.size() > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<DWORD>(buffer.size());
    if (!WinHttpReadData(request_.get(), buffer.data(), want, &got)) {
      return tl::unexpected(last_failure(HttpFault::Broken, url_));
    }
    return static_cast<std::size_t>(got);
  }

 private:
  InternetHandle session_, connection_, request_;
  int status_;
  std::string url_;
};

}  // namespace

HttpResult<std::unique_ptr<HttpBody>> http_get(const HttpGetRequest& request) {
  std::wstring agent = L"Talvoro";
  std::wstring extra_headers;
  for (const auto& [name, value] : request.headers) {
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
  const int connect_ms = static_cast<int>(request.connect_timeout.count());
  const int idle_ms = static_cast<int>(request.idle_timeout.count());
  WinHttpSetTimeouts(session.get(), connect_ms, connect_ms, idle_ms, idle_ms);

  std::wstring url = wide(request.url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(url.c_str(), 0, 0, &parts))
    return tl::unexpected(last_failure(HttpFault::Connect, request.url));
  const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
  path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  InternetHandle connection(WinHttpConnect(session.get(), host.c_str(), parts.nPort, 0));
  if (!connection) return tl::unexpected(last_failure(HttpFault::Connect, request.url));
  const DWORD secure = parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0;
  InternetHandle req(WinHttpOpenRequest(connection.get(), L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                        WINHTTP_DEFAULT_ACCEPT_TYPES, secure));
  if (!req) return tl::unexpected(last_failure(HttpFault::Connect, request.url));
  DWORD redirects = static_cast<DWORD>(request.max_redirects);
  WinHttpSetOption(req.get(), WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS, &redirects, sizeof redirects);
  if (!WinHttpSendRequest(
          req.get(), extra_headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : extra_headers.c_str(),
          extra_headers.empty() ? 0 : static_cast<DWORD>(-1L), WINHTTP_NO_REQUEST_DATA, 0, 0, 0)) {
    return tl::unexpected(last_failure(HttpFault::Connect, request.url));
  }
  if (!WinHttpReceiveResponse(req.get(), nullptr))
    return tl::unexpected(last_failure(HttpFault::Broken, request.url));
  DWORD status = 0, size = sizeof status;
  if (!WinHttpQueryHeaders(req.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
    return tl::unexpected(last_failure(HttpFault::Broken, request.url));
  }
  // The address that answered, after the redirects WinHTTP followed.
  std::string final_url = request.url;
  DWORD url_bytes = 0;
  WinHttpQueryOption(req.get(), WINHTTP_OPTION_URL, nullptr, &url_bytes);
  if (url_bytes > 0) {
    std::wstring answered(url_bytes / sizeof(wchar_t), L'\0');
    if (WinHttpQueryOption(req.get(), WINHTTP_OPTION_URL, answered.data(), &url_bytes)) {
      answered.resize(url_bytes / sizeof(wchar_t));
      while (!answered.empty() && answered.back() == L'\0') answered.pop_back();
      final_url = narrow(answered);
    }
  }
  if (status >= 400) {
    return tl::unexpected(
        HttpFailure{HttpFault::Status, http_status_text(final_url, static_cast<int>(status), request.url)});
  }
  return std::unique_ptr<HttpBody>(std::make_unique<WinHttpBody>(
      std::move(session), std::move(connection), std::move(req), static_cast<int>(status), final_url));
}

}  // namespace talvoro::os
