// The parity budget of two frames: pixel by pixel, then the averages of blocks.
#include "tests/e2e/FrameParity.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace e2e {

namespace {

// The largest channel difference of the two frames' averages over each block, row by row.
std::vector<float> blockDifferences(const Shot& a, const Shot& b) {
  // Only whole blocks count, so a 20 x 17 frame gives 2 x 2 blocks and its last 4 columns and last
  // row are left out. Callers must pass frames of the same size, which compareFrames checks first.
  const int columns = a.width / kParityBlock, rows = a.height / kParityBlock;
  std::vector<float> differences(size_t(columns) * rows);
  for (int by = 0; by < rows; ++by)
    for (int bx = 0; bx < columns; ++bx) {
      int sum[3] = {0, 0, 0};
      for (int y = by * kParityBlock; y < (by + 1) * kParityBlock; ++y)
        for (int x = bx * kParityBlock; x < (bx + 1) * kParityBlock; ++x)
          for (int c = 0; c < 3; ++c) {
            const size_t i = (size_t(y) * a.width + x) * 3 + c;
            // Signed differences are summed per channel, so a pixel brighter on one side and a
            // neighbour darker on it cancel out. This lets filtering noise average away while a
            // sprite drawn by one side only does not.
            sum[c] += int(a.rgb[i]) - int(b.rgb[i]);
          }
      float largest = 0;
      // The magnitude is taken only after summing and is divided by the 64 pixels of the block: a
      // sum of 1280 in red gives 20/255.
      for (int c = 0; c < 3; ++c)
        largest = std::max(largest, std::fabs(float(sum[c])) / float(kParityBlock * kParityBlock));
      differences[size_t(by) * columns + bx] = largest;
    }
  return differences;
}

}  // namespace

FrameParity compareFrames(const Shot& a, const Shot& b) {
  FrameParity parity;
  // Frames of different sizes come back with 1 differing pixel out of 0, so share() is 1.0 and the
  // pixel budget fails.
  if (a.width != b.width || a.height != b.height || a.rgb.size() != b.rgb.size()) {
    parity.differingPixels = 1;
    return parity;
  }
  parity.pixels = size_t(a.width) * a.height;
  parity.picture.resize(a.rgb.size());
  for (size_t p = 0; p < parity.pixels; ++p) {
    int d = 0;
    for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(int(a.rgb[p * 3 + c]) - int(b.rgb[p * 3 + c])));
    parity.largestDifference = std::max(parity.largestDifference, d);
    if (d > kParityPixelThreshold) ++parity.differingPixels;
    for (int c = 0; c < 3; ++c)
      parity.picture[p * 3 + c] = d > kParityPixelThreshold ? 255 : uint8_t(a.rgb[p * 3 + c] / 4);
  }

  const std::vector<float> blocks = blockDifferences(a, b);
  const int columns = a.width / kParityBlock;
  // Every block over the threshold is counted, but only the first 8 in row order are named. Index
  // i maps to the block's top-left pixel: with 10 columns, i = 23 gives (24, 16).
  for (size_t i = 0; i < blocks.size(); ++i)
    if (blocks[i] > kParityBlockThreshold && ++parity.blocksOver <= 8)
      parity.blocksOverAt += " (" + std::to_string(int(i) % columns * kParityBlock) + ", " +
                             std::to_string(int(i) / columns * kParityBlock) + "): " + std::to_string(blocks[i]);
  std::vector<float> sorted = blocks;
  // Only the three largest are needed, in descending order. With fewer than three blocks, the
  // remaining entries of largestBlocks stay 0.
  std::partial_sort(sorted.begin(), sorted.begin() + std::min<size_t>(3, sorted.size()), sorted.end(),
                    std::greater<float>());
  for (size_t k = 0; k < 3 && k < sorted.size(); ++k) parity.largestBlocks[k] = sorted[k];
  return parity;
}

std::string describe(const FrameParity& parity) {
  char text[400];
  std::snprintf(text, sizeof text,
                "%zu of %zu pixels (%.3f%%) differ by more than %d/255; largest difference %d\n"
                "%d blocks of %d x %d differ by more than %g/255 on average; largest %.2f, %.2f, %.2f",
                parity.differingPixels, parity.pixels, 100.0 * parity.share(), kParityPixelThreshold,
                parity.largestDifference, parity.blocksOver, kParityBlock, kParityBlock, double(kParityBlockThreshold),
                double(parity.largestBlocks[0]), double(parity.largestBlocks[1]), double(parity.largestBlocks[2]));
  return text;
}

}  // namespace e2e
