// The .gltf and .glb loaders: read the file (and a .gltf's buffer file beside it), check the GLB
// container (held in memory, from a file or from the caller), then parse, place the first node with a
// mesh and fill the builder (mesh/gltf.h).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "mesh/FileBytes.h"
#include "mesh/MeshBuilder.h"
#include "mesh/SkeletalAnimation.h"
#include "mesh/gltf.h"

namespace {

uint32_t le32(const unsigned char* b, uint64_t at) {
  const unsigned char* p = b + at;
  return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

// The buffer file named by uri, beside the document at path. Only a relative name that stays inside
// the document's folder is accepted: no scheme (data: included), no absolute path, no ".." component.
bool bufferPath(const char* path, const char* uri, std::string* out, const char** why) {
  std::string name(uri);
  for (char& c : name)
    if (c == '\\') c = '/';
  if (name.empty()) {
    *why = "has no uri";
    return false;
  }
  if (name.compare(0, 5, "data:") == 0) {
    *why = "is a data: URI, which is not supported";
    return false;
  }
  size_t colon = name.find(':'), slash = name.find('/');
  if (name[0] == '/' || (colon != std::string::npos && (slash == std::string::npos || colon < slash))) {
    *why = "is not a file name relative to the document";
    return false;
  }
  for (size_t start = 0; start <= name.size();) {
    size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    if (name.compare(start, end - start, "..") == 0) {
      *why = "leaves the document's folder";
      return false;
    }
    start = end + 1;
  }
  std::string base(path);
  size_t cut = base.find_last_of('/');
  *out = cut == std::string::npos ? name : base.substr(0, cut + 1) + name;
  return true;
}

// When a node names a mesh, findFirstNodeWithMesh has already said why it gave none.
void reportNoMesh(const gltf_asset& asset) {
  for (const gltf_node& n : asset.nodes)
    if (n.mesh != -1) return;
  std::fprintf(stderr, "mesh: %s: no node has a mesh, nothing imported\n", gltf_sourceName(&asset));
}

// True when every vertex's joints with a weight above 0 lie in 0 .. jointCount - 1 (always true in a
// layout without joints); else *bad names the first vertex that does not.
bool jointsWithinSkeleton(const MeshBuilder& b, uint32_t jointCount, unsigned* bad) {
  const int jointAt = Mesh::jointPositionInLayout[b.vertexInputDesc];
  const int weightAt = Mesh::weightPositionInLayout[b.vertexInputDesc];
  if (jointAt < 0 || weightAt < 0) return true;
  const unsigned stride = Mesh::vertexLayoutSizes[b.vertexInputDesc];
  for (unsigned v = 0; v < b.getVertexCount(); v++) {
    const float* vertex = b.vertexData.data() + (size_t)v * stride;
    int32_t joints[4];
    std::memcpy(joints, vertex + jointAt, sizeof(joints));
    for (int k = 0; k < 4; k++) {
      if (vertex[weightAt + k] > 0.0f && (joints[k] < 0 || (uint32_t)joints[k] >= jointCount)) {
        *bad = v;
        return false;
      }
    }
  }
  return true;
}

}  // namespace

bool MeshBuilder::loadGLTF(const char* path) {
  std::string text;
  if (readWholeFile(path, &text) != nullptr) {
    std::fprintf(stderr, "mesh: %s: cannot open file\n", path ? path : "(null)");
    return false;
  }
  gltf_asset asset;
  asset.sourceName = path;
  char uri[gltfUriCapacity];
  if (!parsegltfJSON(text.c_str(), uri, nullptr, &asset)) return false;
  Transform transform;
  gltf_mesh* mesh = findFirstNodeWithMesh(&asset, &transform, nullptr);
  if (mesh == nullptr) {
    reportNoMesh(asset);
    return false;
  }
  std::string buffer;
  if (asset.bufferByteLength > 0) {
    std::string bufferFile;
    const char* why = nullptr;
    if (!bufferPath(path, uri, &bufferFile, &why)) {
      std::fprintf(stderr, "mesh: %s: the buffer %s\n", path, why);
      return false;
    }
    if (readWholeFile(bufferFile.c_str(), &buffer) != nullptr) {
      std::fprintf(stderr, "mesh: %s: cannot open buffer file %s\n", path, bufferFile.c_str());
      return false;
    }
    if ((int64_t)buffer.size() < asset.bufferByteLength) {
      std::fprintf(stderr, "mesh: %s: buffer file %s holds %zu bytes, the document says %lld\n", path,
                   bufferFile.c_str(), buffer.size(), (long long)asset.bufferByteLength);
      return false;
    }
  }
  return fillMesh(&asset, mesh, buffer.data(), &transform);
}

bool MeshBuilder::loadGLB(const char* path, Skeleton* skeleton, SkeletalAnimation* animation,
                          std::vector<Transform>* jointKeyframes, float* framesPerSecond) {
  std::string file;
  if (readWholeFile(path, &file) != nullptr) {
    if (skeleton) skeleton->jointCount = 0;
    std::fprintf(stderr, "mesh: %s: cannot open file\n", path ? path : "(null)");
    return false;
  }
  return loadGLBFromBytes(reinterpret_cast<const unsigned char*>(file.data()), file.size(), path, skeleton, animation,
                          jointKeyframes, framesPerSecond);
}

bool MeshBuilder::loadGLBFromBytes(const unsigned char* file, size_t size, const char* name, Skeleton* skeleton,
                                   SkeletalAnimation* animation, std::vector<Transform>* jointKeyframes,
                                   float* framesPerSecond) {
  if (name == nullptr) name = "(null)";
  uint32_t capacity = 0;
  if (skeleton) {
    capacity = skeleton->jointCount;
    skeleton->jointCount = 0;
  }
  // Header: magic "glTF", version 2, total length; then the JSON chunk and an optional BIN chunk.
  const uint32_t magicGLTF = 0x46546C67, chunkJSON = 0x4E4F534A, chunkBIN = 0x004E4942;
  if (size < 20 || le32(file, 0) != magicGLTF) {
    std::fprintf(stderr, "mesh: %s: not a GLB file\n", name);
    return false;
  }
  if (le32(file, 4) != 2) {
    std::fprintf(stderr, "mesh: %s: GLB version %u is not supported\n", name, le32(file, 4));
    return false;
  }
  uint64_t total = le32(file, 8);
  if (total > size || total < 20) {
    std::fprintf(stderr, "mesh: %s: the header gives a length of %llu bytes, the file has %zu\n", name,
                 (unsigned long long)total, size);
    return false;
  }
  uint64_t jsonLength = le32(file, 12);
  if (le32(file, 16) != chunkJSON) {
    std::fprintf(stderr, "mesh: %s: the first chunk is not JSON\n", name);
    return false;
  }
  if (20 + jsonLength > total) {
    std::fprintf(stderr, "mesh: %s: the JSON chunk (%llu bytes) does not fit in the file\n", name,
                 (unsigned long long)jsonLength);
    return false;
  }
  // The parser wants the text zero-terminated.
  std::string json(reinterpret_cast<const char*>(file) + 20, (size_t)jsonLength);
  const char* binary = nullptr;
  uint64_t binaryLength = 0;
  uint64_t at = 20 + jsonLength;
  if (at < total) {
    if (at + 8 > total) {
      std::fprintf(stderr, "mesh: %s: the chunk after the JSON is cut short\n", name);
      return false;
    }
    uint64_t length = le32(file, at);
    if (at + 8 + length > total) {
      std::fprintf(stderr, "mesh: %s: the chunk after the JSON claims %llu bytes, %llu remain\n", name,
                   (unsigned long long)length, (unsigned long long)(total - at - 8));
      return false;
    }
    if (le32(file, at + 4) == chunkBIN) {
      binary = reinterpret_cast<const char*>(file) + at + 8;
      binaryLength = length;
    }
  }

  gltf_asset asset;
  asset.sourceName = name;
  if (!parsegltfJSON(json.c_str(), nullptr, nullptr, &asset)) return false;
  if ((uint64_t)asset.bufferByteLength > binaryLength) {
    std::fprintf(stderr, "mesh: %s: buffer 0 has %lld bytes, the binary chunk holds %llu\n", name,
                 (long long)asset.bufferByteLength, (unsigned long long)binaryLength);
    return false;
  }
  Transform transform;
  gltf_node* node = nullptr;
  gltf_mesh* mesh = findFirstNodeWithMesh(&asset, &transform, &node);
  if (mesh == nullptr) {
    reportNoMesh(asset);
    return false;
  }
  if (!fillMesh(&asset, mesh, binary, &transform)) return false;
  if (skeleton && gltf_extractSkeleton(&asset, binary, node, transform, capacity, skeleton, animation, jointKeyframes,
                                       framesPerSecond)) {
    // A skinning matrix is looked up by each weighted joint: every one must name a joint of the skin.
    unsigned bad = 0;
    if (!jointsWithinSkeleton(*this, skeleton->jointCount, &bad)) {
      std::fprintf(stderr, "mesh: %s: vertex %u is weighted to a joint the skin does not have, no skeleton\n", name,
                   bad);
      skeleton->jointCount = 0;
    }
  }
  return true;
}
