#pragma once
// One error type for the whole program: a kind the agent can read and an English message.

#include <cstdint>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace talvoro {

enum class ErrorKind : std::uint8_t {
  ValueError,
  LookupError,
  KeyError,
  IndexError,
  PermissionError,
  RuntimeError,
  OSError,
  ToolError,
  NeedsFocus,
  Aborted,
  TimeoutError,
  FileNotFoundError,
};

std::string_view error_kind_name(ErrorKind kind);

struct Error {
  ErrorKind kind = ErrorKind::RuntimeError;
  std::string message;

  // "Kind: message", the form every failure text takes.
  std::string text() const;

  static Error value(std::string message) { return {ErrorKind::ValueError, std::move(message)}; }
  static Error lookup(std::string message) { return {ErrorKind::LookupError, std::move(message)}; }
  static Error permission(std::string message) { return {ErrorKind::PermissionError, std::move(message)}; }
  static Error runtime(std::string message) { return {ErrorKind::RuntimeError, std::move(message)}; }
  // An OSError carrying a Windows error code: "[WinError N] message".
  static Error os(std::int64_t win_error, std::string_view message);
  static Error os(std::string message) { return {ErrorKind::OSError, std::move(message)}; }
  // Input posted to a window that did not take it: only real input can do it.
  static Error needs_focus(std::string message) { return {ErrorKind::NeedsFocus, std::move(message)}; }

  // Reads a failure text that begins with its kind ("PermissionError: …"); a text without a
  // known kind counts as a RuntimeError.
  static Error from_text(std::string_view text);

  bool operator==(const Error&) const = default;
};

template <typename T>
using Result = tl::expected<T, Error>;

inline tl::unexpected<Error> fail(Error e) {
  return tl::unexpected<Error>(std::move(e));
}
inline tl::unexpected<Error> fail(ErrorKind kind, std::string message) {
  return tl::unexpected<Error>(Error{kind, std::move(message)});
}

}  // namespace talvoro
