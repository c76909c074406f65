#include "os/sim/scene.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <set>
#include <sstream>

#include <fmt/format.h>

#include "base/utf.h"
#include "os/files.h"
#include "os/sim/feed.h"
#include "os/sim/network_folders.h"
#include "os/sim/ocr_stand_in.h"
#include "os/sim/scene_shell.h"

namespace talvoro::os::sim {

namespace {

using nlohmann::json;

constexpr std::uintptr_t kFirstAutoHandle = 0x20004;
constexpr std::uintptr_t kLowestHandle = 0x10;  // below this lie the special SetWindowPos handles

// Reads one scene; every error names the place in the document ("windows[1].rect").
class SceneReader {
 public:
  explicit SceneReader(std::string_view origin) : origin_(origin) {}

  Result<SimScene> read(const json& doc) {
    if (!doc.is_object()) return error("", "the scene must be a JSON object");
    SimScene scene;
    scene.scene = doc;
    if (auto r = read_screen(doc, scene); !r) return fail(r.error());
    if (doc.contains("ocr_languages")) {
      const json& list = doc["ocr_languages"];
      if (!list.is_array()) return error("ocr_languages", "expected a list of language tags");
      scene.ocr_languages.clear();
      for (std::size_t i = 0; i < list.size(); ++i) {
        if (!list[i].is_string())
          return error(fmt::format("ocr_languages[{}]", i), "expected a language tag");
        scene.ocr_languages.push_back(list[i].get<std::string>());
      }
    }
    if (doc.contains("cursor")) {
      auto p = point(doc["cursor"], "cursor");
      if (!p) return fail(p.error());
      scene.cursor = *p;
    }
    if (doc.contains("processes")) {
      const json& list = doc["processes"];
      if (!list.is_array()) return error("processes", "expected an array");
      for (std::size_t i = 0; i < list.size(); ++i) {
        auto p = read_process(list[i], fmt::format("processes[{}]", i));
        if (!p) return fail(p.error());
        processes_[p->pid] = std::move(*p);
      }
    }
    if (doc.contains("windows")) {
      const json& list = doc["windows"];
      if (!list.is_array()) return error("windows", "expected an array");
      reserve_handles(list);
      for (std::size_t i = 0; i < list.size(); ++i) {
        if (auto r = read_window(list[i], fmt::format("windows[{}]", i), WindowHandle{}); !r)
          return fail(r.error());
      }
    }
    if (auto r = resolve(); !r) return fail(r.error());
    if (doc.contains("foreground")) {
      auto h = reference(doc["foreground"], "foreground");
      if (!h) return fail(h.error());
      scene.foreground = *h;
    }
    if (doc.contains("foreground_policy")) {
      auto p = policy(doc["foreground_policy"]);
      if (!p) return fail(p.error());
      scene.foreground_policy = *p;
    }
    if (doc.contains("attach_thread_input_fails")) {
      auto b = boolean(doc["attach_thread_input_fails"], "attach_thread_input_fails");
      if (!b) return fail(b.error());
      scene.attach_thread_input_fails = *b;
    }
    for (auto& [pid, p] : processes_) scene.processes.push_back(std::move(p));
    scene.windows = std::move(windows_);
    return scene;
  }

 private:
  tl::unexpected<Error> error(std::string_view where, std::string_view what) const {
    if (where.empty()) return fail(Error::value(fmt::format("scene {}: {}", origin_, what)));
    return fail(Error::value(fmt::format("scene {}: {}: {}", origin_, where, what)));
  }

  Result<std::int64_t> integer(const json& v, const std::string& where, std::int64_t lo,
                               std::int64_t hi) const {
    if (!v.is_number_integer()) return error(where, "expected an integer");
    std::int64_t n = v.is_number_unsigned() && v.get<std::uint64_t>() > std::uint64_t(INT64_MAX)
                         ? std::numeric_limits<std::int64_t>::max()
                         : v.get<std::int64_t>();
    if (n < lo || n > hi) return error(where, fmt::format("{} is out of range {}..{}", n, lo, hi));
    return n;
  }

  Result<std::int32_t> int32(const json& v, const std::string& where) const {
    auto n = integer(v, where, INT32_MIN, INT32_MAX);
    if (!n) return fail(n.error());
    return static_cast<std::int32_t>(*n);
  }

