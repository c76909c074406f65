#include "notes/label_icons.h"

#include <algorithm>
#include <cmath>
#include <deque>

#include <fmt/format.h>

#include "base/base64.h"
#include "base/quoting.h"
#include "base/unicode.h"
#include "base/utf.h"
#include "cv/pixel_key.h"
#include "cv/template_match.h"
#include "map/freshness.h"
#include "notes/app_store.h"
#include "ocr/overlay_mask.h"
#include "os/files.h"
#include "printwin/window_picture.h"
#include "read/region_text.h"
#include "targets/target.h"
#include "gfx/image_file.h"
#include "vision/icon_inner.h"

namespace talvoro::notes {

namespace {

using tools::StepOutcome;

constexpr double kCentreShare = 0.6;
constexpr std::int64_t kSmallestHalfSide = 6;
constexpr double kMarginShare = 0.15;
constexpr double kSamePicture = 0.95;
constexpr std::size_t kSkippedListed = 10;

struct Accepted {
  std::string id;
  std::string label;
  map::LiveRect rect;
  map::WindowHandle window = 0;
};

struct Picture {
  std::vector<std::uint8_t> bgra;
  std::size_t width = 0, height = 0;
  std::int64_t left = 0, top = 0;
};

std::int64_t floor_half(std::int64_t sum) {
  return sum >= 0 ? sum / 2 : -((-sum + 1) / 2);
}

std::optional<map::LiveElement> element_for(map::Engine& engine, const std::string& id) {
  {
    std::lock_guard lock(engine.state_lock);
    if (engine.state.info)
      for (const map::LiveElement& e : engine.state.info->elements)
        if (e.id == id) return e;
  }
  auto found = act::find_element_by_id(engine, id);
  if (!found) return std::nullopt;
  return *found;
}

// The picture the last pixel pass kept when it is of this window, else the window's rectangle out
// of the latest desktop frame.
std::optional<Picture> window_picture(map::Engine& engine, map::WindowHandle window) {
  {
    std::lock_guard lock(engine.state_lock);
    const map::EngineState& state = engine.state;
    if (state.vision_cache && state.vision_cache->window_picture && state.printed_fg_window == window) {
      const printwin::WindowPicture& kept = *state.vision_cache->window_picture;
      return Picture{kept.pixels, static_cast<std::size_t>(kept.width), static_cast<std::size_t>(kept.height),
                     kept.left, kept.top};
    }
  }
  if (!engine.ports.copy_frame_region) return std::nullopt;
  map::MapRect bounds = engine.ports.window_bounds(window);
  std::optional<capture::Frame> copy = engine.ports.copy_frame_region(bounds);
  if (!copy || copy->width == 0 || copy->height == 0) return std::nullopt;
  const std::int64_t left = std::max<std::int64_t>(bounds.left, 0),
                     top = std::max<std::int64_t>(bounds.top, 0);
  // What is stored is read from the screen as the pixel pass reads it.
  read::hide_for_reading(engine.ports, copy->pixels, 4, static_cast<std::uint32_t>(copy->width),
                         static_cast<std::uint32_t>(copy->height), left, top);
  return Picture{std::move(copy->pixels), static_cast<std::size_t>(copy->width),
                 static_cast<std::size_t>(copy->height), left, top};
}

// One record of the working store: as stored (or as made for a new label), with its decoded
// picture when there is one to compare with.
struct StoredIcon {
  vision::IconRecord record;
  const vision::IconLabel* picture = nullptr;
};

struct IconStore {
  std::vector<StoredIcon> items;
  vision::IconList loaded;              // the pictures of the stored records, as far as the caps load them
  std::deque<vision::IconLabel> added;  // the pictures of this call's new records
};

// The stored records as they are, every one of them, with the pictures the reader loads for
// matching. The cached pictures serve when they are of these very records; else the file's text
// is decoded afresh.
IconStore read_store(std::string_view app, const std::filesystem::path& path) {
  IconStore store;
  os::FileResult<std::string> text = os::read_file_bytes(path);
  if (!text) return store;
  std::vector<vision::IconRecord> records = vision::read_icon_records(*text);
  store.loaded = vision::load_icon_store(app);
  auto matches = [&](const vision::IconLabel& icon) {
    return icon.record < records.size() && !records[icon.record].not_a_record &&
           records[icon.record].label == icon.label &&
           vision::icon_text_hash(records[icon.record].png) == icon.png_hash;
  };
  if (!std::ranges::all_of(*store.loaded, matches)) {
    vision::forget_icon_store(app);
    store.loaded =
        std::make_shared<const std::vector<vision::IconLabel>>(vision::read_icon_labels(*text, app));
  }
  std::vector<const vision::IconLabel*> pictures(records.size(), nullptr);
  for (const vision::IconLabel& icon : *store.loaded)
    if (icon.record < pictures.size()) pictures[icon.record] = &icon;
  store.items.reserve(records.size());
  for (std::size_t i = 0; i < records.size(); ++i)
    store.items.push_back(StoredIcon{std::move(records[i]), pictures[i]});
  return store;
}

std::string joined(const std::vector<std::string>& items, std::size_t limit = std::string::npos) {
  std::string out;
  for (std::size_t i = 0; i < items.size() && i < limit; ++i) out += (i ? ", " : "") + items[i];
  return out;
}

}  // namespace

bool is_flat_picture(std::span<const std::uint8_t> bgr) {
  for (std::size_t i = 3; i + 2 < bgr.size(); i += 3)
    if (bgr[i] != bgr[0] || bgr[i + 1] != bgr[1] || bgr[i + 2] != bgr[2]) return false;
  return true;
}

vision::IconRecord icon_record(const vision::IconLabel& icon) {
  std::vector<std::uint8_t> rgb(icon.picture.size());
  for (std::size_t p = 0; p + 2 < rgb.size(); p += 3) {
    rgb[p] = icon.picture[p + 2];
    rgb[p + 1] = icon.picture[p + 1];
    rgb[p + 2] = icon.picture[p];
  }
  std::optional<std::string> png = gfx::encode_png(rgb, static_cast<std::uint32_t>(icon.width),
                                                   static_cast<std::uint32_t>(icon.height), 3);
  std::string base64 =
      png ? base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(png->data()), png->size())) : "";
  return vision::IconRecord{icon.label, std::move(base64)};
}

