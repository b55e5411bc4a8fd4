// Whole frames on OpenGL against reference pictures, pixel for pixel: the busiest state of the frame
// benchmarks and an untouched game at 20 s. The references under tests/game/data were drawn by the
// straightforward renderer on Mesa 22.3 (llvmpipe); any saving in drawing must leave every pixel as it was.
// With EF_GOLDEN_OUT=<dir> set, each test also writes what it drew there as raw RGBA (bottom row first).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/game/FrameStates.h"
#include "image/Image.h"
#include "tests/game/GameWindowFixture.h"

using gametest::Frame;
using gametest::GameWindowTest;

namespace {

class GoldenFrameTest : public GameWindowTest {
 protected:
  void expectReference(const Frame& f, const char* name) {
    if (const char* dir = std::getenv("EF_GOLDEN_OUT")) {
      std::string path = std::string(dir) + "/" + name + ".rgba";
      if (FILE* out = std::fopen(path.c_str(), "wb")) {
        std::fwrite(f.rgba.data(), 1, f.rgba.size(), out);
        std::fclose(out);
      }
    }
    std::string path = std::string(EF_SOURCE_DIR) + "/tests/game/data/" + name + ".png";
    unsigned short w = 0, h = 0;
    unsigned channels = 0;
    unsigned char* reference = Image::loadPNG(path.c_str(), &w, &h, channels);
    ASSERT_NE(reference, nullptr) << path;
    ASSERT_EQ(w, f.width);
    ASSERT_EQ(h, f.height);
    ASSERT_GE(channels, 3u);
    long differing = 0;
    int firstX = -1, firstY = -1;
    for (int y = 0; y < f.height; ++y)
      for (int x = 0; x < f.width; ++x) {
        const unsigned char* a = f.at(x, y);
        const unsigned char* r = &reference[(static_cast<size_t>(y) * w + x) * channels];
        if (a[0] != r[0] || a[1] != r[1] || a[2] != r[2]) {
          if (differing++ == 0) {
            firstX = x;
            firstY = y;
          }
        }
      }
    delete[] reference;
    EXPECT_EQ(differing, 0) << name << ": first difference at (" << firstX << ", " << firstY << ") from the bottom";
  }
};

TEST_F(GoldenFrameTest, BusiestStateDrawsAsTheReference) {
  framestates::makeBusiest(*game);
  for (int i = 0; i < 3; ++i) {
    frame(framestates::FRAME_DT);
    game->rocket.position.y = 21.0f;
  }
  expectReference(readBack(), "busiest_gl");
}

TEST_F(GoldenFrameTest, UntouchedGameAt20SecondsDrawsAsTheReference) {
  framestates::advanceUntouched(*game, 20);
  for (int i = 0; i < 3; ++i) frame(framestates::FRAME_DT);
  expectReference(readBack(), "untouched20_gl");
}

}  // namespace
