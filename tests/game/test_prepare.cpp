// The frame update: whole fixed steps out of the clamped frame time, the order of the work inside a step,
// the map camera, and the mouse rules (hover, press, drag along a row or column within the bombers'
// water, release) with ray picking at any window size.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

#include "GameFixture.h"
#include "math/matrixMath.h"

using gametest::GameTest;
using gametest::pixelOfCell;

TEST_F(GameTest, FrameTimeBecomesWholeSteps) {
  struct Case {
    float dt;
    int steps;
    float counted;
  } cases[] = {
      {0.1f, 8, 0.033f},       {0.033f, 8, 0.033f},      {0.004f, 0, 0.004f},
      {0.0041f, 1, 0.0041f},   {1 / 70.0f, 3, 1 / 70.0f}, {1 / 90.0f, 2, 1 / 90.0f},
      {1 / 60.0f, 4, 1 / 60.0f}, {0.0f, 0, 0.0f},         {-0.5f, 0, 0.0f},
      {std::numeric_limits<float>::quiet_NaN(), 0, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "dt " << c.dt);
    game->reset();
    game->totalTime = 0.0f;
    game->prepare(c.dt);
    EXPECT_EQ(game->spawnCountdown, 18 - c.steps);
    EXPECT_FLOAT_EQ(game->totalTime, c.counted);
    EXPECT_FLOAT_EQ(game->frameDt, c.counted);
    EXPECT_GE(game->stepAccumulator, 0.0f);
    EXPECT_LE(game->stepAccumulator, 0.004f);
  }
  // What a frame leaves over is dropped, not carried into the next one.
  game->reset();
  game->prepare(0.1f);
  EXPECT_NEAR(game->stepAccumulator, 0.001f, 1e-5f);
  game->prepare(0.0035f);
  EXPECT_EQ(game->spawnCountdown, 10);
}

namespace {

const vec2i RIGHT(1, 0), DOWN(0, -1), UP(0, 1);

// One walker in `cell` moving `dir` on the middle lane, one step from leaving the cell.
Emberfold::Bonhomme& walkerAboutToLeave(Emberfold& game, vec2i cell, vec2i dir) {
  game.bonhommeCount = 1;
  Emberfold::Bonhomme& b = game.bonhommes[0];
  b = Emberfold::Bonhomme();
  b.cell = cell;
  b.direction = b.previousDirection = dir;
  b.entry = dir == DOWN ? vec2i(0, 127) : vec2i(-127, 0);
  b.baseSteps = b.stepsThisCell = 150;
  b.stepCounter = 149;
  b.armSpeed = 510;
  b.armAngle = 60;
  b.armDirection = 1;
  return b;
}

}  // namespace

// A step is: distance field, spawning, walkers, fire, bombers. Each pair whose order shows is checked
// through what the later one sees of the earlier one's work.
TEST_F(GameTest, AStepTakesTheScoresFirstEveryTime) {
  // The walker entering (10, 3) chooses with this step's field, never with what the array held before:
  // the stale values point it up, the map says right or down. Tried at every point of the spawn cycle.
  for (int countdown = 1; countdown <= 18; ++countdown) {
    SCOPED_TRACE(testing::Message() << "spawn countdown " << countdown);
    fillMap(Emberfold::GRASS, -1200);
    game->spawnCountdown = countdown;
    walkerAboutToLeave(*game, vec2i(10, 4), DOWN);
    for (int32_t& s : game->scores) s = 100;
    game->scores[idx(10, 4)] = 0;
    game->runStep();
    EXPECT_EQ(game->bonhommes[0].cell, vec2i(10, 3));
    const vec2i d = game->bonhommes[0].direction;
    EXPECT_TRUE(d == RIGHT || d == DOWN) << d.x << "," << d.y;
  }

  // Step after step the field is the one of the map as the step began: a cell that ignites in the fire
  // pass still counts as open until the next step.
  game->reset();
  temp(11, 4) = 1300;
  temp(12, 4) = 1198;  // ignites in the second step's fire pass
  for (int n = 0; n < 40; ++n) {
    SCOPED_TRACE(testing::Message() << "step " << n);
    game->setMapScores();
    int32_t expected[Emberfold::CELL_COUNT];
    std::copy(std::begin(game->scores), std::end(game->scores), expected);
    for (int32_t& s : game->scores) s = -7;
    game->runStep();
    ASSERT_TRUE(std::equal(std::begin(expected), std::end(expected), std::begin(game->scores)));
    if (n == 1) {
      EXPECT_GE(temp(12, 4), 1200);
      EXPECT_NE(game->scores[idx(12, 4)], 2000000);
    }
  }
}

