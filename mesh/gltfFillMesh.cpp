// MeshBuilder::fillMesh: one glTF primitive into the builder's layout. Every accessor is checked
// (mesh/gltfAccessor.cpp) before it is read, and the mesh is built aside and swapped in whole.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "mesh/MeshBuilder.h"
#include "mesh/gltf.h"

namespace {

// Reads one T from p at any alignment. Every multi-byte component in this file goes through here;
// for example, readAt<uint16_t> on the bytes 0x2C 0x01 gives 300.
template <typename T>
T readAt(const unsigned char* p) {
  T v;
  // Buffer data has no alignment guarantee; its little-endian byte order is the machine's own.
  std::memcpy(&v, p, sizeof(T));
  return v;
}

// Element i starts i strides past the accessor's first byte. The 64-bit product keeps i * stride
// from overflowing int: i = 2,000,000 with stride 2,000 gives 4,000,000,000 bytes.
const unsigned char* element(const gltf_accessorData& a, int i) {
  return a.first + (uint64_t)i * a.stride;
}

// Component c of element i: floats as stored, unsigned bytes and shorts divided by their maximum.
float normalised(const gltf_accessorData& a, int i, int c) {
  const unsigned char* e = element(a, i);
  // Float components sit 4 bytes apart, shorts 2 and bytes 1. An unsigned byte of 128 reads as 128
  // / 255 ≈ 0.502, and a short of 65535 reads as 1.0. Any other component type reads as 0.
  switch (a.componentType) {
    case GLTF_FLOAT: return readAt<float>(e + 4 * c);
    case GLTF_UNSIGNED_BYTE: return (float)e[c] / 255.0f;
    case GLTF_UNSIGNED_SHORT: return (float)readAt<uint16_t>(e + 2 * c) / 65535.0f;
    default: return 0.0f;
  }
}

bool oneOf(int type, int a, int b, int c) {
  return type == a || type == b || type == c;
}

// An optional attribute: true when present and usable. A broken one is left out with one line on stderr.
bool optionalAttribute(const gltf_asset* asset, const char* bufferData, int index, const char* role, int vertexCount,
                       gltf_accessorData* out) {
  // -1 is the parser's value for an attribute the primitive does not name, so it counts as absent
  // without a message.
  if (index == -1) return false;
  // A failed accessor check is passed through here without a further message.
  if (!gltf_getAccessorData(asset, bufferData, index, role, out)) return false;
  // Each per-vertex loop below reads elements 0 .. vertexCount - 1. An attribute whose count
  // differs from POSITION's is therefore dropped rather than read partly.
  if (out->count != vertexCount) {
    std::fprintf(stderr, "mesh: %s: %s: accessor %d has %d elements for %d vertices, left out\n",
                 gltf_sourceName(asset), role, index, out->count, vertexCount);
    return false;
  }
  return true;
}

// Prints the message only when fits is false, and hands fits back so the call can sit in an &&
// chain after optionalAttribute.
bool shapeOk(const gltf_asset* asset, const char* role, int index, bool fits, const char* expected) {
  if (!fits)
    std::fprintf(stderr, "mesh: %s: %s: accessor %d is not %s, left out\n", gltf_sourceName(asset), role, index,
                 expected);
  return fits;
}

}  // namespace

