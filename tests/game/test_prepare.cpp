// The frame update: whole fixed steps out of the clamped frame time, the map camera, and the mouse rules
// (hover, press, drag along a row or column within the bombers' water, release) with ray picking.
#include <cmath>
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
  mouseOnCell(false, 3, 4);
  game->prepare(0.0f);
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
