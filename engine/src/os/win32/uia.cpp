// The one file that defines the UI Automation interface ids.
#include <windows.h>

#include <initguid.h>

#include <oleauto.h>
#include <propidl.h>
#include <uiautomation.h>

#include <string>

#include "base/utf.h"
#include "os/uia.h"
#include "os/win32/com_ref.h"
#include "os/win32/uia_patterns.h"

// propsys exports these; mingw's propvarutil.h does not declare them.
extern "C" {
HRESULT WINAPI VariantToPropVariant(const VARIANT* var, PROPVARIANT* prop);
HRESULT WINAPI PropVariantToBSTR(REFPROPVARIANT prop, BSTR* out);
HRESULT WINAPI VariantToInt32(REFVARIANT var, LONG* out);
HRESULT WINAPI VariantToBoolean(REFVARIANT var, BOOL* out);
}

namespace talvoro::os::uia {

namespace {

using win32::ComRef;

// Copies the text and leaves ownership of b with the caller, who still has to free it. The length
// comes from SysStringLen and not from a scan for a terminator, so a text with an embedded null is
// taken whole. A null BSTR is a legal empty string in COM and gives "".
std::string bstr_text(BSTR b) {
  if (!b) return {};
  return utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(b), SysStringLen(b)));
}

// Owns a VARIANT for one scope. VariantClear releases whatever it holds, such as a BSTR or a
// SAFEARRAY, on early returns too. Copying is deleted because a bitwise copy would make two
// destructors release the same string or array.
struct Variant {
  VARIANT v;
  Variant() { VariantInit(&v); }
  ~Variant() { VariantClear(&v); }
  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;
};

// The message of a failure: the error information's description, else the system's text.
std::string failure_message(HRESULT hr) {
  // GetErrorInfo hands over the calling thread's error object and clears it. This has to run on
  // the thread that saw the failure, before another COM call can replace the object.
  ComRef<IErrorInfo> info;
  // With no error object waiting, GetErrorInfo returns S_FALSE, which SUCCEEDED would accept, so
  // the test is for S_OK exactly.
  if (GetErrorInfo(0, info.put()) == S_OK && info) {
    BSTR description = nullptr;
    if (SUCCEEDED(info->GetDescription(&description)) && description) {
      std::string text = bstr_text(description);
      SysFreeString(description);
      // An empty description falls through to the system's text for the code.
      if (!text.empty()) return text;
    }
  }
  wchar_t* buffer = nullptr;
  // With ALLOCATE_BUFFER the function stores a pointer to memory of its own, so the argument is
  // really the address of buffer, hence the cast, and the memory goes back through LocalFree.
  // IGNORE_INSERTS is needed because no arguments are passed for placeholders such as %1. The
  // count n leaves out the terminator.
  DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      DWORD(hr), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (n && buffer) text = utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(buffer), n));
  if (buffer) LocalFree(buffer);
  return text;
}

// Keeps the exact code, so a success other than S_OK stays visible: S_FALSE gives code 1 with an
// empty message. On failure it consumes the thread's error information, so call it straight after
// the failing call and once per failure.
ComStatus status_of(HRESULT hr) {
  if (SUCCEEDED(hr)) return ComStatus{std::int32_t(hr), {}};
  return ComStatus{std::int32_t(hr), failure_message(hr)};
}

// A failed read's error information is fetched and dropped, so it cannot leak into a later message.
void drop_error_info() {
  // Fetching is what clears the thread's slot; the object itself is released unread when info goes
  // out of scope.
  ComRef<IErrorInfo> info;
  GetErrorInfo(0, info.put());
}

// A text a COM getter hands back as a BSTR; absent, with the error information dropped, when the
// call fails.
template <typename Get>
std::optional<std::string> bstr_result(Get get) {
  // A call that succeeds but leaves b null gives an empty string, not an absent one. Absent stands
  // for a failed call alone.
  BSTR b = nullptr;
  if (FAILED(get(&b))) {
    drop_error_info();
    return std::nullopt;
  }
  std::string text = bstr_text(b);
  SysFreeString(b);
  return text;
}

// Goes through a PROPVARIANT because the conversion to BSTR is offered for that type. It converts
// and does not insist on a string, so a VT_I4 holding 5 comes out as "5". Absent when either
// conversion fails.
std::optional<std::string> variant_text(const VARIANT& v) {
  PROPVARIANT prop;
  PropVariantInit(&prop);
  if (FAILED(VariantToPropVariant(&v, &prop))) return std::nullopt;
  BSTR b = nullptr;
  HRESULT hr = PropVariantToBSTR(prop, &b);
  // The intermediate copy is released before hr is tested, so the failure return does not leak it.
  PropVariantClear(&prop);
  if (FAILED(hr)) return std::nullopt;
  std::string text = bstr_text(b);
  SysFreeString(b);
  return text;
}

