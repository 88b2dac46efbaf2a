// A stand-in for the web view runtime, for tests under wine: a library with the runtime's
// entry point whose objects are built from the runtime's published layout (each interface's IID
// and the slot number of each method), not from the host's declarations, so that a method the
// host declares in the wrong slot lands on a trap here. It plays the page: requests the page's
// files, posts calls and reads the answers, asks to navigate away and to open a window, checks
// the window, takes a screenshot and closes the window. Every finding is one line of the log
// named by TROVIX_FAKE_WEBVIEW_LOG ("ok ..." or "FAIL ..."); the last line, written when the
// process ends, counts the objects still alive.
//   TROVIX_FAKE_WEBVIEW_SCENARIO  "probe" (the test host: echo, emit) or "app" (trovix.exe),
//                                 "stay" (trovix.exe, one copy at a time: see stay_steps), or
//                                 trovix.exe meeting the runtime's failures: "app-recover" (the
//                                 first creations refused as the data folder is still in use,
//                                 then the browser ends and must come back), "app-crash-loop"
//                                 (the page's process ends at every load), "app-small" (a
//                                 screen smaller than the window), or the test host asked to
//                                 restart: "probe-restart" (the stand-in's browser, the program
//                                 TROVIX_FAKE_WEBVIEW_BROWSER, lingers a moment after the view is
//                                 closed; the new copy must start only once it has ended, and
//                                 logs to the log's name with ".restarted")
//   TROVIX_FAKE_WEBVIEW_SHOT      where the window's screenshot goes (a .bmp)

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <array>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "../window_screenshot.h"

namespace {

// ---- the log

std::FILE* log_file = nullptr;
// Counted by check() and printed in the log's last line. A failed finding does not stop the run by
// itself.
int failures = 0;

// Flushes after each line, so that what was found stays in the log even if the process is ended
// abruptly. Without a log file nothing is written, though check() still counts.
void line(const std::string& text) {
  if (!log_file) return;
  std::fputs((text + "\n").c_str(), log_file);
  std::fflush(log_file);
}

// Hands the condition back so that a caller can stop where going on would use something missing,
// as check_served does when there is no response.
bool check(bool ok, const std::string& what) {
  line((ok ? "ok " : "FAIL ") + what);
  if (!ok) ++failures;
  return ok;
}

// Lossy on purpose of the log: any character outside ASCII becomes '?', so two different paths may
// look alike once narrowed. Compare narrowed text only with ASCII.
std::string narrow(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}
// Widens byte by byte without decoding UTF-8, so it is right for ASCII text only.
std::wstring widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// An unset variable, an empty one and one too long for the buffer all give an empty string. With
// 1024 bytes the longest value that comes through has 1023 characters, as the terminator needs a
// place too.
std::string env(const char* name) {
  char value[1024];
  const DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
  return n > 0 && n < sizeof value ? std::string(value, n) : std::string();
}

// ---- objects laid out as the runtime's: a pointer to a table of functions, by slot

enum Kind {
  // The order matters: these values index KIND_IID, KIND_NAME and tables. A new kind goes before
  // KINDS, with its entries at the same position in both arrays; KINDS itself is the count.
  ENVIRONMENT, CONTROLLER, WEBVIEW, SETTINGS, RESOURCE_ARGS, RESOURCE_REQUEST, RESOURCE_RESPONSE, MESSAGE_ARGS,
  NAVIGATION_ARGS, NEW_WINDOW_ARGS, PROCESS_FAILED_ARGS, KINDS
};

// The IIDs of the runtime's interfaces, and of the handlers the host implements.
constexpr const wchar_t* KIND_IID[KINDS] = {
    L"{b96d755e-0319-4e92-a296-23436f46a1fc}", L"{4d00c0d1-9434-4eb6-8078-8697a560334f}",
    L"{76eceacb-0462-4d94-ac83-423a6793775e}", L"{e562e4f0-d7fa-43ac-8d71-c05150499f00}",
    L"{453e667f-12c7-49d4-be6d-ddbe7956f57a}", L"{97055cd4-512c-4264-8b5f-e3f446cea6a5}",
    L"{aafcc94f-fa27-48fd-97df-830ef75aaec9}", L"{0f99a40c-e962-4207-9e92-e3d542eff849}",
    L"{5b495469-e119-438a-9b18-7604f25f2e49}", L"{34acb11c-fc37-4418-9132-f9c21d1eafb9}",
    L"{8155a9a4-1474-4a86-8cae-151b0fa6b8ca}"};
constexpr const char* KIND_NAME[KINDS] = {"Environment", "Controller", "WebView", "Settings", "ResourceArgs",
                                          "ResourceRequest", "ResourceResponse", "MessageArgs", "NavigationArgs",
                                          "NewWindowArgs", "ProcessFailedArgs"};
// The interfaces from here on are implemented by the host, so they have no Kind and no table. They
// are used to ask a handler, through implements(), whether it knows its own IID.
constexpr wchar_t ENVIRONMENT_DONE[] = L"{4e8a3389-c9d8-4bd2-b6b5-124fee6cc14d}";
constexpr wchar_t CONTROLLER_DONE[] = L"{6c4819f3-c9b7-4260-8127-c9f5bde7f68c}";
constexpr wchar_t MESSAGE_HANDLER[] = L"{57213f19-00e6-49fa-8e07-898ea01ecbd2}";
constexpr wchar_t RESOURCE_HANDLER[] = L"{ab00b74c-15f1-4646-80e8-e76341d25d71}";
constexpr wchar_t NAVIGATION_HANDLER[] = L"{9adbe429-f36d-432b-9ddc-f8881fbd76e3}";
constexpr wchar_t NEW_WINDOW_HANDLER[] = L"{d4c185fe-c81c-4989-97af-2d3fa7ab5651}";
constexpr wchar_t SCRIPT_DONE[] = L"{b99369f3-9b11-47b5-bc6f-8e7895fcea17}";
constexpr wchar_t PROCESS_FAILED_HANDLER[] = L"{79e0aea4-990b-42d9-aa1d-0fcc2e5bc7f1}";

GUID guid(const wchar_t* text) {
  GUID id{};
  CLSIDFromString(text, &id);
  return id;
}

// The highest slot filled below is 57. A slot given to put() must stay under this size, and a call
// beyond it would not land on a trap.
constexpr int SLOTS = 64;
// One table per kind, shared by the objects of that kind and filled once by build_tables when the
// library is loaded.
void* tables[KINDS][SLOTS];
// Raised by make() and lowered when release() deletes an object, so anything above zero at the end
// is a reference somebody kept.
int alive = 0;

// One struct serves all the kinds, each using the fields it needs: status is an HTTP status in a
// response and the failure's kind in ProcessFailedArgs. The table pointer must stay the first
// member and the struct must have no virtual functions, because a COM caller reads the function
// table from the object's very address.
struct Object {
  void** table;
  ULONG references = 1;
  Kind kind;
  // The order counts: get_settings and get_request hand out the front element, so the settings or
  // the request must be pushed first.
  std::vector<Object*> held;  // released when this object goes
  std::wstring uri, source, message;
  bool is_string = true;
  BOOL cancel = FALSE, handled = FALSE;
  void* new_window = nullptr;
  Object* response = nullptr;
  int status = 0;
  std::string headers, body;
};

// The new object starts with one reference, which belongs to the caller. The initialiser goes by
// position, so a field added to Object needs its value at the same place here.
Object* make(Kind kind) {
  ++alive;
  return new Object{tables[kind], 1, kind, {}, {}, {}, {}, true, FALSE, FALSE, nullptr, nullptr, 0, {}, {}};
}
void release(Object* object);
// A plain increment, not an atomic one: objects and their counts must be touched from one thread
// only.
void add_ref(Object* object) { ++object->references; }

// What the host gave us: a reference to each of its handlers, by event.
std::map<std::string, IUnknown*> handlers;

// Asks whether the handler answers to the IID and gives the reference gained by the question
// straight back. A null handler counts as not implementing it.
bool implements(IUnknown* handler, const wchar_t* iid) {
  void* out = nullptr;
  if (!handler || FAILED(handler->QueryInterface(guid(iid), &out)) || !out) return false;
  static_cast<IUnknown*>(out)->Release();
  return true;
}

// The function's type is built from the arguments as passed, so their types must be exactly those
// of the handler's method. That is why callers cast to void* or LPCWSTR instead of passing an
// Object* or a literal.
template <class... Args>
HRESULT invoke(IUnknown* handler, Args... args) {
  using Invoke = HRESULT(STDMETHODCALLTYPE*)(IUnknown*, Args...);
  // Slots 0 to 2 are IUnknown's, so slot 3 is the first method a handler interface adds: its
  // Invoke.
  return reinterpret_cast<Invoke>((*reinterpret_cast<void***>(handler))[3])(handler, args...);
}

// The copy includes the terminating zero and comes from the COM task allocator, because the
// receiver of such a string frees it with CoTaskMemFree.
LPWSTR task_string(const std::wstring& text) {
  auto* out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  std::copy(text.c_str(), text.c_str() + text.size() + 1, out);
  return out;
}

// ---- the state the scenario reads

struct State {
  std::string scenario;
  HWND parent = nullptr;
  HWND drawn = nullptr;  // the view's own window, where the page would be drawn
  // These two pointers own nothing. release() sets them to null when the object they name is
  // deleted, so that the page's side can test them.
  Object* controller = nullptr;
  Object* webview = nullptr;
  std::wstring user_data, navigated, script, filter;
  // The start value of -1 tells a filter that was never added from one added with context 0, which
  // the steps expect.
  int filter_context = -1;
  std::map<int, BOOL> settings;  // by the slot of put_*
  RECT bounds{};
  bool visible = false, closed = false;
  bool script_added = false;  // the host's script handler was answered
  int traps = 0, served = 0, reloads = 0;
  // The second count advances in the app-recover scenario only; see the condition in
  // create_controller.
  int environments = 0, controllers = 0, views = 0;  // asked for, asked for, made
  // Running totals, which the checks compare before and after an action rather than with fixed
  // numbers.
  int focused = 0, moved = 0;
  // The host's messages to the page, oldest first. A new view clears them, so call ids may be used
  // again after that.
  std::vector<std::string> posted;
} state;

bool scenario(const char* name) { return state.scenario == name; }

// A task is queued inside a call of the host and run by tick(), so a completion handler is not
// invoked before the call that passed it has returned. Tasks that use a handler or an object later
// must hold their own reference to it from the moment they are queued.
std::deque<std::function<void()>> later;  // run on the host's loop, as the runtime answers

// The last release also gives up what the object holds, which may delete further objects in turn:
// a controller's end takes its web view along, and that one its settings, if nobody else holds
// them.
void release(Object* object) {
  if (--object->references > 0) return;
  for (Object* held : object->held) release(held);
  if (object->response) release(object->response);
  if (object == state.controller) state.controller = nullptr;
  if (object == state.webview) state.webview = nullptr;
  --alive;
  delete object;
}

// ---- IUnknown, and a trap in every slot nobody should call

HRESULT STDMETHODCALLTYPE query_interface(Object* self, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  // An object answers to IUnknown and to the one interface of its kind. Asking for any other
  // interface, a later revision included, gets E_NOINTERFACE and a null pointer.
  if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, guid(KIND_IID[self->kind]))) {
    add_ref(self);
    *out = self;
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}
ULONG STDMETHODCALLTYPE add_ref_slot(Object* self) { return ++self->references; }
ULONG STDMETHODCALLTYPE release_slot(Object* self) {
  // Worked out beforehand, as the object may no longer exist once release() returns.
  const ULONG left = self->references - 1;
  release(self);
  return left;
}

