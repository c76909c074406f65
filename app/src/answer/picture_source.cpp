/*
 * Turns the source texts of one call into fitted RGBA pictures or error texts, one result per
 * source and in the same order. A source's form is read from its text alone and decides its route:
 * screen parts are copied from the frame and masked, files are read from a resolved local path,
 * and links are checked and fetched on threads of their own. File and link bytes meet again in one
 * decoder, which judges the size from the header before it decodes. Failures travel as strings
 * that start with an error class name, so a source that fails leaves the others untouched.
 */
#include "answer/picture_source.h"

#include <charconv>
#include <cmath>
#include <system_error>
#include <thread>

#include "answer/decode_budget.h"
#include "answer/picture_path.h"
#include "base/command_quoting.h"
#include "base/quoting.h"
#include "base/unicode.h"
#include "base/utf.h"
#include "map/freshness.h"
#include "map/window_list.h"
#include "ocr/blocked_mask.h"
#include "os/curl.h"
#include "os/env.h"
#include "os/files.h"
#include "os/shell.h"
#include "os/thread.h"
#include "os/webp.h"
#include "targets/guards.h"
#include "targets/target.h"
#include "gfx/image_decode.h"

namespace talvoro::answer {

namespace {

using namespace std::chrono_literals;
using Failure = tl::unexpected<std::string>;

// All downloads of one call run at the same time and share this limit; the download program's own
// limit of 20 s of transfer lies within it.
constexpr auto kDownloadBudget = 30s;
// Added on all four sides of an element's or window's rectangle: one of 100 by 40 gives a region
// of 124 by 64.
constexpr std::int64_t kReferenceMargin = 12;
constexpr std::size_t kCurlErrorChars = 200;

bool digit(char c) {
  return c >= '0' && c <= '9';
}

// One or more digits from `at`; returns the position after them, or npos when there are none.
std::size_t digits_end(std::string_view s, std::size_t at) {
  std::size_t i = at;
  while (i < s.size() && digit(s[i])) ++i;
  return i == at ? std::string_view::npos : i;
}

// "^[a-z]\d+$" or "^\d+\.[tv]?\d+$".
bool is_reference(std::string_view s) {
  // A text that starts with a small letter is settled here: "w3x" stops before its end and is no
  // reference. When no digit follows the letter, npos comes back, which never equals the size.
  if (s.size() >= 2 && s[0] >= 'a' && s[0] <= 'z') return digits_end(s, 1) == s.size();
  // "13.t4" passes as follows: the digits end at 2, the dot moves to 3, the "t" to 4, and the last
  // digits end at 5, the size of the text.
  std::size_t i = digits_end(s, 0);
  if (i == std::string_view::npos || i >= s.size() || s[i] != '.') return false;
  ++i;
  if (i < s.size() && (s[i] == 't' || s[i] == 'v')) ++i;
  return digits_end(s, i) == s.size();
}

// "-?\d+(\.\d+)?" from `at`; the position after it, or npos.
std::size_t number_end(std::string_view s, std::size_t at) {
  if (at < s.size() && s[at] == '-') ++at;
  std::size_t i = digits_end(s, at);
  if (i == std::string_view::npos) return i;
  // A dot needs digits after it, so "5." gives npos and "5.,1,2,3" is no region.
  if (i < s.size() && s[i] == '.') return digits_end(s, i + 1);
  return i;
}

// Drops the space character only; tabs stay. Spaces inside a number go too, so "1 0, 20, 30, 40"
// becomes "10,20,30,40".
std::string without_blanks(std::string_view s) {
  std::string out;
  for (char c : s)
    if (c != ' ') out += c;
  return out;
}

// Four numbers joined by commas.
bool is_region(std::string_view s) {
  std::size_t i = 0;
  for (int n = 0; n < 4; ++n) {
    if (n > 0) {
      if (i >= s.size() || s[i] != ',') return false;
      ++i;
    }
    i = number_end(s, i);
    if (i == std::string_view::npos) return false;
  }
  return i == s.size();
}

// The whole part of a number that is_region let through, cut toward zero: "12.9" gives 12 and
// "-12.9" gives -12. Values beyond 64 bits stop at the nearest limit.
std::int64_t truncated(std::string_view part) {
  double v = 0;
  auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), v);
  // from_chars leaves v unchanged when the value is out of range, so the sign has to come from the
  // text.
  if (ec == std::errc::result_out_of_range)
    v = part.starts_with("-") ? -HUGE_VAL : HUGE_VAL;
  else if (ec != std::errc() || end != part.data() + part.size())
    return 0;
  v = std::trunc(v);
  // Casting a double outside the range of int64 is undefined, so both ends are cut off first. The
  // constant is 2^63 as a double, one more than INT64_MAX, hence the strict comparison on the
  // upper side.
  if (!(v > -9.2233720368547758e18)) return INT64_MIN;
  if (!(v < 9.2233720368547758e18)) return INT64_MAX;
  return static_cast<std::int64_t>(v);
}