// Converts where it can and does not test the type tag, unlike variant_i32_array, which takes one
// exact type.
std::optional<std::int32_t> variant_i32(const VARIANT& v) {
  LONG out = 0;
  if (FAILED(VariantToInt32(v, &out))) return std::nullopt;
  return std::int32_t(out);
}

std::optional<bool> variant_bool(const VARIANT& v) {
  BOOL out = FALSE;
  if (FAILED(VariantToBoolean(v, &out))) return std::nullopt;
  // A BOOL is an int in which every nonzero value means true, so it is compared with FALSE and not
  // with TRUE.
  return out != FALSE;
}

// Accepts one exact type with no conversion, which is what lets SafeArrayGetElement write each
// item into a LONG. One unreadable item makes the whole result absent, since a partial runtime id
// would name a different element. An empty array is absent too, so a present result has at least
// one number.
std::optional<std::vector<std::int32_t>> variant_i32_array(const VARIANT& v) {
  if (v.vt != (VT_I4 | VT_ARRAY) || !v.parray) return std::nullopt;
  // Both bounds are inclusive: 0 and 2 give three items, while an empty array has 0 and -1 and the
  // loop does not run.
  LONG lower = 0, upper = -1;
  if (FAILED(SafeArrayGetLBound(v.parray, 1, &lower)) || FAILED(SafeArrayGetUBound(v.parray, 1, &upper)))
    return std::nullopt;
  std::vector<std::int32_t> out;
  for (LONG i = lower; i <= upper; ++i) {
    LONG item = 0;
    if (FAILED(SafeArrayGetElement(v.parray, &i, &item))) return std::nullopt;
    out.push_back(std::int32_t(item));
  }
  if (out.empty()) return std::nullopt;
  return out;
}

// Maps a pattern interface to its id for ComElement::fetch. The general template has no body, so
// fetching a pattern that lacks a specialization fails to build instead of asking for a wrong
// interface.
template <typename P>
REFIID iid_of();
template <>
REFIID iid_of<IUIAutomationInvokePattern>() {
  return win32::kIidInvokePattern;
}
template <>
REFIID iid_of<IUIAutomationExpandCollapsePattern>() {
  return win32::kIidExpandCollapsePattern;
}
template <>
REFIID iid_of<IUIAutomationSelectionItemPattern>() {
  return win32::kIidSelectionItemPattern;
}
template <>
REFIID iid_of<IUIAutomationTogglePattern>() {
  return win32::kIidTogglePattern;
}
template <>
REFIID iid_of<IUIAutomationScrollItemPattern>() {
  return win32::kIidScrollItemPattern;
}
template <>
REFIID iid_of<IUIAutomationTextPattern>() {
  return win32::kIidTextPattern;
}
// This id and the next come from the system header, given storage by initguid.h at the top, while
// those above come from uia_patterns.h.
template <>
REFIID iid_of<IUIAutomationValuePattern>() {
  return IID_IUIAutomationValuePattern;
}
template <>
REFIID iid_of<IUIAutomationLegacyIAccessiblePattern>() {
  return IID_IUIAutomationLegacyIAccessiblePattern;
}

// Carries a native condition behind the portable Condition type. The member is public because
// ComAutomation casts back to this class to hand the pointer to a search.
class ComCondition final : public Condition {
 public:
  explicit ComCondition(ComRef<IUIAutomationCondition> c) : condition(std::move(c)) {}
  ComRef<IUIAutomationCondition> condition;
};

// Declared early because cached_children needs it, while its body builds ComElement objects and so
// must follow that class.
std::optional<std::vector<ElementRef>> elements_of(IUIAutomationElementArray* array);

// One UI Automation element. The cached_ methods read the snapshot taken with the cache request;
// the current_ methods and the pattern actions ask the live element, so the two can disagree once
// the UI changes. Each override asserts the UIA thread first. An optional result is absent when a
// read fails or the needed pattern is not offered, and the error information is then dropped.
class ComElement final : public Element {
 public:
  explicit ComElement(ComRef<IUIAutomationElement> e) : e_(std::move(e)) {}
  IUIAutomationElement* raw() const { return e_.get(); }

