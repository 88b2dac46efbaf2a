/*
 * Declares the binary contract between the host and the web view runtime, so calls go through
 * vtables laid out by declaration order alone. Control starts with an environment, which creates a
 * controller asynchronously; the controller hands out the view, and the view gives its settings
 * and takes event handlers. The runtime calls a handler's Invoke with an arguments object, through
 * which the host reads the event and sets its answer. Methods the host has no use for still stand
 * here, because removing or reordering one would shift every later slot.
 */
#pragma once
// The web view runtime's COM interfaces, as far as the host uses them: each with its IID and
// every method up to the last one called, in vtable order. No virtual destructor: it would add
// slots. Handlers are implemented by us; everything else comes from the runtime.

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <objidl.h>
#include <unknwn.h>

namespace trovix::webview2 {

// Identifies one registration: an add_ method fills it in and the matching remove_ method takes it
// back by value. Its layout must stay a single 64-bit integer.
struct EventToken {
  INT64 value;
};

// One IID from its text form, at compile time.
constexpr GUID make_iid(unsigned long a, unsigned short b, unsigned short c, unsigned long long d) {
  // The last eight bytes are taken from the highest down, so the order matches the written form on
  // a little-endian machine too: a29623436f46a1fc gives 0xa2, 0x96 and so on to 0xfc.
  return GUID{a, b, c,
              {static_cast<unsigned char>(d >> 56), static_cast<unsigned char>(d >> 48),
               static_cast<unsigned char>(d >> 40), static_cast<unsigned char>(d >> 32),
               static_cast<unsigned char>(d >> 24), static_cast<unsigned char>(d >> 16),
               static_cast<unsigned char>(d >> 8), static_cast<unsigned char>(d)}};
}

// Pasting 0x in front lets the parts be written as bare hex digits, and 0319 is read as hex rather
// than octal. The last part needs ULL because it fills 64 bits.
#define TROVIX_IID(a, b, c, d) static constexpr GUID IID = make_iid(0x##a, 0x##b, 0x##c, 0x##d##ULL)
// The calling convention is part of the contract: on 32-bit x86 a mismatch would corrupt the
// stack.
#define TROVIX_METHOD virtual HRESULT STDMETHODCALLTYPE

// Named ahead because the interfaces point at each other and at handlers further down. An
// incomplete type is enough for a pointer, which is why ICoreWebView2HttpRequestHeaders needs no
// definition.
struct ICoreWebView2;
struct ICoreWebView2Controller;
struct ICoreWebView2Environment;
struct ICoreWebView2Settings;
struct ICoreWebView2WebResourceRequest;
struct ICoreWebView2WebResourceResponse;
struct ICoreWebView2HttpRequestHeaders;
struct ICoreWebView2HttpResponseHeaders;
struct ICoreWebView2Deferral;
struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler;
struct ICoreWebView2WebMessageReceivedEventHandler;
struct ICoreWebView2WebResourceRequestedEventHandler;
struct ICoreWebView2NavigationStartingEventHandler;
struct ICoreWebView2NewWindowRequestedEventHandler;
struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler;
struct ICoreWebView2ExecuteScriptCompletedHandler;
struct ICoreWebView2ProcessFailedEventHandler;

// The root object: it makes controllers and the responses that answer intercepted requests.
// IUnknown takes slots 0 to 2, so the first method declared in each interface here is slot 3.
struct ICoreWebView2Environment : IUnknown {
  TROVIX_IID(b96d755e, 0319, 4e92, a29623436f46a1fc);
  // Returns before the controller exists; the outcome arrives later in the handler, on the thread
  // that made the call, which must keep pumping messages.
  TROVIX_METHOD CreateCoreWebView2Controller(HWND parent,
                                             ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) = 0;
  // `headers` is one raw text with a "Name: value" line per header, so a list of ResponseHeader
  // must be joined first. The response comes back with a reference the caller releases.
  TROVIX_METHOD CreateWebResourceResponse(IStream* content, int status_code, LPCWSTR reason_phrase,
                                          LPCWSTR headers, ICoreWebView2WebResourceResponse** response) = 0;
  TROVIX_METHOD get_BrowserVersionString(LPWSTR* version) = 0;
};

// Ties the view to its parent window: size, visibility, focus and lifetime. The host must keep a
// reference for as long as the view is to live.
struct ICoreWebView2Controller : IUnknown {
  TROVIX_IID(4d00c0d1, 9434, 4eb6, 80788697a560334f);
  TROVIX_METHOD get_IsVisible(BOOL* visible) = 0;
  TROVIX_METHOD put_IsVisible(BOOL visible) = 0;
  TROVIX_METHOD get_Bounds(RECT* bounds) = 0;
  // The rectangle is relative to the parent's client area. The view does not follow the parent's
  // size by itself, so each resize needs another call.
  TROVIX_METHOD put_Bounds(RECT bounds) = 0;
  TROVIX_METHOD get_ZoomFactor(double* factor) = 0;
  TROVIX_METHOD put_ZoomFactor(double factor) = 0;
  // A handler typed as plain IUnknown* keeps the slot and the argument's size right without
  // declaring the event's own interface. The runtime still expects that interface, so declare it
  // before calling such a method.
  TROVIX_METHOD add_ZoomFactorChanged(IUnknown* handler, EventToken* token) = 0;
  TROVIX_METHOD remove_ZoomFactorChanged(EventToken token) = 0;
  TROVIX_METHOD SetBoundsAndZoomFactor(RECT bounds, double factor) = 0;
  // Enumerations of the runtime are passed as int throughout, which has the same 32-bit size.
  TROVIX_METHOD MoveFocus(int reason) = 0;
  TROVIX_METHOD add_MoveFocusRequested(IUnknown* handler, EventToken* token) = 0;
  TROVIX_METHOD remove_MoveFocusRequested(EventToken token) = 0;
  TROVIX_METHOD add_GotFocus(IUnknown* handler, EventToken* token) = 0;
  TROVIX_METHOD remove_GotFocus(EventToken token) = 0;
  TROVIX_METHOD add_LostFocus(IUnknown* handler, EventToken* token) = 0;
  TROVIX_METHOD remove_LostFocus(EventToken token) = 0;
  TROVIX_METHOD add_AcceleratorKeyPressed(IUnknown* handler, EventToken* token) = 0;
  TROVIX_METHOD remove_AcceleratorKeyPressed(EventToken token) = 0;
  TROVIX_METHOD get_ParentWindow(HWND* parent) = 0;
  TROVIX_METHOD put_ParentWindow(HWND parent) = 0;
  TROVIX_METHOD NotifyParentWindowPositionChanged() = 0;
  // Shuts the view down for good; calls on it fail afterwards, so a new one needs a new
  // controller.
  TROVIX_METHOD Close() = 0;
  // Slot 25, the last one declared. Later methods can be left out because nothing behind them
  // depends on their position.
  TROVIX_METHOD get_CoreWebView2(ICoreWebView2** view) = 0;
};

// The view itself: navigation, scripts, messages and events. Handlers should be added before the
// first Navigate, or early events of that load go unseen.
struct ICoreWebView2 : IUnknown {
  TROVIX_IID(76eceacb, 0462, 4d94, ac83423a6793775e);
  TROVIX_METHOD get_Settings(ICoreWebView2Settings** settings) = 0;
  // Strings returned through LPWSTR* are allocated by the runtime, and the caller frees them with
  // CoTaskMemFree.
  TROVIX_METHOD get_Source(LPWSTR* uri) = 0;
  TROVIX_METHOD Navigate(LPCWSTR uri) = 0;
  TROVIX_METHOD NavigateToString(LPCWSTR html) = 0;
  TROVIX_METHOD add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler, EventToken* token) = 0;
  TROVIX_METHOD remove_NavigationStarting(EventToken token) = 0;
  TROVIX_METHOD add_ContentLoading(IUnknown* handler, EventToken* token) = 0;
  TROVIX_METHOD remove_ContentLoading(EventToken token) = 0;
  TROVIX_METHOD add_SourceChanged(IUnknown* handler, EventToken* token) = 0;
  TROVIX_METHOD remove_SourceChanged(EventToken token) = 0;
  TROVIX_METHOD add_HistoryChanged(IUnknown* handler, EventToken* token) = 0;
  TROVIX_METHOD remove_HistoryChanged(EventToken token) = 0;
  TROVIX_METHOD add_NavigationCompleted(IUnknown* handler, EventToken* token) = 0;
  TROVIX_METHOD remove_NavigationCompleted(EventToken token) = 0;
  // Covers frames inside the page, which add_NavigationStarting does not report. It takes the same
  // handler type, so one implementation can judge both.
  TROVIX_METHOD add_FrameNavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                            EventToken* token) = 0;
  TROVIX_METHOD remove_FrameNavigationStarting(EventToken token) = 0;
  TROVIX_METHOD add_FrameNavigationCompleted(IUnknown* handler, EventToken* token) = 0;
  TROVIX_METHOD remove_FrameNavigationCompleted(EventToken token) = 0;
  TROVIX_METHOD add_ScriptDialogOpening(IUnknown* handler, EventToken* token) = 0;
  TROVIX_METHOD remove_ScriptDialogOpening(EventToken token) = 0;
  TROVIX_METHOD add_PermissionRequested(IUnknown* handler, EventToken* token) = 0;
  TROVIX_METHOD remove_PermissionRequested(EventToken token) = 0;
  TROVIX_METHOD add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler, EventToken* token) = 0;
  TROVIX_METHOD remove_ProcessFailed(EventToken token) = 0;
  // The script runs in each new document before the page's own scripts. Registration is
  // asynchronous: navigating before the handler reports completion can load a page without it.
  TROVIX_METHOD AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) = 0;
  TROVIX_METHOD RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) = 0;
  TROVIX_METHOD ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) = 0;
  TROVIX_METHOD CapturePreview(int format, IStream* image, IUnknown* handler) = 0;
  TROVIX_METHOD Reload() = 0;
  TROVIX_METHOD PostWebMessageAsJson(LPCWSTR json) = 0;
  TROVIX_METHOD PostWebMessageAsString(LPCWSTR text) = 0;
  TROVIX_METHOD add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler, EventToken* token) = 0;
  TROVIX_METHOD remove_WebMessageReceived(EventToken token) = 0;
  TROVIX_METHOD CallDevToolsProtocolMethod(LPCWSTR method, LPCWSTR parameters, IUnknown* handler) = 0;
  TROVIX_METHOD get_BrowserProcessId(UINT32* id) = 0;
  TROVIX_METHOD get_CanGoBack(BOOL* can) = 0;
  TROVIX_METHOD get_CanGoForward(BOOL* can) = 0;
  TROVIX_METHOD GoBack() = 0;
  TROVIX_METHOD GoForward() = 0;
  TROVIX_METHOD GetDevToolsProtocolEventReceiver(LPCWSTR event, IUnknown** receiver) = 0;
  TROVIX_METHOD Stop() = 0;
  TROVIX_METHOD add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler, EventToken* token) = 0;
  TROVIX_METHOD remove_NewWindowRequested(EventToken token) = 0;
  TROVIX_METHOD add_DocumentTitleChanged(IUnknown* handler, EventToken* token) = 0;
  TROVIX_METHOD remove_DocumentTitleChanged(EventToken token) = 0;
  TROVIX_METHOD get_DocumentTitle(LPWSTR* title) = 0;
  TROVIX_METHOD AddHostObjectToScript(LPCWSTR name, VARIANT* object) = 0;
  TROVIX_METHOD RemoveHostObjectFromScript(LPCWSTR name) = 0;
  TROVIX_METHOD OpenDevToolsWindow() = 0;
  TROVIX_METHOD add_ContainsFullScreenElementChanged(IUnknown* handler, EventToken* token) = 0;
  TROVIX_METHOD remove_ContainsFullScreenElementChanged(EventToken token) = 0;
  TROVIX_METHOD get_ContainsFullScreenElement(BOOL* contains) = 0;
  // Raised only for addresses matching a filter set with AddWebResourceRequestedFilter; adding the
  // handler alone intercepts nothing.
  TROVIX_METHOD add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* handler,
                                         EventToken* token) = 0;
  TROVIX_METHOD remove_WebResourceRequested(EventToken token) = 0;
  TROVIX_METHOD AddWebResourceRequestedFilter(LPCWSTR uri, int context) = 0;
};