// Expects a text without blanks that is_region accepted. The numbers are edges, not a size:
// "10,20,110,70" has left 10, top 20, right 110 and bottom 70, so it is 100 wide and 50 high.
map::MapRect region_rect(std::string_view s) {
  std::int64_t v[4] = {};
  std::size_t start = 0;
  for (int n = 0; n < 4; ++n) {
    std::size_t comma = s.find(',', start);
    v[n] = truncated(s.substr(start, comma == std::string_view::npos ? comma : comma - start));
    // After the fourth number comma is npos and this wraps to 0, which does no harm because the
    // loop ends there.
    start = comma + 1;
  }
  return {v[0], v[1], v[2], v[3]};
}

// Adds and stops at the limit instead of overflowing. The sum can only pass the limit that lies in
// the direction of "by", so its sign picks the result.
std::int64_t grown(std::int64_t v, std::int64_t by) {
  std::int64_t out = 0;
  if (__builtin_add_overflow(v, by, &out)) return by < 0 ? INT64_MIN : INT64_MAX;
  return out;
}

map::MapRect grown_rect(std::int64_t l, std::int64_t t, std::int64_t r, std::int64_t b) {
  return {grown(l, -kReferenceMargin), grown(t, -kReferenceMargin), grown(r, kReferenceMargin),
          grown(b, kReferenceMargin)};
}

// Halves toward zero without overflowing on the sum.
std::int64_t middle(std::int64_t a, std::int64_t b) {
  // Edges may sit at the int64 limits after truncated or grown, where a plain 64-bit sum would
  // overflow. For -3 and 0 the result is -1.
  return static_cast<std::int64_t>((static_cast<__int128>(a) + b) / 2);
}

std::string blocked_application() {
  return "PermissionError: blocked application";
}

// An element's or window's rectangle grown by the margin, refused when a blocked application owns it.
tl::expected<map::MapRect, std::string> reference_rect(map::Engine& engine, const std::string& s) {
  // is_reference has accepted s, so it is not empty. Only "w" with digits is looked up among the
  // top windows; other letters and map ids such as "13.7" go to the element search below.
  if (s[0] == 'w') {
    // Comes before the listing, so that the id is compared with the windows of the refreshed map.
    map::refresh_map_if_stale(engine, false, false, std::nullopt);
    for (const map::ListedWindow& w : map::list_top_windows(engine)) {
      if (w.id != s) continue;
      if (act::is_blocked_window(engine, w.handle)) return Failure(blocked_application());
      return grown_rect(w.rect.left, w.rect.top, w.rect.right, w.rect.bottom);
    }
    return Failure("LookupError: unknown element " + echo_cut(s));
  }
  auto element = act::find_element_by_id(engine, s);
  if (!element) return Failure(element.error().text);
  if (act::is_blocked_window(engine, element->window)) return Failure(blocked_application());
  const map::LiveRect& r = element->rect;
  return grown_rect(r.left, r.top, r.right, r.bottom);
}