  // Fills the fields one at a time, so a failed read leaves that field unset and the others
  // intact. A property can be read here only if kCachedProperties asked for it when the element
  // was fetched; a new field needs an entry in both places.
  CachedProperties cached_properties() override {
    assert_uia_thread("cached_properties");
    CachedProperties p;
    // The return type is that of the converter, so one lambda serves the text, number, flag and
    // array fields, and nullopt fits them all. A value that arrives but does not convert is absent
    // as well.
    auto read = [&](PROPERTYID id, auto convert) -> decltype(convert(std::declval<VARIANT&>())) {
      Variant v;
      if (FAILED(e_->GetCachedPropertyValue(id, &v.v))) {
        drop_error_info();
        return std::nullopt;
      }
      return convert(v.v);
    };
    auto as_bool = [](const VARIANT& v) { return variant_bool(v); };
    auto as_i32 = [](const VARIANT& v) { return variant_i32(v); };
    auto as_text = [](const VARIANT& v) { return variant_text(v); };
    p.runtime_id = read(UIA_RuntimeIdPropertyId, [](const VARIANT& v) { return variant_i32_array(v); });
    RECT r{};
    if (SUCCEEDED(e_->get_CachedBoundingRectangle(&r)))
      p.bounding_rectangle =
          Rect{std::int32_t(r.left), std::int32_t(r.top), std::int32_t(r.right), std::int32_t(r.bottom)};
    else
      drop_error_info();
    p.control_type = read(UIA_ControlTypePropertyId, as_i32);
    p.name = bstr_result([&](BSTR* b) { return e_->get_CachedName(b); });
    p.has_keyboard_focus = read(UIA_HasKeyboardFocusPropertyId, as_bool);
    p.is_keyboard_focusable = read(UIA_IsKeyboardFocusablePropertyId, as_bool);
    p.is_enabled = read(UIA_IsEnabledPropertyId, as_bool);
    p.class_name = read(UIA_ClassNamePropertyId, as_text);
    p.is_password = read(UIA_IsPasswordPropertyId, as_bool);
    p.is_invoke_pattern_available = read(UIA_IsInvokePatternAvailablePropertyId, as_bool);
    p.is_value_pattern_available = read(UIA_IsValuePatternAvailablePropertyId, as_bool);
    p.value_value = read(UIA_ValueValuePropertyId, as_text);
    p.expand_collapse_state = read(UIA_ExpandCollapseExpandCollapseStatePropertyId, as_i32);
    p.selection_item_is_selected = read(UIA_SelectionItemIsSelectedPropertyId, as_bool);
    p.toggle_state = read(UIA_ToggleToggleStatePropertyId, as_i32);
    p.is_expand_collapse_pattern_available = read(UIA_IsExpandCollapsePatternAvailablePropertyId, as_bool);
    p.is_selection_item_pattern_available = read(UIA_IsSelectionItemPatternAvailablePropertyId, as_bool);
    p.is_toggle_pattern_available = read(UIA_IsTogglePatternAvailablePropertyId, as_bool);
    p.legacy_state = read(UIA_LegacyIAccessibleStatePropertyId, as_i32);
    return p;
  }

  // Walks one level of the cached tree; call it again on a child to go deeper. The children are
  // those the cache request's filter let through.
  std::optional<std::vector<ElementRef>> cached_children() override {
    assert_uia_thread("cached_children");
    ComRef<IUIAutomationElementArray> array;
    if (FAILED(e_->GetCachedChildren(array.put()))) {
      drop_error_info();
      return std::nullopt;
    }
    // Success with a null array means the element has no cached children, which is an empty list
    // and not a failure.
    if (!array) return std::vector<ElementRef>{};
    return elements_of(array.get());
  }

  std::optional<std::string> current_value() override {
    assert_uia_thread("current_value");
    return current_text(UIA_ValueValuePropertyId);
  }

  std::optional<std::string> current_legacy_value() override {
    assert_uia_thread("current_legacy_value");
    return current_text(UIA_LegacyIAccessibleValuePropertyId);
  }

  std::optional<WindowHandle> native_window() override {
    assert_uia_thread("native_window");
    UIA_HWND h = nullptr;
    if (FAILED(e_->get_CurrentNativeWindowHandle(&h))) {
      drop_error_info();
      return std::nullopt;
    }
    // An element without a window of its own reports a null handle, which is treated as absent so
    // that no caller gets a zero handle.
    if (!h) return std::nullopt;
    return WindowHandle(reinterpret_cast<std::uintptr_t>(h));
  }

