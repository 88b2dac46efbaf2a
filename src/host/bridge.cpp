/*
 * Connects the page's script to the program: it builds the script that gives the page its call
 * interface, checks and carries out incoming calls, and packs events for delivery. Both receive
 * functions end in receive_call, which ties the reply to the current document, checks the token
 * and then sends "plugin:" commands to shell_command and others to the installed handler. In the
 * other direction, delivery_calls matches events to the registered listeners and open channels,
 * and the two delivery functions wrap its result for the transport in use. Listeners, channels,
 * and kept and owed events are plain members without a lock, so work from other threads is posted
 * to the window first.
 */
#include "host/bridge.h"

#include <algorithm>
#include <cstdio>
#include <random>
#include <thread>

#include "platform/system.h"

namespace trovix {
namespace {

// Installed before any script of the page runs, in the main frame of the page's own origin only.
// Calls carry the token, so a frame without this script cannot reach the commands.
constexpr std::string_view PAGE_SCRIPT = R"JS((() => {
  'use strict';
@TRANSPORT@
  const token = '@TOKEN@';
  const callbacks = new Map();
  let nextCallback = 1;
  function transformCallback(callback, once = false) {
    const id = nextCallback++;
    callbacks.set(id, { callback, once });
    return id;
  }
  function invoke(cmd, args = {}) {
    return post({ token, cmd, args });
  }
  async function listen(event, handler) {
    const id = transformCallback(handler);
    let eventId;
    try {
      eventId = await invoke('plugin:event|listen', { event, target: { kind: 'Any' }, handler: id });
    } catch (error) {
      callbacks.delete(id);
      throw error;
    }
    return async () => {
      callbacks.delete(id);
      await invoke('plugin:event|unlisten', { event, eventId });
    };
  }
  function deliver(calls) {
    for (const [id, data] of calls) {
      const entry = callbacks.get(id);
      if (!entry) continue;
      if (entry.once) callbacks.delete(id);
      try { entry.callback(data); } catch (error) { console.error(error); }
    }
  }
  Object.defineProperty(window, '__TROVIX__', {
    value: Object.freeze({ invoke, listen, transformCallback, deliver }),
  });
})();
)JS";

// A message handler whose postMessage returns the answer as a promise.
constexpr std::string_view WEBKIT_TRANSPORT = R"JS(  const channel = window.webkit.messageHandlers.@HANDLER@;
  const post = (call) => channel.postMessage(JSON.stringify(call));)JS";

// Plain web messages: each call carries an id and its answer comes back with the same id;
// events come as {deliver}. Injected into every frame, it serves the top one of the page's own
// origin only.
constexpr std::string_view WEB_MESSAGE_TRANSPORT = R"JS(  if (window.top !== window || location.origin !== '@ORIGIN@') return;
  const webview = window.chrome && window.chrome.webview;
  if (!webview) return;
  const pending = new Map();
  let nextCall = 1;
  // This document's own tag: a new document counts its calls from 1 again, so an answer meant
  // for the one before it (still on its way during a reload) must not resolve a call of this one.
  const documentTag = Array.from(crypto.getRandomValues(new Uint32Array(2)), (n) => n.toString(16)).join('');
  webview.addEventListener('message', (event) => {
    const message = event.data;
    if (!message || typeof message !== 'object') return;
    if (Array.isArray(message.deliver)) return deliver(message.deliver);
    if (message.doc !== documentTag) return;
    const call = pending.get(message.id);
    if (!call) return;
    pending.delete(message.id);
    message.ok ? call.resolve(message.value) : call.reject(message.error);
  });
  function post(call) {
    return new Promise((resolve, reject) => {
      const id = nextCall++;
      pending.set(id, { resolve, reject });
      webview.postMessage(JSON.stringify({ ...call, id, doc: documentTag }));
    });
  })JS";

// Four 32-bit values, each padded to eight hex digits, give 32 characters. The buffer of nine
// holds eight digits and the terminating zero.
std::string make_token() {
  std::random_device random;
  std::string token;
  for (int i = 0; i < 4; ++i) {
    char part[9];
    std::snprintf(part, sizeof part, "%08x", static_cast<unsigned>(random()));
    token += part;
  }
  return token;
}

// The search resumes behind the inserted text, so a replacement that contains `what` is not
// expanded again and cannot loop forever.
std::string replace_all(std::string text, std::string_view what, std::string_view with) {
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
  return text;
}

std::string bad_arg(std::string_view command, std::string_view key, std::string_view why) {
  return "invalid argument `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + std::string(why);
}

