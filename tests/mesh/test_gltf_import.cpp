// The importer on small documents written by the tests: parsing rules, node placement, attribute
// conversion, the hierarchy helpers, and the refusal of documents that would read out of bounds.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "mesh/MeshBuilder.h"
#include "mesh/SkeletalAnimation.h"
#include "mesh/gltf.h"
#include "tests/mesh/gltfFixtures.h"

namespace {

namespace fs = std::filesystem;
using gltftest::Doc;
using gltftest::glb;
using gltftest::writeBytes;

// Each test gets its own folder from mkdtemp, which replaces the XXXXXX in the string in place;
// TearDown removes it recursively with the error_code overload, so a failed cleanup does not throw
// out of the test.
class GltfImport : public ::testing::Test {
 protected:
  void SetUp() override {
    // tmpl.data() gives a writable buffer, which mkdtemp needs because it writes the chosen name
    // into it.
    std::string tmpl = (fs::temp_directory_path() / "ef-gltf-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  // Writes doc as name.gltf with its buffer as name.bin beside it; returns the .gltf path.
  std::string gltf(const std::string& name, const Doc& doc, const std::string& members) {
    // The .gltf refers to its buffer by the relative name name.bin, so the importer finds it
    // beside the document in the same folder.
    writeBytes(dir + "/" + name + ".bin", doc.bin);
    writeBytes(dir + "/" + name + ".gltf", doc.json(members, name + ".bin"));
    return dir + "/" + name + ".gltf";
  }
  // Writes raw container bytes; loops reuse one name, so each case overwrites the file of the case
  // before.
  std::string glbFile(const std::string& name, const std::string& bytes) {
    writeBytes(dir + "/" + name + ".glb", bytes);
    return dir + "/" + name + ".glb";
  }
  std::string dir;
};

// One node holding mesh 0, whose one primitive reads POSITION from accessor 0 and indices from
// accessor 1, matching triangle(); the refusal test edits exact substrings of this text.
const char* kOneMesh = R"("nodes":[{"mesh":0}],"meshes":[{"primitives":[{"attributes":{"POSITION":0},"indices":1}]}])";

// The unit triangle: positions (accessor 0) and u16 indices (accessor 1).
Doc triangle() {
  // Positions are 9 floats, 36 bytes at offset 0; the 3 u16 indices follow at offset 36, giving a
  // 42-byte buffer. These sizes are the numbers the refusal cases search for.
  Doc d;
  d.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3", 3);
  std::vector<uint16_t> idx = {0, 1, 2};
  d.add(idx, 5123, "SCALAR", 1);
  return d;
}

// A builder that already holds one point and one index triple, so a refused import can be seen to
// have left it exactly as it was.
MeshBuilder sentinel(Mesh::VertexInputDesc layout = Mesh::POS_UV_COLOR_NORMAL) {
  MeshBuilder b;
  b.vertexInputDesc = layout;
  b.addPoint(9, 8, 7);
  b.addIndice(0, 0, 0);
  return b;
}

// Compares vertex data, indices and layout with a copy taken before the load; any partial write by
// a failed import shows up here.
void expectUntouched(const MeshBuilder& b, const MeshBuilder& before, const std::string& what) {
  EXPECT_EQ(b.vertexData, before.vertexData) << what;
  EXPECT_EQ(b.indices, before.indices) << what;
  EXPECT_EQ(b.vertexInputDesc, before.vertexInputDesc) << what;
}

// Version 2.x passes and 3.0 is refused, as are a second buffer, a negative byteLength, a missing
// asset, malformed JSON and empty text; text after the closing brace is ignored. Each accepted
// document has one node, so the node count shows whether parsing got through.
TEST_F(GltfImport, ParserRefusesLaterVersionsAndSeveralBuffers) {
  struct Case {
    const char* json;
    bool accepted;
  } cases[] = {
      {R"({"asset":{"version":"2.0"},"nodes":[{}]})", true},
      {R"({"asset":{"version":"2.5"},"nodes":[{}]})", true},
      {R"({"asset":{"version":"3.0"},"nodes":[{}]})", false},
      {R"({"asset":{"version":"2.0"},"buffers":[{"byteLength":4},{"byteLength":4}],"nodes":[{}]})", false},
      {R"({"asset":{"version":"2.0"},"buffers":[{"byteLength":-4}],"nodes":[{}]})", false},
      {R"({"nodes":[{}]})", false},
      {R"({"asset":{"version":"2.0"},"nodes":[{}]} trailing text is ignored)", true},
      {"{]", false},
      {"", false},
  };
  for (const Case& c : cases) {
    gltf_asset asset;
    char uri[gltfUriCapacity] = "unchanged";
    EXPECT_EQ(parsegltfJSON(c.json, uri, nullptr, &asset), c.accepted) << c.json;
    // A refused document leaves the asset with no nodes, even when its node list was valid.
    EXPECT_EQ(asset.nodes.size(), c.accepted ? 1u : 0u) << c.json;
  }
  // A uri of exactly gltfUriCapacity characters leaves no room for the terminator in a buffer of
  // that size, so the parser must refuse it.
  std::string longUri = R"({"asset":{"version":"2.0"},"buffers":[{"uri":")" + std::string(gltfUriCapacity, 'a') +
                        R"(","byteLength":4}]})";
  gltf_asset asset;
  char uri[gltfUriCapacity];
  EXPECT_FALSE(parsegltfJSON(longUri.c_str(), uri, nullptr, &asset));

  // A document refused by the parser imports nothing.
  Doc d = triangle();
  std::string json = d.json(kOneMesh, "v3.bin");
  // The first "2.0" in the generated text is the asset version, so only that is changed.
  json.replace(json.find("\"2.0\""), 5, "\"3.0\"");
  writeBytes(dir + "/v3.bin", d.bin);
  writeBytes(dir + "/v3.gltf", json);
  MeshBuilder b = sentinel(), before = b;
  EXPECT_FALSE(b.loadGLTF((dir + "/v3.gltf").c_str()));
  expectUntouched(b, before, "version 3.0");
}