TEST_F(GameTest, AStepMovesTheNewWalkerWalkersBeforeFireAndFireBeforeBombers) {
  // The walker spawned in a step takes its first step in it.
  steps(17);
  EXPECT_EQ(game->bonhommeCount, 0u);
  steps(1);
  ASSERT_EQ(game->bonhommeCount, 1u);
  EXPECT_EQ(game->bonhommes[0].stepCounter, 1);
  steps(18);
  ASSERT_EQ(game->bonhommeCount, 2u);
  EXPECT_EQ(game->bonhommes[0].stepCounter, 19);
  EXPECT_EQ(game->bonhommes[1].stepCounter, 1);

  // Walkers move before the fire pass: a walker entering a cell that ignites in the same step is in
  // it unharmed; it burns in the next step.
  fillMap(Emberfold::GRASS, -1200);
  game->bonhommeCount = 0;
  game->burningBonhommeCount = 0;
  game->spawnCountdown = 100;
  walkerAboutToLeave(*game, vec2i(8, 5), DOWN);
  temp(9, 4) = 1300;
  temp(8, 4) = 1199;
  game->runStep();
  EXPECT_GE(temp(8, 4), 1200);
  ASSERT_EQ(game->bonhommeCount, 1u);
  EXPECT_EQ(game->bonhommes[0].cell, vec2i(8, 4));
  EXPECT_EQ(game->burningBonhommeCount, 0u);
  game->runStep();
  EXPECT_EQ(game->bonhommeCount, 0u);
  EXPECT_EQ(game->burningBonhommeCount, 1u);

  // Bombers after the fire pass: the cell doused in a step ends it exactly at -2400, not yet dried.
  fillMap(Emberfold::GRASS, -1200);
  temp(3, 4) = 1300;
  game->selectionStart = vec2i(3, 4);
  game->selectionEnd = vec2i(4, 4);
  game->dispatchCanadair();
  Emberfold::Canadair& c = game->canadairs[0];
  ASSERT_TRUE(c.flying);
  c.cell = vec2i(2, 4);
  c.stepCounter = 27;
  game->runStep();
  EXPECT_EQ(c.cell, vec2i(3, 4));
  EXPECT_EQ(temp(3, 4), -2400);
  EXPECT_EQ(tile(3, 4), Emberfold::BURNT_GRASS);
  c.stepCounter = 27;
  game->runStep();
  EXPECT_EQ(temp(3, 4), -2399);
  EXPECT_EQ(temp(4, 4), -2400);
}

TEST_F(GameTest, CameraDrawsEachCellWherePickingFindsIt) {
  game->prepare(0.0f);
  float* p = game->gameWorld.getProjMat();
  float* mv = game->gameWorld.getMVMat();
  float pm[16];
  mulMat(p, mv, pm);
  for (int x : {0, 7, 20}) {
    for (int y : {0, 4, 9}) {
      float cx = pm[0] * x + pm[4] * y + pm[12];
      float cy = pm[1] * x + pm[5] * y + pm[13];
      float cw = pm[3] * x + pm[7] * y + pm[15];
      vec2f pixel((cx / cw + 1) * 0.5f * gametest::WINDOW_W, (cy / cw + 1) * 0.5f * gametest::WINDOW_H);
      vec2f expected = gametest::pixelOfPoint(float(x), float(y));
      EXPECT_NEAR(pixel.x, expected.x, 0.01f);
      EXPECT_NEAR(pixel.y, expected.y, 0.01f);
      mouseOnCell(false, x, y);
      game->prepare(0.0f);
      EXPECT_EQ(game->hoveredCell, idx(x, y));
    }
  }
}

