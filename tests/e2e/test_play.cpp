// emberfold-gl as a player meets it: started from the build tree under the X server, photographed, driven
// with xdotool (press, drag along a row, release, Space) and closed like any window. The photographs are
// compared at cell centres with what the game's own pictures give there, so new art does not break them.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/e2e/GameProcess.h"
#include "tests/platform/XWindows.h"

using e2e::Colour;

namespace {

const char* const kTitle = "Emberfold Orsel & Vantic";
constexpr int W = 1280;
constexpr int H = 720;
constexpr float VIEW_HEIGHT = 11.8125f;
// Colours of a photograph and of the game's pictures agree within this, per channel, over a patch.
constexpr float TOLERANCE = 14.0f;
constexpr int PATCH = 3;

// Window pixel (from the top) of the map point (x, y); cell (x, y) is drawn centred on its point.
int pixelX(float x) { return static_cast<int>((x + 0.5f) / 21.0f * W); }
int pixelY(float y) { return static_cast<int>(H - (y + 0.5f) / VIEW_HEIGHT * H); }

std::string dataDir() { return EF_DATA_DIR; }

// The pictures the game draws, read from the data folder.
struct Pictures {
  std::map<std::string, e2e::Picture> byName;
  const e2e::Picture& operator[](const std::string& name) {
    auto it = byName.find(name);
    if (it == byName.end()) it = byName.emplace(name, e2e::loadPicture(dataDir() + "/" + name + ".png")).first;
    return it->second;
  }
};

// A sprite lying over a map rectangle, as the game places it.
struct Sprite {
  const e2e::Picture* picture;
  float left, bottom, width, height;
};
// A cell-sized sprite (tile, flame, bomber) centred on (x, y).
Sprite cellSprite(const e2e::Picture& p, float x, float y) { return Sprite{&p, x - 0.5f, y - 0.5f, 1.0f, 1.0f}; }

// What the sprites, blended in order over the black backdrop, give at the patch around map point (x, y).
Colour composite(const std::vector<Sprite>& sprites, float x, float y) {
  const float half = (PATCH + 0.5f) * 21.0f / W;
  Colour c;
  for (const Sprite& s : sprites) {
    const float u0 = (x - half - s.left) / s.width, u1 = (x + half - s.left) / s.width;
    const float v0 = (y - half - s.bottom) / s.height, v1 = (y + half - s.bottom) / s.height;
    if (u1 <= 0 || u0 >= 1 || v1 <= 0 || v0 >= 1) continue;
    Colour premultiplied;
    float alpha = 0;
    s.picture->average(std::max(u0, 0.0f), std::max(v0, 0.0f), std::min(u1, 1.0f), std::min(v1, 1.0f), &premultiplied,
                       &alpha);
    c = Colour{c.r * (1 - alpha) + premultiplied.r, c.g * (1 - alpha) + premultiplied.g,
               c.b * (1 - alpha) + premultiplied.b};
  }
  return c;
}

std::string show(const Colour& c) {
  return "(" + std::to_string(int(c.r)) + ", " + std::to_string(int(c.g)) + ", " + std::to_string(int(c.b)) + ")";
}
Colour seen(const e2e::Shot& shot, float x, float y) { return shot.average(pixelX(x), pixelY(y), PATCH); }


// The closest of several expected colours.
float closest(const Colour& c, const std::vector<Colour>& candidates) {
  float best = 1e9f;
  for (const Colour& e : candidates) best = std::min(best, e2e::distance(c, e));
  return best;
}

// How strongly a veil of `tint` lies over `base` at `c`: the best alpha up to `most`, and how far c stays
// from that blend.
void fitVeil(const Colour& c, const Colour& base, const Colour& tint, float most, float* alpha, float* residual) {
  *residual = 1e9f;
  for (int k = 0; k <= static_cast<int>(most * 100); ++k) {
    const float a = k / 100.0f;
    const float d = e2e::distance(c, e2e::mix(base, tint, a));
    if (d < *residual) {
      *residual = d;
      *alpha = a;
    }
  }
}

class PlayTest : public testing::Test {
 protected:
  Pictures pictures;
  e2e::Process game;
  unsigned long window = 0;

  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X server (run under xvfb-run)";
    ASSERT_TRUE(pictures["grass"].valid()) << "no pictures in " << dataDir();
  }
  void TearDown() override {
    e2e::stop(game, 2000);
  }

