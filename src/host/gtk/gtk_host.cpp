// The host over GTK 3 and WebKitGTK 4.1: the page is served from the custom scheme app://,
// calls arrive through a script message handler that answers with a promise, events are
// evaluated as script on the main thread.

#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <vector>

#include "core/log.h"
#include "host/bridge.h"
#include "host/event_queue.h"
#include "host/host.h"
#include "host/page_rules.h"
#include "host/view_recovery.h"
#ifdef TROVIX_AUTOMATION
#include "host/gtk/automation.h"
#endif

namespace trovix {
namespace {

// Runs one GTK window around one web view and stays in the main loop until that window is
// destroyed. Calls from the page enter at receive, pass the page rules, go through the bridge to
// the application's handler, and return through a reply that may be answered later. Events and
// tasks from other threads go into the queue, whose wake-up schedules flush_events on the main
// loop, so widgets and the bridge are touched there only. However the window goes, window_gone
// clears the pointers and ends the loop; run then closes the queue, calls the exit step and, if
// asked, replaces the process with a fresh copy.
constexpr const char* SCHEME = PAGE_SCHEME;

// Drops one reference, so a pointer held this way must own the reference it was given; a borrowed
// one would be released once too often.
template <class T>
struct GObjectDeleter {
  void operator()(T* object) const { g_object_unref(object); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectDeleter<T>>;

// The arguments this process was started with, for a restart.
std::vector<std::string> own_arguments() {
  // The kernel ends each argument with a NUL byte: "prog\0\0-v\0" gives "prog", "" and "-v". Empty
  // arguments are kept, and the loop stops when start reaches the size. A file that cannot be read
  // gives an empty list.
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<std::string> args;
  for (std::size_t start = 0; start < text.size();) {
    const auto end = text.find('\0', start);
    args.push_back(text.substr(start, end - start));
    // Text without a closing NUL ends here. Without this break, npos + 1 would wrap to 0 and the
    // loop would start over from the first argument without end.
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return args;
}

// Acts as the host towards the application and, privately, as the bridge's WindowControl. The
// static members are GLib callbacks that get the host back through their user-data pointer, so the
// host must outlive each signal and idle source that carries it.
class GtkHost final : public Host, private WindowControl {
 public:
  // The initialisers build on each other: the rules read the settings, and the bridge reads both.
  // The wake-up only adds an idle source, which GLib allows from any thread, so push and post may
  // be called off the main thread.
  explicit GtkHost(HostSettings settings)
      : settings_(std::move(settings)),
        rules_(settings_),
        events_(std::make_shared<EventQueue>([this] { g_idle_add(&GtkHost::flush_events, this); })),
        bridge_({settings_.app_version, settings_.window.label, settings_.kept_events, PageTransport::WebKitReply,
                 rules_.origin()},
                *this) {}

  ~GtkHost() override {
    // Closing comes first: the queue asks for wake-ups under its lock, so after this no new
    // flush_events can be scheduled behind the loop below.
    events_->close();
    // Each call removes at most one idle source, so it repeats until none is left. This also
    // catches a pending start, restart or give-up step, since they carry the same pointer.
    while (g_idle_remove_by_data(this)) {
    }
    // Destroying the window still runs window_gone, which uses the bridge and the callbacks; they
    // are alive here because members go only after this body.
    if (window_) gtk_widget_destroy(window_);
  }

  void on_setup(std::function<void()> hook) override { setup_ = std::move(hook); }
  void on_invoke(InvokeHandler handler) override { bridge_.set_handler(std::move(handler)); }
  void on_window_destroyed(std::function<void(std::string_view)> callback) override {
    window_destroyed_ = std::move(callback);
  }
  void on_exit(std::function<void()> callback) override { exit_ = std::move(callback); }
  void set_updater(std::shared_ptr<ShellUpdater> updater) override { bridge_.set_updater(std::move(updater)); }

  int run() override {
    create_window();
    // The web process starts and loads the page while set-up runs: set-up comes first in the
    // loop, so no call of the page is served before it has returned.
    if (view_) webkit_web_view_load_uri(view_, (page_origin() + "/").c_str());
    // High priority puts start ahead of sources at default priority and of flush_events, which
    // runs at idle priority. Events emitted during set-up therefore wait in the queue until set-up
    // has returned.
    g_idle_add_full(G_PRIORITY_HIGH, &GtkHost::start, this, nullptr);
    gtk_main();
    // From here on events and posted tasks are dropped, so the exit step cannot count on anything
    // it posts being run.
    events_->close();
    if (exit_) exit_();
    // Last, because a successful exec never comes back: the exit step must already be done. Only a
    // failed restart returns, with 1.
    if (restart_requested_) return exec_self();
    return 0;
  }

  Status set_always_on_top(bool on) override {
    if (!window_) return make_error("the window is gone");
    gtk_window_set_keep_above(GTK_WINDOW(window_), on);
    return {};
  }

  Status open_url(std::string_view url) override {
    // A refused address returns before anything is handed to the desktop, with the rules' own
    // error.
    if (auto allowed = rules_.check_open_url(url); !allowed) return allowed;
    GError* error = nullptr;
    const std::string text(url);
    // The window is only the parent for the desktop's launch and may be null. On failure the
    // message is copied out before the error is freed.
    if (!gtk_show_uri_on_window(window_ ? GTK_WINDOW(window_) : nullptr, text.c_str(), GDK_CURRENT_TIME, &error)) {
      std::string message = error ? error->message : "unknown error";
      g_clear_error(&error);
      return make_error("cannot open " + text + ": " + message);
    }
    return {};
  }

  void restart() override {
    // Only a mark; run reads it after the loop has ended. The path is close, window_gone,
    // gtk_main_quit, the exit step, then exec_self.
    restart_requested_ = true;
    // Later, so that the answer to the page's call goes out first.
    g_idle_add(
        [](gpointer self) {
          static_cast<GtkHost*>(self)->close();
          return G_SOURCE_REMOVE;
        },
        this);
  }

  // Destroying the window fires its "destroy" signal, and window_gone sets window_ to null, so a
  // second close does nothing.
  void close() override {
    if (window_) gtk_widget_destroy(window_);
  }

  // Goes through the queue, so any thread may call it; window_ is looked at only when the task
  // runs, as the window may be gone by then.
  void present() override {
    post([this] {
      if (window_) gtk_window_present(GTK_WINDOW(window_));
    });
  }

  void emit(std::string_view event, const Json& payload) override {
    // The payload becomes text on the calling thread, so the caller's Json need not outlive the
    // call.
    events_->push(std::string(event), to_compact_json(payload));
  }

  // The sink holds the queue weakly: a thread that keeps it after the host has gone emits into
  // nothing rather than into freed memory.
  std::shared_ptr<EventSink> event_sink() override { return std::make_shared<EventQueueSink>(events_); }

  void send_to_channel(std::uint64_t channel, const Json& message) override {
    events_->push_channel(channel, to_compact_json(message));
  }
  void post(std::function<void()> task) override { events_->post(std::move(task)); }

 private:
  const std::string& page_origin() const { return rules_.origin(); }

  // Builds from the inside out: context, scheme, content manager and script first, then the view,
  // which takes them only at construction, then the window around it.
  void create_window() {
    GObjectPtr<WebKitWebsiteDataManager> data;
    // Without a folder the context gets WebKit's default data manager. With one, site data goes to
    // the folder itself and the cache to its "cache" subfolder.
    if (!settings_.web_data_folder.empty()) {
      const auto base = settings_.web_data_folder.string();
      const auto cache = (settings_.web_data_folder / "cache").string();
      data.reset(webkit_website_data_manager_new("base-data-directory", base.c_str(), "base-cache-directory",
                                                 cache.c_str(), nullptr));
    }
    GObjectPtr<WebKitWebContext> context(data ? webkit_web_context_new_with_website_data_manager(data.get())
                                              : webkit_web_context_new());
    webkit_web_context_register_uri_scheme(context.get(), SCHEME, &GtkHost::serve, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context.get());
    // Secure makes WebKit treat the page like an https one, so features limited to secure contexts
    // work; CORS-enabled lets requests to the scheme take part in cross-origin checks rather than
    // fail outright.
    webkit_security_manager_register_uri_scheme_as_secure(security, SCHEME);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, SCHEME);

    GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
    const std::string handler(Bridge::HANDLER);
    // Connected before the handler is registered, so no message can arrive with nobody listening.
    // The signal's detail must equal the handler's name, here
    // "script-message-with-reply-received::trovix".
    g_signal_connect(content.get(), ("script-message-with-reply-received::" + handler).c_str(),
                     G_CALLBACK(&GtkHost::receive), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(content.get(), handler.c_str(), nullptr);
    const std::string allowed = rules_.script_pattern();
    const char* allow_list[] = {allowed.c_str(), nullptr};
    // Injected at document start, so window.__TROVIX__ exists before the page's own scripts run.
    // The null-terminated allow list and the top-frame setting keep it out of other addresses and
    // out of frames.
    WebKitUserScript* script =
        webkit_user_script_new(bridge_.page_script().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(content.get(), script);
    webkit_user_script_unref(script);

#ifdef TROVIX_AUTOMATION
    // Passes the address of view_, not its value, because the view does not exist yet; it is read
    // when a driver's session asks for a view.
    if (settings_.automation)
      allow_automation(context.get(), &view_, settings_.window.title, settings_.app_version);
#endif
    // The context, content manager and automation flag can be set only while the object is
    // constructed. The view takes its own references, so the local ones may go at the end of this
    // function. The new view's floating reference is taken over by the window it is added to.
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(),
                                         "user-content-manager", content.get(), "is-controlled-by-automation",
                                         settings_.automation ? TRUE : FALSE, nullptr));
#ifdef TROVIX_AUTOMATION
    // The driver's Delete Session closes the view: leave as when the user closes the window.
    if (settings_.automation)
      g_signal_connect(view_, "close", G_CALLBACK(+[](WebKitWebView*, gpointer self) {
                         static_cast<GtkHost*>(self)->close();
                       }),
                       this);
#endif
    g_signal_connect(view_, "decide-policy", G_CALLBACK(&GtkHost::decide_policy), this);
    WebKitSettings* web = webkit_web_view_get_settings(view_);
    // The page's console (refused loads, unhandled rejections) goes to the program's output.
    webkit_settings_set_enable_write_console_messages_to_stdout(web, TRUE);
    // The page draws nothing in 3D and uses no WebGL: drawing without the GPU costs it nothing
    // and saves start-up time and the memory of the accelerated compositor. Not for a view that
    // WebDriver drives: its screenshots never come back from a view drawn that way.
    if (!webkit_web_view_is_controlled_by_automation(view_))
      webkit_settings_set_hardware_acceleration_policy(web, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    g_signal_connect(view_, "load-changed", G_CALLBACK(&GtkHost::load_changed), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&GtkHost::page_process_ended), this);

    const auto& w = settings_.window;
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), w.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window_), w.width, w.height);
    GdkGeometry limits{};
    limits.min_width = w.min_width;
    limits.min_height = w.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &limits, GDK_HINT_MIN_SIZE);
    if (w.centred) gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
    // The icon must be square, with four bytes (RGBA) a pixel: for size 32 that is 32 * 32 * 4 =
    // 4096 bytes, in rows of 128. Any other length leaves the window without this icon. The pixbuf
    // does not copy the pixels, so they must stay in settings_ unchanged.
    if (w.icon_size > 0 && w.icon.size() == static_cast<std::size_t>(w.icon_size) * w.icon_size * 4) {
      GObjectPtr<GdkPixbuf> icon(gdk_pixbuf_new_from_data(w.icon.data(), GDK_COLORSPACE_RGB, TRUE, 8, w.icon_size,
                                                          w.icon_size, w.icon_size * 4, nullptr, nullptr));
      gtk_window_set_icon(GTK_WINDOW(window_), icon.get());
    }
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    // The one place where the window's end is noticed, whether the user, close or the destructor
    // brought it about.
    g_signal_connect(window_, "destroy", G_CALLBACK(&GtkHost::window_gone), this);
    gtk_widget_show_all(window_);
  }