// Copies a rectangle of the frame as an opaque RGBA picture. The rectangle may begin left of or
// above the screen: an element at left 5 is grown to -7. The masking at the end therefore takes
// the picture's origin as no less than 0 on both axes.
tl::expected<ResolvedPicture, std::string> screen_part(map::Engine& engine, const map::MapRect& rect) {
  // Asks which window lies at the centre, (60, 45) for the region 10,20,110,70. A blocked window
  // there refuses the whole picture, also for regions and "screen", which name no window; one that
  // only covers other parts is left to the masking below. A root of 0 means there is no window to
  // ask about.
  if (map::WindowHandle root =
          engine.ports.root_window_at(middle(rect.left, rect.right), middle(rect.top, rect.bottom));
      root != 0 && act::is_blocked_window(engine, root))
    return Failure(blocked_application());
  std::optional<capture::Frame> frame = engine.ports.copy_frame_region(rect);
  if (!frame) return Failure("RuntimeError: no frame (a blocked app is in front, or the region is empty)");
  ResolvedPicture out;
  AnswerPicture& p = out.picture;
  p.width = static_cast<std::uint32_t>(frame->width);
  p.height = static_cast<std::uint32_t>(frame->height);
  std::size_t bytes = 0;
  // The width and height were narrowed to 32 bits above, so their range is tested first, before
  // the product that relies on them. The buffer must hold four bytes for each pixel, or the loop
  // below would run past its end.
  if (frame->width > UINT32_MAX || frame->height > UINT32_MAX ||
      __builtin_mul_overflow(std::size_t{p.width} * 4, std::size_t{p.height}, &bytes) ||
      frame->pixels.size() < bytes)
    return Failure("RuntimeError: bad frame");
  p.pixels = std::move(frame->pixels);
  p.pixels.resize(bytes);
  // Swaps the first and third byte of each pixel, from the frame's blue-first order to the
  // red-first order of the decoded pictures, and makes every pixel opaque.
  for (std::size_t i = 0; i < bytes; i += 4) {
    std::swap(p.pixels[i], p.pixels[i + 2]);
    p.pixels[i + 3] = 255;
  }
  // The refusals above cover what the agent names; any other part of a blocked window that shows
  // in the picture is painted over.
  out.blocked_hidden =
      read::hide_blocked_windows(engine.ports, p.pixels, 4, p.width, p.height,
                                 std::max<std::int64_t>(rect.left, 0), std::max<std::int64_t>(rect.top, 0));
  return out;
}

// The download program's error output, as UTF-8 (bad bytes replaced), trimmed and cut.
std::string curl_error(std::string_view err) {
  std::string text;
  // The loop has no step of its own: next_code_point moves pos. Repair comes before the cut, so
  // that utf8_prefix works on valid text.
  for (std::size_t pos = 0; pos < err.size();) append_utf8(text, next_code_point(err, pos));
  return std::string(utf8_prefix(trim(text), kCurlErrorChars));
}

// A link that passed the address rules, ready for the download program.
struct PendingDownload {
  // The program first, then one item for each argument; they are joined into a command line only
  // just before the run.
  std::vector<std::string> command;
};

tl::expected<PendingDownload, std::string> checked_link(const PictureServices& services,
                                                        const std::string& s) {
  const LinkTarget target = link_target(s);
  if (target.host.empty())
    return Failure("PermissionError: only http(s) links to public addresses are allowed");
  auto addresses = services.resolve(target.host, target.port);
  if (!addresses || addresses->empty())
    return Failure("PermissionError: cannot resolve " + echo_cut(target.host));
  // One address that is not public refuses the link, even when the host has public ones as well,
  // since any of them might be the one connected to.
  for (const IpAddress& a : *addresses)
    if (!services.is_public(a))
      return Failure("PermissionError: link points to a non-public address (" + a.to_string() +
                     "); not downloaded");
  std::optional<IpAddress> pin;
  // A host given by name is passed on with the first of the addresses just checked. A literal
  // address has no name that could be looked up again, so it needs none.
  if (!literal_address(target.host)) pin = addresses->front();
  PendingDownload d;
  d.command = {os::path_to_utf8(services.curl)};
  for (std::string& a : curl_arguments(s, target, pin)) d.command.push_back(std::move(a));
  return d;
}