TEST_F(GameTest, HoverPressAndRelease) {
  // Hover: the cell under the cursor, cleared every frame, and not while a button is held.
  mouseOnCell(false, 6, 3);
  game->prepare(0.0f);
  EXPECT_EQ(game->hoveredCell, idx(6, 3));
  setMouse(false, pixelOfCell(6, 10.5f));  // the strip above the map
  game->prepare(0.0f);
  EXPECT_EQ(game->hoveredCell, -1);
  setMouse(false, vec2f(-50, 300));  // left of the window
  game->prepare(0.0f);
  EXPECT_EQ(game->hoveredCell, -1);

  // A press outside the map selects nothing; the release still flies the previous selection, which on a
  // fresh game object is cell (0, 0): from above, down column 0.
  setMouse(true, pixelOfCell(6, 10.5f));
  game->prepare(0.0f);
  EXPECT_EQ(game->pressedCell, -1);
  EXPECT_EQ(game->hoveredCell, -1);
  setMouse(false, pixelOfCell(6, 10.5f));
  game->prepare(0.0f);
  ASSERT_TRUE(game->canadairs[0].flying);
  EXPECT_EQ(game->canadairs[0].cell, vec2i(0, 10));
  EXPECT_EQ(game->canadairs[0].direction, vec2i(0, -1));

  // A press on a cell marks it; holding shows no hover; the release sends a bomber and clears the marks.
  mouseOnCell(true, 8, 2);
  game->prepare(0.0f);
  EXPECT_EQ(game->pressedCell, idx(8, 2));
  EXPECT_EQ(game->draggedCell, idx(8, 2));
  EXPECT_EQ(game->selectionStart, vec2i(8, 2));
  EXPECT_EQ(game->selectionEnd, vec2i(8, 2));
  game->prepare(0.0f);
  EXPECT_EQ(game->hoveredCell, -1);
  mouseOnCell(false, 8, 2);
  game->prepare(0.0f);
  EXPECT_TRUE(game->canadairs[1].flying);
  EXPECT_EQ(game->pressedCell, -1);
  EXPECT_EQ(game->draggedCell, -1);

  // After take-off a release sends nobody.
  game->gameOver = true;
  mouseOnCell(true, 9, 2);
  game->prepare(0.0f);
  mouseOnCell(false, 9, 2);
  game->prepare(0.0f);
  EXPECT_FALSE(game->canadairs[2].flying);
  EXPECT_EQ(game->pressedCell, -1);
}

TEST_F(GameTest, DragFollowsTheStartsRowOrColumn) {
  auto drag = [&](vec2i from, std::initializer_list<vec2i> path) {
    mouseOnCell(false, from.x, from.y);
    game->prepare(0.0f);
    mouseOnCell(true, from.x, from.y);
    game->prepare(0.0f);
    for (vec2i c : path) {
      mouseOnCell(true, c.x, c.y);
      game->prepare(0.0f);
    }
  };
  // Diagonal while still on the first cell: nothing changes.
  drag({3, 4}, {{5, 6}});
  EXPECT_EQ(game->selectionEnd, vec2i(3, 4));
  // Along the row, then diagonally: only the end along the row follows.
  drag({3, 4}, {{5, 4}, {6, 6}});
  EXPECT_EQ(game->selectionStart, vec2i(3, 4));
  EXPECT_EQ(game->selectionEnd, vec2i(6, 4));
  // Along the column, then diagonally: the end row follows the cursor.
  drag({3, 4}, {{3, 6}, {5, 7}});
  EXPECT_EQ(game->selectionEnd, vec2i(3, 7));
  // Back onto the start: a single cell again.
  drag({3, 4}, {{3, 6}, {3, 4}});
  EXPECT_EQ(game->selectionEnd, vec2i(3, 4));
  // A column keeps its column however far aside the cursor goes; only the end row follows.
  drag({3, 4}, {{3, 6}, {9, 7}});
  EXPECT_EQ(game->selectionEnd, vec2i(3, 7));
  drag({12, 7}, {{12, 5}, {5, 4}});
  EXPECT_EQ(game->selectionEnd, vec2i(12, 4));
  mouseOnCell(false, 3, 4);
  game->prepare(0.0f);
}

TEST_F(GameTest, ASingleCellReachedByDraggingStaysSingleWhenTheCursorGoesAside) {
  // A click on (3, 4) leaves it as the selection; a press above the map keeps it, and dragging onto
  // the cell makes it the dragged cell while the press marked none. Going aside from there changes
  // nothing: a single cell is not a column.
  mouseOnCell(true, 3, 4);
  game->prepare(0.0f);
  mouseOnCell(false, 3, 4);
  game->prepare(0.0f);
  setMouse(true, pixelOfCell(6, 10.5f));
  game->prepare(0.0f);
  ASSERT_EQ(game->pressedCell, -1);
  mouseOnCell(true, 3, 4);
  game->prepare(0.0f);
  EXPECT_EQ(game->draggedCell, idx(3, 4));
  for (vec2i aside : {vec2i(5, 6), vec2i(1, 2), vec2i(6, 1)}) {
    mouseOnCell(true, aside.x, aside.y);
    game->prepare(0.0f);
    EXPECT_EQ(game->selectionStart, vec2i(3, 4));
    EXPECT_EQ(game->selectionEnd, vec2i(3, 4)) << "cursor on " << aside.x << "," << aside.y;
  }
}

