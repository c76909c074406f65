#pragma once
// The Windows Runtime interfaces of text recognition, declared for the ABI as the public
// documentation gives them (interface ids and method order): mingw-w64 has no headers for
// Windows.Media.Ocr, Windows.Graphics.Imaging, Windows.Globalization or the DataWriter. Methods
// this program never calls keep their slot under a placeholder name.

#include <inspectable.h>
#include <windows.h>
#include <winstring.h>

namespace talvoro::os::win32::abi {

// Windows.Foundation.Rect.
struct WinRect {
  float x, y, width, height;
};

// Windows.Foundation.AsyncStatus.
enum AsyncStatusValue : INT32 { kAsyncStarted = 0, kAsyncCompleted = 1, kAsyncCanceled = 2, kAsyncError = 3 };
// Windows.Graphics.Imaging.BitmapPixelFormat.Bgra8 and BitmapAlphaMode.Premultiplied.
inline constexpr INT32 kPixelFormatBgra8 = 87;
inline constexpr INT32 kAlphaPremultiplied = 0;

// Windows.Globalization.ILanguage
inline constexpr GUID IID_ILanguage = {
    0xea79a752, 0xf7c2, 0x4265, {0xb1, 0xbd, 0xc4, 0xde, 0xc4, 0xe4, 0xf0, 0x80}};
struct ILanguage : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_LanguageTag(HSTRING* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_DisplayName(HSTRING* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_NativeName(HSTRING* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Script(HSTRING* value) = 0;
};

// Windows.Globalization.ILanguageFactory
inline constexpr GUID IID_ILanguageFactory = {
    0x9b0252ac, 0x0c27, 0x44f8, {0xb7, 0x92, 0x97, 0x93, 0xfb, 0x66, 0xc6, 0x3e}};
struct ILanguageFactory : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE CreateLanguage(HSTRING tag, ILanguage** value) = 0;
};

// Windows.Foundation.Collections.IVectorView<T> for a runtime class T.
template <typename T>
struct IVectorView : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE GetAt(UINT32 index, T** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Size(UINT32* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE IndexOf(T* value, UINT32* index, boolean* found) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMany(UINT32 start, UINT32 capacity, T** items, UINT32* count) = 0;
};

// Windows.Media.Ocr.IOcrWord
inline constexpr GUID IID_IOcrWord = {
    0x3c2a477a, 0x5cd9, 0x3525, {0xba, 0x2a, 0x23, 0xd1, 0xe0, 0xa6, 0x8a, 0x1d}};
struct IOcrWord : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_BoundingRect(WinRect* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Text(HSTRING* value) = 0;
};

// Windows.Media.Ocr.IOcrLine
inline constexpr GUID IID_IOcrLine = {
    0x0043a16f, 0xe31f, 0x3a24, {0x89, 0x9c, 0xd4, 0x44, 0xbd, 0x08, 0x81, 0x24}};
struct IOcrLine : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_Words(IVectorView<IOcrWord>** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Text(HSTRING* value) = 0;
};

// Windows.Media.Ocr.IOcrResult
inline constexpr GUID IID_IOcrResult = {
    0x9bd235b2, 0x175b, 0x3d6a, {0x92, 0xe2, 0x38, 0x8c, 0x20, 0x6e, 0x2f, 0x63}};
struct IOcrResult : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_Lines(IVectorView<IOcrLine>** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_TextAngle(IInspectable** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Text(HSTRING* value) = 0;
};

struct IOcrResultOperation;

// Windows.Foundation.AsyncOperationCompletedHandler<Windows.Media.Ocr.OcrResult>; the id is the
// one derived from the parameterized type's signature.
inline constexpr GUID IID_IOcrResultCompletedHandler = {
    0x989c1371, 0x444a, 0x5e7e, {0xb1, 0x97, 0x9e, 0xaa, 0xf9, 0xd2, 0x82, 0x9a}};
struct IOcrResultCompletedHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(IOcrResultOperation* operation, INT32 status) = 0;
};

// Windows.Foundation.IAsyncOperation<Windows.Media.Ocr.OcrResult>
inline constexpr GUID IID_IOcrResultOperation = {
    0xc7d7118e, 0xae36, 0x59c0, {0xac, 0x76, 0x7b, 0xad, 0xee, 0x71, 0x1c, 0x8b}};
struct IOcrResultOperation : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE put_Completed(IOcrResultCompletedHandler* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Completed(IOcrResultCompletedHandler** handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetResults(IOcrResult** results) = 0;
};

// Windows.Media.Ocr.IOcrEngine
inline constexpr GUID IID_IOcrEngine = {
    0x5a14bc41, 0x5b76, 0x3140, {0xb6, 0x80, 0x88, 0x25, 0x56, 0x26, 0x83, 0xac}};
struct IOcrEngine : IInspectable {
  // The bitmap is a Windows.Graphics.Imaging.SoftwareBitmap.
  virtual HRESULT STDMETHODCALLTYPE RecognizeAsync(IInspectable* bitmap, IOcrResultOperation** operation) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_RecognizerLanguage(ILanguage** value) = 0;
};

// Windows.Media.Ocr.IOcrEngineStatics
inline constexpr GUID IID_IOcrEngineStatics = {
    0x5bffa85a, 0x3384, 0x3540, {0x99, 0x40, 0x69, 0x91, 0x20, 0xd4, 0x28, 0xa8}};
struct IOcrEngineStatics : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_MaxImageDimension(UINT32* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AvailableRecognizerLanguages(IInspectable** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE IsLanguageSupported(ILanguage* language, boolean* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE TryCreateFromLanguage(ILanguage* language, IOcrEngine** engine) = 0;
  virtual HRESULT STDMETHODCALLTYPE TryCreateFromUserProfileLanguages(IOcrEngine** engine) = 0;
};

// Windows.Graphics.Imaging.ISoftwareBitmapStatics
inline constexpr GUID IID_ISoftwareBitmapStatics = {
    0xdf0385db, 0x672f, 0x4a9d, {0x80, 0x6e, 0xc2, 0x44, 0x2f, 0x34, 0x3e, 0x86}};
struct ISoftwareBitmapStatics : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE Copy(IInspectable* source, IInspectable** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE Convert(IInspectable* source, INT32 format, IInspectable** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE ConvertWithAlpha(IInspectable* source, INT32 format, INT32 alpha,
                                                     IInspectable** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateCopyFromBuffer(IInspectable* buffer, INT32 format, INT32 width,
                                                         INT32 height, IInspectable** value) = 0;
  // The buffer is a Windows.Storage.Streams.IBuffer.
  virtual HRESULT STDMETHODCALLTYPE CreateCopyWithAlphaFromBuffer(IInspectable* buffer, INT32 format,
                                                                  INT32 width, INT32 height, INT32 alpha,
                                                                  IInspectable** value) = 0;
};

// Windows.Storage.Streams.IDataWriter
inline constexpr GUID IID_IDataWriter = {
    0x64b89265, 0xd341, 0x4922, {0xb3, 0x8a, 0xdd, 0x4a, 0xf8, 0x80, 0x8c, 0x4e}};
struct IDataWriter : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_UnstoredBufferLength(UINT32* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_UnicodeEncoding(INT32* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_UnicodeEncoding(INT32 value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ByteOrder(INT32* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ByteOrder(INT32 value) = 0;
  virtual HRESULT STDMETHODCALLTYPE WriteByte(BYTE value) = 0;
  virtual HRESULT STDMETHODCALLTYPE WriteBytes(UINT32 count, const BYTE* value) = 0;
  // WriteBuffer to DetachStream, in order; only DetachBuffer is called.
  virtual HRESULT STDMETHODCALLTYPE slot_write_buffer() = 0;
  virtual HRESULT STDMETHODCALLTYPE slot_write_buffer_range() = 0;
  virtual HRESULT STDMETHODCALLTYPE slot_write_boolean() = 0;
  virtual HRESULT STDMETHODCALLTYPE slot_write_guid() = 0;
  virtual HRESULT STDMETHODCALLTYPE slot_write_int16() = 0;
  virtual HRESULT STDMETHODCALLTYPE slot_write_int32() = 0;
  virtual HRESULT STDMETHODCALLTYPE slot_write_int64() = 0;
  virtual HRESULT STDMETHODCALLTYPE slot_write_uint16() = 0;
  virtual HRESULT STDMETHODCALLTYPE slot_write_uint32() = 0;
  virtual HRESULT STDMETHODCALLTYPE slot_write_uint64() = 0;
  virtual HRESULT STDMETHODCALLTYPE slot_write_single() = 0;
  virtual HRESULT STDMETHODCALLTYPE slot_write_double() = 0;
  virtual HRESULT STDMETHODCALLTYPE slot_write_date_time() = 0;
  virtual HRESULT STDMETHODCALLTYPE slot_write_time_span() = 0;
  virtual HRESULT STDMETHODCALLTYPE slot_write_string() = 0;
  virtual HRESULT STDMETHODCALLTYPE slot_measure_string() = 0;
  virtual HRESULT STDMETHODCALLTYPE slot_store_async() = 0;
  virtual HRESULT STDMETHODCALLTYPE slot_flush_async() = 0;
  virtual HRESULT STDMETHODCALLTYPE DetachBuffer(IInspectable** buffer) = 0;
  virtual HRESULT STDMETHODCALLTYPE slot_detach_stream() = 0;
};

}  // namespace talvoro::os::win32::abi
