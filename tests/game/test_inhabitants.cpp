// The inhabitants: distance field, the first walk of a game, direction draws, turn and U-turn costs,
// saving and burning with removal from the dense lists, burning runs, arm swings and the drawn position.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <vector>

#include "GameFixture.h"

using gametest::GameTest;

namespace {

vec2i add(vec2i a, vec2i b) { return vec2i(a.x + b.x, a.y + b.y); }
// The entry point of a walker that comes in moving `from` on lane `lane`.
vec2i entryFor(vec2i from, int lane) {
  if (from == vec2i(0, -1)) return vec2i(lane, 127);
  if (from == vec2i(0, 1)) return vec2i(-lane, -127);
  if (from == vec2i(1, 0)) return vec2i(-127, lane);
  return vec2i(127, -lane);
}
const vec2i LEFT(-1, 0), RIGHT(1, 0), DOWN(0, -1), UP(0, 1);

}  // namespace

class InhabitantTest : public GameTest {
 protected:
  // Every cell a tree except the open ones.
  void corridor(std::initializer_list<vec2i> open) {
    fillMap(Emberfold::TREE, -1200);
    for (vec2i c : open) tile(c.x, c.y) = Emberfold::GRASS;
    game->setMapScores();
  }
  // One walker in `cell` moving `dir`, about to leave the cell at its next step.
  Emberfold::Bonhomme& placeWalker(vec2i cell, vec2i dir, int lane, int baseSteps = 150) {
    game->bonhommeCount = 1;
    Emberfold::Bonhomme& b = game->bonhommes[0];
    b = Emberfold::Bonhomme();
    b.cell = cell;
    b.direction = b.previousDirection = dir;
    b.lane = static_cast<int8_t>(lane);
    b.entry = entryFor(dir, lane);
    b.baseSteps = baseSteps;
    b.stepsThisCell = baseSteps;
    b.stepCounter = baseSteps - 1;
    b.armSpeed = 510;
    b.armAngle = 60;
    b.armDirection = 1;
    return b;
  }
};

TEST_F(InhabitantTest, DistanceFieldOfTheStartMap) {
  game->setMapScores();
  EXPECT_EQ(game->scores[idx(14, 2)], 0);
  EXPECT_EQ(game->scores[idx(5, 9)], 16);  // the way around the forest block
  EXPECT_EQ(game->scores[idx(13, 2)], 1);
  EXPECT_EQ(game->scores[idx(10, 5)], 2000000);  // a tree
  EXPECT_EQ(game->scores[idx(1, 4)], 15);
  // The four neighbours of the target score 1 whatever they are; beyond them burning cells block.
  temp(14, 3) = 1300;
  temp(13, 4) = 1300;
  game->setMapScores();
  EXPECT_EQ(game->scores[idx(14, 3)], 1);
  EXPECT_EQ(game->scores[idx(13, 4)], 2000000);
  EXPECT_EQ(game->scores[idx(14, 4)], 2);  // the ring spreads the field even from a burning cell
}