TEST_F(GltfImport, ParserFillsTheRecords) {
  const char* json = R"({"asset":{"version":"2.0"},
    "buffers":[{"uri":"data.bin","byteLength":64}],
    "bufferViews":[{"buffer":0,"byteOffset":4,"byteLength":24,"byteStride":12,"target":34962}],
    "accessors":[{"bufferView":0,"byteOffset":8,"componentType":5126,"type":"VEC3","count":1,
                  "min":[-1,-2,-3],"max":[1,2,3]},
                 {"componentType":5123,"type":"SCALAR","count":3,"min":[0],"max":[70000]}],
    "nodes":[{"name":"root","children":[1],"matrix":[2,0,0,0, 0,2,0,0, 0,0,2,0, 1,2,3,1]},
             {"translation":[0,5,0],"rotation":[0,0,0.70710677,0.70710677],"scale":[1,2,3],"mesh":0,"skin":0}],
    "meshes":[{"primitives":[{"attributes":{"POSITION":0,"TEXCOORD_0":1},"indices":1,"mode":4,
                              "targets":[{"POSITION":0}]}]}],
    "skins":[{"joints":[0,1]}],
    "samplers":[{"magFilter":9728}],
    "textures":[{"source":0}],
    "images":[{"uri":"grass.png","mimeType":"image/png"}],
    "materials":[{"pbrMetallicRoughness":{"baseColorFactor":[1,0.5,0.25,1],"metallicFactor":0},
                  "normalTexture":{"index":2,"texCoord":1,"scale":0.5},"alphaMode":"BLEND","doubleSided":true}],
    "cameras":[{"type":"orthographic","orthographic":{"xmag":2,"ymag":3,"zfar":100,"znear":0.5}}],
    "animations":[{"samplers":[{"input":5,"output":6,"interpolation":"STEP"},{"output":1},{"input":1,"output":1}],
                   "channels":[{"sampler":2,"target":{"node":1,"path":"scale"}}]}]})";
  gltf_asset asset;
  char uri[gltfUriCapacity];
  int length = 0;
  // length receives the buffer's byteLength; both out-pointers are optional, as later calls pass
  // nullptr.
  ASSERT_TRUE(parsegltfJSON(json, uri, &length, &asset));
  EXPECT_STREQ(uri, "data.bin");
  EXPECT_EQ(length, 64);
  ASSERT_EQ(asset.accessors.size(), 2u);
  const gltf_accessor& a = asset.accessors[0];
  // The view's offset (4) is kept apart from the accessor's own offset (8); elementSize is 3
  // floats of 4 bytes, 12.
  EXPECT_EQ(a.viewByteOffset, 4);
  EXPECT_EQ(a.byteStride, 12);
  EXPECT_EQ(a.byteOffset, 8);
  EXPECT_EQ(a.elementSize, 12);
  EXPECT_FALSE(a.sparse);
  ASSERT_EQ(a.minMax.size(), 3u);
  // minMax holds one entry per component, three for a VEC3, read through the member matching the
  // component type.
  EXPECT_EQ(a.minMax[2].f.min, -3.0f);
  EXPECT_EQ(a.minMax[2].f.max, 3.0f);
  EXPECT_TRUE(asset.accessors[1].sparse);                 // no buffer view
  EXPECT_EQ(asset.accessors[1].minMax[0].us.max, 65535);  // clamped to the component type

  // A node matrix of a translation by (1, 2, 3) and a uniform scale of 2.
  const gltf_node& root = asset.nodes[0];
  // The node matrix is split into translation, scale and rotation; the columns of length 2 give
  // scale 2 and the last column the translation.
  EXPECT_EQ(root.translation, vec3f(1, 2, 3));
  EXPECT_EQ(root.scale, vec3f(2, 2, 2));
  EXPECT_EQ(root.rotation, Quaternion());
  EXPECT_STREQ(root.name, "root");
  EXPECT_EQ(asset.nodes[1].scale, vec3f(1, 2, 3));
  EXPECT_EQ(asset.nodes[1].mesh, 0);
  // A node without a name gets a null pointer, not an empty string.
  EXPECT_EQ(asset.nodes[1].name, nullptr);

  const gltf_primitive& p = asset.meshes[0].primitives[0];
  EXPECT_EQ(p.TEXCOORD_0, 1);
  // Attributes and material absent from the primitive read -1.
  EXPECT_EQ(p.NORMAL, -1);
  EXPECT_EQ(p.material, -1);
  // Unlike the primitive's own attributes, a morph target's missing NORMAL reads 0.
  EXPECT_EQ(p.targets[0].NORMAL, 0);
  // The skin names no skeleton and no matrices: skeleton reads 0 and inverseBindMatrices -1.
  EXPECT_EQ(asset.skins[0].skeleton, 0);
  EXPECT_EQ(asset.skins[0].inverseBindMatrices, -1);
  EXPECT_EQ(asset.samplers[0].minFilter, 9987);
  EXPECT_EQ(asset.samplers[0].magFilter, 9728);
  // A texture without a sampler reads sampler 0, and the sampler's absent minFilter gets the value
  // checked above.
  EXPECT_EQ(asset.textures[0].sampler, 0);
  EXPECT_STREQ(asset.images[0].mimeType, "image/png");
  const gltf_material& m = asset.materials[0];
  EXPECT_EQ(m.baseColorFactor[1], 0.5f);
  EXPECT_EQ(m.metallicFactor, 0.0f);
  // Absent factors take their defaults while given ones are kept: roughness reads 1 although
  // metallic was set to 0.
  EXPECT_EQ(m.roughnessFactor, 1.0f);
  EXPECT_EQ(m.normalTexture, 2);
  EXPECT_EQ(m.normalTexCoord, 1);
  EXPECT_EQ(m.normalScale, 0.5f);
  EXPECT_EQ(m.occlusionTexture, -1);
  EXPECT_EQ(m.alphaMode, GLTF_BLEND);
  EXPECT_TRUE(m.doubleSided);
  EXPECT_EQ(asset.cameras[0].type, GLTF_ORTHOGRAPHIC);
  EXPECT_EQ(asset.cameras[0].orthographic.ymag, 3.0f);
  // A sampler without an input keeps its place, so channel 0 still names the third one.
  ASSERT_EQ(asset.animations[0].samplers.size(), 3u);
  EXPECT_EQ(asset.animations[0].samplers[0].interpolation, GLTF_STEP);
  EXPECT_EQ(asset.animations[0].samplers[1].input, -1);
  EXPECT_EQ(asset.animations[0].channels[0].sampler, 2);
  EXPECT_EQ(asset.animations[0].channels[0].path, GLTF_SCALE);
}

