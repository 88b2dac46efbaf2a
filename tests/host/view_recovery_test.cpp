#include "host/view_recovery.h"
#include "host/window_placement.h"

#include <gtest/gtest.h>

namespace trovix {
namespace {

using namespace std::chrono_literals;

TEST(ViewRecovery, APageEndingAtEveryLoadIsReloadedAFewTimesThenGivenUpUntilAMinutesCalm) {
  RecoveryBudget reloads = page_reload_budget();
  const auto start = RecoveryBudget::Clock::time_point{} + 1h;
  int allowed = 0;
  while (reloads.allow(start + allowed * 2s) && allowed < 100) ++allowed;
  EXPECT_EQ(allowed, 3);
  EXPECT_FALSE(reloads.allow(start + 20s)) << "spent stays spent while the page keeps ending";

  // A crash now and then, each after more than a minute of a working page, is always mended.
  RecoveryBudget seldom = page_reload_budget();
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(seldom.allow(start + i * 61s)) << i;
  EXPECT_EQ(view_restart_budget().limit(), 3);
}

TEST(ViewRecovery, OnlyFailuresThatPassAreTriedAgainWithWaitsThatDoubleForAFewSeconds) {
  const struct {
    std::uint32_t result;
    bool retried;
  } cases[] = {{0x800700AAu, true},  {0x8007139Fu, true},  {0x80004004u, true},
               {0x80004005u, false}, {0x80070005u, false}, {0x80070002u, false}};
  for (const auto& c : cases) EXPECT_EQ(view_creation_retry(c.result, 1).has_value(), c.retried) << std::hex << c.result;

  std::chrono::milliseconds total{0}, last{0};
  int tries = 1;
  while (const auto wait = view_creation_retry(0x800700AAu, tries)) {
    EXPECT_GE(*wait, last);
    last = *wait;
    total += *wait;
    ++tries;
  }
  EXPECT_EQ(view_creation_retry(0x800700AAu, 1), 100ms);
  EXPECT_LE(last, 1s);
  EXPECT_GE(total, 3s);
  EXPECT_LE(total, 8s);
}

// 820 x 538 at 150 % is 1230 x 807 plus the frame: taller than a 1280 x 800 screen's work area.
TEST(WindowPlacement, TheFirstWindowFitsTheWorkAreaAndIsCentredInIt) {
  const ScreenBox small{0, 0, 1280, 760}, offset{-1920, 40, 1920, 1040};
  const struct {
    ScreenBox work;
    long width, height;
    bool centred;
    ScreenBox expected;
  } cases[] = {
      {small, 1246, 846, true, {17, 0, 1246, 760}},       // too tall: as tall as the area, top at its top
      {small, 1400, 900, true, {0, 0, 1280, 760}},        // too big both ways
      {small, 836, 577, true, {222, 91, 836, 577}},       // fits: as asked, centred
      {offset, 836, 577, true, {-1378, 271, 836, 577}},   // a work area left of the primary and below a bar
      {small, 1400, 577, false, {0, 0, 1280, 577}},       // not centred: only the size is kept in
  };
  for (const auto& c : cases) {
    const ScreenBox box = first_window_box(c.work, c.width, c.height, c.centred);
    EXPECT_EQ(box, c.expected) << c.width << " x " << c.height << " -> " << box.x << "," << box.y << " " << box.width
                               << " x " << box.height;
  }
}

}  // namespace
}  // namespace trovix
