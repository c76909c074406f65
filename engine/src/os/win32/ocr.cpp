// Text recognition through the Windows Runtime's Windows.Media.Ocr.

#include "os/ocr.h"

#include <activation.h>
#include <asyncinfo.h>
#include <objidl.h>
#include <roapi.h>
#include <windows.h>

#include <atomic>
#include <mutex>

#include <fmt/format.h>

#include "base/utf.h"
#include "os/ocr_batch.h"
#include "os/win32/com_ref.h"
#include "os/win32/win_error.h"
#include "os/win32/winrt_ocr_abi.h"

namespace talvoro::os {

struct OcrEngineObject {
  win32::ComRef<win32::abi::IOcrEngine> engine;
};

namespace {

using win32::ComRef;
namespace abi = win32::abi;

class HString {
 public:
  HString() = default;
  explicit HString(std::wstring_view text) {
    if (FAILED(WindowsCreateString(text.data(), static_cast<UINT32>(text.size()), &h_))) h_ = nullptr;
  }
  ~HString() {
    if (h_) WindowsDeleteString(h_);
  }
  HString(const HString&) = delete;
  HString& operator=(const HString&) = delete;
  HSTRING get() const { return h_; }
  HSTRING* put() {
    if (h_) WindowsDeleteString(std::exchange(h_, nullptr));
    return &h_;
  }
  std::string utf8() const {
    UINT32 length = 0;
    const wchar_t* raw = WindowsGetStringRawBuffer(h_, &length);
    return utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(raw), length));
  }

 private:
  HSTRING h_ = nullptr;
};

std::wstring wide(std::string_view utf8) {
  std::u16string u = utf8_to_utf16(utf8);
  return std::wstring(u.begin(), u.end());
}

std::string hresult_text(HRESULT hr) {
  std::string message = win_error_message(static_cast<DWORD>(hr));
  if (message.empty()) return fmt::format("0x{:08X}", static_cast<std::uint32_t>(hr));
  return fmt::format("{} (0x{:08X})", message, static_cast<std::uint32_t>(hr));
}

// A thread that never initialised COM may still use the runtime through the process's implicit
// multithreaded apartment.
void join_implicit_mta() {
  static std::once_flag once;
  std::call_once(once, [] {
    CO_MTA_USAGE_COOKIE cookie{};
    CoIncrementMTAUsage(&cookie);
  });
}

// Activation factories are fetched once per process and shared by all threads.
class Factories {
 public:
  template <typename I>
  ComRef<I> get(const wchar_t* class_name, const GUID& iid) {
    std::lock_guard lock(mutex_);
    for (const Entry& e : entries_) {
      if (e.name == class_name) return as<I>(e.factory);
    }
    HString name(class_name);
    ComRef<IInspectable> factory;
    HRESULT hr = RoGetActivationFactory(name.get(), iid, factory.put_void());
    if (hr == CO_E_NOTINITIALIZED) {
      join_implicit_mta();
      hr = RoGetActivationFactory(name.get(), iid, factory.put_void());
    }
    if (FAILED(hr) || !factory) return {};
    entries_.push_back(Entry{class_name, factory});
    return as<I>(factory);
  }

 private:
  template <typename I>
  static ComRef<I> as(const ComRef<IInspectable>& p) {
    p->AddRef();
    return ComRef<I>(reinterpret_cast<I*>(p.get()));
  }
  struct Entry {
    std::wstring name;
    ComRef<IInspectable> factory;
  };
  std::mutex mutex_;
  std::vector<Entry> entries_;
};

Factories& factories() {
  static Factories& f = *new Factories;
  return f;
}

ComRef<abi::IOcrEngineStatics> engine_statics() {
  return factories().get<abi::IOcrEngineStatics>(L"Windows.Media.Ocr.OcrEngine", abi::IID_IOcrEngineStatics);
}

std::optional<OcrEngine> wrap(ComRef<abi::IOcrEngine> engine) {
  if (!engine) return std::nullopt;
  auto object = std::make_shared<OcrEngineObject>();
  object->engine = std::move(engine);
  return object;
}