// The nodes are stored child before parent: node 0 holds node 2, which holds the mesh node 1, so
// placement cannot rely on array order.
TEST_F(GltfImport, MeshNodeIsPlacedByItsAncestors) {
  Doc d = triangle();
  MeshBuilder b;
  // The mesh node is the child of a node moved by (0, 5, 0), itself the child of a node turned about z.
  ASSERT_TRUE(b.loadGLTF(
      gltf("child", d,
           R"("nodes":[{"children":[2]},{"mesh":0,"translation":[1,0,0]},{"children":[1],"translation":[0,5,0]}],
                                 "meshes":[{"primitives":[{"attributes":{"POSITION":0},"indices":1}]}])")
          .c_str()));
  ASSERT_EQ(b.getVertexCount(), 3u);
  // Vertex 0 at the origin moves by (1, 0, 0) from its own node and (0, 5, 0) from its parent,
  // ending at (1, 5, 0).
  EXPECT_NEAR(b.getVertex(0)[0], 1.0f, 1e-6f);
  EXPECT_NEAR(b.getVertex(0)[1], 5.0f, 1e-6f);
  // Vertex 2 at (0, 1, 0) ends at (1, 6, 0).
  EXPECT_NEAR(b.getVertex(2)[1], 6.0f, 1e-6f);

  gltf_asset asset;
  // Node 0 turns a quarter about z and scales by 2; its child node 1 holds the mesh and is moved
  // by (1, 0, 0).
  std::string json = d.json(R"("nodes":[{"children":[1],"rotation":[0,0,0.70710677,0.70710677],"scale":[2,2,2]},
                                         {"mesh":0,"translation":[1,0,0]}],"meshes":[{"primitives":[]}])");
  // Both the uri buffer and the length pointer may be null when only the records are wanted.
  ASSERT_TRUE(parsegltfJSON(json.c_str(), nullptr, nullptr, &asset));
  Transform t;
  gltf_node* node = nullptr;
  // findFirstNodeWithMesh returns the mesh, writes the mesh node's world transform into t and the
  // node into node.
  ASSERT_EQ(findFirstNodeWithMesh(&asset, &t, &node), &asset.meshes[0]);
  EXPECT_EQ(node, &asset.nodes[1]);
  EXPECT_NEAR(t.translation.x, 0.0f, 1e-6f);  // (1, 0, 0) scaled by 2 and turned a quarter about z
  EXPECT_NEAR(t.translation.y, 2.0f, 1e-6f);
  EXPECT_NEAR(t.scale.z, 2.0f, 1e-6f);
  EXPECT_NEAR(t.rotation.z, 0.70710677f, 1e-6f);
  // A mesh without primitives imports nothing.
  MeshBuilder c = sentinel(), before = c;
  // fillMesh takes the buffer bytes and the node transform directly; a mesh with an empty
  // primitive list gives false.
  EXPECT_FALSE(c.fillMesh(&asset, &asset.meshes[0], d.bin.data(), &t));
  expectUntouched(c, before, "no primitives");
}