TEST_F(InhabitantTest, FirstWalkerCrossesSixteenCellsAndIsSavedOnEnteringThePadCentre) {
  steps(17);
  EXPECT_EQ(game->bonhommeCount, 0u);
  steps(1);
  ASSERT_EQ(game->bonhommeCount, 1u);
  EXPECT_EQ(game->bonhommes[0].cell, vec2i(5, 9));
  EXPECT_EQ(game->bonhommes[0].direction, DOWN);

  vec2i previous(5, 9);
  int crossings = 0;
  bool sawStriped = false;
  std::vector<vec2i> path;
  for (int n = 0; n < 20000 && game->savedCount == 0; ++n) {
    Emberfold::Bonhomme before = game->bonhommes[0];
    game->runStep();
    if (game->savedCount == 1) {
      ++crossings;
      EXPECT_EQ(add(before.cell, before.direction), vec2i(14, 2));
      EXPECT_EQ(before.stepCounter + 1, before.stepsThisCell);  // saved in the very step it enters
      EXPECT_EQ(tile(before.cell.x, before.cell.y), Emberfold::LAUNCH_PAD_STRIPED);
      break;
    }
    const Emberfold::Bonhomme& b = game->bonhommes[0];
    if (b.cell != previous) {
      ++crossings;
      EXPECT_EQ(std::abs(b.cell.x - previous.x) + std::abs(b.cell.y - previous.y), 1);
      EXPECT_EQ(game->scores[idx(b.cell.x, b.cell.y)] + 1, game->scores[idx(previous.x, previous.y)]);
      if (tile(b.cell.x, b.cell.y) == Emberfold::LAUNCH_PAD_STRIPED) sawStriped = true;
      path.push_back(b.cell);
      previous = b.cell;
    }
  }
  EXPECT_EQ(game->savedCount, 1u);
  EXPECT_EQ(crossings, 16);
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path[0], vec2i(5, 8));  // the first exit is always down
  EXPECT_TRUE(sawStriped);          // crossed the ring without being saved there
}

TEST_F(InhabitantTest, DirectionDraws) {
  fillMap(Emberfold::GRASS, -1200);
  game->setMapScores();
  const uint32_t* table = Emberfold::pseudoRandomSet;

  // Two best ways (right and down) from (10, 4): draw B modulo 2, in candidate order.
  uint32_t b = game->pseudoRandomIndexB, c = game->pseudoRandomIndexC;
  vec2i dir;
  game->chooseDirection(vec2i(10, 4), dir);
  const vec2i tiedRD[2] = {RIGHT, DOWN};
  EXPECT_EQ(dir, tiedRD[table[(b + 1) & 1023] % 2]);
  EXPECT_EQ(game->pseudoRandomIndexB, (b + 1) & 1023);
  EXPECT_EQ(game->pseudoRandomIndexC, c);

  // On the target every way out is worse: draw C among the four.
  b = game->pseudoRandomIndexB;
  game->chooseDirection(vec2i(14, 2), dir);
  const vec2i all[4] = {LEFT, RIGHT, DOWN, UP};
  EXPECT_EQ(dir, all[table[(c + 1) & 1023] % 4]);
  EXPECT_EQ(game->pseudoRandomIndexC, (c + 1) & 1023);
  EXPECT_EQ(game->pseudoRandomIndexB, b);

  // Once the launch has begun any open neighbour, by draw B; the map edge limits the candidates.
  game->launchStarted = true;
  game->pseudoRandomIndexB = 1023;  // wraps to entry 0
  game->chooseDirection(vec2i(0, 9), dir);
  const vec2i corner[2] = {RIGHT, DOWN};
  EXPECT_EQ(dir, corner[table[0] % 2]);
  EXPECT_EQ(game->pseudoRandomIndexB, 0u);

  // Shut in on all sides: no way, no draw.
  corridor({vec2i(10, 4)});
  b = game->pseudoRandomIndexB;
  c = game->pseudoRandomIndexC;
  game->chooseDirection(vec2i(10, 4), dir);
  EXPECT_EQ(dir, vec2i(0, 0));
  EXPECT_EQ(game->pseudoRandomIndexB, b);
  EXPECT_EQ(game->pseudoRandomIndexC, c);
}

