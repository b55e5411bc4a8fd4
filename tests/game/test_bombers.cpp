// Water bombers: which bomber a release sends and from where, the flight of one cell per 28 steps with a
// drop on each target, what water does to a cell, the refill while parked, and releases with none free.
#include "GameFixture.h"

using gametest::GameTest;

class BomberTest : public GameTest {
 protected:
  void select(vec2i start, vec2i end) {
    game->selectionStart = start;
    game->selectionEnd = end;
  }
};

TEST_F(BomberTest, DispatchTable) {
  struct Case {
    vec2i start, end;
    vec2i cell, direction;
    uint32_t targets;
  } cases[] = {
      {{3, 4}, {6, 4}, {-1, 4}, {1, 0}, 4},   // a row, left to right: in from the left edge
      {{6, 4}, {3, 4}, {21, 4}, {-1, 0}, 4},  // right to left
      {{3, 2}, {3, 5}, {3, -1}, {0, 1}, 4},   // a column upwards: in from below
      {{3, 5}, {3, 3}, {3, 10}, {0, -1}, 3},  // downwards: in from above
      {{7, 7}, {7, 7}, {7, 10}, {0, -1}, 1},  // one cell: from above, down its column
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start.x << "," << c.start.y << " -> " << c.end.x << "," << c.end.y);
    game->reset();
    select(c.start, c.end);
    game->dispatchCanadair();
    const Emberfold::Canadair& b = game->canadairs[0];
    EXPECT_TRUE(b.flying);
    EXPECT_EQ(b.cell, c.cell);
    EXPECT_EQ(b.startCell, c.cell);
    EXPECT_EQ(b.direction, c.direction);
    ASSERT_EQ(b.targetCount, c.targets);
    for (uint32_t i = 0; i < b.targetCount; ++i) {
      const vec2i t = b.targets[i];
      EXPECT_TRUE((t.x == c.start.x && t.x == c.end.x) || (t.y == c.start.y && t.y == c.end.y));
    }
    EXPECT_FALSE(game->canadairs[1].flying);
  }

  // The first parked bomber that holds enough water goes; with none, nothing happens.
  game->reset();
  game->canadairs[0].water = 4;
  game->canadairs[0].flying = true;
  game->canadairs[1].water = 2;
  game->canadairs[2].water = 3;
  game->canadairs[3].water = 4;
  select(vec2i(2, 4), vec2i(4, 4));
  game->dispatchCanadair();
  EXPECT_FALSE(game->canadairs[1].flying);
  EXPECT_TRUE(game->canadairs[2].flying);
  EXPECT_FALSE(game->canadairs[3].flying);
  game->canadairs[3].water = 2;
  game->dispatchCanadair();
  EXPECT_FALSE(game->canadairs[1].flying);
  EXPECT_FALSE(game->canadairs[3].flying);
}

TEST_F(BomberTest, RowCrossingDropsAndLanding) {
  tile(3, 4) = Emberfold::TREE;
  temp(3, 4) = 1300;   // a burning tree
  temp(4, 4) = -1200;  // a cold grass cell
  select(vec2i(3, 4), vec2i(4, 4));
  game->dispatchCanadair();
  Emberfold::Canadair& b = game->canadairs[0];
  ASSERT_TRUE(b.flying);
  int n = 0;
  auto stepTo = [&](int target) {
    while (n < target) {
      game->updateCanadairs();
      ++n;
    }
  };
  stepTo(111);  // over x = 2 after 3 moves
  EXPECT_EQ(b.water, 4u);
  stepTo(112);  // the 4th move reaches x = 3: water lands in that step
  EXPECT_EQ(b.cell, vec2i(3, 4));
  EXPECT_EQ(b.water, 3u);
  EXPECT_EQ(tile(3, 4), Emberfold::BURNT_TREE);  // still an obstacle
  EXPECT_EQ(temp(3, 4), -2400);
  stepTo(140);
  EXPECT_EQ(b.water, 2u);
  EXPECT_EQ(tile(4, 4), Emberfold::GRASS);  // not burning: only wetted, still a load spent
  EXPECT_EQ(temp(4, 4), -2400);
  EXPECT_EQ(b.targetCount, 0u);
  // From x = -1 to x = 23: 24 moves of 28 steps, 2.688 s.
  stepTo(671);
  EXPECT_TRUE(b.flying);
  stepTo(672);
  EXPECT_FALSE(b.flying);
  EXPECT_EQ(b.cell, vec2i(23, 4));
  EXPECT_EQ(b.stepCounter, 0);
  EXPECT_NEAR(672 * Emberfold::STEP_DURATION, 2.688f, 1e-5f);

  // A column: 13 moves; water on a burning striped pad cell leaves it striped.
  temp(13, 1) = 1300;
  select(vec2i(13, 1), vec2i(13, 1));
  game->dispatchCanadair();
  Emberfold::Canadair& d = game->canadairs[0].flying ? game->canadairs[0] : game->canadairs[1];
  for (int i = 0; i < 13 * 28 - 1; ++i) game->updateCanadairs();
  EXPECT_TRUE(d.flying);
  game->updateCanadairs();
  EXPECT_FALSE(d.flying);
  EXPECT_EQ(d.cell, vec2i(13, -3));
  EXPECT_EQ(tile(13, 1), Emberfold::LAUNCH_PAD_STRIPED);
  EXPECT_EQ(temp(13, 1), -2400);
}