// Changes take effect at the next navigation, so they belong before the page is loaded. BOOL is a
// 32-bit integer here and must not be replaced by bool.
struct ICoreWebView2Settings : IUnknown {
  TROVIX_IID(e562e4f0, d7fa, 43ac, 8d71c05150499f00);
  TROVIX_METHOD get_IsScriptEnabled(BOOL* on) = 0;
  TROVIX_METHOD put_IsScriptEnabled(BOOL on) = 0;
  TROVIX_METHOD get_IsWebMessageEnabled(BOOL* on) = 0;
  TROVIX_METHOD put_IsWebMessageEnabled(BOOL on) = 0;
  TROVIX_METHOD get_AreDefaultScriptDialogsEnabled(BOOL* on) = 0;
  TROVIX_METHOD put_AreDefaultScriptDialogsEnabled(BOOL on) = 0;
  TROVIX_METHOD get_IsStatusBarEnabled(BOOL* on) = 0;
  TROVIX_METHOD put_IsStatusBarEnabled(BOOL on) = 0;
  TROVIX_METHOD get_AreDevToolsEnabled(BOOL* on) = 0;
  TROVIX_METHOD put_AreDevToolsEnabled(BOOL on) = 0;
  TROVIX_METHOD get_AreDefaultContextMenusEnabled(BOOL* on) = 0;
  TROVIX_METHOD put_AreDefaultContextMenusEnabled(BOOL on) = 0;
  TROVIX_METHOD get_AreHostObjectsAllowed(BOOL* on) = 0;
  TROVIX_METHOD put_AreHostObjectsAllowed(BOOL on) = 0;
  TROVIX_METHOD get_IsZoomControlEnabled(BOOL* on) = 0;
  TROVIX_METHOD put_IsZoomControlEnabled(BOOL on) = 0;
};

