#include "os/audio.h"

namespace talvoro::os {

const char* sample_format_name(SampleFormat format) {
  switch (format) {
    case SampleFormat::I8:
      return "I8";
    case SampleFormat::I16:
      return "I16";
    case SampleFormat::I32:
      return "I32";
    case SampleFormat::I64:
      return "I64";
    case SampleFormat::U8:
      return "U8";
    case SampleFormat::U16:
      return "U16";
    case SampleFormat::U32:
      return "U32";
    case SampleFormat::U64:
      return "U64";
    case SampleFormat::F32:
      return "F32";
    case SampleFormat::F64:
      return "F64";
  }
  return "";
}

std::size_t sample_format_bytes(SampleFormat format) {
  switch (format) {
    case SampleFormat::I8:
    case SampleFormat::U8:
      return 1;
    case SampleFormat::I16:
    case SampleFormat::U16:
      return 2;
    case SampleFormat::I32:
    case SampleFormat::U32:
    case SampleFormat::F32:
      return 4;
    case SampleFormat::I64:
    case SampleFormat::U64:
    case SampleFormat::F64:
      return 8;
  }
  return 1;
}

std::string audio_failure_text(const AudioFailure& failure) {
  switch (failure.fault) {
    case AudioFault::DeviceNotAvailable:
      return "The requested device is no longer available. For example, it has been unplugged.";
    case AudioFault::StreamTypeNotSupported:
      return "The requested stream type is not supported by the device.";
    case AudioFault::StreamConfigNotSupported:
      return "The requested stream configuration is not supported by the device.";
    case AudioFault::InvalidArgument:
      return "The requested device does not support this capability (invalid argument)";
    case AudioFault::StreamIdOverflow:
      return "Adding a new stream ID would cause an overflow";
    case AudioFault::Backend:
      return "A backend-specific error has occurred: " + failure.description;
  }
  return "";
}

}  // namespace talvoro::os
