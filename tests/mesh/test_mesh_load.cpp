// Loading meshes from files: dispatch by name, the .mesh and JSON formats, loadOffseted and the
// refusal of malformed files (fixtures are written into a fresh temporary folder).
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mesh/MeshBuilder.h"

namespace {

class MeshFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "ef-mesh-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::string write(const std::string& name, const std::string& bytes) {
    std::string path = dir + "/" + name;
    std::ofstream(path, std::ios::binary).write(bytes.data(), (std::streamsize)bytes.size());
    return path;
  }
  std::string dir;
};

void put32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; i++) s.push_back((char)((v >> (8 * i)) & 0xFF));
}

std::string meshHeader(uint16_t layout, uint32_t vertexCount, uint32_t indexCount) {
  std::string s;
  s.push_back((char)(layout & 0xFF));
  s.push_back((char)(layout >> 8));
  put32(s, vertexCount);
  put32(s, indexCount);
  return s;
}

std::string meshFile(uint16_t layout, uint32_t vertexCount, const std::vector<float>& slots,
                     const std::vector<uint32_t>& idx) {
  std::string s = meshHeader(layout, vertexCount, (uint32_t)idx.size());
  s.append((const char*)slots.data(), slots.size() * 4);
  for (uint32_t i : idx) put32(s, i);
  return s;
}

// The game's quad: layout POS_UV, 4 vertices, 2 triangles.
const std::vector<float> quadSlots = {-0.5f, -0.5f, 0, 0, 0, 0.5f, -0.5f, 0, 1, 0,
                                      0.5f,  0.5f,  0, 1, 1, -0.5f, 0.5f, 0, 0, 1};
const std::vector<uint32_t> quadIndices = {0, 1, 2, 0, 2, 3};

// A builder with recognisable contents, to show that a refused load leaves it alone.
MeshBuilder sentinel() {
  MeshBuilder b;
  b.vertexInputDesc = Mesh::POS;
  b.addPoint(7, 8, 9);
  b.addIndice(0, 0, 0);
  return b;
}

void expectSame(const MeshBuilder& a, const MeshBuilder& b) {
  EXPECT_EQ(a.vertexInputDesc, b.vertexInputDesc);
  EXPECT_EQ(a.vertexData, b.vertexData);
  EXPECT_EQ(a.indices, b.indices);
}

TEST_F(MeshFiles, MeshFileIsTheMemoryImage) {
  std::string bytes = meshFile(2, 4, quadSlots, quadIndices);
  ASSERT_EQ(bytes.size(), 114u);
  MeshBuilder b(write("quad.mesh", bytes).c_str());
  EXPECT_EQ(b.vertexInputDesc, Mesh::POS_UV);
  EXPECT_EQ(b.getVertexCount(), 4u);
  EXPECT_EQ(b.vertexData, quadSlots);
  EXPECT_EQ(b.indices, (std::vector<unsigned>(quadIndices.begin(), quadIndices.end())));

  // Trailing bytes are ignored; an empty mesh is a mesh.
  MeshBuilder t = sentinel();
  EXPECT_TRUE(t.loadMESH(write("tail.mesh", bytes + "trailing").c_str()));
  EXPECT_EQ(t.vertexData, quadSlots);
  EXPECT_TRUE(t.loadMESH(write("empty.mesh", meshHeader(3, 0, 0)).c_str()));
  EXPECT_EQ(t.getVertexCount(), 0u);
  EXPECT_TRUE(t.indices.empty());
}

TEST_F(MeshFiles, MeshFileKeepsJointBits) {
  std::vector<float> slots(19, 0.25f);
  const int32_t joints[4] = {3, -1, 0x7FC00001, 65535};  // -1 and 0x7FC00001 are NaN patterns as floats
  std::memcpy(&slots[11], joints, sizeof(joints));
  MeshBuilder b;
  ASSERT_TRUE(b.loadMESH(write("skin.mesh", meshFile(4, 1, slots, {})).c_str()));
  EXPECT_EQ(b.vertexInputDesc, Mesh::POS_UV_COLOR_NORMAL_SKIN);
  EXPECT_EQ(std::memcmp(b.vertexData.data(), slots.data(), 19 * 4), 0);
}