TEST_F(InhabitantTest, WalkersCutOffByFireDrawFromCursorB) {
  // A wall of fire at x = 6 cuts the left part off the pad: there every cell and every neighbour is
  // unreachable, so the best way out is no worse than staying and the draw is B's, never C's.
  fillMap(Emberfold::GRASS, -1200);
  for (int y = 0; y < 10; ++y) temp(6, y) = 1300;
  game->setMapScores();
  const uint32_t* table = Emberfold::pseudoRandomSet;
  struct Case {
    vec2i cell;
    std::vector<vec2i> ways;  // candidate order: left, right, down, up
  } cases[] = {
      {{3, 4}, {LEFT, RIGHT, DOWN, UP}},
      {{0, 0}, {RIGHT, UP}},
      {{5, 9}, {LEFT, DOWN}},  // the fire on the right is no way out
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "cell " << c.cell.x << "," << c.cell.y);
    ASSERT_EQ(game->scores[idx(c.cell.x, c.cell.y)], 2000000);
    for (int draw = 0; draw < 6; ++draw) {
      const uint32_t b = game->pseudoRandomIndexB, cc = game->pseudoRandomIndexC;
      vec2i dir;
      game->chooseDirection(c.cell, dir);
      EXPECT_EQ(dir, c.ways[table[(b + 1) & 1023] % c.ways.size()]);
      EXPECT_EQ(game->pseudoRandomIndexB, (b + 1) & 1023);
      EXPECT_EQ(game->pseudoRandomIndexC, cc);
    }
  }
}

TEST_F(InhabitantTest, NextCellStartPositions) {
  struct Case {
    vec2i entry, from, to;
    int lane;
    vec2i expected;
  } cases[] = {
      {{5, 5}, LEFT, DOWN, 40, {40, 127}},     {{5, 5}, RIGHT, UP, 40, {-40, -127}},
      {{5, 5}, UP, LEFT, 40, {127, -40}},      {{5, 5}, DOWN, RIGHT, -40, {-127, -40}},
      {{5, 5}, UP, UP, 40, {5, 5}},            {{5, 5}, DOWN, UP, 40, {5, 5}},
      {{5, 5}, LEFT, RIGHT, 40, {5, 5}},       {{5, 5}, DOWN, vec2i(0, 0), 40, {5, 5}},
  };
  for (const Case& c : cases) {
    signed char lane = static_cast<signed char>(c.lane);
    EXPECT_EQ(game->computeNextCellStartPosition(c.entry, c.from, c.to, lane), c.expected);
  }
}

TEST_F(InhabitantTest, TurnAndUTurnCosts) {
  struct Case {
    int lane, baseSteps;
    vec2i turnTo;
    int expectedSteps;
  } cases[] = {
      {127, 150, RIGHT, 0},     // d = 1, inside of the turn
      {0, 150, RIGHT, 212},     // d = 255
      {100, 150, RIGHT, 27 + 18},  // d = 55
      {-127, 150, RIGHT, 300},  // d = 509: 509 / 187 = 2 cells' worth
      {-127, 120, RIGHT, 360},  // 509 / 150 = 3
      {-127, 199, RIGHT, 398},  // 509 / 248 = 2
      {-127, 150, LEFT, 0},     // mirrored
      {127, 150, LEFT, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "lane " << c.lane << " base " << c.baseSteps << " to " << c.turnTo.x);
    vec2i side = add(vec2i(3, 5), c.turnTo);
    corridor({vec2i(3, 5), side});
    placeWalker(vec2i(3, 6), DOWN, c.lane, c.baseSteps);
    game->advanceBonhomme(0);
    const Emberfold::Bonhomme& b = game->bonhommes[0];
    EXPECT_EQ(b.cell, vec2i(3, 5));
    EXPECT_EQ(b.direction, c.turnTo);
    EXPECT_EQ(b.stepsThisCell, c.expectedSteps);
    if (c.expectedSteps == 0) {
      game->advanceBonhomme(0);  // a corner crossing of no steps is over at the next step
      EXPECT_EQ(game->bonhommes[0].cell, side);
    }
  }

  // A dead end: back the way it came, 212 steps, then out by the same edge with the lane mirrored.
  corridor({vec2i(3, 6), vec2i(3, 5)});
  placeWalker(vec2i(3, 6), DOWN, 60, 130);
  game->advanceBonhomme(0);
  Emberfold::Bonhomme& b = game->bonhommes[0];
  EXPECT_EQ(b.direction, UP);
  EXPECT_EQ(b.stepsThisCell, 212);
  b.stepCounter = b.stepsThisCell - 1;
  game->advanceBonhomme(0);
  EXPECT_EQ(b.cell, vec2i(3, 6));
  EXPECT_EQ(b.lane, -60);
  EXPECT_EQ(b.entry, vec2i(60, -127));  // same side of the screen, lower edge
}