  Result<bool> boolean(const json& v, const std::string& where) const {
    if (!v.is_boolean()) return error(where, "expected true or false");
    return v.get<bool>();
  }

  Result<std::string> text(const json& v, const std::string& where) const {
    if (!v.is_string()) return error(where, "expected a string");
    return v.get<std::string>();
  }

  Result<Point> point(const json& v, const std::string& where) const {
    if (!v.is_array() || v.size() != 2) return error(where, "expected [x, y]");
    auto x = int32(v[0], where + "[0]");
    if (!x) return fail(x.error());
    auto y = int32(v[1], where + "[1]");
    if (!y) return fail(y.error());
    return Point{*x, *y};
  }

  Result<Rect> rect(const json& v, const std::string& where) const {
    if (!v.is_array() || v.size() != 4) return error(where, "expected [left, top, right, bottom]");
    std::int32_t c[4];
    for (std::size_t i = 0; i < 4; ++i) {
      auto n = int32(v[i], fmt::format("{}[{}]", where, i));
      if (!n) return fail(n.error());
      c[i] = *n;
    }
    return Rect{c[0], c[1], c[2], c[3]};
  }

  // Flags as an integer or as a list of names.
  Result<std::int64_t> flags(const json& v, const std::string& where,
                             const std::map<std::string, std::int64_t, std::less<>>& names) const {
    if (v.is_number_integer()) return integer(v, where, INT64_MIN, INT64_MAX);
    if (!v.is_array()) return error(where, "expected an integer or a list of names");
    std::int64_t out = 0;
    for (std::size_t i = 0; i < v.size(); ++i) {
      std::string at = fmt::format("{}[{}]", where, i);
      auto name = text(v[i], at);
      if (!name) return fail(name.error());
      auto it = names.find(*name);
      if (it == names.end()) {
        std::string known;
        for (const auto& [n, bits] : names) known += (known.empty() ? "" : ", ") + n;
        return error(at, fmt::format("unknown flag \"{}\" (known: {})", *name, known));
      }
      out |= it->second;
    }
    return out;
  }

  Result<void> read_screen(const json& doc, SimScene& scene) const {
    if (!doc.contains("screen")) return {};
    const json& s = doc["screen"];
    if (!s.is_object()) return error("screen", "expected an object");
    if (s.contains("width")) {
      auto n = integer(s["width"], "screen.width", 1, 65535);
      if (!n) return fail(n.error());
      scene.screen.width = static_cast<std::int32_t>(*n);
    }
    if (s.contains("height")) {
      auto n = integer(s["height"], "screen.height", 1, 65535);
      if (!n) return fail(n.error());
      scene.screen.height = static_cast<std::int32_t>(*n);
    }
    scene.screen.virtual_rect = {0, 0, scene.screen.width, scene.screen.height};
    if (s.contains("virtual")) {
      auto r = rect(s["virtual"], "screen.virtual");
      if (!r) return fail(r.error());
      scene.screen.virtual_rect = *r;
    }
    if (s.contains("work_area")) {
      auto r = rect(s["work_area"], "screen.work_area");
      if (!r) return fail(r.error());
      scene.screen.work_area = *r;
    }
    if (s.contains("dpi")) {
      auto n = integer(s["dpi"], "screen.dpi", 48, 960);
      if (!n) return fail(n.error());
      scene.screen.dpi = static_cast<std::uint32_t>(*n);
    }
    return {};
  }

  Result<SimProcess> read_process(const json& v, const std::string& where) const {
    if (!v.is_object()) return error(where, "expected an object");
    if (!v.contains("pid")) return error(where, "a process needs a \"pid\"");
    SimProcess p;
    auto pid = integer(v["pid"], where + ".pid", 1, UINT32_MAX);
    if (!pid) return fail(pid.error());
    p.pid = static_cast<ProcessId>(*pid);
    if (v.contains("exe")) {
      auto t = text(v["exe"], where + ".exe");
      if (!t) return fail(t.error());
      p.image_path = utf8_to_utf16(*t);
    }
    for (auto [key, field] :
         {std::pair{"open_fails", &p.open_fails}, std::pair{"query_fails", &p.query_fails}}) {
      if (!v.contains(key)) continue;
      auto b = boolean(v[key], where + "." + key);
      if (!b) return fail(b.error());
      *field = *b;
    }
    return p;
  }

