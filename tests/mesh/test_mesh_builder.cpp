// MeshBuilder layouts, editing, appending and face normals.
#include <gtest/gtest.h>

#include <cstdint>
#include <cmath>
#include <cstring>
#include <random>

#include "mesh/MeshBuilder.h"

namespace {

// Reinterprets the float's four bytes as an int32 through memcpy. Tests can then compare raw bit
// patterns, which matters for NaN patterns, since no NaN compares equal to itself as a float.
int32_t bitsOf(float f) {
  int32_t i;
  std::memcpy(&i, &f, 4);
  return i;
}

// Present attributes have an offset of zero or more. They must sit back to back in the order
// position, uv, color, normal, joint, weight, with widths 3, 2, 3, 3, 4, 4 floats. Absent
// attributes have a negative offset.
TEST(MeshLayout, AttributesTileEachVertex) {
  // Attributes follow each other without gaps in the fixed order and fill the vertex exactly.
  const int widths[6] = {3, 2, 3, 3, 4, 4};
  for (unsigned l = 0; l < Mesh::layoutCount; l++) {
    const int offsets[6] = {Mesh::positionPositionInLayout[l], Mesh::uvPositionInLayout[l],
                            Mesh::colorPositionInLayout[l],    Mesh::normalPositionInLayout[l],
                            Mesh::jointPositionInLayout[l],    Mesh::weightPositionInLayout[l]};
    int next = 0;
    unsigned fields = 0;
    for (int a = 0; a < 6; a++) {
      if (offsets[a] < 0) continue;
      EXPECT_EQ(offsets[a], next) << "layout " << l << " attribute " << a;
      next += widths[a];
      fields++;
    }
    EXPECT_EQ((unsigned)next, Mesh::vertexLayoutSizes[l]) << "layout " << l;
    EXPECT_EQ(fields, Mesh::vertexLayoutFieldCount[l]) << "layout " << l;
  }
  // 3 + 2 + 3 + 3 + 4 + 4 = 19 floats, which at 4 bytes each is 76 bytes per vertex.
  EXPECT_EQ(Mesh::vertexLayoutSizes[Mesh::POS_UV_COLOR_NORMAL_SKIN] * 4, 76u);
}

TEST(MeshBuilder, AddPointAndSettersWriteTheirSlots) {
  MeshBuilder b;
  EXPECT_EQ(b.vertexInputDesc, Mesh::POS_UV_COLOR_NORMAL);
  b.addPoint(1, 2, 3);
  b.addPoint(4, 5, 6);
  // The default layout holds 3 + 2 + 3 + 3 = 11 floats per vertex, so two points give 22 slots.
  ASSERT_EQ(b.vertexData.size(), 22u);
  EXPECT_EQ(b.getVertexCount(), 2u);
  b.setTexCoords(1, 0.5f, 0.25f);
  b.setColor(1, vec3f(0.1f, 0.2f, 0.3f));
  b.setNormal(1, 0, 1, 0);
  const float want[11] = {4, 5, 6, 0.5f, 0.25f, 0.1f, 0.2f, 0.3f, 0, 1, 0};
  // Vertex 1 starts at slot 11. Inside it, uv sits at 3..4, color at 5..7 and normal at 8..10.
  for (int s = 0; s < 11; s++) EXPECT_EQ(b.vertexData[11 + s], want[s]) << "slot " << s;
  // addPoint fills only the position, and the setters aimed at vertex 1 leave vertex 0's other
  // slots at zero.
  for (int s = 3; s < 11; s++) EXPECT_EQ(b.vertexData[s], 0.0f) << "new vertex slot " << s;
  // getNormal points into vertexData itself: 11 + 8 = 19.
  EXPECT_EQ(b.getNormal(1), b.vertexData.data() + 19);

  b.addIndice(0, 1, 1);
  b.addIndice(1, 0, 0);
  // The first argument is a triangle number, so triangle 1 covers entries 3..5 of the index array.
  b.setIndice(1, 7, 8, 9);
  EXPECT_EQ(b.indices, (std::vector<unsigned>{0, 1, 1, 7, 8, 9}));
  b.resizeIndexArray(7);
  EXPECT_EQ(b.indices.back(), 0u);
  // Each position is scaled by axis: (4, 5, 6) * (2, -1, 0.5) = (8, -5, 3).
  b.scaleModel(2, -1, 0.5f);
  EXPECT_EQ(b.getVertex(1)[0], 8.0f);
  EXPECT_EQ(b.getVertex(1)[1], -5.0f);
  EXPECT_EQ(b.getVertex(1)[2], 3.0f);
  EXPECT_EQ(b.getTexCoord(1)[0], 0.5f);  // scaling touches positions only
  b.reset();
  EXPECT_TRUE(b.vertexData.empty() && b.indices.empty());
  EXPECT_EQ(b.vertexInputDesc, Mesh::POS_UV_COLOR_NORMAL);
}

TEST(MeshBuilder, JointsKeepTheirIntegerBits) {
  MeshBuilder b;
  b.vertexInputDesc = Mesh::POS_UV_COLOR_NORMAL_SKIN;
  b.resizeVertexArray(2);
  // Joint ids are stored as integer bit patterns in float slots, not converted to floats.
  b.setJoint(1, vec4i(3, -1, 0, 255));
  b.setWeight(1, vec4f(0.5f, 0.25f, 0.25f, 0));
  // In the skinned layout vertex 1 starts at slot 19. Joints sit at offset 3 + 2 + 3 + 3 = 11,
  // weights at 15.
  const float* j = b.vertexData.data() + 19 + 11;
  EXPECT_EQ(bitsOf(j[0]), 3);
  // The integer 3 read as a float is a tiny denormal, not 3.0.
  EXPECT_NE(j[0], 3.0f);
  EXPECT_EQ(bitsOf(j[1]), -1);  // a NaN pattern as a float: must survive untouched
  EXPECT_EQ(bitsOf(j[3]), 255);
  EXPECT_EQ(b.vertexData[19 + 15], 0.5f);
  // Copies and appends move the slots unchanged.
  MeshBuilder copy = b;
  copy.append(b);
  // The copy holds 2 vertices plus 2 appended. Slot 19 * 3 + 12 is joint 1 of vertex 3, the
  // appended copy of vertex 1.
  EXPECT_EQ(bitsOf(copy.vertexData[19 * 3 + 12]), -1);
}

// The POS layout has 3 floats per vertex. Setters for attributes it lacks, and writes to vertices
// or triangles that don't exist, must change nothing.
TEST(MeshBuilder, WritesOutsideTheMeshOrLayoutAreIgnored) {
  MeshBuilder b;
  b.vertexInputDesc = Mesh::POS;
  b.addPoint(1, 2, 3);
  std::vector<float> before = b.vertexData;
  b.setTexCoords(0, 9, 9);
  b.setColor(0, 9, 9, 9);
  b.setNormal(0, 9, 9, 9);
  b.setJoint(0, vec4i(9, 9, 9, 9));
  b.setWeight(0, vec4f(9, 9, 9, 9));
  b.setPoint(1, 9, 9, 9);
  b.setPoint(-1, 9, 9, 9);
  b.setIndice(0, 1, 2, 3);  // no triangle yet
  EXPECT_EQ(b.vertexData, before);
  EXPECT_TRUE(b.indices.empty());
  EXPECT_EQ(b.getTexCoord(0), nullptr);
  EXPECT_EQ(b.getNormal(0), nullptr);
  EXPECT_EQ(b.getVertex(1), nullptr);
  b.computeNormalsFromFaces();  // no normals in this layout: nothing to write
  b.computeNormalsFromFacesNonSharedVertices();
  EXPECT_EQ(b.vertexData, before);
}

// Appended indices are shifted by the receiver's vertex count: with 3 vertices, {1, 0, 1} becomes
// {4, 3, 4}.
TEST(MeshBuilder, AppendRenumbersTheOtherTriangles) {
  MeshBuilder a, b;
  a.vertexInputDesc = b.vertexInputDesc = Mesh::POS;
  for (int i = 0; i < 3; i++) a.addPoint((float)i, 0, 0);
  a.addIndice(0, 1, 2);
  b.addPoint(7, 0, 0);
  b.addPoint(8, 0, 0);
  b.addIndice(1, 0, 1);
  a.append(b);
  EXPECT_EQ(a.indices, (std::vector<unsigned>{0, 1, 2, 4, 3, 4}));
  EXPECT_EQ(a.getVertexCount(), 5u);
  EXPECT_EQ(a.getVertex(4)[0], 8.0f);
  // A builder appended to itself doubles.
  b.append(b);
  EXPECT_EQ(b.indices, (std::vector<unsigned>{1, 0, 1, 3, 2, 3}));
  EXPECT_EQ(b.vertexData, (std::vector<float>{7, 0, 0, 8, 0, 0, 7, 0, 0, 8, 0, 0}));
}

// The builder keeps its default layout, which has normals. Indices are assigned directly, so
// malformed index lists can be built.
MeshBuilder triangleMesh(std::initializer_list<vec3f> points, std::initializer_list<unsigned> idx) {
  MeshBuilder b;
  for (const vec3f& p : points) b.addPoint(p.x, p.y, p.z);
  b.indices = idx;
  return b;
}

void expectNormal(MeshBuilder& b, unsigned v, float x, float y, float z) {
  const float* n = b.getNormal(v);
  EXPECT_NEAR(n[0], x, 1e-6f) << "vertex " << v;
  EXPECT_NEAR(n[1], y, 1e-6f) << "vertex " << v;
  EXPECT_NEAR(n[2], z, 1e-6f) << "vertex " << v;
}

TEST(MeshNormals, SmoothNormalsAverageUnitFaceNormals) {
  // Two triangles folded along the edge 0-1: one facing +z, one facing +y; the shared vertices get the
  // bisector, the others their own face's normal, a double-named vertex counts once.
  MeshBuilder b = triangleMesh({{0, 0, 0}, {1, 0, 0}, {0, 5, 0}, {0, 0, -3}, {9, 9, 9}}, {0, 1, 2, 0, 1, 3});
  b.computeNormalsFromFaces();
  float h = std::sqrt(0.5f);
  expectNormal(b, 0, 0, h, h);
  expectNormal(b, 1, 0, h, h);
  expectNormal(b, 2, 0, 0, 1);
  expectNormal(b, 3, 0, 1, 0);
  expectNormal(b, 4, 0, 0, 1);  // used by no triangle

  // Triangle {0, 0, 1} has B - A = 0, so its face normal is zero and stays zero. Vertex 2 is
  // unused and gets (0, 0, 1).
  MeshBuilder twice = triangleMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 0, 1});
  twice.computeNormalsFromFaces();  // degenerate: the zero vector
  expectNormal(twice, 0, 0, 0, 0);
  expectNormal(twice, 2, 0, 0, 1);
}