  static gboolean start(gpointer self_pointer) {
    auto* self = static_cast<GtkHost*>(self_pointer);
    if (self->setup_) self->setup_();
    return G_SOURCE_REMOVE;
  }

  // The pointers are cleared before the callback runs, so code it calls finds no window to use.
  // The reset moves the bridge to the next document generation, so late answers are dropped and
  // unanswered replies can be released.
  static void window_gone(GtkWidget*, gpointer self_pointer) {
    auto* self = static_cast<GtkHost*>(self_pointer);
    self->window_ = nullptr;
    self->view_ = nullptr;
    self->bridge_.page_reset();
    if (self->window_destroyed_) self->window_destroyed_(self->settings_.window.label);
    // The destructor may destroy the window with no loop running, and gtk_main_quit is only valid
    // inside one.
    if (gtk_main_level() > 0) gtk_main_quit();
  }

  // Answers each request for the scheme, the page and its assets alike. The rules choose the
  // content; anything they refuse ends as a "not found" error with their text.
  static void serve(WebKitURISchemeRequest* request, gpointer self_pointer) {
    auto* self = static_cast<GtkHost*>(self_pointer);
    auto response = self->rules_.respond(webkit_uri_scheme_request_get_uri(request));
    if (!response) {
      GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, response.error().c_str());
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    // The body moves to a heap string that the GBytes points into without copying. The string is
    // deleted with the last reference to the bytes, which the stream holds while WebKit reads,
    // after this function has returned.
    auto* text = new std::string(std::move(response->body));
    GBytes* bytes = g_bytes_new_with_free_func(text->data(), text->size(),
                                               [](gpointer p) { delete static_cast<std::string*>(p); }, text);
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
    const auto length = static_cast<gint64>(g_bytes_get_size(bytes));
    g_bytes_unref(bytes);

    GObjectPtr<WebKitURISchemeResponse> answer(webkit_uri_scheme_response_new(stream.get(), length));
    webkit_uri_scheme_response_set_status(answer.get(), 200, nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& header : response->headers) {
      // The type is set on the response itself, as well as in the header list with the others. The
      // comparison is exact, so the rules must spell the name this way.
      if (header.name == "Content-Type") webkit_uri_scheme_response_set_content_type(answer.get(), header.value.c_str());
      soup_message_headers_append(headers, header.name.c_str(), header.value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(answer.get(), headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, answer.get());
  }

  // Returning TRUE tells WebKit the message is handled, even if the answer comes later; the
  // reference that Pending takes keeps the reply usable until then.
  static gboolean receive(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                          gpointer self_pointer) {
    auto* self = static_cast<GtkHost*>(self_pointer);
    // A reply released unanswered would fulfil the page's promise with undefined; a call that
    // is never answered must stay pending, so such a reply is kept, never released, while its
    // document lives (the bridge drops answers that come after it).
    struct Pending {
      Pending(WebKitScriptMessageReply* r, JSCContext* c, std::shared_ptr<const std::atomic<std::uint64_t>> g)
          : reply(webkit_script_message_reply_ref(r)),
            context(JSC_CONTEXT(g_object_ref(c))),
            generation(std::move(g)),
            born(generation->load()) {}
      Pending(const Pending&) = delete;
      Pending& operator=(const Pending&) = delete;
      ~Pending() {
        // For example, a call born at generation 2 and dropped unanswered while the count is still
        // 2 keeps its reference. Once page_reset has made it 3, the old document's promise no
        // longer matters and the reply is released.
        if (answered || generation->load() != born) webkit_script_message_reply_unref(reply);
        g_object_unref(context);
      }
      WebKitScriptMessageReply* reply;
      JSCContext* context;
      std::shared_ptr<const std::atomic<std::uint64_t>> generation;
      std::uint64_t born;
      bool answered = false;
    };
    // Shared because Pending cannot be copied: every copy of the answer sees the same reply and
    // the same `answered` mark, and the destructor decides once, when the last copy goes.
    auto pending =
        std::make_shared<Pending>(reply, jsc_value_get_context(message), self->bridge_.document_generation());
    Reply answer([pending](bool resolved, std::string text) {
      // A resolved text must be JSON, which becomes the value the promise is fulfilled with; a
      // rejected one is plain text and becomes the promise's error message.
      if (resolved) {
        JSCValue* value = jsc_value_new_from_json(pending->context, text.c_str());
        webkit_script_message_reply_return_value(pending->reply, value);
        g_object_unref(value);
      } else {
        webkit_script_message_reply_return_error_message(pending->reply, text.c_str());
      }
      pending->answered = true;
    });
    // The address comes from the view, not from the message. With no view or no address the rules
    // are given an empty string.
    const char* uri = self->view_ ? webkit_web_view_get_uri(self->view_) : nullptr;
    if (auto from_page = self->rules_.check_call(jsc_value_is_string(message), uri ? uri : ""); !from_page) {
      answer.reject(from_page.error());
      return TRUE;
    }
    // The text is this function's own copy and is freed as soon as receive returns, so a handler
    // that answers later must not keep a view into it.
    char* text = jsc_value_to_string(message);
    self->bridge_.receive(text, std::move(answer));
    g_free(text);
    return TRUE;
  }

  // FALSE leaves the decision to WebKit's default, TRUE says it was made here, so each refusal is
  // ignore followed by TRUE. A navigation without an address is refused too.
  static gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                gpointer self_pointer) {
    auto* self = static_cast<GtkHost*>(self_pointer);
    switch (type) {
      case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (uri && self->rules_.may_navigate(uri)) return FALSE;  // the default: go
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
        if (self->rules_.may_open_window()) return FALSE;
        webkit_policy_decision_ignore(decision);
        return TRUE;
      default:
        return FALSE;
    }
  }

  static void load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self_pointer) {
    // Committed is the moment the new document replaces the old one. Resetting when a load merely
    // starts would cut off a page that stays if that load fails.
    if (event == WEBKIT_LOAD_COMMITTED) static_cast<GtkHost*>(self_pointer)->bridge_.page_reset();
  }

