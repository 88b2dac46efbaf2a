// The host over Win32 and the WebView2 runtime: the page is served from memory on an https
// origin that never leaves the machine (a web-resource filter answers it), calls and their
// answers travel as web messages carrying an id, and events are web messages too, so they
// reach the page in the order they were sent.

#include <shlwapi.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <vector>

#include "core/log.h"
#include "host/bridge.h"
#include "host/event_queue.h"
#include "host/host.h"
#include "host/page_rules.h"
#include "host/view_recovery.h"
#include "host/window_placement.h"
#include "host/windows/webview2.h"
#include "host/windows/webview2_runtime.h"
#include "platform/launcher.h"
#include "platform/system.h"
#include "platform/windows/wide_text.h"

namespace trovix {
namespace {

using namespace webview2;

constexpr wchar_t WINDOW_CLASS[] = L"TrovixWindow";
constexpr UINT WM_APP_EVENTS = WM_APP + 1;  // the event queue has items
constexpr UINT WM_APP_SETUP = WM_APP + 2;
constexpr UINT WM_APP_CLOSE = WM_APP + 3;
constexpr UINT WM_APP_VIEW_FAILED = WM_APP + 4;   // say failure_ from the loop, not from a runtime callback
constexpr UINT WM_APP_RESTART_VIEW = WM_APP + 5;  // the runtime's browser ended: a new one
constexpr UINT WM_APP_GIVE_UP_PAGE = WM_APP + 6;  // the page ends at every load: say so instead
constexpr UINT_PTR RETRY_TIMER = 1;               // the next try at creating the view
constexpr int COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC = 0;
// How long a restart waits for the old browser to let go of the web view's data folder.
constexpr DWORD BROWSER_EXIT_WAIT_MS = 5000;
constexpr int COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL = 0;
constexpr int COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED = 0;
constexpr int COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED = 1;

// Holds one reference to a COM object.
template <class T>
class Com {
 public:
  Com() = default;
  Com(const Com&) = delete;
  Com& operator=(const Com&) = delete;
  ~Com() { reset(); }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  T** out() {
    reset();
    return &p_;
  }
  void reset(T* with = nullptr) {
    if (with) with->AddRef();
    if (p_) p_->Release();
    p_ = with;
  }

 private:
  T* p_ = nullptr;
};

// A string the runtime hands out, freed with CoTaskMemFree.
class TaskString {
 public:
  ~TaskString() { CoTaskMemFree(p_); }
  LPWSTR* out() { return &p_; }
  std::string text() const { return p_ ? from_wide(p_) : std::string(); }

 private:
  LPWSTR p_ = nullptr;
};

// One of our handlers: Invoke forwards to `call`.
template <class Interface, class... Args>
class Handler final : public Interface {
 public:
  using Call = std::function<HRESULT(Args...)>;
  // The caller owns the one reference it starts with.
  static Interface* make(Call call) { return new Handler(std::move(call)); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, Interface::IID)) {
      *object = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return call_(args...); }

