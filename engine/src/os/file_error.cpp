#include <string>

#include "os/files.h"

namespace talvoro::os {

std::string FileError::text() const {
  return message + " (os error " + std::to_string(code) + ")";
}

}  // namespace talvoro::os
