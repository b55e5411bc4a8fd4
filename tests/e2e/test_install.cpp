// The game as installed by `cmake --install`: the tree holds the programs, their data as the build lays it
// out, launchers, desktop entries and icons, and nothing of the tests. The tree is moved after installing
// (to a path with a space) and each program started through its launcher from a folder far from its data,
// as a desktop or a shell starts it: it must find its data (the map's grass on screen, no file reported
// missing) and end with 0 once its window is closed.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <utility>

#include "tests/e2e/GameProcess.h"
#include "tests/e2e/GameScreen.h"
#include "tests/platform/XWindows.h"

namespace fs = std::filesystem;

namespace {

// Both back ends draw a tile within this of its picture, per channel, over a patch.
constexpr float TOLERANCE = 24.0f;

// The names in a folder, empty when it is missing.
std::set<std::string> namesIn(const fs::path& folder) {
  std::set<std::string> names;
  std::error_code error;
  for (const fs::directory_entry& e : fs::directory_iterator(folder, error)) names.insert(e.path().filename().string());
  return names;
}

bool executable(const fs::path& path) {
  return access(path.c_str(), X_OK) == 0 && fs::is_regular_file(path);
}

class InstallTest : public testing::Test {
 protected:
  static fs::path root;        // temporary folder holding all of the below
  static fs::path prefix;      // the install tree, where it lies after the move
  static std::string failure;  // why there is no install tree; empty when there is

  static void SetUpTestSuite() {
    char pattern[] = "/tmp/ef-install-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
      failure = "cannot make a temporary folder";
      return;
    }
    root = pattern;
    const fs::path installed = root / "installed";
    e2e::Process install = e2e::start(EF_CMAKE_COMMAND, "/", {"--install", EF_BUILD_DIR, "--prefix", installed});
    const int status = e2e::finish(install, 90000);
    const std::string log = e2e::slurp(install.out) + e2e::slurp(install.err);
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      failure = "cmake --install failed or timed out\n" + log;
      return;
    }
    prefix = root / "moved prefix";
    std::error_code error;
    fs::rename(installed, prefix, error);
    if (error) failure = "cannot move the install tree: " + error.message();
  }
  static void TearDownTestSuite() {
    std::error_code error;
    if (!root.empty()) fs::remove_all(root, error);
  }
  void SetUp() override { ASSERT_TRUE(failure.empty()) << failure; }

  // Starts `launcher` in `workingDirectory`. Without its data the game still opens its window and ends
  // with 0, so the map is photographed too: grass cells must look like the installed grass picture.
  static void playAndClose(const std::string& launcher, const std::string& workingDirectory) {
    e2e::Pictures pictures{(prefix / "share/emberfold/data/Emberfold").string()};
    ASSERT_TRUE(pictures["grass"].valid());

    e2e::Process game = e2e::start(launcher, workingDirectory);
    ASSERT_GT(game.pid, 0);
    // The launcher execs the program, so the window belongs to the process started here.
    const unsigned long window = e2e::windowOfStarted(game, e2e::kGameTitle, 30000);
    ASSERT_NE(window, 0ul) << "no window\n" << e2e::slurp(game.err);
    // Cells the game starts as grass, centred on their map points. A busy machine (or the sanitizer build)
    // can take seconds to present the first frame: photographs are taken until the grass shows.
    const std::pair<int, int> grassCells[] = {{3, 1}, {10, 2}, {17, 1}};
    auto grassError = [&](const e2e::Shot& shot, const std::pair<int, int>& cell) {
      const float x = static_cast<float>(cell.first), y = static_cast<float>(cell.second);
      return e2e::distance(e2e::seen(shot, x, y), e2e::composite({e2e::cellSprite(pictures["grass"], x, y)}, x, y));
    };
    e2e::Shot shot;
    for (int waited = 0; waited <= 20000; waited += 200) {
      shot = e2e::photograph(window);
      bool drawn = shot.valid();
      for (const auto& cell : grassCells) drawn = drawn && grassError(shot, cell) <= TOLERANCE;
      if (drawn) break;
      e2e::pause(200);
    }
    ASSERT_TRUE(shot.valid());
    ASSERT_EQ(shot.width, e2e::kFrameWidth);
    ASSERT_EQ(shot.height, e2e::kFrameHeight);
    ASSERT_TRUE(xtest::closeWindow(window));
    const int status = e2e::finish(game, 10000);
    const std::string err = e2e::slurp(game.err);
    e2e::slurp(game.out);
    ASSERT_NE(status, -1) << "still running after its window was closed\n" << err;
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << "\n" << err;
    EXPECT_EQ(WEXITSTATUS(status), 0) << err;
    EXPECT_EQ(err.find("data/Emberfold/"), std::string::npos) << "a data file went missing:\n" << err;
    for (const auto& cell : grassCells) {
      const float x = static_cast<float>(cell.first), y = static_cast<float>(cell.second);
      const e2e::Colour expected = e2e::composite({e2e::cellSprite(pictures["grass"], x, y)}, x, y);
      EXPECT_LE(e2e::distance(e2e::seen(shot, x, y), expected), TOLERANCE)
          << "grass at " << cell.first << "," << cell.second << " seen as " << e2e::show(e2e::seen(shot, x, y))
          << ", expected " << e2e::show(expected);
    }
  }
};