TEST_F(GltfImport, AttributesAreConvertedIntoTheBuildersLayout) {
  Doc d = triangle();
  d.floats({0.25f, 0.25f, 1, 0, 0, 1}, "VEC2", 2);                                // 2: float uv
  // Vertex 0 is (255, 0, 51, 255): the bytes are divided by 255, so blue is 51/255 = 0.2, and
  // alpha is dropped.
  std::vector<uint8_t> colors = {255, 0, 51, 255, 0, 255, 0, 128, 0, 0, 255, 0};  // 3: u8 rgba
  d.add(colors, 5121, "VEC4", 4);
  d.floats({1, 0, 0, 1, 0, 0, 1, 0, 0}, "VEC3", 3);  // 4: normals
  std::vector<uint8_t> joints = {0, 1, 2, 3, 1, 1, 1, 1, 4, 0, 0, 0};
  d.add(joints, 5121, "VEC4", 4);                             // 5: u8 joints
  // Vertex 0 weighs (2, 1, 1, 0); dividing by the sum 4 gives (0.5, 0.25, 0.25, 0). Vertex 1
  // weighs all zeros.
  d.floats({2, 1, 1, 0, 0, 0, 0, 0, 0, 0, 3, 1}, "VEC4", 4);  // 6: float weights
  // Vertex 0 is (0, 65535): u = 0, and v = 1 is flipped to 0; vertex 1's v = 0 flips to 1.
  std::vector<uint16_t> uv16 = {0, 65535, 65535, 0, 32768, 32768};
  d.add(uv16, 5123, "VEC2", 2);  // 7: u16 uv
  // Vertex 0 weighs (65535, 65535, 0, 0): each scales to 1, and dividing by the sum 2 gives 0.5
  // and 0.5.
  std::vector<uint16_t> w16 = {65535, 65535, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};
  d.add(w16, 5123, "VEC4", 4);  // 8: u16 weights
  // Every document here puts the mesh on a node turned a quarter about z, so positions and normals
  // come out rotated: (1, 0, 0) becomes (0, 1, 0).
  auto doc = [&](const char* attributes) {
    return std::string(
               R"("nodes":[{"mesh":0,"rotation":[0,0,0.70710677,0.70710677]}],"meshes":[{"primitives":[{"attributes":{"POSITION":0,)") +
           attributes + R"(},"indices":1}]}])";
  };

  MeshBuilder full;
  full.vertexInputDesc = Mesh::POS_UV_COLOR_NORMAL_SKIN;
  ASSERT_TRUE(full.loadGLTF(
      gltf("full", d, doc(R"("TEXCOORD_0":2,"COLOR_0":3,"NORMAL":4,"JOINTS_0":5,"WEIGHTS_0":6)")).c_str()));
  ASSERT_EQ(full.getVertexCount(), 3u);
  // The stored v of 0.25 becomes 1 - 0.25 = 0.75.
  EXPECT_EQ(full.getTexCoord(0)[0], 0.25f);  // v flipped
  EXPECT_EQ(full.getTexCoord(0)[1], 0.75f);
  EXPECT_EQ(full.getColor(0)[0], 1.0f);  // alpha dropped, bytes scaled
  EXPECT_EQ(full.getColor(0)[2], 0.2f);
  EXPECT_NEAR(full.getNormal(0)[0], 0.0f, 1e-6f);  // the node's quarter turn about z
  EXPECT_NEAR(full.getNormal(0)[1], 1.0f, 1e-6f);
  EXPECT_NEAR(full.getVertex(1)[1], 1.0f, 1e-6f);
  // Size of one vertex of this layout, counted in floats of vertexData.
  const unsigned stride = Mesh::vertexLayoutSizes[Mesh::POS_UV_COLOR_NORMAL_SKIN];
  int32_t j[4];
  // Joint indices are stored as int32 bit patterns inside the float array, so they are copied out
  // with memcpy; vertex 0's joints (0, 1, 2, 3) give 3 in the last slot.
  std::memcpy(j, &full.vertexData[Mesh::jointPositionInLayout[Mesh::POS_UV_COLOR_NORMAL_SKIN]], 16);
  EXPECT_EQ(j[3], 3);
  const float* w = &full.vertexData[Mesh::weightPositionInLayout[Mesh::POS_UV_COLOR_NORMAL_SKIN]];
  EXPECT_EQ(std::vector<float>(w, w + 4), (std::vector<float>{0.5f, 0.25f, 0.25f, 0.0f}));
  // Vertex 1's weights sum to 0: all weight goes to its first joint.
  w += stride;
  EXPECT_EQ(std::vector<float>(w, w + 4), (std::vector<float>{1, 0, 0, 0}));

  // Unsigned short texture coordinates and weights are scaled to 0..1.
  MeshBuilder shorts;
  shorts.vertexInputDesc = Mesh::POS_UV_NORMAL_SKIN;
  ASSERT_TRUE(shorts.loadGLTF(gltf("shorts", d, doc(R"("TEXCOORD_0":7,"WEIGHTS_0":8)")).c_str()));
  EXPECT_EQ(shorts.getTexCoord(0)[1], 0.0f);
  EXPECT_EQ(shorts.getTexCoord(1)[1], 1.0f);
  const float* ws = &shorts.vertexData[Mesh::weightPositionInLayout[Mesh::POS_UV_NORMAL_SKIN]];
  EXPECT_EQ(ws[0], 0.5f);
  EXPECT_EQ(ws[1], 0.5f);
  // Without JOINTS_0, every joint slot holds -1.
  int32_t none[4];
  std::memcpy(none, &shorts.vertexData[Mesh::jointPositionInLayout[Mesh::POS_UV_NORMAL_SKIN]], 16);
  EXPECT_EQ(none[0], -1);  // no JOINTS_0

  // A layout without joints and weights ignores them; without COLOR_0 vertices are white, without
  // TEXCOORD_0 at (0, 0), without NORMAL the normals come from the faces.
  MeshBuilder plain;
  ASSERT_TRUE(plain.loadGLTF(gltf("plain", d, doc(R"("JOINTS_0":5,"WEIGHTS_0":6)")).c_str()));
  // The default layout stores 11 floats per vertex; joints and weights in the document add nothing
  // to it.
  ASSERT_EQ(plain.vertexData.size(), 3u * 11u);
  for (unsigned v = 0; v < 3; v++) {
    EXPECT_EQ(plain.getColor(v)[1], 1.0f);
    EXPECT_EQ(plain.getTexCoord(v)[0], 0.0f);
    EXPECT_EQ(plain.getTexCoord(v)[1], 0.0f);
    // The face normal of a triangle in the xy plane is +z, and the quarter turn about z keeps it
    // there.
    EXPECT_NEAR(plain.getNormal(v)[2], 1.0f, 1e-6f);
  }

  // Attributes that do not fit are left out, the rest imports: a normal accessor of bytes, colours
  // for two vertices of three, texture coordinates as VEC3.
  std::vector<uint8_t> byteNormals(9, 1);
  // NORMAL as bytes is refused, the colour accessor has two elements for three vertices, and the
  // uv accessor is VEC3; the three are dropped, so the result must equal the plain import, which
  // lacks all three.
  int badNormal = d.add(byteNormals, 5121, "VEC3", 3);
  int shortColor = d.floats({1, 0, 0, 0, 1, 0}, "VEC3", 3);
  int uv3 = d.floats({0, 0, 0, 1, 1, 1, 2, 2, 2}, "VEC3", 3);
  std::string attrs = "\"NORMAL\":" + std::to_string(badNormal) + ",\"COLOR_0\":" + std::to_string(shortColor) +
                      ",\"TEXCOORD_0\":" + std::to_string(uv3);
  MeshBuilder partial;
  ASSERT_TRUE(partial.loadGLTF(gltf("partial", d, doc(attrs.c_str())).c_str()));
  EXPECT_EQ(partial.vertexData, plain.vertexData);
}

// For each width, 1, 2 or 4 leading bytes of each unsigned value are copied, which on a
// little-endian host is the value at that width; two triangles share an edge over four vertices.
TEST_F(GltfImport, IndicesOfEveryWidthAreWidened) {
  for (int type : {5121, 5123, 5125}) {
    Doc d;
    d.floats({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}, "VEC3", 3);
    std::string idx;
    for (unsigned i : {0u, 1u, 2u, 2u, 1u, 3u}) idx.append((const char*)&i, (size_t)gltf_componentSize(type));
    d.add(idx.data(), idx.size(), type, "SCALAR", 6);
    MeshBuilder b;
    ASSERT_TRUE(b.loadGLTF(gltf("idx" + std::to_string(type), d, kOneMesh).c_str())) << type;
    EXPECT_EQ(b.indices, (std::vector<unsigned>{0, 1, 2, 2, 1, 3})) << type;
  }
}

