// rayThroughMesh: two-sided hits, misses, bounds and the placement of the mesh.
#include <gtest/gtest.h>

#include <cmath>

#include "mesh/MeshBuilder.h"

namespace {

// A right triangle in the z = 0 plane with unit legs along x and y.
MeshBuilder unitTriangle() {
  MeshBuilder b;
  b.vertexInputDesc = Mesh::POS_UV;
  b.addPoint(0, 0, 0);
  b.addPoint(1, 0, 0);
  b.addPoint(0, 1, 0);
  b.addIndice(0, 1, 2);
  return b;
}

const vec3f kZero(0, 0, 0);
const vec3f kOne(1, 1, 1);
// Zero offset, unit scale and a default Quaternion are the placement these tests use for an
// unmoved mesh.
const Quaternion kIdentity;

TEST(MeshRay, HitsAndMissesTheUnplacedTriangle) {
  MeshBuilder b = unitTriangle();
  struct Case {
    const char* what;
    vec3f origin, direction;
    bool hit;
    float distance;
  } cases[] = {
      {"straight down", {0.25f, 0.25f, 1}, {0, 0, -1}, true, 1},
      {"pointing away", {0.25f, 0.25f, 1}, {0, 0, 1}, false, -1},
      {"from behind: both faces count", {0.25f, 0.25f, -2}, {0, 0, 1}, true, 2},
      {"on the edge u + w = 1", {0.5f, 0.5f, 1}, {0, 0, -1}, true, 1},
      {"on a corner", {0, 0, 1}, {0, 0, -1}, true, 1},
      {"just outside the edge", {0.5f, 0.5001f, 1}, {0, 0, -1}, false, -1},
      {"starting on the surface", {0.25f, 0.25f, 0}, {0, 0, -1}, false, -1},
      {"parallel to the plane", {-1, 0.25f, 0}, {1, 0, 0}, false, -1},
      {"unnormalised direction", {0.25f, 0.25f, 1}, {0, 0, -4}, true, 0.25f},
      {"slanted", {0, 0, 1}, {0.25f, 0.25f, -1}, true, 1},
  };
  // d starts at 123 to show that every call overwrites it, with -1 on a miss. The distance is
  // counted in units of the direction vector, so (0, 0, -4) reaches the plane at 0.25.
  for (const Case& c : cases) {
    float d = 123;
    EXPECT_EQ(b.rayThroughMesh(c.origin, c.direction, kZero, kOne, kIdentity, &d), c.hit) << c.what;
    EXPECT_FLOAT_EQ(d, c.distance) << c.what;
  }
  MeshBuilder empty;
  float d = 123;
  EXPECT_FALSE(empty.rayThroughMesh(vec3f(0, 0, 1), vec3f(0, 0, -1), kZero, kOne, kIdentity, &d));
  EXPECT_EQ(d, -1.0f);
}

TEST(MeshRay, NearestTriangleInFrontWins) {
  MeshBuilder b = unitTriangle();
  MeshBuilder lower = unitTriangle();
  // Scaling z by 0 and then setting z to -3 gives a second triangle below the first.
  lower.scaleModel(1, 1, 0);
  for (unsigned i = 0; i < 3; i++) lower.getVertex(i)[2] = -3;
  b.append(lower);
  float d;
  EXPECT_TRUE(b.rayThroughMesh(vec3f(0.25f, 0.25f, 1), vec3f(0, 0, -1), kZero, kOne, kIdentity, &d));
  EXPECT_FLOAT_EQ(d, 1);
  // From z = -1 the upper triangle lies behind the ray at -1, so the lower one at z = -3 answers
  // with 2.
  EXPECT_TRUE(b.rayThroughMesh(vec3f(0.25f, 0.25f, -1), vec3f(0, 0, -1), kZero, kOne, kIdentity, &d));
  EXPECT_FLOAT_EQ(d, 2);
  // Hits at 1e7 or farther are ignored.
  EXPECT_FALSE(b.rayThroughMesh(vec3f(0.25f, 0.25f, 2e7f), vec3f(0, 0, -1), kZero, kOne, kIdentity, &d));
  EXPECT_EQ(d, -1.0f);
}

// Scale (2, 2, 1) gives corners (0,0), (2,0), (0,2). A quarter turn maps (x, y) to (-y, x), giving
// (0,0), (0,2), (-2,0). The move by (10, 0, -3) gives the corners below, so from z = 1 the
// distance is 4.
TEST(MeshRay, MeshIsScaledThenRotatedThenMoved) {
  MeshBuilder b = unitTriangle();
  float h = std::sqrt(0.5f);
  Quaternion z90(0, 0, h, h);
  // Scaled by 2, turned a quarter about z and moved to (10, 0, -3): corners (10, 0), (10, 2), (8, 0).
  vec3f pos(10, 0, -3), scale(2, 2, 1);
  float d;
  EXPECT_TRUE(b.rayThroughMesh(vec3f(9.5f, 0.5f, 1), vec3f(0, 0, -1), pos, scale, z90, &d));
  EXPECT_NEAR(d, 4, 1e-5f);
  EXPECT_TRUE(b.rayThroughMesh(vec3f(9.9f, 1.8f, 1), vec3f(0, 0, -1), pos, scale, z90, &d));
  // Relative to (10, 0) the point is (-1.5, 1.6), and 1.5 + 1.6 > 2 puts it outside the
  // hypotenuse.
  EXPECT_FALSE(b.rayThroughMesh(vec3f(8.5f, 1.6f, 1), vec3f(0, 0, -1), pos, scale, z90, &d));
  EXPECT_FALSE(b.rayThroughMesh(vec3f(10.5f, 0.5f, 1), vec3f(0, 0, -1), pos, scale, z90, &d));  // unrotated spot
  EXPECT_FALSE(b.rayThroughMesh(vec3f(0.25f, 0.25f, 1), vec3f(0, 0, -1), pos, scale, z90, &d));  // unmoved spot

  // A quarter turn about x stands the triangle up in the x-z plane.
  Quaternion x90(h, 0, 0, h);
  // The quarter turn maps (x, y, 0) to (x, 0, y), so the ray going down y meets the triangle at 5.
  EXPECT_TRUE(b.rayThroughMesh(vec3f(0.25f, 5, 0.25f), vec3f(0, -1, 0), kZero, kOne, x90, &d));
  EXPECT_NEAR(d, 5, 1e-5f);
  // This ray keeps y = 0.25 and runs parallel to the upright triangle.
  EXPECT_FALSE(b.rayThroughMesh(vec3f(0.25f, 0.25f, 1), vec3f(0, 0, -1), kZero, kOne, x90, &d));
}

TEST(MeshRay, TrianglesOutsideTheMeshAreSkipped) {
  MeshBuilder b = unitTriangle();
  // Vertex 9 doesn't exist and the last two indices don't form a triangle, so nothing can be hit.
  b.indices = {0, 1, 9, 0, 1};  // one triangle naming a missing vertex, then a cut-short one
  float d;
  EXPECT_FALSE(b.rayThroughMesh(vec3f(0.25f, 0.25f, 1), vec3f(0, 0, -1), kZero, kOne, kIdentity, &d));
  EXPECT_EQ(d, -1.0f);
}

TEST(MeshRay, SharedDiagonalOfAPlacedQuadIsNeverMissed) {
  // The game's cell quad: two triangles split along the diagonal (0,0)-(1,1), placed per cell.
  MeshBuilder quad;
  quad.vertexInputDesc = Mesh::POS;
  quad.addPoint(0, 0, 0);
  quad.addPoint(1, 0, 0);
  quad.addPoint(1, 1, 0);
  quad.addPoint(0, 1, 0);
  quad.addIndice(0, 1, 2);
  quad.addIndice(0, 2, 3);
  // Rays from the game's camera eye through points on each cell's diagonal.
  const vec3f eye(-0.5f, -0.5f, 22.0f);
  int misses = 0;
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 21; ++x)
      for (float f : {0.1f, 0.25f, 0.5f, 0.75f, 0.9f}) {
        // Each cell's quad is placed at (x - 0.5, y - 0.5), and f walks along its diagonal.
        vec3f target(x - 0.5f + f, y - 0.5f + f, 0.0f);
        vec3f direction = target - eye;
        float length = direction.length();
        direction.normalize();
        float d;
        // The direction is unit length, so a hit must report the straight-line distance to the
        // target within 1e-3.
        if (!quad.rayThroughMesh(eye, direction, vec3f(x - 0.5f, y - 0.5f, 0), kOne, kIdentity, &d) ||
            std::fabs(d - length) > 1e-3f)
          ++misses;
      }
  EXPECT_EQ(misses, 0);
}

}  // namespace
