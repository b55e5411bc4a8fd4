// Parity of the two back ends: the same game state (parity_frame.cpp) drawn at 1280 x 720 by OpenGL and by
// Direct3D 12. Three looks at the pair:
// - each frame holds the game: cells, flames, the selector, gauges and the rocket look as the game's own
//   pictures give them there, so a failure both back ends share (the same empty frame) cannot pass;
// - the two frames agree within the parity budget of tests/e2e/FrameParity.h: filtering may differ at the
//   edges of sprites (the drivers build the rocket's mipmaps, the D3D12 back end builds them on the CPU),
//   and its block differences stay under 10/255, while a sprite drawn by one back end only fails it.
// When a look fails, both pictures and their difference are saved in the build folder.
// Also the D3D12 back end's golden frames: the frame benchmarks' busiest state and an untouched game at
// 20 s, drawn by parity_frame_d3d12, pixel for pixel as the references under tests/game/data (drawn before
// any saving in drawing was made; the GL ones are checked by the game's own tests).
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/e2e/FrameParity.h"
#include "tests/e2e/GameProcess.h"
#include "tests/e2e/GameScreen.h"
#include "tests/render/gl/TestImages.h"

using e2e::Colour;

namespace {

// A frame's patch and what the game's pictures give there agree within this, per channel.
constexpr float TOLERANCE = 14.0f;

// Runs one back end's program, ended after a minute at most; its exit status, or -1 when it did not end
// normally.
int draw(const char* program, const std::string& picture, std::string* log, const char* state = nullptr) {
  std::vector<std::string> args = {picture};
  if (state != nullptr) args.push_back(state);
  e2e::Process p = e2e::start(program, EF_BUILD_DIR, args);
  if (p.pid <= 0) return -1;
  const int status = e2e::finish(p, 60000);
  *log = e2e::slurp(p.out) + e2e::slurp(p.err);
  if (status == -1) log->append("\n(killed after 60 s)");
  return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The game as parity_frame fixes it, checked at points where the expected colour is plain.
void expectTheGame(const e2e::Shot& shot, e2e::Pictures& pictures) {
  using e2e::cellSprite;
  using e2e::composite;
  using e2e::seen;
  using e2e::show;
  auto expect = [&](float x, float y, const std::vector<e2e::Sprite>& sprites, const char* what) {
    const Colour expected = composite(sprites, x, y);
    EXPECT_LE(e2e::distance(seen(shot, x, y), expected), TOLERANCE)
        << what << " at " << x << "," << y << ": " << show(seen(shot, x, y)) << " for " << show(expected);
  };
  for (const auto& c : {std::pair{2, 3}, std::pair{10, 2}, std::pair{11, 4}, std::pair{17, 1}})
    expect(c.first, c.second, {cellSprite(pictures["grass"], c.first, c.second)}, "grass");
  for (const auto& c : {std::pair{10, 7}, std::pair{15, 8}, std::pair{8, 0}, std::pair{18, 6}})
    expect(c.first, c.second, {cellSprite(pictures["tree"], c.first, c.second)}, "tree");
  // Burning edge cells, each showing the flame picture its fixed phase picks.
  for (const auto& c : {std::pair{0, 9}, std::pair{0, 6}, std::pair{20, 3}, std::pair{20, 7}, std::pair{20, 8}}) {
    const std::string flame = "fire" + std::to_string((c.second * 21 + c.first) % 3 + 1);
    expect(c.first, c.second,
           {cellSprite(pictures["tree"], c.first, c.second), cellSprite(pictures[flame], c.first, c.second)}, "fire");
  }
  // The cursor's selector over a tree of the bottom row, seen on its frame's left edge.
  expect(2.6f, 0, {cellSprite(pictures["tree"], 3, 0), cellSprite(pictures["selector"], 3, 0)}, "selector");
  // The rocket's body above the saved count, and the count's dark ink on the body.
  const e2e::Sprite rocket{&pictures["rocket_1024"], 12.5f, 0.75f, 3.0f, 4.66796875f};
  expect(14, 6.5f, {cellSprite(pictures["tree"], 14, 6), rocket}, "rocket");
  int ink = 0;
  for (int y = e2e::pixelY(3.65f); y <= e2e::pixelY(3.15f); ++y)
    for (int x = e2e::pixelX(13.35f); x <= e2e::pixelX(13.85f); ++x) {
      const unsigned char* p = &shot.rgb[(size_t(y) * shot.width + x) * 3];
      if (p[0] + p[1] + p[2] < 150) ++ink;
    }
  EXPECT_GE(ink, 40) << "no saved count on the rocket";
  // Three bombers out, the fourth parked, on the black strip above the map.
  for (int k = 0; k < 4; ++k)
    EXPECT_LE(e2e::distance(seen(shot, 6.0f, 11.0f - 0.25f * k), k < 3 ? e2e::kFlyingGauge : e2e::kParkedGauge), 6.0f)
        << "gauge " << k << ": " << show(seen(shot, 6.0f, 11.0f - 0.25f * k));
  EXPECT_LE(e2e::distance(seen(shot, 15.0f, 11.0f), e2e::kBlack), 6.0f);
}

TEST(Parity, BothBackEndsDrawTheSameGameState) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X server (run under xvfb-run)";
  char pattern[] = "/tmp/ef-parity-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  const std::string glPath = dir + "/gl.png", d3dPath = dir + "/d3d12.png";
  std::string glLog, d3dLog;
  ASSERT_EQ(draw(EF_PARITY_GL, glPath, &glLog), 0) << glLog;
  ASSERT_EQ(draw(EF_PARITY_D3D12, d3dPath, &d3dLog), 0) << d3dLog;
  const e2e::Shot gl = e2e::readShot(glPath), d3d = e2e::readShot(d3dPath);
  std::system(("rm -rf " + dir).c_str());
  ASSERT_TRUE(gl.valid()) << glLog;
  ASSERT_TRUE(d3d.valid()) << d3dLog;
  ASSERT_EQ(gl.width, e2e::kFrameWidth);
  ASSERT_EQ(gl.height, e2e::kFrameHeight);
  ASSERT_EQ(d3d.width, gl.width);
  ASSERT_EQ(d3d.height, gl.height);

  e2e::Pictures pictures{EF_DATA_DIR};
  ASSERT_TRUE(pictures["grass"].valid()) << "no pictures in " << EF_DATA_DIR;
  {
    SCOPED_TRACE("OpenGL frame");
    expectTheGame(gl, pictures);
  }
  {
    SCOPED_TRACE("Direct3D 12 frame");
    expectTheGame(d3d, pictures);
  }

  const e2e::FrameParity parity = e2e::compareFrames(gl, d3d);
  std::printf("parity: %s\n", e2e::describe(parity).c_str());
  RecordProperty("differing_pixels", int(parity.differingPixels));
  RecordProperty("differing_blocks", parity.blocksOver);
  EXPECT_TRUE(parity.pixelsWithinBudget());
  EXPECT_TRUE(parity.blocksWithinBudget()) << "blocks at (x, y) from the top left:" << parity.blocksOverAt;

  if (HasFailure()) {
    const std::string out = std::string(EF_BUILD_DIR) + "/parity_";
    writePNG(out + "gl.png", gl.width, gl.height, PNG_COLOR_TYPE_RGB, gl.rgb);
    writePNG(out + "d3d12.png", d3d.width, d3d.height, PNG_COLOR_TYPE_RGB, d3d.rgb);
    writePNG(out + "difference.png", gl.width, gl.height, PNG_COLOR_TYPE_RGB, parity.picture);
    ADD_FAILURE() << "pictures saved as " << out << "gl.png, " << out << "d3d12.png and " << out << "difference.png";
  }
}

TEST(GoldenFrames, TheD3D12BackEndDrawsTheBenchmarkStatesAsTheReferences) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X server (run under xvfb-run)";
  char pattern[] = "/tmp/ef-golden-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  for (const char* state : {"busiest", "untouched20"}) {
    SCOPED_TRACE(state);
    const std::string path = dir + "/" + state + ".png";
    std::string log;
    ASSERT_EQ(draw(EF_PARITY_D3D12, path, &log, state), 0) << log;
    const e2e::Shot drawn = e2e::readShot(path);
    const e2e::Shot reference = e2e::readShot(std::string(EF_SOURCE_DIR) + "/tests/game/data/" + state + "_d3d12.png");
    ASSERT_TRUE(drawn.valid()) << log;
    ASSERT_TRUE(reference.valid());
    ASSERT_EQ(drawn.width, reference.width);
    ASSERT_EQ(drawn.height, reference.height);
    size_t differing = 0, first = 0;
    for (size_t p = 0; p < drawn.rgb.size() / 3; ++p)
      for (int c = 0; c < 3; ++c)
        if (drawn.rgb[p * 3 + c] != reference.rgb[p * 3 + c]) {
          if (differing++ == 0) first = p;
          break;
        }
    EXPECT_EQ(differing, 0u) << "first difference at (" << first % size_t(drawn.width) << ", "
                             << first / size_t(drawn.width) << ") from the top left";
    if (differing != 0) std::system(("cp " + path + " " + EF_BUILD_DIR + "/golden_" + state + "_d3d12.png").c_str());
  }
  std::system(("rm -rf " + dir).c_str());
}

}  // namespace
