// The scripted pad of test builds, answering commands as it does for a test's socket, with
// the test standing in for the controller thread's passes.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <SDL3/SDL.h>
#include <stdlib.h>

#include <memory>
#include <string>

#include "automation/scripted_pad.h"
#include "support/temp_dir.h"

namespace trovix {
namespace {

using ::testing::StartsWith;

class ScriptedPadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Only the virtual pads count, whatever is plugged into the machine.
    setenv("SDL_JOYSTICK_HIDAPI", "0", 1);
    setenv("SDL_GAMECONTROLLER_IGNORE_DEVICES_EXCEPT", "0x0000/0x0000", 1);
    ASSERT_TRUE(SDL_Init(SDL_INIT_GAMEPAD)) << SDL_GetError();
    setenv(SCRIPTED_PAD_VARIABLE, (dir_.path() / "pad.sock").c_str(), 1);
    pad_ = start_scripted_pad_if_asked();
    ASSERT_TRUE(pad_);
  }

  void TearDown() override {
    close_gamepad();
    pad_.reset();
    SDL_Quit();
  }

  // One pass of the controller thread: the pad's turn, then SDL reads the pads.
  void pass() {
    pad_->before_poll();
    SDL_UpdateJoysticks();
  }

  // The pad as the controller thread opens it, its motion sensors on; none when there is none.
  SDL_Gamepad* open_gamepad() {
    close_gamepad();
    int count = 0;
    SDL_JoystickID* ids = SDL_GetGamepads(&count);
    if (ids && count == 1) gamepad_ = SDL_OpenGamepad(ids[0]);
    SDL_free(ids);
    if (gamepad_) {
      SDL_SetGamepadSensorEnabled(gamepad_, SDL_SENSOR_GYRO, true);
      SDL_SetGamepadSensorEnabled(gamepad_, SDL_SENSOR_ACCEL, true);
    }
    return gamepad_;
  }

  void close_gamepad() {
    if (gamepad_) SDL_CloseGamepad(gamepad_);
    gamepad_ = nullptr;
  }

  int gamepads() {
    int count = 0;
    SDL_free(SDL_GetGamepads(&count));
    return count;
  }

  TempDir dir_;
  std::unique_ptr<ScriptedPad> pad_;
  SDL_Gamepad* gamepad_ = nullptr;
};

TEST_F(ScriptedPadTest, ManyMotionSamplesBetweenTwoPassesEndAsTheLastOfEachSensor) {
  SDL_Gamepad* gamepad = open_gamepad();
  ASSERT_TRUE(gamepad);
  // A test may send faster than the controller polls; SDL's virtual pad overflowed on the second.
  for (int i = 1; i <= 64; ++i) {
    ASSERT_EQ(pad_->answer("sensor gyro " + std::to_string(i) + " 0 0"), "ok");
    ASSERT_EQ(pad_->answer("sensor accel 0 " + std::to_string(-i) + " 0"), "ok");
  }
  pass();
  pass();
  float gyro[3]{}, accel[3]{};
  ASSERT_TRUE(SDL_GetGamepadSensorData(gamepad, SDL_SENSOR_GYRO, gyro, 3)) << SDL_GetError();
  ASSERT_TRUE(SDL_GetGamepadSensorData(gamepad, SDL_SENSOR_ACCEL, accel, 3)) << SDL_GetError();
  EXPECT_EQ(gyro[0], 64.0f);
  EXPECT_EQ(accel[1], -64.0f);

  // One sample waits for each pass, the older sensor first.
  ASSERT_EQ(pad_->answer("sensor accel 1 1 1"), "ok");
  ASSERT_EQ(pad_->answer("sensor gyro 2 2 2"), "ok");
  pass();
  SDL_GetGamepadSensorData(gamepad, SDL_SENSOR_GYRO, gyro, 3);
  SDL_GetGamepadSensorData(gamepad, SDL_SENSOR_ACCEL, accel, 3);
  EXPECT_EQ(accel[0], 1.0f);
  EXPECT_EQ(gyro[0], 64.0f);
  pass();
  SDL_GetGamepadSensorData(gamepad, SDL_SENSOR_GYRO, gyro, 3);
  EXPECT_EQ(gyro[0], 2.0f);
}

TEST_F(ScriptedPadTest, UnplugTakesThePadAwayAndPlugBringsOneBackAtRest) {
  EXPECT_EQ(gamepads(), 1);
  ASSERT_EQ(pad_->answer("button south 1"), "ok");
  ASSERT_EQ(pad_->answer("sensor gyro 1 1 1"), "ok");
  close_gamepad();

  EXPECT_EQ(pad_->answer("unplug"), "ok");
  EXPECT_EQ(gamepads(), 0);
  pass();  // the sample of the gone pad is dropped
  for (const char* command : {"unplug", "button south 0", "axis leftx 100", "touch 0 1 0.5 0.5", "sensor gyro 1 1 1"})
    EXPECT_THAT(pad_->answer(command), StartsWith("error: ")) << command;
  EXPECT_EQ(pad_->answer("led"), "led none");

  EXPECT_EQ(pad_->answer("plug"), "ok");
  EXPECT_THAT(pad_->answer("plug"), StartsWith("error: "));
  SDL_Gamepad* gamepad = open_gamepad();
  ASSERT_TRUE(gamepad);
  pass();
  EXPECT_FALSE(SDL_GetGamepadButton(gamepad, SDL_GAMEPAD_BUTTON_SOUTH));
  ASSERT_EQ(pad_->answer("button south 1"), "ok");
  pass();
  EXPECT_TRUE(SDL_GetGamepadButton(gamepad, SDL_GAMEPAD_BUTTON_SOUTH));
}

}  // namespace
}  // namespace trovix
