#include "os/webp.h"

#include <wincodec.h>
#include <windows.h>

#include <limits>

#include "os/win32/com_ref.h"
#include "os/win32/win_error.h"

namespace talvoro::os {

namespace {

using win32::ComRef;

std::string hr_text(HRESULT hr) {
  // WINCODEC_ERR_COMPONENTNOTFOUND: no codec for the data, which is what a Windows without the
  // WebP extension answers.
  if (hr == WINCODEC_ERR_COMPONENTNOTFOUND) return "no WebP codec on this system";
  std::string message = win_error_message(static_cast<DWORD>(hr));
  return message.empty() ? "WebP decoding failed" : message;
}

// The first frame of the picture, by the system's codec.
tl::expected<ComRef<IWICBitmapFrameDecode>, std::string> first_frame(std::span<const std::uint8_t> bytes,
                                                                     ComRef<IWICImagingFactory>& factory) {
  // The apartment is kept for the thread; a thread already in another one still works.
  (void)CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  if (bytes.size() > std::numeric_limits<DWORD>::max())
    return tl::unexpected(std::string("picture too large"));
  HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IWICImagingFactory, factory.put_void());
  if (FAILED(hr)) return tl::unexpected(hr_text(hr));
  ComRef<IWICStream> stream;
  if (FAILED(hr = factory->CreateStream(stream.put()))) return tl::unexpected(hr_text(hr));
  if (FAILED(hr = stream->InitializeFromMemory(const_cast<BYTE*>(bytes.data()),
                                               static_cast<DWORD>(bytes.size()))))
    return tl::unexpected(hr_text(hr));
  ComRef<IWICBitmapDecoder> decoder;
  if (FAILED(hr = factory->CreateDecoderFromStream(stream.get(), nullptr, WICDecodeMetadataCacheOnDemand,
                                                   decoder.put())))
    return tl::unexpected(hr_text(hr));
  ComRef<IWICBitmapFrameDecode> frame;
  if (FAILED(hr = decoder->GetFrame(0, frame.put()))) return tl::unexpected(hr_text(hr));
  return frame;
}

}  // namespace

tl::expected<std::pair<std::uint32_t, std::uint32_t>, std::string> webp_size(
    std::span<const std::uint8_t> bytes) {
  ComRef<IWICImagingFactory> factory;
  auto frame = first_frame(bytes, factory);
  if (!frame) return tl::unexpected(frame.error());
  UINT w = 0, h = 0;
  if (HRESULT hr = (*frame)->GetSize(&w, &h); FAILED(hr)) return tl::unexpected(hr_text(hr));
  if (w == 0 || h == 0) return tl::unexpected(std::string("WebP picture without a size"));
  return std::pair<std::uint32_t, std::uint32_t>{w, h};
}

tl::expected<WebpPicture, std::string> decode_webp(std::span<const std::uint8_t> bytes) {
  ComRef<IWICImagingFactory> factory;
  auto frame = first_frame(bytes, factory);
  if (!frame) return tl::unexpected(frame.error());
  ComRef<IWICBitmapSource> rgba;
  HRESULT hr = WICConvertBitmapSource(GUID_WICPixelFormat32bppRGBA, frame->get(), rgba.put());
  if (FAILED(hr)) return tl::unexpected(hr_text(hr));
  UINT w = 0, h = 0;
  if (FAILED(hr = rgba->GetSize(&w, &h))) return tl::unexpected(hr_text(hr));
  if (w == 0 || h == 0 || std::uint64_t{w} * h * 4 > std::numeric_limits<UINT>::max())
    return tl::unexpected(std::string("WebP picture of an unusable size"));
  WebpPicture p;
  p.width = w;
  p.height = h;
  p.rgba.resize(std::size_t{w} * h * 4);
  if (FAILED(hr = rgba->CopyPixels(nullptr, w * 4, static_cast<UINT>(p.rgba.size()), p.rgba.data())))
    return tl::unexpected(hr_text(hr));
  return p;
}

}  // namespace talvoro::os