  void launch(const std::string& workingDirectory) {
    game = e2e::start(EF_GAME_PROGRAM, workingDirectory);
    ASSERT_GT(game.pid, 0);
    window = e2e::windowOf(game, kTitle, 30000);
    ASSERT_NE(window, 0ul) << "no window; program " << (e2e::running(game) ? "running" : "ended") << "\n"
                           << e2e::slurp(game.err);
    ASSERT_TRUE(firstFrame(20000)) << "no frame drawn\n" << e2e::slurp(game.err);
  }
  // Waits for the first frame on screen: the gauges are drawn whatever files are lost, and a busy machine
  // can take seconds to compile the shaders before it presents anything.
  bool firstFrame(int timeoutMs) {
    for (int waited = 0; waited <= timeoutMs; waited += 100) {
      const e2e::Shot shot = e2e::photograph(window);
      if (shot.valid() && e2e::distance(seen(shot, 6.0f, 11.0f), Colour{79, 152, 255}) <= 6.0f) return true;
      e2e::pause(100);
    }
    return false;
  }
  // Closes the window as a window manager does; the program must end with 0 soon after.
  void closeAndExpectExitZero(std::string* out, std::string* err) {
    ASSERT_TRUE(xtest::closeWindow(window));
    int status = e2e::finish(game, 10000);
    *out = e2e::slurp(game.out);
    *err = e2e::slurp(game.err);
    ASSERT_NE(status, -1) << "still running after its window was closed\n" << *err;
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << "\n" << *err;
    EXPECT_EQ(WEXITSTATUS(status), 0) << *err;
  }

  void pointAt(float x, float y) {
    // Off the quads' shared diagonal, where a pick ray can slip between the two triangles.
    ASSERT_TRUE(xtest::xdotool("mousemove --window " + std::to_string(window) + " " + std::to_string(pixelX(x - 0.2f)) +
                               " " + std::to_string(pixelY(y + 0.15f))));
  }

  Colour tile(const std::string& name, float x, float y) {
    return composite({cellSprite(pictures[name], x, y)}, x, y);
  }
  std::vector<Colour> burning(const std::string& name, float x, float y) {
    std::vector<Colour> frames;
    for (const char* fire : {"fire1", "fire2", "fire3"})
      frames.push_back(composite({cellSprite(pictures[name], x, y), cellSprite(pictures[fire], x, y)}, x, y));
    return frames;
  }
};