TEST_F(InhabitantTest, ShutInWalkerStaysAndLeavesOnceAWayOpens) {
  corridor({vec2i(3, 5)});
  placeWalker(vec2i(3, 6), DOWN, 10, 140);
  game->advanceBonhomme(0);
  Emberfold::Bonhomme& b = game->bonhommes[0];
  EXPECT_EQ(b.cell, vec2i(3, 5));
  EXPECT_EQ(b.direction, vec2i(0, 0));
  EXPECT_EQ(b.stepsThisCell, 140);
  for (int i = 0; i < 500; ++i) {
    game->advanceBonhomme(0);
    vec2f p = game->updateBonhommePosition(0);
    ASSERT_EQ(b.cell, vec2i(3, 5));
    ASSERT_EQ(b.previousDirection, DOWN);
    ASSERT_LE(std::abs(b.entry.x), 127);
    ASSERT_LE(std::abs(b.entry.y), 127);
    ASSERT_NEAR(p.x, 3.0f, 0.5f);
    ASSERT_NEAR(p.y, 5.0f, 0.5f);
  }
  tile(4, 5) = Emberfold::GRASS;
  for (int i = 0; i < 140 && b.direction == vec2i(0, 0); ++i) game->advanceBonhomme(0);
  EXPECT_EQ(b.direction, RIGHT);
  for (int i = 0; i < 1000 && b.cell == vec2i(3, 5); ++i) game->advanceBonhomme(0);
  EXPECT_EQ(b.cell, vec2i(4, 5));
}

TEST_F(InhabitantTest, RemovalKeepsEverySurvivorOnce) {
  const std::vector<std::vector<int>> patterns = {
      {0}, {9}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {4, 5}, {0, 2, 4, 6, 8}, {1, 8, 9}, {}};
  for (const auto& marked : patterns) {
    fillMap(Emberfold::GRASS, -1200);
    temp(10, 4) = 5000;
    tile(14, 2) = Emberfold::LAUNCH_PAD;
    game->bonhommeCount = 10;
    game->burningBonhommeCount = 0;
    game->savedCount = 0;
    std::vector<bool> leaves(10, false);
    for (int m : marked) leaves[m] = true;
    for (int i = 0; i < 10; ++i) {
      Emberfold::Bonhomme& b = game->bonhommes[i];
      b = Emberfold::Bonhomme();
      b.baseSteps = 1000 + i;  // fingerprint
      b.stepsThisCell = 100000;
      b.direction = b.previousDirection = DOWN;
      // Alternate burning and saving among the walkers that leave.
      b.cell = leaves[i] ? (i % 2 ? vec2i(14, 2) : vec2i(10, 4)) : vec2i(3, 3);
    }
    game->updateBonhommes();
    int saved = 0, burnt = 0;
    for (int m : marked) (m % 2 ? saved : burnt)++;
    EXPECT_EQ(game->bonhommeCount, 10u - marked.size());
    EXPECT_EQ(game->savedCount, unsigned(saved));
    EXPECT_EQ(game->burningBonhommeCount, unsigned(burnt));
    std::vector<int> seen(10, 0);
    for (uint32_t i = 0; i < game->bonhommeCount; ++i) seen[game->bonhommes[i].baseSteps - 1000]++;
    for (int i = 0; i < 10; ++i) EXPECT_EQ(seen[i], leaves[i] ? 0 : 1) << "walker " << i;
  }
}