  // A UTF-16 text: a string, or for texts JSON cannot hold (unpaired surrogates) a list of units.
  Result<std::u16string> utf16(const json& v, const std::string& where) const {
    if (v.is_string()) return utf8_to_utf16(v.get<std::string>());
    if (!v.is_array()) return error(where, "expected a string or a list of UTF-16 code units");
    std::u16string out;
    for (std::size_t i = 0; i < v.size(); ++i) {
      auto n = integer(v[i], fmt::format("{}[{}]", where, i), 0, 0xFFFF);
      if (!n) return fail(n.error());
      out.push_back(static_cast<char16_t>(*n));
    }
    return out;
  }

  Result<void> read_window(const json& v, const std::string& where, WindowHandle parent) {
    if (!v.is_object()) return error(where, "expected an object");
    SimWindow w;
    w.scene = v;
    w.parent = parent;
    if (v.contains("handle")) {
      auto n = integer(v["handle"], where + ".handle", kLowestHandle, INT32_MAX);
      if (!n) return fail(n.error());
      w.handle = WindowHandle{static_cast<std::uintptr_t>(*n)};
      if (w.handle == kSimDesktopWindow || !taken_.insert(w.handle.value).second) {
        return error(where + ".handle", fmt::format("handle {} is already in use", *n));
      }
    }
    if (v.contains("id")) {
      auto t = text(v["id"], where + ".id");
      if (!t) return fail(t.error());
      if (t->empty()) return error(where + ".id", "an id must not be empty");
      if (ids_.contains(*t)) return error(where + ".id", fmt::format("id \"{}\" is used twice", *t));
      w.id = *t;
    }
    if (v.contains("title")) {
      auto t = utf16(v["title"], where + ".title");
      if (!t) return fail(t.error());
      w.title = std::move(*t);
    }
    if (v.contains("class")) {
      auto t = utf16(v["class"], where + ".class");
      if (!t) return fail(t.error());
      w.class_name = std::move(*t);
    }
    if (v.contains("pid")) {
      auto n = integer(v["pid"], where + ".pid", 0, UINT32_MAX);
      if (!n) return fail(n.error());
      w.pid = static_cast<ProcessId>(*n);
    }
    if (v.contains("exe")) {
      // Shorthand for a process of its own: the window's pid gets this image path.
      auto t = text(v["exe"], where + ".exe");
      if (!t) return fail(t.error());
      if (w.pid == 0) return error(where + ".exe", "\"exe\" needs a non-zero \"pid\"");
      processes_.try_emplace(w.pid, SimProcess{w.pid, utf8_to_utf16(*t)});
    }
    if (v.contains("thread")) {
      auto n = integer(v["thread"], where + ".thread", 1, UINT32_MAX);
      if (!n) return fail(n.error());
      w.thread_id = static_cast<ThreadId>(*n);
    }
    if (v.contains("rect")) {
      auto r = rect(v["rect"], where + ".rect");
      if (!r) return fail(r.error());
      w.rect = *r;
    }
    for (auto [key, field] : {std::pair{"frame", &w.frame}, std::pair{"client", &w.client}}) {
      if (!v.contains(key)) continue;
      auto r = rect(v[key], where + "." + key);
      if (!r) return fail(r.error());
      *field = *r;
    }
    for (auto [key, field] : {std::pair{"visible", &w.visible}, std::pair{"minimized", &w.minimized}}) {
      if (!v.contains(key)) continue;
      auto b = boolean(v[key], where + "." + key);
      if (!b) return fail(b.error());
      *field = *b;
    }
    if (v.contains("cloaked")) {
      // true stands for DWM_CLOAKED_APP; a number is taken as the attribute's value.
      if (v["cloaked"].is_boolean()) {
        w.cloaked = v["cloaked"].get<bool>() ? 1 : 0;
      } else {
        auto n = integer(v["cloaked"], where + ".cloaked", 0, UINT32_MAX);
        if (!n) return fail(n.error());
        w.cloaked = static_cast<std::uint32_t>(*n);
      }
    }
    if (v.contains("ex_style")) {
      auto f = flags(v["ex_style"], where + ".ex_style",
                     {{"topmost", ex_style::kTopmost},
                      {"transparent", ex_style::kTransparent},
                      {"toolwindow", ex_style::kToolWindow},
                      {"appwindow", ex_style::kAppWindow},
                      {"layered", ex_style::kLayered},
                      {"noactivate", ex_style::kNoActivate}});
      if (!f) return fail(f.error());
      w.ex_style = *f;
    }
    if (v.contains("layered")) {
      auto a = read_layered(v["layered"], where + ".layered");
      if (!a) return fail(a.error());
      w.layered = *a;
      w.ex_style |= ex_style::kLayered;
    }
    if (v.contains("dpi")) {
      auto n = integer(v["dpi"], where + ".dpi", 48, 960);
      if (!n) return fail(n.error());
      w.dpi = static_cast<std::uint32_t>(*n);
    }
    if (v.contains("style")) {
      auto n = integer(v["style"], where + ".style", 0, UINT32_MAX);
      if (!n) return fail(n.error());
      w.style = *n;
    }
    if (v.contains("disabled")) {
      // A window waiting for a modal dialog of its own, as Windows disables it.
      auto b = boolean(v["disabled"], where + ".disabled");
      if (!b) return fail(b.error());
      if (*b) w.style |= style::kDisabled;
    }
    if (v.contains("control_id")) {
      auto n = integer(v["control_id"], where + ".control_id", 0, 0xFFFF);
      if (!n) return fail(n.error());
      w.control_id = static_cast<std::int32_t>(*n);
    }
    if (v.contains("dpi_unaware"))
      w.dpi_unaware = v["dpi_unaware"].is_boolean() && v["dpi_unaware"].get<bool>();
    if (v.contains("fails")) {
      auto f = flags(v["fails"], where + ".fails",
                     {{"dwm", 1}, {"rect", 2}, {"client", 4}, {"class", 8}, {"layered_query", 16}});
      if (!f) return fail(f.error());
      w.dwm_fails = *f & 1, w.rect_fails = *f & 2, w.client_fails = *f & 4, w.class_fails = *f & 8;
      w.layered_query_fails = *f & 16;
    }
    auto pixels = read_sim_pixels(v, where);
    if (!pixels) return error(pixels.error().first, pixels.error().second);
    w.pixels = std::move(*pixels);
    if (v.contains("owner")) pending_owners_.push_back({windows_.size(), v["owner"], where + ".owner"});
    if (!w.id.empty()) ids_.insert(w.id);
    std::size_t index = windows_.size();
    windows_.push_back(std::move(w));
    if (v.contains("children")) {
      const json& list = v["children"];
      if (!list.is_array()) return error(where + ".children", "expected an array");
      // Children need their parent's handle: give it one now.
      WindowHandle self = handle_for(index);
      for (std::size_t i = 0; i < list.size(); ++i) {
        if (auto r = read_window(list[i], fmt::format("{}.children[{}]", where, i), self); !r) return r;
      }
    }
    return {};
  }