// The value under `key`, when it is of the kind `accept` checks.
template <class Accept>
const Json* arg(const Invocation& call, std::string_view key, Accept accept, std::string_view kind,
                std::string& error) {
  const auto it = call.args.find(key);
  if (it == call.args.end()) {
    error = bad_arg(call.command, key, "missing required key");
    return nullptr;
  }
  if (!accept(*it)) {
    error = bad_arg(call.command, key, "expected " + std::string(kind) + ", got " + json_read::describe(*it));
    return nullptr;
  }
  return &*it;
}

bool is_string(const Json& v) { return v.is_string(); }
bool is_bool(const Json& v) { return v.is_boolean(); }
// The parser stores whole numbers from 0 up as unsigned, so -1, 1.5 and "1" are all refused as
// ids.
bool is_id(const Json& v) { return v.is_number_unsigned(); }

}  // namespace

Bridge::Bridge(BridgeSettings settings, WindowControl& window)
    : settings_(std::move(settings)),
      window_(window),
      token_(make_token()),
      late_(std::make_shared<LateAnswers>(&window)) {
  // The transport goes in first because it contains the @HANDLER@ or @ORIGIN@ mark itself; filling
  // those in earlier would leave the mark in the finished script.
  const auto transport =
      settings_.transport == PageTransport::WebMessages ? WEB_MESSAGE_TRANSPORT : WEBKIT_TRANSPORT;
  // The origin is ours and the token hex: neither can break out of its quotes.
  page_script_ = replace_all(std::string(PAGE_SCRIPT), "@TRANSPORT@", transport);
  page_script_ = replace_all(std::move(page_script_), "@HANDLER@", HANDLER);
  page_script_ = replace_all(std::move(page_script_), "@ORIGIN@", settings_.origin);
  page_script_ = replace_all(std::move(page_script_), "@TOKEN@", token_);
}

// Taking the mutex waits for an answer that is just being posted from another thread. Later ones
// find a null window and are dropped.
Bridge::~Bridge() {
  std::lock_guard lock(late_->mutex);
  late_->window = nullptr;
}

// Wraps a reply so that it is always completed on the thread that called this function. An answer
// given on that thread goes through at once; one from another thread is posted to the window.
Reply Bridge::answered_here(Reply reply) {
  auto kept = std::make_shared<Reply>(std::move(reply));
  return Reply([kept, late = late_, home = std::this_thread::get_id()](bool resolved, std::string text) {
    auto answer = [kept, resolved, text = std::move(text)]() mutable {
      resolved ? kept->resolve_text(std::move(text)) : kept->reject(std::move(text));
    };
    if (std::this_thread::get_id() == home) return answer();
    // Held across the post, so the destructor cannot clear the window between the check and its
    // use.
    std::lock_guard lock(late->mutex);
    if (late->window) late->window->post(std::move(answer));
  });
}

void Bridge::receive(std::string_view message, Reply reply) {
  auto parsed = parse_json(message);
  if (!parsed || !parsed->is_object()) return reply.reject("malformed call");
  receive_call(*parsed, std::move(reply));
}

// Unlike receive, this drops a malformed message silently: without an id the page could not match
// an answer to a call. A good call numbered 7 from document "ab" is answered with
// {"id":7,"doc":"ab","ok":true,"value":null}, for example.
void Bridge::receive_message(std::string_view message, const std::function<void(std::string)>& post) {
  auto parsed = parse_json(message);
  if (!parsed || !parsed->is_object()) return;
  const auto id = parsed->find("id");
  if (id == parsed->end() || !id->is_number_unsigned()) return;  // nothing to answer to
  std::string prefix = "{\"id\":" + std::to_string(id->get<std::uint64_t>());
  // The calling document's tag goes back with its answer; the page drops answers not its own.
  if (const auto doc = parsed->find("doc"); doc != parsed->end() && doc->is_string())
    prefix += ",\"doc\":" + to_compact_json(*doc);
  receive_call(*parsed, Reply([prefix, post](bool resolved, std::string text) {
                 // A resolved text is already JSON and is spliced in as it is; an error is plain
                 // text and has to be quoted and escaped.
                 post(resolved ? prefix + ",\"ok\":true,\"value\":" + text + "}"
                               : prefix + ",\"ok\":false,\"error\":" + to_compact_json(text) + "}");
               }));
}

Reply Bridge::for_this_document(Reply reply) const {
  // An answer that comes after the page was replaced is dropped: the call belonged to a document
  // that is gone, and the new one counts its calls from the same numbers again.
  auto answer = std::make_shared<Reply>(std::move(reply));
  // The generation is read twice: once now, as the mark of the calling document, and again when
  // the answer arrives. The lambda holds its own copy of the shared counter, so it does not need
  // the bridge to read it.
  return Reply([answer, generation = generation_, born = generation_->load()](bool resolved, std::string text) {
    if (generation->load() != born) return;
    resolved ? answer->resolve_text(std::move(text)) : answer->reject(std::move(text));
  });
}