fs::path InstallTest::root;
fs::path InstallTest::prefix;
std::string InstallTest::failure;

TEST_F(InstallTest, TreeHoldsProgramsDataLaunchersDesktopEntriesAndIconsOnly) {
  const std::set<std::string> programs = {"emberfold-gl", "emberfold-d3d12"};
  EXPECT_EQ(namesIn(prefix / "bin"), programs);
  EXPECT_EQ(namesIn(prefix / "lib/emberfold"), programs);
  EXPECT_EQ(namesIn(prefix / "share"), (std::set<std::string>{"applications", "emberfold", "icons"}));
  for (const std::string& p : programs) {
    EXPECT_TRUE(executable(prefix / "bin" / p)) << p;
    EXPECT_TRUE(executable(prefix / "lib/emberfold" / p)) << p;
  }
  EXPECT_EQ(namesIn(prefix / "share/applications"),
            (std::set<std::string>{"emberfold-gl.desktop", "emberfold-d3d12.desktop"}));
  EXPECT_TRUE(fs::is_regular_file(prefix / "share/icons/hicolor/scalable/apps/emberfold.svg"));
  const fs::path png = prefix / "share/icons/hicolor/256x256/apps/emberfold.png";
  const e2e::Picture icon = e2e::loadPicture(png);
  EXPECT_EQ(icon.width, 256) << png;
  EXPECT_EQ(icon.height, 256) << png;

  // Every data file of the build tree, byte for byte the same size, and nothing else.
  const fs::path built = EF_DATA_DIR;
  const fs::path data = prefix / "share/emberfold/data/Emberfold";
  EXPECT_EQ(namesIn(prefix / "share/emberfold"), std::set<std::string>{"data"});
  EXPECT_EQ(namesIn(prefix / "share/emberfold/data"), std::set<std::string>{"Emberfold"});
  EXPECT_EQ(namesIn(data), namesIn(built));
  for (const std::string& name : namesIn(built)) {
    if (!fs::is_regular_file(built / name)) continue;
    std::error_code error;
    EXPECT_EQ(fs::file_size(data / name, error), fs::file_size(built / name)) << name;
  }
}

TEST_F(InstallTest, GlLauncherStartedFromRootOpensTheGameAndEndsWithZero) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X server (run under xvfb-run)";
  playAndClose((prefix / "bin/emberfold-gl").string(), "/");
}

TEST_F(InstallTest, D3D12LauncherReachedThroughASymlinkOpensTheGameAndEndsWithZero) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X server (run under xvfb-run)";
  // As when a user links the launcher into a folder on their PATH: the prefix is still found.
  const fs::path links = root / "links";
  fs::create_directories(links);
  const fs::path link = links / "emberfold-d3d12";
  std::error_code error;
  fs::remove(link, error);
  fs::create_symlink(prefix / "bin/emberfold-d3d12", link);
  playAndClose(link.string(), links.string());
}

}  // namespace