TEST_F(PlayTest, MapBomberNewGameAndCloseFromTheBuildTree) {
  launch(EF_BUILD_DIR);
  int w = 0, h = 0;
  ASSERT_TRUE(xtest::windowSize(window, &w, &h));
  ASSERT_EQ(w, W);
  ASSERT_EQ(h, H);
  e2e::pause(1200);

  // The map of 21 x 10 cells under a strip of four gauges, as the game starts.
  e2e::Shot shot = e2e::photograph(window);
  ASSERT_TRUE(shot.valid());
  {
    SCOPED_TRACE("start-up");
    const int grass[][2] = {{3, 1}, {10, 2}, {17, 1}, {11, 4}};
    for (auto& c : grass)
      EXPECT_LE(e2e::distance(seen(shot, c[0], c[1]), tile("grass", c[0], c[1])), TOLERANCE)
          << "grass at " << c[0] << "," << c[1] << ": " << show(seen(shot, c[0], c[1]));
    // The bottom row, and the forest block right of the spawn cell.
    const int trees[][2] = {{10, 0}, {3, 0}, {8, 5}, {10, 7}, {19, 9}, {15, 8}};
    for (auto& c : trees)
      EXPECT_LE(e2e::distance(seen(shot, c[0], c[1]), tile("tree", c[0], c[1])), TOLERANCE)
          << "tree at " << c[0] << "," << c[1] << ": " << show(seen(shot, c[0], c[1]));
    // Fire on both edge columns, each cell in one of its three pictures.
    const int fires[][2] = {{0, 1}, {0, 5}, {0, 8}, {20, 3}, {20, 7}};
    for (auto& c : fires)
      EXPECT_LE(closest(seen(shot, c[0], c[1]), burning("tree", c[0], c[1])), TOLERANCE)
          << "fire at " << c[0] << "," << c[1] << ": " << show(seen(shot, c[0], c[1]));
    // The launch pad around (14, 2) with the rocket standing on it.
    const Sprite rocket{&pictures["rocket_1024"], 12.5f, 0.75f, 3.0f, 4.66796875f};
    const float padPoints[][2] = {{14, 2}, {13, 1}, {15, 1}, {15, 3}, {12.75f, 2.0f}, {14, 4}};
    for (auto& p : padPoints) {
      const int cx = static_cast<int>(p[0] + 0.5f), cy = static_cast<int>(p[1] + 0.5f);
      const char* kind = (cx == 14 && cy == 2) ? "launchPad" : "launchPadStriped";
      const Colour expected = composite({cellSprite(pictures[kind], cx, cy), rocket}, p[0], p[1]);
      EXPECT_LE(e2e::distance(seen(shot, p[0], p[1]), expected), TOLERANCE)
          << "pad or rocket at " << p[0] << "," << p[1] << ": " << show(seen(shot, p[0], p[1])) << " for "
          << show(expected);
    }
    // Four full gauges in the strip above the map, black backdrop beside them.
    for (int k = 0; k < 4; ++k)
      EXPECT_LE(e2e::distance(seen(shot, 6.0f, 11.0f - 0.25f * k), Colour{79, 152, 255}), 6.0f) << "gauge " << k;
    EXPECT_LE(e2e::distance(seen(shot, 15.0f, 11.0f), Colour{0, 0, 0}), 6.0f);
    EXPECT_LE(e2e::distance(seen(shot, 1.0f, 10.9f), Colour{0, 0, 0}), 6.0f);
  }

  // Press on the burning edge cell of row 4, drag along the row, release: the first bomber flies it.
  pointAt(0, 4);
  e2e::pause(150);
  ASSERT_TRUE(xtest::xdotool("mousedown 1"));
  for (int x = 1; x <= 3; ++x) {
    e2e::pause(100);
    pointAt(static_cast<float>(x), 4);
  }
  e2e::pause(200);
  ASSERT_TRUE(xtest::xdotool("mouseup 1"));
  e2e::pause(60);
  pointAt(10, 8);  // out of the way

  // The bomber appears over row 4, heading right, and its gauge darkens.
  {
    SCOPED_TRACE("bomber");
    const e2e::Picture& plane = pictures["canadairRight"];
    bool found = false;
    bool darkGauge = false;
    for (int attempt = 0; attempt < 40 && !found; ++attempt) {
      shot = e2e::photograph(window);
      ASSERT_TRUE(shot.valid());
      darkGauge = darkGauge || e2e::distance(seen(shot, 4.3f, 11.0f), Colour{42, 82, 137}) <= 6.0f;
      // The best match along the row, once the plane has left the cells it doused.
      float best = 1e9f;
      for (float x = 4.75f; x <= 17.0f; x += 0.03125f) {
        const float under = std::floor(x + 0.5f);
        const Colour expected =
            composite({cellSprite(pictures["grass"], under, 4), cellSprite(plane, x, 4.0f)}, x, 4.0f);
        // The plane must stand out from the grass it flies over for the match to mean anything.
        if (e2e::distance(expected, tile("grass", under, 4)) < 3 * TOLERANCE) continue;
        best = std::min(best, e2e::distance(seen(shot, x, 4.0f), expected));
      }
      found = best <= TOLERANCE;
    }
    EXPECT_TRUE(found) << "no bomber seen over row 4";
    EXPECT_TRUE(darkGauge) << "the flying bomber's gauge did not darken";
  }

  // Behind it the grass is wet, veiled in blue, and the burning tree it doused is burnt. The photograph
  // that found the bomber is the earliest with all four doused; the burnt tree, next to the fire and the
  // edge, may have dried and begun to warm by then (a blue or a red veil over it, or none).
  {
    SCOPED_TRACE("doused");
    float alpha = 0, residual = 0, warmResidual = 0;
    const Colour burnt = tile("burntTree", 0, 4);
    fitVeil(seen(shot, 0, 4), burnt, Colour{0, 0, 255}, 0.4f, &alpha, &residual);
    fitVeil(seen(shot, 0, 4), burnt, Colour{255, 0, 0}, 1.0f, &alpha, &warmResidual);
    EXPECT_LE(std::min(residual, warmResidual), TOLERANCE)
        << "cell 0,4: " << show(seen(shot, 0, 4)) << " is no burnt tree " << show(burnt);
    for (int x = 1; x <= 3; ++x) {
      const Colour grass = tile("grass", x, 4);
      fitVeil(seen(shot, x, 4), grass, Colour{0, 0, 255}, 0.4f, &alpha, &residual);
      EXPECT_LE(residual, TOLERANCE) << "cell " << x << ",4: " << show(seen(shot, x, 4)) << " is no veiled grass "
                                     << show(grass);
      EXPECT_GE(alpha, 0.1f) << "cell " << x << ",4 is not veiled blue: " << show(seen(shot, x, 4));
    }
  }

  // Space starts a new game: the edge cell burns again, the row is dry, the gauge is full.
  ASSERT_TRUE(xtest::xdotool("keydown space"));
  e2e::pause(250);
  ASSERT_TRUE(xtest::xdotool("keyup space"));
  e2e::pause(400);
  shot = e2e::photograph(window);
  {
    SCOPED_TRACE("new game");
    EXPECT_LE(closest(seen(shot, 0, 4), burning("tree", 0, 4)), TOLERANCE) << show(seen(shot, 0, 4));
    for (int x = 1; x <= 3; ++x)
      EXPECT_LE(e2e::distance(seen(shot, x, 4), tile("grass", x, 4)), TOLERANCE) << "cell " << x << ",4";
    EXPECT_LE(e2e::distance(seen(shot, 7.5f, 11.0f), Colour{79, 152, 255}), 6.0f) << "the first gauge is not full";
  }

  std::string out, err;
  closeAndExpectExitZero(&out, &err);
}

