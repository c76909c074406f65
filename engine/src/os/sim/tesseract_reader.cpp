#include "os/sim/tesseract_reader.h"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "base/unicode.h"
#include "base/utf.h"
#include "os/sim/text_polarity.h"

namespace talvoro::os::sim {

namespace {

// Words Tesseract is this unsure of are mostly edges and icons read as letters; a word of three
// letters or more is kept down to the lower figure, since an icon beside it ("@ Talvoro") drags
// its confidence down with the icon's.
constexpr float kMinWordConfidence = 40.0f;
constexpr float kMinLongWordConfidence = 25.0f;
constexpr std::size_t kLongWord = 3;
// Tesseract wants letters larger than a screen's 9 to 12 pixels: it drops or misreads small labels
// that Windows' OCR reads ("UTF-8", "setup.cfg", "vsync"), so the English reader reads the picture
// at twice its size. The Russian one keeps it: given larger letters, its model reads more Latin
// words as their Cyrillic look-alikes ("Зауе" for Save).
constexpr std::uint32_t kZoom = 2;

struct TextDeleter {
  void operator()(char* p) const { delete[] p; }
};
using TessText = std::unique_ptr<char, TextDeleter>;

std::string text_at(const tesseract::ResultIterator& it, tesseract::PageIteratorLevel level) {
  TessText t(it.GetUTF8Text(level));
  return t ? std::string(t.get()) : std::string();
}

bool sure_enough(std::string_view word, float confidence) {
  if (confidence >= kMinWordConfidence) return true;
  std::size_t letters = 0;
  for (std::size_t pos = 0; pos < word.size();) letters += is_letter(next_code_point(word, pos)) ? 1 : 0;
  return confidence >= kMinLongWordConfidence && letters >= kLongWord;
}

// The grey picture at twice its size, each new pixel weighing its nearest source pixels 3 to 1.
std::vector<std::uint8_t> doubled(const std::vector<std::uint8_t>& g, std::uint32_t w, std::uint32_t h) {
  static_assert(kZoom == 2);
  const std::uint32_t w2 = w * kZoom;
  std::vector<std::uint8_t> out(std::size_t{w2} * h * kZoom);
  // Source index and its neighbour toward the new pixel, for each new column or row.
  auto near_far = [](std::uint32_t i, std::uint32_t n) {
    const std::uint32_t s = i / 2;
    const std::uint32_t other = i % 2 == 0 ? (s > 0 ? s - 1 : 0) : std::min(s + 1, n - 1);
    return std::pair{s, other};
  };
  for (std::uint32_t y = 0; y < h * kZoom; ++y) {
    const auto [ny, fy] = near_far(y, h);
    const std::uint8_t* near_row = g.data() + std::size_t{ny} * w;
    const std::uint8_t* far_row = g.data() + std::size_t{fy} * w;
    std::uint8_t* row = out.data() + std::size_t{y} * w2;
    for (std::uint32_t x = 0; x < w2; ++x) {
      const auto [nx, fx] = near_far(x, w);
      const std::uint32_t v = 9u * near_row[nx] + 3u * near_row[fx] + 3u * far_row[nx] + far_row[fx];
      row[x] = static_cast<std::uint8_t>((v + 8) / 16);
    }
  }
  return out;
}

}  // namespace

TesseractReader::~TesseractReader() {
  if (api_) api_->End();
}

std::unique_ptr<TesseractReader> TesseractReader::open(const std::string& language) {
  std::unique_ptr<TesseractReader> reader(new TesseractReader());
  reader->api_ = std::make_unique<tesseract::TessBaseAPI>();
  reader->zoomed_ = language == "eng";
  // Its notes on resolution and page layout would land on our standard error.
  reader->api_->SetVariable("debug_file", "/dev/null");
  if (reader->api_->Init(nullptr, language.c_str(), tesseract::OEM_LSTM_ONLY) != 0) return nullptr;
  // Screens hold scattered labels rather than pages of prose.
  reader->api_->SetPageSegMode(tesseract::PSM_SPARSE_TEXT);
  return reader;
}

OcrReading TesseractReader::read(std::span<const std::uint8_t> bgra, std::uint32_t width,
                                 std::uint32_t height) {
  std::lock_guard lock(mutex_);
  std::vector<std::uint8_t> gray(static_cast<std::size_t>(width) * height);
  for (std::size_t i = 0; i < gray.size(); ++i) {
    const std::uint8_t* p = bgra.data() + i * 4;
    gray[i] = static_cast<std::uint8_t>((p[2] * 299u + p[1] * 587u + p[0] * 114u + 500u) / 1000u);
  }
  gray = dark_text_gray(gray, width, height);
  const std::uint32_t zoom = zoomed_ ? kZoom : 1;
  if (zoomed_) gray = doubled(gray, width, height);
  const int zoomed_width = static_cast<int>(width * zoom);
  api_->SetImage(gray.data(), zoomed_width, static_cast<int>(height * zoom), 1, zoomed_width);
  api_->SetSourceResolution(static_cast<int>(96 * zoom));
  if (api_->Recognize(nullptr) != 0)
    return tl::unexpected(std::string("Tesseract could not read the picture"));

  std::vector<RawOcrLine> lines;
  std::unique_ptr<tesseract::ResultIterator> it(api_->GetIterator());
  if (it) {
    do {
      if (it->Empty(tesseract::RIL_WORD)) continue;
      if (lines.empty() || it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) {
        lines.push_back(RawOcrLine{});
      }
      int l = 0, t = 0, r = 0, b = 0;
      if (!it->BoundingBox(tesseract::RIL_WORD, &l, &t, &r, &b)) continue;
      std::string text = text_at(*it, tesseract::RIL_WORD);
      const float confidence = it->Confidence(tesseract::RIL_WORD);
      if (text.empty() || !sure_enough(text, confidence)) continue;
      RawOcrLine& line = lines.back();
      if (!line.text.empty()) line.text += ' ';
      line.text += text;
      const float z = static_cast<float>(zoom);
      line.words.push_back(RawOcrWord{std::move(text), static_cast<float>(l) / z, static_cast<float>(t) / z,
                                      static_cast<float>(r - l) / z, static_cast<float>(b - t) / z,
                                      confidence});
    } while (it->Next(tesseract::RIL_WORD));
  }
  api_->Clear();
  std::erase_if(lines, [](const RawOcrLine& l) { return l.words.empty(); });
  return lines;
}

}  // namespace talvoro::os::sim