TEST_F(MeshFiles, MalformedMeshFilesAreRefused) {
  std::string quad = meshFile(2, 4, quadSlots, quadIndices);
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty file", ""},
      {"header cut short", quad.substr(0, 9)},
      {"layout 6", meshFile(6, 4, quadSlots, quadIndices)},
      {"layout 0xFFFF", meshFile(0xFFFF, 4, quadSlots, quadIndices)},
      {"vertex data cut short", quad.substr(0, 10 + 60)},
      {"index data cut short", quad.substr(0, 113)},
      {"vertex count far beyond the file", meshHeader(0, 0xFFFFFFFFu, 0) + std::string(64, '\0')},
      // 0x40000000 vertices of 20 bytes wrap to 0 bytes in 32 bits.
      {"vertex bytes wrapping 32 bits", meshHeader(2, 0x40000000u, 0)},
      {"index bytes wrapping 32 bits", meshHeader(3, 0, 0xC0000000u)},
      {"index count not a multiple of 3", meshFile(2, 4, quadSlots, {0, 1, 2, 3})},
      {"index equal to the vertex count", meshFile(2, 4, quadSlots, {0, 1, 4})},
      {"index with all bits set", meshFile(2, 4, quadSlots, {0xFFFFFFFFu, 1, 2})},
      {"indices but no vertices", meshFile(3, 0, {}, {0, 0, 0})},
  };
  for (const Case& c : cases) {
    MeshBuilder b = sentinel();
    EXPECT_FALSE(b.loadMESH(write("bad.mesh", c.bytes).c_str())) << c.what;
    expectSame(b, sentinel());
  }
  MeshBuilder b = sentinel();
  EXPECT_FALSE(b.loadMESH((dir + "/missing.mesh").c_str()));
  EXPECT_FALSE(b.loadMESH(dir.c_str()));  // a folder
  EXPECT_FALSE(b.loadMESH(nullptr));
  expectSame(b, sentinel());
}

const char* kTriangleJson = R"({"model": {
  "vertices": [{"x": 0, "y": 0, "z": 0}, {"x": 1, "y": 0, "z": 0}, {"x": 0, "y": 1, "z": 0}, {"x": 5, "y": 5}],
  "uvs": [{"u": 0.5, "v": 0.25}, {"u": 1, "v": 0}, {"u": 0, "v": 1}],
  "colors": [{"r": 1, "g": 0.5, "b": 0.25}],
  "indices": [{"a": 0, "b": 1, "c": 2}]}})";

TEST_F(MeshFiles, LoadDispatchesOnTheFirstKnownExtension) {
  MeshBuilder b;
  EXPECT_TRUE(b.load(write("a.json.mesh", kTriangleJson).c_str()));  // read as JSON, not as .mesh
  EXPECT_EQ(b.getVertexCount(), 4u);
  EXPECT_EQ(b.indices.size(), 3u);

  MeshBuilder m = sentinel();
  EXPECT_FALSE(m.load(write("model.obj", "v 0 0 0\n").c_str()));
  EXPECT_FALSE(m.load(nullptr));
  m.load((dir + "/missing.glb").c_str());
  m.load((dir + "/missing.gltf").c_str());
  expectSame(m, sentinel());
}

TEST_F(MeshFiles, JsonMeshGetsFaceNormals) {
  MeshBuilder b;
  ASSERT_TRUE(b.loadJSON(write("tri.json", kTriangleJson).c_str()));
  ASSERT_EQ(b.vertexInputDesc, Mesh::POS_UV_COLOR_NORMAL);
  EXPECT_EQ(b.getVertex(3)[2], 0.0f);  // missing "z"
  EXPECT_EQ(b.getTexCoord(0)[1], 0.25f);
  EXPECT_EQ(b.getColor(0)[2], 0.25f);
  EXPECT_EQ(b.getColor(1)[0], 0.0f);  // no entry: 0
  for (unsigned v = 0; v < 4; v++) {  // vertex 3 is in no triangle: (0, 0, 1) as well
    EXPECT_EQ(b.getNormal(v)[0], 0.0f);
    EXPECT_EQ(b.getNormal(v)[1], 0.0f);
    EXPECT_EQ(b.getNormal(v)[2], 1.0f);
  }

  // The same triangle with both windings: the face normals cancel.
  ASSERT_TRUE(b.loadJSON(write("both.json", R"({"model": {
      "vertices": [{"x": 0, "y": 0}, {"x": 1, "y": 0}, {"x": 0, "y": 1}],
      "indices": [{"a": 0, "b": 1, "c": 2}, {"a": 0, "b": 2, "c": 1}]}})")
                               .c_str()));
  for (unsigned v = 0; v < 3; v++) {
    EXPECT_EQ(b.getNormal(v)[0], 0.0f);
    EXPECT_EQ(b.getNormal(v)[1], 0.0f);
    EXPECT_EQ(b.getNormal(v)[2], 0.0f);
  }
}

