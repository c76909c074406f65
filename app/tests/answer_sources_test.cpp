#include "answer/picture_source.h"

#include <gtest/gtest.h>

#include "../../engine/tests/temp_folder.h"
#include "../../engine/tests/test_paths.h"
#include "answer/picture_path.h"
#include "base/command_quoting.h"
#include "os/env.h"
#include "gfx/image_file.h"

namespace talvoro::answer {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view s) {
  return {s.begin(), s.end()};
}

// An RGBA picture whose pixels tell where they are.
std::vector<std::uint8_t> pattern(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> rgba(std::size_t{w} * h * 4);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = &rgba[(std::size_t{y} * w + x) * 4];
      p[0] = static_cast<std::uint8_t>(x * 7), p[1] = static_cast<std::uint8_t>(y * 3), p[2] = 90, p[3] = 255;
    }
  return rgba;
}

std::vector<std::uint8_t> png(std::uint32_t w, std::uint32_t h) {
  return bytes_of(*gfx::encode_png(pattern(w, h), w, h, 4));
}

void put32(std::string& s, std::uint32_t v) {
  for (int shift : {24, 16, 8, 0}) s += static_cast<char>((v >> shift) & 0xFF);
}

// The signature and the header chunk of a PNG, no pixel data.
std::vector<std::uint8_t> png_header(std::uint32_t w, std::uint32_t h) {
  std::string s("\x89PNG\r\n\x1a\n", 8);
  put32(s, 13);
  s += "IHDR";
  put32(s, w);
  put32(s, h);
  s += std::string("\x08\x06\x00\x00\x00", 5);
  put32(s, 0);  // the checksum; the header reader does not look at it
  return bytes_of(s);
}

// Two frames of one pixel each: red, then blue.
std::vector<std::uint8_t> two_frame_gif() {
  std::string s = "GIF89a";
  s += std::string("\x01\x00\x01\x00\x80\x00\x00", 7);  // 1 x 1, a table of two colours
  s += std::string("\xff\x00\x00\x00\x00\xff", 6);      // red, blue
  for (char index_code : {'\x44', '\x4c'}) {            // LZW: clear, index 0 or 1, end
    s += std::string("\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00", 10);
    s += std::string("\x02\x02", 2);
    s += index_code;
    s += std::string("\x01\x00", 2);
  }
  s += ';';
  return bytes_of(s);
}

TEST(AnswerSources, FormsOfTheSourceText) {
  struct Case {
    const char* source;
    SourceForm form;
  } cases[] = {
      {"13.7", SourceForm::Reference},
      {"13.t4", SourceForm::Reference},
      {"13.v2", SourceForm::Reference},
      {"w3", SourceForm::Reference},
      {"e12", SourceForm::Reference},
      {"W3", SourceForm::File},
      {"w", SourceForm::File},
      {"13.x7", SourceForm::File},
      {"13.", SourceForm::File},
      {"screen", SourceForm::Screen},
      {"SCREEN", SourceForm::File},
      {"100,200,500,400", SourceForm::Region},
      {"100, 200, 500, 400", SourceForm::Region},
      {"100.9,200,500,400", SourceForm::Region},
      {"-5,-5.5,10,10", SourceForm::Region},
      {"1,2,3", SourceForm::File},
      {"1,2,3,4,5", SourceForm::File},
      {"1.,2,3,4", SourceForm::File},
      {"1,2,3,4\t", SourceForm::File},
      {"https://example.com/p.png", SourceForm::Link},
      {"HTTPS://EXAMPLE.COM/P.PNG", SourceForm::Link},
      {"Http://x", SourceForm::Link},
      {"ftp://example.com/p.png", SourceForm::File},
      {"~\\pictures\\p.png", SourceForm::File},
  };
  for (const Case& c : cases) EXPECT_EQ(source_form(c.source), c.form) << c.source;
}