  // Fetches the live pattern and lets it go at once, without acting on the element. This is the
  // same test the action methods make, but the answer can be outdated by the time one of them
  // runs, so their absent result still has to be handled.
  bool offers(Pattern pattern) override {
    assert_uia_thread("offers");
    switch (pattern) {
      case Pattern::Invoke:
        return bool(fetch<IUIAutomationInvokePattern>(UIA_InvokePatternId));
      case Pattern::Value:
        return bool(fetch<IUIAutomationValuePattern>(UIA_ValuePatternId));
      case Pattern::ExpandCollapse:
        return bool(fetch<IUIAutomationExpandCollapsePattern>(UIA_ExpandCollapsePatternId));
      case Pattern::SelectionItem:
        return bool(fetch<IUIAutomationSelectionItemPattern>(UIA_SelectionItemPatternId));
      case Pattern::Toggle:
        return bool(fetch<IUIAutomationTogglePattern>(UIA_TogglePatternId));
      case Pattern::LegacyIAccessible:
        return bool(fetch<IUIAutomationLegacyIAccessiblePattern>(UIA_LegacyIAccessiblePatternId));
    }
    // Reached only by a value outside the cases above; the switch has no default.
    return false;
  }

  std::optional<ComStatus> invoke() override {
    assert_uia_thread("invoke");
    auto p = fetch<IUIAutomationInvokePattern>(UIA_InvokePatternId);
    // Absent means the pattern is not offered and nothing was called. A status, failed or not,
    // means Invoke was called. The other pattern actions follow the same rule.
    if (!p) return std::nullopt;
    return status_of(p->Invoke());
  }

  std::optional<ComStatus> select() override {
    assert_uia_thread("select");
    auto p = fetch<IUIAutomationSelectionItemPattern>(UIA_SelectionItemPatternId);
    if (!p) return std::nullopt;
    return status_of(p->Select());
  }

  std::optional<ComStatus> toggle() override {
    assert_uia_thread("toggle");
    auto p = fetch<IUIAutomationTogglePattern>(UIA_TogglePatternId);
    if (!p) return std::nullopt;
    return status_of(p->Toggle());
  }

  std::optional<ComStatus> expand_collapse(bool expand) override {
    assert_uia_thread("expand_collapse");
    auto p = fetch<IUIAutomationExpandCollapsePattern>(UIA_ExpandCollapsePatternId);
    if (!p) return std::nullopt;
    return status_of(expand ? p->Expand() : p->Collapse());
  }

