// The controller thread on SDL virtual pads. The thread quits SDL for the whole process when
// it ends, so each case runs in a process of its own.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <thread>

#include "automation/virtual_pad.h"
#include "core/files.h"
#include "hid/sdl_manager/sdl_manager.h"
#include "stepped_clock.h"
#include "support/controller_thread.h"
#include "support/temp_dir.h"

namespace trovix {
namespace engine_message {
// Lives in the namespace of Input so that the matchers find it by argument-dependent lookup; an
// operator in the test's unnamed namespace would not be seen from inside gmock.
bool operator==(const Input& a, const Input& b) {
  return a.source == b.source && a.control == b.control && a.value == b.value && a.pressed == b.pressed;
}
// GoogleTest finds this the same way and uses it in failure messages. The int conversion makes
// source print as a number even where its type is a character-sized one.
void PrintTo(const Input& i, std::ostream* os) {
  *os << "Input{" << int{i.source} << ", " << i.control << ", " << i.value << ", " << i.pressed << "}";
}
}  // namespace engine_message

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using Input = engine_message::Input;
using Connected = engine_message::Connected;
using Raw = engine_message::Raw;
using namespace std::chrono_literals;

// Vendor id, product id and name of the GENERIC virtual pad, in the form the controller thread
// reports as device_key.
constexpr std::string_view GENERIC_KEY = "2dc8:3106:Wireless Controller";

// The first reading of a pad at rest: every button, released, in snapshot order.
std::vector<Input> released_buttons() {
  // The order matters, because the tests compare position by position. A case that expects
  // something else edits single entries of this list.
  std::vector<Input> inputs;
  for (const char* name : {"cross", "circle", "square", "triangle", "l1", "r1", "l3", "r3", "share", "options", "ps",
                           "dpad_up", "dpad_down", "dpad_left", "dpad_right", "touchpad_click", "l2", "r2",
                           "touchpad_touch", "touchpad2_touch"})
    inputs.push_back(Input{1, name, 0.0f, false});
  return inputs;
}


// Runs the real controller thread against virtual pads. A test plugs pads, calls start(), then
// reads engine messages with next(), next_as() or inputs(), and sends commands through pad_tx_.
// Messages are consumed in order, so a test must account for the ones before the one it wants. Pad
// calls land in log_, stamped with the time of clock_.
class ControllerThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Only the virtual pads count, whatever is plugged into the machine.
    setenv("SDL_JOYSTICK_HIDAPI", "0", 1);
    // Both variables are set before SDL_Init, so they already hold when SDL first looks for
    // devices.
    setenv("SDL_GAMECONTROLLER_IGNORE_DEVICES_EXCEPT", "0x0000/0x0000", 1);
    // SDL is started here, ahead of the controller thread, because most tests plug their pads
    // before start().
    ASSERT_TRUE(SDL_Init(SDL_INIT_GAMEPAD)) << SDL_GetError();
  }

  // Tests that join the thread themselves leave it not joinable, and a second join would throw.
  void TearDown() override {
    if (!thread_.joinable()) return;
    thread_.request_stop();
    thread_.join();
  }

  // Whatever is pressed or plugged before this call is part of the first reading; later changes
  // arrive as separate messages.
  void start() {
    auto running = start_controller(dir_.path() / "mapping.json", clock_, debug_, overrides_);
    engine_rx_ = std::move(running.engine);
    pad_tx_ = std::move(running.pad_commands);
    thread_ = std::move(running.thread);
  }

  // The reference stays good when another pad is plugged: the vector may move its pointers, but
  // not the pads they own.
  VirtualPad& plug(VirtualPad::Model model) {
    pads_.push_back(std::make_unique<VirtualPad>(model, &log_));
    return *pads_.back();
  }

  // The deadline is on the real clock, not on clock_, so a silent thread fails the test after 10 s
  // instead of hanging it.
  std::optional<EngineMessage> next() {
    auto got = engine_rx_.recv_until(std::chrono::steady_clock::now() + 10s);
    if (got.status != Receiver<EngineMessage>::Status::Value) {
      ADD_FAILURE() << "no message from the controller thread";
      return std::nullopt;
    }
    return got.value;
  }

  // On a missing or different message this records a failure and returns a default T, so the
  // caller needs no check of its own.
  template <class T>
  T next_as() {
    auto message = next();
    if (!message) return T{};
    if (const T* value = std::get_if<T>(&*message)) return *value;
    ADD_FAILURE() << "unexpected message, index " << message->index();
    return T{};
  }

  // Gives up at the first missing or foreign message and returns what it has. The short list then
  // fails the caller's comparison too. A foreign message is used up, not put back.
  std::vector<Input> inputs(std::size_t count) {
    std::vector<Input> got;
    while (got.size() < count) {
      auto message = next();
      if (!message) break;
      const Input* input = std::get_if<Input>(&*message);
      if (!input) {
        ADD_FAILURE() << "expected an Input, got message index " << message->index();
        break;
      }
      got.push_back(*input);
    }
    return got;
  }

  void expect_connected(ControllerProfile profile, std::string_view key) {
    const Connected connected = next_as<Connected>();
    EXPECT_EQ(connected.profile, profile);
    EXPECT_EQ(connected.source, 1);
    EXPECT_EQ(connected.name, "Wireless Controller");
    EXPECT_EQ(connected.device_key, key);
  }

  // Connected and the first reading of a pad at rest.
  void expect_pad_at_rest(ControllerProfile profile, std::string_view key) {
    expect_connected(profile, key);
    // A pad at rest reports its 20 buttons and no axes, so exactly this many messages follow
    // Connected. Reading them all leaves the channel empty for the test's own steps.
    EXPECT_THAT(inputs(20), ElementsAreArray(released_buttons()));
  }

  TempDir dir_;
  SteppedClock clock_;
  // Declared before pads_, so the pads that hold its address are destroyed first.
  PadLog log_{[this] { return clock_.now(); }};
  std::shared_ptr<std::atomic<bool>> debug_ = std::make_shared<std::atomic<bool>>(false);
  Shared<ActiveOverrides> overrides_ = new_active_overrides();
  std::vector<std::unique_ptr<VirtualPad>> pads_;
  EngineReceiver engine_rx_;
  PadSender pad_tx_;
  // Declared last, so it is destroyed first: should it still run then, the jthread stops and joins
  // while everything it uses is alive.
  std::jthread thread_;
};

