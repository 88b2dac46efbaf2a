// The page's geometry in the program's own WebKitGTK window, which treats the page-wide zoom
// differently from Chromium: the same checks as the Chromium page tests (ui/tests/geometry.js,
// run inside the page), on the real program with its scripted pad. Screenshots of each state
// are kept in the build's artifacts (app/geometry_*.png). No MIDI here: the drawing and the
// page's boxes are all these tests look at.

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>

#include "core/files.h"
#include "support/app_session.h"
#include "support/app_failure.h"  // last: Xlib

namespace trovix {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string SHOTS = ARTIFACTS_DIR "/app";

class PageGeometry : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(machine.ready()) << "no virtual display";
    const auto script = read_file(GEOMETRY_SCRIPT);
    ASSERT_TRUE(script) << "cannot read " << GEOMETRY_SCRIPT;
    geometry_script = *script;
  }

  void TearDown() override {
    if (HasFailure())
      report_app_failure(machine, SHOTS + "/failed_geometry_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
  }

  // The program on a fresh configuration; what's new, shown at the first start, is closed.
  WebDriver& start() {
    run = std::make_unique<AppRun>(machine, TROVIX_APP);
    run->wait_for_page();
    WebDriver& page = run->page();
    page.wait_for("[role=\"dialog\"][aria-label=\"What's new in Trovix\"]");
    page.click(page.wait_for("[aria-label=\"What's new in Trovix\"] button.primary"));
    wait_until([&] { return page.script("return !document.querySelector('[role=\"dialog\"]')") == true; },
               "what's new to close");
    return page;
  }

  // Local storage set, then the page loaded again (the drawing family, the theme).
  void reload_with(const std::string& key, const std::string& value) {
    WebDriver& page = run->page();
    page.script("localStorage.setItem(arguments[0], arguments[1]); location.reload();", Json::array({key, value}));
    wait_until([&] { return page.script("return document.readyState === 'complete' && !!document.querySelector('footer')") == true; },
               "the page to load again");
    run->wait_for_page();
  }

  void resize(int width, int height) {
    WebDriver& page = run->page();
    page.set_window_size(width, height);
    wait_until([&] { return page.script("return [innerWidth, innerHeight]") == Json::array({width, height}); },
               "the window to be " + std::to_string(width) + " x " + std::to_string(height));
    settle();
  }

  // Until nothing on the page moves between two frames (zoom, knobs, dock, frame).
  void settle() {
    wait_until(
        [&] {
          // WebKitWebDriver now and then cannot read an async script's result; the next poll asks
          // again. Any other failure (a page that crashed, a session gone) ends the wait at once.
          try {
            return run->page().async_script(
                       "const done = arguments[0];"
                       "const shape = () => JSON.stringify([...document.querySelectorAll("
                       "  '[data-zone], [data-knob], [data-dock], .frame, .zq-preset-trigger')].map((e) => e.getBoundingClientRect()));"
                       "const before = shape();"
                       "setTimeout(() => requestAnimationFrame(() => requestAnimationFrame(() => done(shape() === before))), 50);") ==
                   true;
          } catch (const WebDriverError& error) {
            if (std::string_view(error.what()).find("Could not parse script result") == std::string_view::npos) throw;
            return false;
          }
        },
        "the page to stop moving");
  }

  // Runs one of the shared checks; a failure lists its problems and figures. Gives the figures.
  Json check(const std::string& name, const Json& args, const std::string& what) {
    WebDriver& page = run->page();
    page.script(geometry_script + "\n;return true;");
    const Json result = page.async_script(
        "const [name, args, done] = arguments;"
        "Promise.resolve().then(() => globalThis.trovixGeometry[name](args))"
        "  .then(done, (error) => done({ problems: ['the check failed: ' + error], figures: {} }));",
        Json::array({name, args}));
    if (!result.contains("problems") || !result["problems"].empty())
      ADD_FAILURE() << what << ": " << result.value("problems", Json::array()).dump(1) << "\nfigures: "
                    << result.value("figures", Json::object()).dump();
    return result.value("figures", Json::object());
  }

  // A click on the element, then the editor of `control` in the dock. A real pointer click lands
  // on the middle of the element's box, which for a trigger lies under its bumper: such a zone is
  // clicked from script (hitAreas checks where each zone takes real pointers).
  void select(const std::string& css, const std::string& control, bool real = true) {
    WebDriver& page = run->page();
    if (real)
      page.click(page.wait_for(css));
    else
      page.script("arguments[0].dispatchEvent(new MouseEvent('click', {bubbles: true}))", Json::array({page.wait_for(css)}));
    page.wait_for("[data-dock] [role=\"dialog\"][data-control=\"" + control + "\"], [data-dock] [data-variant=\"panel\"]");
    settle();
  }

  void close_editor() {
    WebDriver& page = run->page();
    page.type("\uE00C");  // Escape
    wait_until([&] { return page.script("return !document.querySelector('[data-dock]')") == true; }, "the dock to close");
    settle();
  }

  void shot(const std::string& name) { run->screenshot(SHOTS + "/geometry_" + name + ".png"); }

  // Debian's WebKitGTK page process now and then crashes under this long walk through every
  // size (the program loads the page again, which App.APageWhoseProcessCrashes… checks), and
  // the driver's session ends with it: a run the program saw end that way is run once more.
  template <typename Body>
  void run_once_more_if_the_page_crashes(Body body) {
    try {
      body();
      return;
    } catch (const std::exception& error) {
      if (!run || run->log().find("the page's process crashed") == std::string::npos) throw;
      std::cerr << "the page's process crashed under the test (" << error.what() << "): once more\n";
    }
    run.reset();
    body();
  }

  AppMachine machine{AppMachine::NoMidi{}};
  std::unique_ptr<AppRun> run;
  std::string geometry_script;
};

