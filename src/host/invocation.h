#pragma once
// One command call from the page, with its one-shot answer.

#include <functional>
#include <string>

#include "core/json.h"

namespace trovix {

// Answers a call once; later answers are ignored. A reply dropped unanswered leaves the page's
// promise pending.
class Reply {
 public:
  using Sink = std::function<void(bool resolved, std::string text)>;

  Reply() = default;
  explicit Reply(Sink sink) : sink_(std::move(sink)) {}
  Reply(Reply&&) = default;
  Reply& operator=(Reply&&) = default;

  // Fulfils the page's promise with `value` (sent as compact JSON).
  void resolve(const Json& value) { send(true, to_compact_json(value)); }
  // The same with the value already written as compact JSON.
  void resolve_text(std::string compact_json) { send(true, std::move(compact_json)); }
  // Rejects the page's promise with `message`.
  void reject(std::string message) { send(false, std::move(message)); }
  bool answered() const { return !sink_; }

 private:
  void send(bool resolved, std::string text) {
    if (!sink_) return;
    auto sink = std::move(sink_);
    sink_ = nullptr;
    sink(resolved, std::move(text));
  }
  Sink sink_;
};

struct Invocation {
  std::string command;
  Json args = Json::object();  // always an object
  std::string window;          // label of the calling window
  Reply reply;
};

// The application's commands: returns false for a name it does not know (the host then
// rejects the call); otherwise it answers through `call.reply`.
using InvokeHandler = std::function<bool(Invocation& call)>;

}  // namespace trovix
