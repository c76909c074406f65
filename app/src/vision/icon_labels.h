#pragma once
// Icons the agent named once with label_icons, recognised by their pictures in later scans: the
// application's icon label file, read once per change of the file, and the matching of unnamed
// pixel-found elements against its pictures.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "compose/vision_element.h"

namespace talvoro::vision {

struct IconLabel {
  std::string label;
  std::vector<std::uint8_t> picture;  // blue, green, red
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::array<double, 3> mean{};  // of each byte over the whole picture
  std::size_t record = 0;        // its place in the file's array (read_icon_records)
  std::uint64_t png_hash = 0;    // icon_text_hash of that record's picture text
};

// One element of an icon label file's array as it is stored. A record is an object whose label
// and png (the picture's Base64 text) are strings; its other members are kept as they stand, by
// name and JSON text in file order. An element that is no record is kept whole as its JSON text.
struct IconRecord {
  std::string label;
  std::string png;
  std::vector<std::pair<std::string, std::string>> other_members;
  std::optional<std::string> not_a_record;
};

// Every element of an icon label file's array in file order, whatever the pictures hold. Text that
// is no JSON array gives none.
std::vector<IconRecord> read_icon_records(std::string_view text);

// A hash of a record's picture text, which tells a decoded icon's record from another one.
std::uint64_t icon_text_hash(std::string_view png);

using IconList = std::shared_ptr<const std::vector<IconLabel>>;

// Entries larger than this on a side are skipped before they are decoded, and a store stops
// decoding once its pictures would take more than this many bytes.
inline constexpr std::uint32_t kLargestIconSide = 4096;
inline constexpr std::uint64_t kIconStoreBudget = std::uint64_t{256} << 20;

// The icons of an icon label file's text in order; records whose Base64 picture (PNG, JPEG, ...)
// does not decode are left out, and so are pictures larger than 4096 pixels on a side (read from
// their header, before decoding). The pictures may take `budget` bytes, spent from the newest
// record back: a picture that would take more is left out and older ones that fit are read, with
// one log line; `not_read` (when given) gets the number left out. Text that is no JSON array gives
// none.
std::vector<IconLabel> read_icon_labels(std::string_view text, std::string_view app,
                                        std::uint64_t budget = kIconStoreBudget,
                                        std::size_t* not_read = nullptr);

// "256 MiB", or the bytes of a budget that is no whole number of MiB.
std::string icon_budget_text(std::uint64_t budget);

// "APPDATA/Talvoro/apps/<app key>.icons.json".
std::filesystem::path icon_store_path(std::string_view app);

// The application's icons in file order, shared read-only; read again whenever the file's
// modification time changed (or it appeared or vanished). Never fails: anything unusable is empty.
IconList load_icon_store(std::string_view app);

// How many of the application's stored names were not read for the reading budget, as of the
// file load_icon_store reads.
std::size_t icon_names_not_read(std::string_view app);

// Drops the application's cached icons and naming results, so that the next use reads the file
// again (its modification time may not have moved within the file system's resolution).
void forget_icon_store(std::string_view app);

// (element key, new name)
using IconRename = std::pair<std::string, std::string>;

// Gives unnamed icons, buttons and controls (and those named only by a count such as "x3") the
// label of the stored picture they show, cropped from `picture` (BGRA, its top-left pixel at
// origin on screen). The elements are renamed in place.
std::vector<IconRename> label_known_icons(std::string_view app, std::vector<compose::VisionElement>& elements,
                                          std::span<const std::uint8_t> picture, std::uint64_t width,
                                          std::uint64_t height, std::int64_t origin_x, std::int64_t origin_y);

// How many picture matches the process remembers (for tests).
std::size_t icon_match_cache_size();

}  // namespace talvoro::vision
