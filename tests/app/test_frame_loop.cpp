// The real frame loop, driven from outside as a user would: a small application in its own process, built
// once per render back end, paused and resumed with Escape and closed through the window manager's close
// request; its start-up failures with and without a display.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/GameProcess.h"
#include "tests/platform/XWindows.h"

namespace {

const char* const kTitle = "Emberfold Orsel & Vantic";

// A build of the application and the loop it runs.
struct Loop {
  const char* name;
  const char* path;
  int rate;              // frames per second
  float periodDt;        // the dt of a frame exactly one period long, rounded as the loop rounds it
  int nextLowerCap;      // a rate below it that the loop must be told apart from
  bool loadsGL;          // whether it resolves GL entry points, which a test can hide
};

void PrintTo(const Loop& loop, std::ostream* out) { *out << loop.name; }

const Loop kLoops[] = {
#if defined(EF_FRAME_APP_GL)
    // 14,285 us, divided in extended precision.
    {"gl", EF_FRAME_APP_GL, 70, float(14285 / 1000000.0L), 60, true},
#endif
#if defined(EF_FRAME_APP_D3D12)
    // 11,111 us, divided in single precision.
    {"d3d12", EF_FRAME_APP_D3D12, 90, float(11111) / 1000000.0f, 70, false},
#endif
};

// Starts the application from the build tree (it reads its assets relative to the working directory),
// with its output in files; `set` adds NAME=VALUE entries, `unset` drops names.
e2e::Process start(const Loop& loop, const std::vector<std::string>& set, const std::vector<std::string>& unset) {
  const std::vector<std::string> env = e2e::environmentWith(set, unset);
  return e2e::start(loop.path, EF_BUILD_DIR, {}, &env);
}

using e2e::finish;
using e2e::pause;
using e2e::slurp;

bool haveDisplay() { return std::getenv("DISPLAY") != nullptr; }

class FrameLoop : public testing::TestWithParam<Loop> {};

TEST_P(FrameLoop, RunsAtItsRatePausesOnEscapeAndExitsZeroWhenClosed) {
  if (!haveDisplay()) GTEST_SKIP() << "needs an X server (run under xvfb-run)";
  const Loop& loop = GetParam();
  const double period = 1.0 / loop.rate;
  e2e::Process r = start(loop, {}, {});
  ASSERT_GT(r.pid, 0);
  unsigned long x = e2e::windowOfStarted(r, kTitle, 10000);
  ASSERT_NE(x, 0ul) << slurp(r.err);
  pause(2000);
  // Into the window for the keys; --sync waits for a move, so the pointer first goes elsewhere (a test
  // before may have left it right there).
  ASSERT_TRUE(xtest::xdotool("mousemove --window " + std::to_string(x) + " 10 10"));
  ASSERT_TRUE(xtest::xdotool("mousemove --sync --window " + std::to_string(x) + " 600 300"));
  ASSERT_TRUE(xtest::xdotool("key Escape"));
  pause(700);
  ASSERT_TRUE(xtest::xdotool("key Escape"));
  pause(700);
  ASSERT_TRUE(xtest::closeWindow(x));
  int status = finish(r, 5000);
  std::string out = slurp(r.out), err = slurp(r.err);
  ASSERT_NE(status, -1) << "did not exit after its window was closed\n" << out.substr(0, 400);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << "\n" << err;
  EXPECT_EQ(WEXITSTATUS(status), 0) << err;

  // Start-up order: the size during creation, init, the size once more, then frames.
  std::istringstream lines(out);
  std::string line;
  std::vector<std::string> head;
  std::vector<float> dts;
  std::vector<double> gaps;
  while (std::getline(lines, line)) {
    float dt;
    double gap;
    if (std::sscanf(line.c_str(), "dt %f gap %lf", &dt, &gap) == 2) {
      dts.push_back(dt);
      gaps.push_back(gap);
    } else if (dts.empty()) {
      head.push_back(line);
    }
  }
  EXPECT_EQ(head, (std::vector<std::string>{"construct", "resize 1280 720", "init", "resize 1280 720"}));
  ASSERT_GT(dts.size(), 60u) << out.substr(0, 400);

  // Exactly one frame follows the pause; its dt is about one period, not the 0.7 s of the pause. A busy
  // machine may hold the loop back for a while before that frame, never for half a second.
  size_t resumed = 0;
  int pauses = 0;
  for (size_t i = 1; i < gaps.size(); ++i)
    if (gaps[i] > 0.4) {
      ++pauses;
      resumed = i;
    }
  ASSERT_EQ(pauses, 1);
  EXPECT_GE(dts[resumed], loop.periodDt);
  EXPECT_LT(dts[resumed], 0.2f);

  // The cap, from both sides, in figures that other load on the machine cannot spoil: load only lengthens
  // frames, so neither the median nor the mean says anything about the cap on a busy machine (there the
  // median of the 70 fps loop comes out at 16 ms). No frame is shorter than one period: the cap holds.
  // And the shortest frame is shorter than a period of the next lower cap plus one frame per second
  // (a 61st of a second for 70 fps against 60, a 71st for 90 against 70), which a loop capped that low
  // never gives: it is about the period whenever the machine lets the loop run on time once in a hundred
  // frames (even with twice as many busy threads as cores, the 70 fps loop's shortest frame stays under
  // 16 ms; the 90 fps loop's 3 ms sleeps make it overshoot its period by up to a sleep).
  std::vector<float> steady;
  std::vector<size_t> tooShort;
  for (size_t i = 1; i < dts.size(); ++i) {
    if (i == resumed) continue;
    if (dts[i] < loop.periodDt) tooShort.push_back(i);
    steady.push_back(dts[i]);
  }
  std::sort(steady.begin(), steady.end());
  std::ostringstream summary;
  summary << steady.size() << " frames, dt shortest " << steady.front() << " tenth " << steady[steady.size() / 10]
          << " median " << steady[steady.size() / 2] << " longest " << steady.back();
  EXPECT_TRUE(tooShort.empty()) << tooShort.size() << " frames shorter than a period, the first frame "
                                << tooShort.front() << " with dt " << dts[tooShort.front()] << "; " << summary.str();
  EXPECT_LT(steady.front(), 1.0 / (loop.nextLowerCap + 1)) << summary.str();
  // dt is the loop's own account; the frames' count against the application's own clock bounds the rate
  // from above independently of it. Frame i starts at the sum of the gaps up to i; between the first frame
  // and the last of each run (before and after the pause) at most one frame per period began, give or
  // take when the application happened to read its clock at the two ends.
  const std::pair<size_t, size_t> runs[2] = {{1, resumed - 1}, {resumed, dts.size() - 1}};
  for (const auto& run : runs) {
    if (run.second <= run.first) continue;
    double wall = 0;
    for (size_t i = run.first + 1; i <= run.second; ++i) wall += gaps[i];
    EXPECT_LE(double(run.second - run.first), wall / period + 2.0)
        << "frames " << run.first << " to " << run.second << " in " << wall << " s; " << summary.str();
  }
  std::printf("[ frames   ] %s\n", summary.str().c_str());
}

// A start-up that fails after the window exists: the box with its message, closed as a user would, then
// exit code 1 and no frame.
TEST_P(FrameLoop, FailedStartShowsTheBoxAndExitsOne) {
  if (!haveDisplay()) GTEST_SKIP() << "needs an X server (run under xvfb-run)";
  const Loop& loop = GetParam();
  struct Case {
    const char* env;
    const char* message;  // the box's text, also on standard error
    const char* out;      // what the application saw
    bool glOnly;
  };
  const Case cases[] = {
      {"EF_FRAME_TEST_FAIL_INIT=1", "Could not initialize the application", "construct\nresize 1280 720\ninit\n", false},
      // A driver without a GL entry point the engine calls: the renderer refuses before the application
      // is initialised, instead of drawing through a null pointer later.
      {"EF_FRAME_TEST_HIDE_GL=glVertexAttribIPointer",
       "Unable to initialize OpenGL: the driver lacks glVertexAttribIPointer", "construct\nresize 1280 720\n", true},
  };
  for (const Case& c : cases) {
    if (c.glOnly && !loop.loadsGL) continue;
    SCOPED_TRACE(c.env);
    e2e::Process r = start(loop, {c.env}, {});
    ASSERT_GT(r.pid, 0);
    // The box waits for the user; it is closed as a window manager would. An X server without the fonts
    // SDL's box needs cannot show it, and then standard error alone carries the message.
    int status = -1;
    bool boxClosed = false;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
      if (waitpid(r.pid, &status, WNOHANG) == r.pid) break;
      unsigned long box = xtest::findWindow("An error occurred", 0);
      if (box != 0 && !boxClosed) boxClosed = xtest::closeWindow(box);
      status = -1;
      pause(20);
    }
    if (status == -1) status = finish(r, 5000);
    std::string out = slurp(r.out), err = slurp(r.err);
    ASSERT_NE(status, -1) << "still running: " << err;
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << "\n" << err;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(err.find(std::string("An error occurred: ") + c.message + "\n"), std::string::npos) << err;
    EXPECT_TRUE(boxClosed || err.find("platform: message box not shown") != std::string::npos) << err;
    EXPECT_EQ(out, c.out) << "a frame ran after the failed start";
  }
}

TEST_P(FrameLoop, WithoutAnyDisplayExitsOneAndDoesNotCrash) {
  e2e::Process r = start(GetParam(), {"SDL_VIDEODRIVER=x11"}, {"DISPLAY", "WAYLAND_DISPLAY"});
  ASSERT_GT(r.pid, 0);
  int status = finish(r, 10000);
  std::string out = slurp(r.out), err = slurp(r.err);
  ASSERT_NE(status, -1);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << "\n" << err;
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_NE(err.find("An error occurred: Unable to create the OpenGL Window\n"), std::string::npos) << err;
  EXPECT_EQ(out, "construct\n");
}

INSTANTIATE_TEST_SUITE_P(BackEnds, FrameLoop, testing::ValuesIn(kLoops),
                         [](const testing::TestParamInfo<Loop>& info) { return std::string(info.param.name); });

}  // namespace