// Removed or damaged files: the program still runs, draws what it has, names each file and ends with 0.
TEST_F(PlayTest, MissingOrCorruptFilesAreNamedAndTheGameRunsOn) {
  const std::vector<std::string> victims = {"grass.png", "quad.mesh", "tiles.frag", "PatuaOne-Regular.ttf"};
  for (bool corrupt : {false, true}) {
    SCOPED_TRACE(corrupt ? "corrupt files" : "missing files");
    char pattern[] = "/tmp/ef-e2e-data-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string root = pattern;
    ASSERT_EQ(std::system(("mkdir -p " + root + "/data && cp -r " + dataDir() + " " + root + "/data/").c_str()), 0);
    for (const std::string& name : victims) {
      const std::string path = root + "/data/Emberfold/" + name;
      std::remove(path.c_str());
      if (corrupt) std::ofstream(path, std::ios::binary) << "\x89PNG, or not quite: a damaged " << name;
    }

    launch(root);
    e2e::pause(1500);
    ASSERT_TRUE(e2e::running(game)) << e2e::slurp(game.err);
    // What does not need the lost files is drawn as usual: the gauges.
    e2e::Shot shot = e2e::photograph(window);
    ASSERT_TRUE(shot.valid());
    for (int k = 0; k < 4; ++k)
      EXPECT_LE(e2e::distance(seen(shot, 6.0f, 11.0f - 0.25f * k), Colour{79, 152, 255}), 6.0f) << "gauge " << k;

    std::string out, err;
    closeAndExpectExitZero(&out, &err);
    for (const std::string& name : victims) {
      if (corrupt && name == "tiles.frag") continue;  // it exists; its compiler messages are on stdout
      EXPECT_NE(err.find(name), std::string::npos) << name << " not named:\n" << err;
    }
    if (corrupt) {
      EXPECT_NE(out.find("Could not compile fragmentShader"), std::string::npos) << out;
    }
    std::system(("rm -rf " + root).c_str());
  }
}

}  // namespace