TEST_F(InhabitantTest, BurningAndSavingRules) {
  // A walker whose next cell catches fire walks into it and burns on entering; the record takes its
  // last drawn position and its looks.
  corridor({vec2i(3, 5), vec2i(3, 4)});
  Emberfold::Bonhomme& w = placeWalker(vec2i(3, 6), DOWN, 20, 150);
  game->advanceBonhomme(0);  // into (3, 5), direction fixed: down
  w.stepCounter = w.stepsThisCell - 1;
  game->updateBonhommePosition(0);
  vec2f drawnAt = w.position;
  w.variant = 1;
  temp(3, 4) = 1300;
  game->updateBonhommes();
  EXPECT_EQ(game->bonhommeCount, 0u);
  ASSERT_EQ(game->burningBonhommeCount, 1u);
  const Emberfold::BurningBonhomme& f = game->burningBonhommes[0];
  EXPECT_EQ(f.position, drawnAt);
  EXPECT_EQ(f.variant, 1);
  EXPECT_FLOAT_EQ(f.armSpeed, 765.0f);
  EXPECT_GE(f.lifetime, 4.0f);
  EXPECT_LT(f.lifetime, 5.0f);
  EXPECT_GE(f.velocity.x, -1.0f);
  EXPECT_LE(f.velocity.x, 0.99f);

  // With every burning slot taken the walker still leaves, and nothing is written past the list.
  placeWalker(vec2i(3, 5), DOWN, 0, 150);
  game->burningBonhommeCount = 1024;
  game->updateBonhommes();
  EXPECT_EQ(game->bonhommeCount, 0u);
  EXPECT_EQ(game->burningBonhommeCount, 1024u);

  // Once the launch has begun the pad centre saves nobody, and the walker goes on.
  game->reset();
  game->setMapScores();
  game->launchStarted = true;
  game->burningBonhommeCount = 0;
  placeWalker(vec2i(14, 3), DOWN, 0, 150);
  game->updateBonhommes();
  EXPECT_EQ(game->bonhommeCount, 1u);
  EXPECT_EQ(game->bonhommes[0].cell, vec2i(14, 2));
  EXPECT_EQ(game->savedCount, 0u);
  EXPECT_NE(game->bonhommes[0].direction, vec2i(0, 0));
}

TEST_F(InhabitantTest, SpawningAndCapacity) {
  const uint32_t* table = Emberfold::pseudoRandomSet;
  uint32_t a = game->pseudoRandomIndexA;
  game->addBonhomme();
  ASSERT_EQ(game->bonhommeCount, 1u);
  const Emberfold::Bonhomme& b = game->bonhommes[0];
  int lane = int(table[(a + 1) & 1023] % 255u) - 127;
  EXPECT_EQ(b.lane, lane);
  EXPECT_EQ(b.entry, vec2i(lane, 127));
  EXPECT_EQ(b.baseSteps, 120 + int(table[(a + 2) & 1023] % 80u));
  EXPECT_EQ(b.stepsThisCell, b.baseSteps);
  EXPECT_EQ(b.cell, vec2i(5, 9));
  EXPECT_FLOAT_EQ(b.position.x, 5.0f + lane / 255.0f);
  EXPECT_FLOAT_EQ(b.position.y, 9.0f + 127.0f / 255.0f);
  EXPECT_GE(b.armSpeed, 500.0f);
  EXPECT_LE(b.armSpeed, 529.0f);
  EXPECT_TRUE(b.variant == 0 || b.variant == 1);

  game->bonhommeCount = 1024;
  a = game->pseudoRandomIndexA;
  game->addBonhomme();
  EXPECT_EQ(game->bonhommeCount, 1024u);
  EXPECT_EQ(game->pseudoRandomIndexA, a);

  // One walker every 18 steps.
  game->reset();
  steps(18 * 5);
  EXPECT_EQ(game->bonhommeCount, 5u);
}

