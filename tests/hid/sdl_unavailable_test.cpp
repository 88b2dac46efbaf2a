// SDL refusing to start, as on a machine without the libraries SDL needs.

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include "support/controller_thread.h"

extern "C" bool SDL_Init(SDL_InitFlags) { return SDL_SetError("no controller support here"); }

namespace trovix {
namespace {

TEST(ControllerThreadStart, FailingSdlGivesTheNoticeAndEndsTheThread) {
  auto [engine_rx, pad_tx, thread] = start_controller("/nonexistent/mapping.json", steady_pass_clock());
  thread.join();
  auto got = engine_rx.try_recv();
  ASSERT_EQ(got.status, Receiver<EngineMessage>::Status::Value);
  ASSERT_TRUE(std::holds_alternative<engine_message::Notice>(*got.value));
  EXPECT_EQ(std::get<engine_message::Notice>(*got.value).message, "SDL unavailable: no controller support here");
  EXPECT_EQ(engine_rx.try_recv().status, Receiver<EngineMessage>::Status::Closed);
  EXPECT_FALSE(pad_tx.send(PadRumble{1}));  // the thread let go of its commands
}

}  // namespace
}  // namespace trovix
