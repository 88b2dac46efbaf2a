/*
 * Detects that a MIDI output no longer reaches its port by asking the sequencer who is subscribed
 * to it. AlsaDestination::follow takes the port's address from its listed name once, and each call
 * of lost passes that address to the stored SendersOf function and looks for this process's own
 * client in the answer. system_senders supplies such a function backed by ALSA. The first loss
 * found is remembered and ends the asking.
 */
#include "midi/alsa_destination.h"

#include <alsa/asoundlib.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>

namespace trovix {
namespace {

// Accepts only a whole number from 0 to max: with max 255, "14" gives 14, while "", "14x", "-1"
// and "256" give none.
std::optional<int> number(std::string_view text, int max) {
  int value = -1;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < 0 || value > max) return std::nullopt;
  return value;
}

}  // namespace

std::optional<SeqAddress> alsa_port_address(std::string_view listed_name) {
  // The last space is used because names contain spaces themselves: "Midi Through:Midi Through
  // Port-0 14:0" leaves "14:0", so client 14 and port 0. The colon is then sought only in that
  // tail, past the one in the name.
  const auto space = listed_name.rfind(' ');
  if (space == std::string_view::npos) return std::nullopt;
  const std::string_view address = listed_name.substr(space + 1);
  const auto colon = address.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  // The sequencer numbers clients and ports with one byte each.
  const auto client = number(address.substr(0, colon), 255);
  const auto port = number(address.substr(colon + 1), 255);
  if (!client || !port) return std::nullopt;
  return SeqAddress{*client, *port};
}

SendersOf system_senders() {
  snd_seq_t* opened = nullptr;
  if (snd_seq_open(&opened, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) < 0) {
    // With no sequencer, each query answers none, which lost reports as a closed port.
    return [](SeqAddress) { return std::optional<std::vector<SeqSender>>(); };
  }
  snd_seq_set_client_name(opened, "trovix-watch");
  // std::function needs a copyable callable, so its copies share the handle and the last one to go
  // closes it.
  std::shared_ptr<snd_seq_t> seq(opened, &snd_seq_close);
  return [seq](SeqAddress address) -> std::optional<std::vector<SeqSender>> {
    snd_seq_port_info_t* port = nullptr;
    snd_seq_port_info_alloca(&port);
    // None means there is no such port; an existing port without senders gives an empty list
    // instead, and lost words the two differently.
    if (snd_seq_get_any_port_info(seq.get(), address.client, address.port, port) < 0) return std::nullopt;
    snd_seq_query_subscribe_t* query = nullptr;
    snd_seq_query_subscribe_alloca(&query);
    snd_seq_client_info_t* client = nullptr;
    snd_seq_client_info_alloca(&client);
    const snd_seq_addr_t root{static_cast<unsigned char>(address.client), static_cast<unsigned char>(address.port)};
    snd_seq_query_subscribe_set_root(query, &root);
    // "Write" subscriptions of a port are those that write to it: its senders.
    snd_seq_query_subscribe_set_type(query, SND_SEQ_QUERY_SUBS_WRITE);
    snd_seq_query_subscribe_set_index(query, 0);
    std::vector<SeqSender> senders;
    // Steps through the subscribers by index until the query fails past the last one.
    while (snd_seq_query_port_subscribers(seq.get(), query) >= 0) {
      const snd_seq_addr_t* sender = snd_seq_query_subscribe_get_addr(query);
      // A client that has gone since the query is skipped.
      if (snd_seq_get_any_client_info(seq.get(), sender->client, client) >= 0)
        senders.push_back({snd_seq_client_info_get_name(client), snd_seq_client_info_get_pid(client)});
      snd_seq_query_subscribe_set_index(query, snd_seq_query_subscribe_get_index(query) + 1);
    }
    return senders;
  };
}

std::unique_ptr<AlsaDestination> AlsaDestination::follow(std::string_view listed_name, std::string client_name,
                                                         SendersOf senders) {
  const auto address = alsa_port_address(listed_name);
  if (!address) return nullptr;
  // The constructor is private, so std::make_unique could not call it.
  return std::unique_ptr<AlsaDestination>(new AlsaDestination(*address, std::move(client_name), std::move(senders)));
}

std::optional<std::string> AlsaDestination::lost() {
  if (lost_) return lost_;
  const auto senders = senders_(address_);
  if (!senders) {
    lost_ = "the port was closed";
    return lost_;
  }
  // A port closed and opened again under the same numbers has lost its subscriptions too.
  const int pid = static_cast<int>(getpid());
  // The name alone could match another running copy of the program, so the process id must match
  // too. Where the sequencer gives no id (below 0), the name decides.
  const bool ours = std::any_of(senders->begin(), senders->end(), [&](const SeqSender& sender) {
    return sender.client_name == client_name_ && (sender.pid == pid || sender.pid < 0);
  });
  if (!ours) lost_ = "the connection to the port was removed";
  return lost_;
}

}  // namespace trovix