TEST_F(ControllerThreadTest, OpensThePadAndReportsItsFirstReading) {
  VirtualPad& pad = plug(VirtualPad::GENERIC);
  // Set before start() so that the values belong to the first reading.
  pad.press(SDL_GAMEPAD_BUTTON_SOUTH, true);
  pad.stick(SDL_GAMEPAD_AXIS_LEFTX, 16384);
  start();

  expect_connected(ControllerProfile::Generic, GENERIC_KEY);
  // The moved stick comes before all buttons. 16384 / 32767 is about 0.50002, just above half, so
  // the axis also counts as pressed.
  std::vector<Input> expected{{1, "left_stick_x", 16384 / 32767.0f, true}};
  for (Input input : released_buttons()) {
    if (input.control == "cross") input.value = 1.0f, input.pressed = true;
    expected.push_back(input);
  }
  EXPECT_THAT(inputs(expected.size()), ElementsAreArray(expected));
  // The thread has also put the key of the open pad into the shared record, which is where
  // remapping finds it.
  EXPECT_EQ((*overrides_->lock())->device_key, GENERIC_KEY);
}

TEST_F(ControllerThreadTest, ReportsButtonsSticksTriggersFingersAndMotion) {
  VirtualPad& pad = plug(VirtualPad::PS5);
  start();
  expect_pad_at_rest(ControllerProfile::Sony, "");

  struct Case {
    const char* what;
    std::function<void()> act;
    std::vector<Input> expected;
  };
  // The cases build on each other: the finger must be down before it can be lifted, and each one
  // must use up its messages exactly. Axes come before buttons within a pass. A finger at 0.75
  // maps to 0.75 * 2 - 1 = 0.5. A gyro value of 10 gives 10 / 20 = 0.5, which is not above half
  // and so not pressed, while -30 is clamped to -1.
  const Case cases[] = {
      {"button", [&] { pad.press(SDL_GAMEPAD_BUTTON_WEST, true); }, {{1, "square", 1.0f, true}}},
      {"stick", [&] { pad.stick(SDL_GAMEPAD_AXIS_RIGHTY, -32768); }, {{1, "right_stick_y", -1.0f, true}}},
      {"trigger",
       [&] { pad.trigger(SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 32767); },
       {{1, "l2_axis", 1.0f, true}, {1, "l2", 1.0f, true}}},
      {"finger",
       [&] { pad.touch(0, true, 0.75f, 0.25f); },
       {{1, "touchpad_x", 0.5f, false}, {1, "touchpad_y", -0.5f, false}, {1, "touchpad_touch", 1.0f, true}}},
      {"finger lifted", [&] { pad.touch(0, false, 0.75f, 0.25f); }, {{1, "touchpad_touch", 0.0f, false}}},
      {"gyro", [&] { pad.motion(SDL_SENSOR_GYRO, 10.0f, 0.0f, -30.0f); },
       {{1, "gyro_x", 0.5f, false}, {1, "gyro_z", -1.0f, true}}},
  };
  for (const Case& c : cases) {
    c.act();
    EXPECT_THAT(inputs(c.expected.size()), ElementsAreArray(c.expected)) << c.what;
  }
}

