/*
 * Supplies the pattern interfaces and ids with which uia.cpp fetches and calls UI Automation
 * patterns. Calls go by vtable position, not by name, so the order of the methods is part of the
 * contract: one may be added after the last, in the interface's true order, but none may be moved,
 * dropped or inserted. ComElement::fetch pairs an interface with its id, and the two must agree,
 * since the returned pointer is not checked against the type.
 */
#pragma once
// Wine's UI Automation header only forward-declares these four pattern interfaces. Declared here
// from the public interface documentation: each inherits IUnknown, and only the leading methods
// we call are listed (a vtable prefix).

#include <oaidl.h>
#include <unknwn.h>

struct IUIAutomationInvokePattern : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke() = 0;
};

// IUnknown fills slots 0 to 2, so Expand is slot 3 and Collapse slot 4. Swapping them would still
// build, but each would do the other's work.
struct IUIAutomationExpandCollapsePattern : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Expand() = 0;
  virtual HRESULT STDMETHODCALLTYPE Collapse() = 0;
};

struct IUIAutomationSelectionItemPattern : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Select() = 0;
};

struct IUIAutomationTogglePattern : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Toggle() = 0;
};

struct IUIAutomationScrollItemPattern : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE ScrollIntoView() = 0;
};

// Wine declares neither of these two; a text range is only ever received, never asked for.
struct IUIAutomationTextRange : public IUnknown {
  // Only GetText is called. The nine methods before it hold its place at slot 12, so they must
  // stay although nothing uses them.
  virtual HRESULT STDMETHODCALLTYPE Clone(IUIAutomationTextRange** range) = 0;
  virtual HRESULT STDMETHODCALLTYPE Compare(IUIAutomationTextRange* range, BOOL* same) = 0;
  // The enumeration parameters are declared as int, which has the same size and so keeps the
  // call's layout.
  virtual HRESULT STDMETHODCALLTYPE CompareEndpoints(int endpoint, IUIAutomationTextRange* range, int target,
                                                     int* compared) = 0;
  virtual HRESULT STDMETHODCALLTYPE ExpandToEnclosingUnit(int unit) = 0;
  virtual HRESULT STDMETHODCALLTYPE FindAttribute(int attribute, VARIANT value, BOOL backward,
                                                  IUIAutomationTextRange** found) = 0;
  virtual HRESULT STDMETHODCALLTYPE FindText(BSTR text, BOOL backward, BOOL ignore_case,
                                             IUIAutomationTextRange** found) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetAttributeValue(int attribute, VARIANT* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetBoundingRectangles(SAFEARRAY** rectangles) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetEnclosingElement(IUnknown** element) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetText(int max_length, BSTR* text) = 0;
};

// RangeFromChild at slot 4 and get_DocumentRange at slot 7 are the ones in use; the others keep
// the positions right.
struct IUIAutomationTextPattern : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE RangeFromPoint(POINT point, IUIAutomationTextRange** range) = 0;
  // The child is an IUIAutomationElement.
  virtual HRESULT STDMETHODCALLTYPE RangeFromChild(IUnknown* child, IUIAutomationTextRange** range) = 0;
  // The ranges arrive as a collection, typed here as plain IUnknown because no collection
  // interface is declared.
  virtual HRESULT STDMETHODCALLTYPE GetSelection(IUnknown** ranges) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetVisibleRanges(IUnknown** ranges) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_DocumentRange(IUIAutomationTextRange** range) = 0;
};

namespace talvoro::os::win32 {

// Being inline constexpr, these have static storage, so iid_of can return references to them.
inline constexpr GUID kIidInvokePattern = {
    0xfb377fbe, 0x8ea6, 0x46d5, {0x9c, 0x73, 0x64, 0x99, 0x64, 0x2d, 0x30, 0x59}};
inline constexpr GUID kIidExpandCollapsePattern = {
    0x619be086, 0x1f4e, 0x4ee4, {0xba, 0xfa, 0x21, 0x01, 0x28, 0x73, 0x87, 0x30}};
inline constexpr GUID kIidSelectionItemPattern = {
    0xa8efa66a, 0x0fda, 0x421a, {0x91, 0x94, 0x38, 0x02, 0x1f, 0x35, 0x78, 0xea}};
inline constexpr GUID kIidTogglePattern = {
    0x94cf8058, 0x9b8d, 0x4ab9, {0x8b, 0xfd, 0x4c, 0xd0, 0xa3, 0x3c, 0x8c, 0x70}};
inline constexpr GUID kIidScrollItemPattern = {
    0xb488300f, 0xd015, 0x4f19, {0x9c, 0x29, 0xbb, 0x59, 0x5e, 0x36, 0x45, 0xef}};
inline constexpr GUID kIidTextPattern = {
    0x32eba289, 0x3583, 0x42c9, {0x9c, 0x59, 0x3b, 0x6d, 0x9a, 0x1e, 0x9b, 0x6a}};

}  // namespace talvoro::os::win32
