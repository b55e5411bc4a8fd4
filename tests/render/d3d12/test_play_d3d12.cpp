// emberfold-d3d12 as a player meets it: started from the build tree under the X server, photographed, driven
// with xdotool (press on a burning edge cell, drag along its row, release, Space) and closed like any window;
// it must end with 0. Colours are compared at cell centres with what the game's own pictures give there.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "tests/e2e/GameProcess.h"
#include "tests/platform/XWindows.h"

using e2e::Colour;

namespace {

const char* const kTitle = "Emberfold Orsel & Vantic";
constexpr int W = 1280;
constexpr int H = 720;
constexpr float VIEW_HEIGHT = 11.8125f;
constexpr float TOLERANCE = 24.0f;
const Colour kParkedGauge{79, 152, 255};
const Colour kFlyingGauge{42, 82, 137};

int pixelX(float x) { return static_cast<int>((x + 0.5f) / 21.0f * W); }
int pixelY(float y) { return static_cast<int>(H - (y + 0.5f) / VIEW_HEIGHT * H); }
Colour seen(const e2e::Shot& shot, float x, float y) { return shot.average(pixelX(x), pixelY(y), 3); }
std::string show(const Colour& c) {
  return "(" + std::to_string(int(c.r)) + ", " + std::to_string(int(c.g)) + ", " + std::to_string(int(c.b)) + ")";
}

// An opaque tile picture averaged over the patch the photograph averages at a cell centre.
Colour tileColour(const std::string& name) {
  e2e::Picture p = e2e::loadPicture(std::string(EF_DATA_DIR) + "/" + name + ".png");
  Colour c;
  float alpha = 0;
  const float half = 3.5f * 21.0f / W;
  if (p.valid()) p.average(0.5f - half, 0.5f - half, 0.5f + half, 0.5f + half, &c, &alpha);
  return c;
}

class PlayD3D12Test : public testing::Test {
 protected:
  e2e::Process game;
  unsigned long window = 0;

  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X server (run under xvfb-run)";
  }
  void TearDown() override {
    e2e::stop(game, 2000);
  }
  void pointAt(float x, float y) {
    // Off the quads' shared diagonal, where a pick ray can slip between the two triangles.
    ASSERT_TRUE(xtest::xdotool("mousemove --window " + std::to_string(window) + " " + std::to_string(pixelX(x - 0.2f)) +
                               " " + std::to_string(pixelY(y + 0.15f))));
  }
  // Photographs until `done` holds for a photograph or the time is up.
  bool watch(int timeoutMs, const std::function<bool(const e2e::Shot&)>& done, e2e::Shot* last) {
    for (int waited = 0; waited <= timeoutMs; waited += 100) {
      *last = e2e::photograph(window);
      if (last->valid() && done(*last)) return true;
      e2e::pause(100);
    }
    return false;
  }
};