  // Replaces the value through the value pattern. The pattern is fetched first, so an element
  // without it costs no string allocation.
  std::optional<ComStatus> set_value(std::string_view text) override {
    assert_uia_thread("set_value");
    auto p = fetch<IUIAutomationValuePattern>(UIA_ValuePatternId);
    if (!p) return std::nullopt;
    std::u16string wide = utf8_to_utf16(text);
    // The length counts UTF-16 units after conversion, not the bytes of text: "é" is two bytes in
    // UTF-8 and one unit here.
    BSTR b = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(wide.data()), UINT(wide.size()));
    HRESULT hr = p->SetValue(b);
    // SetValue only borrows the string, so it is freed here whether the call succeeded or not.
    SysFreeString(b);
    return status_of(hr);
  }

  // Needs the value pattern, whereas current_value reads the value as a property and converts it
  // to text. Absent covers both a missing pattern and a failed read.
  std::optional<std::string> value_pattern_value() override {
    assert_uia_thread("value_pattern_value");
    auto p = fetch<IUIAutomationValuePattern>(UIA_ValuePatternId);
    if (!p) return std::nullopt;
    return bstr_result([&](BSTR* b) { return p->get_CurrentValue(b); });
  }

  std::optional<std::string> legacy_default_action_text() override {
    assert_uia_thread("legacy_default_action_text");
    auto p = fetch<IUIAutomationLegacyIAccessiblePattern>(UIA_LegacyIAccessiblePatternId);
    if (!p) return std::nullopt;
    return bstr_result([&](BSTR* b) { return p->get_CurrentDefaultAction(b); });
  }

  std::optional<ComStatus> legacy_do_default_action() override {
    assert_uia_thread("legacy_do_default_action");
    auto p = fetch<IUIAutomationLegacyIAccessiblePattern>(UIA_LegacyIAccessiblePatternId);
    if (!p) return std::nullopt;
    return status_of(p->DoDefaultAction());
  }

  // Focus belongs to the element itself and needs no pattern, so there is always a status to
  // return.
  ComStatus set_focus() override {
    assert_uia_thread("set_focus");
    return status_of(e_->SetFocus());
  }

  std::optional<bool> current_is_offscreen() override {
    assert_uia_thread("current_is_offscreen");
    BOOL offscreen = FALSE;
    if (FAILED(e_->get_CurrentIsOffscreen(&offscreen))) {
      drop_error_info();
      return std::nullopt;
    }
    return offscreen != FALSE;
  }

  std::optional<ComStatus> scroll_into_view() override {
    assert_uia_thread("scroll_into_view");
    auto p = fetch<IUIAutomationScrollItemPattern>(UIA_ScrollItemPatternId);
    if (!p) return std::nullopt;
    return status_of(p->ScrollIntoView());
  }

  // The live counterpart of cached_properties, with fewer fields. Each getter is a call of its
  // own, so the fields may come from slightly different moments, and an element that vanishes
  // midway leaves the later ones unset.
  CurrentProperties current_properties() override {
    assert_uia_thread("current_properties");
    CurrentProperties p;
    RECT r{};
    if (SUCCEEDED(e_->get_CurrentBoundingRectangle(&r)))
      p.bounding_rectangle =
          Rect{std::int32_t(r.left), std::int32_t(r.top), std::int32_t(r.right), std::int32_t(r.bottom)};
    else
      drop_error_info();
    CONTROLTYPEID type = 0;
    if (SUCCEEDED(e_->get_CurrentControlType(&type)))
      p.control_type = std::int32_t(type);
    else
      drop_error_info();
    p.name = bstr_result([&](BSTR* b) { return e_->get_CurrentName(b); });
    // Shared by the two reads below. It is looked at only after a successful call has written it,
    // so the focus answer cannot pass for the enabled one.
    BOOL flag = FALSE;
    if (SUCCEEDED(e_->get_CurrentHasKeyboardFocus(&flag)))
      p.has_keyboard_focus = flag != FALSE;
    else
      drop_error_info();
    if (SUCCEEDED(e_->get_CurrentIsEnabled(&flag)))
      p.is_enabled = flag != FALSE;
    else
      drop_error_info();
    int pid = 0;
    if (SUCCEEDED(e_->get_CurrentProcessId(&pid)))
      p.process_id = std::uint32_t(pid);
    else
      drop_error_info();
    return p;
  }

  // Absent means the answer is unknown, either for want of the pattern or after a failed read; do
  // not treat it as writable.
  std::optional<bool> value_read_only() override {
    assert_uia_thread("value_read_only");
    auto p = fetch<IUIAutomationValuePattern>(UIA_ValuePatternId);
    if (!p) return std::nullopt;
    BOOL read_only = FALSE;
    if (FAILED(p->get_CurrentIsReadOnly(&read_only))) {
      drop_error_info();
      return std::nullopt;
    }
    return read_only != FALSE;
  }

  // Defined below ComTextPattern, which it constructs.
  std::unique_ptr<TextPattern> text_pattern() override;

  std::optional<std::string> current_name() override {
    assert_uia_thread("current_name");
    return bstr_result([&](BSTR* b) { return e_->get_CurrentName(b); });
  }

 private:
  // Asks the live element for a pattern. P selects the interface id and id the pattern, and the
  // two must belong together, because the pointer is written untyped through put_void. A pattern
  // that is not supported can come back as success with a null pointer, so both outcomes end in an
  // empty reference.
  template <typename P>
  ComRef<P> fetch(PATTERNID id) {
    ComRef<P> p;
    if (FAILED(e_->GetCurrentPatternAs(id, iid_of<P>(), p.put_void())) || !p) {
      drop_error_info();
      p.reset();
    }
    return p;
  }

  std::optional<std::string> current_text(PROPERTYID id) {
    Variant v;
    if (FAILED(e_->GetCurrentPropertyValue(id, &v.v))) {
      drop_error_info();
      return std::nullopt;
    }
    return variant_text(v.v);
  }

  // Not null: the code that wraps an element checks the pointer first, and the methods here use it
  // without a test.
  ComRef<IUIAutomationElement> e_;
};

// The elements of an array, those that cannot be fetched left out; absent when its length cannot
// be read.
std::optional<std::vector<ElementRef>> elements_of(IUIAutomationElementArray* array) {
  // Positions in the result need not match those in the array: if the second of three elements
  // cannot be fetched, the result has two and the third sits at index 1.
  int count = 0;
  if (FAILED(array->get_Length(&count))) {
    drop_error_info();
    return std::nullopt;
  }
  std::vector<ElementRef> out;
  for (int i = 0; i < count; ++i) {
    ComRef<IUIAutomationElement> e;
    if (SUCCEEDED(array->GetElement(i, e.put())) && e)
      out.push_back(std::make_shared<ComElement>(std::move(e)));
    else
      drop_error_info();
  }
  return out;
}

