#pragma once
// Listing the port names where the listing may block: a MIDI service that does not answer (a
// stopped JACK server blocks whoever asks it) must not hold up the caller beyond a bound.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "midi/midi_output.h"

namespace trovix {

class BoundedPortLister {
 public:
  struct Names {
    std::vector<std::string> names;
    std::optional<std::string> problem;  // why there are no names, when the list was not had
  };

  BoundedPortLister(std::function<std::unique_ptr<MidiBackend>()> make_backend,
                    std::chrono::milliseconds bound);

  // The names, listed on a thread of its own with a backend of its own, waited for at most the
  // bound. A listing that misses it goes on alone, and the calls after wait for that one
  // instead of starting another.
  Names names();
  // The same without waiting for them: `done` gets them on another thread, at the latest after
  // the bound. The lister must outlive the answer.
  void names(std::function<void(Names)> done);

 private:
  struct Listing;

  std::function<std::unique_ptr<MidiBackend>()> make_backend_;
  std::chrono::milliseconds bound_;
  std::mutex mutex_;
  std::shared_ptr<Listing> late_;  // a listing that missed its bound, until it ends
};

}  // namespace trovix
