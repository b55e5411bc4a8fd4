// Whether two frames of the same game state, drawn by two back ends or by two builds of one, agree within
// the parity budget: at most 1% of the pixels differ by more than 8/255 in a colour channel (filtering may
// differ at the edges of sprites), and the averages of 8 x 8 blocks agree within 16/255 but for at most 2
// blocks (filtering differences average out over a block, while a small sprite drawn by one side only, such
// as the cursor's selector or the saved count, moves dozens of blocks by far more).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/e2e/GameProcess.h"

namespace e2e {

constexpr int kParityPixelThreshold = 8;
constexpr double kParityPixelShare = 0.01;
constexpr int kParityBlock = 8;
constexpr float kParityBlockThreshold = 16.0f;
constexpr int kParityBlockBudget = 2;

struct FrameParity {
  size_t pixels = 0, differingPixels = 0;
  int largestDifference = 0;  // the largest channel difference of any pixel
  int blocksOver = 0;         // blocks whose averages differ by more than the block threshold
  float largestBlocks[3] = {0, 0, 0};
  std::string blocksOverAt;      // the first few of those blocks, "(x, y): difference" from the top left
  std::vector<uint8_t> picture;  // the differences in white over a dimmed copy of the first frame, RGB
  double share() const { return pixels == 0 ? 1.0 : double(differingPixels) / double(pixels); }
  bool pixelsWithinBudget() const { return share() <= kParityPixelShare; }
  bool blocksWithinBudget() const { return blocksOver <= kParityBlockBudget; }
};

// The two frames must have the same size.
FrameParity compareFrames(const Shot& a, const Shot& b);
// Two lines: the pixel and block figures.
std::string describe(const FrameParity& parity);

}  // namespace e2e