void Bridge::receive_call(const Json& body, Reply reply) {
  // Wrapped before the first check, so that the refusals below are also dropped once the page has
  // been replaced.
  reply = for_this_document(std::move(reply));
  const auto token = body.find("token");
  if (token == body.end() || *token != token_) return reply.reject("refused: the call did not come from the page");
  const auto cmd = body.find("cmd");
  if (cmd == body.end() || !cmd->is_string()) return reply.reject("malformed call: no command name");
  // Arguments start as an empty object, so a call without "args" reaches its command like one with
  // {}, and a required key is then reported as missing.
  Invocation call{cmd->get<std::string>(), Json::object(), settings_.window_label, std::move(reply)};
  if (const auto args = body.find("args"); args != body.end()) {
    if (!args->is_object()) return call.reply.reject("command " + call.command + ": arguments must be an object");
    call.args = *args;
  }
  if (call.command.starts_with("plugin:")) return shell_command(call);
  // Only the handler's commands get this wrapper, which lets them answer from another thread.
  // Shell commands run here and answer directly; the updater does its own posting.
  call.reply = answered_here(std::move(call.reply));
  // A handler that returns false must leave the reply unused, because the rejection here is sent
  // through it.
  if (!handler_ || !handler_(call)) call.reply.reject("command " + call.command + " not found");
}

void Bridge::shell_command(Invocation& call) {
  std::string error;
  const std::string& name = call.command;
  if (name == "plugin:app|version") return call.reply.resolve(settings_.app_version);
  // The page gives advice that differs between systems (how to get a MIDI port).
  if (name == "plugin:os|platform") return call.reply.resolve(std::string(system_name()));

  if (name == "plugin:event|listen") {
    const Json* event = arg(call, "event", is_string, "a string", error);
    const Json* handler = event ? arg(call, "handler", is_id, "a callback id", error) : nullptr;
    if (!handler) return call.reply.reject(error);
    if (event->get_ref<const std::string&>().empty()) return call.reply.reject(bad_arg(name, "event", "empty name"));
    // The target may be left out; if present it must be an object whose kind is "Any". The order
    // of the tests matters: `kind` may only be read once it is known to have been found.
    if (const auto target = call.args.find("target"); target != call.args.end()) {
      const auto kind = target->is_object() ? target->find("kind") : target->end();
      if (!target->is_object() || kind == target->end() || *kind != "Any")
        return call.reply.reject(bad_arg(name, "target", "only the target kind \"Any\" is served"));
    }
    const std::uint64_t id = next_listener_++;
    listeners_.push_back({event->get<std::string>(), id, handler->get<std::uint64_t>()});
    // The kept payload moves to owed_ under this listener's id, so only the first listener to
    // register receives it. It is not sent from here, but in the next delivery pass.
    if (auto kept = kept_.find(listeners_.back().event); kept != kept_.end()) {
      owed_.push_back({id, std::move(kept->second)});
      kept_.erase(kept);
      // A delivery pass soon, even when nothing else is sent: it hands over what is owed.
      window_.post([] {});
    }
    return call.reply.resolve(id);
  }

  if (name == "plugin:event|unlisten") {
    const Json* event = arg(call, "event", is_string, "a string", error);
    const Json* id = event ? arg(call, "eventId", is_id, "an event id", error) : nullptr;
    if (!id) return call.reply.reject(error);
    // Event name and id must both match. An unknown pair removes nothing and is still answered
    // with null, so unlistening twice is no error.
    std::erase_if(listeners_, [&](const Listener& l) { return l.event == *event && l.id == *id; });
    return call.reply.resolve(nullptr);
  }

  if (name == "plugin:window|set_always_on_top") {
    const Json* label = arg(call, "label", is_string, "a string", error);
    const Json* value = label ? arg(call, "value", is_bool, "a boolean", error) : nullptr;
    if (!value) return call.reply.reject(error);
    // There is one window; the label is checked so that a call meant for another name fails
    // instead of changing this one.
    if (*label != settings_.window_label) return call.reply.reject("window " + label->get<std::string>() + " not found");
    const auto done = window_.set_always_on_top(value->get<bool>());
    return done ? call.reply.resolve(nullptr) : call.reply.reject(done.error());
  }

  if (name == "plugin:opener|open_url") {
    const Json* url = arg(call, "url", is_string, "a string", error);
    if (!url) return call.reply.reject(error);
    const auto done = window_.open_url(url->get_ref<const std::string&>());
    return done ? call.reply.resolve(nullptr) : call.reply.reject(done.error());
  }

  if (name == "plugin:process|restart") {
    // Answered before the restart, while the page is still there to receive it.
    call.reply.resolve(nullptr);
    return window_.restart();
  }

  // Without an updater both commands fall through to the refusal at the end, like any unknown
  // name.
  if (updater_ && (name == "plugin:updater|check" || name == "plugin:updater|download_and_install"))
    return updater_command(call);

  call.reply.reject("command " + name + " not allowed");
}

