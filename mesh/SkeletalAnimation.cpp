// Animation sampling and skinning matrices. No allocation: these run every drawn frame.
#include "mesh/SkeletalAnimation.h"

#include <cmath>

#include "math/matrixMath.h"

void SkeletalAnimation::computeFrame(Skeleton* skeleton, Transform* poses, float time) {
  if (skeleton == nullptr || poses == nullptr || keyframes == nullptr || frameCount == 0) return;
  // In single precision on purpose: 0.35 s at 10 frames per second is frame 3.5, half way to frame 0.
  float p = time * framesPerSecond;
  if (!std::isfinite(p)) p = 0.0f;
  float whole = std::floor(p);
  float f = p - whole;
  if (!(f >= 0.0f && f < 1.0f)) f = 0.0f;  // p too large for a fraction to remain
  // The frame number modulo the count, also for negative times and times past 64 bits of frames.
  double a = std::fmod((double)whole, (double)frameCount);
  if (a < 0.0) a += (double)frameCount;
  uint32_t frameA = (uint32_t)a;
  if (frameA >= frameCount) frameA = 0;
  uint32_t frameB = (frameA + 1) % frameCount;
  if (frameCount == 1) f = 0.0f;
  const uint32_t joints = skeleton->jointCount;
  const Transform* A = keyframes + (uint64_t)frameA * joints;
  const Transform* B = keyframes + (uint64_t)frameB * joints;
  for (uint32_t j = 0; j < joints; j++) {
    poses[j].translation = A[j].translation + (B[j].translation - A[j].translation) * f;
    poses[j].scale = A[j].scale + (B[j].scale - A[j].scale) * f;
    poses[j].rotation = Quaternion::slerp(A[j].rotation, B[j].rotation, f);
  }
}

void computeSkeletonMatrices(Skeleton& skeleton, Transform* poses, float* matrices) {
  const uint32_t joints = skeleton.jointCount;
  // World matrices first, straight into the output: a parent's is complete before its children need it.
  for (uint32_t j = 0; j < joints; j++) {
    float* world = matrices + 16 * (uint64_t)j;
    int parent = skeleton.parents ? skeleton.parents[j] : -1;
    if (parent >= 0 && (uint32_t)parent < j) {
      const float* pm = matrices + 16 * (uint64_t)parent;
      for (int k = 0; k < 16; k++) world[k] = pm[k];
    } else {
      identity(world);
    }
    poses[j].toMatrix(world);
  }
  if (skeleton.inverseBindMatrices == nullptr) return;
  for (uint32_t j = 0; j < joints; j++)
    mulMatSafe(matrices + 16 * (uint64_t)j, skeleton.inverseBindMatrices + 16 * (uint64_t)j,
               matrices + 16 * (uint64_t)j);
}
