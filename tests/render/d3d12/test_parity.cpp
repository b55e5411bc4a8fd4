// Parity of the two back ends: the same game state (parity_frame.cpp) drawn at 1280 x 720 by OpenGL and by
// Direct3D 12; at most 1% of the pixels may differ by more than 8/255 in a colour channel. When they differ
// more, both pictures and their difference are saved in the build folder for a look.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/e2e/GameProcess.h"
#include "tests/render/gl/TestImages.h"

namespace {

struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

bool readPNG(const std::string& path, Picture* out) {
  png_image image = {};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_RGB;
  out->width = int(image.width);
  out->height = int(image.height);
  out->rgb.resize(PNG_IMAGE_SIZE(image));
  bool ok = png_image_finish_read(&image, nullptr, out->rgb.data(), 0, nullptr) != 0;
  png_image_free(&image);
  return ok;
}

// Runs one back end's program, ended after a minute at most; its exit status, or -1 when it did not end
// normally.
int draw(const char* program, const std::string& picture, std::string* log) {
  e2e::Process p = e2e::start(program, EF_BUILD_DIR, {picture});
  if (p.pid <= 0) return -1;
  const int status = e2e::finish(p, 60000);
  *log = e2e::slurp(p.out) + e2e::slurp(p.err);
  if (status == -1) log->append("\n(killed after 60 s)");
  return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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
  Picture gl, d3d;
  ASSERT_TRUE(readPNG(glPath, &gl)) << glLog;
  ASSERT_TRUE(readPNG(d3dPath, &d3d)) << d3dLog;
  ASSERT_EQ(gl.width, 1280);
  ASSERT_EQ(gl.height, 720);
  ASSERT_EQ(d3d.width, gl.width);
  ASSERT_EQ(d3d.height, gl.height);

  // Differences shown in white on a dimmed copy of the GL picture.
  std::vector<uint8_t> difference(gl.rgb.size());
  size_t differing = 0, largest = 0;
  const size_t pixels = size_t(gl.width) * gl.height;
  for (size_t p = 0; p < pixels; ++p) {
    int d = 0;
    for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(int(gl.rgb[p * 3 + c]) - int(d3d.rgb[p * 3 + c])));
    largest = std::max(largest, size_t(d));
    if (d > 8) ++differing;
    for (int c = 0; c < 3; ++c) difference[p * 3 + c] = d > 8 ? 255 : uint8_t(gl.rgb[p * 3 + c] / 4);
  }
  const double share = double(differing) / double(pixels);
  std::printf("parity: %zu of %zu pixels (%.3f%%) differ by more than 8/255; largest difference %zu\n", differing,
              pixels, 100.0 * share, largest);
  RecordProperty("differing_pixels", int(differing));
  EXPECT_LE(share, 0.01);
  if (share > 0.01 || HasFailure()) {
    const std::string out = std::string(EF_BUILD_DIR) + "/parity_";
    writePNG(out + "gl.png", gl.width, gl.height, PNG_COLOR_TYPE_RGB, gl.rgb);
    writePNG(out + "d3d12.png", d3d.width, d3d.height, PNG_COLOR_TYPE_RGB, d3d.rgb);
    writePNG(out + "difference.png", gl.width, gl.height, PNG_COLOR_TYPE_RGB, difference);
    ADD_FAILURE() << "pictures saved as " << out << "gl.png, " << out << "d3d12.png and " << out << "difference.png";
  }
  std::system(("rm -rf " + dir).c_str());
}

}  // namespace
