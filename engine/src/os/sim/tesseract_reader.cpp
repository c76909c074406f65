#include "os/sim/tesseract_reader.h"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <vector>

#include "os/sim/text_polarity.h"

namespace talvoro::os::sim {

namespace {

// Words Tesseract is this unsure of are mostly edges and icons read as letters.
constexpr float kMinWordConfidence = 40.0f;

struct TextDeleter {
  void operator()(char* p) const { delete[] p; }
};
using TessText = std::unique_ptr<char, TextDeleter>;

std::string text_at(const tesseract::ResultIterator& it, tesseract::PageIteratorLevel level) {
  TessText t(it.GetUTF8Text(level));
  return t ? std::string(t.get()) : std::string();
}

}  // namespace

TesseractReader::~TesseractReader() {
  if (api_) api_->End();
}

std::unique_ptr<TesseractReader> TesseractReader::open(const std::string& language) {
  std::unique_ptr<TesseractReader> reader(new TesseractReader());
  reader->api_ = std::make_unique<tesseract::TessBaseAPI>();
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
  api_->SetImage(gray.data(), static_cast<int>(width), static_cast<int>(height), 1, static_cast<int>(width));
  api_->SetSourceResolution(96);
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
      if (text.empty() || it->Confidence(tesseract::RIL_WORD) < kMinWordConfidence) continue;
      RawOcrLine& line = lines.back();
      if (!line.text.empty()) line.text += ' ';
      line.text += text;
      line.words.push_back(RawOcrWord{std::move(text), static_cast<float>(l), static_cast<float>(t),
                                      static_cast<float>(r - l), static_cast<float>(b - t)});
    } while (it->Next(tesseract::RIL_WORD));
  }
  api_->Clear();
  std::erase_if(lines, [](const RawOcrLine& l) { return l.words.empty(); });
  return lines;
}

}  // namespace talvoro::os::sim
