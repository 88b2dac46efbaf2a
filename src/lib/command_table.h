#pragma once
// The command table: one typed row per command, `command<body>("name", {"key", ...})`. The row
// reads the body's parameters by their types: the named ones from the call's arguments, in the
// body's order, then the managed records the body takes. The first that cannot be read rejects
// the call before the body runs; the body's result is answered by its type (`answer_of`).

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "lib/app_state.h"
#include "lib/command_args.h"

namespace trovix {

struct NoteNamingInfo;

// An answer given later, once, from any thread.
using LaterAnswer = std::function<void(Result<Json>)>;
// What a body returns that answers later: `start` begins the work, which hands its reply or
// rejection to the answer it is given; the call itself returns at once.
struct Deferred {
  std::function<void(LaterAnswer)> start;
};

// What a command gives back: a reply, a rejection, one of them later, or none (not answered).
using CommandOutcome = std::optional<std::variant<Result<Json>, Deferred>>;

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
CommandOutcome answer_of(Deferred later);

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

// How a body's parameter of each type is read: a named argument under its name, a managed
// record (never named) by its type. A body with a parameter of another type does not compile.
template <class T> constexpr auto argument_reader = nullptr;
template <> constexpr auto argument_reader<std::string_view> = &CommandArgs::text;
template <> constexpr auto argument_reader<std::string> = &CommandArgs::text;
template <> constexpr auto argument_reader<std::optional<std::string>> = &CommandArgs::optional_text;
template <> constexpr auto argument_reader<bool> = &CommandArgs::flag;
template <> constexpr auto argument_reader<std::uint8_t> = &CommandArgs::byte;
template <> constexpr auto argument_reader<double> = &CommandArgs::number;
template <> constexpr auto argument_reader<Color> = &CommandArgs::colour;
template <> constexpr auto argument_reader<Json> = &CommandArgs::any;
template <> constexpr auto argument_reader<ModBehavior> = &CommandArgs::mod_behavior;
template <> constexpr auto argument_reader<Rumble> = &CommandArgs::rumble;
template <> constexpr auto argument_reader<NoteNaming> = &CommandArgs::note_naming;
template <> constexpr auto argument_reader<Binding> = &CommandArgs::binding;

template <class T> constexpr auto record_reader = nullptr;
template <> constexpr auto record_reader<AppState> = &CommandArgs::state;
template <> constexpr auto record_reader<Analytics> = &CommandArgs::analytics;
// The mapping path as registered (not the state's copy).
template <> constexpr auto record_reader<std::filesystem::path> = &CommandArgs::path;

template <class P> using Plain = std::remove_cvref_t<P>;
template <class P> constexpr bool is_record = !std::is_null_pointer_v<decltype(record_reader<Plain<P>>)>;

template <class P>
auto read(CommandArgs& args, std::string_view key) {
  if constexpr (is_record<P>) {
    return (args.*record_reader<Plain<P>>)();
  } else {
    static_assert(!std::is_null_pointer_v<decltype(argument_reader<Plain<P>>)>, "no reader for this parameter type");
    return (args.*argument_reader<Plain<P>>)(key);
  }
}
template <class P> using Held = decltype(read<P>(std::declval<CommandArgs&>(), {}));

template <class T> constexpr bool is_shared = false;
template <class T> constexpr bool is_shared<std::shared_ptr<T>> = true;

// What the body is handed: a record by reference, anything else as read.
template <class T>
decltype(auto) hand(T& held) {
  if constexpr (is_shared<T>) {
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
    Body(hand(std::get<I>(held))...);
    return Result<Json>(Json(nullptr));
  } else {
    return answer_of(Body(hand(std::get<I>(held))...));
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