  Result<LayeredAttributes> read_layered(const json& v, const std::string& where) const {
    if (!v.is_object()) return error(where, "expected an object");
    LayeredAttributes a;
    if (v.contains("color_key")) {
      auto n = integer(v["color_key"], where + ".color_key", 0, UINT32_MAX);
      if (!n) return fail(n.error());
      a.color_key = static_cast<std::uint32_t>(*n);
    }
    if (v.contains("alpha")) {
      auto n = integer(v["alpha"], where + ".alpha", 0, 255);
      if (!n) return fail(n.error());
      a.alpha = static_cast<std::uint8_t>(*n);
    }
    a.flags = kLwaAlpha;
    if (v.contains("flags")) {
      auto f = flags(v["flags"], where + ".flags", {{"colorkey", kLwaColorKey}, {"alpha", kLwaAlpha}});
      if (!f) return fail(f.error());
      a.flags = static_cast<std::uint32_t>(*f);
    }
    return a;
  }

  // Explicit handles are known before any is given out, so that an automatic one never takes them.
  void reserve_handles(const json& list) {
    for (const json& w : list) {
      if (!w.is_object()) continue;
      if (auto it = w.find("handle"); it != w.end() && it->is_number_unsigned()) {
        reserved_.insert(it->get<std::uint64_t>());
      }
      if (auto it = w.find("children"); it != w.end() && it->is_array()) reserve_handles(*it);
    }
  }

