#pragma once
// Files the process holds without write or delete sharing: the stand-in's other file calls refuse
// them as Windows refuses a second opener, with a sharing violation.

#include <filesystem>
#include <string>

namespace talvoro::os::sim {

inline constexpr int kSharingViolation = 32;
inline constexpr const char* kSharingViolationText =
    "The process cannot access the file because it is being used by another process.";

bool held_without_write_sharing(const std::filesystem::path& path);

}  // namespace talvoro::os::sim