  // A page whose process crashed is drawn again rather than left blank; the new page mounts
  // as at start and asks the engine for everything it shows. One that crashes at every load is
  // not reloaded forever: the window says so instead, and the pad and MIDI play on.
  static void page_process_ended(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self_pointer) {
    // The process was ended on request through WebKit's API, not by a fault, so there is nothing
    // to recover.
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    auto* self = static_cast<GtkHost*>(self_pointer);
    // The old document died with its process, so its listeners go at once rather than at the
    // reload's commit; events sent in between then count as unheard, and those of kept names wait
    // for the new page.
    self->bridge_.page_reset();
    if (!self->reloads_.allow()) return self->page_gave_up(page_given_up_text(self->settings_.window.title, self->reloads_));
    log_line(reason == WEBKIT_WEB_PROCESS_CRASHED ? "the page's process crashed: loading the page again"
                                                  : "the page's process ran out of memory: loading the page again");
    webkit_web_view_reload(view);
  }

  // The window shows why it is empty, in place of the page; later, not inside the view's own signal.
  void page_gave_up(std::string message) {
    log_line(message);
    // Kept in a member because the idle callback is a plain function pointer that receives only
    // the host.
    gave_up_ = std::move(message);
    g_idle_add(
        [](gpointer self_pointer) {
          auto* self = static_cast<GtkHost*>(self_pointer);
          // The window may have been closed between the signal and this step.
          if (!self->window_ || !self->view_) return G_SOURCE_REMOVE;
          GtkWidget* label = gtk_label_new(self->gave_up_.c_str());
          gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
          gtk_label_set_max_width_chars(GTK_LABEL(label), 60);
          // A GTK window holds a single child, so the view must leave before the label can enter.
          // Removal drops the window's reference to the view, so view_ is cleared and deliver
          // sends nothing more.
          gtk_container_remove(GTK_CONTAINER(self->window_), GTK_WIDGET(self->view_));
          self->view_ = nullptr;
          gtk_container_add(GTK_CONTAINER(self->window_), label);
          gtk_widget_show(label);
          return G_SOURCE_REMOVE;
        },
        this);
  }