TEST(AnswerSources, HostAndPortOfALink) {
  struct Case {
    const char* link;
    const char* host;
    std::uint16_t port;
  } cases[] = {
      {"https://example.com/a.png", "example.com", 443},
      {"http://example.com:8080/x", "example.com", 8080},
      {"http://user:secret@example.com:81/x", "example.com", 81},
      {"http://a@b@127.0.0.1/x", "127.0.0.1", 80},
      {"https://[::1]:8443/x", "::1", 8443},
      {"https://[::ffff:10.1.2.3]/x", "::ffff:10.1.2.3", 443},
      {"http://example.com:99999/x", "example.com", 80},
      {"http://example.com:00080/x", "example.com", 80},
      {"http://example.com:/x", "example.com", 80},
      {"http://example.com:abc/x", "example.com:abc", 80},
      {"http:///x", "", 80},
      {"https://user@/x", "", 443},
      {"http://example.com?q=1", "example.com", 80},
      {"http://example.com#frag@evil.example", "example.com", 80},
      {"HTTPS://Example.COM/p", "Example.COM", 443},
  };
  for (const Case& c : cases) {
    LinkTarget t = link_target(c.link);
    EXPECT_EQ(t.host, c.host) << c.link;
    EXPECT_EQ(t.port, c.port) << c.link;
  }
}