// The per-vertex scan over all triangles, written out plainly, to compare against the builder's.
void referenceNormals(MeshBuilder& b, std::vector<vec3f>* out) {
  unsigned n = b.getVertexCount();
  for (unsigned v = 0; v < n; v++) {
    bool any = false;
    vec3f sum;
    // Each triangle adds once to each vertex it names, even a vertex it names twice.
    for (size_t k = 0; k < b.indices.size(); k += 3) {
      unsigned a = b.indices[k], c = b.indices[k + 1], d = b.indices[k + 2];
      if (a != v && c != v && d != v) continue;
      vec3f A(b.getVertex(a)[0], b.getVertex(a)[1], b.getVertex(a)[2]);
      vec3f B(b.getVertex(c)[0], b.getVertex(c)[1], b.getVertex(c)[2]);
      vec3f C(b.getVertex(d)[0], b.getVertex(d)[1], b.getVertex(d)[2]);
      // Must use the same edge order as the builder, or the bitwise comparison fails.
      vec3f f = vec3f::crossProduct(B - A, C - B);
      if (f.lengthSquared() != 0) f.normalize();
      if (any) {
        sum = sum + f;
      } else {
        // Assigning rather than adding to a zero start keeps the sign of -0 components, which 0 +
        // (-0) = +0 would lose.
        sum = f;
        any = true;
      }
    }
    // A vertex in no triangle gets (0, 0, 1). A sum that cancels to zero is left at zero, not
    // divided by zero.
    if (!any) sum = vec3f(0, 0, 1);
    else if (sum.lengthSquared() != 0) sum.normalize();
    out->push_back(sum);
  }
}

