// Matrix products, inverses and the Transform round trip.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "math/Transform.h"
#include "math/matrixMath.h"

namespace {

// Element-wise check over a 4x4 matrix; callers pass eps 0 to demand exact equality.
void expectMatNear(const float* a, const float* b, float eps = 1e-5f) {
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(a[i], b[i], eps) << "element " << i;
}

// Matrices are column-major with the translation in elements 12 to 14. mulMat(t, s, out) gives
// t*s, so s acts first on a column vector: x = 1 becomes 2*1 + 5 = 7.
TEST(Matrix, ProductAppliesRightOperandFirstAndSafeFormAliases) {
  float t[16], s[16], out[16];
  identity(t);
  t[12] = 5.0f;  // translate x by 5
  identity(s);
  s[0] = 2.0f;  // scale x by 2
  mulMat(t, s, out);  // scale then translate: x -> 2x + 5
  float x = 1, y = 0, z = 0, w = 1;
  // Column vector product done by hand: out * (1, 0, 0, 1).
  float px = out[0] * x + out[4] * y + out[8] * z + out[12] * w;
  EXPECT_FLOAT_EQ(px, 7.0f);

  float m[16];
  std::memcpy(m, t, sizeof(m));
  // The output is also the left operand; mulMatSafe must still give exactly the product mulMat
  // wrote into a separate array.
  mulMatSafe(m, s, m);
  expectMatNear(m, out, 0.0f);
}

TEST(Matrix, InverseOfAffineAndSingular) {
  float m[16], inv[16], prod[16], id[16];
  identity(m);
  rotatef(m, 0.7f, 0.0f, 0.0f, 1.0f);
  translatef(m, 1.0f, -2.0f, 3.0f);
  // Doubling element 0 adds a non-uniform scale, so the inverse is not merely the transpose of the
  // rotation part.
  m[0] *= 2.0f;
  inverse(inv, m);
  mulMat(m, inv, prod);
  identity(id);
  expectMatNear(prod, id);

  // Output may alias the input.
  float copy[16];
  std::memcpy(copy, m, sizeof(copy));
  inverse(copy, copy);
  expectMatNear(copy, inv, 0.0f);

  float singular[16] = {0};
  singular[0] = 1.0f;
  float out[16];
  // Fills out with a byte pattern first, so an identity result can only come from inverse writing
  // it: a singular 4x4 input gives identity.
  std::memset(out, 0x7f, sizeof(out));
  inverse(out, singular);
  expectMatNear(out, id, 0.0f);
}

TEST(Matrix, Inverse3x3AndSingularLeavesOutput) {
  // Column c sits at 3c to 3c+2, so m[3] = 1 is row 0, column 1.
  float m[9] = {2, 0, 0, 1, 3, 0, 0, 0, 4};  // column-major
  float inv[9];
  inverse3x3(m, inv);
  // m * inv = I
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      float sum = 0;
      for (int k = 0; k < 3; ++k) sum += m[3 * k + r] * inv[3 * c + k];
      EXPECT_NEAR(sum, r == c ? 1.0f : 0.0f, 1e-6f);
    }
  // The second column is twice the first, so the determinant is zero; unlike the 4x4 inverse,
  // inverse3x3 then leaves every output element as it was.
  float singular[9] = {1, 2, 3, 2, 4, 6, 0, 0, 1};
  float out[9] = {9, 9, 9, 9, 9, 9, 9, 9, 9};
  inverse3x3(singular, out);
  for (float v : out) EXPECT_EQ(v, 9.0f);
}

TEST(Matrix, QuaternionBlockOnlyTouchesRotationPart) {
  float m[16];
  for (int i = 0; i < 16; ++i) m[i] = 100.0f + i;
  // The identity quaternion writes only the upper-left 3x3 block; elements 3, 7, 11 and 12 to 15
  // keep their 100+i values.
  quaternionToMatrix4x4(Quaternion(), m);
  const float expected[16] = {1, 0, 0, 103, 0, 1, 0, 107, 0, 0, 1, 111, 112, 113, 114, 115};
  expectMatNear(m, expected, 0.0f);
}

TEST(Matrix, HalfTurnsGiveAxisQuaternions) {
  struct Case {
    float diag[3];
    int axis;
  } cases[] = {{{1, -1, -1}, 0}, {{-1, 1, -1}, 1}, {{-1, -1, 1}, 2}};
  for (const Case& c : cases) {
    float m3[9] = {0};
    m3[0] = c.diag[0];
    m3[4] = c.diag[1];
    m3[8] = c.diag[2];
    Quaternion q;
    matrix3x3ToQuaternion(m3, &q);
    float v[3] = {q.x, q.y, q.z};
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(std::fabs(v[i]), i == c.axis ? 1.0f : 0.0f, 1e-6f);
    EXPECT_NEAR(q.w, 0.0f, 1e-6f);
  }
}