std::string icons_file_text(const std::vector<vision::IconRecord>& records) {
  auto quoted = [](const std::string& text) {
    return Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
  };
  std::string text = "[";
  for (std::size_t i = 0; i < records.size(); ++i) {
    const vision::IconRecord& r = records[i];
    if (i) text += ", ";
    if (r.not_a_record) {
      text += *r.not_a_record;
      continue;
    }
    text += fmt::format("{{\"label\": {}, \"png\": {}", quoted(r.label), quoted(r.png));
    for (const auto& [name, value] : r.other_members) text += fmt::format(", {}: {}", quoted(name), value);
    text += "}";
  }
  return text + "]";
}

StepOutcome label_icons_tool(map::Engine& engine, tools::LabelIconsArgs args) {
  auto app = resolve_app(engine, args.app);
  if (!app) return StepOutcome::failed(app.error());
  map::refresh_map_if_stale(engine, false, false, std::nullopt);

  std::vector<Accepted> accepted;
  std::vector<std::string> skipped;
  for (const auto& [id, value] : args.labels) {
    std::string label = value.is_string() ? value.get<std::string>() : std::string();
    std::optional<map::LiveElement> e = element_for(engine, id);
    if (e && e->source == "vision") {
      accepted.push_back(Accepted{id, std::move(label), e->rect, e->window});
    } else {
      skipped.push_back(echo_cut(id));
    }
  }
  if (accepted.empty()) {
    std::vector<std::string> quoted;
    for (const auto& [id, value] : args.labels) {
      if (quoted.size() == kSkippedListed) break;
      quoted.push_back(read::py_repr(echo_cut(id)));
    }
    std::string more = args.labels.size() > quoted.size()
                           ? fmt::format(" and {} more", args.labels.size() - quoted.size())
                           : std::string();
    return StepOutcome::failed(fmt::format(
        "ValueError: no pixel-read icons among [{}]{}: use pixel ids (like 13.v4) of the current map",
        joined(quoted), more));
  }

  const map::WindowHandle window = accepted.front().window;
  {
    std::lock_guard lock(engine.state_lock);
    bool listed = false;
    if (engine.state.info)
      for (const map::WindowRecord& w : engine.state.map.windows) listed = listed || w.handle == window;
    if (!listed) return StepOutcome::failed("LookupError: the icons' window is no longer on screen");
  }
  std::optional<Picture> picture = window_picture(engine, window);
  if (!picture)
    return StepOutcome::failed(
        "RuntimeError: no picture of the window to learn from; read it with screen first");

  const std::filesystem::path path = vision::icon_store_path(*app);
  auto file_lock = lock_app_file(path);
  IconStore store = read_store(*app, path);
  std::size_t saved = 0, forgotten = 0;
  bool changed = false;
  std::vector<std::string> flat;
  for (const Accepted& a : accepted) {
    const std::string label = collapse_white_space(a.label);
    const std::int64_t w = a.rect.right - a.rect.left, h = a.rect.bottom - a.rect.top;
    const auto s = static_cast<std::int64_t>(static_cast<double>(std::min(w, h)) * kCentreShare * 0.5);
    if (s < kSmallestHalfSide) continue;
    const std::int64_t cx = floor_half(std::int64_t{a.rect.left} + a.rect.right) - picture->left;
    const std::int64_t cy = floor_half(std::int64_t{a.rect.top} + a.rect.bottom) - picture->top;
    cv::Crop centre =
        cv::crop_pixels(picture->bgra, picture->width, picture->height, std::max<std::int64_t>(cx - s, 0),
                        std::max<std::int64_t>(cy - s, 0), cx + s, cy + s, 3);
    const auto least = static_cast<std::size_t>(2 * s - 2);
    if (centre.width < least || centre.height < least) continue;
    // A flat template scores 1.0 against anything: stored, it would name every icon near its colour
    // and be taken for every later one.
    if (!label.empty() && is_flat_picture(centre.bytes)) {
      flat.push_back(a.id);
      continue;
    }
    const auto p = static_cast<std::int64_t>(static_cast<double>(std::max(w, h)) * kMarginShare);
    cv::Crop around = cv::crop_pixels(picture->bgra, picture->width, picture->height,
                                      std::max<std::int64_t>(a.rect.left - picture->left - p, 0),
                                      std::max<std::int64_t>(a.rect.top - picture->top - p, 0),
                                      a.rect.right - picture->left + p, a.rect.bottom - picture->top + p, 3);
    const std::size_t before = store.items.size();
    // Records the caps kept from loading are never compared, so never dropped.
    std::erase_if(store.items, [&](const StoredIcon& item) {
      const vision::IconLabel* icon = item.picture;
      if (!icon || around.width == 0 || icon->height > around.height || icon->width > around.width)
        return false;
      return cv::match_template(around.bytes, around.height, around.width, icon->picture, icon->height,
                                icon->width) >= kSamePicture &&
             vision::inner_score(vision::BgrView{around.bytes, around.width, around.height},
                                 vision::BgrView{icon->picture, icon->width, icon->height}) >= kSamePicture;
    });
    changed = changed || store.items.size() != before;
    if (label.empty()) {
      forgotten += before - store.items.size();
      continue;
    }
    vision::IconLabel& icon = store.added.emplace_back();
    icon.label = std::string(utf8_prefix(label, kIconLabelChars));
    icon.picture = std::move(centre.bytes);
    icon.width = centre.width;
    icon.height = centre.height;
    store.items.push_back(StoredIcon{icon_record(icon), &icon});
    ++saved;
    changed = true;
  }
  // The oldest records go first; elements of the file that are no records stay where they are.
  std::size_t icons =
      std::ranges::count_if(store.items, [](const StoredIcon& i) { return !i.record.not_a_record; });
  for (auto it = store.items.begin(); icons > kIconsPerApp && it != store.items.end();) {
    if (it->record.not_a_record) {
      ++it;
      continue;
    }
    it = store.items.erase(it);
    --icons;
    changed = true;
  }

  // A call that saves and forgets nothing leaves the file as it is.
  if (changed) {
    std::vector<vision::IconRecord> records;
    records.reserve(store.items.size());
    for (StoredIcon& item : store.items) records.push_back(std::move(item.record));
    if (auto written = write_file_replacing(path, icons_file_text(records)); !written)
      return StepOutcome::failed(written.error());
    vision::forget_icon_store(*app);
    {
      std::lock_guard lock(engine.state_lock);
      engine.state.info.reset();
    }
  }
  file_lock.unlock();

  std::string report = fmt::format("{}: {} icon name(s) saved", echo_cut(*app), saved);
  if (forgotten > 0) report += fmt::format(", {} forgotten", forgotten);
  report += fmt::format(" ({} known)", vision::load_icon_store(*app)->size());
  if (const std::size_t not_read = vision::icon_names_not_read(*app); not_read > 0)
    report += fmt::format("; {} stored name(s) not read: the pictures would take more than {}", not_read,
                          vision::icon_budget_text(vision::kIconStoreBudget));
  if (!flat.empty()) report += "; skipped: the picture is one flat colour: " + joined(flat);
  if (!skipped.empty()) {
    report += "; skipped (not pixel icons on screen): " + joined(skipped, kSkippedListed);
    if (skipped.size() > kSkippedListed)
      report += fmt::format(" and {} more", skipped.size() - kSkippedListed);
  }
  return StepOutcome::done(std::move(report));
}

}  // namespace talvoro::notes