TEST_F(InhabitantTest, ABurningRunTakesItsLooksFromTheWalkerAndThreeDraws) {
  // The velocity's x comes from the second draw and its y from the first; the lifetime from the third.
  // Seeds whose first two draws differ tell the two apart.
  for (unsigned seed : {7u, 12345u, 99991u, 2024u}) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::srand(seed);
    const int r1 = std::rand(), r2 = std::rand(), r3 = std::rand();
    ASSERT_NE(r1 % 200, r2 % 200);
    placeWalker(vec2i(3, 3), DOWN, 0, 150);
    Emberfold::Bonhomme& w = game->bonhommes[0];
    w.stepsThisCell = 212;  // a U-turn: the run is as fast as this cell's crossing, not the straight one
    w.armSpeed = 520.0f;
    w.armAngle = 97.0f;
    w.armDirection = -1.0f;
    game->burningBonhommeCount = 0;
    std::srand(seed);
    game->burnBonhomme(0);
    const Emberfold::BurningBonhomme& f = game->burningBonhommes[0];
    EXPECT_FLOAT_EQ(f.velocity.x, (r2 % 200 - 100) / 100.0f);
    EXPECT_FLOAT_EQ(f.velocity.y, (r1 % 200 - 100) / 100.0f);
    EXPECT_FLOAT_EQ(f.lifetime, (r3 % 150) / 150.0f + 4.0f);
    EXPECT_FLOAT_EQ(f.runSpeed, 212 * 0.004f);
    EXPECT_FLOAT_EQ(f.armSpeed, 780.0f);
    EXPECT_EQ(f.armAngle, 97.0f);
    EXPECT_EQ(f.armDirection, -1.0f);
  }
}

TEST_F(InhabitantTest, ABurningRunMovesAtItsSpeedAndSwingsItsArmsWithinRange) {
  game->bonhommeCount = 0;
  game->burningBonhommeCount = 1;
  Emberfold::BurningBonhomme& f = game->burningBonhommes[0];
  f = Emberfold::BurningBonhomme();
  f.position = vec2f(10.0f, 5.0f);
  f.velocity = vec2f(0.5f, -0.25f);
  f.runSpeed = 0.6f;
  f.lifetime = 4.9f;
  f.armSpeed = 750.0f;
  f.armAngle = 61.0f;
  f.armDirection = -1.0f;
  game->animateBonhommes(0.008f);
  EXPECT_FLOAT_EQ(f.position.x, 10.0f + 0.5f * 0.008f * 0.6f);
  EXPECT_FLOAT_EQ(f.position.y, 5.0f - 0.25f * 0.008f * 0.6f);
  // The step to 55 is mirrored, with its own arm speed.
  EXPECT_FLOAT_EQ(f.armAngle, 61.0f + 750.0f * 0.008f);
  EXPECT_EQ(f.armDirection, 1.0f);
  game->animateBonhommes(0.008f);
  EXPECT_FLOAT_EQ(f.armAngle, 61.0f + 2 * 750.0f * 0.008f);
  // Swinging up and down for the rest of its run at uneven frame times, the arm never leaves 60..150.
  const float dts[] = {0.033f, 0.017f, 0.029f, 0.011f, 0.023f, 0.004f};
  float low = 1000.0f, high = -1000.0f;
  for (int n = 0; game->burningBonhommeCount == 1 && f.lifetime >= 1.0f + 0.033f; ++n) {
    game->animateBonhommes(dts[n % 6]);
    low = std::min(low, f.armAngle);
    high = std::max(high, f.armAngle);
  }
  EXPECT_GE(low, 60.0f);
  EXPECT_LE(high, 150.0f);
  EXPECT_LT(low, 70.0f);   // it does swing all the way
  EXPECT_GT(high, 140.0f);
}