  WindowHandle handle_for(std::size_t index) {
    SimWindow& w = windows_[index];
    if (!w.handle) {
      while (taken_.contains(next_handle_) || reserved_.contains(next_handle_)) next_handle_ += 4;
      w.handle = WindowHandle{next_handle_};
      taken_.insert(next_handle_);
      next_handle_ += 4;
    }
    return w.handle;
  }

  Result<WindowHandle> reference(const json& v, const std::string& where) {
    if (v.is_string()) {
      for (std::size_t i = 0; i < windows_.size(); ++i) {
        if (windows_[i].id == v.get<std::string>()) return handle_for(i);
      }
      return error(where, fmt::format("no window has the id \"{}\"", v.get<std::string>()));
    }
    auto n = integer(v, where, 0, INT32_MAX);
    if (!n) return error(where, "expected a window id or handle");
    if (*n == 0) return WindowHandle{};
    for (const SimWindow& w : windows_) {
      if (w.handle.value == static_cast<std::uintptr_t>(*n)) return w.handle;
    }
    return error(where, fmt::format("no window has the handle {}", *n));
  }

  Result<void> resolve() {
    for (std::size_t i = 0; i < windows_.size(); ++i) handle_for(i);
    for (const auto& o : pending_owners_) {
      auto h = reference(o.ref, o.where);
      if (!h) return fail(h.error());
      windows_[o.index].owner = *h;
    }
    return {};
  }

  Result<ForegroundPolicy> policy(const json& v) const {
    static const std::map<std::string, ForegroundPolicy, std::less<>> names = {
        {"grant", ForegroundPolicy::Grant},
        {"refuse", ForegroundPolicy::Refuse},
        {"needs_input", ForegroundPolicy::NeedsInput},
        {"needs_attach", ForegroundPolicy::NeedsAttach},
        {"pretend_grant", ForegroundPolicy::PretendGrant},
    };
    auto t = text(v, "foreground_policy");
    if (!t) return fail(t.error());
    auto it = names.find(*t);
    if (it == names.end()) {
      return error("foreground_policy",
                   fmt::format("unknown policy \"{}\" (known: grant, refuse, needs_input, needs_attach, "
                               "pretend_grant)",
                               *t));
    }
    return it->second;
  }

  struct PendingOwner {
    std::size_t index;
    json ref;
    std::string where;
  };

  std::string origin_;
  std::vector<SimWindow> windows_;
  std::map<ProcessId, SimProcess> processes_;
  std::set<std::string> ids_;
  std::set<std::uintptr_t> taken_;
  std::set<std::uint64_t> reserved_;
  std::vector<PendingOwner> pending_owners_;
  std::uintptr_t next_handle_ = kFirstAutoHandle;
};

}  // namespace

Result<SimScene> parse_scene(std::string_view json_text, std::string_view origin) {
  json doc = json::parse(json_text, nullptr, false);
  if (doc.is_discarded()) {
    // Parse again with exceptions for the message that names line and column.
    try {
      doc = json::parse(json_text);
    } catch (const json::parse_error& e) {
      std::string what = e.what();
      // "[json.exception.parse_error.101] parse error at line 1, column 5: …": keep from "parse error".
      if (auto at = what.find("parse error"); at != std::string::npos) what = what.substr(at);
      return fail(Error::value(fmt::format("scene {}: not valid JSON: {}", origin, what)));
    }
  }
  return SceneReader(origin).read(doc);
}

Result<SimScene> read_scene_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(Error::os(fmt::format("scene file {} cannot be opened", path)));
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return fail(Error::os(fmt::format("scene file {} cannot be read", path)));
  return parse_scene(text.str(), path);
}