TEST_F(GameTest, LineLengthLimitWhileDragging) {
  struct Case {
    uint32_t water[4];
    vec2i start, cursor, expectedEnd;
  } cases[] = {
      {{4, 4, 4, 4}, {3, 4}, {9, 4}, {6, 4}},  // the fullest holds 4: at most 4 cells
      {{4, 4, 4, 4}, {10, 4}, {2, 4}, {7, 4}},
      {{4, 4, 4, 4}, {3, 1}, {3, 9}, {3, 4}},
      {{4, 4, 4, 4}, {3, 9}, {3, 1}, {3, 6}},
      {{2, 1, 0, 0}, {3, 4}, {9, 4}, {4, 4}},  // flying or not, the largest load counts
      {{1, 1, 1, 1}, {3, 4}, {9, 4}, {3, 4}},  // one load each: no line beyond the start cell
      {{0, 0, 0, 0}, {3, 4}, {9, 4}, {9, 4}},  // all empty: no limit at all
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "to " << c.cursor.x << "," << c.cursor.y);
    for (int k = 0; k < 4; ++k) game->canadairs[k].water = c.water[k];
    mouseOnCell(true, c.start.x, c.start.y);
    game->prepare(0.0f);
    mouseOnCell(true, c.cursor.x, c.cursor.y);
    game->prepare(0.0f);
    EXPECT_EQ(game->selectionEnd, c.expectedEnd);
    game->leftHeld = false;
    inputManager.raw.mouseLeft = false;
  }
}

TEST_F(GameTest, PickingFollowsTheWindowSize) {
  // The map is stretched over whatever size the window has; the cursor finds the cell drawn under it.
  const vec2f sizes[] = {{800, 600}, {1920, 1080}, {640, 900}, {1000, 250}};
  const vec2i cells[] = {{0, 0}, {20, 9}, {7, 3}, {13, 8}, {20, 0}};
  for (vec2f size : sizes) {
    game->windowWidth = size.x;
    game->windowHeight = size.y;
    for (vec2i c : cells) {
      SCOPED_TRACE(testing::Message() << size.x << "x" << size.y << " cell " << c.x << "," << c.y);
      const vec2f p((c.x + 0.3f) / 21.0f * size.x, (c.y + 0.65f) / Emberfold::VIEW_HEIGHT * size.y);
      setMouse(false, p);
      game->prepare(0.0f);
      EXPECT_EQ(game->hoveredCell, idx(c.x, c.y));
      // Near the top-right corner of the cell, still inside it.
      setMouse(false, vec2f((c.x + 0.85f) / 21.0f * size.x, (c.y + 0.93f) / Emberfold::VIEW_HEIGHT * size.y));
      game->prepare(0.0f);
      EXPECT_EQ(game->hoveredCell, idx(c.x, c.y));
    }
    // The strip above the map holds no cell.
    setMouse(false, vec2f(0.5f * size.x, 10.9f / Emberfold::VIEW_HEIGHT * size.y));
    game->prepare(0.0f);
    EXPECT_EQ(game->hoveredCell, -1);
    // A press and a drag pick the same way.
    setMouse(true, vec2f(2.3f / 21.0f * size.x, 1.65f / Emberfold::VIEW_HEIGHT * size.y));
    game->prepare(0.0f);
    EXPECT_EQ(game->selectionStart, vec2i(2, 1));
    setMouse(true, vec2f(2.3f / 21.0f * size.x, 4.65f / Emberfold::VIEW_HEIGHT * size.y));
    game->prepare(0.0f);
    EXPECT_EQ(game->selectionEnd, vec2i(2, 4));
    setMouse(false, vec2f(0, 0));
    game->prepare(0.0f);
  }
}

TEST_F(GameTest, MinimisedWindowPicksNothing) {
  game->windowWidth = 0.0f;
  game->windowHeight = 0.0f;
  mouseOnCell(false, 4, 4);
  game->prepare(0.033f);
  EXPECT_EQ(game->hoveredCell, -1);
  mouseOnCell(true, 4, 4);
  game->prepare(0.033f);
  EXPECT_EQ(game->pressedCell, -1);
  mouseOnCell(true, 5, 4);
  game->prepare(0.033f);
  EXPECT_EQ(game->selectionEnd, vec2i(0, 0));
}
