// The exit step with the real analytics client delivering to a local HTTPS server, and the
// real engine closing its MIDI output.

#include <gtest/gtest.h>

#include "analytics/analytics.h"
#include "analytics/test_server.h"
#include "engine/start.h"
#include "hid/sdl_manager/device_overrides.h"
#include "lib/daw_detection.h"
#include "lib/exit_step.h"
#include "lib/startup.h"
#include "support/memory_midi_backend.h"
#include "support/recording_sink.h"
#include "support/temp_dir.h"

namespace trovix {
namespace {

using namespace std::chrono_literals;

std::shared_ptr<Analytics> analytics_for(const TestServer& server, const TempDir& dir) {
  AnalyticsConfig config;
  config.host = server.host();
  config.api_key = "";
  config.mapping_path = dir.path() / "mapping.json";
  config.anonymous_id = "device-1";
  config.ca_file = server.ca_file();
  return Analytics::open(config);
}

TEST(ExitStep, RecordsOneAppClosedWithWholeSecondsHoweverOftenItIsCalled) {
  TempDir dir;
  TestServer server;
  AppHandle app;
  app.records.manage_analytics(analytics_for(server, dir));

  on_exit(app, session_start() + 59900ms);
  on_window_event(app, "main", WindowEvent::Destroyed);
  on_run_event(app, RunEvent::Exit);

  // The upload has ended when the step returns.
  EXPECT_EQ(server.requests().size(), 1u);
  const auto events = server.batch_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["event"], "app_closed");
  EXPECT_EQ(events[0]["properties"],
            (nlohmann::json{{"mappings_created", 0}, {"session_secs", 59}, {"used_gyro", false},
                            {"used_presets", false}, {"used_rumble", false}}));
}

// The engine lets go of the output even when nothing else is done, and a step that found no
// analytics client is still used up.
TEST(ExitStep, ClosesTheMidiOutputAndRunsOnceEvenWithoutAnalytics) {
  TempDir dir;
  TestServer server;
  auto midi = std::make_shared<MemoryMidiBackend>(std::vector<std::string>{"Synth"});
  AnalyticsConfig no_service;
  no_service.mapping_path = dir.path() / "mapping.json";
  auto off = Analytics::open(no_service);
  auto engine = start_engine(EngineStart{.events = std::make_shared<RecordingEventSink>(),
                                         .midi = midi,
                                         .mapping = make_shared_record(midi_notes_mapping()),
                                         .preferred_port = "Synth",
                                         .debug = std::make_shared<std::atomic<bool>>(false),
                                         .overrides = new_active_overrides(),
                                         .mapping_path = dir.path() / "mapping.json",
                                         .analytics = off});
  ASSERT_TRUE(engine) << engine.error();
  ASSERT_TRUE(wait_until([&] { return !midi->opened().empty(); }));
  AppHandle app;
  app.engine = std::move(engine->engine);
  app.controller = std::move(engine->controller);
  auto detection = start_daw_detection(std::make_shared<RecordingEventSink>(), dir.path() / "mapping.json",
                                       make_shared_record(Settings{}));
  ASSERT_TRUE(detection) << detection.error();
  app.daw_detection = std::move(*detection);

  on_exit(app);
  EXPECT_EQ(midi->closed(), std::vector<std::string>{"Synth"});
  // Both threads ended within the wait and were joined, the detection one in its 10 s pause.
  EXPECT_TRUE(app.controller.ended());
  EXPECT_TRUE(app.daw_detection.ended());

  app.records.manage_analytics(analytics_for(server, dir));
  on_run_event(app, RunEvent::Exit);
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace trovix