TEST_F(ControllerThreadTest, SdlEventQueueDoesNotGrowWhileThePadMoves) {
  VirtualPad& pad = plug(VirtualPad::GENERIC);
  start();
  expect_pad_at_rest(ControllerProfile::Generic, GENERIC_KEY);
  for (int i = 1; i <= 200; ++i) {
    // Jumps between the two ends, so every move is a large change and gives one message.
    pad.stick(SDL_GAMEPAD_AXIS_RIGHTX, static_cast<Sint16>(i % 2 ? 32767 : -32768));
    // Waiting for the message makes sure the thread has seen this move before the next one
    // overwrites it.
    ASSERT_EQ(inputs(1).size(), 1u);
  }
  // Each move queues joystick and gamepad events; without draining, hundreds would be left.
  EXPECT_LT(SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_EVENT_FIRST, SDL_EVENT_LAST), 20);
}

TEST_F(ControllerThreadTest, UnpluggedPadGivesDisconnectedAndTheNextPadOpens) {
  VirtualPad& first = plug(VirtualPad::PS5);
  // The second pad is present from the start but stays silent: only one pad is open at a time, and
  // the first reading must come from the PS5 pad.
  plug(VirtualPad::GENERIC);
  start();
  expect_pad_at_rest(ControllerProfile::Sony, "");
  first.unplug();
  EXPECT_EQ(next_as<engine_message::Disconnected>().source, 1);
  expect_pad_at_rest(ControllerProfile::Generic, GENERIC_KEY);
}

TEST_F(ControllerThreadTest, LedAndRumbleReachThePadAndTheLightBarIsRefreshedAfterTheLastRumble) {
  plug(VirtualPad::GENERIC);
  start();
  expect_pad_at_rest(ControllerProfile::Generic, GENERIC_KEY);

  pad_tx_.send(PadLed{11, 20, 30});
  pad_tx_.send(PadRumble{200});
  // Both calls must be on record before the clock is watched, or the passes below could run before
  // the rumble was handled.
  ASSERT_TRUE(log_.wait_until([](auto& calls) { return calls.size() >= 2; }));
  // Lets time pass while the first refresh is still pending, so that the second rumble has
  // something to replace.
  ASSERT_TRUE(clock_.wait_passes(10));
  pad_tx_.send(PadRumble{1});  // replaces the pending refresh
  // Three colour calls are the one that was sent and the two that make up a single refresh.
  ASSERT_TRUE(log_.wait_until([](auto& calls) {
    return std::count_if(calls.begin(), calls.end(), [](auto& c) { return c.kind == PadCall::Led; }) >= 3;
  }));
  ASSERT_TRUE(clock_.wait_passes(40));  // long past a second refresh, were one due

  std::vector<PadCall> leds, rumbles;
  for (const PadCall& call : log_.calls()) {
    if (call.kind == PadCall::Led) leds.push_back(call);
    if (call.kind == PadCall::Rumble && call.a != 0) rumbles.push_back(call);  // SDL stops the motors itself
  }
  ASSERT_EQ(rumbles.size(), 2u);
  // Strength 0 to 255 is spread over SDL's 16-bit range by 257: 255 * 257 = 65535, and 200 * 257 =
  // 51400 here, for both motors.
  EXPECT_EQ(rumbles[0].a, 200 * 257);
  EXPECT_EQ(rumbles[0].b, 200 * 257);
  EXPECT_EQ(rumbles[1].a, 257);
  // The refresh is counted from the second rumble. One still tied to the first would carry an
  // earlier time and add to the colour calls.
  const auto refresh = rumbles[1].at + 150ms;
  // The colour and the first rumble were sent one after the other: a pass may fall between them.
  ASSERT_EQ(leds.size(), 3u);
  EXPECT_LE(leds[0].at, rumbles[0].at);
  leds[0].at = rumbles[0].at;
  // The refresh sends a colour one step off in red, 10 for 11, and then the real one, both in the
  // same pass.
  EXPECT_THAT(leds, ElementsAre(PadCall{PadCall::Led, 11, 20, 30, rumbles[0].at}, PadCall{PadCall::Led, 10, 20, 30, refresh},
                                PadCall{PadCall::Led, 11, 20, 30, refresh}));
}