// GetText of a range; absent when it fails.
std::optional<std::string> range_text(IUIAutomationTextRange* range, std::int32_t max_length) {
  return bstr_result([&](BSTR* b) { return range->GetText(max_length, b); });
}

// Reads text through a text pattern. It holds its own reference to the pattern, so it does not
// depend on the ComElement that made it staying alive. Both methods obtain a range first and then
// its text, and are absent if either step fails.
class ComTextPattern final : public TextPattern {
 public:
  explicit ComTextPattern(ComRef<IUIAutomationTextPattern> p) : p_(std::move(p)) {}

  std::optional<std::string> document_text(std::int32_t max_length) override {
    assert_uia_thread("document_text");
    ComRef<IUIAutomationTextRange> range;
    if (FAILED(p_->get_DocumentRange(range.put())) || !range) {
      drop_error_info();
      return std::nullopt;
    }
    return range_text(range.get(), max_length);
  }

  std::optional<std::string> child_text(Element& child, std::int32_t max_length) override {
    assert_uia_thread("child_text");
    ComRef<IUIAutomationTextRange> range;
    // The cast is unchecked, so child must be a ComElement. It should also lie inside the element
    // this pattern came from, or no range is found for it.
    if (FAILED(p_->RangeFromChild(static_cast<ComElement&>(child).raw(), range.put())) || !range) {
      drop_error_info();
      return std::nullopt;
    }
    return range_text(range.get(), max_length);
  }

 private:
  ComRef<IUIAutomationTextPattern> p_;
};

// Null, not an empty object, when the element offers no text pattern.
std::unique_ptr<TextPattern> ComElement::text_pattern() {
  assert_uia_thread("text_pattern");
  auto p = fetch<IUIAutomationTextPattern>(UIA_TextPatternId);
  if (!p) return nullptr;
  return std::make_unique<ComTextPattern>(std::move(p));
}

// What each cached element carries, matching the reads in cached_properties. An entry missing here
// makes its field come back unset there; an extra one adds work for every element in the subtree.
constexpr PROPERTYID kCachedProperties[] = {
    UIA_RuntimeIdPropertyId,
    UIA_BoundingRectanglePropertyId,
    UIA_ControlTypePropertyId,
    UIA_NamePropertyId,
    UIA_HasKeyboardFocusPropertyId,
    UIA_IsKeyboardFocusablePropertyId,
    UIA_IsEnabledPropertyId,
    UIA_ClassNamePropertyId,
    UIA_IsPasswordPropertyId,
    UIA_IsInvokePatternAvailablePropertyId,
    UIA_IsValuePatternAvailablePropertyId,
    UIA_ValueValuePropertyId,
    UIA_ExpandCollapseExpandCollapseStatePropertyId,
    UIA_SelectionItemIsSelectedPropertyId,
    UIA_ToggleToggleStatePropertyId,
    UIA_IsExpandCollapsePatternAvailablePropertyId,
    UIA_IsSelectionItemPatternAvailablePropertyId,
    UIA_IsTogglePatternAvailablePropertyId,
    UIA_LegacyIAccessibleStatePropertyId,
};

// Creates elements and conditions and runs the searches. Build the cache request before calling
// element_from_window, which passes it on. Elements and conditions given to the searches must come
// from this implementation, because they are cast back without a check.
class ComAutomation final : public Automation {
 public:
  explicit ComAutomation(ComRef<IUIAutomation> a) : a_(std::move(a)) {}

  // The timeouts belong to the later IUIAutomation2 interface, so the object is asked for it and
  // false is returned where it is lacking.
  bool set_timeouts(std::uint32_t connection_ms, std::uint32_t transaction_ms) override {
    assert_uia_thread("set_timeouts");
    ComRef<IUIAutomation2> a2;
    if (FAILED(a_->QueryInterface(IID_IUIAutomation2, a2.put_void())) || !a2) {
      drop_error_info();
      return false;
    }
    bool ok = SUCCEEDED(a2->put_ConnectionTimeout(connection_ms));
    // The call stands left of && so that it runs even when the first setter failed. False can
    // therefore mean that one of the two timeouts was applied.
    ok = SUCCEEDED(a2->put_TransactionTimeout(transaction_ms)) && ok;
    if (!ok) drop_error_info();
    return ok;
  }

