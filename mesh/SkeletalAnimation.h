// Skeletons and keyframed joint poses: sampling an animation at a time and turning joint poses into
// one skinning matrix per joint. Relies on math/Transform.h and math/matrixMath.h.
#pragma once
#include <cstdint>

#include "math/Transform.h"

struct Skeleton {
  // Per joint: index of its parent joint in the same list (-1 for a root). A parent comes before its
  // children; a joint naming any other parent is treated as a root.
  int* parents = nullptr;
  // Per joint: 16 floats, column-major, from model space to the joint's bind space.
  float* inverseBindMatrices = nullptr;
  uint32_t jointCount = 0;
};

struct SkeletalAnimation {
  float framesPerSecond = 1.0f;
  uint32_t frameCount = 0;
  // Frame-major: the pose of joint j in frame k is keyframes[k * jointCount + j]. Owned by the caller.
  Transform* keyframes = nullptr;

  // Writes skeleton->jointCount local poses for `time` seconds from the start: frames evenly spaced
  // at framesPerSecond, blended linearly (rotations by slerp), looping after the last frame towards
  // frame 0. Does nothing without frames.
  void computeFrame(Skeleton* skeleton, Transform* poses, float time);
};

// 16 floats per joint into matrices: the joint's world matrix (parents first) times its inverse bind
// matrix. Posing the bind pose gives identity matrices.
void computeSkeletonMatrices(Skeleton& skeleton, Transform* poses, float* matrices);