TEST_F(ControllerThreadTest, CommandsWithoutAPadAreDropped) {
  start();
  pad_tx_.send(PadLed{1, 2, 3});
  pad_tx_.send(PadRumble{9});
  // Gives the thread passes in which to take and drop both commands before a pad exists; otherwise
  // they could reach the new pad.
  ASSERT_TRUE(clock_.wait_passes(2));
  plug(VirtualPad::GENERIC);
  expect_pad_at_rest(ControllerProfile::Generic, GENERIC_KEY);
  pad_tx_.send(PadLed{4, 5, 6});
  ASSERT_TRUE(clock_.wait_passes(40));  // past the refresh a kept rumble would have caused
  // Only the colour sent after the pad opened was logged, told by its red value 4.
  EXPECT_THAT(log_.calls(), ElementsAre(::testing::Field(&PadCall::a, 4)));
}

TEST_F(ControllerThreadTest, DebugFlagReportsRawButtonsWhileOverridesRenameThem) {
  // Written before start(), so the overrides are there when the pad opens. The entry for another
  // device must have no effect.
  ASSERT_TRUE(write_file_atomic(dir_.path() / "controllers.json",
                                R"({"2dc8:3106:Wireless Controller": {"b": "l1"}, "other": {"a": "ps"}})"));
  debug_->store(true);
  VirtualPad& pad = plug(VirtualPad::GENERIC);
  pad.press(SDL_GAMEPAD_BUTTON_EAST, true);
  start();
  expect_connected(ControllerProfile::Generic, GENERIC_KEY);

  // The b button now feeds l1, so the pressed l1 stands where circle was and 19 entries remain of
  // 20.
  std::vector<Input> expected;
  for (Input input : released_buttons()) {
    if (input.control == "l1") continue;  // merged into the entry that b makes first
    if (input.control == "circle") input = Input{1, "l1", 1.0f, true};
    expected.push_back(input);
  }
  EXPECT_THAT(inputs(expected.size()), ElementsAreArray(expected));
  // The raw report follows the renamed inputs and still names the physical button, untouched by
  // the override.
  const Raw pressed = next_as<Raw>();
  EXPECT_EQ(pressed.code, "b");
  EXPECT_EQ(pressed.label, "Circle / B");
  EXPECT_EQ(pressed.value, 1.0f);
  EXPECT_TRUE(pressed.pressed);

  pad.press(SDL_GAMEPAD_BUTTON_EAST, false);
  // The real l1 button is up as well, so letting go of b releases the merged control.
  EXPECT_THAT(inputs(1), ElementsAre(Input{1, "l1", 0.0f, false}));
  const Raw released = next_as<Raw>();
  EXPECT_EQ(released.code, "b");
  EXPECT_FALSE(released.pressed);
}

TEST_F(ControllerThreadTest, AStopRequestEndsTheThreadWithinAPassAndQuitsSdl) {
  plug(VirtualPad::GENERIC);
  start();
  expect_pad_at_rest(ControllerProfile::Generic, GENERIC_KEY);
  thread_.request_stop();
  // Returns only if the thread honours the request. TearDown then finds nothing left to join.
  thread_.join();
  // It closed its pad and quit SDL on its way out.
  EXPECT_EQ(SDL_WasInit(SDL_INIT_GAMEPAD), 0u);
}

TEST_F(ControllerThreadTest, GoneEngineEndsTheThreadAtTheNextInput) {
  VirtualPad& pad = plug(VirtualPad::GENERIC);
  start();
  expect_pad_at_rest(ControllerProfile::Generic, GENERIC_KEY);
  // From here on a send to the engine fails, which the thread can notice only when it has
  // something to send.
  engine_rx_.close();
  ASSERT_TRUE(clock_.wait_passes(5));  // still polling: a pad at rest sends nothing, so nothing failed yet
  pad.press(SDL_GAMEPAD_BUTTON_NORTH, true);
  // No stop is requested, and join() alone does not ask for one, so this returns only because the
  // failed send ended the thread.
  thread_.join();
}

}  // namespace
}  // namespace trovix
