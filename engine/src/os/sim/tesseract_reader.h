#pragma once
// One Tesseract recognizer for one language, reading BGRA pictures as the stand-in's OCR engine.

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "os/ocr.h"

namespace tesseract {
class TessBaseAPI;
}

namespace talvoro::os::sim {

class TesseractReader {
 public:
  // None when the language's trained data cannot be loaded.
  static std::unique_ptr<TesseractReader> open(const std::string& language);
  ~TesseractReader();

  // Lines and words in reading order, boxes in pixels of the picture.
  OcrReading read(std::span<const std::uint8_t> bgra, std::uint32_t width, std::uint32_t height);

 private:
  TesseractReader() = default;
  std::mutex mutex_;  // one recognition at a time per recognizer
  std::unique_ptr<tesseract::TessBaseAPI> api_;
  bool zoomed_ = false;  // reads pictures at twice their size
};

}  // namespace talvoro::os::sim