TEST(AnswerSources, OnlyPublicAddressesAreFetched) {
  struct Case {
    const char* address;
    bool is_public;
  } cases[] = {
      {"8.8.8.8", true},
      {"0.1.2.3", false},
      {"10.0.0.1", false},
      {"127.0.0.1", false},
      {"100.64.0.1", false},
      {"100.63.255.255", true},
      {"100.128.0.1", true},
      {"169.254.1.1", false},
      {"172.16.0.1", false},
      {"172.31.255.255", false},
      {"172.32.0.1", true},
      {"192.168.1.10", false},
      {"223.255.255.255", true},
      {"224.0.0.1", false},
      {"255.255.255.255", false},
      {"::", false},
      {"::1", false},
      {"::8.8.8.8", false},
      {"2001:4860::8888", true},
      {"fc00::1", false},
      {"fd12:3456::1", false},
      {"fe80::1", false},
      {"febf::1", false},
      {"fec0::1", true},
      {"ff02::1", false},
      {"::ffff:8.8.8.8", true},
      {"::ffff:127.0.0.1", false},
      {"::ffff:10.1.2.3", false},
      {"64:ff9b::8.8.8.8", true},
      {"64:ff9b::10.0.0.1", false},
      {"64:ff9b::7f00:1", false},
      {"64:ff9b:1::8.8.8.8", true},
      {"2002:808:808::1", true},
      {"2002:c0a8:101::1", false},
      {"2002:7f00:1::1", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(is_public_address(boost::asio::ip::make_address(c.address)), c.is_public) << c.address;
}

TEST(AnswerSources, CurlArgumentsPinAHostNameButNotALiteral) {
  const std::vector<std::string> fixed = {"-fsS",       "-g",     "--proto",        "=http,https",
                                          "--max-time", "20",     "--max-filesize", "20971520",
                                          "-A",         "talvoro"};
  auto with = [&](std::vector<std::string> tail) {
    std::vector<std::string> all = fixed;
    all.insert(all.end(), tail.begin(), tail.end());
    return all;
  };
  struct Case {
    std::string link;
    std::optional<std::string> pin;
    std::vector<std::string> expected;
  } cases[] = {
      {"https://127.0.0.1:8443/p.png", std::nullopt, with({"https://127.0.0.1:8443/p.png"})},
      {"HTTPS://Example.COM/a b.png", "93.184.216.34",
       with({"--resolve", "Example.COM:443:93.184.216.34", "HTTPS://Example.COM/a b.png"})},
      {"http://pics.example:8080/[1-2].png", "2001:db8::7",
       with({"--resolve", "pics.example:8080:[2001:db8::7]", "http://pics.example:8080/[1-2].png"})},
  };
  for (const Case& c : cases) {
    std::optional<IpAddress> pin;
    if (c.pin) pin = boost::asio::ip::make_address(*c.pin);
    std::vector<std::string> args = curl_arguments(c.link, link_target(c.link), pin);
    EXPECT_EQ(args, c.expected) << c.link;
    // On the command line every argument, the link included, arrives whole.
    std::vector<std::string> line = {"C:\\Windows\\System32\\curl.exe"};
    line.insert(line.end(), args.begin(), args.end());
    EXPECT_EQ(split_command_line(join_command_line(line)), line) << c.link;
  }
  const std::string odd = "http://example.com/\"quoted\" \\\"back\\\\\"";
  auto args = curl_arguments(odd, link_target(odd), std::nullopt);
  std::vector<std::string> line = {"curl.exe"};
  line.insert(line.end(), args.begin(), args.end());
  EXPECT_EQ(split_command_line(join_command_line(line)).back(), odd);
}

TEST(AnswerSources, RefusedLinksAreNeverFetched) {
  PictureServices services;
  // Reaching the download program would be a different error: this one does not exist.
  services.curl = testing::TempFolder().path() / "no-curl.exe";
  auto resolve_to = [](std::vector<std::string> addresses) {
    return
        [addresses](const std::string&, std::uint16_t) -> tl::expected<std::vector<IpAddress>, std::string> {
          std::vector<IpAddress> out;
          for (const auto& a : addresses) out.push_back(boost::asio::ip::make_address(a));
          return out;
        };
  };
  struct Case {
    const char* link;
    std::vector<std::string> resolves_to;  // empty: the system's resolver
    std::string expected;
  } cases[] = {
      {"http://127.0.0.1:9/p.png",
       {},
       "PermissionError: link points to a non-public address (127.0.0.1); not downloaded"},
      {"http://[::1]/p.png",
       {},
       "PermissionError: link points to a non-public address (::1); not downloaded"},
      {"https://192.168.1.10/p.png",
       {},
       "PermissionError: link points to a non-public address (192.168.1.10); not downloaded"},
      {"https://[::ffff:127.0.0.1]/p.png",
       {},
       "PermissionError: link points to a non-public address (::ffff:127.0.0.1); not downloaded"},
      {"https://[::ffff:10.1.2.3]/p.png",
       {},
       "PermissionError: link points to a non-public address (::ffff:10.1.2.3); not downloaded"},
      {"http:///p.png", {}, "PermissionError: only http(s) links to public addresses are allowed"},
      {"https://name@/p.png", {}, "PermissionError: only http(s) links to public addresses are allowed"},
      {"http://pics.example/p.png",
       {"8.8.8.8", "10.0.0.1"},
       "PermissionError: link points to a non-public address (10.0.0.1); not downloaded"},
  };
  for (const Case& c : cases) {
    services.resolve = c.resolves_to.empty() ? PictureServices{}.resolve : resolve_to(c.resolves_to);
    auto got = resolve_answer_picture(services, c.link);
    ASSERT_FALSE(got) << c.link;
    EXPECT_EQ(got.error(), c.expected) << c.link;
  }
  // localhost is the loopback address, whichever family the resolver gives first.
  services.resolve = PictureServices{}.resolve;
  auto local = resolve_answer_picture(services, "http://localhost:9/p.png");
  ASSERT_FALSE(local);
  EXPECT_TRUE(local.error() ==
                  "PermissionError: link points to a non-public address (127.0.0.1); not downloaded" ||
              local.error() == "PermissionError: link points to a non-public address (::1); not downloaded")
      << local.error();
  services.resolve = [](const std::string&,
                        std::uint16_t) -> tl::expected<std::vector<IpAddress>, std::string> {
    return tl::unexpected(std::string("Host not found"));
  };
  EXPECT_EQ(resolve_answer_picture(services, "https://nowhere.example/p.png").error(),
            "PermissionError: cannot resolve nowhere.example");
  // A public address gets as far as the download program.
  services.resolve = resolve_to({"93.184.216.34"});
  auto missing = resolve_answer_picture(services, "https://pics.example/p.png");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("RuntimeError: download failed: ")) << missing.error();
  EXPECT_GT(missing.error().size(), std::string("RuntimeError: download failed: ").size());
}

TEST(AnswerSources, PictureDataIsCheckedOnItsHeaderThenDecodedAndFitted) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::string error;  // empty: decoded
    std::uint32_t width = 0, height = 0;
  };
  std::vector<std::uint8_t> truncated = png(300, 200);
  truncated.resize(60);
  std::vector<std::uint8_t> bmp;
  {
    testing::TempFolder dir;
    ASSERT_TRUE(gfx::write_image_file(dir.path() / "p.bmp", pattern(30, 20), 30, 20));
    auto read = os::read_file_bytes(dir.path() / "p.bmp");
    bmp.assign(read->begin(), read->end());
  }
  const Case cases[] = {
      {"a PNG within the limits", png(1000, 800), "", 1000, 800},
      {"a PNG over 2560 pixels wide", png(3000, 2000), "", 2560, 1707},
      {"a tall PNG", png(100, 3000), "", 85, 2560},
      {"a header of 10000 x 9000", png_header(10000, 9000), "ValueError: picture is too large"},
      {"a header of exactly 80,000,000 pixels that holds nothing", png_header(10000, 8000),
       "UnidentifiedImageError: "},
      {"no picture", bytes_of("hello, world"), "UnidentifiedImageError: cannot identify the picture format"},
      {"a PNG signature and nothing else", bytes_of(std::string("\x89PNG\r\n\x1a\n", 8)),
       "UnidentifiedImageError: cannot read the picture header"},
      {"a PNG cut after its header", truncated, "UnidentifiedImageError: "},
      {"a BMP", bmp, "", 30, 20},
      {"a GIF of two frames", two_frame_gif(), "", 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto got = decode_answer_picture(c.bytes);
    if (!c.error.empty()) {
      ASSERT_FALSE(got);
      EXPECT_TRUE(got.error().starts_with(c.error)) << got.error();
      EXPECT_GT(got.error().size(), std::string("UnidentifiedImageError: ").size());
      continue;
    }
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(got->width, c.width);
    EXPECT_EQ(got->height, c.height);
    EXPECT_EQ(got->pixels.size(), std::size_t{c.width} * c.height * 4);
  }
  // Unfitted pictures come back pixel for pixel; a GIF gives its first frame.
  EXPECT_EQ(decode_answer_picture(png(1000, 800))->pixels, pattern(1000, 800));
  EXPECT_EQ(decode_answer_picture(two_frame_gif())->pixels, (std::vector<std::uint8_t>{255, 0, 0, 255}));
}

