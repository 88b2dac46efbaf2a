#pragma once
// The command table: one typed row per command, `command<body>("name", {"key", ...})`. The row
// reads the body's parameters by their types: the named ones from the call's arguments, in the
// body's order, then the managed records the body takes. The first that cannot be read rejects
// the call before the body runs; the body's result is answered by its type (`answer_of`).

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "lib/app_state.h"
#include "lib/command_args.h"

namespace trovix {

struct NoteNamingInfo;

// What a command gives back: a reply, a rejection, or none (not answered).
using CommandOutcome = std::optional<Result<Json>>;

inline constexpr std::size_t MAX_COMMAND_KEYS = 4;

struct Command {
  std::string_view name;
  std::array<std::string_view, MAX_COMMAND_KEYS> keys{};  // the names of the body's arguments, in order
  CommandOutcome (*run)(CommandArgs& args, const Command& row) = nullptr;
};

// Every command, in table order (`command_table.cpp`).
std::span<const Command> command_table();

// How a body's result is answered. A std::optional is none when its record was poisoned (the
// call is not answered), except an optional text, which answers null; a Result's error rejects.
CommandOutcome answer_of(const Json& value);  // bool, a list of texts
CommandOutcome answer_of(const std::string& text);
CommandOutcome answer_of(const std::optional<std::string>& text);
CommandOutcome answer_of(const Mapping& mapping);
CommandOutcome answer_of(const std::vector<PresetEntry>& presets);
CommandOutcome answer_of(const MidiStatus& status);
CommandOutcome answer_of(const PadStatus& status);
CommandOutcome answer_of(const ButtonOverrides& overrides);
CommandOutcome answer_of(const NoteNamingInfo& info);

template <class T>
CommandOutcome answer_of(const std::optional<T>& value) {
  if (!value) return std::nullopt;
  return answer_of(*value);
}

template <class T>
CommandOutcome answer_of(const Result<T>& value) {
  if (!value) return Result<Json>(make_error(value.error()));
  return answer_of(*value);
}

namespace command_row {

// A named argument of each type the bodies take, read under its name.
template <class T> struct Argument;
template <> struct Argument<std::string_view> {
  static std::string read(CommandArgs& a, std::string_view k) { return a.text(k); }
};
template <> struct Argument<std::string> : Argument<std::string_view> {};
template <> struct Argument<std::optional<std::string>> {
  static std::optional<std::string> read(CommandArgs& a, std::string_view k) { return a.optional_text(k); }
};
template <> struct Argument<bool> { static bool read(CommandArgs& a, std::string_view k) { return a.flag(k); } };
template <> struct Argument<std::uint8_t> {
  static std::uint8_t read(CommandArgs& a, std::string_view k) { return a.byte(k); }
};
template <> struct Argument<double> {
  static double read(CommandArgs& a, std::string_view k) { return a.number(k); }
};
template <> struct Argument<Color> { static Color read(CommandArgs& a, std::string_view k) { return a.colour(k); } };
template <> struct Argument<Json> { static Json read(CommandArgs& a, std::string_view k) { return a.any(k); } };
template <> struct Argument<ModBehavior> {
  static ModBehavior read(CommandArgs& a, std::string_view k) { return a.mod_behavior(k); }
};
template <> struct Argument<Rumble> {
  static Rumble read(CommandArgs& a, std::string_view k) { return a.rumble(k); }
};
template <> struct Argument<NoteNaming> {
  static NoteNaming read(CommandArgs& a, std::string_view k) { return a.note_naming(k); }
};
template <> struct Argument<Binding> {
  static Binding read(CommandArgs& a, std::string_view k) { return a.binding(k); }
};

// A managed record, taken by its type and never named.
template <class T> struct Record;
template <> struct Record<AppState> { static std::shared_ptr<AppState> read(CommandArgs& a) { return a.state(); } };
template <> struct Record<Analytics> {
  static std::shared_ptr<Analytics> read(CommandArgs& a) { return a.analytics(); }
};
// The mapping path as registered (not the state's copy): get_device_id's only record.
template <> struct Record<std::filesystem::path> {
  static std::filesystem::path read(CommandArgs& a) { return a.path(); }
};

template <class P> using Plain = std::remove_cvref_t<P>;
template <class P> constexpr bool is_record = requires(CommandArgs& a) { Record<Plain<P>>::read(a); };

template <class P>
auto read(CommandArgs& args, std::string_view key) {
  if constexpr (is_record<P>) {
    return Record<Plain<P>>::read(args);
  } else {
    return Argument<Plain<P>>::read(args, key);
  }
}
template <class P> using Held = decltype(read<P>(std::declval<CommandArgs&>(), {}));

// What the body is handed: a record by reference, anything else as read.
template <class P, class T>
decltype(auto) hand(T& held) {
  if constexpr (is_record<P> && !std::is_same_v<Plain<P>, std::filesystem::path>) {
    return *held;
  } else {
    return std::move(held);
  }
}

template <class F> struct Signature;
template <class R, class... Ps> struct Signature<R (*)(Ps...)> {
  // For each parameter, its place among the named ones (records: none).
  static constexpr std::array<std::size_t, sizeof...(Ps) + 1> key_place = [] {
    std::array<std::size_t, sizeof...(Ps) + 1> places{};
    std::size_t i = 0, named = 0;
    ((places[i++] = is_record<Ps> ? 0 : named++), ...);
    places[sizeof...(Ps)] = named;
    return places;
  }();
  static constexpr std::size_t named = key_place[sizeof...(Ps)];
};

template <auto Body, class R, class... Ps, std::size_t... I>
CommandOutcome run(CommandArgs& args, const Command& row, std::index_sequence<I...>) {
  using S = Signature<decltype(Body)>;
  std::tuple<Held<Ps>...> held;
  [[maybe_unused]] const auto take = [&]<std::size_t J, class P>(bool records) {
    if (is_record<P> == records) std::get<J>(held) = read<P>(args, row.keys[S::key_place[J]]);
  };
  (take.template operator()<I, Ps>(false), ...);  // the named arguments, in the body's order
  (take.template operator()<I, Ps>(true), ...);   // then the records
  if (!args.ok()) return Result<Json>(make_error(args.error()));
  if constexpr (std::is_void_v<R>) {
    Body(hand<Ps>(std::get<I>(held))...);
    return Result<Json>(Json(nullptr));
  } else {
    return answer_of(Body(hand<Ps>(std::get<I>(held))...));
  }
}

template <auto Body, class R, class... Ps>
constexpr auto runner(R (*)(Ps...)) {
  return +[](CommandArgs& args, const Command& row) {
    return run<Body, R, Ps...>(args, row, std::index_sequence_for<Ps...>{});
  };
}

}  // namespace command_row

// A row for `body`, a plain function whose parameters are all of the types above; `keys` names
// its arguments (not its records) in its order. The count is checked when it compiles.
template <auto Body, std::size_t N>
constexpr Command command(std::string_view name, const std::string_view (&keys)[N]) {
  static_assert(N == command_row::Signature<decltype(Body)>::named, "one name for each argument of the body");
  static_assert(N <= MAX_COMMAND_KEYS);
  Command row{name, {}, command_row::runner<Body>(Body)};
  for (std::size_t i = 0; i < N; ++i) row.keys[i] = keys[i];
  return row;
}

template <auto Body>
constexpr Command command(std::string_view name) {
  static_assert(command_row::Signature<decltype(Body)>::named == 0, "name the body's arguments");
  return Command{name, {}, command_row::runner<Body>(Body)};
}

}  // namespace trovix