// What the download program gave, decoded; its bytes are released here.
tl::expected<ResolvedPicture, std::string> downloaded_picture(
    tl::expected<os::CapturedRun, os::CaptureMiss> run, const std::string& why) {
  if (!run) {
    switch (run.error()) {
      case os::CaptureMiss::TooLarge:
        return Failure("ValueError: picture is larger than 20 MB");
      case os::CaptureMiss::TimedOut:
        return Failure(
            "RuntimeError: download failed: the downloads of this call did not end within their " +
            std::to_string(std::chrono::duration_cast<std::chrono::seconds>(kDownloadBudget).count()) + " s");
      case os::CaptureMiss::NotStarted:
        return Failure("RuntimeError: download failed: " +
                       (why.empty() ? std::string("cannot start curl") : why));
    }
  }
  // Whatever arrived before a failed exit is dropped; the agent gets the program's error output
  // instead.
  if (run->exit_code != 0) return Failure("RuntimeError: download failed: " + curl_error(run->err));
  if (run->out.size() > kMaxDownloadBytes) return Failure("ValueError: picture is larger than 20 MB");
  const std::string bytes = std::move(run->out);
  auto picture =
      decode_answer_picture(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  if (!picture) return Failure(picture.error());
  return ResolvedPicture{std::move(*picture), false};
}

tl::expected<ResolvedPicture, std::string> file_picture(const std::string& s) {
  std::string path_text = s;
  if (s.starts_with("~")) path_text = os::env_var("USERPROFILE").value_or("") + s.substr(1);
  // Reached by an empty source, and by a lone "~" when USERPROFILE is not set.
  if (path_text.empty()) return Failure("FileNotFoundError: no such file: " + echo_cut(s));
  // Must come before the file is examined or read. From here on the resolved path is used, while
  // the "no such file" texts still echo the source as it was given.
  auto local = local_picture_path(os::path_from_utf8(path_text));
  if (!local) return Failure(local.error());
  const std::filesystem::path& path = *local;
  std::error_code ec;
  std::optional<os::PathKind> kind = os::path_kind(path);
  // The size is asked for only when the path is a file, and it is compared with the limit before
  // the bytes are loaded into memory.
  const std::uintmax_t size = kind == os::PathKind::File ? std::filesystem::file_size(path, ec) : 0;
  if (kind != os::PathKind::File || ec) return Failure("FileNotFoundError: no such file: " + echo_cut(s));
  if (size > kMaxFileBytes) return Failure("ValueError: picture is larger than 40 MB");
  auto bytes = os::read_file_bytes(path);
  if (!bytes) return Failure(picture_io_error_text(bytes.error().text()));
  auto picture =
      decode_answer_picture(std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
  if (!picture) return Failure(picture.error());
  return ResolvedPicture{std::move(*picture), false};
}

}  // namespace

// The order of the tests matters, because a file name can look like another form. A file called
// "screen" or "w3" is reached by writing ".\screen" or ".\w3", which falls through to File.
SourceForm source_form(std::string_view s) {
  if (is_reference(s)) return SourceForm::Reference;
  if (s == "screen") return SourceForm::Screen;
  if (is_region(without_blanks(s))) return SourceForm::Region;
  std::string lower;
  for (char c : s.substr(0, 8)) lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  if (lower.starts_with("http://") || lower.starts_with("https://")) return SourceForm::Link;
  return SourceForm::File;
}

std::string picture_io_error_text(std::string_view system_error) {
  return "OSError: " + std::string(system_error);
}

std::string picture_format_error_text(std::string_view system_error) {
  return "UnidentifiedImageError: " + std::string(system_error);
}

std::string picture_decode_error_text(std::string_view decoder_error) {
  return "UnidentifiedImageError: " + std::string(decoder_error);
}

tl::expected<AnswerPicture, std::string> decode_answer_picture(std::span<const std::uint8_t> bytes) {
  const std::optional<gfx::PictureFormat> format = gfx::picture_format(bytes);
  if (!format) return Failure(picture_format_error_text("cannot identify the picture format"));
  const bool webp = *format == gfx::PictureFormat::Webp;
  std::uint32_t w = 0, h = 0;
  if (webp) {
    auto size = os::webp_size(bytes);
    if (!size) return Failure(picture_format_error_text(size.error()));
    std::tie(w, h) = *size;
  } else {
    auto size = gfx::picture_size(bytes);
    if (!size) return Failure(picture_format_error_text("cannot read the picture header"));
    std::tie(w, h) = *size;
  }
  // The product is taken in 64 bits: 65536 by 65536 would wrap to 0 in 32 bits and pass. Exactly
  // 80,000,000 pixels, such as 10000 by 8000, are still accepted.
  if (std::uint64_t{w} * h > kMaxPicturePixels) return Failure("ValueError: picture is too large");

  // Fitted right after decoding; the picture at its full size goes before the next is decoded.
  const double f =
      std::min(static_cast<double>(kMaxPictureSide) / w, static_cast<double>(kMaxPictureSide) / h);
  // The factor f brings the longer side to 2560: 5120 by 1440 gives 0.5 and so 2560 by 720. A thin
  // picture of 10000 by 1 would round to a height of 0, so 1 is the least. With f at 1 or more the
  // picture keeps its size and is never enlarged.
  auto side = [f](std::uint32_t v) {
    return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::round(v * f)));
  };
  const std::optional<gfx::PictureSamples> samples = webp ? std::nullopt : gfx::picture_samples(bytes);
  // Taken before decoding, from header values only. Being a local, the share is held until the
  // function returns and so spans the decoding and the resizing. Without sample information, as
  // for WebP, four channels of 8 bits are assumed.
  const DecodeBudget::Share share =
      decode_budget().take(decode_cost(w, h, samples ? samples->channels : 4, samples && samples->sixteen_bit,
                                       f >= 1 ? std::uint64_t{w} * h : std::uint64_t{side(w)} * side(h)));
  if (webp) {
    auto decoded = os::decode_webp(bytes);
    if (!decoded) return Failure(picture_decode_error_text(decoded.error()));
    AnswerPicture p{decoded->width, decoded->height, std::move(decoded->rgba)};
    if (f >= 1) return p;
    return AnswerPicture{side(p.width), side(p.height),
                         resize_rgba_consuming(p.pixels, p.width, p.height, side(p.width), side(p.height))};
  }
  auto decoded = gfx::decode_rgba_pixels(bytes);
  if (!decoded) return Failure(picture_decode_error_text(decoded.error()));
  const std::uint32_t dw = decoded->width(), dh = decoded->height();
  std::span<std::uint8_t> rgba = decoded->rgba();
  // The span only views memory owned by decoded, which ends with this function, so the pixels are
  // copied out.
  if (f >= 1) return AnswerPicture{dw, dh, std::vector<std::uint8_t>(rgba.begin(), rgba.end())};
  return AnswerPicture{side(dw), side(dh), resize_rgba_consuming(rgba, dw, dh, side(dw), side(dh))};
}