void Bridge::updater_command(Invocation& call) {
  // The updater answers from its own threads; the answer is carried to the main thread.
  auto reply = std::make_shared<Reply>(std::move(call.reply));
  WindowControl& window = window_;
  if (call.command == "plugin:updater|check") {
    return updater_->check([reply, &window](Result<Json> found) {
      // The result is moved into the posted task, since the reply has to be completed on the
      // window's thread.
      window.post([reply, found = std::move(found)] {
        found ? reply->resolve(*found) : reply->reject(found.error());
      });
    });
  }
  std::string error;
  const Json* rid = arg(call, "rid", is_id, "an update id", error);
  const Json* channel = rid ? arg(call, "onEvent", is_id, "a channel", error) : nullptr;
  if (!channel) return reply->reject(error);
  const auto to_page = channel->get<std::uint64_t>();
  // Registered before the download starts: delivery_calls drops events for channels not in this
  // list, so early progress messages would otherwise be lost.
  channels_.push_back(to_page);
  updater_->download_and_install(
      rid->get<std::uint64_t>(),
      [to_page, &window](const Json& message) { window.send_to_channel(to_page, message); },
      [this, to_page, reply, &window](Status installed) {
        window.post([this, to_page, reply, installed, &window] {
          // The channel closes on failure and on success alike, and events for it that are
          // delivered later are dropped. On failure the window stays open and the page gets the
          // error.
          if (auto open = std::find(channels_.begin(), channels_.end(), to_page); open != channels_.end())
            channels_.erase(open);
          if (!installed) return reply->reject(installed.error());
          reply->resolve(nullptr);
          // The installer runs: leave at once, before the page could ask for anything else.
          window.close();
        });
      });
}

std::string Bridge::delivery_script(std::span<const PageEvent> events) {
  const std::string calls = delivery_calls(events);
  if (calls.empty()) return {};
  // The guards make the script do nothing in a document where the page script has not installed
  // its object.
  return "window.__TROVIX__&&window.__TROVIX__.deliver(" + calls + ");";
}

std::string Bridge::delivery_message(std::span<const PageEvent> events) {
  const std::string calls = delivery_calls(events);
  if (calls.empty()) return {};
  return "{\"deliver\":" + calls + "}";
}

// Builds the array that the page's deliver function walks, or an empty text when there is nothing
// to send. A listener with callback 3 and id 7 gets [3,{"event":"x","id":7,"payload":…}], while a
// channel gets just [5,payload]. Payloads are inserted unescaped, so they must already be JSON.
// The call also changes state: it empties owed_ and updates kept_, so each batch should be passed
// in once.
std::string Bridge::delivery_calls(std::span<const PageEvent> events) {
  std::string calls;
  const auto add_call = [&calls](const Listener& listener, std::string_view payload) {
    calls += calls.empty() ? "[" : ",";
    calls += "[" + std::to_string(listener.handler) + ",{\"event\":" + to_compact_json(listener.event) +
             ",\"id\":" + std::to_string(listener.id) + ",\"payload\":";
    calls += payload;
    calls += "}]";
  };
  // Older than anything in this batch, so first.
  for (const auto& [id, payload] : owed_) {
    // Looked up by id, because the listener may have been removed since; its payload is then
    // discarded.
    auto listener = std::find_if(listeners_.begin(), listeners_.end(), [&](const Listener& l) { return l.id == id; });
    if (listener != listeners_.end()) add_call(*listener, payload);
  }
  owed_.clear();
  for (const auto& event : events) {
    // Channel 0 marks an ordinary named event; any other number is the page callback to call
    // directly, without going through the listeners.
    if (event.channel != 0) {
      // A reloaded page reuses callback ids: what a call of the old page reports is dropped.
      if (std::find(channels_.begin(), channels_.end(), event.channel) == channels_.end()) continue;
      calls += calls.empty() ? "[" : ",";
      calls += "[" + std::to_string(event.channel) + "," + event.payload + "]";
      continue;
    }
    bool heard = false;
    for (const auto& listener : listeners_) {
      if (listener.event != event.name) continue;
      heard = true;
      add_call(listener, event.payload);
    }
    // For these names an event that nobody heard is held for the first later listener. Only the
    // newest payload is kept: if two go unheard, the second replaces the first. Once one is heard,
    // an older kept payload is out of date and is removed.
    if (std::find(settings_.kept_events.begin(), settings_.kept_events.end(), event.name) != settings_.kept_events.end()) {
      if (heard) {
        kept_.erase(event.name);
      } else {
        kept_.insert_or_assign(event.name, event.payload);
      }
    }
  }
  if (calls.empty()) return {};
  return calls + "]";
}

}  // namespace trovix
