#include "vision/icon_labels.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>
#include <unordered_map>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/base64.h"
#include "base/text_hash.h"
#include "base/unicode.h"
#include "base/utf.h"
#include "config/folders.h"
#include "config/log.h"
#include "cv/pixel_key.h"
#include "cv/template_match.h"
#include "json/json_depth.h"
#include "os/files.h"
#include "gfx/image_decode.h"
#include "vision/icon_inner.h"
#include "wm/app_key.h"

namespace talvoro::vision {

namespace {

constexpr std::size_t kJsonDepth = 64;  // the file is one array of flat objects
constexpr std::size_t kMatchCacheLimit = 20'000;
constexpr std::size_t kTriedIcons = 8;
constexpr double kMatchBar = 0.85;
constexpr double kInnerBar = 0.85;
constexpr double kCropMargin = 0.15;

using FileTime = std::filesystem::file_time_type;

struct StoreEntry {
  std::optional<FileTime> time;
  IconList list;
  std::size_t not_read = 0;  // records left out for the reading budget
};

struct IconStoreCache {
  std::mutex lock;
  std::unordered_map<std::string, StoreEntry> entries;  // by app key
};

struct MatchKey {
  std::string app;
  std::uint64_t pixels = 0;
  bool operator==(const MatchKey&) const = default;
};

struct MatchKeyHash {
  std::size_t operator()(const MatchKey& k) const {
    return std::hash<std::string>()(k.app) ^ (std::hash<std::uint64_t>()(k.pixels) * 0x9E3779B97F4A7C15ull);
  }
};

struct IconMatchCache {
  std::mutex lock;
  std::unordered_map<MatchKey, std::string, MatchKeyHash> labels;  // "" records that nothing matched
};

IconStoreCache& store_cache() {
  static IconStoreCache& c = *new IconStoreCache;
  return c;
}

IconMatchCache& match_cache() {
  static IconMatchCache& c = *new IconMatchCache;
  return c;
}

IconList empty_list() {
  static const IconList& list = *new IconList(std::make_shared<const std::vector<IconLabel>>());
  return list;
}

std::optional<FileTime> modified(const std::filesystem::path& path) {
  std::error_code ec;
  FileTime t = std::filesystem::last_write_time(path, ec);
  if (ec) return std::nullopt;
  return t;
}

std::array<double, 3> mean_colour(std::span<const std::uint8_t> bgr, std::size_t width, std::size_t x1,
                                  std::size_t y1, std::size_t x2, std::size_t y2) {
  std::array<double, 3> sum{};
  const std::size_t n = (x2 - x1) * (y2 - y1);
  if (n == 0) return sum;
  for (std::size_t y = y1; y < y2; ++y) {
    const std::uint8_t* p = bgr.data() + (y * width + x1) * 3;
    for (std::size_t x = x1; x < x2; ++x, p += 3) {
      sum[0] += p[0];
      sum[1] += p[1];
      sum[2] += p[2];
    }
  }
  for (double& v : sum) v /= static_cast<double>(n);
  return sum;
}

}  // namespace

namespace {

nlohmann::json parse_store_text(std::string_view text) {
  if (!is_valid_utf8(text) || !mcp::json_nesting_within(text, kJsonDepth)) return nullptr;
  nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_array()) return nullptr;
  return doc;
}

// The label and picture text of an array element that is a record.
std::optional<std::pair<nlohmann::json*, nlohmann::json*>> record_members(nlohmann::json& entry) {
  if (!entry.is_object()) return std::nullopt;
  auto label = entry.find("label");
  auto png = entry.find("png");
  if (label == entry.end() || png == entry.end() || !label->is_string() || !png->is_string())
    return std::nullopt;
  return std::pair{&*label, &*png};
}

}  // namespace

std::string icon_budget_text(std::uint64_t budget) {
  return budget % (1u << 20) == 0 ? fmt::format("{} MiB", budget >> 20) : fmt::format("{} bytes", budget);
}

std::uint64_t icon_text_hash(std::string_view png) {
  return text_hash(png);
}

std::vector<IconRecord> read_icon_records(std::string_view text) {
  std::vector<IconRecord> out;
  if (!is_valid_utf8(text) || !mcp::json_nesting_within(text, kJsonDepth)) return out;
  // In the file's member order, so that members this program does not know go back as they were.
  nlohmann::ordered_json doc = nlohmann::ordered_json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_array()) return out;
  auto dumped = [](const nlohmann::ordered_json& v) {
    return v.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  };
  for (nlohmann::ordered_json& entry : doc) {
    IconRecord record;
    auto label = entry.is_object() ? entry.find("label") : entry.end();
    auto png = entry.is_object() ? entry.find("png") : entry.end();
    if (!entry.is_object() || label == entry.end() || png == entry.end() || !label->is_string() ||
        !png->is_string()) {
      record.not_a_record = dumped(entry);
      out.push_back(std::move(record));
      continue;
    }
    record.label = std::move(label->get_ref<std::string&>());
    record.png = std::move(png->get_ref<std::string&>());
    for (auto& [name, value] : entry.items())
      if (name != "label" && name != "png") record.other_members.emplace_back(name, dumped(value));
    out.push_back(std::move(record));
  }
  return out;
}