TEST_F(GltfImport, HierarchyHelpersFollowChildrenAndSurviveLoops) {
  gltf_asset asset;
  // 0 -> 1 -> 2, 0 -> 3; 4 alone; 5 <-> 6 loop; 7 lists a child that does not exist.
  ASSERT_TRUE(parsegltfJSON(R"({"asset":{"version":"2.0"},"nodes":[{"children":[1,3]},{"children":[2]},{},{},{},
                               {"children":[6]},{"children":[5]},{"children":[99]}]})",
                            nullptr, nullptr, &asset));
  std::vector<gltf_node>& n = asset.nodes;
  // parent starts at 77 so the test sees that the call wrote node 2's parent, 1.
  unsigned parent = 77;
  EXPECT_TRUE(gltf_nodeIsChildOfAnyone(2, n, &parent));
  EXPECT_EQ(parent, 1u);
  EXPECT_FALSE(gltf_nodeIsChildOfAnyone(4, n, &parent));
  EXPECT_TRUE(isParentOf(&n[0], &n[2], n));
  EXPECT_FALSE(isParentOf(&n[2], &n[0], n));
  // A node is not counted as its own parent unless a loop leads back to it.
  EXPECT_FALSE(isParentOf(&n[0], &n[0], n));
  EXPECT_FALSE(isParentOf(&n[0], &n[4], n));
  EXPECT_TRUE(isParentOf(&n[5], &n[5], n));  // through the loop
  // Node 7's child index 99 lies outside the node list; the walk must neither match node 0 nor
  // read past the vector.
  EXPECT_FALSE(isParentOf(&n[7], &n[0], n));
  // The closest shared ancestor of nodes 2 and 3 is node 0; when one node lies under the other,
  // the upper one is returned.
  EXPECT_EQ(findClosestParent(&n[2], &n[3], n), &n[0]);
  EXPECT_EQ(findClosestParent(&n[2], &n[1], n), &n[1]);  // 2 is a descendant of 1
  EXPECT_EQ(findClosestParent(&n[1], &n[2], n), &n[1]);
  EXPECT_EQ(findClosestParent(&n[2], &n[4], n), nullptr);
  // Nodes with no shared ancestor, including a node in a loop, give null.
  EXPECT_EQ(findClosestParent(&n[5], &n[4], n), nullptr);
  float m[16];
  // Node 6's parent chain loops, so no world matrix is produced; node 2's chain 0, 1, 2 ends and
  // gives one.
  EXPECT_FALSE(gltf_nodeWorldMatrix(6, n, m));
  EXPECT_TRUE(gltf_nodeWorldMatrix(2, n, m));

  // A mesh node whose parent chain loops is refused, not walked for ever.
  Doc d = triangle();
  MeshBuilder b = sentinel(), before = b;
  // Nodes 0 and 1 list each other as children, and the mesh sits on node 1.
  EXPECT_FALSE(b.loadGLTF(gltf("loop", d,
                               R"("nodes":[{"children":[1]},{"children":[0],"mesh":0}],
                                  "meshes":[{"primitives":[{"attributes":{"POSITION":0},"indices":1}]}])")
                              .c_str()));
  expectUntouched(b, before, "loop");
}

// Each case edits the triangle document (or its buffer URI) so that reading it would go wrong.
TEST_F(GltfImport, DocumentsThatWouldReadOutOfBoundsAreRefused) {
  // Each case replaces the first occurrence of from with to in the good document: e.g. the first
  // "componentType":5126 is the position accessor, and "byteLength":36} is the position view.
  struct Case {
    const char* name;
    const char* from;
    const char* to;
  } cases[] = {
      {"position accessor missing", "\"POSITION\":0", "\"POSITION\":9"},
      {"index accessor negative", "\"indices\":1", "\"indices\":-2"},
      {"no indices", ",\"indices\":1", ""},
      {"no POSITION", "\"POSITION\":0", "\"NORMAL\":0"},
      {"buffer view missing", "{\"bufferView\":0,", "{\"bufferView\":7,"},
      {"no buffer view", "{\"bufferView\":0,", "{"},
      {"sparse", "\"count\":3}", "\"count\":3,\"sparse\":{\"count\":1}}"},
      {"last element past the view", "\"VEC3\",\"count\":3", "\"VEC3\",\"count\":4"},
      {"view past the buffer", "\"byteLength\":36}", "\"byteLength\":48}"},
      {"huge count and stride", "\"byteLength\":36}", "\"byteLength\":36,\"byteStride\":2147483647}"},
      {"huge count", "\"VEC3\",\"count\":3", "\"VEC3\",\"count\":2147483647"},
      {"negative offset", "\"byteOffset\":0,\"byteLength\":36", "\"byteOffset\":-12,\"byteLength\":36"},
      {"second buffer", "{\"buffer\":0,", "{\"buffer\":1,"},
      {"positions as shorts", "\"componentType\":5126", "\"componentType\":5123"},
      {"positions as VEC2", "\"type\":\"VEC3\"", "\"type\":\"VEC2\""},
      {"unknown component type", "\"componentType\":5126", "\"componentType\":5127"},
      {"indices as floats", "\"componentType\":5123", "\"componentType\":5126"},
      {"index past the vertices", "\"VEC3\",\"count\":3},", "\"VEC3\",\"count\":2},"},
      {"not whole triangles", "\"SCALAR\",\"count\":3", "\"SCALAR\",\"count\":2"},
      {"node names a missing mesh", "[{\"mesh\":0}]", "[{\"mesh\":3}]"},
      {"no node with a mesh", "[{\"mesh\":0}]", "[{}]"},
      {"buffer shorter than claimed", "\"byteLength\":42}]", "\"byteLength\":4400}]"},
      {"absolute buffer path", "\"uri\":\"t.bin\"", "\"uri\":\"/etc/passwd\""},
      {"buffer above the folder", "\"uri\":\"t.bin\"", "\"uri\":\"../t.bin\""},
      {"buffer above through a folder", "\"uri\":\"t.bin\"", "\"uri\":\"sub/../../t.bin\""},
      {"backslash path upwards", "\"uri\":\"t.bin\"", "\"uri\":\"..\\\\t.bin\""},
      {"drive letter", "\"uri\":\"t.bin\"", "\"uri\":\"C:/t.bin\""},
      {"file URL", "\"uri\":\"t.bin\"", "\"uri\":\"file:///tmp/t.bin\""},
      {"data URI", "\"uri\":\"t.bin\"", "\"uri\":\"data:application/octet-stream;base64,AAAA\""},
      {"missing buffer file", "\"uri\":\"t.bin\"", "\"uri\":\"gone.bin\""},
      {"no buffer uri", "\"uri\":\"t.bin\",", ""},
  };
  // Every case shares t.bin; only the .gltf text differs between them.
  Doc d = triangle();
  writeBytes(dir + "/t.bin", d.bin);
  std::string good = d.json(kOneMesh, "t.bin");
  {
    MeshBuilder b;
    writeBytes(dir + "/good.gltf", good);
    // Loading the unedited document first shows that each refusal below comes from its one edit.
    ASSERT_TRUE(b.loadGLTF((dir + "/good.gltf").c_str())) << good;
  }
  for (const Case& c : cases) {
    std::string json = good;
    size_t at = json.find(c.from);
    // A from string missing from the good text would test the good document, so the case stops
    // here instead.
    ASSERT_NE(at, std::string::npos) << c.name;
    json.replace(at, std::strlen(c.from), c.to);
    writeBytes(dir + "/bad.gltf", json);
    // Each case starts from a fresh sentinel and compares against a copy of it.
    MeshBuilder b = sentinel(), before = b;
    EXPECT_FALSE(b.loadGLTF((dir + "/bad.gltf").c_str())) << c.name << ": " << json;
    expectUntouched(b, before, c.name);
  }
  // A buffer in a sub-folder of the document's stays within it and is read.
  fs::create_directory(dir + "/sub");
  writeBytes(dir + "/sub/t.bin", d.bin);
  std::string json = good;
  // In the JSON text the escape becomes a single backslash, so the uri names t.bin inside sub; a
  // separator of that kind going downwards must still be accepted.
  json.replace(json.find("t.bin"), 5, "sub\\\\t.bin");
  writeBytes(dir + "/nested.gltf", json);
  MeshBuilder b;
  EXPECT_TRUE(b.loadGLTF((dir + "/nested.gltf").c_str())) << json;
}

