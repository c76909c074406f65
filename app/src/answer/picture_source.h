#pragma once
// The picture sources of `show_answer`: a part of the screen (an element or window of the screen
// map, a region, the whole screen), a link fetched by the download program, or a file. Each source
// becomes a picture or an error text for the agent. Screen parts are refused when a blocked
// application owns them, links unless every address of their host is public.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "answer/answer_message.h"
#include "answer/link_check.h"
#include "map/engine_state.h"

namespace talvoro::answer {

enum class SourceForm : std::uint8_t { Reference, Screen, Region, Link, File };

// The form of a source text already trimmed of white space, by the first test that holds: a
// letter and digits ("w3") or a map id ("13.7", "13.t4"); exactly "screen"; four numbers joined by
// commas once the blanks are gone; "http://" or "https://" in any letter case; else a file path.
SourceForm source_form(std::string_view s);

inline constexpr std::uint64_t kMaxDownloadBytes = 20'971'520;
inline constexpr std::uint64_t kMaxFileBytes = 41'943'040;
inline constexpr std::uint64_t kMaxPicturePixels = 80'000'000;
inline constexpr std::uint32_t kMaxPictureSide = 2560;

// "OSError: …", "UnidentifiedImageError: …" for data whose format is not recognised, and
// "UnidentifiedImageError: …" for data the decoder cannot read.
std::string picture_io_error_text(std::string_view system_error);
std::string picture_format_error_text(std::string_view system_error);
std::string picture_decode_error_text(std::string_view decoder_error);

// The picture in a file's or a download's bytes, its size checked on the header before anything
// is decoded, reduced to 2560 pixels on its longer side.
tl::expected<AnswerPicture, std::string> decode_answer_picture(std::span<const std::uint8_t> bytes);

// What resolving reaches outside: the screen map and desktop, the name resolver, the address rule
// and the download program. Tests replace the parts they stand in for.
struct PictureServices {
  map::Engine* engine = nullptr;
  std::function<tl::expected<std::vector<IpAddress>, std::string>(const std::string&, std::uint16_t)>
      resolve = resolve_host;
  std::function<bool(const IpAddress&)> is_public = is_public_address;
  std::filesystem::path curl;
};

// The services of the running program over an engine.
PictureServices picture_services(map::Engine& engine);

struct ResolvedPicture {
  AnswerPicture picture;
  // A screen part in which windows of blocked applications were painted over.
  bool blocked_hidden = false;
};

// One source text to its picture, or the error text that names why not. Blocks for a capture, a
// download of up to 20 s or a file read.
tl::expected<ResolvedPicture, std::string> resolve_answer_picture(const PictureServices& services,
                                                                  std::string_view source);

// The sources of one call, in their order. The links are fetched at the same time, all within one
// limit of 30 s; screen parts and files are taken meanwhile, and the pictures are decoded one after
// another.
std::vector<tl::expected<ResolvedPicture, std::string>> resolve_answer_pictures(
    const PictureServices& services, std::span<const std::string> sources);

}  // namespace talvoro::answer
