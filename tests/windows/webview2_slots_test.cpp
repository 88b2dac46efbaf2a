// The host's own declarations of the web view runtime's interfaces against the runtime's
// published layout: every method the host calls sits in the runtime's vtable slot, and every
// interface has the runtime's IID. A wrong slot calls another method; a wrong IID fails only
// on a real runtime.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/windows/webview2.h"

namespace trovix::webview2 {
namespace {

// GCC's ABI keeps a pointer to a virtual member function as 1 + the byte offset of its entry.
template <class Method>
std::ptrdiff_t slot(Method method) {
  // Such a pointer is two words in this ABI, the function part and an adjustment of `this`. A
  // compiler that lays it out in another size stops here instead of giving meaningless slots.
  static_assert(sizeof(Method) == 2 * sizeof(std::ptrdiff_t));
  std::ptrdiff_t raw;
  // A member pointer can't be cast to an integer, so its first word is copied out as bytes. The
  // adjustment in the second word plays no part in the slot.
  std::memcpy(&raw, &method, sizeof raw);
  // With 8-byte pointers, the entry at byte offset 24 is kept as 25, and (25 - 1) / 8 gives slot
  // 3. A method that isn't virtual is kept as its plain address, normally even, and gives -1,
  // which matches no expected slot.
  return raw % 2 == 1 ? (raw - 1) / static_cast<std::ptrdiff_t>(sizeof(void*)) : -1;
}

std::string text(const GUID& id) {
  // The text takes 36 characters and its end mark, so 40 are enough.
  char out[40];
  // The first three fields are printed as numbers and the last eight as single bytes, with a dash
  // after the second. The hex digits are lower case, so the expected IIDs must be written in lower
  // case too.
  std::snprintf(out, sizeof out, "%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", id.Data1, id.Data2, id.Data3,
                id.Data4[0], id.Data4[1], id.Data4[2], id.Data4[3], id.Data4[4], id.Data4[5], id.Data4[6], id.Data4[7]);
  return out;
}

// Makes one row of the table below: the name for the failure message, the slot worked out from the
// host's declaration, and the published one. Taking the address needs a method that is public and
// not overloaded.
#define SLOT(interface, method, expected) {#interface "::" #method, slot(&interface::method), expected}

// A method's slot depends on all the methods declared before it, including those the host doesn't
// call, so removing or reordering one shifts everything after it. Slots 0 to 2 belong to IUnknown,
// which is why an interface's first own method is expected at 3.
TEST(WebView2Layout, EveryMethodTheHostCallsSitsInTheRuntimesSlot) {
  // The expected numbers come from the runtime's layout and not from the host's header. When a row
  // fails, the declaration is what has to change. The settings show the pattern: each setter sits
  // one slot after its getter, so the setters fall on 4, 6, 8 and so on.
  const struct {
    const char* method;
    std::ptrdiff_t declared;
    std::ptrdiff_t expected;
  } slots[] = {
      SLOT(ICoreWebView2Environment, CreateCoreWebView2Controller, 3),
      SLOT(ICoreWebView2Environment, CreateWebResourceResponse, 4),
      SLOT(ICoreWebView2Controller, put_IsVisible, 4),
      SLOT(ICoreWebView2Controller, put_Bounds, 6),
      SLOT(ICoreWebView2Controller, MoveFocus, 12),
      SLOT(ICoreWebView2Controller, NotifyParentWindowPositionChanged, 23),
      SLOT(ICoreWebView2Controller, Close, 24),
      SLOT(ICoreWebView2Controller, get_CoreWebView2, 25),
      SLOT(ICoreWebView2, get_Settings, 3),
      SLOT(ICoreWebView2, Navigate, 5),
      SLOT(ICoreWebView2, add_NavigationStarting, 7),
      SLOT(ICoreWebView2, add_ProcessFailed, 25),
      SLOT(ICoreWebView2, AddScriptToExecuteOnDocumentCreated, 27),
      SLOT(ICoreWebView2, Reload, 31),
      SLOT(ICoreWebView2, PostWebMessageAsJson, 32),
      SLOT(ICoreWebView2, add_WebMessageReceived, 34),
      SLOT(ICoreWebView2, get_BrowserProcessId, 37),
      SLOT(ICoreWebView2, add_NewWindowRequested, 44),
      SLOT(ICoreWebView2, add_WebResourceRequested, 55),
      SLOT(ICoreWebView2, AddWebResourceRequestedFilter, 57),
      SLOT(ICoreWebView2Settings, put_IsScriptEnabled, 4),
      SLOT(ICoreWebView2Settings, put_IsWebMessageEnabled, 6),
      SLOT(ICoreWebView2Settings, put_AreDefaultScriptDialogsEnabled, 8),
      SLOT(ICoreWebView2Settings, put_IsStatusBarEnabled, 10),
      SLOT(ICoreWebView2Settings, put_AreDevToolsEnabled, 12),
      SLOT(ICoreWebView2Settings, put_AreDefaultContextMenusEnabled, 14),
      SLOT(ICoreWebView2Settings, put_AreHostObjectsAllowed, 16),
      SLOT(ICoreWebView2Settings, put_IsZoomControlEnabled, 18),
      SLOT(ICoreWebView2WebResourceRequestedEventArgs, get_Request, 3),
      SLOT(ICoreWebView2WebResourceRequestedEventArgs, put_Response, 5),
      SLOT(ICoreWebView2WebResourceRequest, get_Uri, 3),
      SLOT(ICoreWebView2WebMessageReceivedEventArgs, get_Source, 3),
      SLOT(ICoreWebView2WebMessageReceivedEventArgs, TryGetWebMessageAsString, 5),
      SLOT(ICoreWebView2NavigationStartingEventArgs, get_Uri, 3),
      SLOT(ICoreWebView2NavigationStartingEventArgs, put_Cancel, 8),
      SLOT(ICoreWebView2NewWindowRequestedEventArgs, put_Handled, 6),
      SLOT(ICoreWebView2ProcessFailedEventArgs, get_ProcessFailedKind, 3),
      SLOT(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, Invoke, 3),
      SLOT(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, Invoke, 3),
      SLOT(ICoreWebView2WebMessageReceivedEventHandler, Invoke, 3),
      SLOT(ICoreWebView2WebResourceRequestedEventHandler, Invoke, 3),
      SLOT(ICoreWebView2NavigationStartingEventHandler, Invoke, 3),
      SLOT(ICoreWebView2NewWindowRequestedEventHandler, Invoke, 3),
      SLOT(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, Invoke, 3),
      SLOT(ICoreWebView2ProcessFailedEventHandler, Invoke, 3),
  };
  // EXPECT carries on after a mismatch, so one misplaced declaration shows up as the whole run of
  // methods it moved.
  for (const auto& s : slots) EXPECT_EQ(s.declared, s.expected) << s.method;
}

// Like SLOT, but the declared value is the interface's static IID turned into text, so that a
// failure prints two readable IDs.
#define IID_OF(interface, expected) {#interface, text(interface::IID), expected}

// The IID is what QueryInterface compares, and the slot test can't notice a wrong one. The
// response and the script handler have a row only here, so their slots are not covered above.
TEST(WebView2Layout, EveryInterfaceHasTheRuntimesIid) {
  const struct {
    const char* name;
    // A std::string, so that EXPECT_EQ compares the characters; two char pointers would be
    // compared by address.
    std::string declared;
    const char* expected;
  } iids[] = {
      IID_OF(ICoreWebView2Environment, "b96d755e-0319-4e92-a296-23436f46a1fc"),
      IID_OF(ICoreWebView2Controller, "4d00c0d1-9434-4eb6-8078-8697a560334f"),
      IID_OF(ICoreWebView2, "76eceacb-0462-4d94-ac83-423a6793775e"),
      IID_OF(ICoreWebView2Settings, "e562e4f0-d7fa-43ac-8d71-c05150499f00"),
      IID_OF(ICoreWebView2WebResourceRequestedEventArgs, "453e667f-12c7-49d4-be6d-ddbe7956f57a"),
      IID_OF(ICoreWebView2WebResourceRequest, "97055cd4-512c-4264-8b5f-e3f446cea6a5"),
      IID_OF(ICoreWebView2WebResourceResponse, "aafcc94f-fa27-48fd-97df-830ef75aaec9"),
      IID_OF(ICoreWebView2WebMessageReceivedEventArgs, "0f99a40c-e962-4207-9e92-e3d542eff849"),
      IID_OF(ICoreWebView2NavigationStartingEventArgs, "5b495469-e119-438a-9b18-7604f25f2e49"),
      IID_OF(ICoreWebView2NewWindowRequestedEventArgs, "34acb11c-fc37-4418-9132-f9c21d1eafb9"),
      IID_OF(ICoreWebView2ProcessFailedEventArgs, "8155a9a4-1474-4a86-8cae-151b0fa6b8ca"),
      IID_OF(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, "4e8a3389-c9d8-4bd2-b6b5-124fee6cc14d"),
      IID_OF(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, "6c4819f3-c9b7-4260-8127-c9f5bde7f68c"),
      IID_OF(ICoreWebView2WebMessageReceivedEventHandler, "57213f19-00e6-49fa-8e07-898ea01ecbd2"),
      IID_OF(ICoreWebView2WebResourceRequestedEventHandler, "ab00b74c-15f1-4646-80e8-e76341d25d71"),
      IID_OF(ICoreWebView2NavigationStartingEventHandler, "9adbe429-f36d-432b-9ddc-f8881fbd76e3"),
      IID_OF(ICoreWebView2NewWindowRequestedEventHandler, "d4c185fe-c81c-4989-97af-2d3fa7ab5651"),
      IID_OF(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, "b99369f3-9b11-47b5-bc6f-8e7895fcea17"),
      IID_OF(ICoreWebView2ExecuteScriptCompletedHandler, "49511172-cc67-4bca-9923-137112f4c4cc"),
      IID_OF(ICoreWebView2ProcessFailedEventHandler, "79e0aea4-990b-42d9-aa1d-0fcc2e5bc7f1"),
  };
  for (const auto& i : iids) EXPECT_EQ(i.declared, i.expected) << i.name;
}

}  // namespace
}  // namespace trovix::webview2
