// Quaternion products, rotation of vectors, slerp and vector helpers.
#include <gtest/gtest.h>

#include <cmath>

#include "math/Quaternion.h"
#include "math/vec2f.h"

namespace {

TEST(Quaternion, HamiltonProductAndRotation) {
  float h = std::sqrt(0.5f);
  Quaternion z90(0, 0, h, h);
  vec3f v(1, 0, 0);
  z90.applyRotation(v);
  EXPECT_NEAR(v.x, 0, 1e-6f);
  EXPECT_NEAR(v.y, 1, 1e-6f);

  // Two quarter turns make a half turn; a non-unit quaternion rotates the same way.
  Quaternion q = z90;
  q.multiplyWith(z90);
  EXPECT_NEAR(q.z, 1, 1e-6f);
  EXPECT_NEAR(q.w, 0, 1e-6f);
  Quaternion twice(0, 0, 2 * h, 2 * h);
  vec3f u(1, 0, 0);
  twice.applyRotation(u);
  EXPECT_NEAR(u.y, 2, 1e-5f);  // scaled by |q|: q (v,0) conj(q)/|q|

  // i * j = k, j * i = -k: the left operand is this.
  Quaternion i(1, 0, 0, 0);
  i.multiplyWith(Quaternion(0, 1, 0, 0));
  EXPECT_EQ(i, Quaternion(0, 0, 1, 0));
  Quaternion j(0, 1, 0, 0);
  j.multiplyWith(vec3f(1, 0, 0));
  EXPECT_EQ(j, Quaternion(0, 0, -1, 0));
}

TEST(Quaternion, SlerpEndsShortArcAndLinearBlend) {
  Quaternion a(0.1f, 0.2f, 0.3f, 0.927362f);
  Quaternion b(-0.5f, 0.5f, 0.5f, 0.5f);
  Quaternion s0 = Quaternion::slerp(a, b, 0.0f);
  Quaternion s1 = Quaternion::slerp(a, b, 1.0f);
  EXPECT_EQ(s0, a);
  EXPECT_EQ(s1, b);
  EXPECT_EQ(Quaternion::slerp(a, b, -3.0f), a);
  EXPECT_EQ(Quaternion::slerp(a, b, 7.0f), b);

  // Opposite hemispheres: the negated quarter turn is the same rotation, and the blend takes the short arc.
  float h = std::sqrt(0.5f);
  Quaternion mid = Quaternion::slerp(Quaternion(), Quaternion(0, 0, -h, -h), 0.5f);
  EXPECT_NEAR(mid.z, std::sin(3.14159265f / 8), 1e-6f);
  EXPECT_NEAR(mid.w, std::cos(3.14159265f / 8), 1e-6f);

  // Nearly equal inputs blend linearly.
  Quaternion c(0, 0, 0.001f, 0.9999995f);
  Quaternion l = Quaternion::slerp(Quaternion(), c, 0.25f);
  EXPECT_FLOAT_EQ(l.z, 0.25f * 0.001f);
  EXPECT_FLOAT_EQ(l.w, 0.75f + 0.25f * 0.9999995f);
}

TEST(Vectors, NormalizeCrossDotAndScalarOperators) {
  vec3f zero;
  zero.normalize();
  EXPECT_EQ(zero, vec3f(0, 0, 0));
  vec3f v(3, 0, 4);
  v.normalize();
  EXPECT_FLOAT_EQ(v.x, 0.6f);
  EXPECT_FLOAT_EQ(v.z, 0.8f);
  EXPECT_EQ(vec3f::crossProduct(vec3f(1, 0, 0), vec3f(0, 1, 0)), vec3f(0, 0, 1));
  EXPECT_EQ(vec3f::dotProduct(vec3f(1, 2, 3), vec3f(4, 5, 6)), 32.0f);
  EXPECT_EQ(2.0f * vec3f(1, 2, 3), vec3f(2, 4, 6));
  EXPECT_EQ(1.0f + vec3f(1, 2, 3), vec3f(2, 3, 4));
  EXPECT_EQ(2.0f * vec2f(1, 2), vec2f(2, 4));
  EXPECT_EQ(1.0f + vec2f(1, 2), vec2f(2, 3));
  vec3f w(1, 2, 3);
  w.scalarProduct(-1);
  EXPECT_EQ(w, vec3f(-1, -2, -3));
}

}  // namespace