TEST_F(GltfImport, MalformedGlbContainersAreRefused) {
  Doc d = triangle();
  // The good container has no buffer uri; its buffer is the BIN chunk.
  std::string good = glb(d.json(kOneMesh), d.bin);
  MeshBuilder ok;
  // The skeleton, animation, keys and fps outputs are all optional and passed as null here.
  ASSERT_TRUE(ok.loadGLB(glbFile("good", good).c_str(), nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(ok.getVertexCount(), 3u);
  // Overwrites 4 bytes at the given offset with v in host byte order, which matches the GLB
  // little-endian fields on little-endian hosts.
  auto with32 = [](std::string s, size_t at, uint32_t v) {
    std::memcpy(&s[at], &v, 4);
    return s;
  };
  // Start of the BIN chunk header: 12 header bytes and 8 JSON chunk header bytes, plus the JSON
  // length read from its two low bytes at offset 12, which holds while the JSON stays under 65536
  // bytes.
  const size_t binAt = 20 + (size_t)(good[12] & 0xFF) + ((size_t)(good[13] & 0xFF) << 8);
  // Fields overwritten: magic at 0, version at 4, total length at 8, JSON chunk length at 12,
  // first chunk type at 16. The two cut cases also lower the total length to the cut size, so only
  // the chunk layout is wrong. The BIN chunk of 20 bytes is shorter than the 42 the buffer claims.
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"header only", good.substr(0, 12)},
      {"bad magic", with32(good, 0, 0x12345678)},
      {"version 1", with32(good, 4, 1)},
      {"total past the end", with32(good, 8, (uint32_t)good.size() + 4)},
      {"total below the header", with32(good, 8, 8)},
      {"JSON chunk past the end", with32(good, 12, 0xFFFFFFF0u)},
      {"first chunk not JSON", with32(good, 16, 0x004E4942)},
      {"BIN chunk past the end", with32(good, binAt, 0x7FFFFFFF)},
      {"BIN chunk header cut", with32(good.substr(0, binAt + 4), 8, (uint32_t)binAt + 4)},
      {"cut in the BIN chunk", with32(good.substr(0, good.size() - 8), 8, (uint32_t)good.size() - 8)},
      {"buffer longer than the BIN chunk", glb(d.json(kOneMesh), d.bin.substr(0, 20))},
      {"no BIN chunk", glb(d.json(kOneMesh), "")},
  };
  for (const Case& c : cases) {
    // A fresh sentinel per case, so a write from one case cannot hide in the next comparison.
    MeshBuilder b = sentinel(), before = b;
    EXPECT_FALSE(b.loadGLB(glbFile("bad", c.bytes).c_str(), nullptr, nullptr, nullptr, nullptr)) << c.name;
    expectUntouched(b, before, c.name);
  }
}

