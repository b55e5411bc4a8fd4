// libFuzzer target: parsegltfJSON on a document, then the node helpers, fillMesh on its meshes in three
// layouts and the skeleton extraction. Input: JSON text, optionally a zero byte and the buffer's bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/mesh/fuzzMeshCheck.h"
#include "fuzz/mesh/fuzzSkeletonCheck.h"
#include "mesh/gltf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint8_t* zero = (const uint8_t*)std::memchr(data, 0, size);
  size_t textBytes = zero ? (size_t)(zero - data) : size;
  std::string json((const char*)data, textBytes);
  // The buffer in an allocation of its own exact size, so a read past it is caught.
  size_t binaryBytes = zero ? size - textBytes - 1 : 0;
  std::vector<char> buffer(binaryBytes);
  if (binaryBytes) std::memcpy(buffer.data(), zero + 1, binaryBytes);

  gltf_asset asset;
  char uri[gltfUriCapacity];
  int byteLength = 0;
  if (!parsegltfJSON(json.c_str(), uri, &byteLength, &asset)) return 0;
  if (std::strlen(uri) >= (size_t)gltfUriCapacity) __builtin_trap();
  // Whoever hands buffer data to fillMesh gives at least the bytes the document claims.
  if (asset.bufferByteLength > (int64_t)buffer.size()) asset.bufferByteLength = (int64_t)buffer.size();
  const char* bytes = buffer.empty() ? nullptr : buffer.data();

  // Node helpers over the first few nodes: they must end even when the hierarchy loops.
  std::vector<gltf_node>& nodes = asset.nodes;
  const size_t few = nodes.size() < 6 ? nodes.size() : 6;
  for (size_t a = 0; a < few; a++) {
    float m[16];
    gltf_nodeWorldMatrix((unsigned)a, nodes, m);
    gltf_nodeIsChildOfAnyone((unsigned)a, nodes, nullptr);
    for (size_t b = 0; b < few; b++) {
      isParentOf(&nodes[a], &nodes[b], nodes);
      gltf_node* common = findClosestParent(&nodes[a], &nodes[b], nodes);
      if (common && (common < nodes.data() || common >= nodes.data() + nodes.size())) __builtin_trap();
    }
  }

  Transform placement;
  gltf_node* meshNode = nullptr;
  gltf_mesh* first = findFirstNodeWithMesh(&asset, &placement, &meshNode);
  const Mesh::VertexInputDesc layouts[] = {Mesh::POS_UV_COLOR_NORMAL_SKIN, Mesh::POS_UV, Mesh::POS};
  for (Mesh::VertexInputDesc layout : layouts) {
    MeshBuilder b;
    b.vertexInputDesc = layout;
    b.addPoint(1, 2, 3);
    MeshBuilder before = b;
    if (first) checkLoad(b.fillMesh(&asset, first, bytes, &placement), b, before, false);
  }
  for (size_t m = 0; m < asset.meshes.size() && m < 3; m++) {
    MeshBuilder b;
    MeshBuilder before = b;
    checkLoad(b.fillMesh(&asset, &asset.meshes[m], bytes, nullptr), b, before, false);
  }

  if (first) {
    FuzzSkeleton s;
    gltf_extractSkeleton(&asset, bytes, meshNode, placement, FuzzSkeleton::room, &s.skeleton, &s.animation, s.keys,
                         &s.framesPerSecond);
    s.exercise();
  }
  return 0;
}