struct Drawing {
  const char* family;
  double travel;
  double free_vb_ref;
  std::vector<std::tuple<std::string, std::string, double, bool>> focus;  // zone, editor, zoom, real click
};

TEST_F(PageGeometry, BothDrawingsTakeClicksWhereDrawnMoveKnobsByTheirTravelAndCentreTheFocus) {
  WebDriver& page = start();
  resize(820, 560);
  const std::vector<Drawing> drawings = {
      {"sony", 24, 668, {{"cross", "cross", 1.7, true}, {"touchpad_touch", "touchpad_x", 1.15, true}}},
      // A click on the middle of the left bumper's band opens its editor, not the trigger's.
      {"xbox", 14, 448, {{"cross", "cross", 1.7, true}, {"l1", "l1", 1.7, true}, {"r2", "r2", 1.7, false}}},
  };
  for (const Drawing& d : drawings) {
    const std::string family = d.family;
    if (family != "sony") reload_with("trovix.controller", family);
    page.wait_for("[aria-label=\"Controller\"][data-layout=\"" + family + "\"]");
    settle();
    check("hitAreas", Json::object(), family + " zones");

    // Full deflection right and up on both sticks.
    for (const char* command : {"axis leftx 32767", "axis lefty -32768", "axis rightx 32767", "axis righty -32768"})
      run->pad().send(command);
    wait_until([&] { return page.script("return !!document.querySelector('[data-knob=\"r3\"][style*=\"translate\"]')") == true; },
               "the right knob to move");
    settle();
    // The knobs lie over the drawing in boxes of their own: each in its well, wide and narrow,
    // and zoomed with the drawing onto a stick.
    const auto pushed = [&](const std::string& what) {
      const Json knobs = check("knobs", Json::object(), what);
      shot(what);
      for (const char* id : {"l3", "r3"}) {
        ASSERT_TRUE(knobs.contains(id)) << knobs.dump();
        // Within half a screen pixel: WebKit lays boxes out in fractions of one.
        const double tolerance = std::max(0.3, 0.5 / knobs[id]["unit"].get<double>());
        EXPECT_NEAR(knobs[id]["dx"].get<double>(), d.travel, tolerance) << what << " " << id << ": " << knobs.dump();
        EXPECT_NEAR(knobs[id]["dy"].get<double>(), -d.travel, tolerance) << what << " " << id << ": " << knobs.dump();
      }
    };
    pushed(family + "_knobs");
    select("[aria-label=\"Controller\"] [data-knob=\"r3\"]", "r3");
    pushed(family + "_knobs_r3_selected");
    resize(420, 280);
    pushed(family + "_knobs_r3_selected_420");
    close_editor();
    pushed(family + "_knobs_420");
    resize(820, 560);
    for (const char* command : {"axis leftx 0", "axis lefty 0", "axis rightx 0", "axis righty 0"}) run->pad().send(command);

    for (const auto& [zone, control, zoom, real] : d.focus) {
      select("[aria-label=\"Controller\"] [data-zone=\"" + zone + "\"]", control, real);
      check("focus", {{"zone", zone}, {"base", zoom}, {"freeVbRef", d.free_vb_ref}}, family + " " + zone + " focus");
      shot(family + "_" + zone + "_selected");
      close_editor();
    }
  }
}