// Checks run in order: asset, layout, first primitive, POSITION, then indices. The mesh is then
// built in a separate MeshBuilder. Any failure returns false before the swaps at the end, so this
// builder's vertexData and indices stay as they were.
bool MeshBuilder::fillMesh(gltf_asset* asset, gltf_mesh* mesh, const char* bufferData, Transform* transform) {
  // Taken before the null check: gltf_sourceName gives a default name for a null asset, so the
  // message below can still name a source.
  const char* source = gltf_sourceName(asset);
  if (asset == nullptr || mesh == nullptr) {
    std::fprintf(stderr, "mesh: %s: no mesh to import\n", source);
    return false;
  }
  if (!Mesh::isValidLayout(vertexInputDesc)) {
    std::fprintf(stderr, "mesh: %s: builder layout %d is not one of 0..5\n", source, (int)vertexInputDesc);
    return false;
  }
  if (mesh->primitives.empty()) {
    std::fprintf(stderr, "mesh: %s: the mesh has no primitives\n", source);
    return false;
  }
  // Only the first primitive is imported. Any others in the mesh are not read.
  const gltf_primitive& p = mesh->primitives[0];
  if (p.POSITION == -1 || p.indices == -1) {
    std::fprintf(stderr, "mesh: %s: primitive 0 has no %s, which the importer needs\n", source,
                 p.POSITION == -1 ? "POSITION" : "indices");
    return false;
  }
  gltf_accessorData pos, idx;
  if (!gltf_getAccessorData(asset, bufferData, p.POSITION, "POSITION", &pos)) return false;
  // Positions are read below as three 4-byte floats per element, so nothing else is accepted.
  if (pos.componentType != GLTF_FLOAT || pos.components != 3) {
    std::fprintf(stderr, "mesh: %s: POSITION: accessor %d is not float VEC3\n", source, p.POSITION);
    return false;
  }
  if (!gltf_getAccessorData(asset, bufferData, p.indices, "indices", &idx)) return false;
  if (idx.components != 1 || !oneOf(idx.componentType, GLTF_UNSIGNED_BYTE, GLTF_UNSIGNED_SHORT, GLTF_UNSIGNED_INT)) {
    std::fprintf(stderr, "mesh: %s: indices: accessor %d is not an unsigned integer SCALAR\n", source, p.indices);
    return false;
  }
  // Indices are read as a plain triangle list. For example, 7 indices leave one over and are
  // refused.
  if (idx.count % 3 != 0) {
    std::fprintf(stderr, "mesh: %s: %d indices is not a whole number of triangles\n", source, idx.count);
    return false;
  }
  const int vertexCount = pos.count;

  MeshBuilder built;
  built.vertexInputDesc = vertexInputDesc;
  built.indices.resize((size_t)idx.count);
  for (int i = 0; i < idx.count; i++) {
    const unsigned char* e = element(idx, i);
    unsigned v = idx.componentType == GLTF_UNSIGNED_BYTE    ? e[0]
                 : idx.componentType == GLTF_UNSIGNED_SHORT ? readAt<uint16_t>(e)
                                                            : readAt<uint32_t>(e);
    // Each index must name an existing vertex: with 4 vertices, an index of 4 is refused.
    if (v >= (unsigned)vertexCount) {
      std::fprintf(stderr, "mesh: %s: index %d names vertex %u, the mesh has %d vertices\n", source, i, v, vertexCount);
      return false;
    }
    built.indices[(size_t)i] = v;
  }

  // A null transform places the mesh with a default Transform. Each point is scaled, then rotated,
  // then translated. For example, (1, 2, 3) with scale (2, 2, 2), no rotation and translation (0,
  // 0, 5) becomes (2, 4, 11).
  Transform place = transform ? *transform : Transform();
  built.resizeVertexArray((unsigned)vertexCount);
  for (int i = 0; i < vertexCount; i++) {
    const unsigned char* e = element(pos, i);
    vec3f v(readAt<float>(e) * place.scale.x, readAt<float>(e + 4) * place.scale.y,
            readAt<float>(e + 8) * place.scale.z);
    place.rotation.applyRotation(v);
    v += place.translation;
    built.setPoint(i, v.x, v.y, v.z);
  }

  gltf_accessorData a;
  // Normals follow the node: the inverse transpose of R * S is R * S^-1, then back to unit length.
  if (optionalAttribute(asset, bufferData, p.NORMAL, "NORMAL", vertexCount, &a) &&
      shapeOk(asset, "NORMAL", p.NORMAL, a.componentType == GLTF_FLOAT && a.components == 3, "float VEC3")) {
    const vec3f s = place.scale;
    // If any scale component is 0, the division is skipped and the normal is only rotated. With
    // scale (2, 1, 1), normal (1, 1, 0) becomes (0.5, 1, 0) and then, at unit length, (0.447,
    // 0.894, 0).
    bool scaled = s.x != 0.0f && s.y != 0.0f && s.z != 0.0f;
    for (int i = 0; i < vertexCount; i++) {
      const unsigned char* e = element(a, i);
      vec3f n(readAt<float>(e), readAt<float>(e + 4), readAt<float>(e + 8));
      if (scaled) n = vec3f(n.x / s.x, n.y / s.y, n.z / s.z);
      place.rotation.applyRotation(n);
      n.normalize();
      built.setNormal(i, n.x, n.y, n.z);
    }
  } else {
    built.computeNormalsFromFaces();  // from the placed positions; nothing in a layout without normals
  }

  // Texture coordinates: v flipped, since our images keep their bottom row first.
  if (optionalAttribute(asset, bufferData, p.TEXCOORD_0, "TEXCOORD_0", vertexCount, &a) &&
      shapeOk(asset, "TEXCOORD_0", p.TEXCOORD_0, a.components == 2, "a VEC2")) {
    // A VEC2 of another component type still writes every vertex, with (0, 1), which is the
    // flipped form of (0, 0).
    bool readable = oneOf(a.componentType, GLTF_FLOAT, GLTF_UNSIGNED_BYTE, GLTF_UNSIGNED_SHORT);
    for (int i = 0; i < vertexCount; i++) {
      // For example, a stored (0.25, 0.1) becomes (0.25, 0.9).
      if (readable)
        built.setTexCoords(i, normalised(a, i, 0), 1.0f - normalised(a, i, 1));
      else
        built.setTexCoords(i, 0.0f, 1.0f);
    }
  }

  // Colour is written for every vertex whether or not COLOR_0 is usable. Only components 0 to 2
  // are read, so a fourth component is not used.
  bool haveColor = optionalAttribute(asset, bufferData, p.COLOR_0, "COLOR_0", vertexCount, &a) &&
                   shapeOk(asset, "COLOR_0", p.COLOR_0,
                           (a.components == 3 || a.components == 4) &&
                               oneOf(a.componentType, GLTF_FLOAT, GLTF_UNSIGNED_BYTE, GLTF_UNSIGNED_SHORT),
                           "a float, unsigned byte or unsigned short VEC3 or VEC4");
  for (int i = 0; i < vertexCount; i++) {
    if (haveColor)
      built.setColor(i, normalised(a, i, 0), normalised(a, i, 1), normalised(a, i, 2));
    else
      built.setColor(i, 1.0f, 1.0f, 1.0f);
  }

  // Only unsigned byte and unsigned short components are read below. A VEC4 of another type passes
  // this check but leaves each vertex at -1.
  bool haveJoints = optionalAttribute(asset, bufferData, p.JOINTS_0, "JOINTS_0", vertexCount, &a) &&
                    shapeOk(asset, "JOINTS_0", p.JOINTS_0, a.components == 4, "a VEC4");
  for (int i = 0; i < vertexCount; i++) {
    // -1 in all four slots is written for every vertex that has no readable JOINTS_0.
    vec4i j(-1, -1, -1, -1);
    if (haveJoints && a.componentType == GLTF_UNSIGNED_BYTE) {
      const unsigned char* e = element(a, i);
      j = vec4i(e[0], e[1], e[2], e[3]);
    } else if (haveJoints && a.componentType == GLTF_UNSIGNED_SHORT) {
      const unsigned char* e = element(a, i);
      j = vec4i(readAt<uint16_t>(e), readAt<uint16_t>(e + 2), readAt<uint16_t>(e + 4), readAt<uint16_t>(e + 6));
    }
    built.setJoint(i, j);
  }

  if (optionalAttribute(asset, bufferData, p.WEIGHTS_0, "WEIGHTS_0", vertexCount, &a) &&
      shapeOk(asset, "WEIGHTS_0", p.WEIGHTS_0,
              a.components == 4 && oneOf(a.componentType, GLTF_FLOAT, GLTF_UNSIGNED_BYTE, GLTF_UNSIGNED_SHORT),
              "a float, unsigned byte or unsigned short VEC4")) {
    // Counts the vertices whose weights are replaced, so one summary line is printed instead of
    // one per vertex.
    int unweighted = 0;
    for (int i = 0; i < vertexCount; i++) {
      vec4f w(normalised(a, i, 0), normalised(a, i, 1), normalised(a, i, 2), normalised(a, i, 3));
      float sum = w.x + w.y + w.z + w.w;
      // (0.2, 0.2, 0, 0) sums to 0.4 and becomes (0.5, 0.5, 0, 0). A sum that is 0, negative, NaN
      // or infinite takes the else branch.
      if (sum > 0.0f && std::isfinite(sum)) {
        w = vec4f(w.x / sum, w.y / sum, w.z / sum, w.w / sum);
      } else {
        // Nothing to scale: the vertex follows its first joint alone rather than collapsing to the origin.
        w = vec4f(1.0f, 0.0f, 0.0f, 0.0f);
        unweighted++;
      }
      built.setWeight(i, w);
    }
    if (unweighted > 0)
      std::fprintf(
          stderr, "mesh: %s: %d vertices have weights that do not sum above 0, given all weight on their first joint\n",
          source, unweighted);
  }

  // Reached only when every required step succeeded. The swaps replace vertices and indices
  // together, and built takes the old contents with it when it goes out of scope.
  vertexData.swap(built.vertexData);
  indices.swap(built.indices);
  return true;
}
