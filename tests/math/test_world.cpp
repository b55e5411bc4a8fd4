// World: projections, look-at, appended view transforms and frustum tests.
#include <gtest/gtest.h>

#include <cmath>

#include "math/World.h"
#include "math/matrixMath.h"

namespace {

TEST(World, OrthographicWritesItsSixElements) {
  World w;
  w.loadIdentityProjection();
  w.orthographicProjection(0, 1280, 0, 720, -2, 10);
  const float* p = w.getProjMat();
  EXPECT_FLOAT_EQ(p[0], 1.0f / 640);
  EXPECT_FLOAT_EQ(p[5], 1.0f / 360);
  EXPECT_FLOAT_EQ(p[10], -1.0f / 6);
  EXPECT_FLOAT_EQ(p[12], -1);
  EXPECT_FLOAT_EQ(p[13], -1);
  EXPECT_FLOAT_EQ(p[14], 1.0f / 6);
  EXPECT_FLOAT_EQ(p[15], 1);
  EXPECT_EQ(p[1], 0.0f);
}

TEST(World, PerspectiveAndItsRefusals) {
  World w;
  w.loadIdentityProjection();
  w.perspectiveProjection(90, 2, 1, 3);
  EXPECT_NEAR(w.projMat[0], 0.5f, 1e-6f);
  EXPECT_NEAR(w.projMat[5], 1.0f, 1e-6f);
  EXPECT_FLOAT_EQ(w.projMat[10], -2.0f);
  EXPECT_EQ(w.projMat[11], -1.0f);
  EXPECT_FLOAT_EQ(w.projMat[14], -3.0f);
  EXPECT_EQ(w.projMat[15], 0.0f);

  struct Case {
    float fovy, aspect, n, f;
  } refused[] = {{90, 0, 1, 3}, {90, 1, 2, 2}, {0, 1, 1, 3}};
  for (const Case& c : refused) {
    World v;
    v.loadIdentityProjection();
    v.perspectiveProjection(c.fovy, c.aspect, c.n, c.f);
    float id[16];
    identity(id);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(v.projMat[i], id[i]);
  }
}

TEST(World, GameCameraLooksDownZAndMapsTheFieldPlane) {
  World w;
  w.lookAt(vec3f(-0.5f, -0.5f, 22), vec3f(-0.5f, -0.5f, 0), vec3f(0, 1, 0));
  vec3f f = w.getForward();
  EXPECT_NEAR(f.z, -1, 1e-6f);
  EXPECT_NEAR(w.getUp().y, 1, 1e-6f);
  // The point (x, y, 0) lands at eye-space (x + 0.5, y + 0.5, -22).
  // mulVector4Matrix takes a row vector, so the transpose gives M p.
  float t[16];
  for (int i = 0; i < 16; ++i) t[i] = w.mvMat[i];
  transpose(t);
  float px = 2, py = 3, pz = 0, pw = 1;
  mulVector4Matrix(px, py, pz, pw, t);
  EXPECT_NEAR(px, 2.5f, 1e-5f);
  EXPECT_NEAR(py, 3.5f, 1e-5f);
  EXPECT_NEAR(pz, -22.0f, 1e-5f);
}

TEST(World, LookAtWithParallelUpHasZeroRowsAndReplacesTheView) {
  World w;
  w.loadIdentityModelView();
  w.translate(5, 0, 0);
  w.lookAt(vec3f(0, 0, 0), vec3f(0, 0, -1), vec3f(0, 0, 1));
  for (float v : w.mvMat) EXPECT_TRUE(std::isfinite(v));
  EXPECT_EQ(w.mvMat[0], 0.0f);  // S is zero
  EXPECT_EQ(w.mvMat[1], 0.0f);  // U is zero
  EXPECT_EQ(w.mvMat[10], 1.0f);  // -F
  EXPECT_EQ(w.mvMat[12], 0.0f);  // the earlier translation is gone
}

TEST(World, AppendedRotationsMatchTheirMatrices) {
  World a, b;
  a.loadIdentityModelView();
  a.translate(1, 2, 3);
  a.rotZ(0.5f);
  b.loadIdentityModelView();
  b.translate(1, 2, 3);
  b.rotation(0.5f, 0, 0, 1);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(a.mvMat[i], b.mvMat[i], 1e-6f);
  // Appended on the right: the translation column is untouched by the rotation.
  EXPECT_FLOAT_EQ(a.mvMat[12], 1);
  World c;
  c.loadIdentityModelView();
  c.rotationDegrees(90, 1, 0, 0);
  World d;
  d.loadIdentityModelView();
  d.rotX(1.5707963f);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(c.mvMat[i], d.mvMat[i], 1e-6f);
  World e;
  e.loadIdentityModelView();
  e.rotY(1.5707963f);
  EXPECT_NEAR(e.mvMat[8], 1, 1e-6f);  // row 0 = (c, 0, s)
}

TEST(World, FrustumBoundariesPointInsideSphereTouchingOutside) {
  World w;
  w.loadIdentityModelView();
  w.loadIdentityProjection();
  w.orthographicProjection(-10, 10, -10, 10, 1, 100);
  w.updateFrustum();
  EXPECT_TRUE(w.PointInFrustum(10, 0, 0));    // exactly on the right plane
  EXPECT_FALSE(w.PointInFrustum(10.5f, 0, 0));
  EXPECT_TRUE(w.sphereInFrustum(11.5f, 0, 0, 2));
  EXPECT_FALSE(w.sphereInFrustum(12, 0, 0, 2));  // touches the right plane from outside
  for (int p = 0; p < 6; ++p) {
    float len = std::sqrt(w.frustum[p][0] * w.frustum[p][0] + w.frustum[p][1] * w.frustum[p][1] +
                          w.frustum[p][2] * w.frustum[p][2]);
    EXPECT_NEAR(len, 1, 1e-6f);
  }
  // Left plane first: it faces +x.
  EXPECT_NEAR(w.frustum[0][0], 1, 1e-6f);
}

}  // namespace