// The slot is a template argument so that each slot gets a function of its own, which can name the
// slot in the log. The E_NOTIMPL lets the host carry on, with the failure already counted.
template <int SLOT>
HRESULT STDMETHODCALLTYPE trap(Object* self) {
  ++state.traps;
  check(false, std::string("the host called slot ") + std::to_string(SLOT) + " of " + KIND_NAME[self->kind] +
                   ", a method it does not use");
  return E_NOTIMPL;
}

// Expands to one assignment per slot, from 0 to 63. It has to run before put(), which overwrites
// the traps of the methods in use.
template <int... SLOT>
void fill_traps(void** table, std::integer_sequence<int, SLOT...>) {
  ((table[SLOT] = reinterpret_cast<void*>(&trap<SLOT>)), ...);
}

// The cast drops the function's type, so the compiler cannot compare it with the interface. Each
// function must declare the parameters the real method at that slot has, or its arguments arrive
// garbled.
template <class F>
void put(Kind kind, int slot, F function) {
  tables[kind][slot] = reinterpret_cast<void*>(function);
}

// ---- the methods, each at the slot the runtime gives it

HRESULT STDMETHODCALLTYPE create_controller(Object* self, HWND parent, IUnknown* done);
// Copies the stream at once, so that the checks can read the body later without the host's stream.
// Line breaks in the headers are replaced to keep a finding on one log line: "A: 1\r\nB: 2"
// becomes "A: 1 | B: 2".
HRESULT STDMETHODCALLTYPE create_response(Object*, IStream* content, int status, LPCWSTR, LPCWSTR headers,
                                          Object** out) {
  if (!out) return E_POINTER;
  Object* response = make(RESOURCE_RESPONSE);
  response->status = status;
  response->headers = narrow(headers ? headers : L"");
  for (auto at = response->headers.find("\r\n"); at != std::string::npos; at = response->headers.find("\r\n", at))
    response->headers.replace(at, 2, " | ");
  if (content) {
    LARGE_INTEGER start{};
    // A stream that was just written stands at its end, where reading would yield nothing, so it
    // is rewound first.
    content->Seek(start, STREAM_SEEK_SET, nullptr);
    char buffer[4096];
    ULONG read = 0;
    while (SUCCEEDED(content->Read(buffer, sizeof buffer, &read)) && read > 0) response->body.append(buffer, read);
  }
  *out = response;
  return S_OK;
}