// One recognition's readings, filled as the engines finish.
// Collections are read up to the first element that cannot be fetched.
OcrReading convert(abi::IOcrResult* result) {
  ComRef<abi::IVectorView<abi::IOcrLine>> lines;
  HRESULT hr = result->get_Lines(lines.put());
  if (FAILED(hr) || !lines) return tl::unexpected(hresult_text(hr));
  UINT32 count = 0;
  if (HRESULT size_hr = lines->get_Size(&count); FAILED(size_hr))
    return tl::unexpected(hresult_text(size_hr));
  std::vector<RawOcrLine> out;
  for (UINT32 i = 0; i < count; ++i) {
    ComRef<abi::IOcrLine> line;
    if (FAILED(lines->GetAt(i, line.put())) || !line) break;
    RawOcrLine raw;
    ComRef<abi::IVectorView<abi::IOcrWord>> words;
    if (SUCCEEDED(line->get_Words(words.put())) && words) {
      UINT32 n = 0;
      if (FAILED(words->get_Size(&n))) n = 0;
      for (UINT32 k = 0; k < n; ++k) {
        ComRef<abi::IOcrWord> word;
        if (FAILED(words->GetAt(k, word.put())) || !word) break;
        abi::WinRect r{};
        HString text;
        if (FAILED(word->get_BoundingRect(&r)) || FAILED(word->get_Text(text.put()))) break;
        raw.words.push_back(RawOcrWord{text.utf8(), r.x, r.y, r.width, r.height});
      }
    }
    HString text;
    if (SUCCEEDED(line->get_Text(text.put()))) raw.text = text.utf8();
    out.push_back(std::move(raw));
  }
  return out;
}

class CompletedHandler final : public abi::IOcrResultCompletedHandler {
 public:
  CompletedHandler(std::shared_ptr<OcrBatch> batch, std::size_t index)
      : batch_(std::move(batch)), index_(index) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, abi::IID_IOcrResultCompletedHandler) ||
        IsEqualGUID(iid, __uuidof(IAgileObject))) {
      AddRef();
      *out = static_cast<abi::IOcrResultCompletedHandler*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  // The handler could not be attached, so it will never be called.
  void not_attached(HRESULT hr) {
    if (!fired_.exchange(true)) batch_->finish(index_, tl::unexpected(hresult_text(hr)));
  }

  HRESULT STDMETHODCALLTYPE Invoke(abi::IOcrResultOperation* operation, INT32 status) override {
    if (fired_.exchange(true)) return S_OK;
    if (status == abi::kAsyncCompleted) {
      ComRef<abi::IOcrResult> result;
      HRESULT hr = operation->GetResults(result.put());
      batch_->finish(index_, FAILED(hr) || !result ? OcrReading(tl::unexpected(hresult_text(hr)))
                                                   : convert(result.get()));
      return S_OK;
    }
    HRESULT code = E_FAIL;
    ComRef<IAsyncInfo> info;
    if (SUCCEEDED(operation->QueryInterface(__uuidof(IAsyncInfo), info.put_void())) && info)
      info->get_ErrorCode(&code);
    if (status == abi::kAsyncCanceled) {
      batch_->finish(index_, tl::unexpected(std::string("the recognition was cancelled")));
    } else {
      batch_->finish(index_, tl::unexpected(hresult_text(code)));
    }
    return S_OK;
  }

 private:
  std::atomic<ULONG> refs_{1};
  std::atomic<bool> fired_{false};
  std::shared_ptr<OcrBatch> batch_;
  std::size_t index_;
};

}  // namespace

void ocr_enter_apartment() {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
}

std::optional<OcrEngine> ocr_engine_for_language(std::string_view tag) {
  auto languages =
      factories().get<abi::ILanguageFactory>(L"Windows.Globalization.Language", abi::IID_ILanguageFactory);
  auto statics = engine_statics();
  if (!languages || !statics) return std::nullopt;
  HString text(wide(tag));
  ComRef<abi::ILanguage> language;
  if (FAILED(languages->CreateLanguage(text.get(), language.put())) || !language) return std::nullopt;
  ComRef<abi::IOcrEngine> engine;
  if (FAILED(statics->TryCreateFromLanguage(language.get(), engine.put()))) return std::nullopt;
  return wrap(std::move(engine));
}