namespace {

// One engine's reading in a scene: lines, each a list of words [text, x, y, width, height] in pixels
// of the picture read.
std::optional<std::vector<RawOcrLine>> scripted_lines(const json& list) {
  if (!list.is_array()) return std::nullopt;
  std::vector<RawOcrLine> lines;
  for (const json& line : list) {
    if (!line.is_array() || line.empty()) return std::nullopt;
    RawOcrLine raw;
    for (const json& word : line) {
      if (!word.is_array() || word.size() != 5 || !word[0].is_string() ||
          word[0].get_ref<const std::string&>().empty())
        return std::nullopt;
      for (std::size_t k = 1; k < 5; ++k) {
        if (!word[k].is_number()) return std::nullopt;
      }
      std::string text = word[0].get<std::string>();
      raw.text += (raw.text.empty() ? "" : " ") + text;
      raw.words.push_back(RawOcrWord{std::move(text), word[1].get<float>(), word[2].get<float>(),
                                     word[3].get<float>(), word[4].get<float>()});
    }
    lines.push_back(std::move(raw));
  }
  return lines;
}

// "ocr_script": {"lines": [texts], "readings": {tag: lines}, "held_while": a file}: every engine
// reads the lines, one under the other, or, with "readings", each engine its own lines (an engine
// whose tag is not there reads nothing); recognitions wait while the file exists.
Result<void> apply_ocr_script(const json& doc, const std::vector<std::string>& profile,
                              std::string_view origin) {
  auto bad = [&](std::string_view what) {
    return fail(Error::value(fmt::format("scene {}: ocr_script: {}", origin, what)));
  };
  if (!doc.is_object()) return bad("expected an object");
  OcrScript script;
  script.profile = profile;
  std::vector<RawOcrLine> lines;
  if (auto it = doc.find("lines"); it != doc.end()) {
    if (!it->is_array()) return bad("lines: expected a list of texts");
    for (const json& line : *it) {
      if (!line.is_string() || line.get_ref<const std::string&>().empty())
        return bad("lines: expected a list of texts");
      std::string text = line.get<std::string>();
      const float y = 10.0f + 30.0f * static_cast<float>(lines.size());
      const float width = 10.0f * static_cast<float>(text.size());
      lines.push_back(RawOcrLine{text, {RawOcrWord{text, 10.0f, y, width, 20.0f}}});
    }
  }
  if (auto it = doc.find("readings"); it != doc.end()) {
    if (!it->is_object()) return bad("readings: expected an object of language tags");
    for (const auto& [tag, list] : it->items()) {
      std::optional<std::vector<RawOcrLine>> read = scripted_lines(list);
      if (!read)
        return bad(
            fmt::format("readings.{}: expected a list of lines of words [text, x, y, width, height]", tag));
      script.readings[tag] = std::move(*read);
    }
  } else {
    for (const std::string& tag : script.installed) script.readings[tag] = lines;
  }
  std::optional<std::filesystem::path> held_while;
  if (auto it = doc.find("held_while"); it != doc.end()) {
    if (!it->is_string()) return bad("held_while: expected a file path");
    held_while = std::filesystem::path(it->get<std::string>());
  }
  set_ocr_script(std::move(script));
  hold_ocr_while(std::move(held_while));
  return {};
}

}  // namespace

Result<void> load_startup_scene() {
  const char* path = std::getenv("TALVORO_SIM_SCENE");
  auto scene = path && *path ? read_scene_file(path) : parse_scene(demo_scene_json(), "demo");
  if (!scene) return fail(scene.error());
  set_ocr_profile_languages(scene->ocr_languages);
  if (auto it = scene->scene.find("network_folders"); it != scene->scene.end()) {
    std::vector<std::filesystem::path> folders;
    if (!it->is_array()) return fail(Error::value("scene: network_folders: expected a list of folders"));
    for (const json& f : *it) {
      if (!f.is_string()) return fail(Error::value("scene: network_folders: expected a list of folders"));
      folders.push_back(os::path_from_utf8(f.get<std::string>()));
    }
    sim::set_network_folders(std::move(folders));
  }
  if (auto it = scene->scene.find("shell"); it != scene->scene.end()) {
    if (auto installed = install_scene_shell(*it, path && *path ? path : "demo"); !installed)
      return fail(installed.error());
  }
  if (auto it = scene->scene.find("ocr_script"); it != scene->scene.end()) {
    if (auto applied = apply_ocr_script(*it, scene->ocr_languages, path && *path ? path : "demo"); !applied)
      return applied;
  }
  std::optional<std::string> feed;
  if (auto it = scene->scene.find("feed"); it != scene->scene.end() && it->is_string())
    feed = it->get<std::string>();
  desktop().load(std::move(*scene));
  if (feed) start_feed(*feed);
  return {};
}

}  // namespace talvoro::os::sim