TEST_F(MeshFiles, JsonMeshFollowsTheBuilderLayout) {
  // Loose entries: extra attribute entries, non-object entries and non-number members read as 0.
  std::string path = write("loose.json", R"({"model": {
    "vertices": [{"x": 1, "y": 2}, {"x": "a", "y": null, "z": 3.5}, 7],
    "uvs": [{"u": 0.5, "v": 0.25}, [], {"u": 1}, {"u": 9, "v": 9}, {"u": 9, "v": 9}],
    "colors": [{"r": 1, "g": 0.5, "b": 0.25}, {"r": true}, {"r": 1}, {"r": 9}],
    "indices": [{"a": 0, "b": 1, "c": 2}]}})");
  for (unsigned l = 0; l < Mesh::layoutCount; l++) {
    MeshBuilder b;
    b.vertexInputDesc = (Mesh::VertexInputDesc)l;
    b.resizeVertexArray(6);  // stale contents must not leak into the loaded mesh
    for (float& f : b.vertexData) f = 42;
    ASSERT_TRUE(b.loadJSON(path.c_str())) << "layout " << l;
    ASSERT_EQ(b.vertexData.size(), 3u * Mesh::vertexLayoutSizes[l]) << "layout " << l;
    std::vector<float> want(3 * Mesh::vertexLayoutSizes[l], 0.0f);
    float* v0 = want.data();
    float* v2 = want.data() + 2 * Mesh::vertexLayoutSizes[l];
    v0[0] = 1, v0[1] = 2;
    want[Mesh::vertexLayoutSizes[l] + 2] = 3.5f;
    if (int uv = Mesh::uvPositionInLayout[l]; uv >= 0) v0[uv] = 0.5f, v0[uv + 1] = 0.25f, v2[uv] = 1;
    if (int c = Mesh::colorPositionInLayout[l]; c >= 0) v0[c] = 1, v0[c + 1] = 0.5f, v0[c + 2] = 0.25f, v2[c] = 1;
    if (int n = Mesh::normalPositionInLayout[l]; n >= 0) {
      // Vertex 0 is (1, 2, 0), 1 is (0, 0, 3.5), 2 the origin: one face normal for all three.
      vec3f f = vec3f::crossProduct(vec3f(-1, -2, 3.5f), vec3f(0, 0, -3.5f));
      f.normalize();
      f.normalize();  // the face normal, then the vertex's sum of one face normal
      for (int k = 0; k < 3; k++) {
        float* v = want.data() + k * Mesh::vertexLayoutSizes[l] + n;
        v[0] = f.x, v[1] = f.y, v[2] = f.z;
      }
    }
    EXPECT_EQ(b.vertexData, want) << "layout " << l;
    EXPECT_EQ(b.indices, (std::vector<unsigned>{0, 1, 2})) << "layout " << l;
  }

  // Normals given by the file are taken as they stand, extra ones ignored.
  MeshBuilder b;
  b.vertexInputDesc = Mesh::POS_UV_NORMAL;
  ASSERT_TRUE(b.loadJSON(write("normals.json", R"({"model": {"vertices": [{"x": 1}],
      "normals": [{"x": 0, "y": -1, "z": 0}, {"x": 9, "y": 9, "z": 9}], "indices": []}})")
                             .c_str()));
  EXPECT_EQ(b.vertexData, (std::vector<float>{1, 0, 0, 0, 0, 0, -1, 0}));
}

TEST_F(MeshFiles, JsonWithoutAModelLoadsNothing) {
  std::string deep(100000, '[');
  const std::string texts[] = {"", "{", "not json", "[1, 2]", R"({"model": 5})", R"({"other": {}})", deep};
  for (const std::string& text : texts) {
    MeshBuilder b = sentinel();
    EXPECT_TRUE(b.loadJSON(write("nothing.json", text).c_str())) << text.substr(0, 20);
    expectSame(b, sentinel());
  }
  // Anything after the root value is ignored.
  MeshBuilder b = sentinel();
  std::string tail = std::string(R"({"model": {"vertices": [{"x": 1}]}} trailing)") + '\0' + "{";
  EXPECT_TRUE(b.loadJSON(write("tail.json", tail).c_str()));
  EXPECT_EQ(b.vertexData, (std::vector<float>{1, 0, 0}));
}