// The comma operator makes the assignment first and then returns S_OK; the other one-line methods
// work the same way.
HRESULT STDMETHODCALLTYPE put_visible(Object*, BOOL on) { return state.visible = on, S_OK; }
HRESULT STDMETHODCALLTYPE get_bounds(Object*, RECT* out) { return *out = state.bounds, S_OK; }
HRESULT STDMETHODCALLTYPE put_bounds(Object*, RECT bounds) {
  state.bounds = bounds;
  // There is no window to move once the view is closed, but the bounds are still recorded for the
  // checks.
  if (state.drawn)
    MoveWindow(state.drawn, bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top, TRUE);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE move_focus(Object*, int reason) {
  check(reason == 0, "focus moves into the view for a programmatic reason: " + std::to_string(reason));
  return ++state.focused, S_OK;
}
HRESULT STDMETHODCALLTYPE notify_moved(Object*) { return ++state.moved, S_OK; }
void end_browser_later();
// Gives up the references the view holds: the host's handlers, the web view and the environment.
// The controller object itself lives on until the host releases its own reference.
HRESULT STDMETHODCALLTYPE close_controller(Object* self) {
  state.closed = true;
  if (scenario("probe-restart")) end_browser_later();
  // The map holds one reference per handler, taken in subscribe(). Without this, a handler that
  // refers back to the host's objects could keep them alive in a circle.
  for (auto& [name, handler] : handlers) handler->Release();
  handlers.clear();
  if (state.drawn) DestroyWindow(state.drawn);
  state.drawn = nullptr;
  for (Object* held : self->held) release(held);
  // The list must be emptied, or the controller's last release would release the same objects a
  // second time.
  self->held.clear();
  return S_OK;
}
HRESULT STDMETHODCALLTYPE get_webview(Object*, Object** out) {
  if (!state.webview) return E_FAIL;
  add_ref(state.webview);
  *out = state.webview;
  return S_OK;
}

// The settings object is the first one its web view holds, put there by create_controller. The
// caller gets a reference of its own to give up.
HRESULT STDMETHODCALLTYPE get_settings(Object* self, Object** out) {
  add_ref(self->held.front());
  *out = self->held.front();
  return S_OK;
}
void fire_process_failed(int kind);
// The stand-in's page process ends as soon as a page loads, every time.
void crash_at_load() {
  // Queued rather than fired here, so that the host's Navigate or Reload call has returned before
  // it hears that the process ended.
  if (scenario("app-crash-loop")) later.push_back([] { fire_process_failed(1); });  // RENDER_PROCESS_EXITED
}
// Nothing is loaded. The address is merely recorded, and the steps take a non-empty one as the
// sign that the host has finished setting up the view.
HRESULT STDMETHODCALLTYPE navigate(Object*, LPCWSTR uri) {
  check(state.script_added, "the page is sent for only after its script was added");
  state.navigated = uri;
  crash_at_load();
  return S_OK;
}

// Keeps one handler per event; a later one replaces the earlier. A handler that does not answer to
// its IID is logged as a failure and not kept.
HRESULT subscribe(const char* event, const wchar_t* iid, IUnknown* handler, INT64* token) {
  if (!check(implements(handler, iid), std::string("the host's handler for ") + event + " answers to its IID"))
    return E_NOINTERFACE;
  // The new reference is taken before the old one is given up, so registering the same handler
  // twice cannot delete it in between.
  handler->AddRef();
  if (handlers.count(event)) handlers[event]->Release();
  handlers[event] = handler;
  *token = static_cast<INT64>(handlers.size());
  return S_OK;
}
// The event names in these methods are the keys the fire_ functions look up. A name spelled
// differently on the two sides would mean that the event is silently not delivered.
HRESULT STDMETHODCALLTYPE add_navigation(Object*, IUnknown* h, INT64* t) { return subscribe("navigation", NAVIGATION_HANDLER, h, t); }
HRESULT STDMETHODCALLTYPE add_process_failed(Object*, IUnknown* h, INT64* t) { return subscribe("process failed", PROCESS_FAILED_HANDLER, h, t); }
HRESULT STDMETHODCALLTYPE add_message(Object*, IUnknown* h, INT64* t) { return subscribe("message", MESSAGE_HANDLER, h, t); }
HRESULT STDMETHODCALLTYPE add_new_window(Object*, IUnknown* h, INT64* t) { return subscribe("new window", NEW_WINDOW_HANDLER, h, t); }
HRESULT STDMETHODCALLTYPE add_resource(Object*, IUnknown* h, INT64* t) { return subscribe("resource", RESOURCE_HANDLER, h, t); }
// The script is recorded at once, but its handler is answered from the queue. A host that
// navigates without waiting for that answer fails the check in navigate().
HRESULT STDMETHODCALLTYPE add_script(Object*, LPCWSTR script, IUnknown* done) {
  state.script = script;
  if (done) {
    check(implements(done, SCRIPT_DONE), "the host's script handler answers to its IID");
    done->AddRef();
    later.push_back([done] {
      // Set before the handler runs, because the host may navigate from inside it.
      state.script_added = true;
      invoke(done, S_OK, static_cast<LPCWSTR>(L"1"));
      done->Release();
    });
  }
  return S_OK;
}
HRESULT STDMETHODCALLTYPE reload(Object*) {
  ++state.reloads;
  crash_at_load();
  return S_OK;
}
// The stand-in's browser process, in the restart scenario: a program of the tests' own.
PROCESS_INFORMATION browser{};
// The id is 0 unless start_browser ran, which happens in the probe-restart scenario only.
HRESULT STDMETHODCALLTYPE browser_process_id(Object*, UINT32* out) { return *out = browser.dwProcessId, S_OK; }

void start_browser() {
  // The quotes keep a path with spaces in one piece. The text sits in a string of its own because
  // CreateProcessW may write to the command line it is given.
  std::wstring command = L"\"" + widen(env("TROVIX_FAKE_WEBVIEW_BROWSER")) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  // The browser is started before the RESTARTED mark is set, so the mark reaches only processes
  // started later, such as the host's new copy.
  check(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &browser) != 0,
        "the stand-in's browser runs");
  // What the copy started by the restart inherits.
  SetEnvironmentVariableW(L"TROVIX_FAKE_WEBVIEW_RESTARTED", L"1");
}

// As the runtime's browser, it ends a moment after its last view is closed. The mark is set
// before it ends: a copy started after the end inherits it, one started before does not.
void end_browser_later() {
  if (!browser.hProcess) return;
  // A thread does the waiting so that Close returns at once and the host sees a browser that is
  // still running. For about a second the host has to wait for that process before it starts its
  // new copy.
  CreateThread(nullptr, 0, [](LPVOID) -> DWORD {
    Sleep(1000);
    SetEnvironmentVariableW(L"TROVIX_FAKE_WEBVIEW_BROWSER_ENDED", L"1");
    TerminateProcess(browser.hProcess, 0);
    return 0;
  }, nullptr, 0, nullptr);
}
HRESULT STDMETHODCALLTYPE post_json(Object*, LPCWSTR json) {
  state.posted.push_back(narrow(json));
  return S_OK;
}
HRESULT STDMETHODCALLTYPE add_filter(Object*, LPCWSTR uri, int context) {
  state.filter = uri;
  state.filter_context = context;
  return S_OK;
}

// As with the traps, the template argument gives each setter its own function, so one body can
// record which slot was called.
template <int SLOT>
HRESULT STDMETHODCALLTYPE put_setting(Object*, BOOL on) {
  state.settings[SLOT] = on;
  return S_OK;
}
// Slots 0 to 7 of the sequence become 4, 6, 8 and so on up to 18. The odd slots between them stay
// traps.
template <int... SLOT>
void fill_settings(std::integer_sequence<int, SLOT...>) {
  ((put(SETTINGS, 4 + 2 * SLOT, &put_setting<4 + 2 * SLOT>)), ...);
}