  // Describes what a later fetch brings along: the listed properties for the window's whole
  // subtree, limited to control view elements that are not offscreen. Getting all this in one
  // fetch spares a call for each property of each element.
  ComStatus build_cache_request() override {
    assert_uia_thread("build_cache_request");
    ComRef<IUIAutomationCacheRequest> request;
    HRESULT hr = a_->CreateCacheRequest(request.put());
    if (FAILED(hr)) return status_of(hr);
    for (PROPERTYID id : kCachedProperties)
      if (FAILED(hr = request->AddProperty(id))) return status_of(hr);
    // Subtree scope covers the element and its descendants at every depth, which is what lets
    // cached_children be followed down the tree.
    if (FAILED(hr = request->put_TreeScope(TreeScope_SubTree))) return status_of(hr);
    Variant not_offscreen;
    // The condition compares IsOffscreen with false. A VT_BOOL takes the 16-bit VARIANT_FALSE, not
    // the Win32 FALSE.
    not_offscreen.v.vt = VT_BOOL;
    not_offscreen.v.boolVal = VARIANT_FALSE;
    ComRef<IUIAutomationCondition> onscreen, control_view, both;
    if (FAILED(hr = a_->CreatePropertyCondition(UIA_IsOffscreenPropertyId, not_offscreen.v, onscreen.put())))
      return status_of(hr);
    if (FAILED(hr = a_->get_ControlViewCondition(control_view.put()))) return status_of(hr);
    if (FAILED(hr = a_->CreateAndCondition(control_view.get(), onscreen.get(), both.put())))
      return status_of(hr);
    if (FAILED(hr = request->put_TreeFilter(both.get()))) return status_of(hr);
    // Stored only once every step has succeeded, so a failure above leaves any earlier request in
    // use.
    cache_request_ = std::move(request);
    return ComStatus{};
  }

  // Fetches the window's element and its filtered subtree in one call. The cached reads on the
  // result depend on cache_request_. A failed call and a missing element both give null.
  ElementRef element_from_window(WindowHandle window) override {
    assert_uia_thread("element_from_window");
    ComRef<IUIAutomationElement> root;
    HRESULT hr = a_->ElementFromHandleBuildCache(reinterpret_cast<UIA_HWND>(window.value),
                                                 cache_request_.get(), root.put());
    if (FAILED(hr) || !root) {
      drop_error_info();
      return nullptr;
    }
    return std::make_shared<ComElement>(std::move(root));
  }

