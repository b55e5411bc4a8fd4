// Both shipped programs as a player meets them, through the same checks: started under the X server,
// photographed, driven with xdotool (press, drag along a row, release, Space, Escape) and closed like any
// window; started also on data folders with files missing or damaged. The photographs are compared at cell
// centres with what the game's own pictures give there, so new art does not break them. Built a second time
// (EF_WINE) for the Windows programs, each started as `wine <program>.exe` by scripts/test-windows.sh.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/e2e/GameProcess.h"
#include "tests/e2e/GameScreen.h"
#include "tests/platform/XWindows.h"

using e2e::cellSprite;
using e2e::closest;
using e2e::Colour;
using e2e::composite;
using e2e::seen;
using e2e::show;

namespace {

// What differs between the two programs, as far as these checks go.
struct Program {
  const char* name;
  const char* path;
  const char* buildDir;     // the runnable tree the program is started from
  const char* windowClass;  // the X11 class; under Wine the .exe name (the Win32 class is checked inside Windows)
  const char* shader;          // the tiles' shader source the back end reads
  const char* compileMessage;  // on standard output when that source does not compile
  bool namesBrokenShader;      // whether standard error names that source when it does not compile
};

void PrintTo(const Program& program, std::ostream* out) { *out << program.name; }

#if defined(EF_WINE)
// D3DCompile (Windows' and Wine's) reports a broken source on standard output under the name the back end
// gives each stage ("vertex shader", "pixel shader").
const Program kPrograms[] = {
    {"gl", EF_WINDOWS_DIR "/emberfold-gl.exe", EF_WINDOWS_DIR, "emberfold-gl.exe", "tiles.frag",
     "Could not compile fragmentShader", false},
    {"d3d12", EF_WINDOWS_DIR "/emberfold-d3d12.exe", EF_WINDOWS_DIR, "emberfold-d3d12.exe", "tiles.hlsl",
     "pixel shader", false},
};
#else
const Program kPrograms[] = {
#if defined(EF_PROGRAM_GL)
    {"gl", EF_PROGRAM_GL, EF_BUILD_DIR, "GLClass", "tiles.frag", "Could not compile fragmentShader", false},
#endif
#if defined(EF_PROGRAM_D3D12)
    {"d3d12", EF_PROGRAM_D3D12, EF_BUILD_DIR, "DX12WindowClass", "tiles.hlsl", "ERROR: pixel shader", true},
#endif
};
#endif

constexpr int W = e2e::kFrameWidth;
constexpr int H = e2e::kFrameHeight;
// Colours of a photograph and of the game's pictures agree within this, per channel, over a patch.
constexpr float TOLERANCE = 14.0f;
// Flat colours (gauges, backdrop) within this.
constexpr float FLAT_TOLERANCE = 6.0f;

std::string dataDir() { return EF_DATA_DIR; }

// Pixels that differ between two photographs of the same window.
size_t differingPixels(const e2e::Shot& a, const e2e::Shot& b) {
  if (a.rgb.size() != b.rgb.size()) return size_t(-1);
  size_t n = 0;
  for (size_t p = 0; p + 2 < a.rgb.size(); p += 3)
    if (a.rgb[p] != b.rgb[p] || a.rgb[p + 1] != b.rgb[p + 1] || a.rgb[p + 2] != b.rgb[p + 2]) ++n;
  return n;
}

class PlayTest : public testing::TestWithParam<Program> {
 protected:
  e2e::Pictures pictures{dataDir()};
  e2e::Process game;
  unsigned long window = 0;

  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X server (run under xvfb-run)";
    ASSERT_TRUE(pictures["grass"].valid()) << "no pictures in " << dataDir();
  }
  void TearDown() override { e2e::stop(game, 2000); }

