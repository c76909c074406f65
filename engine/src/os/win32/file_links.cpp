#include "os/file_links.h"

#include <windows.h>

#include <winioctl.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "os/win32/unique_handle.h"
#include "os/win32/win_error.h"

namespace talvoro::os {

namespace {

using win32::UniqueHandle;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

FileError last_link_error() {
  const DWORD code = GetLastError();
  return {static_cast<std::int64_t>(code), win_error_message(code),
          code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND};
}

}  // namespace

bool is_folder_link(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return false;
  UniqueHandle entry(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!entry) return false;
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!GetFileInformationByHandleEx(entry.get(), FileAttributeTagInfo, &tag, sizeof tag)) return false;
  return (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsReparseTagNameSurrogate(tag.ReparseTag);
}

namespace {

// The fixed part of a reparse point's data (REPARSE_DATA_BUFFER in the Windows driver kit): tag,
// data length, a reserved word, then for symbolic links and mount points the substitute and print
// names' offsets and lengths in bytes into the path buffer; a symbolic link has 4 bytes of flags
// before its path buffer.
constexpr std::size_t kReparseHeader = 8;
constexpr std::size_t kNameFields = 8;
constexpr std::uint32_t kSymlinkRelative = 1;

std::uint32_t read_u32(const std::uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t read_u16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

}  // namespace

std::optional<std::filesystem::path> link_target(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
    return std::nullopt;
  UniqueHandle entry(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!entry) return std::nullopt;
  std::vector<std::uint8_t> data(MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
  DWORD got = 0;
  if (!DeviceIoControl(entry.get(), FSCTL_GET_REPARSE_POINT, nullptr, 0, data.data(),
                       static_cast<DWORD>(data.size()), &got, nullptr) ||
      got < kReparseHeader)
    return std::nullopt;
  const std::uint32_t tag = read_u32(data.data());
  if (!IsReparseTagNameSurrogate(tag)) return std::nullopt;  // a local file's storage detail
  std::size_t buffer_at = kReparseHeader + kNameFields;
  if (tag == IO_REPARSE_TAG_SYMLINK)
    buffer_at += 4;
  else if (tag != IO_REPARSE_TAG_MOUNT_POINT)
    return std::filesystem::path();
  if (got < buffer_at) return std::filesystem::path();
  const std::size_t offset = read_u16(&data[kReparseHeader]), length = read_u16(&data[kReparseHeader + 2]);
  if (buffer_at + offset + length > got || length % 2 != 0) return std::filesystem::path();
  std::wstring name(length / 2, L'\0');
  std::memcpy(name.data(), &data[buffer_at + offset], length);
  const bool relative =
      tag == IO_REPARSE_TAG_SYMLINK && (read_u32(&data[kReparseHeader + kNameFields]) & kSymlinkRelative);
  // "\??\" is the object manager's name for what Win32 writes "\\?\".
  if (!relative && name.starts_with(L"\\??\\")) name[1] = L'\\';
  return std::filesystem::path(name);
}

std::optional<std::filesystem::path> final_path(const std::filesystem::path& path) {
  UniqueHandle file(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file) return std::nullopt;
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetFinalPathNameByHandleW(file.get(), buffer.data(), static_cast<DWORD>(buffer.size()),
                                        FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return std::nullopt;
    if (n < buffer.size()) {
      buffer.resize(n);
      return std::filesystem::path(buffer);
    }
    buffer.assign(n + 1, L'\0');  // too small: n is the size needed, terminator included
  }
}

FileResult<void> create_folder_link(const std::filesystem::path& link, const std::filesystem::path& target) {
  bool made =
      CreateSymbolicLinkW(link.c_str(), target.c_str(),
                          SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
  // Windows before the developer-mode flag refuses it as an unknown flag.
  if (!made && GetLastError() == ERROR_INVALID_PARAMETER)
    made = CreateSymbolicLinkW(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY);
  if (!made) return tl::unexpected(last_link_error());
  // Some systems (Wine) answer success and make nothing; the entry must be there.
  if (GetFileAttributesW(link.c_str()) == INVALID_FILE_ATTRIBUTES) return tl::unexpected(last_link_error());
  return {};
}

FileResult<void> remove_folder_link(const std::filesystem::path& link) {
  const DWORD attributes = GetFileAttributesW(link.c_str());
  // A directory link is removed as a folder; its target is not touched.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    if (RemoveDirectoryW(link.c_str())) return {};
  } else if (DeleteFileW(link.c_str())) {
    return {};
  }
  return tl::unexpected(last_link_error());
}

}  // namespace talvoro::os