  // Matches elements that have exactly this name and are list items as well. Null when it cannot
  // be built, so test the result before passing it by reference to a search.
  std::unique_ptr<Condition> list_item_condition(std::string_view name) override {
    assert_uia_thread("list_item_condition");
    std::u16string wide = utf8_to_utf16(name);
    Variant by_name, by_type;
    by_name.v.vt = VT_BSTR;
    // by_name owns this string and frees it at the end of the scope, on the failure return too.
    by_name.v.bstrVal = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(wide.data()), UINT(wide.size()));
    by_type.v.vt = VT_I4;
    by_type.v.lVal = kListItemType;
    ComRef<IUIAutomationCondition> name_condition, type_condition, both;
    // The order matters: || stops at the first failure, so the two parts are joined only when both
    // exist.
    if (FAILED(a_->CreatePropertyCondition(UIA_NamePropertyId, by_name.v, name_condition.put())) ||
        FAILED(a_->CreatePropertyCondition(UIA_ControlTypePropertyId, by_type.v, type_condition.put())) ||
        FAILED(a_->CreateAndCondition(name_condition.get(), type_condition.get(), both.put())) || !both) {
      drop_error_info();
      return nullptr;
    }
    return std::make_unique<ComCondition>(std::move(both));
  }

  // Looser than list_item_condition: the text may stand anywhere in the name, and the control type
  // is not considered.
  std::unique_ptr<Condition> name_contains_condition(std::string_view text) override {
    assert_uia_thread("name_contains_condition");
    std::u16string wide = utf8_to_utf16(text);
    Variant by_name;
    by_name.v.vt = VT_BSTR;
    by_name.v.bstrVal = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(wide.data()), UINT(wide.size()));
    // Ignore case (1) and match a substring (2, Windows 10 1809 and later).
    constexpr auto kFlags = static_cast<PropertyConditionFlags>(1 | 2);
    ComRef<IUIAutomationCondition> condition;
    if (FAILED(a_->CreatePropertyConditionEx(UIA_NamePropertyId, by_name.v, kFlags, condition.put())) ||
        !condition) {
      drop_error_info();
      return nullptr;
    }
    return std::make_unique<ComCondition>(std::move(condition));
  }

  // Searches below root, so root itself is never the result. FindFirst takes no cache request;
  // read what it finds through the current_ methods. No match and a failed search both give null.
  ElementRef find_first_descendant(Element& root, const Condition& condition) override {
    assert_uia_thread("find_first_descendant");
    ComRef<IUIAutomationElement> found;
    HRESULT hr = static_cast<ComElement&>(root).raw()->FindFirst(
        TreeScope_Descendants, static_cast<const ComCondition&>(condition).condition.get(), found.put());
    if (FAILED(hr) || !found) {
      drop_error_info();
      return nullptr;
    }
    return std::make_shared<ComElement>(std::move(found));
  }

  // An empty list stands for no match and for failure alike. Use find_all_descendants where the
  // difference matters.
  std::vector<ElementRef> find_all_of_type(Element& root, std::int32_t control_type) override {
    assert_uia_thread("find_all_of_type");
    std::vector<ElementRef> out;
    Variant type;
    type.v.vt = VT_I4;
    type.v.lVal = control_type;
    ComRef<IUIAutomationCondition> condition;
    ComRef<IUIAutomationElementArray> array;
    if (FAILED(a_->CreatePropertyCondition(UIA_ControlTypePropertyId, type.v, condition.put())) ||
        FAILED(static_cast<ComElement&>(root).raw()->FindAll(TreeScope_Descendants, condition.get(),
                                                             array.put())) ||
        !array) {
      drop_error_info();
      return out;
    }
    // Nothing has been added to out at this point, so an unreadable length also gives an empty
    // list.
    return elements_of(array.get()).value_or(std::move(out));
  }

  // Asks for the focus of the whole desktop, so the element may belong to any process or window.
  ElementRef focused_element() override {
    assert_uia_thread("focused_element");
    ComRef<IUIAutomationElement> e;
    if (FAILED(a_->GetFocusedElement(e.put())) || !e) {
      drop_error_info();
      return nullptr;
    }
    return std::make_shared<ComElement>(std::move(e));
  }

  std::unique_ptr<Condition> main_landmark_condition() override {
    assert_uia_thread("main_landmark_condition");
    // UIA_LandmarkTypePropertyId and UIA_MainLandmarkTypeId (Windows 10 1703 and later).
    constexpr PROPERTYID kLandmarkType = 30157;
    constexpr LONG kMainLandmark = 80002;
    Variant main;
    main.v.vt = VT_I4;
    main.v.lVal = kMainLandmark;
    ComRef<IUIAutomationCondition> condition;
    if (FAILED(a_->CreatePropertyCondition(kLandmarkType, main.v, condition.put())) || !condition) {
      drop_error_info();
      return nullptr;
    }
    return std::make_unique<ComCondition>(std::move(condition));
  }

  // Keeps failure apart from no match: absent when the search or the reading of its length fails,
  // an empty list when nothing fits.
  std::optional<std::vector<ElementRef>> find_all_descendants(Element& root,
                                                              const Condition& condition) override {
    assert_uia_thread("find_all_descendants");
    ComRef<IUIAutomationElementArray> array;
    if (FAILED(static_cast<ComElement&>(root).raw()->FindAll(
            TreeScope_Descendants, static_cast<const ComCondition&>(condition).condition.get(),
            array.put())) ||
        !array) {
      drop_error_info();
      return std::nullopt;
    }
    return elements_of(array.get());
  }

 private:
  ComRef<IUIAutomation> a_;
  // Empty until build_cache_request first succeeds.
  ComRef<IUIAutomationCacheRequest> cache_request_;
};

}  // namespace

// Sets up COM on the UIA thread and returns the entry object, or the status of the step that
// failed.
tl::expected<std::unique_ptr<Automation>, ComStatus> create_automation() {
  assert_uia_thread("create_automation");
  // COM has to be initialized on this thread before CoCreateInstance. A repeated call on the same
  // thread is harmless.
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);  // the apartment is never left
  ComRef<IUIAutomation> automation;
  // The newer class is created but asked for the base interface; it also implements
  // IUIAutomation2, which set_timeouts looks for.
  HRESULT hr = CoCreateInstance(CLSID_CUIAutomation8, nullptr, CLSCTX_INPROC_SERVER, IID_IUIAutomation,
                                automation.put_void());
  if (FAILED(hr)) return tl::unexpected(status_of(hr));
  // Success with a null pointer is turned into an error, so a returned Automation always has an
  // object behind it.
  if (!automation) return tl::unexpected(status_of(E_POINTER));
  return std::unique_ptr<Automation>(std::make_unique<ComAutomation>(std::move(automation)));
}

}  // namespace talvoro::os::uia
