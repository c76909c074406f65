#include "os/capture.h"

#include <windows.h>

#include <d3d11.h>
#include <dxgi1_2.h>
#include <wrl/client.h>

#include <fmt/format.h>

#include "base/utf.h"

namespace talvoro::os {

namespace {

using Microsoft::WRL::ComPtr;

// The system's message for a result code followed by the code in hexadecimal, or the code alone.
std::string hresult_text(HRESULT hr) {
  wchar_t* buffer = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(hr), 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
  std::u16string message;
  if (n && buffer) message.assign(reinterpret_cast<const char16_t*>(buffer), n);
  if (buffer) LocalFree(buffer);
  while (!message.empty() && (message.back() == u'\r' || message.back() == u'\n' || message.back() == u' ')) {
    message.pop_back();
  }
  const auto code = static_cast<std::uint32_t>(hr);
  if (message.empty()) return fmt::format("0x{:08X}", code);
  return fmt::format("{} (0x{:08X})", utf16_to_utf8(message), code);
}

CaptureError failed(HRESULT hr) {
  return {static_cast<std::int64_t>(static_cast<std::uint32_t>(hr)), hresult_text(hr)};
}
CaptureError missing(std::string what) {
  return {0, std::move(what)};
}

class DxgiFrameSource final : public FrameSource {
 public:
  ~DxgiFrameSource() override { close(); }

  tl::expected<CaptureSize, CaptureError> open() override {
    close();
    ComPtr<IDXGIFactory1> factory;
    HRESULT hr = CreateDXGIFactory1(IID_IDXGIFactory1, reinterpret_cast<void**>(factory.GetAddressOf()));
    if (FAILED(hr)) return tl::unexpected(failed(hr));
    if (!factory) return tl::unexpected(missing("no DXGI factory"));
    ComPtr<IDXGIAdapter1> adapter;
    hr = factory->EnumAdapters1(0, adapter.GetAddressOf());
    if (FAILED(hr)) return tl::unexpected(failed(hr));
    if (!adapter) return tl::unexpected(missing("no adapter"));
    ComPtr<IDXGIOutput> output;
    hr = adapter->EnumOutputs(0, output.GetAddressOf());
    if (FAILED(hr)) return tl::unexpected(failed(hr));
    if (!output) return tl::unexpected(missing("no output"));
    ComPtr<IDXGIOutput1> output1;
    hr = output.As(&output1);
    if (FAILED(hr)) return tl::unexpected(failed(hr));
    if (!output1) return tl::unexpected(missing("no IDXGIOutput1"));

    ComPtr<ID3D11Device> device;
    ComPtr<ID3D11DeviceContext> context;
    hr = D3D11CreateDevice(adapter.Get(), D3D_DRIVER_TYPE_UNKNOWN, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT,
                           nullptr, 0, D3D11_SDK_VERSION, device.GetAddressOf(), nullptr,
                           context.GetAddressOf());
    if (FAILED(hr)) return tl::unexpected(failed(hr));
    if (!device) return tl::unexpected(missing("no D3D11 device"));
    if (!context) return tl::unexpected(missing("no D3D11 context"));

    ComPtr<IDXGIOutputDuplication> duplication;
    hr = output1->DuplicateOutput(device.Get(), duplication.GetAddressOf());
    if (FAILED(hr)) return tl::unexpected(failed(hr));
    if (!duplication) return tl::unexpected(missing("no output duplication"));
    DXGI_OUTDUPL_DESC desc{};
    duplication->GetDesc(&desc);

    D3D11_TEXTURE2D_DESC td{};
    td.Width = desc.ModeDesc.Width;
    td.Height = desc.ModeDesc.Height;
    td.MipLevels = 1;
    td.ArraySize = 1;
    td.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
    td.SampleDesc.Count = 1;
    td.SampleDesc.Quality = 0;
    td.Usage = D3D11_USAGE_STAGING;
    td.BindFlags = 0;
    td.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    td.MiscFlags = 0;
    ComPtr<ID3D11Texture2D> staging;
    hr = device->CreateTexture2D(&td, nullptr, staging.GetAddressOf());
    if (FAILED(hr)) return tl::unexpected(failed(hr));
    if (!staging) return tl::unexpected(missing("no staging texture"));

    // The factory, adapter, outputs and device go here; the duplication keeps what it needs.
    duplication_ = std::move(duplication);
    context_ = std::move(context);
    staging_ = std::move(staging);
    return CaptureSize{desc.ModeDesc.Width, desc.ModeDesc.Height};
  }

  AcquireResult acquire(std::chrono::milliseconds timeout) override {
    unmap();
    if (!duplication_) return missing("no output duplication");
    DXGI_OUTDUPL_FRAME_INFO info{};
    ComPtr<IDXGIResource> resource;
    HRESULT hr =
        duplication_->AcquireNextFrame(static_cast<UINT>(timeout.count()), &info, resource.GetAddressOf());
    if (hr == DXGI_ERROR_WAIT_TIMEOUT) return AcquireTimeout{};
    if (FAILED(hr)) return failed(hr);
    if (info.LastPresentTime.QuadPart == 0) {
      // Nothing new was drawn (only the pointer moved, for example).
      resource.Reset();
      duplication_->ReleaseFrame();
      return AcquireNoImage{};
    }
    ComPtr<ID3D11Texture2D> texture;
    if (!resource) {
      duplication_->ReleaseFrame();
      return missing("no desktop resource");
    }
    hr = resource.As(&texture);
    if (FAILED(hr) || !texture) {
      resource.Reset();
      duplication_->ReleaseFrame();
      return FAILED(hr) ? failed(hr) : missing("the desktop resource is no texture");
    }
    context_->CopyResource(staging_.Get(), texture.Get());
    texture.Reset();
    resource.Reset();
    duplication_->ReleaseFrame();  // a failure here changes nothing for the copy

    D3D11_MAPPED_SUBRESOURCE mapped{};
    hr = context_->Map(staging_.Get(), 0, D3D11_MAP_READ, 0, &mapped);
    if (FAILED(hr)) return failed(hr);
    mapped_ = true;
    return AcquireImage{static_cast<const std::uint8_t*>(mapped.pData), mapped.RowPitch};
  }

  void release() override { unmap(); }

  void close() override {
    unmap();
    staging_.Reset();
    context_.Reset();
    duplication_.Reset();
  }

 private:
  void unmap() {
    if (mapped_) context_->Unmap(staging_.Get(), 0);
    mapped_ = false;
  }

  ComPtr<IDXGIOutputDuplication> duplication_;
  ComPtr<ID3D11DeviceContext> context_;
  ComPtr<ID3D11Texture2D> staging_;
  bool mapped_ = false;
};

}  // namespace

std::unique_ptr<FrameSource> make_desktop_frame_source(Clock&) {
  // AcquireNextFrame waits in the system.
  return std::make_unique<DxgiFrameSource>();
}

}  // namespace talvoro::os
