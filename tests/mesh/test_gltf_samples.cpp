// The importer on the Khronos sample models (shared test data): counts, positions and attributes as
// the files hold them, .gltf and .glb alike, skins with their joints, matrices and keyframes, and the
// malformed validator cases refused without a crash.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "math/matrixMath.h"
#include "mesh/MeshBuilder.h"
#include "mesh/SkeletalAnimation.h"
#include "mesh/gltf.h"
#include "tests/mesh/gltfFixtures.h"

namespace {

namespace fs = std::filesystem;
using gltftest::packAsGlb;
using gltftest::readBytes;
using gltftest::writeBytes;

const std::string kSamples = std::string(EF_TESTDATA_DIR) + "/gltf";
const std::string kInvalid = std::string(EF_TESTDATA_DIR) + "/gltf-invalid";

std::string sample(const std::string& model, const std::string& ext) {
  return kSamples + "/" + model + (ext == "glb" ? "/glTF-Binary/" : "/glTF/") + model + "." + ext;
}

// count elements of `components` floats read from a buffer file at offset with stride.
std::vector<float> rawFloats(const std::string& file, size_t offset, size_t stride, int count, int components) {
  std::string bytes = readBytes(file);
  std::vector<float> out;
  for (int i = 0; i < count; i++)
    for (int c = 0; c < components; c++) {
      float f;
      std::memcpy(&f, bytes.data() + offset + i * stride + 4 * c, 4);
      out.push_back(f);
    }
  return out;
}

class GltfSamples : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::is_directory(kSamples)) GTEST_SKIP() << "glTF sample models not found at " << kSamples;
    std::string tmpl = (fs::temp_directory_path() / "ef-gltf-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
  }
  // A multi-buffer sample packed into a one-buffer GLB in the temporary folder.
  std::string packed(const std::string& model) {
    std::string bytes = packAsGlb(sample(model, "gltf"));
    EXPECT_FALSE(bytes.empty()) << model;
    std::string path = dir + "/" + model + ".glb";
    writeBytes(path, bytes);
    return path;
  }
  std::string dir;
};

void expectNear3(const float* got, vec3f want, float tol, const std::string& what) {
  EXPECT_NEAR(got[0], want.x, tol) << what;
  EXPECT_NEAR(got[1], want.y, tol) << what;
  EXPECT_NEAR(got[2], want.z, tol) << what;
}

TEST_F(GltfSamples, ModelsImportWithTheirCountsInBothContainers) {
  struct Case {
    const char* model;
    unsigned vertices, indices;
    bool glb;
  } cases[] = {{"Triangle", 3, 3, false},     {"Box", 24, 36, true},    {"BoxVertexColors", 24, 36, true},
               {"SimpleMeshes", 3, 3, false}, {"Cameras", 4, 6, false}, {"RiggedSimple", 160, 564, true}};
  for (const Case& c : cases) {
    MeshBuilder fromText;
    ASSERT_TRUE(fromText.loadGLTF(sample(c.model, "gltf").c_str())) << c.model;
    EXPECT_EQ(fromText.getVertexCount(), c.vertices) << c.model;
    EXPECT_EQ(fromText.indices.size(), c.indices) << c.model;
    for (unsigned i : fromText.indices) ASSERT_LT(i, c.vertices) << c.model;
    if (!c.glb) continue;
    MeshBuilder fromBinary;
    ASSERT_TRUE(fromBinary.load(sample(c.model, "glb").c_str())) << c.model;
    EXPECT_EQ(fromBinary.vertexData, fromText.vertexData) << c.model;
    EXPECT_EQ(fromBinary.indices, fromText.indices) << c.model;
  }
}