  // `underWay`: wait for a frame after the first (see firstFrame); without the tiles' shader, whose lack
  // leaves the backdrop undrawn, only the first frame is waited for.
  void launch(const std::string& workingDirectory, bool underWay = true) {
    // The window of the previous case's program must be gone: photographed through the new window before
    // it draws, its last frame would pass for the new program's.
    ASSERT_TRUE(e2e::noWindowTitled(e2e::kGameTitle, 10000)) << "a window of an earlier program is still there";
#if defined(EF_WINE)
    game = e2e::start(EF_WINE, workingDirectory, {GetParam().path});
#else
    game = e2e::start(GetParam().path, workingDirectory);
#endif
    ASSERT_GT(game.pid, 0);
    window = e2e::windowOfStarted(game, e2e::kGameTitle, 30000);
    ASSERT_NE(window, 0ul) << "no window; program " << (e2e::running(game) ? "running" : "ended") << "\n"
                           << e2e::slurp(game.err);
    ASSERT_TRUE(firstFrame(30000, underWay)) << "no frame drawn\n" << e2e::slurp(game.err);
    // Measured on the window that shows the game (see watch).
    int w = 0, h = 0;
    ASSERT_TRUE(xtest::windowSize(window, &w, &h));
    ASSERT_EQ(w, W);
    ASSERT_EQ(h, H);
    EXPECT_EQ(xtest::windowClass(window), GetParam().windowClass);
  }
  // Waits for the game under way: its first frame on screen (the gauges are drawn whatever files are lost,
  // and a busy machine can take seconds to compile the shaders before it presents anything), then a later
  // one, told by the black strip beside the gauges (the first frame's backdrop is drawn before any
  // projection was sent, so the strip shows the clear colour; Wine's Direct3D 12 on a software Vulkan driver
  // can take more than a second over each of the first frames).
  bool firstFrame(int timeoutMs, bool underWay) {
    e2e::Shot shot;
    return watch(timeoutMs, &shot, [&](const e2e::Shot& s) {
      return e2e::distance(seen(s, 6.0f, 11.0f), e2e::kParkedGauge) <= FLAT_TOLERANCE &&
             (!underWay || e2e::distance(seen(s, 15.0f, 11.0f), e2e::kBlack) <= FLAT_TOLERANCE);
    });
  }
  // Photographs until `done` holds for a photograph or the time is up; `last` keeps the last photograph.
  // A window that cannot be photographed is looked up again: Wine may replace a program's X window by a new
  // one of the same title soon after showing it (when the Direct3D 12 swap chain takes it over).
  bool watch(int timeoutMs, e2e::Shot* last, const std::function<bool(const e2e::Shot&)>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    do {
      *last = e2e::photograph(window);
      if (last->valid() && done(*last)) return true;
      if (!last->valid()) {
        const unsigned long again = e2e::windowOf(game, e2e::kGameTitle, 1000);
        if (again != 0) window = again;
      }
      e2e::pause(50);
    } while (std::chrono::steady_clock::now() < end);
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
    ASSERT_TRUE(xtest::xdotool("mousemove --window " + std::to_string(window) + " " +
                               std::to_string(e2e::pixelX(x - 0.2f)) + " " + std::to_string(e2e::pixelY(y + 0.15f))));
  }
  // Press on the burning edge cell of the row, drag along the row to x = 3, release: the first parked
  // bomber flies it, left to right.
  void sendBomberAlongRow(int row) {
    pointAt(0, row);
    e2e::pause(150);
    ASSERT_TRUE(xtest::xdotool("mousedown 1"));
    for (int x = 1; x <= 3; ++x) {
      e2e::pause(100);
      pointAt(static_cast<float>(x), row);
    }
    e2e::pause(200);
    ASSERT_TRUE(xtest::xdotool("mouseup 1"));
    e2e::pause(60);
    pointAt(10, 8);  // out of the way
  }
  void press(const char* key) {
    ASSERT_TRUE(xtest::xdotool(std::string("keydown ") + key));
    e2e::pause(250);
    ASSERT_TRUE(xtest::xdotool(std::string("keyup ") + key));
  }

  Colour tile(const std::string& name, float x, float y) { return composite({cellSprite(pictures[name], x, y)}, x, y); }
  std::vector<Colour> burning(const std::string& name, float x, float y) {
    std::vector<Colour> frames;
    for (const char* fire : {"fire1", "fire2", "fire3"})
      frames.push_back(composite({cellSprite(pictures[name], x, y), cellSprite(pictures[fire], x, y)}, x, y));
    return frames;
  }
  // Where along the grass of a row, between x = from and x = to, the photograph shows the bomber flying
  // right; -1 when nowhere within the tolerance.
  float bomberAlong(const e2e::Shot& shot, int row, float from, float to) {
    const e2e::Picture& plane = pictures["canadairRight"];
    float best = 1e9f, where = -1;
    for (float x = from; x <= to; x += 0.03125f) {
      const float under = std::floor(x + 0.5f);
      const Colour expected = composite({cellSprite(pictures["grass"], under, row), cellSprite(plane, x, row)}, x, row);
      // The plane must stand out from the grass it flies over for the match to mean anything.
      if (e2e::distance(expected, tile("grass", under, row)) < 3 * TOLERANCE) continue;
      const float d = e2e::distance(seen(shot, x, row), expected);
      if (d < best) {
        best = d;
        where = x;
      }
    }
    return best <= TOLERANCE ? where : -1;
  }
};