TEST_F(InhabitantTest, ArmsTurnBackOnlyBeyondSixtyAndOneHundredFifty) {
  // One degree per frame (4 degrees per second for a quarter second), walkers and burning inhabitants alike.
  struct Case {
    float angle, direction;
    float expectedAngle, expectedDirection;
  } cases[] = {
      {60.5f, -1, 61.5f, 1},   // 59.5 would be below the range: mirrored
      {61.0f, -1, 60.0f, -1},  // 60 is inside
      {149.0f, 1, 150.0f, 1},  // 150 is inside
      {149.5f, 1, 148.5f, -1},
      {100.0f, 1, 101.0f, 1},
      {100.0f, -1, 99.0f, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.angle << " moving " << c.direction);
    placeWalker(vec2i(3, 3), DOWN, 0);
    Emberfold::Bonhomme& w = game->bonhommes[0];
    w.armSpeed = 4.0f;
    w.armAngle = c.angle;
    w.armDirection = c.direction;
    game->burningBonhommeCount = 1;
    Emberfold::BurningBonhomme& f = game->burningBonhommes[0];
    f = Emberfold::BurningBonhomme();
    f.position = vec2f(10.0f, 5.0f);
    f.lifetime = 4.5f;
    f.armSpeed = 4.0f;
    f.armAngle = c.angle;
    f.armDirection = c.direction;
    game->animateBonhommes(0.25f);
    EXPECT_EQ(w.armAngle, c.expectedAngle);
    EXPECT_EQ(w.armDirection, c.expectedDirection);
    EXPECT_EQ(f.armAngle, c.expectedAngle);
    EXPECT_EQ(f.armDirection, c.expectedDirection);
  }
}

TEST_F(InhabitantTest, ArmsAndBurningRuns) {
  placeWalker(vec2i(3, 3), DOWN, 0);
  Emberfold::Bonhomme& w = game->bonhommes[0];
  w.armAngle = 149.0f;
  w.armSpeed = 500.0f;
  game->animateBonhommes(0.01f);
  EXPECT_FLOAT_EQ(w.armAngle, 144.0f);  // the step over 150 is mirrored
  EXPECT_EQ(w.armDirection, -1.0f);
  game->animateBonhommes(0.01f);
  EXPECT_FLOAT_EQ(w.armAngle, 139.0f);

  game->bonhommeCount = 0;
  game->burningBonhommeCount = 3;
  Emberfold::BurningBonhomme* f = game->burningBonhommes;
  f[0] = Emberfold::BurningBonhomme();
  f[0].position = vec2f(20.49f, 5.0f);
  f[0].velocity = vec2f(1.0f, 0.5f);
  f[0].runSpeed = 1.0f;
  f[0].lifetime = 4.5f;
  f[0].variant = 0;
  f[0].armSpeed = 750;
  f[0].armAngle = 60;
  f[0].armDirection = 1;
  f[1] = f[0];
  f[1].variant = 1;
  f[1].lifetime = 0.02f;  // its last frame
  f[2] = f[0];
  f[2].variant = 2;
  f[2].position = vec2f(10.0f, 5.0f);
  f[2].lifetime = 0.9f;  // last second: arms up, standing
  game->animateBonhommes(0.033f);
  ASSERT_EQ(game->burningBonhommeCount, 2u);
  EXPECT_EQ(f[1].variant, 2);  // the last entry moved into the freed slot
  EXPECT_EQ(f[1].position, vec2f(10.0f, 5.0f));
  EXPECT_EQ(f[1].armAngle, 150.0f);
  // Past the right edge: it turns back where it got to.
  EXPECT_FLOAT_EQ(f[0].position.x, 20.49f + 0.033f);
  EXPECT_EQ(f[0].velocity, vec2f(-1.0f, -0.5f));
  game->animateBonhommes(0.033f);
  EXPECT_FLOAT_EQ(f[0].position.x, 20.49f);
}

TEST_F(InhabitantTest, RotationTables) {
  const vec2i dirs[4] = {LEFT, RIGHT, DOWN, UP};
  const float h = 0.70710677f;
  for (vec2i from : dirs) {
    for (vec2i to : dirs) {
      bool perpendicular = from.x * to.x + from.y * to.y == 0;
      bool ccw = (from == LEFT && to == DOWN) || (from == RIGHT && to == UP) || (from == DOWN && to == RIGHT) ||
                 (from == UP && to == LEFT);
      Quaternion q = game->computeRotation(from, to);
      EXPECT_EQ(q, Quaternion(0, 0, ccw ? h : -h, h));
      vec3f c = game->computeRotationCenter(from, to);
      EXPECT_EQ(c, perpendicular ? vec3f(float(to.x), float(to.y), 0) : vec3f(0, 0, 0));
    }
  }
}

