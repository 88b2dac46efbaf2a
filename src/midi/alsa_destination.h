#pragma once
// Whether an output still reaches its ALSA sequencer port. The port's owner can exit (its
// port and our subscription to it go with it), restart under the same numbers, or have the
// subscription undone; ALSA's sends go on succeeding into nothing in every case.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trovix {

struct SeqAddress {
  int client = 0;
  int port = 0;
  bool operator==(const SeqAddress&) const = default;
};

// The address that ends a listed ALSA port's name ("Midi Through:Midi Through Port-0 14:0");
// none when the name does not end with one.
std::optional<SeqAddress> alsa_port_address(std::string_view listed_name);

// A client that sends to a port through a subscription.
struct SeqSender {
  std::string client_name;
  int pid = -1;  // -1 where the sequencer does not tell
};

// The senders subscribed to a port; none when there is no such port.
using SendersOf = std::function<std::optional<std::vector<SeqSender>>(SeqAddress)>;

// Asks the system's sequencer through a client of its own; none without a sequencer.
SendersOf system_senders();

class AlsaDestination {
 public:
  // Follows the port of `listed_name`, which this process reaches through its client named
  // `client_name`; none when the name holds no address.
  static std::unique_ptr<AlsaDestination> follow(std::string_view listed_name, std::string client_name,
                                                 SendersOf senders);

  // Why nothing sent reaches the port any more; once lost, it stays lost. Asks the sequencer a
  // few questions that never block.
  std::optional<std::string> lost();

 private:
  AlsaDestination(SeqAddress address, std::string client_name, SendersOf senders)
      : address_(address), client_name_(std::move(client_name)), senders_(std::move(senders)) {}

  SeqAddress address_;
  std::string client_name_;
  SendersOf senders_;
  std::optional<std::string> lost_;
};

}  // namespace trovix