TEST(Matrix, RotatefMatchesQuaternionAndAppliesOnTheLeft) {
  float m[16];
  identity(m);
  m[12] = 1.0f;  // a translation already in m is rotated too, since R applies on the left
  // A quarter turn about z takes the stored translation (1, 0, 0) to (0, 1, 0).
  rotatefDegres(m, 90.0f, 0.0f, 0.0f, 1.0f);
  EXPECT_NEAR(m[12], 0.0f, 1e-6f);
  EXPECT_NEAR(m[13], 1.0f, 1e-6f);
  float q[16];
  identity(q);
  float h = std::sqrt(0.5f);
  quaternionToMatrix4x4(Quaternion(0, 0, h, h), q);
  // Only the rotation entries are compared with the matrix built from the quaternion.
  for (int i : {0, 1, 4, 5, 10}) EXPECT_NEAR(m[i], q[i], 1e-6f);
}

TEST(Matrix, ScaleAndVectorRowProducts) {
  float m[16];
  identity(m);
  m[0] = 3;
  m[5] = -4;  // a negative scale still has a positive length
  vec3f s;
  matrix4x4ToScale(m, &s);
  EXPECT_EQ(s, vec3f(3, 4, 1));

  float a[16];
  for (int i = 0; i < 16; ++i) a[i] = float(i);
  float x = 1, y = 2, z = 3;
  // Treats elements 0-3, 4-7 and 8-11 as rows, each fourth element added as translation: x = 0*1 +
  // 1*2 + 2*3 + 3 = 11.
  mulVectorMatrix(&x, &y, &z, a);
  EXPECT_FLOAT_EQ(x, 0 * 1 + 1 * 2 + 2 * 3 + 3);
  EXPECT_FLOAT_EQ(y, 4 * 1 + 5 * 2 + 6 * 3 + 7);
  EXPECT_FLOAT_EQ(z, 8 * 1 + 9 * 2 + 10 * 3 + 11);
  // Transposes in place, so elements 1 and 4 trade places.
  transpose(a);
  EXPECT_EQ(a[1], 4.0f);
  EXPECT_EQ(a[4], 1.0f);
}

TEST(Transform, ToMatrixThenFromMatrixRoundTrips) {
  Transform t;
  t.translation = vec3f(1, 2, 3);
  t.scale = vec3f(2, 0.5f, 3);
  float h = std::sqrt(0.5f);
  // Components are in x, y, z, w order, so this is a quarter turn about x.
  t.rotation = Quaternion(h, 0, 0, h);
  float m[16];
  identity(m);
  // toMatrix multiplies onto m rather than overwriting it, hence the identity start.
  t.toMatrix(m);
  Transform back;
  back.fromMatrix(m);
  EXPECT_NEAR(back.translation.x, 1, 1e-6f);
  EXPECT_NEAR(back.translation.z, 3, 1e-6f);
  EXPECT_NEAR(back.scale.x, 2, 1e-5f);
  EXPECT_NEAR(back.scale.y, 0.5f, 1e-5f);
  EXPECT_NEAR(back.scale.z, 3, 1e-5f);
  // The same rotation, possibly as the negated quaternion.
  EXPECT_NEAR(std::fabs(back.rotation.dotProductWith(t.rotation)), 1.0f, 1e-5f);
}

TEST(Transform, ToMatrixAppendsToParentAndZeroScaleStaysFinite) {
  float parent[16];
  identity(parent);
  parent[12] = 10.0f;
  Transform child;
  child.translation = vec3f(1, 0, 0);
  // Appending a translation of 1 to a parent already at 10 gives 11.
  child.toMatrix(parent);
  EXPECT_FLOAT_EQ(parent[12], 11.0f);

  float collapsed[16];
  identity(collapsed);
  // A zero first column gives scale.x 0; fromMatrix must still return a finite rotation rather
  // than dividing by that zero.
  collapsed[0] = 0.0f;
  Transform t;
  t.fromMatrix(collapsed);
  EXPECT_EQ(t.scale.x, 0.0f);
  EXPECT_TRUE(std::isfinite(t.rotation.x) && std::isfinite(t.rotation.w));
}

}  // namespace