struct ICoreWebView2WebResourceRequestedEventArgs : IUnknown {
  TROVIX_IID(453e667f, 12c7, 49d4, be6dddbe7956f57a);
  TROVIX_METHOD get_Request(ICoreWebView2WebResourceRequest** request) = 0;
  TROVIX_METHOD get_Response(ICoreWebView2WebResourceResponse** response) = 0;
  // Answers the request in place of the network. If no response is set, the request goes on to the
  // network as usual.
  TROVIX_METHOD put_Response(ICoreWebView2WebResourceResponse* response) = 0;
};

struct ICoreWebView2WebResourceRequest : IUnknown {
  TROVIX_IID(97055cd4, 512c, 4264, 8b5fe3f446cea6a5);
  TROVIX_METHOD get_Uri(LPWSTR* uri) = 0;
};

// Needs no methods of its own here: it is made by CreateWebResourceResponse and handed to
// put_Response.
struct ICoreWebView2WebResourceResponse : IUnknown {
  TROVIX_IID(aafcc94f, fa27, 48fd, 97df830ef75aaec9);
};

struct ICoreWebView2WebMessageReceivedEventArgs : IUnknown {
  TROVIX_IID(0f99a40c, e962, 4207, 9e92e3d542eff849);
  // The address of the document that posted the message, which may differ from what the view shows
  // by the time the event is handled.
  TROVIX_METHOD get_Source(LPWSTR* source) = 0;
  TROVIX_METHOD get_WebMessageAsJson(LPWSTR* json) = 0;
  // Fails when the page posted something other than a string, which yields the distinction
  // PageRules::check_call takes as `is_text`.
  TROVIX_METHOD TryGetWebMessageAsString(LPWSTR* text) = 0;
};