TEST_F(InhabitantTest, DrawnPositionFollowsLanesAndTurns) {
  game->stepAccumulator = 0.0f;
  const vec2i dirs[4] = {LEFT, RIGHT, DOWN, UP};
  const vec2i cell(8, 4);
  for (vec2i from : dirs) {
    for (vec2i to : dirs) {
      for (int lane : {-127, -50, 0, 90, 127}) {
        SCOPED_TRACE(testing::Message() << "from " << from.x << "," << from.y << " to " << to.x << "," << to.y
                                        << " lane " << lane);
        placeWalker(cell, from, lane);
        Emberfold::Bonhomme& b = game->bonhommes[0];
        b.direction = to;
        b.stepsThisCell = 200;
        vec2f start(cell.x + b.entry.x / 255.0f, cell.y + b.entry.y / 255.0f);
        b.stepCounter = 0;
        vec2f p0 = game->updateBonhommePosition(0);
        EXPECT_NEAR(p0.x, start.x, 1e-4f);
        EXPECT_NEAR(p0.y, start.y, 1e-4f);
        b.stepCounter = 100;
        vec2f pm = game->updateBonhommePosition(0);
        b.stepCounter = 200;
        vec2f p1 = game->updateBonhommePosition(0);
        ASSERT_TRUE(std::isfinite(pm.x) && std::isfinite(pm.y));
        if (to == from) {
          // t = 1 is the start point of the next cell on the same lane.
          EXPECT_NEAR(p1.x, start.x + to.x, 1e-4f);
          EXPECT_NEAR(p1.y, start.y + to.y, 1e-4f);
        } else if (to.x == -from.x && to.y == -from.y) {
          // U-turn: half a cell deep at the middle, back where it came in at the end.
          EXPECT_NEAR(pm.x, start.x - 0.5f * to.x, 1e-4f);
          EXPECT_NEAR(pm.y, start.y - 0.5f * to.y, 1e-4f);
          EXPECT_NEAR(p1.x, start.x, 1e-4f);
          EXPECT_NEAR(p1.y, start.y, 1e-4f);
        } else {
          // A turn ends on the exit point the next cell is entered by.
          signed char l = static_cast<signed char>(lane);
          vec2i e = game->computeNextCellStartPosition(b.entry, from, to, l);
          EXPECT_NEAR(p1.x, cell.x + to.x + e.x / 255.0f, 0.005f);
          EXPECT_NEAR(p1.y, cell.y + to.y + e.y / 255.0f, 0.005f);
          // On the way it keeps its distance to the corner it turns about.
          vec2f corner(cell.x + 0.5f * (to.x - from.x), cell.y + 0.5f * (to.y - from.y));
          float r0 = std::hypot(p0.x - corner.x, p0.y - corner.y);
          float rm = std::hypot(pm.x - corner.x, pm.y - corner.y);
          EXPECT_NEAR(rm, r0, 0.006f);
        }
      }
    }
  }
  // A corner crossing of no steps is drawn at its exit point, not divided by zero.
  placeWalker(cell, DOWN, 127);
  Emberfold::Bonhomme& b = game->bonhommes[0];
  b.direction = RIGHT;
  b.stepsThisCell = 0;
  b.stepCounter = 0;
  game->stepAccumulator = 0.003f;
  vec2f p = game->updateBonhommePosition(0);
  EXPECT_NEAR(p.x, cell.x + 1 - 127 / 255.0f, 0.005f);
  EXPECT_NEAR(p.y, cell.y + 127 / 255.0f, 0.005f);
}