 private:
  explicit Handler(Call call) : call_(std::move(call)) {}
  std::atomic<ULONG> references_{1};
  Call call_;
};

// Registers a handler through `add` and drops our own reference: the runtime keeps it.
template <class Interface, class... Args, class Add>
HRESULT subscribe(Add add, std::function<HRESULT(Args...)> call) {
  Interface* handler = Handler<Interface, Args...>::make(std::move(call));
  EventToken token{};
  const HRESULT added = add(handler, &token);
  handler->Release();
  return added;
}

std::string hresult_text(HRESULT result) { return windows_error_text(static_cast<unsigned long>(result)); }

// The window's icon from its RGBA pixels; none when there are none.
HICON make_icon(const WindowSettings& w) {
  if (w.icon_size <= 0 || w.icon.size() != static_cast<std::size_t>(w.icon_size) * w.icon_size * 4) return nullptr;
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof header;
  header.bV5Width = w.icon_size;
  header.bV5Height = -w.icon_size;  // rows from the top
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  header.bV5RedMask = 0x00ff0000;
  header.bV5GreenMask = 0x0000ff00;
  header.bV5BlueMask = 0x000000ff;
  header.bV5AlphaMask = 0xff000000;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HBITMAP colour = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
  ReleaseDC(nullptr, screen);
  if (!colour) return nullptr;
  auto* out = static_cast<unsigned char*>(bits);
  for (std::size_t i = 0; i < w.icon.size(); i += 4) {  // RGBA to BGRA
    out[i] = w.icon[i + 2];
    out[i + 1] = w.icon[i + 1];
    out[i + 2] = w.icon[i];
    out[i + 3] = w.icon[i + 3];
  }
  HBITMAP mask = CreateBitmap(w.icon_size, w.icon_size, 1, 1, nullptr);
  ICONINFO info{TRUE, 0, 0, mask, colour};
  HICON icon = CreateIconIndirect(&info);
  DeleteObject(mask);
  DeleteObject(colour);
  return icon;
}

// The scale of the system's DPI against 96; 1 where the system gives none.
double dpi_scale(HWND window) {
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  static const auto for_window = reinterpret_cast<GetDpiForWindowFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  UINT dpi = window && for_window ? for_window(window) : 0;
  if (dpi == 0) {
    HDC screen = GetDC(nullptr);
    dpi = static_cast<UINT>(GetDeviceCaps(screen, LOGPIXELSX));
    ReleaseDC(nullptr, screen);
  }
  return dpi > 0 ? dpi / 96.0 : 1.0;
}

// Per-monitor DPI awareness where the system has it (not under wine, nor before Windows 10
// 1703): then the window is sized in the monitor's own pixels.
void become_dpi_aware() {
  using SetContextFn = BOOL(WINAPI*)(HANDLE);
  const auto set = reinterpret_cast<SetContextFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetProcessDpiAwarenessContext")));
  if (set) set(reinterpret_cast<HANDLE>(-4));  // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2
}

// The view is a child window: the frame does not paint over it.
constexpr DWORD STYLE = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;

// The outer size of a window whose client area is `width` x `height` logical pixels.
SIZE outer_size(int width, int height, double scale) {
  RECT r{0, 0, static_cast<LONG>(std::lround(width * scale)), static_cast<LONG>(std::lround(height * scale))};
  AdjustWindowRectEx(&r, STYLE, FALSE, 0);
  return {r.right - r.left, r.bottom - r.top};
}

// This program and its arguments, to start it again.
std::vector<std::string> own_command() {
  std::vector<std::string> command;
  wchar_t path[MAX_PATH * 4];
  const DWORD length = GetModuleFileNameW(nullptr, path, static_cast<DWORD>(std::size(path)));
  command.push_back(from_wide(std::wstring_view(path, length)));
  int count = 0;
  if (LPWSTR* args = CommandLineToArgvW(GetCommandLineW(), &count)) {
    for (int i = 1; i < count; ++i) command.push_back(from_wide(args[i]));
    LocalFree(args);
  }
  return command;
}

class WindowsHost final : public Host, private WindowControl {
 public:
  WindowsHost(HostSettings settings, Result<Runtime> runtime)
      : settings_(std::move(settings)),
        runtime_(std::move(runtime)),
        rules_(settings_, PageOrigin::LocalHttps),
        events_(std::make_shared<EventQueue>([this] { wake(); })),
        bridge_({settings_.app_version, settings_.window.label, settings_.kept_events, PageTransport::WebMessages,
                 rules_.origin()},
                *this) {}

  ~WindowsHost() override {
    events_->close();
    release_view();
    if (window_) DestroyWindow(window_);
    if (icon_) DestroyIcon(icon_);
    if (background_) DeleteObject(background_);
  }

  void on_setup(std::function<void()> hook) override { setup_ = std::move(hook); }
  void on_invoke(InvokeHandler handler) override { bridge_.set_handler(std::move(handler)); }
  void on_window_destroyed(std::function<void(std::string_view)> callback) override {
    window_destroyed_ = std::move(callback);
  }
  void on_exit(std::function<void()> callback) override { exit_ = std::move(callback); }
  void set_updater(std::shared_ptr<ShellUpdater> updater) override { bridge_.set_updater(std::move(updater)); }

  int run() override {
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (!runtime_) {
      // Set-up runs all the same, as it would before the window: the program starts and ends
      // as usual, only without its window.
      ensure_setup();
      report_fatal("Trovix cannot show its window: " + runtime_.error() + ". Get the runtime from " + DOWNLOAD_PAGE,
                   DOWNLOAD_PAGE);
    } else if (auto made = create_window(); !made) {
      report_fatal("The window cannot show Trovix: " + made.error() + ".");
    } else {
      // Set-up comes first in the loop: no call of the page is served before it has returned.
      PostMessageW(window_, WM_APP_SETUP, 0, 0);
      PostMessageW(window_, WM_APP_EVENTS, 0, 0);  // what was queued before the window existed
      start_view();
      MSG message;
      while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
      }
    }
    events_->close();
    release_view();
    if (exit_) exit_();
    if (SUCCEEDED(com)) CoUninitialize();
    if (restart_requested_) {
      wait_for_browser_exit();
      log_if_failed(start_detached(own_command()), "the program did not start again");
    }
    return exit_code_;
  }