TEST_F(GltfSamples, PositionsAreTheFilesPlacedByTheirNode) {
  // Triangle and SimpleMeshes (its first node is not moved): the positions as stored.
  MeshBuilder tri;
  ASSERT_TRUE(tri.load(sample("Triangle", "gltf").c_str()));
  EXPECT_EQ(tri.indices, (std::vector<unsigned>{0, 1, 2}));
  const vec3f corners[3] = {vec3f(0, 0, 0), vec3f(1, 0, 0), vec3f(0, 1, 0)};
  for (int v = 0; v < 3; v++) expectNear3(tri.getVertex(v), corners[v], 0, "Triangle");
  MeshBuilder meshes;
  ASSERT_TRUE(meshes.load(sample("SimpleMeshes", "gltf").c_str()));
  EXPECT_EQ(meshes.vertexData, tri.vertexData);

  // Box: its parent node's matrix turns (x, y, z) into (x, z, -y); normals turn with it.
  MeshBuilder box;
  ASSERT_TRUE(box.load(sample("Box", "gltf").c_str()));
  std::string bin = kSamples + "/Box/glTF/Box0.bin";
  std::vector<float> pos = rawFloats(bin, 288, 12, 24, 3), nrm = rawFloats(bin, 0, 12, 24, 3);
  for (int v = 0; v < 24; v++) {
    expectNear3(box.getVertex(v), vec3f(pos[3 * v], pos[3 * v + 2], -pos[3 * v + 1]), 1e-6f, "Box position");
    expectNear3(box.getNormal(v), vec3f(nrm[3 * v], nrm[3 * v + 2], -nrm[3 * v + 1]), 1e-6f, "Box normal");
  }

  // Cameras: the mesh node's own rotation.
  MeshBuilder square;
  ASSERT_TRUE(square.load(sample("Cameras", "gltf").c_str()));
  std::vector<float> sq = rawFloats(kSamples + "/Cameras/glTF/simpleSquare.bin", 12, 12, 4, 3);
  Quaternion r(-0.383f, 0, 0, 0.92375f);
  for (int v = 0; v < 4; v++) {
    vec3f p(sq[3 * v], sq[3 * v + 1], sq[3 * v + 2]);
    r.applyRotation(p);
    expectNear3(square.getVertex(v), p, 1e-6f, "Cameras");
  }

  // BoxVertexColors: colours as stored, texture coordinates absent (0, 0).
  MeshBuilder colored;
  ASSERT_TRUE(colored.load(sample("BoxVertexColors", "glb").c_str()));
  std::vector<float> col = rawFloats(kSamples + "/BoxVertexColors/glTF/buffer.bin", 72 + 576, 12, 24, 3);
  for (int v = 0; v < 24; v++) {
    expectNear3(colored.getColor(v), vec3f(col[3 * v], col[3 * v + 1], col[3 * v + 2]), 0, "BoxVertexColors");
    EXPECT_EQ(colored.getTexCoord(v)[0], 0.0f);
    EXPECT_EQ(colored.getTexCoord(v)[1], 0.0f);
  }
}

TEST_F(GltfSamples, SeveralBuffersOrNoIndicesAreRefusedAndPackedBuffersImport) {
  for (const char* model : {"AnimatedTriangle", "SimpleSkin", "TriangleWithoutIndices"}) {
    MeshBuilder b;
    b.addPoint(7, 7, 7);
    MeshBuilder before = b;
    EXPECT_FALSE(b.loadGLTF(sample(model, "gltf").c_str())) << model;
    EXPECT_EQ(b.vertexData, before.vertexData) << model;
  }
  MeshBuilder tri, animated;
  ASSERT_TRUE(tri.load(sample("Triangle", "gltf").c_str()));
  ASSERT_TRUE(animated.load(packed("AnimatedTriangle").c_str()));
  EXPECT_EQ(animated.vertexData, tri.vertexData);
  EXPECT_EQ(animated.indices, tri.indices);

  MeshBuilder skin;
  skin.vertexInputDesc = Mesh::POS_UV_NORMAL_SKIN;
  ASSERT_TRUE(skin.load(packed("SimpleSkin").c_str()));
  ASSERT_EQ(skin.getVertexCount(), 10u);
  EXPECT_EQ(skin.indices.size(), 24u);
  EXPECT_EQ(skin.getVertex(9)[0], 0.5f);
  EXPECT_EQ(skin.getVertex(9)[1], 2.0f);
}