struct ICoreWebView2NavigationStartingEventArgs : IUnknown {
  TROVIX_IID(5b495469, e119, 438a, 9b187604f25f2e49);
  TROVIX_METHOD get_Uri(LPWSTR* uri) = 0;
  TROVIX_METHOD get_IsUserInitiated(BOOL* user) = 0;
  // A redirect raises the event again with its new address, so each hop can be judged and not just
  // the first.
  TROVIX_METHOD get_IsRedirected(BOOL* redirected) = 0;
  TROVIX_METHOD get_RequestHeaders(ICoreWebView2HttpRequestHeaders** headers) = 0;
  TROVIX_METHOD get_Cancel(BOOL* cancel) = 0;
  // Must be set before Invoke returns; TRUE stops the navigation and leaves the current document
  // in place.
  TROVIX_METHOD put_Cancel(BOOL cancel) = 0;
};

struct ICoreWebView2NewWindowRequestedEventArgs : IUnknown {
  TROVIX_IID(34acb11c, fc37, 4418, 9132f9c21d1eafb9);
  TROVIX_METHOD get_Uri(LPWSTR* uri) = 0;
  TROVIX_METHOD put_NewWindow(ICoreWebView2* window) = 0;
  TROVIX_METHOD get_NewWindow(ICoreWebView2** window) = 0;
  // TRUE without put_NewWindow suppresses the window; left FALSE, the runtime opens a popup of its
  // own.
  TROVIX_METHOD put_Handled(BOOL handled) = 0;
};

