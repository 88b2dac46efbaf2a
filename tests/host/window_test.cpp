// The real host in a real window on a virtual X server, driven by a probe page.

#include <gtest/gtest.h>

#include "core/json.h"
#include "support/xvfb.h"

namespace trovix {
namespace {

TEST(HostWindow, PageDrivesTheRealBridgeInACentredWindow) {
  TempDir home;
  const Json report = run_under_xvfb(HOST_WINDOW_PROBE, {(home.path() / "web").string()}, home);
  ASSERT_TRUE(report.is_object() && report.contains("page")) << report.dump(2);
  const Json& page = report["page"];

  // Start-up script by hash; the set-up hook ran before the first call.
  EXPECT_EQ(page["startup"], "ran");
  EXPECT_EQ(page["mapping"], (Json{{"ok", true}, {"value", {{"layers", {{{"id", "base"}}}}, {"setup_done", true}}}}));
  EXPECT_EQ(page["version"], (Json{{"ok", true}, {"value", "1.6.0"}}));
  EXPECT_EQ(page["unknownPlugin"]["ok"], false);
  EXPECT_EQ(page["unknownCommand"]["ok"], false);
  EXPECT_EQ(page["refusedUrl"]["ok"], false);
  EXPECT_EQ(page["pin"]["ok"], true);
  EXPECT_EQ(page["dropped"], "pending");  // a call the application never answers

  // The content-security policy is in force: no injected inline script, no eval.
  EXPECT_EQ(page["injectedScriptRan"], false);
  EXPECT_EQ(page["evalRan"], false);
  EXPECT_EQ(page["fallback"], true);
  EXPECT_EQ(page["styled"], true);
  EXPECT_EQ(page["storage"], "kept");

  // A child frame gets no bridge, and its own calls are refused.
  EXPECT_EQ(page["frame"]["bridge"], "undefined");
  EXPECT_NE(page["frame"]["direct"], "resolved");
  EXPECT_EQ(report["mapping_calls"], 1);

  // Events emitted from another thread reach every listener, intact, until it unlistens.
  const Json& events = page["events"];
  ASSERT_EQ(events["first"].size(), 1u) << events.dump(2);
  ASSERT_EQ(events["second"].size(), 2u) << events.dump(2);
  EXPECT_EQ(events["first"][0]["event"], "probe-event");
  EXPECT_EQ(events["first"][0]["payload"], (Json{{"n", 1}, {"text", events["text"]}}));
  EXPECT_EQ(events["second"][1]["payload"]["n"], 2);

  // 820 x 538 inside the page and on the screen, centred, never smaller than 320 x 210.
  EXPECT_EQ(page["size"], Json::array({820, 538}));
  const Json& window = report["window"];
  ASSERT_TRUE(window.is_object()) << window.dump();
  EXPECT_EQ(window["mapped"], true);
  EXPECT_EQ(window["width"], 820);
  EXPECT_EQ(window["height"], 538);
  EXPECT_EQ(window["x"], (1280 - 820) / 2);
  EXPECT_EQ(window["y"], (800 - 538) / 2);
  EXPECT_EQ(window["min"], Json::array({320, 210}));

  // The page restarted the program once (same arguments) before this report; the restarted
  // program runs alone: the first one's web processes are gone.
  EXPECT_EQ(report["restarted"], true);
  // The restart left through the exit step: the window went, and the loop's end was told once.
  EXPECT_EQ(report["first_run"], (Json{{"destroyed", 1}, {"exits", 1}}));
  EXPECT_EQ(report["memory"]["processes"], 3);

  // Closing the window ends the loop once, cleanly.
  EXPECT_EQ(report["exit_code"], 0);
  EXPECT_EQ(report["destroyed"], 1);
  EXPECT_EQ(report["exits"], 1);
}

}  // namespace
}  // namespace trovix