// Room for the joints of the samples.
struct SkinOut {
  static const unsigned room = 8;
  int parents[room];
  float ibm[room * 16];
  Transform bind[room];
  std::vector<Transform> keys[room];
  Skeleton skeleton;
  SkeletalAnimation animation;
  float fps = 0;
  SkinOut() {
    skeleton.parents = parents;
    skeleton.inverseBindMatrices = ibm;
    skeleton.jointCount = room;
    animation.keyframes = bind;
  }
  bool load(MeshBuilder& b, const std::string& path) {
    return b.loadGLB(path.c_str(), &skeleton, &animation, keys, &fps);
  }
  // Skinning matrices of frame k of the per-joint keyframes.
  void matricesAt(size_t k, float* out) {
    Transform poses[room];
    for (unsigned j = 0; j < skeleton.jointCount; j++) poses[j] = keys[j][k];
    computeSkeletonMatrices(skeleton, poses, out);
  }
};

void expectIdentities(const float* m, unsigned joints, float tol, const std::string& what) {
  for (unsigned j = 0; j < joints; j++)
    for (int e = 0; e < 16; e++) EXPECT_NEAR(m[16 * j + e], (e % 5 == 0) ? 1.0f : 0.0f, tol) << what << " joint " << j;
}

TEST_F(GltfSamples, SimpleSkinJointsMatricesAndKeyframes) {
  MeshBuilder b;
  b.vertexInputDesc = Mesh::POS_UV_NORMAL_SKIN;
  SkinOut s;
  ASSERT_TRUE(s.load(b, packed("SimpleSkin")));
  ASSERT_EQ(s.skeleton.jointCount, 2u);
  EXPECT_EQ(s.parents[0], -1);
  EXPECT_EQ(s.parents[1], 0);
  // The mesh node is not moved, so the matrices are the file's.
  std::vector<float> ibm = rawFloats(kSamples + "/SimpleSkin/glTF/inverseBindMatrices.bin", 0, 64, 2, 16);
  for (int e = 0; e < 32; e++) EXPECT_EQ(s.ibm[e], ibm[(size_t)e]);
  EXPECT_EQ(s.bind[1].translation, vec3f(0, 1, 0));
  EXPECT_EQ(s.animation.frameCount, 1u);

  // 12 keyframes half a second apart, rotating joint 1; its translation stays that of its node.
  EXPECT_FLOAT_EQ(s.fps, 2.0f);
  ASSERT_EQ(s.keys[0].size(), 12u);
  ASSERT_EQ(s.keys[1].size(), 12u);
  std::vector<float> rot = rawFloats(kSamples + "/SimpleSkin/glTF/skinAnimation.bin", 48, 16, 12, 4);
  for (size_t k = 0; k < 12; k++) {
    const Quaternion& q = s.keys[1][k].rotation;
    EXPECT_EQ(q, Quaternion(rot[4 * k], rot[4 * k + 1], rot[4 * k + 2], rot[4 * k + 3])) << k;
    EXPECT_EQ(s.keys[1][k].translation, vec3f(0, 1, 0)) << k;
    EXPECT_EQ(s.keys[0][k].rotation, Quaternion()) << k;
  }

  // Joints and weights of vertex 4, read through the 16-byte stride the two accessors share.
  const unsigned stride = Mesh::vertexLayoutSizes[b.vertexInputDesc];
  int32_t joints[4];
  std::memcpy(joints, &b.vertexData[4 * stride + Mesh::jointPositionInLayout[b.vertexInputDesc]], 16);
  EXPECT_EQ(joints[0], 0);
  EXPECT_EQ(joints[1], 1);
  const float* w = &b.vertexData[4 * stride + Mesh::weightPositionInLayout[b.vertexInputDesc]];
  EXPECT_EQ(w[0], 0.5f);
  EXPECT_EQ(w[1], 0.5f);

  float m[SkinOut::room * 16];
  computeSkeletonMatrices(s.skeleton, s.bind, m);
  expectIdentities(m, 2, 1e-6f, "SimpleSkin bind pose");
}

