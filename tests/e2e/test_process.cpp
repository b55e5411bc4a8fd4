// The programs a test starts end with the test: on stop or scope exit the whole process group goes
// (children the program started included), and a test process that dies takes its program with it.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "tests/e2e/GameProcess.h"

namespace {

// Live (not zombie) processes whose id or process group is `id`, read from /proc: a zombie that nobody
// reaps (an orphan in a container whose first process does not reap) no longer runs anything.
int liveProcesses(pid_t id, bool byGroup) {
  int count = 0;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return -1;
  while (dirent* e = readdir(proc)) {
    std::ifstream in(std::string("/proc/") + e->d_name + "/stat");
    std::string line;
    if (!std::getline(in, line)) continue;
    const size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 1));
    char state = 0;
    long ppid = 0, group = 0;
    rest >> state >> ppid >> group;
    const long pid = std::atol(e->d_name);
    if (state != 'Z' && (byGroup ? group == id : pid == id)) ++count;
  }
  closedir(proc);
  return count;
}

bool goneWithin(pid_t id, bool byGroup, int waitMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  do {
    if (liveProcesses(id, byGroup) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < end);
  return false;
}

// A program that starts a grandchild of its own and ignores SIGTERM, as a stuck program might.
const std::vector<std::string> kStubborn = {"-c", "trap '' TERM; sleep 1000 & sleep 1000; wait"};

TEST(TestProcess, ScopeExitEndsTheGroupEvenWhenTheProgramIgnoresTerm) {
  pid_t group = -1;
  {
    e2e::Process p = e2e::start("/bin/sh", "/", kStubborn);
    ASSERT_GT(p.pid, 0);
    group = p.pid;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(e2e::running(p));
    EXPECT_EQ(getpgid(p.pid), p.pid) << "not in a group of its own";
  }
  EXPECT_TRUE(goneWithin(group, true, 5000));
}

TEST(TestProcess, FinishOnTimeoutKillsTheGroupAndSaysSo) {
  e2e::Process p = e2e::start("/bin/sh", "/", kStubborn);
  ASSERT_GT(p.pid, 0);
  const pid_t group = p.pid;
  EXPECT_EQ(e2e::finish(p, 300), -1);
  EXPECT_EQ(p.pid, -1);
  EXPECT_TRUE(goneWithin(group, true, 5000));
}

TEST(TestProcess, AProgramEndsWhenTheTestProcessDies) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t test = fork();
  ASSERT_GE(test, 0);
  if (test == 0) {
    // Plays a test that crashes: starts a program, reports it and dies without any clean-up.
    e2e::Process p = e2e::start("/bin/sh", "/", kStubborn);
    const pid_t pid = p.pid;
    if (write(fds[1], &pid, sizeof pid) != sizeof pid) _exit(2);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    signal(SIGABRT, SIG_DFL);
    abort();
  }
  close(fds[1]);
  pid_t program = -1;
  ASSERT_EQ(read(fds[0], &program, sizeof program), ssize_t(sizeof program));
  close(fds[0]);
  int status = 0;
  waitpid(test, &status, 0);
  ASSERT_GT(program, 0);
  // The program dies with the test process. What it started itself stays in its group (the shell's
  // sleeps here; the shipped programs start none) and is ended by the group kill of a living test.
  EXPECT_TRUE(goneWithin(program, false, 5000)) << "the program outlived the test process that started it";
  kill(-program, SIGKILL);
}

}  // namespace
