// The leak suppressions of scripts/lsan.supp hide what the system's libraries leak and nothing of ours:
// a program that opens a GL window and forgets two blocks of its own (one made through SDL) must be
// reported for exactly those two. Built in the sanitizer build only.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/e2e/GameProcess.h"

namespace {

TEST(LeakSuppressions, HideTheLibrariesLeaksButNotOurs) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X server (run under xvfb-run)";
  // The same options as the test runs: default (frame-pointer) unwinding, so a block SDL allocates is
  // known by SDL's module only, exactly as a real leak of ours through SDL would be.
  const std::vector<std::string> env = e2e::environmentWith(
      {"LSAN_OPTIONS=suppressions=" EF_SOURCE_DIR "/scripts/lsan.supp:print_suppressions=1", "ASAN_OPTIONS=detect_leaks=1"});
  e2e::Process p = e2e::start(EF_LEAK_PROBE, EF_BUILD_DIR, {}, &env);
  ASSERT_GT(p.pid, 0);
  const int status = e2e::finish(p, 60000);
  const std::string out = e2e::slurp(p.out), err = e2e::slurp(p.err);
  ASSERT_NE(status, -1) << "the probe did not end\n" << err;
  ASSERT_NE(out.find("leak probe: done"), std::string::npos) << err;
  ASSERT_TRUE(WIFEXITED(status)) << err;
  EXPECT_NE(WEXITSTATUS(status), 0) << "our own leaks went unreported\n" << err;

  // Each report, from its "leak of" line to the blank line after its stack.
  std::vector<std::string> reports;
  for (size_t at = err.find(" leak of "); at != std::string::npos; at = err.find(" leak of ", at + 1))
    reports.push_back(err.substr(at, std::min(err.find("\n\n", at), err.size()) - at));
  auto reported = [&](const char* what) {
    for (const std::string& r : reports)
      if (r.find(what) != std::string::npos) return true;
    return false;
  };
  EXPECT_TRUE(reported("leak of 4321 byte(s)")) << err;
  EXPECT_TRUE(reported("libSDL2")) << "the forgotten SDL surface was hidden\n" << err;
  // Whether libdbus leaks at all depends on the machine (a system bus to talk to); when it does, it is hidden.
  EXPECT_FALSE(reported("libdbus")) << "a library's leak went unsuppressed\n" << err;
}

}  // namespace