TEST_F(BomberTest, EveryHeadingLandsTwoCellsBeyondTheFarEdge) {
  struct Case {
    vec2i start, end;
    int moves;
    vec2i landing;
  } cases[] = {
      {{3, 4}, {4, 4}, 24, {23, 4}},  // right: x = -1 to 23
      {{4, 4}, {3, 4}, 24, {-3, 4}},  // left: x = 21 to -3
      {{3, 2}, {3, 3}, 13, {3, 12}},  // up: y = -1 to 12
      {{3, 3}, {3, 2}, 13, {3, -3}},  // down: y = 10 to -3
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start.x << "," << c.start.y << " -> " << c.end.x << "," << c.end.y);
    game->reset();
    select(c.start, c.end);
    game->dispatchCanadair();
    const Emberfold::Canadair& b = game->canadairs[0];
    ASSERT_TRUE(b.flying);
    for (int i = 0; i < c.moves * 28 - 1; ++i) game->updateCanadairs();
    EXPECT_TRUE(b.flying);
    game->updateCanadairs();
    EXPECT_FALSE(b.flying);
    EXPECT_EQ(b.cell, c.landing);
    EXPECT_EQ(b.water, 2u);  // both cells of the line doused on the way
  }
}

TEST_F(BomberTest, RefillWhileParked) {
  Emberfold::Canadair& b = game->canadairs[0];
  b.water = 2;
  b.refillCounter = 0;
  for (int i = 0; i < 249; ++i) game->updateCanadairs();
  EXPECT_EQ(b.water, 2u);
  EXPECT_EQ(b.refillCounter, 249u);
  game->updateCanadairs();
  EXPECT_EQ(b.water, 3u);
  EXPECT_EQ(b.refillCounter, 0u);
  // Full: the counter stands still.
  b.water = 4;
  b.refillCounter = 17;
  for (int i = 0; i < 300; ++i) game->updateCanadairs();
  EXPECT_EQ(b.refillCounter, 17u);
  // A flight keeps the counter it took off with.
  b.water = 3;
  b.refillCounter = 100;
  select(vec2i(5, 5), vec2i(5, 5));
  game->dispatchCanadair();
  for (int i = 0; i < 13 * 28; ++i) game->updateCanadairs();
  EXPECT_FALSE(b.flying);
  EXPECT_EQ(b.water, 2u);
  EXPECT_EQ(b.refillCounter, 100u);
  // After take-off nobody refills.
  game->gameOver = true;
  for (int i = 0; i < 500; ++i) game->updateCanadairs();
  EXPECT_EQ(b.water, 2u);
  EXPECT_EQ(b.refillCounter, 100u);
}

TEST_F(BomberTest, AResetMidFlightParksButKeepsTheCounter) {
  select(vec2i(3, 4), vec2i(4, 4));
  game->dispatchCanadair();
  for (int i = 0; i < 40; ++i) game->updateCanadairs();  // one move, 12 steps into the next
  EXPECT_EQ(game->canadairs[0].stepCounter, 12);
  game->reset();
  EXPECT_FALSE(game->canadairs[0].flying);
  EXPECT_EQ(game->canadairs[0].water, 4u);
  game->dispatchCanadair();
  Emberfold::Canadair& b = game->canadairs[0];
  for (int i = 0; i < 15; ++i) game->updateCanadairs();
  EXPECT_EQ(b.cell, vec2i(-1, 4));
  game->updateCanadairs();  // the counter passes 27 after 16 steps, not 28
  EXPECT_EQ(b.cell, vec2i(0, 4));
}

TEST_F(BomberTest, ReleaseWithAllFourFlyingDoesNothing) {
  // Four releases send the four bombers.
  for (int k = 0; k < 4; ++k) {
    mouseOnCell(true, 2 + k, 4);
    game->prepare(0.0f);
    mouseOnCell(false, 2 + k, 4);
    game->prepare(0.0f);
    EXPECT_TRUE(game->canadairs[k].flying) << k;
  }
  Emberfold::Canadair before[4];
  for (int k = 0; k < 4; ++k) before[k] = game->canadairs[k];
  mouseOnCell(true, 9, 4);
  game->prepare(0.0f);
  mouseOnCell(false, 9, 4);
  game->prepare(0.0f);
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(game->canadairs[k].cell, before[k].cell);
    EXPECT_EQ(game->canadairs[k].targetCount, before[k].targetCount);
    EXPECT_EQ(game->canadairs[k].water, before[k].water);
  }
  // The line is not kept for later: once all have landed nobody takes off again.
  for (int i = 0; i < 100; ++i) game->prepare(0.033f);
  for (int k = 0; k < 4; ++k) EXPECT_FALSE(game->canadairs[k].flying);
  EXPECT_NE(temp(9, 4), -2400);
}
