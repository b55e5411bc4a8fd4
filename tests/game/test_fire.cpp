// Fire spread: heat from burning neighbours and from beyond the side edges, cooling and drying, the rates
// that follow at 250 steps per second, and the countdown started by fire on the launch pad.
#include <utility>
#include <vector>

#include "GameFixture.h"

using gametest::GameTest;

class FireTest : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    fillMap(Emberfold::GRASS, -1200);
  }
  // Steps until the cell reaches 1200; -1 if not within `limit`.
  int stepsToIgnite(int x, int y, int limit) {
    for (int n = 1; n <= limit; ++n) {
      game->updateFire();
      if (temp(x, y) >= 1200) return n;
    }
    return -1;
  }
};

TEST_F(FireTest, OnePassTable) {
  struct Case {
    const char* name;
    int x, y;
    int32_t start;
    std::vector<std::pair<int, int>> burning;
    int32_t after;
  } cases[] = {
      {"cold interior, no fire", 10, 4, -1200, {}, -1200},
      {"two burning on its row", 10, 4, -1200, {{9, 4}, {11, 4}}, -1198},
      {"four burning around", 10, 4, -1200, {{9, 4}, {11, 4}, {10, 3}, {10, 5}}, -1196},
      {"diagonals never matter", 10, 4, -1200, {{9, 3}, {11, 5}, {9, 5}, {11, 3}}, -1200},
      {"corner: above, right and the edge", 0, 0, -1200, {{0, 1}, {1, 0}}, -1196},
      {"corner alone: the edge", 0, 0, -1200, {}, -1198},
      {"right edge top", 20, 9, -1200, {{20, 8}}, -1197},
      {"exactly 0 stays", 10, 4, 0, {}, 0},
      {"1 cools to 0", 10, 4, 1, {}, 0},
      {"heat below 0 stays", 10, 4, -300, {}, -300},
      {"wet beside one burning", 10, 4, -2400, {{10, 5}}, -2398},
      {"wet, nothing around, dries by 1", 10, 4, -2400, {}, -2399},
      {"wet edge dries by 3", 20, 4, -2400, {}, -2397},
      {"burning stays as it is", 10, 4, 1500, {}, 1500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fillMap(Emberfold::GRASS, -1200);
    for (auto [bx, by] : c.burning) temp(bx, by) = 5000;  // far above ignition, cannot move
    temp(c.x, c.y) = c.start;
    game->updateFire();
    EXPECT_EQ(temp(c.x, c.y), c.after);
  }
}

TEST_F(FireTest, RatesAtTheFixedStep) {
  // A resting cell with one burning neighbour: 2400 steps (9.6 s); with two, half of that.
  temp(9, 4) = 1200;
  EXPECT_EQ(stepsToIgnite(10, 4, 3000), 2400);

  fillMap(Emberfold::GRASS, -1200);
  temp(9, 4) = 1200;
  temp(11, 4) = 1200;
  EXPECT_EQ(stepsToIgnite(10, 4, 3000), 1200);

  // Every edge cell from rest ignites within 1200 steps (4.8 s) with no burning neighbour.
  fillMap(Emberfold::GRASS, -1200);
  for (int n = 0; n < 1199; ++n) game->updateFire();
  for (int y = 0; y < 10; ++y) {
    EXPECT_LT(temp(0, y), 1200);
    EXPECT_LT(temp(20, y), 1200);
  }
  game->updateFire();
  for (int y = 0; y < 10; ++y) {
    EXPECT_GE(temp(0, y), 1200);
    EXPECT_GE(temp(20, y), 1200);
  }

  // A doused interior cell dries back to rest in 1200 steps and then stays there.
  fillMap(Emberfold::GRASS, -1200);
  temp(10, 4) = -2400;
  for (int n = 0; n < 1199; ++n) game->updateFire();
  EXPECT_EQ(temp(10, 4), -1201);
  game->updateFire();
  EXPECT_EQ(temp(10, 4), -1200);
  for (int n = 0; n < 100; ++n) game->updateFire();
  EXPECT_EQ(temp(10, 4), -1200);
}

TEST_F(FireTest, DousedEdgeCellBurnsAgainWithinAboutSixSeconds) {
  game->reset();
  temp(0, 5) = -2400;  // a drop on a burning edge cell with burning cells above and below
  int n = stepsToIgnite(0, 5, 2000);
  EXPECT_GT(n, 0);
  EXPECT_LE(n, 1600);  // 6.4 s
}

TEST_F(FireTest, IgnitionInPassOrderHeatsLaterCellsAtOnce) {
  // (10, 4) ignites during the pass; (10, 5), visited after it, already takes its heat in that pass,
  // while (10, 3), visited before, does not.
  temp(10, 4) = 1199;
  temp(10, 5) = -1000;
  temp(10, 3) = -1000;
  temp(9, 4) = 5000;
  game->updateFire();
  EXPECT_GE(temp(10, 4), 1200);
  EXPECT_EQ(temp(10, 5), -999);
  EXPECT_EQ(temp(10, 3), -1000);
}

TEST_F(FireTest, PadIgnitionStartsTheCountdownOnce) {
  game->reset();
  // An ordinary cell next to the pad igniting does not count.
  temp(12, 2) = 1199;
  temp(11, 2) = 1300;
  game->updateFire();
  EXPECT_GE(temp(12, 2), 1200);
  EXPECT_FALSE(game->launchStarted);
  // The striped ring does.
  temp(13, 2) = 1199;
  game->updateFire();
  EXPECT_GE(temp(13, 2), 1200);
  EXPECT_TRUE(game->launchStarted);
  EXPECT_EQ(game->launchTimer, 0.0f);
  // A later pad cell leaves the running countdown alone.
  game->launchTimer = 2.5f;
  temp(14, 2) = 1199;
  game->updateFire();
  EXPECT_GE(temp(14, 2), 1200);
  EXPECT_EQ(game->launchTimer, 2.5f);
  // The pad reached by the spreading fire of an untouched game starts the countdown as well.
  game->reset();
  int n = 0;
  while (!game->launchStarted && n < 60000) {
    game->runStep();
    ++n;
  }
  EXPECT_TRUE(game->launchStarted);
  EXPECT_GT(n, 2400);
}