TEST_F(MeshFiles, JsonWithBadIndicesIsRefused) {
  const char* cases[] = {
      R"({"a": 0, "b": 1, "c": 3})",            // not below the vertex count
      R"({"a": -1, "b": 1, "c": 2})",           // negative
      R"({"a": 0, "b": 1.5, "c": 2})",          // not an integer
      R"({"a": 0, "b": 4294967296, "c": 2})",   // beyond 32 bits
      R"({"a": 0, "b": 1, "c": 2147483648})",   // beyond a signed 32-bit integer
  };
  for (const char* triangle : cases) {
    std::string text = std::string(R"({"model": {"vertices": [{}, {}, {}], "indices": [{"a": 0, "b": 1, "c": 2}, )") +
                       triangle + "]}}";
    MeshBuilder b = sentinel();
    EXPECT_FALSE(b.loadJSON(write("bad.json", text).c_str())) << triangle;
    expectSame(b, sentinel());
  }
  MeshBuilder b = sentinel();
  EXPECT_FALSE(b.loadJSON(write("novertices.json", R"({"model": {"indices": [{}]}})").c_str()));
  EXPECT_FALSE(b.loadJSON((dir + "/missing.json").c_str()));
  EXPECT_FALSE(b.loadJSON(dir.c_str()));
  expectSame(b, sentinel());
}

// The path versions hand the file's bytes to the memory versions: both give the same mesh. Each cut
// of the bytes is its own allocation, so AddressSanitizer sees a read past the end given; a cut .mesh
// is refused, a cut JSON text (no terminating zero) does not parse and loads nothing.
TEST_F(MeshFiles, FromBytesMatchesTheFileAndStopsAtTheGivenEnd) {
  const std::string quad = meshFile(2, 4, quadSlots, quadIndices);
  const std::string json = kTriangleJson;
  MeshBuilder meshFromFile, meshFromBytes, jsonFromFile, jsonFromBytes;
  ASSERT_TRUE(meshFromFile.loadMESH(write("quad.mesh", quad).c_str()));
  ASSERT_TRUE(meshFromBytes.loadMESHFromBytes((const unsigned char*)quad.data(), quad.size(), "quad"));
  expectSame(meshFromBytes, meshFromFile);
  ASSERT_TRUE(jsonFromFile.loadJSON(write("tri.json", json).c_str()));
  ASSERT_TRUE(jsonFromBytes.loadJSONFromBytes(json.data(), json.size(), "tri"));
  expectSame(jsonFromBytes, jsonFromFile);
  EXPECT_EQ(jsonFromBytes.getVertexCount(), 4u);

  for (size_t length = 0; length < quad.size(); length++) {
    const std::vector<unsigned char> cut(quad.begin(), quad.begin() + (long)length);
    MeshBuilder b = sentinel();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(b.loadMESHFromBytes(cut.data(), cut.size(), "cut")) << length;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("mesh: cut: ", 0), 0u) << err;
    expectSame(b, sentinel());
  }
  for (size_t length = 0; length < json.size(); length++) {
    const std::vector<char> cut(json.begin(), json.begin() + (long)length);
    MeshBuilder b = sentinel();
    testing::internal::CaptureStderr();
    EXPECT_TRUE(b.loadJSONFromBytes(cut.data(), cut.size(), "cut")) << length;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("mesh: cut: not valid JSON", 0), 0u) << err;
    expectSame(b, sentinel());
  }
}

TEST_F(MeshFiles, LoadOffsetedMovesWhatTheBuilderHolds) {
  MeshBuilder b;
  EXPECT_TRUE(b.loadOffseted(write("quad.mesh", meshFile(2, 4, quadSlots, quadIndices)).c_str(), vec3f(1, 2, 3)));
  EXPECT_EQ(b.getVertex(2)[0], 1.5f);
  EXPECT_EQ(b.getVertex(2)[1], 2.5f);
  EXPECT_EQ(b.getVertex(2)[2], 3.0f);
  EXPECT_EQ(b.getTexCoord(2)[0], 1.0f);

  // A failed load still moves the mesh already there.
  EXPECT_FALSE(b.loadOffseted((dir + "/missing.mesh").c_str(), vec3f(0, 0, 10)));
  EXPECT_EQ(b.getVertex(2)[2], 13.0f);
  EXPECT_EQ(b.getVertex(0)[2], 13.0f);
}

}  // namespace
