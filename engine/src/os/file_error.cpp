#include <string>

#include "os/files.h"

namespace talvoro::os {

FileError file_too_large(std::size_t max_bytes) {
  FileError error{0, "the file is larger than " + std::to_string(max_bytes) + " bytes"};
  error.too_large = true;
  return error;
}

std::string FileError::text() const {
  if (too_large) return message;
  return message + " (os error " + std::to_string(code) + ")";
}

}  // namespace talvoro::os