TEST_P(PlayTest, MapBomberNewGameAndCloseFromTheBuildTree) {
  launch(GetParam().buildDir);
  if (HasFatalFailure()) return;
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
    const e2e::Sprite rocket{&pictures["rocket_1024"], 12.5f, 0.75f, 3.0f, 4.66796875f};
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
      EXPECT_LE(e2e::distance(seen(shot, 6.0f, 11.0f - 0.25f * k), e2e::kParkedGauge), FLAT_TOLERANCE) << "gauge " << k;
    EXPECT_LE(e2e::distance(seen(shot, 15.0f, 11.0f), e2e::kBlack), FLAT_TOLERANCE);
    EXPECT_LE(e2e::distance(seen(shot, 1.0f, 10.9f), e2e::kBlack), FLAT_TOLERANCE);
  }

  // A bomber sent along row 4 appears over it, heading right, and its gauge darkens.
  sendBomberAlongRow(4);
  if (HasFatalFailure()) return;
  {
    SCOPED_TRACE("bomber");
    bool darkGauge = false;
    // The bomber is looked for once it has left the cells it doused.
    const bool found = watch(8000, &shot, [&](const e2e::Shot& s) {
      darkGauge = darkGauge || e2e::distance(seen(s, 4.3f, 11.0f), e2e::kFlyingGauge) <= FLAT_TOLERANCE;
      return bomberAlong(s, 4, 4.75f, 17.0f) >= 0;
    });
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
    e2e::fitVeil(seen(shot, 0, 4), burnt, Colour{0, 0, 255}, 0.4f, &alpha, &residual);
    e2e::fitVeil(seen(shot, 0, 4), burnt, Colour{255, 0, 0}, 1.0f, &alpha, &warmResidual);
    EXPECT_LE(std::min(residual, warmResidual), TOLERANCE)
        << "cell 0,4: " << show(seen(shot, 0, 4)) << " is no burnt tree " << show(burnt);
    for (int x = 1; x <= 3; ++x) {
      const Colour grass = tile("grass", x, 4);
      e2e::fitVeil(seen(shot, x, 4), grass, Colour{0, 0, 255}, 0.4f, &alpha, &residual);
      EXPECT_LE(residual, TOLERANCE) << "cell " << x << ",4: " << show(seen(shot, x, 4)) << " is no veiled grass "
                                     << show(grass);
      EXPECT_GE(alpha, 0.1f) << "cell " << x << ",4 is not veiled blue: " << show(seen(shot, x, 4));
    }
  }

  // Space starts a new game: the edge cell burns again, the row is dry, the gauge is full.
  press("space");
  {
    SCOPED_TRACE("new game");
    const bool fresh = watch(3000, &shot, [&](const e2e::Shot& s) {
      for (int x = 1; x <= 3; ++x)
        if (e2e::distance(seen(s, x, 4), tile("grass", x, 4)) > TOLERANCE) return false;
      return e2e::distance(seen(s, 7.5f, 11.0f), e2e::kParkedGauge) <= FLAT_TOLERANCE;
    });
    EXPECT_TRUE(fresh) << "row 4: " << show(seen(shot, 1, 4)) << show(seen(shot, 2, 4)) << show(seen(shot, 3, 4))
                       << ", the first gauge " << show(seen(shot, 7.5f, 11.0f));
    EXPECT_LE(closest(seen(shot, 0, 4), burning("tree", 0, 4)), TOLERANCE) << show(seen(shot, 0, 4));
  }

  std::string out, err;
  closeAndExpectExitZero(&out, &err);
}

