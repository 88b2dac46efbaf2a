#pragma once
// What each held control turned on, so that its release turns off every one of them, whatever
// the layer, the modifiers or the mapping are by then. A control that stays pressed can fire
// again (an axis moving while held) and reach another target after a layer change or an edit.
// Beside it, the note each control sounds through an absolute binding. Fixed tables by control
// slot: remembering a press or a note never allocates.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "mapping/controls.h"
#include "mapping/mapping.h"
#include "midi/midi_message.h"

namespace trovix {

class HeldPresses {
 public:
  // Far more targets than one press reaches in play; a longer chain ends its oldest note early.
  static constexpr std::size_t PER_CONTROL = 8;

  struct Offs {
    std::array<MidiMessage, PER_CONTROL> items{};
    std::size_t count = 0;
    const MidiMessage* begin() const { return items.data(); }
    const MidiMessage* end() const { return items.data() + count; }
  };

  // Remembers the off message of a target that a press of `slot` turned on; the same off is
  // kept once. When the slot is full, its oldest off comes back for the caller to send now.
  std::optional<MidiMessage> add(std::size_t slot, const MidiMessage& off) {
    Offs& offs = slots_[slot];
    for (const auto& kept : offs)
      if (kept == off) return std::nullopt;
    std::optional<MidiMessage> oldest;
    if (offs.count == PER_CONTROL) {
      oldest = offs.items[0];
      for (std::size_t i = 1; i < offs.count; ++i) offs.items[i - 1] = offs.items[i];
      --offs.count;
    }
    offs.items[offs.count++] = off;
    return oldest;
  }

  // Takes the offs of one control, oldest first; none when it holds nothing.
  Offs take(std::size_t slot) {
    Offs offs = slots_[slot];
    slots_[slot].count = 0;
    return offs;
  }

  void clear() {
    for (auto& offs : slots_) offs.count = 0;
  }

 private:
  std::array<Offs, CONTROL_SLOTS> slots_{};
};

// The note that an absolute binding keeps sounding on each control, with the target that
// played it: one at a time per control, ended where it went on. A fixed table by control slot.
class SoundingNotes {
 public:
  struct Note {
    RawTarget target;
    MidiMessage on;
  };

  const Note* at(std::size_t slot) const { return notes_[slot] ? &*notes_[slot] : nullptr; }
  bool any() const { return count_ > 0; }

  void set(std::size_t slot, const Note& note) {
    if (!notes_[slot]) ++count_;
    notes_[slot] = note;
  }

  // The note on of the slot's note, which is forgotten; none when the slot sounds nothing.
  std::optional<MidiMessage> take(std::size_t slot) {
    if (!notes_[slot]) return std::nullopt;
    const MidiMessage on = notes_[slot]->on;
    notes_[slot].reset();
    --count_;
    return on;
  }

  void clear() {
    for (auto& note : notes_) note.reset();
    count_ = 0;
  }

 private:
  std::array<std::optional<Note>, CONTROL_SLOTS> notes_{};
  std::size_t count_ = 0;
};

}  // namespace trovix