std::vector<IconLabel> read_icon_labels(std::string_view text, std::string_view app, std::uint64_t budget,
                                        std::size_t* not_read) {
  std::vector<IconLabel> out;
  if (not_read) *not_read = 0;
  nlohmann::json doc = parse_store_text(text);
  if (!doc.is_array()) return out;
  // (label, png) of each array element that is a record, by its place in the array
  std::vector<std::optional<std::pair<nlohmann::json*, nlohmann::json*>>> records;
  for (nlohmann::json& entry : doc) records.push_back(record_members(entry));
  // The budget goes to the newest records first, so that a name just saved is always read; a
  // picture that does not fit is left out and the older ones that still fit are read.
  std::uint64_t decoded = 0;
  std::size_t left_out = 0;
  for (std::size_t place = records.size(); place-- > 0;) {
    if (!records[place]) continue;
    const nlohmann::json* label = records[place]->first;
    const std::string& png_text = records[place]->second->get_ref<const std::string&>();
    std::optional<std::vector<std::uint8_t>> bytes = base64_decode(png_text);
    if (!bytes) continue;
    auto size = gfx::picture_size(*bytes);
    if (!size || size->first > kLargestIconSide || size->second > kLargestIconSide) continue;
    const std::uint64_t need = std::uint64_t{size->first} * size->second * 3;
    if (decoded + need > budget) {
      ++left_out;
      continue;
    }
    std::optional<gfx::RgbImage> image = gfx::decode_rgb(*bytes);
    if (!image) continue;
    decoded += image->rgb.size();
    for (std::size_t i = 0; i + 2 < image->rgb.size(); i += 3) std::swap(image->rgb[i], image->rgb[i + 2]);
    IconLabel icon;
    icon.label = label->get<std::string>();
    icon.width = image->width;
    icon.height = image->height;
    icon.mean = mean_colour(image->rgb, image->width, 0, 0, image->width, image->height);
    icon.picture = std::move(image->rgb);
    icon.record = place;
    icon.png_hash = icon_text_hash(png_text);
    out.push_back(std::move(icon));
  }
  std::ranges::reverse(out);
  if (not_read) *not_read = left_out;
  if (left_out > 0) {
    log_line(
        fmt::format("talvoro: icon labels of {}: {} pictures left out, the pictures would take "
                    "more than {}",
                    app, left_out, icon_budget_text(budget)));
  }
  return out;
}