// A skinned strip in a GLB: vertex 0 at the origin on joint 0, vertex 1 at (1, 0, 0) on joint 1,
// vertex 2 at (0, 1, 0) on joint 1. Joint 1 (node 2) is the child of joint 0 (node 1) at (1, 0, 0).
struct SkinnedDoc {
  Doc d;
  int ibm, times, rotations;
  SkinnedDoc() {
    d = triangle();
    // Vertex 0 uses joint 0, vertices 1 and 2 joint 1, each with full weight on the first slot.
    std::vector<uint8_t> joints = {0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    d.add(joints, 5121, "VEC4", 4);                                   // 2
    d.floats({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, "VEC4", 4);        // 3
    // Column-major, so elements 12 to 14 hold the translation: joint 0's inverse is identity,
    // joint 1's moves by (-1, 0, 0), undoing its bind position (1, 0, 0).
    ibm = d.floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0,  0, 0, 1,  // 4: inverses of the joints' bind
                    1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -1, 0, 0, 1},
                   "MAT4", 16);
    // Keyframe times 0, 0.5 and 1 are half a second apart, which the import reports as 2 frames
    // per second.
    times = d.floats({0, 0.5f, 1}, "SCALAR", 1);                                                // 5
    // Quaternions in x, y, z, w order: identity, a quarter turn about z, then a half turn.
    rotations = d.floats({0, 0, 0, 1, 0, 0, 0.70710677f, 0.70710677f, 0, 0, 1, 0}, "VEC4", 4);  // 6
  }
  // nodes: 0 the mesh (placed by meshPlace), 1 and 2 the joints, 3 a node above the root joint.
  std::string json(const std::string& meshPlace, const std::string& skin, const std::string& channels) const {
    return d.json(R"("nodes":[{"mesh":0,"skin":0)" + meshPlace + R"(},{"children":[2]},{"translation":[1,0,0]},
                              {"children":[1]}],
                     "meshes":[{"primitives":[{"attributes":{"POSITION":0,"JOINTS_0":2,"WEIGHTS_0":3},"indices":1}]}],
                     "skins":[)" +
                  skin + R"(],
                     "animations":[{"samplers":[{"input":5,"output":6}],"channels":[)" +
                  channels + "]}]");
  }
};

// Caller-owned storage for a skinned import: the skeleton points into parents and ibm, jointCount
// starts as the room available and is replaced with the real count, and parents start at 7 so
// writes can be seen. keys holds one keyframe list per joint.
struct SkinOut {
  int parents[4] = {7, 7, 7, 7};
  float ibm[64] = {};
  Transform bind[4];
  std::vector<Transform> keys[4];
  Skeleton skeleton;
  SkeletalAnimation animation;
  float fps = 0;
  // room may not exceed 4, the size of the parents, bind and keys arrays and of the 64 floats in
  // ibm.
  explicit SkinOut(unsigned room = 4) {
    skeleton.parents = parents;
    skeleton.inverseBindMatrices = ibm;
    skeleton.jointCount = room;
    animation.keyframes = bind;
  }
  // Where vertex v of b lands with the skinning matrices of keyframe k.
  vec3f skinned(const MeshBuilder& b, unsigned v, size_t k) {
    Transform poses[4];
    // Requires every joint below jointCount to have at least k+1 keyframes.
    for (unsigned j = 0; j < skeleton.jointCount; j++) poses[j] = keys[j][k];
    float m[64];
    computeSkeletonMatrices(skeleton, poses, m);
    const unsigned stride = Mesh::vertexLayoutSizes[b.vertexInputDesc];
    // The position is the first three floats of the vertex, at v times the stride.
    const float* p = &b.vertexData[v * stride];
    int32_t j[4];
    std::memcpy(j, p + Mesh::jointPositionInLayout[b.vertexInputDesc], 16);
    const float* w = p + Mesh::weightPositionInLayout[b.vertexInputDesc];
    vec3f out;
    for (int i = 0; i < 4; i++) {
      if (w[i] == 0.0f) continue;
      const float* mm = m + 16 * j[i];
      out += w[i] * vec3f(mm[0] * p[0] + mm[4] * p[1] + mm[8] * p[2] + mm[12],
                          mm[1] * p[0] + mm[5] * p[1] + mm[9] * p[2] + mm[13],
                          mm[2] * p[0] + mm[6] * p[1] + mm[10] * p[2] + mm[14]);
    }
    return out;
  }
};

void expectNear(vec3f got, vec3f want, const std::string& what) {
  EXPECT_NEAR(got.x, want.x, 1e-5f) << what;
  EXPECT_NEAR(got.y, want.y, 1e-5f) << what;
  EXPECT_NEAR(got.z, want.z, 1e-5f) << what;
}

// The mesh node is moved to (3, 0, 0), so vertex 1 at (1, 0, 0) is placed at (4, 0, 0) and vertex
// 2 at (3, 1, 0); turning about (3, 0, 0) by a quarter gives (3, 1, 0), and by a half gives (3,
// -1, 0).
TEST_F(GltfImport, SkinnedMeshTurnsAboutWhereItsNodePlacedIt) {
  SkinnedDoc s;
  // The mesh node moved by (3, 0, 0); joint 0 turns a quarter about z at keyframe 1, half at 2.
  std::string path =
      glbFile("skin", glb(s.json(R"(,"translation":[3,0,0])", R"({"inverseBindMatrices":4,"joints":[1,2]})",
                                 R"({"sampler":0,"target":{"node":1,"path":"rotation"}})"),
                          s.d.bin));
  MeshBuilder b;
  b.vertexInputDesc = Mesh::POS_UV_NORMAL_SKIN;
  SkinOut out;
  ASSERT_TRUE(b.loadGLB(path.c_str(), &out.skeleton, &out.animation, out.keys, &out.fps));
  // jointCount, passed in as room 4, is replaced by the skin's two joints.
  ASSERT_EQ(out.skeleton.jointCount, 2u);
  // Three keyframes half a second apart give 2 frames per second.
  EXPECT_EQ(out.fps, 2.0f);
  ASSERT_EQ(out.keys[0].size(), 3u);
  EXPECT_EQ(out.keys[1][2].translation, vec3f(1, 0, 0));  // not animated: the node's own
  // Bind pose (keyframe 0): every vertex where the mesh node put it.
  for (unsigned v = 0; v < 3; v++) {
    const float* p = b.getVertex(v);
    expectNear(out.skinned(b, v, 0), vec3f(p[0], p[1], p[2]), "bind pose vertex " + std::to_string(v));
  }
  // A quarter turn of the root joint turns the mesh about the placed origin (3, 0, 0).
  expectNear(out.skinned(b, 1, 1), vec3f(3, 1, 0), "quarter turn");
  expectNear(out.skinned(b, 2, 2), vec3f(3, -1, 0), "half turn");
}

TEST_F(GltfImport, NodesAboveTheRootJointAreFoldedIntoIt) {
  SkinnedDoc s;
  // The skeleton hangs below node 3, moved by (0, 5, 0); the inverse bind matrices include that move,
  // so glTF puts the bind pose at the mesh node (the origin).
  Doc& d = s.d;
  // Same as accessor 4 with a further move of (0, -5, 0) in each matrix, undoing the parent node's
  // (0, 5, 0).
  int ibm = d.floats(
      {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -5, 0, 1, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -1, -5, 0, 1}, "MAT4", 16);
  std::string json = s.json("", R"({"inverseBindMatrices":)" + std::to_string(ibm) + R"(,"joints":[1,2]})",
                            R"({"sampler":0,"target":{"node":1,"path":"rotation"}})");
  // Adds the move to node 3, the node above the root joint; the replaced text is 16 characters
  // long.
  json.replace(json.find(R"({"children":[1]})"), 16, R"({"children":[1],"translation":[0,5,0]})");
  MeshBuilder b;
  b.vertexInputDesc = Mesh::POS_UV_NORMAL_SKIN;
  SkinOut out;
  ASSERT_TRUE(b.loadGLB(glbFile("above", glb(json, d.bin)).c_str(), &out.skeleton, &out.animation, out.keys, &out.fps));
  EXPECT_NEAR(out.bind[0].translation.y, 5.0f, 1e-6f);  // folded into the root joint
  // The keyframes carry the same folded move as the bind pose.
  EXPECT_NEAR(out.keys[0][1].translation.y, 5.0f, 1e-6f);
  float m[64];
  computeSkeletonMatrices(out.skeleton, out.bind, m);
  // With the move folded in, both bind-pose skinning matrices are identity: (e % 16) % 5 == 0
  // picks 0, 5, 10 and 15, the diagonal. The quarter-turn check follows from this: vertex 1 at (1,
  // 0, 0) is (1, -5, 0) from the joint at (0, 5, 0), turns to (5, 1, 0) and lands at (5, 6, 0).
  for (int e = 0; e < 32; e++) EXPECT_NEAR(m[e], (e % 16) % 5 == 0 ? 1.0f : 0.0f, 1e-6f) << e;
  // A quarter turn about the root joint, which sits at (0, 5, 0).
  expectNear(out.skinned(b, 1, 1), vec3f(5, 6, 0), "quarter turn");
}

// Each case breaks the skin in one way: joint 20 beyond the nodes, an empty joint list, room for 1
// of 2 joints, two matrices for three joints, the SCALAR times accessor as matrices, accessor 40,
// and joints listed child first.
TEST_F(GltfImport, BrokenSkinsKeepTheMeshAndGiveNoSkeleton) {
  SkinnedDoc s;
  const std::string channel = R"({"sampler":0,"target":{"node":1,"path":"rotation"}})";
  struct Case {
    const char* name;
    std::string skin;
    unsigned room;
  } cases[] = {
      {"joint outside the nodes", R"({"inverseBindMatrices":4,"joints":[1,20]})", 4},
      {"no joints", R"({"joints":[]})", 4},
      {"more joints than room", R"({"inverseBindMatrices":4,"joints":[1,2]})", 1},
      {"matrices for fewer joints", R"({"inverseBindMatrices":4,"joints":[1,2,0]})", 4},
      {"matrices of the wrong type", R"({"inverseBindMatrices":5,"joints":[1,2]})", 4},
      {"missing matrices", R"({"inverseBindMatrices":40,"joints":[1,2]})", 4},
      {"child before its parent", R"({"inverseBindMatrices":4,"joints":[2,1]})", 4},
  };
  for (const Case& c : cases) {
    MeshBuilder b;
    b.vertexInputDesc = Mesh::POS_UV_NORMAL_SKIN;
    // room is the capacity the caller offers; the third case gives too little.
    SkinOut out(c.room);
    EXPECT_TRUE(b.loadGLB(glbFile("bad", glb(s.json("", c.skin, channel), s.d.bin)).c_str(), &out.skeleton,
                          &out.animation, out.keys, &out.fps))
        << c.name;
    EXPECT_EQ(b.getVertexCount(), 3u) << c.name;
    EXPECT_EQ(out.skeleton.jointCount, 0u) << c.name;
    // A refused skin writes neither parents nor keyframes, so the caller's arrays keep their start
    // values.
    EXPECT_EQ(out.parents[0], 7) << c.name;  // the caller's arrays untouched
    EXPECT_TRUE(out.keys[0].empty()) << c.name;
  }

  // A vertex weighted to a joint the skin does not have: the mesh imports, the skeleton does not.
  {
    SkinnedDoc bad;
    // Vertex 2 names joint 5 while the skin has only joints 0 and 1.
    std::vector<uint8_t> joints = {0, 0, 0, 0, 1, 0, 0, 0, 5, 0, 0, 0};
    int badJoints = bad.d.add(joints, 5121, "VEC4", 4);
    std::string json = bad.json("", R"({"inverseBindMatrices":4,"joints":[1,2]})", channel);
    // "\"JOINTS_0\":2" is 12 characters; the attribute is pointed at the new accessor.
    json.replace(json.find("\"JOINTS_0\":2"), 12, "\"JOINTS_0\":" + std::to_string(badJoints));
    MeshBuilder b;
    b.vertexInputDesc = Mesh::POS_UV_NORMAL_SKIN;
    SkinOut out;
    EXPECT_TRUE(
        b.loadGLB(glbFile("joint5", glb(json, bad.d.bin)).c_str(), &out.skeleton, &out.animation, out.keys, &out.fps));
    EXPECT_EQ(b.getVertexCount(), 3u);
    EXPECT_EQ(out.skeleton.jointCount, 0u);
  }

  // Channels that cannot be read are skipped; the rest of the animation stays.
  std::string channels = channel + R"(,{"sampler":9,"target":{"node":2,"path":"rotation"}},
                                      {"sampler":0,"target":{"node":2,"path":"translation"}},
                                      {"sampler":0,"target":{"node":0,"path":"rotation"}},
                                      {"sampler":0,"target":{"node":2,"path":"weights"}})";
  MeshBuilder b;
  b.vertexInputDesc = Mesh::POS_UV_NORMAL_SKIN;
  SkinOut out;
  ASSERT_TRUE(b.loadGLB(
      glbFile("channels", glb(s.json("", R"({"inverseBindMatrices":4,"joints":[1,2]})", channels), s.d.bin)).c_str(),
      &out.skeleton, &out.animation, out.keys, &out.fps));
  ASSERT_EQ(out.skeleton.jointCount, 2u);
  // Joint 0 still gets the quarter turn at keyframe 1 from the one valid channel.
  EXPECT_NEAR(out.keys[0][1].rotation.z, 0.70710677f, 1e-6f);
  EXPECT_EQ(out.keys[1][1].translation, vec3f(1, 0, 0));  // a VEC4 output cannot move it
  // Node 2's rotation channel named the missing sampler 9, so its rotation stays identity.
  EXPECT_EQ(out.keys[1][1].rotation, Quaternion());
}

}  // namespace