  // Takes the whole batch and removes itself. An item pushed while the batch is handled is the
  // first into an emptied queue, so it schedules the next run.
  static gboolean flush_events(gpointer self_pointer) {
    auto* self = static_cast<GtkHost*>(self_pointer);
    deliver_in_order(self->events_->take(), [self](std::span<const PageEvent> events) { self->deliver(events); });
    return G_SOURCE_REMOVE;
  }

  void deliver(std::span<const PageEvent> events) {
    // The bridge is asked even when there is no view, since this call is also what stores the last
    // unheard event of each kept name.
    const std::string script = bridge_.delivery_script(events);
    if (!script.empty() && view_)
      webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                          nullptr, nullptr, nullptr);
  }

  int exec_self() {
    const auto args = own_arguments();
    // execv wants a null-terminated array of pointers. They point into args, which therefore must
    // stay alive and unchanged until the call.
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv("/proc/self/exe", argv.data());
    std::perror("restart failed");
    return 1;
  }

  HostSettings settings_;
  PageRules rules_;
  // Before the bridge: the updater's threads, joined when the bridge goes, still post to it.
  std::shared_ptr<EventQueue> events_;
  Bridge bridge_;
  // Null before create_window and again after window_gone. view_ can be null while window_ is not:
  // after the page was given up, the window shows only the label.
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::function<void()> setup_;
  std::function<void(std::string_view)> window_destroyed_;
  std::function<void()> exit_;
  bool restart_requested_ = false;
  RecoveryBudget reloads_ = page_reload_budget();
  std::string gave_up_;
};

}  // namespace

// GTK must be initialised before any widget is made, so the display is checked first and a missing
// one is returned as an error. Settings without assets are refused here, before a host exists.
Result<std::unique_ptr<Host>> make_host(HostSettings settings) {
  if (!gtk_init_check(nullptr, nullptr)) return make_error("cannot open a display for the window");
  if (!settings.assets) return make_error("no page to show");
  return std::unique_ptr<Host>(std::make_unique<GtkHost>(std::move(settings)));
}

}  // namespace trovix