TEST_F(PlayD3D12Test, MapBomberNewGameAndCloseFromTheBuildTree) {
  game = e2e::start(EF_GAME_PROGRAM, EF_BUILD_DIR);
  ASSERT_GT(game.pid, 0);
  window = e2e::windowOf(game, kTitle, 20000);
  ASSERT_NE(window, 0ul) << "no window\n" << e2e::slurp(game.err);
  int w = 0, h = 0;
  ASSERT_TRUE(xtest::windowSize(window, &w, &h));
  EXPECT_EQ(w, W);
  EXPECT_EQ(h, H);
  EXPECT_EQ(xtest::windowClass(window), "DX12WindowClass");

  // The map as the game starts: grass and forest where the map puts them, four full gauges on black.
  e2e::Shot shot;
  const Colour grass = tileColour("grass"), tree = tileColour("tree");
  // The first frame has no backdrop yet (it is drawn with the projection of the frame before): wait for
  // the gauges on black.
  ASSERT_TRUE(watch(15000, [&](const e2e::Shot& s) {
                      return e2e::distance(seen(s, 6.0f, 11.0f), kParkedGauge) <= 6 &&
                             e2e::distance(seen(s, 15.0f, 11.0f), Colour{0, 0, 0}) <= 6;
                    },
                    &shot))
      << "no gauges on black drawn\n" << e2e::slurp(game.err);
  {
    SCOPED_TRACE("start-up");
    const int grassCells[][2] = {{3, 1}, {10, 2}, {17, 1}, {11, 4}};
    for (auto& c : grassCells)
      EXPECT_LE(e2e::distance(seen(shot, c[0], c[1]), grass), TOLERANCE) << c[0] << "," << c[1] << " "
                                                                         << show(seen(shot, c[0], c[1]));
    const int treeCells[][2] = {{10, 0}, {3, 0}, {8, 5}, {19, 9}};
    for (auto& c : treeCells)
      EXPECT_LE(e2e::distance(seen(shot, c[0], c[1]), tree), TOLERANCE) << c[0] << "," << c[1] << " "
                                                                        << show(seen(shot, c[0], c[1]));
    for (int k = 0; k < 4; ++k)
      EXPECT_LE(e2e::distance(seen(shot, 6.0f, 11.0f - 0.25f * k), kParkedGauge), 6.0f) << "gauge " << k;
    EXPECT_LE(e2e::distance(seen(shot, 15.0f, 11.0f), Colour{0, 0, 0}), 6.0f);
  }

  // Press on the burning edge cell of row 4, drag along the row, release: a bomber flies it.
  pointAt(0, 4);
  e2e::pause(150);
  ASSERT_TRUE(xtest::xdotool("mousedown 1"));
  for (int x = 1; x <= 3; ++x) {
    e2e::pause(80);
    pointAt(static_cast<float>(x), 4);
  }
  e2e::pause(200);
  ASSERT_TRUE(xtest::xdotool("mouseup 1"));
  e2e::pause(60);
  pointAt(10, 8);  // out of the way
  {
    SCOPED_TRACE("bomber");
    EXPECT_TRUE(watch(3000, [&](const e2e::Shot& s) { return e2e::distance(seen(s, 4.3f, 11.0f), kFlyingGauge) <= 6; },
                      &shot))
        << "the flying bomber's gauge did not darken: " << show(seen(shot, 4.3f, 11.0f));
    // Once it has flown over them, the grass cells it doused are veiled in blue.
    EXPECT_TRUE(watch(4000,
                      [&](const e2e::Shot& s) {
                        for (int x = 1; x <= 3; ++x) {
                          const Colour c = seen(s, x, 4);
                          if (!(c.b > grass.b + 20 && c.g < grass.g - 10)) return false;
                        }
                        return true;
                      },
                      &shot))
        << "row 4 not veiled blue: " << show(seen(shot, 1, 4)) << show(seen(shot, 2, 4)) << show(seen(shot, 3, 4));
  }

  // Space starts a new game: the row is dry grass again and every gauge is full.
  ASSERT_TRUE(xtest::xdotool("keydown space"));
  e2e::pause(250);
  ASSERT_TRUE(xtest::xdotool("keyup space"));
  {
    SCOPED_TRACE("new game");
    EXPECT_TRUE(watch(3000,
                      [&](const e2e::Shot& s) {
                        for (int x = 1; x <= 3; ++x)
                          if (e2e::distance(seen(s, x, 4), grass) > TOLERANCE) return false;
                        return e2e::distance(seen(s, 7.5f, 11.0f), kParkedGauge) <= 6;
                      },
                      &shot))
        << show(seen(shot, 1, 4)) << " gauge " << show(seen(shot, 7.5f, 11.0f));
  }

  ASSERT_TRUE(xtest::closeWindow(window));
  int status = e2e::finish(game, 10000);
  std::string err = e2e::slurp(game.err);
  e2e::slurp(game.out);
  ASSERT_NE(status, -1) << "still running after its window was closed\n" << err;
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << "\n" << err;
  EXPECT_EQ(WEXITSTATUS(status), 0) << err;
}

}  // namespace