namespace {

// The badge of a name made only of a count ("3", "x3", "×12"); none for other names.
std::optional<std::string> count_badge(std::string_view name) {
  std::string_view rest = trim(name);
  if (rest.starts_with("x")) {
    rest.remove_prefix(1);
  } else if (rest.starts_with("×")) {
    rest.remove_prefix(std::string_view("×").size());
  }
  if (rest.empty() || rest.size() > 4) return std::nullopt;
  if (!std::ranges::all_of(rest, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  return std::string(rest);
}

bool takes_part(const compose::VisionElement& e, std::optional<std::string>& badge) {
  if (e.role != "icon" && e.role != "button" && e.role != "control") return false;
  badge = count_badge(e.name);
  return badge || e.name.empty();
}

std::string best_label(const std::vector<IconLabel>& icons, const cv::Crop& crop) {
  const auto cx1 = static_cast<std::size_t>(0.25 * static_cast<double>(crop.width));
  const auto cx2 = static_cast<std::size_t>(0.75 * static_cast<double>(crop.width));
  const auto cy1 = static_cast<std::size_t>(0.25 * static_cast<double>(crop.height));
  const auto cy2 = static_cast<std::size_t>(0.75 * static_cast<double>(crop.height));
  std::array<double, 3> mean = (cx2 > cx1 && cy2 > cy1)
                                   ? mean_colour(crop.bytes, crop.width, cx1, cy1, cx2, cy2)
                                   : mean_colour(crop.bytes, crop.width, 0, 0, crop.width, crop.height);
  std::vector<std::pair<double, std::size_t>> order;
  order.reserve(icons.size());
  for (std::size_t i = 0; i < icons.size(); ++i) {
    double d = 0;
    for (int c = 0; c < 3; ++c) d += (icons[i].mean[c] - mean[c]) * (icons[i].mean[c] - mean[c]);
    order.emplace_back(d, i);
  }
  std::ranges::stable_sort(order, [](const auto& a, const auto& b) { return a.first < b.first; });
  double bar = kMatchBar;
  const std::string* best = nullptr;
  for (std::size_t k = 0; k < order.size() && k < kTriedIcons; ++k) {
    const IconLabel& icon = icons[order[k].second];
    const double score =
        (icon.width > crop.width || icon.height > crop.height)
            ? -1.0
            : cv::match_template(crop.bytes, crop.height, crop.width, icon.picture, icon.height, icon.width);
    if (score >= bar && inner_score(BgrView{crop.bytes, crop.width, crop.height},
                                    BgrView{icon.picture, icon.width, icon.height}) >= kInnerBar) {
      best = &icon.label;
      bar = score;
    }
  }
  return best ? *best : std::string();
}

}  // namespace

std::filesystem::path icon_store_path(std::string_view app) {
  return data_dir() / "apps" / os::path_from_utf8(wm::app_key(app) + ".icons.json");
}

namespace {

StoreEntry load_store_entry(std::string_view app) {
  const std::filesystem::path path = icon_store_path(app);
  const std::optional<FileTime> time = modified(path);
  const std::string key = wm::app_key(app);
  IconStoreCache& cache = store_cache();
  std::lock_guard lock(cache.lock);
  auto found = cache.entries.find(key);
  if (found != cache.entries.end() && found->second.time == time) return found->second;
  os::FileResult<std::string> text = os::read_file_bytes(path);
  std::size_t not_read = 0;
  std::vector<IconLabel> icons =
      text ? read_icon_labels(*text, app, kIconStoreBudget, &not_read) : std::vector<IconLabel>{};
  IconList list =
      icons.empty() ? empty_list() : std::make_shared<const std::vector<IconLabel>>(std::move(icons));
  StoreEntry entry{time, list, not_read};
  cache.entries.insert_or_assign(key, entry);
  IconMatchCache& matches = match_cache();
  std::lock_guard match_lock(matches.lock);
  std::erase_if(matches.labels, [&](const auto& entry) { return entry.first.app == key; });
  return entry;
}

}  // namespace

IconList load_icon_store(std::string_view app) {
  return load_store_entry(app).list;
}

std::size_t icon_names_not_read(std::string_view app) {
  return load_store_entry(app).not_read;
}

void forget_icon_store(std::string_view app) {
  const std::string key = wm::app_key(app);
  {
    IconStoreCache& cache = store_cache();
    std::lock_guard lock(cache.lock);
    cache.entries.erase(key);
  }
  IconMatchCache& matches = match_cache();
  std::lock_guard lock(matches.lock);
  std::erase_if(matches.labels, [&](const auto& entry) { return entry.first.app == key; });
}

std::vector<IconRename> label_known_icons(std::string_view app, std::vector<compose::VisionElement>& elements,
                                          std::span<const std::uint8_t> picture, std::uint64_t width,
                                          std::uint64_t height, std::int64_t origin_x,
                                          std::int64_t origin_y) {
  std::vector<IconRename> renames;
  if (load_icon_store(app)->empty()) return renames;
  const std::string key = wm::app_key(app);
  for (compose::VisionElement& e : elements) {
    std::optional<std::string> badge;
    if (!takes_part(e, badge)) continue;
    IconList icons = load_icon_store(app);
    if (icons->empty()) continue;
    const std::int64_t margin =
        static_cast<std::int64_t>(static_cast<double>(std::max(e.x2 - e.x1, e.y2 - e.y1)) * kCropMargin);
    const std::int64_t x1 = std::max<std::int64_t>(e.x1 - origin_x - margin, 0);
    const std::int64_t y1 = std::max<std::int64_t>(e.y1 - origin_y - margin, 0);
    cv::Crop crop = cv::crop_pixels(picture, width, height, x1, y1, e.x2 - origin_x + margin,
                                    e.y2 - origin_y + margin, 3);
    if (crop.width == 0 || crop.height == 0) continue;
    const MatchKey match{key, cv::pixel_key(crop.bytes, crop.width, crop.height, 3)};
    std::optional<std::string> label;
    {
      IconMatchCache& matches = match_cache();
      std::lock_guard lock(matches.lock);
      auto found = matches.labels.find(match);
      if (found != matches.labels.end()) label = found->second;
    }
    if (!label) {
      label = best_label(*icons, crop);
      IconMatchCache& matches = match_cache();
      std::lock_guard lock(matches.lock);
      if (matches.labels.size() > kMatchCacheLimit) matches.labels.clear();
      matches.labels.insert_or_assign(match, *label);
    }
    if (label->empty()) continue;
    e.name = badge ? *label + " ×" + *badge : *label;
    renames.emplace_back(e.key, e.name);
  }
  return renames;
}

std::size_t icon_match_cache_size() {
  IconMatchCache& matches = match_cache();
  std::lock_guard lock(matches.lock);
  return matches.labels.size();
}

}  // namespace talvoro::vision
