// Sampling keyframed joint poses at a time and turning poses into skinning matrices.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "math/matrixMath.h"
#include "mesh/SkeletalAnimation.h"

namespace {

Transform moved(float x, float y, float z) {
  Transform t;
  t.translation = vec3f(x, y, z);
  return t;
}

// One joint, four frames at 10 per second; frame k is at x = 10 k.
struct FourFrames {
  int parents[1] = {-1};
  float ibm[16];
  Transform frames[4] = {moved(0, 0, 0), moved(10, 0, 0), moved(20, 0, 0), moved(30, 0, 0)};
  Skeleton skeleton;
  SkeletalAnimation animation;
  FourFrames() {
    identity(ibm);
    skeleton.parents = parents;
    skeleton.inverseBindMatrices = ibm;
    skeleton.jointCount = 1;
    animation.framesPerSecond = 10;
    animation.frameCount = 4;
    animation.keyframes = frames;
  }
  float xAt(float time) {
    Transform pose;
    animation.computeFrame(&skeleton, &pose, time);
    return pose.translation.x;
  }
};

TEST(SkeletalAnimation, FramesBlendAndLoopBackToTheFirst) {
  FourFrames f;
  struct Case {
    float time, x;
  } cases[] = {
      {0.0f, 0.0f},
      {0.25f, 25.0f},   // frames 2 and 3 half and half
      {0.35f, 15.0f},   // frame 3 and frame 0 half and half
      {0.45f, 5.0f},    // frames 0 and 1, f = 0.5
      {0.4f, 0.0f},     // a whole loop
      {-0.05f, 15.0f},  // before the start: frame 3 towards frame 0
      {-1.0f, 20.0f},   // frame -10 is frame 2
      {1e30f, 0.0f},    // so far that no fraction remains
      {std::numeric_limits<float>::quiet_NaN(), 0.0f},
      {std::numeric_limits<float>::infinity(), 0.0f},
  };
  for (const Case& c : cases) EXPECT_NEAR(f.xAt(c.time), c.x, 1e-4f) << c.time;

  // Rotations are slerped: half way from identity to a half turn about z is a quarter turn.
  f.frames[1].rotation = Quaternion(0, 0, 1, 0);
  Transform pose;
  f.animation.computeFrame(&f.skeleton, &pose, 0.05f);
  EXPECT_NEAR(pose.rotation.z, std::sqrt(0.5f), 1e-5f);
  EXPECT_NEAR(pose.rotation.w, std::sqrt(0.5f), 1e-5f);
}

TEST(SkeletalAnimation, OneFrameOrNoneHoldsStill) {
  FourFrames f;
  f.animation.frameCount = 1;
  for (float t : {0.0f, 0.05f, 0.37f, 12.5f, -3.0f}) EXPECT_EQ(f.xAt(t), 0.0f) << t;
  f.animation.frameCount = 0;
  Transform pose = moved(7, 7, 7);
  f.animation.computeFrame(&f.skeleton, &pose, 0.1f);  // nothing to sample: the pose stays
  EXPECT_EQ(pose.translation, vec3f(7, 7, 7));
}

TEST(SkeletalAnimation, SkinningMatricesChainParentsAndUndoTheBindPose) {
  int parents[3] = {-1, 0, 1};
  float ibm[48];
  for (int j = 0; j < 3; j++) identity(ibm + 16 * j);
  Transform poses[3] = {moved(1, 0, 0), moved(0, 1, 0), moved(0, 0, 1)};
  poses[1].rotation = Quaternion(0, 0, std::sqrt(0.5f), std::sqrt(0.5f));  // a quarter turn about z
  Skeleton s;
  s.parents = parents;
  s.inverseBindMatrices = ibm;
  s.jointCount = 2;
  float m[48];
  computeSkeletonMatrices(s, poses, m);
  EXPECT_EQ(m[16 + 12], 1.0f);  // the child at (1, 1, 0)
  EXPECT_EQ(m[16 + 13], 1.0f);
  EXPECT_EQ(m[16 + 14], 0.0f);

  // Inverse bind matrices that undo the bind pose's world matrices give identities.
  s.jointCount = 3;
  float world[16];
  identity(world);
  for (int j = 0; j < 3; j++) {
    poses[j].toMatrix(world);
    inverse(ibm + 16 * j, world);
  }
  computeSkeletonMatrices(s, poses, m);
  for (int e = 0; e < 48; e++) EXPECT_NEAR(m[e], (e % 16) % 5 == 0 ? 1.0f : 0.0f, 1e-6f) << e;

  // A parent that does not come before its child makes the child a root.
  parents[1] = 2;
  for (int j = 0; j < 3; j++) identity(ibm + 16 * j);
  computeSkeletonMatrices(s, poses, m);
  EXPECT_EQ(m[16 + 12], 0.0f);
  EXPECT_EQ(m[16 + 13], 1.0f);
}

}  // namespace