// The request is the first object its arguments hold, as fire_resource builds them; the caller
// receives its own reference.
HRESULT STDMETHODCALLTYPE get_request(Object* self, Object** out) {
  add_ref(self->held.front());
  *out = self->held.front();
  return S_OK;
}
// Without a response the result is a null pointer and still S_OK.
HRESULT STDMETHODCALLTYPE get_response(Object* self, Object** out) {
  if (self->response) add_ref(self->response);
  *out = self->response;
  return S_OK;
}
// Takes the new reference before dropping the old one, so setting the same response again keeps it
// alive. A null pointer clears the response.
HRESULT STDMETHODCALLTYPE put_response(Object* self, Object* response) {
  if (response) add_ref(response);
  if (self->response) release(self->response);
  self->response = response;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE get_uri(Object* self, LPWSTR* out) { return *out = task_string(self->uri), S_OK; }
HRESULT STDMETHODCALLTYPE get_source(Object* self, LPWSTR* out) { return *out = task_string(self->source), S_OK; }
HRESULT STDMETHODCALLTYPE get_json(Object* self, LPWSTR* out) { return *out = task_string(self->message), S_OK; }
// A message that is not text leaves a null pointer and fails with E_INVALIDARG. Call 7 of the
// probe steps uses this to see that the host gives such a message no answer.
HRESULT STDMETHODCALLTYPE try_get_string(Object* self, LPWSTR* out) {
  *out = nullptr;
  if (!self->is_string) return E_INVALIDARG;
  *out = task_string(self->message);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE get_cancel(Object* self, BOOL* out) { return *out = self->cancel, S_OK; }
HRESULT STDMETHODCALLTYPE put_cancel(Object* self, BOOL on) { return self->cancel = on, S_OK; }
HRESULT STDMETHODCALLTYPE put_new_window(Object* self, void* window) { return self->new_window = window, S_OK; }
HRESULT STDMETHODCALLTYPE get_new_window(Object* self, void** out) { return *out = self->new_window, S_OK; }
HRESULT STDMETHODCALLTYPE put_handled(Object* self, BOOL on) { return self->handled = on, S_OK; }
HRESULT STDMETHODCALLTYPE get_handled(Object* self, BOOL* out) { return *out = self->handled, S_OK; }
HRESULT STDMETHODCALLTYPE get_failed_kind(Object* self, int* out) { return *out = self->status, S_OK; }

// Fills each table with traps first, then IUnknown's three methods, then the methods the host is
// expected to call. Slots are counted from the start of the whole table, so the first method of an
// interface's own is number 3. A method the host starts to use needs a line here, or its call is
// logged as a failure.
void build_tables() {
  for (int kind = 0; kind < KINDS; ++kind) {
    fill_traps(tables[kind], std::make_integer_sequence<int, SLOTS>());
    put(static_cast<Kind>(kind), 0, &query_interface);
    put(static_cast<Kind>(kind), 1, &add_ref_slot);
    put(static_cast<Kind>(kind), 2, &release_slot);
  }
  put(ENVIRONMENT, 3, &create_controller);
  put(ENVIRONMENT, 4, &create_response);
  put(CONTROLLER, 4, &put_visible);
  put(CONTROLLER, 5, &get_bounds);
  put(CONTROLLER, 6, &put_bounds);
  put(CONTROLLER, 12, &move_focus);
  put(CONTROLLER, 23, &notify_moved);
  put(CONTROLLER, 24, &close_controller);
  put(CONTROLLER, 25, &get_webview);
  put(WEBVIEW, 3, &get_settings);
  put(WEBVIEW, 5, &navigate);
  put(WEBVIEW, 7, &add_navigation);
  put(WEBVIEW, 25, &add_process_failed);
  put(WEBVIEW, 27, &add_script);
  put(WEBVIEW, 31, &reload);
  put(WEBVIEW, 32, &post_json);
  put(WEBVIEW, 34, &add_message);
  put(WEBVIEW, 37, &browser_process_id);
  put(WEBVIEW, 44, &add_new_window);
  put(WEBVIEW, 55, &add_resource);
  put(WEBVIEW, 57, &add_filter);
  fill_settings(std::make_integer_sequence<int, 8>());  // put_IsScriptEnabled (4) ... put_IsZoomControlEnabled (18)
  put(RESOURCE_ARGS, 3, &get_request);
  put(RESOURCE_ARGS, 4, &get_response);
  put(RESOURCE_ARGS, 5, &put_response);
  put(RESOURCE_REQUEST, 3, &get_uri);
  put(MESSAGE_ARGS, 3, &get_source);
  put(MESSAGE_ARGS, 4, &get_json);
  put(MESSAGE_ARGS, 5, &try_get_string);
  put(NAVIGATION_ARGS, 3, &get_uri);
  put(NAVIGATION_ARGS, 7, &get_cancel);
  put(NAVIGATION_ARGS, 8, &put_cancel);
  put(NEW_WINDOW_ARGS, 3, &get_uri);
  put(NEW_WINDOW_ARGS, 4, &put_new_window);
  put(NEW_WINDOW_ARGS, 5, &get_new_window);
  put(NEW_WINDOW_ARGS, 6, &put_handled);
  put(NEW_WINDOW_ARGS, 7, &get_handled);
  put(PROCESS_FAILED_ARGS, 3, &get_failed_kind);
}

// The view's own window: a plain painted child, so the screenshot shows where the page sits.
LRESULT CALLBACK drawn_procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message != WM_PAINT) return DefWindowProcW(window, message, w, l);
  PAINTSTRUCT paint;
  // BeginPaint marks the area as painted; without it and its EndPaint, Windows would keep sending
  // WM_PAINT.
  HDC dc = BeginPaint(window, &paint);
  RECT area;
  GetClientRect(window, &area);
  HBRUSH fill = CreateSolidBrush(RGB(24, 26, 38));
  FillRect(dc, &area, fill);
  DeleteObject(fill);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(230, 232, 240));
  const std::wstring text = L"stand-in web view: " + std::to_wstring(state.served) + L" files served from " +
                            state.navigated + L", " + std::to_wstring(state.posted.size()) + L" messages to the page";
  DrawTextW(dc, text.c_str(), -1, &area, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  EndPaint(window, &paint);
  return 0;
}

// Answers later through the handler, as the runtime does. The environment and the handler each get
// a reference here, which the queued task either gives back or passes on.
HRESULT STDMETHODCALLTYPE create_controller(Object* self, HWND parent, IUnknown* done) {
  if (!check(implements(done, CONTROLLER_DONE), "the host's controller handler answers to its IID")) return E_NOINTERFACE;
  state.parent = parent;
  done->AddRef();
  add_ref(self);
  // The count stands behind the scenario's test, so it moves in app-recover alone. There the first
  // request is accepted with S_OK and then fails through the handler; the second one goes on to
  // make a view.
  if (scenario("app-recover") && ++state.controllers == 1) {
    // The browser of a copy that is ending still holds the data folder.
    later.push_back([self, done] {
      invoke(done, static_cast<HRESULT>(0x8007139F), static_cast<void*>(nullptr));
      done->Release();
      release(self);
    });
    return S_OK;
  }
  later.push_back([self, done] {
    // A new view: the page starts again in it.
    ++state.views;
    // Clears what the previous view left, so that a step waiting for the new view is not satisfied
    // by the old one's address or answers.
    state.closed = state.visible = state.script_added = false;
    state.navigated.clear();
    state.posted.clear();
    Object* controller = make(CONTROLLER);
    Object* webview = make(WEBVIEW);
    // Goes in first, because get_settings returns the front element.
    webview->held.push_back(make(SETTINGS));
    controller->held.push_back(webview);  // the controller's reference, given up by Close
    // The reference taken on self above moves into the controller here, which is why this task,
    // unlike the refusal, does not release it.
    controller->held.push_back(self);     // and the environment's
    state.controller = controller;
    state.webview = webview;
    WNDCLASSW type{};
    type.lpfnWndProc = &drawn_procedure;
    type.hInstance = GetModuleHandleW(nullptr);
    type.lpszClassName = L"FakeWebView";
    // For a second view the class already exists; this call then fails and the earlier
    // registration serves.
    RegisterClassW(&type);
    // Starts with no size. The host's put_Bounds gives it one, so a host that forgets the bounds
    // shows no view in the screenshot.
    state.drawn = CreateWindowExW(0, L"FakeWebView", L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, state.parent, nullptr,
                                  type.hInstance, nullptr);
    invoke(done, S_OK, static_cast<void*>(controller));
    done->Release();
    release(controller);  // the host holds its own now
  });
  return S_OK;
}

// ---- the page's side

void fire_process_failed(int kind) {
  if (!state.webview || !handlers.count("process failed")) return;
  Object* args = make(PROCESS_FAILED_ARGS);
  args->status = kind;
  invoke(handlers["process failed"], static_cast<void*>(state.webview), static_cast<void*>(args));
  release(args);
}