// The resolver and the address rule keep the defaults of the struct. Only a pointer to the engine
// is stored, so the engine must outlive the services.
PictureServices picture_services(map::Engine& engine) {
  PictureServices s;
  s.engine = &engine;
  s.curl = os::curl_program();
  return s;
}

namespace {

// A screen part or a file: everything but a link.
tl::expected<ResolvedPicture, std::string> local_picture(const PictureServices& services,
                                                         const std::string& s, SourceForm form) {
  // The engine is dereferenced for the three screen forms only. Links are filtered out by the
  // caller.
  switch (form) {
    case SourceForm::Reference: {
      auto rect = reference_rect(*services.engine, s);
      if (!rect) return Failure(rect.error());
      return screen_part(*services.engine, *rect);
    }
    case SourceForm::Screen: {
      const auto [w, h] = services.engine->ports.frame_size();
      return screen_part(*services.engine,
                         {0, 0, static_cast<std::int64_t>(std::min<std::uint64_t>(w, INT64_MAX)),
                          static_cast<std::int64_t>(std::min<std::uint64_t>(h, INT64_MAX))});
    }
    case SourceForm::Region:
      // source_form tested a copy without blanks but returned only the form, so the blanks are
      // removed again.
      return screen_part(*services.engine, region_rect(without_blanks(s)));
    case SourceForm::Link:
    case SourceForm::File:
      break;
  }
  return file_picture(s);
}

// One link on its way through a thread. The fetching thread writes checked, run and why; the
// calling thread reads them only after the join. Source is the index of the result slot to fill.
struct Download {
  std::size_t source = 0;
  std::string link;
  tl::expected<PendingDownload, std::string> checked = Failure(std::string());
  // Stays empty when the link was refused, so checked has to be tested before this is read.
  std::optional<tl::expected<os::CapturedRun, os::CaptureMiss>> run;
  std::string why;
};

}  // namespace