// The path version hands the file's bytes to the memory version: the same mesh and skin. The bytes are
// an allocation of their own size, so AddressSanitizer sees a read past them; a buffer one byte short
// is refused with no skeleton.
TEST_F(GltfSamples, GlbFromBytesMatchesTheFile) {
  const std::string path = sample("RiggedSimple", "glb");
  const std::string file = readBytes(path);
  ASSERT_FALSE(file.empty()) << path;
  const std::vector<unsigned char> bytes(file.begin(), file.end());
  MeshBuilder fromFile, fromBytes;
  fromFile.vertexInputDesc = fromBytes.vertexInputDesc = Mesh::POS_UV_NORMAL_SKIN;
  SkinOut a, b;
  ASSERT_TRUE(a.load(fromFile, path));
  ASSERT_TRUE(fromBytes.loadGLBFromBytes(bytes.data(), bytes.size(), "rigged", &b.skeleton, &b.animation, b.keys,
                                         &b.fps));
  EXPECT_EQ(fromBytes.vertexData, fromFile.vertexData);
  EXPECT_EQ(fromBytes.indices, fromFile.indices);
  ASSERT_EQ(b.skeleton.jointCount, a.skeleton.jointCount);
  ASSERT_GT(a.skeleton.jointCount, 0u);
  EXPECT_EQ(b.fps, a.fps);
  for (unsigned j = 0; j < a.skeleton.jointCount; j++) {
    EXPECT_EQ(b.parents[j], a.parents[j]) << j;
    EXPECT_EQ(std::memcmp(b.ibm + 16 * j, a.ibm + 16 * j, 16 * sizeof(float)), 0) << j;
    ASSERT_EQ(b.keys[j].size(), a.keys[j].size()) << j;
    EXPECT_EQ(std::memcmp(b.keys[j].data(), a.keys[j].data(), a.keys[j].size() * sizeof(Transform)), 0) << j;
  }

  const std::vector<unsigned char> cut(bytes.begin(), bytes.end() - 1);
  MeshBuilder refused;
  SkinOut c;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(refused.loadGLBFromBytes(cut.data(), cut.size(), "cut", &c.skeleton, &c.animation, c.keys, &c.fps));
  EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("mesh: cut: ", 0), 0u);
  EXPECT_EQ(c.skeleton.jointCount, 0u);
  EXPECT_EQ(refused.getVertexCount(), 0u);
}