TEST(MeshNormals, SmoothNormalsMatchThePerVertexScanBitForBit) {
  // A fixed seed keeps the random mesh the same on every run.
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> coord(-2, 2);
  MeshBuilder b;
  for (int i = 0; i < 40; i++) b.addPoint(coord(rng), coord(rng), (i % 5 == 0) ? 0.0f : coord(rng));
  for (int t = 0; t < 120; t++) {
    // Every ninth triangle repeats vertex a, which makes it degenerate.
    unsigned a = rng() % 35, c = rng() % 35, d = (t % 9 == 0) ? a : rng() % 35;  // vertices 35..39 unused
    b.addIndice((int)a, (int)c, (int)d);
  }
  std::vector<vec3f> want;
  referenceNormals(b, &want);
  b.computeNormalsFromFaces();
  for (unsigned v = 0; v < b.getVertexCount(); v++) {
    const float* n = b.getNormal(v);
    EXPECT_EQ(bitsOf(n[0]), bitsOf(want[v].x)) << "vertex " << v;
    EXPECT_EQ(bitsOf(n[1]), bitsOf(want[v].y)) << "vertex " << v;
    EXPECT_EQ(bitsOf(n[2]), bitsOf(want[v].z)) << "vertex " << v;
  }
}

TEST(MeshNormals, FlatNormalsLastTriangleWins) {
  MeshBuilder b = triangleMesh({{0, 0, 0}, {1, 0, 0}, {0, 2, 0}, {0, 0, -3}}, {0, 1, 2, 0, 1, 3});
  // Each triangle overwrites its three vertices' normals. Vertices 0 and 1 keep the second
  // triangle's (0, 1, 0).
  b.computeNormalsFromFacesNonSharedVertices();
  expectNormal(b, 2, 0, 0, 1);
  expectNormal(b, 0, 0, 1, 0);
  expectNormal(b, 1, 0, 1, 0);

  // Triangles naming a vertex the mesh lacks, or cut short, are skipped rather than read past the end.
  MeshBuilder bad = triangleMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 7, 0, 1, 2, 0});
  bad.computeNormalsFromFaces();
  expectNormal(bad, 0, 0, 0, 1);
  bad.computeNormalsFromFacesNonSharedVertices();
  expectNormal(bad, 2, 0, 0, 1);
}

}  // namespace