std::optional<OcrEngine> ocr_engine_for_profile() {
  auto statics = engine_statics();
  if (!statics) return std::nullopt;
  ComRef<abi::IOcrEngine> engine;
  if (FAILED(statics->TryCreateFromUserProfileLanguages(engine.put()))) return std::nullopt;
  return wrap(std::move(engine));
}

std::optional<std::string> ocr_engine_language(const OcrEngine& engine) {
  ComRef<abi::ILanguage> language;
  if (FAILED(engine->engine->get_RecognizerLanguage(language.put())) || !language) return std::nullopt;
  HString tag;
  if (FAILED(language->get_LanguageTag(tag.put()))) return std::nullopt;
  return tag.utf8();
}

std::optional<std::uint32_t> ocr_max_image_dimension() {
  auto statics = engine_statics();
  if (!statics) return std::nullopt;
  UINT32 value = 0;
  if (FAILED(statics->get_MaxImageDimension(&value))) return std::nullopt;
  return value;
}

std::optional<std::string> start_ocr(std::span<const std::uint8_t> bgra, std::uint32_t width,
                                     std::uint32_t height, const std::vector<OcrEngine>& engines,
                                     std::function<void(std::vector<OcrReading>)> done) {
  auto writers = factories().get<IActivationFactory>(L"Windows.Storage.Streams.DataWriter",
                                                     __uuidof(IActivationFactory));
  auto bitmaps = factories().get<abi::ISoftwareBitmapStatics>(L"Windows.Graphics.Imaging.SoftwareBitmap",
                                                              abi::IID_ISoftwareBitmapStatics);
  if (!writers || !bitmaps) return std::string("the recognition classes cannot be activated");

  ComRef<IInspectable> bitmap;
  {
    ComRef<IInspectable> instance;
    HRESULT hr = writers->ActivateInstance(instance.put());
    if (hr == CO_E_NOTINITIALIZED) {
      join_implicit_mta();
      hr = writers->ActivateInstance(instance.put());
    }
    if (FAILED(hr) || !instance) return hresult_text(hr);
    ComRef<abi::IDataWriter> writer;
    if (HRESULT q = instance->QueryInterface(abi::IID_IDataWriter, writer.put_void()); FAILED(q))
      return hresult_text(q);
    if (HRESULT w = writer->WriteBytes(static_cast<UINT32>(bgra.size()), bgra.data()); FAILED(w))
      return hresult_text(w);
    ComRef<IInspectable> buffer;
    if (HRESULT d = writer->DetachBuffer(buffer.put()); FAILED(d) || !buffer) return hresult_text(d);
    HRESULT c = bitmaps->CreateCopyWithAlphaFromBuffer(buffer.get(), abi::kPixelFormatBgra8,
                                                       static_cast<INT32>(width), static_cast<INT32>(height),
                                                       abi::kAlphaPremultiplied, bitmap.put());
    if (FAILED(c) || !bitmap) return hresult_text(c);
  }

  std::shared_ptr<OcrBatch> batch = OcrBatch::start(engines.size(), std::move(done));
  if (!batch) return std::nullopt;
  // Every recognition starts before any is waited for.
  std::vector<ComRef<abi::IOcrResultOperation>> operations(engines.size());
  for (std::size_t i = 0; i < engines.size(); ++i) {
    HRESULT hr = engines[i]->engine->RecognizeAsync(bitmap.get(), operations[i].put());
    if (FAILED(hr) || !operations[i]) {
      operations[i].reset();
      batch->finish(i, tl::unexpected(hresult_text(hr)));
    }
  }
  for (std::size_t i = 0; i < engines.size(); ++i) {
    if (!operations[i]) continue;
    ComRef<CompletedHandler> handler(new CompletedHandler(batch, i));
    if (HRESULT hr = operations[i]->put_Completed(handler.get()); FAILED(hr)) handler->not_attached(hr);
  }
  return std::nullopt;
}

}  // namespace talvoro::os