// Plays one request of the page and returns the host's response, or null if it set none. The
// caller must release the result. Requests are counted even when they stay unanswered.
Object* fire_resource(const std::wstring& uri) {
  Object* args = make(RESOURCE_ARGS);
  Object* request = make(RESOURCE_REQUEST);
  request->uri = uri;
  args->held.push_back(request);
  if (handlers.count("resource")) invoke(handlers["resource"], static_cast<void*>(state.webview), static_cast<void*>(args));
  Object* response = args->response;
  // The arguments hold the response, and releasing them would delete it; this reference carries it
  // over.
  if (response) add_ref(response);
  release(args);
  ++state.served;
  return response;
}

// The source is the address the message claims to come from, and is_string decides whether the
// host can read it as text. Varying the two gives the calls that must stay unanswered.
void fire_message(const std::string& message, const std::wstring& source, bool is_string = true) {
  Object* args = make(MESSAGE_ARGS);
  args->message = widen(message);
  args->source = source;
  args->is_string = is_string;
  if (handlers.count("message")) invoke(handlers["message"], static_cast<void*>(state.webview), static_cast<void*>(args));
  release(args);
}

// Returns what the host decided: TRUE means it cancelled the navigation. Without a handler the
// answer is FALSE, so the checks for refused addresses would fail.
BOOL fire_navigation(const std::wstring& uri) {
  Object* args = make(NAVIGATION_ARGS);
  args->uri = uri;
  if (handlers.count("navigation")) invoke(handlers["navigation"], static_cast<void*>(state.webview), static_cast<void*>(args));
  const BOOL cancelled = args->cancel;
  release(args);
  return cancelled;
}

