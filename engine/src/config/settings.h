#pragma once
// The settings file: settings.json in the data folder, read whole by every reader and saved whole
// through a temporary file and a rename. Nothing is cached between calls.

#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.h"

namespace talvoro {

// One JSON object; member order is the file's key order.
using Settings = nlohmann::ordered_json;

std::filesystem::path settings_path();

// The reading rule on the file's bytes: leading byte-order marks dropped; bytes that are not UTF-8,
// broken JSON or a value other than an object give an empty object.
Settings parse_settings(std::string_view bytes);

// The file's text: two-space indent, non-ASCII as it is, no line break after the closing brace.
std::string settings_file_text(const Settings& settings);

// The whole stored document; a missing or unusable file gives an empty object. Never fails.
Settings load_settings();

// Merges `updates` (an object) into the stored document and writes it. Saves of one process run one
// at a time, each through a temporary file of its own, so none is lost and no reader ever sees a
// half-written file.
Result<void> save_settings(const Settings& updates);

// save_settings of one key; a failure is dropped.
void set_setting(std::string_view key, Settings value);

// Removes the temporary files of saves that never finished (a crash between write and rename),
// once they are older than a minute; younger ones may belong to a save still running.
void remove_stale_settings_temps();

}  // namespace talvoro
