// Shared by the glTF fuzz targets: caller-side skeleton arrays sized exactly (so AddressSanitizer sees
// any write past them) and a check that runs what a renderer would do with an extracted skeleton.
#pragma once
#include <cstdint>
#include <vector>

#include "mesh/SkeletalAnimation.h"

struct FuzzSkeleton {
  static const uint32_t room = 8;
  std::vector<int> parents = std::vector<int>(room);
  std::vector<float> inverseBindMatrices = std::vector<float>(room * 16);
  std::vector<Transform> bind = std::vector<Transform>(room);
  std::vector<Transform> keys[room];
  Skeleton skeleton;
  SkeletalAnimation animation;
  float framesPerSecond = 0.0f;

  FuzzSkeleton() {
    skeleton.parents = parents.data();
    skeleton.inverseBindMatrices = inverseBindMatrices.data();
    skeleton.jointCount = room;
    animation.keyframes = bind.data();
  }

  // Builds the frame-major keyframes from the per-joint vectors, samples them and makes the matrices.
  void exercise() {
    const uint32_t joints = skeleton.jointCount;
    if (joints > room) __builtin_trap();
    if (joints == 0) return;
    for (uint32_t j = 0; j < joints; j++)
      if (parents[j] >= (int)j || parents[j] < -1) __builtin_trap();
    size_t frames = keys[0].size();
    for (uint32_t j = 0; j < joints; j++)
      if (keys[j].size() != frames || frames == 0) __builtin_trap();
    std::vector<Transform> frameMajor(frames * joints);
    for (size_t k = 0; k < frames; k++)
      for (uint32_t j = 0; j < joints; j++) frameMajor[k * joints + j] = keys[j][k];
    SkeletalAnimation playing;
    playing.framesPerSecond = framesPerSecond;
    playing.frameCount = (uint32_t)frames;
    playing.keyframes = frameMajor.data();
    std::vector<Transform> poses(joints);
    std::vector<float> matrices(joints * 16);
    for (float t : {0.0f, 0.37f, -2.5f, 1e9f}) {
      playing.computeFrame(&skeleton, poses.data(), t);
      computeSkeletonMatrices(skeleton, poses.data(), matrices.data());
    }
    computeSkeletonMatrices(skeleton, bind.data(), matrices.data());
  }
};