// Escape stops the game where it is: no frame is drawn, nothing moves, and a second Escape goes on from
// there. A bomber in flight tells: paused for longer than its whole flight, it is still over the map after
// the pause, no nearer the start of the row than where it stopped, and its empty gauge has not begun to
// refill as it does once the bomber has landed.
TEST_P(PlayTest, EscapePausesAndASecondEscapeResumesWhereTheGameWas) {
  launch(GetParam().buildDir);
  if (HasFatalFailure()) return;
  // Running, the flames flicker: a photograph soon differs from the one before (within seconds: Wine's
  // Direct3D 12 on a software Vulkan driver takes a second over a frame now and then as the crowd grows).
  const e2e::Shot before = e2e::photograph(window);
  e2e::Shot shot;
  ASSERT_TRUE(watch(10000, &shot, [&](const e2e::Shot& s) { return differingPixels(before, s) > 100u; }))
      << "nothing moves while the game runs";

  // The bomber sent along row 4 drops all its four loads on the first four cells; it is caught well
  // before the rocket, which it flies behind.
  sendBomberAlongRow(4);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(watch(8000, &shot, [&](const e2e::Shot& s) { return bomberAlong(s, 4, 4.75f, 9.0f) >= 0; }))
      << "no bomber seen over row 4";
  ASSERT_TRUE(xtest::xdotool("key Escape"));
  const auto pausedAt = std::chrono::steady_clock::now();
  // The last frame stays on screen: two photographs in a row the same.
  e2e::Shot paused;
  ASSERT_TRUE(watch(3000, &paused, [&](const e2e::Shot& s) {
    const bool still = differingPixels(shot, s) == 0;
    shot = s;
    return still;
  })) << "frames go on after Escape";
  const float stoppedAt = bomberAlong(paused, 4, 4.75f, 20.0f);
  ASSERT_GE(stoppedAt, 0.0f) << "no bomber over row 4 once paused";
  EXPECT_LE(e2e::distance(seen(paused, 4.3f, 11.0f), e2e::kBlack), FLAT_TOLERANCE)
      << "the gauge of the bomber in flight is not empty: " << show(seen(paused, 4.3f, 11.0f));

  // Paused: the flames stand still, and for longer than the bomber's whole flight (2.7 s).
  for (int look = 0; look < 3; ++look) {
    e2e::pause(1000);
    shot = e2e::photograph(window);
    EXPECT_EQ(differingPixels(paused, shot), 0u) << "a frame was drawn " << look + 1 << " s into the pause";
  }
  ASSERT_GT(std::chrono::steady_clock::now() - pausedAt, std::chrono::milliseconds(3000));

  // Resumed: frames again, with the bomber still on its way from where it stopped.
  ASSERT_TRUE(xtest::xdotool("key Escape"));
  ASSERT_TRUE(watch(5000, &shot, [&](const e2e::Shot& s) { return differingPixels(paused, s) > 100; }))
      << "no frame after the second Escape";
  EXPECT_LE(e2e::distance(seen(shot, 4.3f, 11.0f), e2e::kBlack), FLAT_TOLERANCE)
      << "the bomber landed and refilled during the pause: its gauge is " << show(seen(shot, 4.3f, 11.0f));
  float resumedAt = -1;
  // The rocket may hide it for a moment.
  EXPECT_TRUE(watch(3000, &shot, [&](const e2e::Shot& s) { return (resumedAt = bomberAlong(s, 4, 4.75f, 20.0f)) >= 0; }))
      << "the bomber was gone after the pause";
  EXPECT_GE(resumedAt, stoppedAt - 0.25f) << "the bomber went back";
  // It lands and refills: its gauge grows again.
  EXPECT_TRUE(watch(6000, &shot, [&](const e2e::Shot& s) {
    return e2e::distance(seen(s, 4.3f, 11.0f), e2e::kParkedGauge) <= FLAT_TOLERANCE;
  })) << "the bomber never landed after the pause";

  std::string out, err;
  closeAndExpectExitZero(&out, &err);
}

// Removed or damaged files: the program still runs, draws what it has, names each file and ends with 0.
TEST_P(PlayTest, MissingOrCorruptFilesAreNamedAndTheGameRunsOn) {
  const Program& program = GetParam();
  const std::vector<std::string> victims = {"grass.png", "quad.mesh", program.shader, "PatuaOne-Regular.ttf"};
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

    launch(root, false);
    if (HasFatalFailure()) {
      std::system(("rm -rf " + root).c_str());
      return;
    }
    // What does not need the lost files is drawn as usual, frame after frame: the gauges.
    e2e::pause(1500);
    ASSERT_TRUE(e2e::running(game)) << e2e::slurp(game.err);
    e2e::Shot shot = e2e::photograph(window);
    ASSERT_TRUE(shot.valid());
    for (int k = 0; k < 4; ++k)
      EXPECT_LE(e2e::distance(seen(shot, 6.0f, 11.0f - 0.25f * k), e2e::kParkedGauge), FLAT_TOLERANCE) << "gauge " << k;

    std::string out, err;
    closeAndExpectExitZero(&out, &err);
    for (const std::string& name : victims) {
      // A shader that exists but does not compile may be reported by the compiler's messages alone.
      if (corrupt && name == program.shader && !program.namesBrokenShader) continue;
      EXPECT_NE(err.find(name), std::string::npos) << name << " not named:\n" << err;
    }
    if (corrupt) {
      EXPECT_NE(out.find(program.compileMessage), std::string::npos) << out;
    }
    std::system(("rm -rf " + root).c_str());
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, PlayTest, testing::ValuesIn(kPrograms),
                         [](const testing::TestParamInfo<Program>& info) { return std::string(info.param.name); });

}  // namespace
