// WASAPI in shared mode: the endpoints of the capture flow, the mix format as the default
// configuration, and an event-driven capture thread per stream.

#include "os/audio.h"

#include <initguid.h>
#include <windows.h>
// initguid before these defines the interface and property ids here.
#include <audioclient.h>
#include <functiondiscoverykeys_devpkey.h>
#include <mmdeviceapi.h>
#include <mmreg.h>

#include <thread>

#include "base/utf.h"
#include "os/thread.h"
#include "os/win32/com_ref.h"
#include "os/win32/unique_handle.h"
#include "os/win32/win_error.h"

namespace talvoro::os {

namespace {

using win32::ComRef;

constexpr REFERENCE_TIME kDefaultBuffer = 0;  // the engine's own period

// The sub-formats of WAVEFORMATEXTENSIBLE: the format tag in the first field of the base GUID
// 0000xxxx-0000-0010-8000-00AA00389B71.
constexpr GUID kSubtypePcm{0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
constexpr GUID kSubtypeIeeeFloat{
    0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

// COM for the calling thread for the length of a call; a thread already in an apartment keeps it.
class ComScope {
 public:
  ComScope() : hr_(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
  ~ComScope() {
    if (SUCCEEDED(hr_)) CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;

 private:
  HRESULT hr_;
};

AudioFailure failure_of(HRESULT hr) {
  switch (hr) {
    case AUDCLNT_E_DEVICE_INVALIDATED:
    case AUDCLNT_E_SERVICE_NOT_RUNNING:
      return {AudioFault::DeviceNotAvailable, ""};
    case AUDCLNT_E_UNSUPPORTED_FORMAT:
      return {AudioFault::StreamConfigNotSupported, ""};
    case E_INVALIDARG:
      return {AudioFault::InvalidArgument, ""};
    default:
      return {AudioFault::Backend, win_error_message(static_cast<DWORD>(hr))};
  }
}

ComRef<IMMDeviceEnumerator> enumerator() {
  ComRef<IMMDeviceEnumerator> e;
  if (FAILED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                              __uuidof(IMMDeviceEnumerator), e.put_void())))
    e.reset();
  return e;
}

ComRef<IMMDevice> device_of(const AudioDevice& device) {
  ComRef<IMMDevice> d;
  ComRef<IMMDeviceEnumerator> e = enumerator();
  if (!e) return d;
  const std::u16string id = utf8_to_utf16(device.id);
  if (FAILED(e->GetDevice(reinterpret_cast<LPCWSTR>(id.c_str()), d.put()))) d.reset();
  return d;
}

std::optional<std::string> id_of(IMMDevice* d) {
  LPWSTR id = nullptr;
  if (FAILED(d->GetId(&id)) || !id) return std::nullopt;
  std::string out = utf16_to_utf8(reinterpret_cast<const char16_t*>(id));
  CoTaskMemFree(id);
  return out;
}

AudioResult<ComRef<IAudioClient>> client_of(const AudioDevice& device) {
  ComRef<IMMDevice> d = device_of(device);
  if (!d) return tl::unexpected(AudioFailure{AudioFault::DeviceNotAvailable, ""});
  ComRef<IAudioClient> client;
  const HRESULT hr = d->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, client.put_void());
  if (FAILED(hr)) return tl::unexpected(failure_of(hr));
  return client;
}

struct MixFormat {
  WAVEFORMATEX* format = nullptr;
  ~MixFormat() { CoTaskMemFree(format); }
};

std::optional<SampleFormat> format_of(const WAVEFORMATEX& f) {
  WORD tag = f.wFormatTag;
  if (tag == WAVE_FORMAT_EXTENSIBLE && f.cbSize >= 22) {
    const auto& ext = reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(f);
    if (IsEqualGUID(ext.SubFormat, kSubtypePcm))
      tag = WAVE_FORMAT_PCM;
    else if (IsEqualGUID(ext.SubFormat, kSubtypeIeeeFloat))
      tag = WAVE_FORMAT_IEEE_FLOAT;
    else
      return std::nullopt;
  }
  if (tag == WAVE_FORMAT_IEEE_FLOAT) {
    if (f.wBitsPerSample == 32) return SampleFormat::F32;
    if (f.wBitsPerSample == 64) return SampleFormat::F64;
    return std::nullopt;
  }
  if (tag != WAVE_FORMAT_PCM) return std::nullopt;
  switch (f.wBitsPerSample) {
    case 8:
      return SampleFormat::U8;
    case 16:
      return SampleFormat::I16;
    case 32:
      return SampleFormat::I32;
    case 64:
      return SampleFormat::I64;
    default:
      return std::nullopt;
  }
}

class WasapiStream : public AudioStream {
 public:
  WasapiStream(ComRef<IAudioClient> client, ComRef<IAudioCaptureClient> capture, win32::UniqueHandle ready,
               std::uint16_t channels, AudioBlockCallback on_block, AudioErrorCallback on_error)
      : client_(std::move(client)),
        capture_(std::move(capture)),
        ready_(std::move(ready)),
        stop_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
        channels_(channels),
        on_block_(std::move(on_block)),
        on_error_(std::move(on_error)) {}
  ~WasapiStream() override {
    if (stop_) SetEvent(stop_.get());
    if (thread_.joinable()) thread_.join();
    if (started_) client_->Stop();
  }

  AudioResult<void> start() override {
    if (!stop_) return tl::unexpected(AudioFailure{AudioFault::Backend, win_error_message(GetLastError())});
    const HRESULT hr = client_->Start();
    if (FAILED(hr)) return tl::unexpected(failure_of(hr));
    started_ = true;
    thread_ = std::thread([this] { run(); });
    return {};
  }

 private:
  void run() {
    set_current_thread_name("audio-capture");
    ComScope com;
    const HANDLE waits[2] = {stop_.get(), ready_.get()};
    for (;;) {
      const DWORD w = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
      if (w != WAIT_OBJECT_0 + 1) return;
      for (;;) {
        UINT32 packet = 0;
        HRESULT hr = capture_->GetNextPacketSize(&packet);
        if (FAILED(hr)) return fail(hr);
        if (packet == 0) break;
        BYTE* data = nullptr;
        UINT32 frames = 0;
        DWORD flags = 0;
        hr = capture_->GetBuffer(&data, &frames, &flags, nullptr, nullptr);
        if (FAILED(hr)) return fail(hr);
        const std::size_t values = static_cast<std::size_t>(frames) * channels_;
        if (values > 0) {
          if (flags & AUDCLNT_BUFFERFLAGS_SILENT) {
            silence_.assign(values * 8, 0);  // room for the widest format
            on_block_(silence_.data(), values);
          } else {
            on_block_(data, values);
          }
        }
        hr = capture_->ReleaseBuffer(frames);
        if (FAILED(hr)) return fail(hr);
      }
    }
  }
  void fail(HRESULT hr) {
    AudioFailure f = failure_of(hr);
    if (f.fault != AudioFault::DeviceNotAvailable)
      f = {AudioFault::Backend, win_error_message(static_cast<DWORD>(hr))};
    on_error_(f);
  }

  ComRef<IAudioClient> client_;
  ComRef<IAudioCaptureClient> capture_;
  win32::UniqueHandle ready_;
  win32::UniqueHandle stop_;
  std::uint16_t channels_;
  AudioBlockCallback on_block_;
  AudioErrorCallback on_error_;
  std::vector<std::uint8_t> silence_;
  bool started_ = false;
  std::thread thread_;
};

}  // namespace

AudioResult<std::vector<AudioDevice>> list_input_devices() {
  ComScope com;
  ComRef<IMMDeviceEnumerator> e = enumerator();
  if (!e) return tl::unexpected(AudioFailure{AudioFault::Backend, "no device enumerator"});
  ComRef<IMMDeviceCollection> all;
  HRESULT hr = e->EnumAudioEndpoints(eCapture, DEVICE_STATE_ACTIVE, all.put());
  if (FAILED(hr)) return tl::unexpected(failure_of(hr));
  UINT count = 0;
  hr = all->GetCount(&count);
  if (FAILED(hr)) return tl::unexpected(failure_of(hr));
  std::vector<AudioDevice> out;
  for (UINT i = 0; i < count; ++i) {
    ComRef<IMMDevice> d;
    if (FAILED(all->Item(i, d.put()))) continue;
    if (std::optional<std::string> id = id_of(d.get())) out.push_back(AudioDevice{*id});
  }
  return out;
}

std::optional<AudioDevice> default_input_device() {
  ComScope com;
  ComRef<IMMDeviceEnumerator> e = enumerator();
  if (!e) return std::nullopt;
  ComRef<IMMDevice> d;
  if (FAILED(e->GetDefaultAudioEndpoint(eCapture, eConsole, d.put()))) return std::nullopt;
  std::optional<std::string> id = id_of(d.get());
  if (!id) return std::nullopt;
  return AudioDevice{*id};
}

std::optional<std::string> audio_device_name(const AudioDevice& device) {
  ComScope com;
  ComRef<IMMDevice> d = device_of(device);
  if (!d) return std::nullopt;
  ComRef<IPropertyStore> props;
  if (FAILED(d->OpenPropertyStore(STGM_READ, props.put()))) return std::nullopt;
  PROPVARIANT v;
  PropVariantInit(&v);
  std::optional<std::string> name;
  if (SUCCEEDED(props->GetValue(PKEY_Device_FriendlyName, &v)) && v.vt == VT_LPWSTR && v.pwszVal)
    name = utf16_to_utf8(reinterpret_cast<const char16_t*>(v.pwszVal));
  PropVariantClear(&v);
  return name;
}

AudioResult<AudioConfig> default_input_config(const AudioDevice& device) {
  ComScope com;
  AudioResult<ComRef<IAudioClient>> client = client_of(device);
  if (!client) return tl::unexpected(client.error());
  MixFormat mix;
  const HRESULT hr = (*client)->GetMixFormat(&mix.format);
  if (FAILED(hr)) return tl::unexpected(failure_of(hr));
  std::optional<SampleFormat> format = format_of(*mix.format);
  if (!format) return tl::unexpected(AudioFailure{AudioFault::StreamTypeNotSupported, ""});
  return AudioConfig{mix.format->nChannels, mix.format->nSamplesPerSec, *format};
}

AudioResult<std::unique_ptr<AudioStream>> build_input_stream(const AudioDevice& device,
                                                             const AudioConfig& config,
                                                             AudioBlockCallback on_block,
                                                             AudioErrorCallback on_error) {
  ComScope com;
  AudioResult<ComRef<IAudioClient>> client = client_of(device);
  if (!client) return tl::unexpected(client.error());
  MixFormat mix;
  HRESULT hr = (*client)->GetMixFormat(&mix.format);
  if (FAILED(hr)) return tl::unexpected(failure_of(hr));
  // Shared mode takes the mix format only; a configuration that is not it is refused here.
  const std::optional<SampleFormat> format = format_of(*mix.format);
  if (!format || *format != config.format || mix.format->nChannels != config.channels ||
      mix.format->nSamplesPerSec != config.sample_rate)
    return tl::unexpected(AudioFailure{AudioFault::StreamConfigNotSupported, ""});
  hr = (*client)->Initialize(AUDCLNT_SHAREMODE_SHARED, AUDCLNT_STREAMFLAGS_EVENTCALLBACK, kDefaultBuffer, 0,
                             mix.format, nullptr);
  if (FAILED(hr)) return tl::unexpected(failure_of(hr));
  win32::UniqueHandle ready(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  if (!ready) return tl::unexpected(AudioFailure{AudioFault::Backend, win_error_message(GetLastError())});
  hr = (*client)->SetEventHandle(ready.get());
  if (FAILED(hr)) return tl::unexpected(failure_of(hr));
  ComRef<IAudioCaptureClient> capture;
  hr = (*client)->GetService(__uuidof(IAudioCaptureClient), capture.put_void());
  if (FAILED(hr)) return tl::unexpected(failure_of(hr));
  return std::make_unique<WasapiStream>(std::move(*client), std::move(capture), std::move(ready),
                                        config.channels, std::move(on_block), std::move(on_error));
}

}  // namespace talvoro::os
