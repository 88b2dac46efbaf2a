/*
 * Runs each port listing on its own thread and waits for it no longer than the bound. The thread
 * and its callers meet in a shared Listing, which the thread fills once and which lives as long as
 * either side holds it. A listing that overruns is detached and remembered in late_, so later
 * calls wait on it, each for a full bound, until it ends.
 */
#include "midi/port_lister.h"

#include <condition_variable>
#include <thread>
#include <utility>

#include "core/log.h"
#include "core/owned_thread.h"
#include "midi/midi_port.h"

namespace trovix {

struct BoundedPortLister::Listing {
  std::mutex mutex;
  std::condition_variable changed;
  bool done = false;
  std::vector<std::string> names;
  std::optional<std::string> problem;

  // Results are stored before `done` is set, under one lock, so a waiter that sees `done` sees
  // them complete.
  void finish(std::vector<std::string> listed, std::optional<std::string> why) {
    {
      std::lock_guard lock(mutex);
      names = std::move(listed);
      problem = std::move(why);
      done = true;
    }
    changed.notify_all();
  }
  bool ended() {
    std::lock_guard lock(mutex);
    return done;
  }
};

BoundedPortLister::BoundedPortLister(std::function<std::unique_ptr<MidiBackend>()> make_backend,
                                     std::chrono::milliseconds bound)
    : make_backend_(std::move(make_backend)), bound_(bound) {}

BoundedPortLister::Names BoundedPortLister::names() {
  std::shared_ptr<Listing> listing;
  std::thread thread;
  {
    // Held for the choice and the start only, not for the wait below, so a slow service does not
    // block other callers here.
    std::lock_guard lock(mutex_);
    if (late_ && !late_->ended()) {
      listing = late_;
    } else {
      listing = std::make_shared<Listing>();
      // Captures copies and not `this`, as a late thread may outlive the lister.
      auto started = spawn_thread([listing, make = make_backend_] {
        std::vector<std::string> names;
        std::optional<std::string> problem;
        {
          // The inner scope destroys the backend before finish, so a listing that has ended no
          // longer holds the service.
          auto backend = make();
          names = midi_output_names(*backend);
          problem = backend->not_answering();
        }
        listing->finish(std::move(names), std::move(problem));
      });
      if (!started) {
        log_line("MIDI ports not listed: " + started.error());
        return {{}, started.error()};
      }
      thread = std::move(*started);
    }
  }
  std::unique_lock wait(listing->mutex);
  const bool done = listing->changed.wait_for(wait, bound_, [&] { return listing->done; });
  // Copied, not moved out: several callers may be waiting on the same late listing.
  std::vector<std::string> names = done ? listing->names : std::vector<std::string>{};
  std::optional<std::string> listed_problem = done ? listing->problem : std::nullopt;
  wait.unlock();
  // Joinable only in the call that started the thread; it must be joined or detached before it is
  // destroyed, or the program terminates.
  if (thread.joinable()) {
    if (done) {
      thread.join();
    } else {
      // It ends when the service answers or gives up; it owns everything it uses.
      thread.detach();
      ++threads_let_go();
      std::lock_guard lock(mutex_);
      late_ = listing;
    }
  }
  if (done) return {std::move(names), std::move(listed_problem)};
  std::string problem = "the MIDI service did not answer within " +
                        std::to_string(bound_.count()) + " ms";
  log_line("MIDI ports not listed: " + problem);
  return {{}, std::move(problem)};
}

void BoundedPortLister::names(std::function<void(Names)> done) {
  auto started = spawn_thread([this, done] { done(names()); });
  // Without a thread, `done` runs on the caller's own thread before this returns.
  if (!started) {
    log_line("MIDI ports not listed: " + started.error());
    return done({{}, started.error()});
  }
  started->detach();
}

}  // namespace trovix