  Status set_always_on_top(bool on) override {
    if (!window_) return make_error("the window is gone");
    if (!SetWindowPos(window_, on ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE))
      return make_error("cannot keep the window on top: " + windows_error_text(GetLastError()));
    return {};
  }

  Status open_url(std::string_view url) override {
    if (auto allowed = rules_.check_open_url(url); !allowed) return allowed;
    // The default browser gets the address itself: no command line is built from it.
    const auto opened = reinterpret_cast<INT_PTR>(
        ShellExecuteW(window_, L"open", to_wide(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (opened <= 32) return make_error("cannot open " + std::string(url) + ": error " + std::to_string(opened));
    return {};
  }

  void restart() override {
    restart_requested_ = true;
    // Later, so that the answer to the page's call goes out first.
    if (window_) PostMessageW(window_, WM_APP_CLOSE, 0, 0);
  }

  void close() override {
    if (window_) DestroyWindow(window_);
  }

  void present() override {
    post([this] {
      if (!window_) return;
      if (IsIconic(window_)) ShowWindow(window_, SW_RESTORE);
      SetForegroundWindow(window_);
    });
  }

  void emit(std::string_view event, const Json& payload) override {
    events_->push(std::string(event), to_compact_json(payload));
  }
  std::shared_ptr<EventSink> event_sink() override { return std::make_shared<EventQueueSink>(events_); }
  void send_to_channel(std::uint64_t channel, const Json& message) override {
    events_->push_channel(channel, to_compact_json(message));
  }
  void post(std::function<void()> task) override { events_->post(std::move(task)); }

 private:
  Status create_window() {
    become_dpi_aware();
    HINSTANCE instance = GetModuleHandleW(nullptr);
    icon_ = make_icon(settings_.window);
    WNDCLASSEXW type{};
    type.cbSize = sizeof type;
    type.lpfnWndProc = &WindowsHost::window_procedure;
    type.hInstance = instance;
    type.hIcon = icon_;
    type.hIconSm = icon_;
    type.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    // The page's own background colour behind the view, not white, while it loads or resizes.
    const unsigned rgb = settings_.window.background;
    background_ = CreateSolidBrush(RGB((rgb >> 16) & 0xff, (rgb >> 8) & 0xff, rgb & 0xff));
    type.hbrBackground = background_;
    type.lpszClassName = WINDOW_CLASS;
    if (!RegisterClassExW(&type) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
      return make_error("cannot register the window class: " + windows_error_text(GetLastError()));

    const auto& w = settings_.window;
    const SIZE size = outer_size(w.width, w.height, dpi_scale(nullptr));
    RECT area{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    const ScreenBox box = first_window_box({area.left, area.top, area.right - area.left, area.bottom - area.top},
                                           size.cx, size.cy, w.centred);
    const int x = w.centred ? static_cast<int>(box.x) : CW_USEDEFAULT;
    const int y = w.centred ? static_cast<int>(box.y) : CW_USEDEFAULT;
    window_ = CreateWindowExW(0, WINDOW_CLASS, to_wide(w.title).c_str(), STYLE, x, y, static_cast<int>(box.width),
                              static_cast<int>(box.height), nullptr, nullptr, instance, this);
    if (!window_) return make_error("cannot open the window: " + windows_error_text(GetLastError()));
    ShowWindow(window_, SW_SHOWNORMAL);
    UpdateWindow(window_);
    return {};
  }

  // Creates the environment, then the view in the window; each step answers on the loop.
  void start_view() {
    ++creation_tries_;
    auto* created =
        Handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT, ICoreWebView2Environment*>::make(
            [this](HRESULT result, ICoreWebView2Environment* environment) {
              if (FAILED(result) || !environment)
                return creation_failed(result, "the web view runtime did not start: " + hresult_text(result)), S_OK;
              environment_.reset(environment);
              if (window_) create_controller();
              return S_OK;
            });
    HRESULT result = E_FAIL;
    auto started = create_environment(*runtime_, settings_.web_data_folder, created, &result);
    created->Release();
    if (!started) creation_failed(result, started.error());
  }

  void create_controller() {
    auto* done = Handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                         ICoreWebView2Controller*>::make([this](HRESULT made, ICoreWebView2Controller* controller) {
      if (FAILED(made) || !controller)
        return creation_failed(made, "the web view could not be created: " + hresult_text(made)), S_OK;
      attach_view(controller);
      return S_OK;
    });
    const HRESULT asked = environment_->CreateCoreWebView2Controller(window_, done);
    done->Release();
    if (FAILED(asked)) creation_failed(asked, "the web view could not be created: " + hresult_text(asked));
  }

  // A failure that passes by itself (the data folder still held by an ending copy's browser) is
  // tried again from the start after a wait; any other is said.
  void creation_failed(HRESULT result, const std::string& why) {
    environment_.reset();
    const auto wait = view_creation_retry(static_cast<std::uint32_t>(result), creation_tries_);
    if (!wait || !window_) return fail_later(why);
    log_line(why + "; trying again in " + std::to_string(wait->count()) + " ms");
    SetTimer(window_, RETRY_TIMER, static_cast<UINT>(wait->count()), nullptr);
  }

  void attach_view(ICoreWebView2Controller* controller) {
    if (!window_) {
      controller->Close();
      return;
    }
    creation_tries_ = 0;
    controller_.reset(controller);
    if (HRESULT got = controller_->get_CoreWebView2(view_.out()); FAILED(got) || !view_)
      return fail_later("the web view could not be created: " + hresult_text(got));
    UINT32 browser = 0;
    if (SUCCEEDED(view_->get_BrowserProcessId(&browser))) browser_process_ = browser;
    if (auto set = configure_view(); !set) return fail_later(set.error());
    fit_view();
    view_hidden_ = IsIconic(window_) != FALSE;
    controller_->put_IsVisible(view_hidden_ ? FALSE : TRUE);
    if (GetActiveWindow() == window_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
    // The page is sent for once its script is in place (configure_view): never without its bridge.
  }

  Status configure_view() {
    Com<ICoreWebView2Settings> web;
    if (FAILED(view_->get_Settings(web.out())) || !web) return make_error("the web view has no settings");
    // A shipped page: no developer tools, no browser menus, bars or zoom, no host objects.
    const bool set = SUCCEEDED(web->put_IsScriptEnabled(TRUE)) && SUCCEEDED(web->put_IsWebMessageEnabled(TRUE)) &&
                     SUCCEEDED(web->put_AreDefaultScriptDialogsEnabled(TRUE)) &&
                     SUCCEEDED(web->put_IsStatusBarEnabled(FALSE)) && SUCCEEDED(web->put_AreDevToolsEnabled(FALSE)) &&
                     SUCCEEDED(web->put_AreDefaultContextMenusEnabled(FALSE)) &&
                     SUCCEEDED(web->put_AreHostObjectsAllowed(FALSE)) && SUCCEEDED(web->put_IsZoomControlEnabled(FALSE));
    if (!set) return make_error("the web view refused its settings");

    ICoreWebView2* view = view_.get();
    const bool subscribed =
        SUCCEEDED((subscribe<ICoreWebView2NavigationStartingEventHandler>(
            [view](auto* h, EventToken* t) { return view->add_NavigationStarting(h, t); },
            std::function<HRESULT(ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*)>(
                [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
                  return navigation_starting(args);
                })))) &&
        SUCCEEDED((subscribe<ICoreWebView2NewWindowRequestedEventHandler>(
            [view](auto* h, EventToken* t) { return view->add_NewWindowRequested(h, t); },
            std::function<HRESULT(ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs*)>(
                [this](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
                  return args->put_Handled(rules_.may_open_window() ? FALSE : TRUE);
                })))) &&
        SUCCEEDED((subscribe<ICoreWebView2WebResourceRequestedEventHandler>(
            [view](auto* h, EventToken* t) { return view->add_WebResourceRequested(h, t); },
            std::function<HRESULT(ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs*)>(
                [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) { return serve(args); })))) &&
        SUCCEEDED((subscribe<ICoreWebView2WebMessageReceivedEventHandler>(
            [view](auto* h, EventToken* t) { return view->add_WebMessageReceived(h, t); },
            std::function<HRESULT(ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs*)>(
                [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) { return receive(args); })))) &&
        SUCCEEDED((subscribe<ICoreWebView2ProcessFailedEventHandler>(
            [view](auto* h, EventToken* t) { return view->add_ProcessFailed(h, t); },
            std::function<HRESULT(ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs*)>(
                [this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) { return process_failed(args); }))));
    if (!subscribed) return make_error("the web view refused an event handler");

    // The script is in place for documents created after this completes: the page is sent for
    // only then, so it never starts without its bridge.
    auto* added = Handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR>::make(
        [this, view](HRESULT result, LPCWSTR) {
          if (FAILED(result)) return fail_later("the web view refused the page's script: " + hresult_text(result)), S_OK;
          if (view == view_.get()) view->Navigate(to_wide(rules_.origin() + "/").c_str());
          return S_OK;
        });
    const HRESULT script = view_->AddScriptToExecuteOnDocumentCreated(to_wide(bridge_.page_script()).c_str(), added);
    added->Release();
    if (FAILED(script)) return make_error("the web view refused the page's script: " + hresult_text(script));
    if (FAILED(view_->AddWebResourceRequestedFilter(to_wide(rules_.script_pattern()).c_str(),
                                                    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL)))
      return make_error("the web view refused to serve the page");
    return {};
  }

  HRESULT navigation_starting(ICoreWebView2NavigationStartingEventArgs* args) {
    TaskString uri;
    args->get_Uri(uri.out());
    if (!rules_.may_navigate(uri.text())) return args->put_Cancel(TRUE);
    bridge_.page_reset();  // a new document of the page: the old one's listeners are gone
    return S_OK;
  }

  HRESULT serve(ICoreWebView2WebResourceRequestedEventArgs* args) {
    Com<ICoreWebView2WebResourceRequest> request;
    TaskString uri;
    if (FAILED(args->get_Request(request.out())) || !request || FAILED(request->get_Uri(uri.out()))) return S_OK;
    const auto found = rules_.respond(uri.text());
    Com<IStream> body;
    std::wstring headers;
    if (found) {
      IStream* stream = SHCreateMemStream(reinterpret_cast<const BYTE*>(found->body.data()),
                                          static_cast<UINT>(found->body.size()));
      body.reset(stream);
      if (stream) stream->Release();  // reset took its own reference
      for (const auto& header : found->headers) {
        if (!headers.empty()) headers += L"\r\n";
        headers += to_wide(header.name + ": " + header.value);
      }
    }
    Com<ICoreWebView2WebResourceResponse> response;
    const HRESULT made = found ? environment_->CreateWebResourceResponse(body.get(), 200, L"OK", headers.c_str(), response.out())
                               : environment_->CreateWebResourceResponse(nullptr, 404, L"Not Found", L"", response.out());
    if (SUCCEEDED(made) && response) args->put_Response(response.get());
    return S_OK;
  }

  HRESULT receive(ICoreWebView2WebMessageReceivedEventArgs* args) {
    ensure_setup();
    TaskString source, text;
    args->get_Source(source.out());
    const bool is_text = SUCCEEDED(args->TryGetWebMessageAsString(text.out()));
    if (auto from_page = rules_.check_call(is_text, source.text()); !from_page) {
      log_line(from_page.error() + " (" + source.text() + ")");
      return S_OK;  // a stranger gets no answer at all
    }
    bridge_.receive_message(text.text(), [this](const std::string& message) { post_to_page(message); });
    return S_OK;
  }

  HRESULT process_failed(ICoreWebView2ProcessFailedEventArgs* args) {
    int kind = -1;
    args->get_ProcessFailedKind(&kind);
    if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED) {
      // The page alone is gone: a fresh one, rather than a blank window; but not forever.
      if (!reloads_.allow()) return PostMessageW(window_, WM_APP_GIVE_UP_PAGE, 0, 0), S_OK;
      log_line("the page's process ended; loading the page again");
      if (view_) view_->Reload();
      return S_OK;
    }
    if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
      // Its views are closed with it: new ones, from the loop rather than inside this callback.
      if (window_) PostMessageW(window_, WM_APP_RESTART_VIEW, 0, 0);
      return S_OK;
    }
    log_line("a process of the web view runtime failed (kind " + std::to_string(kind) + ")");
    return S_OK;
  }

  // The browser behind the view ended: the pad and MIDI play on while a new one starts.
  void restart_view() {
    release_view();
    bridge_.page_reset();
    if (!window_) return;
    if (!restarts_.allow())
      return view_failed("the web view runtime stopped " + std::to_string(restarts_.limit() + 1) + " times in a row");
    log_line("the web view runtime stopped; starting it again");
    creation_tries_ = 0;
    start_view();
  }

  // The window says why it has no page, in the page's colours; the pad and MIDI play on.
  void give_up_page() {
    release_view();
    bridge_.page_reset();
    given_up_ = page_given_up_text(settings_.window.title, reloads_);
    log_line(given_up_);
    if (window_) InvalidateRect(window_, nullptr, TRUE);
  }

  void paint_given_up(HWND window) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    RECT area{};
    GetClientRect(window, &area);
    InflateRect(&area, -24, -24);
    const std::wstring text = to_wide(given_up_);
    RECT measured = area;
    DrawTextW(dc, text.c_str(), -1, &measured, DT_CENTER | DT_WORDBREAK | DT_CALCRECT);
    OffsetRect(&area, 0, std::max(0L, ((area.bottom - area.top) - (measured.bottom - measured.top)) / 2));
    const unsigned rgb = settings_.window.background;
    const bool dark = ((rgb >> 16) & 0xff) + ((rgb >> 8) & 0xff) + (rgb & 0xff) < 3 * 128;
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, dark ? RGB(230, 232, 240) : RGB(20, 22, 30));
    SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    DrawTextW(dc, text.c_str(), -1, &area, DT_CENTER | DT_WORDBREAK);
    EndPaint(window, &paint);
  }

  // The old browser still holds the web view's data folder for a moment after the view let go
  // of it: the new copy would find it in use. Bounded: a browser that hangs does not stop the restart.
  void wait_for_browser_exit() {
    if (browser_process_ == 0) return;
    HANDLE browser = OpenProcess(SYNCHRONIZE, FALSE, browser_process_);
    if (!browser) return;  // gone already
    if (WaitForSingleObject(browser, BROWSER_EXIT_WAIT_MS) == WAIT_TIMEOUT)
      log_line("the web view's browser has not ended; starting again all the same");
    CloseHandle(browser);
  }

  void post_to_page(const std::string& message) {
    if (view_) view_->PostWebMessageAsJson(to_wide(message).c_str());
  }

  void deliver(std::span<const PageEvent> events) {
    const std::string message = bridge_.delivery_message(events);
    if (!message.empty()) post_to_page(message);
  }

  // A view that cannot show the page: said in a box, never left as a blank window. From the
  // loop only: a box inside a runtime callback would run a message loop the runtime forbids there.
  void view_failed(const std::string& why) {
    report_fatal("The window cannot show Trovix: " + why + ".");
    close();
  }

  // The same, from inside a runtime callback: said once the loop has it.
  void fail_later(const std::string& why) {
    if (!window_ || !failure_.empty()) return;
    failure_ = why;
    PostMessageW(window_, WM_APP_VIEW_FAILED, 0, 0);
  }

  // The program's exit code for an error it stops after, as for a fatal error of set-up.
  static constexpr int FATAL = 101;

  // With a download page, the box offers to open it, as the installer does.
  void report_fatal(const std::string& message, std::string_view download_page = {}) {
    exit_code_ = FATAL;
    log_line(message);
    if (download_page.empty())
      show_fatal_error(settings_.window.title, message);
    else
      show_fatal_error(settings_.window.title, message, "Open the download page now?", download_page);
  }

  void ensure_setup() {
    if (!setup_done_ && setup_) setup_();
    setup_done_ = true;
  }

  void fit_view() {
    if (!controller_ || !window_) return;
    RECT client{};
    GetClientRect(window_, &client);
    controller_->put_Bounds(client);
  }

  void release_view() {
    KillTimer(window_, RETRY_TIMER);
    if (controller_) controller_->Close();
    view_.reset();
    controller_.reset();
    environment_.reset();
  }

  void wake() {
    if (HWND window = wake_target_.load()) PostMessageW(window, WM_APP_EVENTS, 0, 0);
  }

  static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_NCCREATE) {
      auto* self = static_cast<WindowsHost*>(reinterpret_cast<CREATESTRUCTW*>(l)->lpCreateParams);
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
      self->window_ = window;
      self->wake_target_ = window;
    }
    auto* self = reinterpret_cast<WindowsHost*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self) return DefWindowProcW(window, message, w, l);
    return self->handle(window, message, w, l);
  }

  LRESULT handle(HWND window, UINT message, WPARAM w, LPARAM l) {
    switch (message) {
      case WM_SIZE:
        // A minimised window's view stops drawing and its timers slow down.
        if (controller_ && (w == SIZE_MINIMIZED) != view_hidden_) {
          view_hidden_ = w == SIZE_MINIMIZED;
          controller_->put_IsVisible(view_hidden_ ? FALSE : TRUE);
        }
        if (w != SIZE_MINIMIZED) fit_view();
        if (!given_up_.empty()) InvalidateRect(window, nullptr, TRUE);
        return 0;
      case WM_MOVE:
        // The view's pop-ups (a drop-down's list) open where the window is now.
        if (controller_) controller_->NotifyParentWindowPositionChanged();
        return 0;
      case WM_ACTIVATE: {
        const LRESULT done = DefWindowProcW(window, message, w, l);
        // Keys reach the page at once, without a click into it first.
        if (LOWORD(w) != WA_INACTIVE && controller_)
          controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
        return done;
      }
      case WM_TIMER:
        if (w != RETRY_TIMER) return DefWindowProcW(window, message, w, l);
        KillTimer(window, RETRY_TIMER);
        if (!controller_ && failure_.empty()) start_view();
        return 0;
      case WM_GETMINMAXINFO: {
        const SIZE least = outer_size(settings_.window.min_width, settings_.window.min_height, dpi_scale(window));
        auto* info = reinterpret_cast<MINMAXINFO*>(l);
        info->ptMinTrackSize = {least.cx, least.cy};
        return 0;
      }
      case 0x02E0: {  // WM_DPICHANGED: the system's suggested rectangle keeps the logical size
        const auto* suggested = reinterpret_cast<const RECT*>(l);
        SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
      }
      case WM_APP_SETUP:
        ensure_setup();
        return 0;
      case WM_APP_EVENTS:
        deliver_in_order(events_->take(), [this](std::span<const PageEvent> events) { deliver(events); });
        return 0;
      case WM_APP_CLOSE:
        close();
        return 0;
      case WM_APP_VIEW_FAILED:
        view_failed(failure_);
        return 0;
      case WM_APP_RESTART_VIEW:
        restart_view();
        return 0;
      case WM_APP_GIVE_UP_PAGE:
        give_up_page();
        return 0;
      case WM_PAINT:
        if (given_up_.empty()) return DefWindowProcW(window, message, w, l);
        paint_given_up(window);
        return 0;
      case WM_DESTROY:
        wake_target_ = nullptr;
        release_view();
        window_ = nullptr;
        bridge_.page_reset();
        if (window_destroyed_) window_destroyed_(settings_.window.label);
        PostQuitMessage(0);
        return 0;
      default:
        return DefWindowProcW(window, message, w, l);
    }
  }

  HostSettings settings_;
  Result<Runtime> runtime_;
  PageRules rules_;
  // Before the bridge: the updater's threads, joined when the bridge goes, still post to it.
  std::shared_ptr<EventQueue> events_;
  Bridge bridge_;
  HWND window_ = nullptr;
  std::atomic<HWND> wake_target_{nullptr};
  HICON icon_ = nullptr;
  HBRUSH background_ = nullptr;
  Com<ICoreWebView2Environment> environment_;
  Com<ICoreWebView2Controller> controller_;
  Com<ICoreWebView2> view_;
  std::function<void()> setup_;
  std::function<void(std::string_view)> window_destroyed_;
  std::function<void()> exit_;
  bool setup_done_ = false;
  bool restart_requested_ = false;
  int exit_code_ = 0;
  int creation_tries_ = 0;     // of the view being created now
  std::string failure_;        // said from the loop (fail_later)
  std::string given_up_;       // shown in place of a page given up
  bool view_hidden_ = false;   // while the window is minimised
  DWORD browser_process_ = 0;  // the runtime's browser, waited for at a restart
  RecoveryBudget reloads_ = page_reload_budget();
  RecoveryBudget restarts_ = view_restart_budget();
};

}  // namespace

Result<std::unique_ptr<Host>> make_host(HostSettings settings) {
  if (!settings.assets) return make_error("no page to show");
  // A missing runtime is said once set-up has run (run()).
  return std::unique_ptr<Host>(std::make_unique<WindowsHost>(std::move(settings), find_runtime()));
}

}  // namespace trovix