const std::string* posted_with(const std::string& start) {
  for (const auto& message : state.posted)
    if (message.rfind(start, 0) == 0) return &message;
  return nullptr;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

const std::wstring ORIGIN = L"https://trovix.localhost";
// Filled by early steps and read by later ones: the token goes into each call that should be
// accepted, and index_body is the start page as served.
std::string token, index_body;

// Puts the JSON together without escaping, so cmd and args must already be fit for it. call(4,
// "emit") gives the token, then "id":4, "cmd":"emit" and "args":{}.
std::string call(int id, const std::string& cmd, const std::string& args = "{}", bool with_token = true) {
  return std::string("{") + (with_token ? "\"token\":\"" + token + "\"," : "") + "\"id\":" + std::to_string(id) +
         ",\"cmd\":\"" + cmd + "\",\"args\":" + args + "}";
}

// The token the page's script carries, which every call of the page names.
std::string page_token() {
  const std::string script = narrow(state.script);
  const auto at = script.find("const token = '");
  // The text searched for is 15 characters long, so at + 15 is the token's first character, and
  // the next quote ends it. A script without it gives an empty token, which the length check
  // reports.
  return at == std::string::npos ? std::string() : script.substr(at + 15, script.find('\'', at + 15) - at - 15);
}

// Requests one address and checks the answer's status, type and protective headers. The body is
// compared only when an expected one is given, so an empty string means no comparison.
void check_served(const std::wstring& uri, const std::string& type, const std::string& body = {}) {
  Object* response = fire_resource(uri);
  const std::string what = "served " + narrow(uri);
  if (!check(response != nullptr, what + ": an answer")) return;
  check(response->status == 200, what + ": status " + std::to_string(response->status));
  check(has(response->headers, "Content-Type: " + type), what + ": type " + type + " in " + response->headers);
  check(has(response->headers, "Content-Security-Policy: default-src 'self'") &&
            has(response->headers, "X-Content-Type-Options: nosniff"),
        what + ": policy and nosniff headers");
  if (!body.empty()) check(response->body == body, what + ": the expected body");
  // The start page is kept, as the next requests depend on it: its script's address is taken from
  // it and the unknown route is compared with it.
  if (uri == ORIGIN + L"/") index_body = response->body;
  release(response);
}

// Turns logical pixels into real ones, rounded to the nearest. At 120 dpi the scale is 1.25, so
// 820 x 538 becomes 1025 x 673, the height being rounded up from 672.5.
SIZE scaled(HWND window, int width, int height) {
  HDC dc = GetDC(window);
  const double scale = GetDeviceCaps(dc, LOGPIXELSX) / 96.0;
  ReleaseDC(window, dc);
  return {static_cast<LONG>(width * scale + 0.5), static_cast<LONG>(height * scale + 0.5)};
}

SIZE client_size(HWND window) {
  RECT r;
  GetClientRect(window, &r);
  return {r.right - r.left, r.bottom - r.top};
}

// Expects the window as it first appears, so it has to run before the checks that move and resize
// it. The icon inside the executable is looked for only when exe_icon is set, which the probe's
// host is spared.
void check_window_facts(bool exe_icon) {
  HWND w = state.parent;
  wchar_t title[64] = {};
  GetWindowTextW(w, title, 64);
  check(std::wstring(title) == L"Trovix", "the title is Trovix: " + narrow(title));
  const SIZE size = client_size(w), wanted = scaled(w, 820, 538);
  RECT outer, area;
  GetWindowRect(w, &outer);
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  // On a small screen the normal size cannot be demanded; there the whole window, frame included,
  // has to lie inside the work area.
  if (scenario("app-small"))
    check(outer.left >= area.left && outer.top >= area.top && outer.right <= area.right && outer.bottom <= area.bottom,
          "the window fits the small screen's work area: " + std::to_string(outer.right - outer.left) + " x " +
              std::to_string(outer.bottom - outer.top) + " at " + std::to_string(outer.left) + ", " +
              std::to_string(outer.top));
  else
    check(size.cx == wanted.cx && size.cy == wanted.cy,
          "the client area is 820 x 538 logical px: " + std::to_string(size.cx) + " x " + std::to_string(size.cy));
  // Compares sums of opposite edges, which are twice the centres, so no half pixel is lost. A
  // window from 550 to 1371 in an area from 0 to 1920 gives 1921 against 1920; a difference of 2
  // is one pixel off centre.
  const long dx = (outer.left + outer.right) - (area.left + area.right), dy = (outer.top + outer.bottom) - (area.top + area.bottom);
  check(dx >= -2 && dx <= 2 && dy >= -2 && dy <= 2, "the window is centred in the work area");
  auto icon = reinterpret_cast<HICON>(GetClassLongPtrW(w, GCLP_HICON));
  ICONINFO info{};
  BITMAP bitmap{};
  const bool read = icon && GetIconInfo(icon, &info) && GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
  check(read && bitmap.bmWidth == 32 && bitmap.bmHeight == 32, "the window's icon is 32 x 32");
  // GetIconInfo makes copies of the two bitmaps, which the caller has to delete, whether or not
  // the check passed.
  if (info.hbmColor) DeleteObject(info.hbmColor);
  if (info.hbmMask) DeleteObject(info.hbmMask);
  if (exe_icon) {
    wchar_t path[MAX_PATH];
    // A null module means the program that loaded this library, not the library itself, so the
    // icon is sought in the host's executable.
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    HICON large = nullptr;
    const UINT icons = ExtractIconExW(path, 0, &large, nullptr, 1);
    check(icons >= 1 && large, "the executable carries the icon");
    if (large) DestroyIcon(large);
  }
  check(state.bounds.right - state.bounds.left == size.cx && state.bounds.bottom - state.bounds.top == size.cy,
        "the view fills the client area");
}

// Drives the window from outside and reads the effects on the view in state. It works with
// differences because activations and moves were already counted while the window came up.
void check_focus_moves_and_minimise() {
  HWND w = state.parent;
  const int focused = state.focused, moved = state.moved;
  // Sent straight to the window, so the result does not hang on whether the test's window can
  // really come to the foreground.
  SendMessageW(w, WM_ACTIVATE, WA_ACTIVE, 0);
  check(state.focused > focused, "activating the window moves the focus into the view");
  RECT r;
  GetWindowRect(w, &r);
  // Moves the window by 8 pixels and back again. That makes two moves for the count below and
  // leaves the window where it was.
  SetWindowPos(w, nullptr, r.left + 8, r.top + 8, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  SetWindowPos(w, nullptr, r.left, r.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  check(state.moved >= moved + 2, "each move of the window is told to the view: " + std::to_string(state.moved - moved));
  ShowWindow(w, SW_MINIMIZE);
  check(!state.visible, "a minimised window's view is hidden");
  ShowWindow(w, SW_RESTORE);
  check(state.visible, "the restored window's view is shown again");
  // The brush is read from the window's class, so this checks what Windows paints before the view
  // covers the area.
  LOGBRUSH brush{};
  const auto background = reinterpret_cast<HBRUSH>(GetClassLongPtrW(w, GCLP_HBRBACKGROUND));
  check(background && GetObjectW(background, sizeof brush, &brush) && brush.lbStyle == BS_SOLID &&
            brush.lbColor == RGB(0, 0, 0),
        "the window's background is the page's dark background, not white");
  check((GetWindowLongW(w, GWL_STYLE) & WS_CLIPCHILDREN) != 0, "the window does not paint over the view");
}

// Asks for an outer size of 100 x 100, below the minimum, so the host has to stop the shrinking.
// At 96 dpi the client area must then be 320 x 210, and the view's bounds must have followed.
void check_minimum_and_resize() {
  HWND w = state.parent;
  RECT before;
  GetWindowRect(w, &before);
  SetWindowPos(w, nullptr, 0, 0, 100, 100, SWP_NOMOVE | SWP_NOZORDER);
  const SIZE least = client_size(w), wanted = scaled(w, 320, 210);
  check(least.cx == wanted.cx && least.cy == wanted.cy,
        "the window stops at 320 x 210: " + std::to_string(least.cx) + " x " + std::to_string(least.cy));
  check(state.bounds.right - state.bounds.left == least.cx && state.bounds.bottom - state.bounds.top == least.cy,
        "the view follows the resize");
  // Restores the outer size, so that the screenshot shows the window at its usual size.
  SetWindowPos(w, nullptr, 0, 0, before.right - before.left, before.bottom - before.top, SWP_NOMOVE | SWP_NOZORDER);
}

// An empty path means that no picture is wanted. A picture that could not be saved is not counted
// as a failure; its line is merely absent from the log.
void screenshot(const std::string& path) {
  if (path.empty()) return;
  if (trovix_test::save_window_screenshot(state.parent, widen(path).c_str())) line("screenshot " + path);
}

// Each step runs once its wait is over; a step that waits too long fails and closes the window.
struct Step {
  // tick() polls ready and then calls act once. An act usually sends something whose answer the
  // next step's ready waits for, so the order of the list is part of the test.
  std::string name;
  std::function<bool()> ready;
  std::function<void()> act;
};
std::vector<Step> steps;
std::size_t next_step = 0;
// When the current step began to wait. It serves the time limit and the short pauses; the unsigned
// difference from GetTickCount stays right even when the counter wraps round.
DWORD step_started = 0;

const std::function<bool()> NOW = [] { return true; };
// The comma is part of the searched text, so waiting for id 1 does not match an answer to id 10.
std::function<bool()> reply(int id) {
  return [id] { return posted_with("{\"id\":" + std::to_string(id) + ",") != nullptr; };
}
// The placeholder makes a missing answer fail the comparison and shows up readably in the log.
std::string reply_text(int id) {
  const std::string* found = posted_with("{\"id\":" + std::to_string(id) + ",");
  return found ? *found : std::string("(none)");
}

// Fills the list for the scenario. The restart and crash-loop scenarios return early with short
// lists of their own; the others share the long one, with parts that depend on probe or the
// scenario. The acts run long after this function has returned, so they capture probe by value.
void page_steps(bool probe) {
  if (scenario("probe-restart")) {
    steps.push_back({"the page is sent for", [] { return !state.navigated.empty(); }, [] {
                       const std::string script = narrow(state.script);
                       const auto at = script.find("const token = '");
                       if (at != std::string::npos) token = script.substr(at + 15, script.find('\'', at + 15) - at - 15);
                       fire_message(call(1, "plugin:process|restart"), ORIGIN + L"/");
                       // Answered at once, before the window closes.
                       check(reply_text(1) == R"({"id":1,"ok":true,"value":null})", "restart answered: " + reply_text(1));
                     }});
    return;
  }
  if (scenario("restarted")) {
    steps.push_back({"the new copy's page is sent for", [] { return !state.navigated.empty(); }, [] {
                       check(env("TROVIX_FAKE_WEBVIEW_BROWSER_ENDED") == "1",
                             "the new copy started only after the old copy's browser had ended");
                       // Posted rather than sent: the host's loop closes the window after this
                       // step has returned.
                       PostMessageW(state.parent, WM_CLOSE, 0, 0);
                     }});
    return;
  }
  if (scenario("app-crash-loop")) {
    // The page ends at every load; the host reloads it a few times, then lets the view go and
    // says why in the window, which stays open.
    steps.push_back({"the page is sent for", [] { return !state.navigated.empty(); }, [] {}});
    // The first load and each reload end in a failure. Three failures lead to reloads 1, 2 and 3,
    // and the fourth must make the host close the view. tick() lets the steps go on after that
    // close in this scenario alone.
    steps.push_back({"the page is given up", [] { return state.closed; }, [] {
                       check(state.reloads == 3, "a page ending at every load is loaded again 3 times, then given up: " +
                                                     std::to_string(state.reloads));
                       check(IsWindow(state.parent) && IsWindowVisible(state.parent), "the window stays");
                       RedrawWindow(state.parent, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
                     }});
    // Gives the window half a second to paint its message before the picture is taken.
    steps.push_back({"drawn", [] { return GetTickCount() - step_started > 500; }, [] {
                       screenshot(env("TROVIX_FAKE_WEBVIEW_SHOT"));
                       PostMessageW(state.parent, WM_CLOSE, 0, 0);
                     }});
    return;
  }
  steps.push_back({"the view is set up and sent to the page", [] { return !state.navigated.empty(); }, [probe] {
                     check(state.navigated == ORIGIN + L"/", "navigates to " + narrow(state.navigated));
                     check(state.filter == ORIGIN + L"/*" && state.filter_context == 0,
                           "serves " + narrow(state.filter) + " for every kind of request");
                     // Keyed by the setters' slots; slot 8 is not checked. The test looks with
                     // count() first, because a setter never called would otherwise read as FALSE
                     // and pass for one switched off.
                     const std::map<int, BOOL> wanted = {{4, TRUE}, {6, TRUE}, {10, FALSE}, {12, FALSE},
                                                         {14, FALSE}, {16, FALSE}, {18, FALSE}};
                     for (const auto& [slot, on] : wanted)
                       check(state.settings.count(slot) && state.settings[slot] == on,
                             "setting at slot " + std::to_string(slot) + " is " + (on ? "on" : "off"));
                     const std::string script = narrow(state.script);
                     check(has(script, "window.chrome.webview") && has(script, "'https://trovix.localhost'"),
                           "the page's script speaks web messages for the page's origin");
                     // Has to be read before the first fire_message, as the calls of the later
                     // steps carry it.
                     token = page_token();
                     check(token.size() == 32, "the page's script carries its token");
                     check(state.visible, "the view is visible");
                     check(!state.user_data.empty(), "the view keeps its data in " + narrow(state.user_data));
                     if (!probe)
                       check(has(narrow(state.user_data), "\\AppData\\Local\\") &&
                                 has(narrow(state.user_data), "\\EBWebView"),
                             "the view's data is local application data, not roaming");
                     // Four environments: the first is refused at once, the second through its
                     // handler, the third is made but its controller is refused, and the fourth
                     // gets the second controller and with it the only view.
                     if (scenario("app-recover"))
                       check(state.environments == 4 && state.controllers == 2 && state.views == 1,
                             "creation refused as in use is tried again until the window comes up: " +
                                 std::to_string(state.environments) + " environments, " +
                                 std::to_string(state.controllers) + " views asked for");
                     check(fire_navigation(state.navigated) == FALSE, "the page's own address may load");
                   }});
  steps.push_back({"the page's files", NOW, [] {
                     check_served(ORIGIN + L"/", "text/html");
                     const auto script_at = index_body.find("/_app/immutable/");
                     // Takes the address from the start of the folder's name up to and including
                     // ".js", hence the 3 added to the end. Had the folder not been found, this
                     // search would start past the end and fail as well.
                     const auto script_end = index_body.find(".js", script_at);
                     if (check(script_at != std::string::npos && script_end != std::string::npos, "the page loads a script"))
                       check_served(ORIGIN + widen(index_body.substr(script_at, script_end + 3 - script_at)), "text/javascript");
                     check_served(ORIGIN + L"/favicon.png", "image/png");
                     // An unknown route must yield the start page, so that the page can handle it.
                     // This relies on the request for "/" above: with index_body empty, the body
                     // would not be compared.
                     check_served(ORIGIN + L"/no/such/route?x=1", "text/html", index_body);
                     // The host must answer this itself with a 404 response; no response at all
                     // fails the check too.
                     Object* outside = fire_resource(L"https://evil.example/index.html");
                     check(outside && outside->status == 404, "an address outside the origin is not found");
                     if (outside) release(outside);
                   }});
  // Sending and checking are separate steps, because an answer may arrive only on a later turn of
  // the host's loop.
  steps.push_back({"a shell command", NOW, [] { fire_message(call(1, "plugin:app|version"), ORIGIN + L"/"); }});
  steps.push_back({"its answer", reply(1), [] {
                     // The answer is compared whole, version included, so a new version of the
                     // program has to be entered here too.
                     check(reply_text(1) == R"({"id":1,"ok":true,"value":"1.6.0"})", "version answered: " + reply_text(1));
                   }});
  if (probe) {
    steps.push_back({"an application command", NOW, [] { fire_message(call(2, "echo", R"({"text":"hi"})"), ORIGIN + L"/"); }});
    steps.push_back({"its answer", reply(2), [] {
                       check(reply_text(2) == R"({"id":2,"ok":true,"value":{"text":"hi"}})", "echo answered: " + reply_text(2));
                       fire_message(call(3, "plugin:event|listen", R"({"event":"probe-event","handler":5})"), ORIGIN + L"/");
                     }});
    steps.push_back({"an event", reply(3), [] {
                       check(has(reply_text(3), R"("ok":true)"), "listening: " + reply_text(3));
                       fire_message(call(4, "emit"), ORIGIN + L"/");
                     }});
    steps.push_back({"the event reaches the page", [] { return posted_with("{\"deliver\":") != nullptr; }, [] {
                       const std::string delivered = *posted_with("{\"deliver\":");
                       // The 5 is the handler number that call 3 passed to listen, and the payload
                       // is what the test host's emit command sends.
                       check(delivered == R"({"deliver":[[5,{"event":"probe-event","id":1,"payload":{"n":1}}]]})",
                             "event delivered: " + delivered);
                       // Four calls in a row: the first lacks the token, the second names a
                       // foreign origin, the third is not text and the fourth is in order.
                       fire_message(call(5, "plugin:app|version", "{}", false), ORIGIN + L"/");
                       fire_message(call(6, "plugin:app|version"), L"https://evil.example/");
                       fire_message(call(7, "plugin:app|version"), ORIGIN + L"/", false);
                       fire_message(call(8, "plugin:window|set_always_on_top", R"({"label":"main","value":true})"),
                                    ORIGIN + L"/");
                     }});
    // Waits for reply 8 because 6 and 7 should get none, so there is nothing of theirs to wait
    // for. Call 8 was sent after them.
    steps.push_back({"refusals and the pin", reply(8), [] {
                       check(reply_text(5) == R"({"id":5,"ok":false,"error":"refused: the call did not come from the page"})",
                             "a call without the token is refused: " + reply_text(5));
                       check(!posted_with("{\"id\":6,") && !posted_with("{\"id\":7,"),
                             "a call from another origin, or not text, gets no answer");
                       check(reply_text(8) == R"({"id":8,"ok":true,"value":null})", "pinned: " + reply_text(8));
                       check((GetWindowLongW(state.parent, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0, "the window is on top");
                       // Takes the pin off again, which tests the other direction and leaves the
                       // window ordinary for the steps that follow.
                       fire_message(call(9, "plugin:window|set_always_on_top", R"({"label":"main","value":false})"),
                                    ORIGIN + L"/");
                     }});
    steps.push_back({"unpinned", reply(9), [] {
                       check((GetWindowLongW(state.parent, GWL_EXSTYLE) & WS_EX_TOPMOST) == 0, "the window is no longer on top");
                     }});
  } else {
    steps.push_back({"an application command", NOW, [] { fire_message(call(2, "get_mapping"), ORIGIN + L"/"); }});
    // Only the start of the answer is checked, as the mapping's contents are not this test's
    // concern.
    steps.push_back({"its answer", reply(2), [] {
                       check(has(reply_text(2), R"({"id":2,"ok":true,"value":{)"), "the mapping answered");
                     }});
  }
  steps.push_back({"away and new windows", NOW, [] {
                     check(fire_navigation(L"https://evil.example/") == TRUE, "navigation away is refused");
                     check(fire_navigation(L"app://trovix/") == TRUE, "another scheme is refused");
                     Object* args = make(NEW_WINDOW_ARGS);
                     // The page's own address is used, so the refusal must apply to new windows as
                     // such and not merely to foreign addresses.
                     args->uri = ORIGIN + L"/";
                     if (handlers.count("new window"))
                       invoke(handlers["new window"], static_cast<void*>(state.webview), static_cast<void*>(args));
                     // Handled without a window is how a host refuses: if it left the event
                     // unhandled, the runtime would open a window of its own.
                     check(args->handled == TRUE && !args->new_window, "a new window is refused");
                     release(args);
                   }});
  steps.push_back({"the page's process ends", NOW, [] {
                     fire_process_failed(1);  // COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED
                     // The reload must come from within the event's handler, since nothing else
                     // has run in between.
                     check(state.reloads == 1, "a page whose process ended is loaded again, not left blank");
                   }});
  if (scenario("app-recover")) {
    steps.push_back({"the browser ends", NOW, [] {
                       fire_process_failed(0);  // COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED
                       check(state.views == 1, "the new view comes from the loop, not inside the runtime's call");
                     }});
    // Waits for the second view as well as for the address: the old view's address stays in state
    // until the new view is made, and would end the wait too early.
    steps.push_back({"the view comes back", [] { return state.views == 2 && !state.navigated.empty(); }, [] {
                       // The four from the start, plus one for the view that replaces the lost
                       // one.
                       check(state.environments == 5, "a new environment for the new browser");
                       check(state.navigated == ORIGIN + L"/", "the new view is sent to the page");
                       check(state.visible, "the new view is visible");
                       // Id 1 can be used again because the new view cleared the earlier answers.
                       // The token is still the one read from the first view's script, so the host
                       // must accept it after the recovery too.
                       fire_message(call(1, "get_mapping"), ORIGIN + L"/");
                     }});
    steps.push_back({"the program still answers the page", reply(1), [] {
                       check(has(reply_text(1), R"({"id":1,"ok":true,"value":{)"),
                             "the mapping is answered after the browser came back: " + reply_text(1).substr(0, 40));
                     }});
  }
  // The facts come first, since they describe the window before anything moved it; the other two
  // checks put it back. The redraw then brings the view's text up to date for the picture.
  steps.push_back({"the window", NOW, [probe] {
                     check_window_facts(!probe);
                     check_focus_moves_and_minimise();
                     check_minimum_and_resize();
                     RedrawWindow(state.parent, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
                   }});
  steps.push_back({"drawn", [] { return GetTickCount() - step_started > 500; }, [] {
                     screenshot(env("TROVIX_FAKE_WEBVIEW_SHOT"));
                     PostMessageW(state.parent, WM_CLOSE, 0, 0);
                   }});
}

bool file_exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// One copy at a time: once the view is set up, this process's id is added as a line to the file
// TROVIX_FAKE_WEBVIEW_READY, and the window stays until the file TROVIX_FAKE_WEBVIEW_CLOSE exists.
// While the file TROVIX_FAKE_WEBVIEW_RESTART does not exist, the page makes it and asks the
// program to restart instead (plugin:process|restart), as Settings does.
void stay_steps() {
  steps.push_back({"the view is set up", [] { return !state.navigated.empty(); }, [] {
                     token = page_token();
                     const std::string restart = env("TROVIX_FAKE_WEBVIEW_RESTART");
                     if (!restart.empty() && !file_exists(restart)) {
                       // The file is made before the restart is asked for. The new copy finds it
                       // and goes on to report itself ready instead of restarting once more.
                       if (std::FILE* made = std::fopen(restart.c_str(), "w")) std::fclose(made);
                       fire_message(call(1, "plugin:process|restart"), ORIGIN + L"/");
                       // tick() adds one after this act: with two steps, 1 becomes 2, the list's
                       // size. So the step waiting to close is skipped, and the check at the end
                       // that every step ran still holds.
                       next_step = steps.size() - 1;  // no more steps: the program leaves and starts again
                       return;
                     }
                     // Opened for appending, so that a second copy adds its line and the test can
                     // count them.
                     if (std::FILE* ready = std::fopen(env("TROVIX_FAKE_WEBVIEW_READY").c_str(), "a")) {
                       std::fprintf(ready, "%lu\n", GetCurrentProcessId());
                       std::fclose(ready);
                     }
                   }});
  steps.push_back({"asked to close",
                   [] {
                     // Moving the start at each poll also keeps the 30 second limit in tick() from
                     // being reached.
                     step_started = GetTickCount();  // the test decides how long the window stays
                     return file_exists(env("TROVIX_FAKE_WEBVIEW_CLOSE"));
                   },
                   [] { PostMessageW(state.parent, WM_CLOSE, 0, 0); }});
}

// Runs on the host's message loop through the timer, first the queued answers and then at most one
// step. Answers go first so that a step sees the state they leave behind.
void CALLBACK tick(HWND, UINT, UINT_PTR, DWORD) {
  while (!later.empty()) {
    // Taken off the queue before it runs, because the task calls the host, which may queue more.
    // The loop picks those up in the same tick.
    auto task = std::move(later.front());
    later.pop_front();
    task();
  }
  // A page given up leaves the window without a view: its steps go on.
  if (next_step >= steps.size() || (state.closed && !scenario("app-crash-loop"))) return;
  Step& step = steps[next_step];
  if (step.ready()) {
    step.act();
    ++next_step;
    step_started = GetTickCount();
  } else if (GetTickCount() - step_started > 30000) {
    // Logs the failure, drops the remaining steps and asks the window to close, so a hanging host
    // ends the test instead of blocking it. Since next_step then equals the list's size, this line
    // is what reports the trouble, not the check at the end.
    check(false, "timed out waiting for: " + step.name);
    next_step = steps.size();
    if (state.parent) PostMessageW(state.parent, WM_CLOSE, 0, 0);
  }
}

}  // namespace

// The entry point the host calls for each environment it wants. The first call also reads the
// scenario, builds the steps and starts the timer; later calls, after a refusal or a lost browser,
// only ask for another environment.
extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    bool, int runtime_type, PCWSTR user_data_folder, IUnknown* options, IUnknown* done) {
  check(runtime_type == 0 && options == nullptr, "an installed runtime, no options");
  if (!check(implements(done, ENVIRONMENT_DONE), "the host's environment handler answers to its IID")) return E_NOINTERFACE;
  state.user_data = user_data_folder ? user_data_folder : L"";
  if (++state.environments == 1) {
    state.scenario = env("TROVIX_FAKE_WEBVIEW_SCENARIO");
    if (scenario("probe-restart")) {
      // The new copy inherits the same scenario name from the old one, so this mark is what tells
      // them apart. Without it the new copy would ask for a restart again.
      if (env("TROVIX_FAKE_WEBVIEW_RESTARTED") == "1")
        state.scenario = "restarted";
      else
        start_browser();
    }
    if (scenario("stay"))
      stay_steps();
    else
      page_steps(scenario("probe"));
    step_started = GetTickCount();
    // The timer belongs to no window, so its ticks arrive through the message loop of the calling
    // thread. Queued answers and steps therefore wait until the host runs its loop.
    SetTimer(nullptr, 0, 10, &tick);
  }
  // The browser of a copy that is ending still holds the data folder: refused at once, then
  // through the handler.
  constexpr HRESULT IN_USE = static_cast<HRESULT>(0x800700AA);
  // Refused before a reference is taken: the handler will not be called for this request, so there
  // would be nobody to release it.
  if (scenario("app-recover") && state.environments == 1) return IN_USE;
  done->AddRef();
  if (scenario("app-recover") && state.environments == 2) {
    later.push_back([done] {
      invoke(done, IN_USE, static_cast<void*>(nullptr));
      done->Release();
    });
    return S_OK;
  }
  // The task gives up its own reference to the environment at the end. From then on it lives
  // through the host's reference, or through a controller being made or already made from it.
  later.push_back([done] {
    Object* environment = make(ENVIRONMENT);
    invoke(done, S_OK, static_cast<void*>(environment));
    done->Release();
    release(environment);
  });
  return S_OK;
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    // Has to happen on loading, since the host may ask for an environment right afterwards and the
    // objects need their tables.
    build_tables();
    std::string path = env("TROVIX_FAKE_WEBVIEW_LOG");
    // The new copy gets a log of its own, because opening the same name for writing would wipe the
    // old copy's findings.
    if (!path.empty() && env("TROVIX_FAKE_WEBVIEW_RESTARTED") == "1") path += ".restarted";
    if (!path.empty()) log_file = std::fopen(path.c_str(), "w");
  } else if (reason == DLL_PROCESS_DETACH) {
    // The closing checks can be made only now, when the host has had its chance to close the view
    // and release what it held.
    check(next_step == steps.size(), "every step ran (" + std::to_string(next_step) + " of " + std::to_string(steps.size()) + ")");
    check(state.closed, "the host closed the view");
    check(handlers.empty(), "no handler of the host is held");
    // A leftover object usually means a reference the host did not release, for instance to a web
    // view, a response or the environment.
    check(alive == 0, "no object left alive (" + std::to_string(alive) + ")");
    if (browser.hProcess) {
      TerminateProcess(browser.hProcess, 0);  // ended already, unless the host left without waiting
      CloseHandle(browser.hProcess);
      CloseHandle(browser.hThread);
    }
    // Written after the checks above, so that their failures are in the count. A log without this
    // line shows that the process did not get to its regular end.
    line("end " + std::to_string(failures) + " failures");
    if (log_file) std::fclose(log_file);
  }
  return TRUE;
}
