// The Windows programs draw the game as the Linux programs do: each parity frame program built for Windows
// (parity_frame_gl.exe of the 32-bit tree, parity_frame_d3d12.exe of the 64-bit one), started under Wine,
// draws the parity state, the frame benchmarks' busiest state and an untouched game at 20 s, and each frame
// agrees within the parity budget with the Linux program's frame of the same state and back end. Both draw
// with the Windows C library's random numbers ("portable-random"), so that both make the same state. Run by
// scripts/test-windows.sh, with the D3D12 case on the lavapipe Wine's D3D12 needs.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "tests/e2e/FrameParity.h"
#include "tests/e2e/GameProcess.h"
#include "tests/render/gl/TestImages.h"

namespace {

struct Program {
  const char* backend;
  const char* windowsPath;  // relative to the Windows build folder
  const char* linuxPath;
};

void PrintTo(const Program& program, std::ostream* out) {
  *out << program.backend;
}

const Program kPrograms[] = {
    {"gl", "i686/tests/render/d3d12/parity_frame_gl.exe", EF_PARITY_GL},
    {"d3d12", "x86_64/tests/render/d3d12/parity_frame_d3d12.exe", EF_PARITY_D3D12},
};

class WindowsFrames : public testing::TestWithParam<Program> {};

// Runs a parity frame program (under Wine when `wine`), ended after three minutes at most; an empty text
// when it drew its frame, or what went wrong with its output.
std::string draw(const std::string& program, bool wine, const std::string& picture, const char* state) {
  // Wine sees the Linux root as drive Z:.
  const std::vector<std::string> args = {wine ? "Z:" + picture : picture, state, "portable-random"};
  e2e::Process p;
  if (wine) {
    std::vector<std::string> withProgram = {program};
    withProgram.insert(withProgram.end(), args.begin(), args.end());
    p = e2e::start(EF_WINE, EF_WINDOWS_DIR, withProgram);
  } else {
    // The Linux program runs on the machine's own Vulkan driver, not on the one given to Wine.
    const std::vector<std::string> environment =
        e2e::environmentWith({}, {"VK_DRIVER_FILES", "VK_ICD_FILENAMES", "LD_LIBRARY_PATH"});
    p = e2e::start(program, EF_LINUX_DIR, args, &environment);
  }
  if (p.pid <= 0) return "cannot start " + program;
  const int status = e2e::finish(p, 180000);
  const std::string log = e2e::slurp(p.out) + e2e::slurp(p.err);
  if (status == -1) return program + ": killed after 180 s\n" + log;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return program + ": ended with status " + std::to_string(status) + "\n" + log;
  return "";
}

TEST_P(WindowsFrames, MatchTheLinuxProgramsFramesWithinTheParityBudget) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X server (run under xvfb-run)";
  const std::string windowsProgram = std::string(EF_WINDOWS_DIR) + "/" + GetParam().windowsPath;
  ASSERT_EQ(access(windowsProgram.c_str(), R_OK), 0) << windowsProgram << " was not built";
  ASSERT_EQ(access(GetParam().linuxPath, X_OK), 0) << GetParam().linuxPath << " was not built";
  char pattern[] = "/tmp/ef-parity-wine-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  for (const char* state : {"parity", "busiest", "untouched20"}) {
    SCOPED_TRACE(state);
    const std::string windowsPath = dir + "/" + state + "_windows.png", linuxPath = dir + "/" + state + "_linux.png";
    const std::string linuxError = draw(GetParam().linuxPath, false, linuxPath, state);
    ASSERT_EQ(linuxError, "");
    const std::string windowsError = draw(windowsProgram, true, windowsPath, state);
    ASSERT_EQ(windowsError, "");
    const e2e::Shot windows = e2e::readShot(windowsPath), linux = e2e::readShot(linuxPath);
    ASSERT_TRUE(windows.valid()) << "no frame in " << windowsPath;
    ASSERT_TRUE(linux.valid()) << "no frame in " << linuxPath;
    ASSERT_EQ(windows.width, linux.width);
    ASSERT_EQ(windows.height, linux.height);

    const e2e::FrameParity parity = e2e::compareFrames(linux, windows);
    std::printf("%s, %s: %s\n", GetParam().backend, state, e2e::describe(parity).c_str());
    EXPECT_TRUE(parity.pixelsWithinBudget());
    EXPECT_TRUE(parity.blocksWithinBudget()) << "blocks at (x, y) from the top left:" << parity.blocksOverAt;
    if (HasFailure()) {
      const std::string out = std::string(EF_WINDOWS_DIR) + "/results/parity_" + GetParam().backend + "_" + state;
      writePNG(out + "_windows.png", windows.width, windows.height, PNG_COLOR_TYPE_RGB, windows.rgb);
      writePNG(out + "_linux.png", linux.width, linux.height, PNG_COLOR_TYPE_RGB, linux.rgb);
      writePNG(out + "_difference.png", linux.width, linux.height, PNG_COLOR_TYPE_RGB, parity.picture);
      ADD_FAILURE() << "both frames and their differences are saved as " << out << "_{windows,linux,difference}.png";
      break;
    }
  }
  std::system(("rm -rf " + dir).c_str());
}

INSTANTIATE_TEST_SUITE_P(Programs, WindowsFrames, testing::ValuesIn(kPrograms),
                         [](const testing::TestParamInfo<Program>& info) { return std::string(info.param.backend); });

}  // namespace