// Works in three passes: start the link threads, take screen parts and files, then join and decode
// the downloads. Each result starts as an empty error and is replaced in one of the last two
// passes, according to the form of its source.
std::vector<tl::expected<ResolvedPicture, std::string>> resolve_answer_pictures(
    const PictureServices& services, std::span<const std::string> sources) {
  std::vector<tl::expected<ResolvedPicture, std::string>> out(sources.size(), Failure(std::string()));
  std::vector<Download> downloads;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    std::string s(trim(sources[i]));
    if (source_form(s) == SourceForm::Link) downloads.push_back(Download{i, std::move(s)});
  }
  // Links are checked and fetched at the same time, so that slow hosts and slow name lookups hold
  // the call for one limit, not one each.
  const auto deadline = std::chrono::steady_clock::now() + kDownloadBudget;
  std::vector<std::thread> fetchers;
  fetchers.reserve(downloads.size());
  auto fetch = [&services, deadline](Download& d) {
    d.checked = checked_link(services, d.link);
    if (!d.checked) return;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // A slow name lookup can use up the limit: after 31 s, left is -1 s. The run then gets 1 ms,
    // so that it is never given a limit of zero or less.
    d.run = os::run_captured(services.curl, join_command_line(d.checked->command),
                             std::max(left, std::chrono::milliseconds(1)), kMaxDownloadBytes, &d.why);
  };
  for (Download& d : downloads) {
    try {
      // Captures the vector's element, not a loop copy, so downloads must not grow once the
      // threads have started. They also use fetch and services by reference, which is why they are
      // joined before this function returns.
      fetchers.emplace_back([&fetch, &d] {
        os::set_current_thread_name("answer-download");
        fetch(d);
      });
    } catch (const std::system_error&) {
      fetch(d);  // no thread to be had: this one waits its turn
    }
  }
  // Screen parts and files meanwhile; every picture is decoded and fitted on this thread, one after
  // another, so that only one picture at its full size is held at a time.
  for (std::size_t i = 0; i < sources.size(); ++i) {
    const std::string s(trim(sources[i]));
    const SourceForm form = source_form(s);
    if (form != SourceForm::Link) out[i] = local_picture(services, s, form);
  }
  for (std::thread& t : fetchers) t.join();
  for (Download& d : downloads) {
    if (!d.checked) {
      out[d.source] = Failure(d.checked.error());
      continue;
    }
    // The bytes move into the call and are freed when it returns, before the next download is
    // decoded.
    out[d.source] = downloaded_picture(std::move(*d.run), d.why);
    d.run.reset();
  }
  return out;
}

tl::expected<ResolvedPicture, std::string> resolve_answer_picture(const PictureServices& services,
                                                                  std::string_view source) {
  const std::string one[] = {std::string(source)};
  // The result has one entry for each source, so front() exists.
  return std::move(resolve_answer_pictures(services, one).front());
}

}  // namespace talvoro::answer
