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

  void finish(std::vector<std::string> listed) {
    {
      std::lock_guard lock(mutex);
      names = std::move(listed);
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
    std::lock_guard lock(mutex_);
    if (late_ && !late_->ended()) {
      listing = late_;
    } else {
      listing = std::make_shared<Listing>();
      auto started = spawn_thread([listing, make = make_backend_] {
        std::vector<std::string> names;
        {
          auto backend = make();
          names = midi_output_names(*backend);
        }
        listing->finish(std::move(names));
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
  std::vector<std::string> names = done ? listing->names : std::vector<std::string>{};
  wait.unlock();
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
  if (done) return {std::move(names), std::nullopt};
  std::string problem = "the MIDI service did not answer within " +
                        std::to_string(bound_.count()) + " ms";
  log_line("MIDI ports not listed: " + problem);
  return {{}, std::move(problem)};
}

}  // namespace trovix
