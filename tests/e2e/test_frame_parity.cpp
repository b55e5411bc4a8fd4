// The parity budget itself, on made-up frames: differences that filtering makes (faint, or strong but
// scattered over few pixels) pass; a sprite one side leaves out, or a frame of another size, fails.
#include <gtest/gtest.h>

#include "tests/e2e/FrameParity.h"

namespace {

e2e::Shot flatShot(int width, int height, unsigned char grey) {
  e2e::Shot s;
  s.width = width;
  s.height = height;
  s.rgb.assign(size_t(width) * height * 3, grey);
  return s;
}

void setPixel(e2e::Shot& s, int x, int y, unsigned char value) {
  for (int c = 0; c < 3; ++c) s.rgb[(size_t(y) * s.width + x) * 3 + c] = value;
}

TEST(FrameParity, FilteringDifferencesPassAndAMissingSpriteFails) {
  const e2e::Shot reference = flatShot(160, 80, 100);

  struct Case {
    const char* what;
    void (*change)(e2e::Shot&);
    bool pixelsPass, blocksPass;
  };
  const Case cases[] = {
      {"identical", [](e2e::Shot&) {}, true, true},
      // Every pixel off by the most the pixel threshold allows.
      {"faint everywhere",
       [](e2e::Shot& s) {
         for (auto& v : s.rgb) v = uint8_t(v + e2e::kParityPixelThreshold);
       },
       true, true},
      // Strong differences on 1 pixel in 128, as at the edges of sprites: under the share, and a block of 64
      // pixels holding one moves its average by under 16.
      {"scattered edges",
       [](e2e::Shot& s) {
         for (int y = 0; y < s.height; y += 8)
           for (int x = (y / 8) % 16; x < s.width; x += 16) setPixel(s, x, y, 250);
       },
       true, true},
      // A 10 x 10 sprite one side did not draw: few pixels, but whole blocks far off.
      {"missing sprite",
       [](e2e::Shot& s) {
         for (int y = 20; y < 30; ++y)
           for (int x = 40; x < 50; ++x) setPixel(s, x, y, 0);
       },
       true, false},
      // A dimmed half: far beyond the share of differing pixels.
      {"dimmed half",
       [](e2e::Shot& s) {
         for (int y = 0; y < s.height / 2; ++y)
           for (int x = 0; x < s.width; ++x) setPixel(s, x, y, 60);
       },
       false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    e2e::Shot other = reference;
    c.change(other);
    const e2e::FrameParity parity = e2e::compareFrames(reference, other);
    EXPECT_EQ(parity.pixels, size_t(160 * 80));
    EXPECT_EQ(parity.pixelsWithinBudget(), c.pixelsPass) << e2e::describe(parity);
    EXPECT_EQ(parity.blocksWithinBudget(), c.blocksPass) << e2e::describe(parity);
    ASSERT_EQ(parity.picture.size(), reference.rgb.size());
  }

  const e2e::FrameParity mismatched = e2e::compareFrames(reference, flatShot(80, 80, 100));
  EXPECT_FALSE(mismatched.pixelsWithinBudget());
}

}  // namespace