TEST(AnswerSources, FilesByPathAndUnderTheProfileFolder) {
  testing::TempFolder home;
  os::ScopedEnvVar profile("USERPROFILE", os::path_to_utf8(home.path()));
  const std::vector<std::uint8_t> small = png(40, 30);
  testing::write_bytes(home.path() / "pics" / "p.png", std::string(small.begin(), small.end()));
  std::filesystem::create_directories(home.path() / "folder.png");
  { std::ofstream big(home.path() / "big.png", std::ios::binary); }
  std::filesystem::resize_file(home.path() / "big.png", kMaxFileBytes + 1);
  testing::write_bytes(home.path() / "at_limit.txt", std::string(kMaxFileBytes, 'x'));
  const std::string sep(1, static_cast<char>(std::filesystem::path::preferred_separator));
  PictureServices services;
  struct Case {
    std::string source;
    std::string expected;  // "40x30" for the picture
  } cases[] = {
      {"~" + sep + "pics" + sep + "p.png", "40x30"},
      {"  " + os::path_to_utf8(home.path() / "pics" / "p.png") + "  ", "40x30"},
      {"~" + sep + "nope.png", "FileNotFoundError: no such file: ~" + sep + "nope.png"},
      {os::path_to_utf8(home.path() / "folder.png"),
       "FileNotFoundError: no such file: " + os::path_to_utf8(home.path() / "folder.png")},
      {"SCREEN", "FileNotFoundError: no such file: SCREEN"},
      {"1,2,3", "FileNotFoundError: no such file: 1,2,3"},
      {"", "FileNotFoundError: no such file: "},
      {"~" + sep + "big.png", "ValueError: picture is larger than 40 MB"},
      {"~" + sep + "at_limit.txt", "UnidentifiedImageError: cannot identify the picture format"},
  };
  for (const Case& c : cases) {
    auto got = resolve_answer_picture(services, c.source);
    const std::string text =
        got ? std::to_string(got->picture.width) + "x" + std::to_string(got->picture.height) : got.error();
    EXPECT_EQ(text, c.expected) << c.source;
  }
}

