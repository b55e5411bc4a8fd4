// The real frame loop, driven from outside as a user would: a small application in its own process,
// paused and resumed with Escape and closed through the window manager's close request; its start-up
// failures with and without a display.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <numeric>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/platform/XWindows.h"

extern char** environ;

namespace {

const char* const kTitle = "Emberfold Orsel & Vantic";
const double kPeriod = 1.0 / 70.0;
#if defined(__SANITIZE_ADDRESS__)
// Under AddressSanitizer every copy of the 1280 x 720 frame is checked byte by byte, and presenting alone
// can take most of a period: frames overrun more often than not.
const double kTypicalSlack = 1.5;
#else
const double kTypicalSlack = 1.02;
#endif

struct Child {
  pid_t pid = -1;
  std::string out, err;  // files holding its standard output and error
};

// Starts the application with its output in files; `set` adds NAME=VALUE entries, `unset` drops names.
Child start(const std::vector<std::string>& set, const std::vector<std::string>& unset) {
  static int count = 0;
  Child r;
  std::string base = std::string("/tmp/ef-frame-") + std::to_string(getpid()) + "-" + std::to_string(count++);
  r.out = base + ".out";
  r.err = base + ".err";
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    bool drop = false;
    for (const std::string& name : unset) drop = drop || entry.compare(0, name.size() + 1, name + "=") == 0;
    for (const std::string& s : set) drop = drop || entry.compare(0, s.find('=') + 1, s.substr(0, s.find('=') + 1)) == 0;
    if (!drop) env.push_back(entry);
  }
  for (const std::string& s : set) env.push_back(s);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, r.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, r.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  char* argv[] = {const_cast<char*>(EF_FRAME_APP), nullptr};
  // The program reads its assets relative to the working directory; it runs from the build tree.
  posix_spawn_file_actions_addchdir_np(&actions, EF_BUILD_DIR);
  if (posix_spawn(&r.pid, EF_FRAME_APP, &actions, nullptr, argv, envp.data()) != 0) r.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return r;
}

// The wait status once the process ends within timeoutMs; kills it and returns -1 otherwise.
int finish(Child& r, int timeoutMs) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  int status = 0;
  while (std::chrono::steady_clock::now() < end) {
    if (waitpid(r.pid, &status, WNOHANG) == r.pid) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(r.pid, SIGKILL);
  waitpid(r.pid, &status, 0);
  return -1;
}

std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  std::remove(path.c_str());
  return s.str();
}

void pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

bool haveDisplay() { return std::getenv("DISPLAY") != nullptr; }

TEST(FrameLoop, RunsAtSeventyPausesOnEscapeAndExitsZeroWhenClosed) {
  if (!haveDisplay()) GTEST_SKIP() << "needs an X server (run under xvfb-run)";
  Child r = start({}, {});
  ASSERT_GT(r.pid, 0);
  unsigned long x = xtest::findWindow(kTitle, 10000);
  ASSERT_NE(x, 0ul);
  pause(1200);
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
  std::vector<double> dts, gaps;
  while (std::getline(lines, line)) {
    double dt, gap;
    if (std::sscanf(line.c_str(), "dt %lf gap %lf", &dt, &gap) == 2) {
      dts.push_back(dt);
      gaps.push_back(gap);
    } else if (dts.empty()) {
      head.push_back(line);
    }
  }
  EXPECT_EQ(head, (std::vector<std::string>{"construct", "resize 1280 720", "init", "resize 1280 720"}));
  ASSERT_GT(dts.size(), 100u) << out.substr(0, 400);

  // Exactly one frame follows the pause; its dt is about one period, not the length of the pause.
  size_t resumed = 0;
  int pauses = 0;
  for (size_t i = 1; i < gaps.size(); ++i)
    if (gaps[i] > 0.4) {
      ++pauses;
      resumed = i;
    }
  ASSERT_EQ(pauses, 1);
  EXPECT_GE(dts[resumed], 0.0142);
  EXPECT_LT(dts[resumed], 2 * kPeriod);

  // Every other frame waited out the period. Typically a frame lasts exactly one 70th of a second (the
  // median); frames whose drawing overran on a busy machine (or a sanitizer build) raise the mean.
  std::vector<double> steady;
  for (size_t i = 1; i < dts.size(); ++i) {
    if (i == resumed) continue;
    EXPECT_GE(dts[i], 0.014285) << "frame " << i;
    steady.push_back(dts[i]);
  }
  double mean = std::accumulate(steady.begin(), steady.end(), 0.0) / double(steady.size());
  std::nth_element(steady.begin(), steady.begin() + long(steady.size() / 2), steady.end());
  double median = steady[steady.size() / 2];
  EXPECT_GE(median, 0.014285);
  EXPECT_LT(median, kTypicalSlack * kPeriod) << "median dt " << median;
  EXPECT_LT(mean, 1.5 * kTypicalSlack * kPeriod) << "mean dt " << mean;
}

// A start-up that fails after the window exists: the box with its message, closed as a user would, then
// exit code 1 and no frame.
TEST(FrameLoop, FailedStartShowsTheBoxAndExitsOne) {
  if (!haveDisplay()) GTEST_SKIP() << "needs an X server (run under xvfb-run)";
  struct Case {
    const char* env;
    const char* message;  // the box's text, also on standard error
    const char* out;      // what the application saw
  };
  const Case cases[] = {
      {"EF_FRAME_TEST_FAIL_INIT=1", "Could not initialize the application",
       "construct\nresize 1280 720\ninit\n"},
      // A driver without a GL entry point the engine calls: the renderer refuses before the application
      // is initialised, instead of drawing through a null pointer later.
      {"EF_FRAME_TEST_HIDE_GL=glVertexAttribIPointer",
       "Unable to initialize OpenGL: the driver lacks glVertexAttribIPointer", "construct\nresize 1280 720\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env);
    Child r = start({c.env}, {});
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

TEST(FrameLoop, WithoutAnyDisplayExitsOneAndDoesNotCrash) {
  Child r = start({"SDL_VIDEODRIVER=x11"}, {"DISPLAY", "WAYLAND_DISPLAY"});
  ASSERT_GT(r.pid, 0);
  int status = finish(r, 10000);
  std::string out = slurp(r.out), err = slurp(r.err);
  ASSERT_NE(status, -1);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << "\n" << err;
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_NE(err.find("An error occurred: Unable to create the OpenGL Window\n"), std::string::npos) << err;
  EXPECT_EQ(out, "construct\n");
}

}  // namespace