TEST_F(PageGeometry, NothingIsHiddenUnderAnythingFromWideToShortWindowsAndNoEditorScrollsSideways) {
  run_once_more_if_the_page_crashes([&] {
    WebDriver& page = start();
    for (const char* theme : {"dark", "light"}) {
      if (std::string(theme) == "light") reload_with("trovix.theme", "light");
      for (const auto& [width, height] : std::vector<std::pair<int, int>>{{820, 560}, {560, 370}, {420, 280}, {820, 210}}) {
        const std::string at = std::to_string(width) + "x" + std::to_string(height) + "_" + theme;
        resize(width, height);
        shot(at);
        check("apart",
              Json::array({Json::array({".zq-preset-trigger", "[data-gyro]"}), Json::array({".banners > *", "nav.status"}),
                           Json::array({".banners > *", "footer"})}),
              at + ": apart");
        check("onTop", Json::array({".zq-preset-trigger", ".banners [role=\"status\"]"}), at + ": on top");
        check("tooltips", "body", at + ": tooltips");

        page.click(page.wait_for(".zq-preset-trigger"));
        page.wait_for(".zq-preset-drop");
        settle();
        shot(at + "_menu");
        check("onTop", Json::array({".zq-preset-drop .row:first-child [role=\"menuitem\"]"}), at + ": the menu's first row");
        page.click(page.wait_for(".zq-preset-trigger"));
        wait_until([&] { return page.script("return !document.querySelector('.zq-preset-drop')") == true; },
                   "the menu to close");

        if (std::string(theme) == "dark") {
          // The no-port notice shows from the start: it leaves the drawing room, the focus zoom
          // centres below it, and nothing of an editor lies under it.
          check("drawingRoom", {{"least", 0.5}}, at + ": the drawing beside the notice");
          select("[aria-label=\"Controller\"] [data-zone=\"cross\"]", "cross");
          check("focus", {{"zone", "cross"}, {"base", 1.7}, {"freeVbRef", 668}}, at + ": focus below the notice");
          check("clearOfBanners", {{"zone", "cross"}}, at + ": the cross editor and its control");
          shot(at + "_notice_editor");
          if (width > 420) {
            // GYRO, beside the dock, swaps in the motion editor and closes it again.
            select("[data-gyro]", "");
            check("clearOfBanners", Json::object(), at + ": the motion editor");
            check("apart", Json::array({Json::array({".zq-preset-trigger", "[data-dock]"})}), at + ": the preset menu and the dock");
            check("onTop", Json::array({"[data-gyro]"}), at + ": GYRO beside the motion editor");
            shot(at + "_notice_motion");
            page.click(page.wait_for("[data-gyro]"));
            wait_until([&] { return page.script("return !document.querySelector('[data-dock]')") == true; },
                       "GYRO to close the motion editor");
            settle();
          } else {
            close_editor();
          }
        }

        if (!((width == 820 && height == 560) || width == 420)) continue;
        // Every editor: nothing scrolls sideways, every tooltip inside the window.
        for (const auto& [css, control] : std::vector<std::pair<std::string, std::string>>{
                 {"[data-zone=\"cross\"]", "cross"},
                 {"[data-zone=\"touchpad_touch\"]", "touchpad_x"},
                 {"[data-zone=\"l1\"]", "l1"},
                 {"[data-zone=\"l2\"]", "l2"},
                 {"[data-knob=\"l3\"]", "l3"},
                 {"[data-zone=\"dpad_up\"]", "dpad_up"}}) {
          select("[aria-label=\"Controller\"] " + css, control);
          check("noSideways", nullptr, at + ": " + control + " editor");
          check("tooltips", "[data-dock]", at + ": " + control + " editor's tooltips");
          shot(at + "_editor_" + control);
          close_editor();
        }
        if (width > 420) {
          select("[data-gyro]", "");
          check("noSideways", nullptr, at + ": motion editor");
          check("tooltips", "[data-dock]", at + ": motion editor's tooltips");
          shot(at + "_editor_motion");
          close_editor();
        }
      }
      if (std::string(theme) == "light") break;
      resize(820, 560);
    }
  });
}

}  // namespace
}  // namespace trovix