TEST(AnswerSources, SharesDevicesAndLongFormsAreNoLocalPaths) {
  struct Case {
    const char* text;
    bool refused;
  } cases[] = {
      {"\\\\host\\share\\x.png", true},
      {"//host/share/x.png", true},
      {"\\/host/share/x.png", true},
      {"\\\\?\\UNC\\host\\share\\x.png", true},
      {"\\\\.\\pipe\\x", true},
      {"\\\\.\\C:\\x.png", true},
      {"\\\\?\\Volume{01234567-89ab-cdef-0123-456789abcdef}\\x.png", true},
      {"\\??\\UNC\\host\\x.png", true},
      {"\\\\", true},
      {"C:\\pics\\NUL", true},
      {"C:\\pics\\con.png", true},
      {"com1", true},
      {"LPT9.txt", true},
      {"C:CONIN$", true},
      {"\\\\?\\C:\\pics\\x.png", false},
      {"\\??\\D:\\x.png", false},
      {"C:\\pics\\x.png", false},
      {"C:\\pics\\console.png", false},
      {"/home/user/x.png", false},
      {"pics/com10.png", false},
      {"relative\\x.png", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_device_or_share_path(c.text), c.refused) << c.text;
  // Refused before anything is looked up: no host is ever asked.
  PictureServices services;
  for (const char* source : {"\\\\host\\share\\x.png", "//host/share/x.png", "\\\\?\\UNC\\host\\x.png",
                             "\\\\.\\PhysicalDrive0", "NUL"})
    EXPECT_EQ(resolve_answer_picture(services, source).error(), kNotLocalPicture) << source;
}

TEST(AnswerSources, WebPicturesThroughThePlatformsCodec) {
  const std::filesystem::path folder = testing::build_path("fixtures/pictures");
  auto bytes = os::read_file_bytes(folder / "still.webp");
  ASSERT_TRUE(bytes);
  auto got =
      decode_answer_picture(std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
  if (!got) {
    // A Windows without the WebP codec refuses the picture, saying why.
    EXPECT_EQ(got.error(), "UnidentifiedImageError: no WebP codec on this system");
    return;
  }
  EXPECT_EQ(got->width, 24u);
  EXPECT_EQ(got->height, 16u);
}

TEST(AnswerSources, ErrorTextsOfTheThreeMakers) {
  EXPECT_EQ(picture_io_error_text("Access is denied. (os error 5)"),
            "OSError: Access is denied. (os error 5)");
  EXPECT_EQ(picture_format_error_text("bad header"), "UnidentifiedImageError: bad header");
  EXPECT_EQ(picture_decode_error_text("corrupt"), "UnidentifiedImageError: corrupt");
}

}  // namespace
}  // namespace talvoro::answer