struct ICoreWebView2ProcessFailedEventArgs : IUnknown {
  TROVIX_IID(8155a9a4, 1474, 4a86, 8cae151b0fa6b8ca);
  // Tells an ended browser process, after which the view must be created anew, from an ended page
  // process, where a reload is enough. The two budgets in view_recovery.h follow the same
  // division.
  TROVIX_METHOD get_ProcessFailedKind(int* kind) = 0;
};

// Handlers: implemented by the host.
struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler : IUnknown {
  TROVIX_IID(4e8a3389, c9d8, 4bd2, b6b5124fee6cc14d);
  // No interface here takes this handler; it goes to the function that creates the environment. On
  // failure `environment` is null, so test `result` first.
  TROVIX_METHOD Invoke(HRESULT result, ICoreWebView2Environment* environment) = 0;
};

struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler : IUnknown {
  TROVIX_IID(6c4819f3, c9b7, 4260, 8127c9f5bde7f68c);
  // The controller is only lent for the call: without an AddRef it is released, and the view with
  // it, once Invoke returns.
  TROVIX_METHOD Invoke(HRESULT result, ICoreWebView2Controller* controller) = 0;
};

struct ICoreWebView2WebMessageReceivedEventHandler : IUnknown {
  TROVIX_IID(57213f19, 00e6, 49fa, 8e07898ea01ecbd2);
  // `sender` and `args` are borrowed as well. The runtime holds its own reference to the handler,
  // so its lifetime must follow the reference count.
  TROVIX_METHOD Invoke(ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args) = 0;
};

struct ICoreWebView2WebResourceRequestedEventHandler : IUnknown {
  TROVIX_IID(ab00b74c, 15f1, 4646, 80e8e76341d25d71);
  TROVIX_METHOD Invoke(ICoreWebView2* sender, ICoreWebView2WebResourceRequestedEventArgs* args) = 0;
};

struct ICoreWebView2NavigationStartingEventHandler : IUnknown {
  TROVIX_IID(9adbe429, f36d, 432b, 9ddcf8881fbd76e3);
  TROVIX_METHOD Invoke(ICoreWebView2* sender, ICoreWebView2NavigationStartingEventArgs* args) = 0;
};

struct ICoreWebView2NewWindowRequestedEventHandler : IUnknown {
  TROVIX_IID(d4c185fe, c81c, 4989, 97af2d3fa7ab5651);
  TROVIX_METHOD Invoke(ICoreWebView2* sender, ICoreWebView2NewWindowRequestedEventArgs* args) = 0;
};

struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler : IUnknown {
  TROVIX_IID(b99369f3, 9b11, 47b5, bc6f8e7895fcea17);
  // `id` is what RemoveScriptToExecuteOnDocumentCreated takes; copy it if needed later, as the
  // text is valid only during the call.
  TROVIX_METHOD Invoke(HRESULT result, LPCWSTR id) = 0;
};

struct ICoreWebView2ExecuteScriptCompletedHandler : IUnknown {
  TROVIX_IID(49511172, cc67, 4bca, 9923137112f4c4cc);
  // `json` is the script's value as JSON text, so a string arrives quoted and undefined arrives as
  // null.
  TROVIX_METHOD Invoke(HRESULT result, LPCWSTR json) = 0;
};

struct ICoreWebView2ProcessFailedEventHandler : IUnknown {
  TROVIX_IID(79e0aea4, 990b, 42d9, aa1d0fcc2e5bc7f1);
  TROVIX_METHOD Invoke(ICoreWebView2* sender, ICoreWebView2ProcessFailedEventArgs* args) = 0;
};

#undef TROVIX_METHOD
#undef TROVIX_IID

}  // namespace trovix::webview2