TEST_F(GltfSamples, RiggedSimpleSkinIsPlacedWhereItsNodeIs) {
  MeshBuilder b;
  b.vertexInputDesc = Mesh::POS_UV_COLOR_NORMAL_SKIN;
  SkinOut s;
  ASSERT_TRUE(s.load(b, sample("RiggedSimple", "glb")));
  ASSERT_EQ(s.skeleton.jointCount, 2u);
  EXPECT_EQ(s.parents[0], -1);
  EXPECT_EQ(s.parents[1], 0);
  EXPECT_NEAR(s.fps, 24.0f, 1e-3f);
  ASSERT_EQ(s.keys[1].size(), 50u);
  // Joint 1 is below the root: its keyframes are the file's.
  std::string bin = kSamples + "/RiggedSimple/glTF/RiggedSimple0.bin";
  std::vector<float> tr = rawFloats(bin, 3488, 12, 50, 3), rot = rawFloats(bin, 128, 16, 50, 4);
  for (size_t k = 0; k < 50; k += 7) {
    EXPECT_EQ(s.keys[1][k].translation, vec3f(tr[3 * k], tr[3 * k + 1], tr[3 * k + 2])) << k;
    EXPECT_EQ(s.keys[1][k].rotation, Quaternion(rot[4 * k], rot[4 * k + 1], rot[4 * k + 2], rot[4 * k + 3])) << k;
  }

  // The inverse bind matrices carry the mesh's placement: times the mesh node's world matrix
  // (Z_UP * Armature) they give back the file's.
  float zUp[16] = {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1};
  float armature[16] = {-4.371139894487897e-8f, -1, 0, 0, 1, -4.371139894487897e-8f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  float meshWorld[16];
  mulMat(zUp, armature, meshWorld);
  std::vector<float> fileIbm = rawFloats(bin, 0, 64, 2, 16);
  for (int j = 0; j < 2; j++) {
    float back[16];
    mulMat(&s.ibm[16 * j], meshWorld, back);
    for (int e = 0; e < 16; e++) EXPECT_NEAR(back[e], fileIbm[16 * j + e], 1e-5f) << "joint " << j;
  }

  // Bind pose: identity matrices, so the skinned mesh sits where the mesh node put it.
  float m[SkinOut::room * 16];
  computeSkeletonMatrices(s.skeleton, s.bind, m);
  expectIdentities(m, 2, 1e-5f, "RiggedSimple bind pose");

  // Animated: the bending is the file's own (the joints' world motion, as glTF defines it), with the
  // whole model moved from where the file's bind pose puts it (B) onto the mesh node's placement:
  // engine matrix = P * G(t) * IBM * meshWorld^-1 with P = meshWorld * B^-1.
  float bone[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -1.3597299641787689e-7f, -4.1803297996521f, 1};
  float above[16], bindPlace[16], place[16], meshInv[16], t[16];
  mulMat(zUp, armature, above);
  mulMat(above, bone, t);
  mulMat(t, &fileIbm[0], bindPlace);  // B: root world at bind times its inverse bind matrix
  inverse(t, bindPlace);
  mulMat(meshWorld, t, place);
  inverse(meshInv, meshWorld);
  for (size_t k : {0u, 20u, 49u}) {
    s.matricesAt(k, m);
    float g[16], want[16];
    mulMat(above, bone, g);
    s.keys[1][k].toMatrix(g);  // G1(t) = Z_UP * Armature * Bone * Bone.001(t)
    mulMat(place, g, t);
    mulMat(t, &fileIbm[16], want);
    mulMatSafe(want, meshInv, want);
    for (int e = 0; e < 16; e++) EXPECT_NEAR(m[16 + e], want[e], 1e-4f) << "frame " << k << " element " << e;
  }
}

TEST_F(GltfSamples, MalformedFilesAreRefusedWithoutACrash) {
  if (!fs::is_directory(kInvalid)) GTEST_SKIP() << "malformed glTF cases not found at " << kInvalid;
  int files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(kInvalid)) {
    std::string path = entry.path().string();
    bool text = path.size() > 5 && path.compare(path.size() - 5, 5, ".gltf") == 0;
    bool binary = path.size() > 4 && path.compare(path.size() - 4, 4, ".glb") == 0;
    if (!text && !binary) continue;
    files++;
    // Through the loader: nothing usable, the builder as it was.
    MeshBuilder b;
    b.addPoint(1, 2, 3);
    MeshBuilder before = b;
    Skeleton skeleton;
    int parents[4];
    float ibm[64];
    skeleton.parents = parents;
    skeleton.inverseBindMatrices = ibm;
    skeleton.jointCount = 4;
    EXPECT_FALSE(text ? b.loadGLTF(path.c_str()) : b.loadGLB(path.c_str(), &skeleton, nullptr, nullptr, nullptr))
        << path;
    EXPECT_EQ(b.vertexData, before.vertexData) << path;
    if (binary) {
      EXPECT_EQ(skeleton.jointCount, 0u) << path;
    }
    // Every mesh of a parsed document refused by fillMesh (there is no buffer to read from).
    if (text) {
      gltf_asset asset;
      asset.sourceName = path.c_str();
      std::string json = readBytes(path);
      if (!parsegltfJSON(json.c_str(), nullptr, nullptr, &asset)) continue;
      asset.bufferByteLength = 0;
      for (gltf_mesh& mesh : asset.meshes) EXPECT_FALSE(b.fillMesh(&asset, &mesh, nullptr, nullptr)) << path;
      EXPECT_EQ(b.vertexData, before.vertexData) << path;
    }
  }
  EXPECT_EQ(files, 10);
}

}  // namespace
