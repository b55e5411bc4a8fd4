// Checks an accessor against its buffer view and buffer before anything reads it.
// All offsets are added in 64 bits, so no document can wrap them around.
#include <cstdio>

#include "mesh/gltf.h"

bool gltf_getAccessorData(const gltf_asset* asset, const char* bufferData, int index, const char* role,
                          gltf_accessorData* out) {
  const char* source = gltf_sourceName(asset);
  // The index is checked before it subscripts the accessor list, and a negative index is refused
  // here too.
  if (index < 0 || (size_t)index >= asset->accessors.size()) {
    std::fprintf(stderr, "mesh: %s: %s: accessor %d does not exist (the document has %zu)\n", source, role, index,
                 asset->accessors.size());
    return false;
  }
  const gltf_accessor& a = asset->accessors[(size_t)index];
  if (a.bufferView < 0) {
    std::fprintf(stderr, "mesh: %s: %s: accessor %d has no buffer view\n", source, role, index);
    return false;
  }
  if (a.sparse) {
    std::fprintf(stderr, "mesh: %s: %s: accessor %d is sparse, which is not supported\n", source, role, index);
    return false;
  }
  // The view index is bounds-checked before it subscripts bufferViews.
  if ((size_t)a.bufferView >= asset->bufferViews.size()) {
    std::fprintf(stderr, "mesh: %s: %s: accessor %d names buffer view %d, the document has %zu\n", source, role, index,
                 a.bufferView, asset->bufferViews.size());
    return false;
  }
  const gltf_bufferView& v = asset->bufferViews[(size_t)a.bufferView];
  // Only buffer 0 can hold data, because the parser refuses documents with more than one buffer.
  if (v.buffer != 0) {
    std::fprintf(stderr, "mesh: %s: %s: buffer view %d names buffer %d, the document has one\n", source, role,
                 a.bufferView, v.buffer);
    return false;
  }
  int componentSize = gltf_componentSize(a.componentType);
  // Either value being zero marks an unknown type. Refusing it here keeps the division at the end
  // and the span check from working on zero sizes.
  if (componentSize == 0 || a.elementSize <= 0) {
    std::fprintf(stderr, "mesh: %s: %s: accessor %d has component type %d and element size %d\n", source, role, index,
                 a.componentType, a.elementSize);
    return false;
  }
  // Negative values would wrap to huge numbers once cast to 64 bits, so they are refused before
  // any sum.
  if (v.byteOffset < 0 || v.byteLength < 0 || v.byteStride < 0 || a.byteOffset < 0 || a.count < 0) {
    std::fprintf(stderr, "mesh: %s: %s: accessor %d has a negative offset, length, stride or count\n", source, role,
                 index);
    return false;
  }
  uint64_t viewEnd = (uint64_t)v.byteOffset + (uint64_t)v.byteLength;
  // A negative buffer length counts as 0, so every non-empty view is then refused.
  if (viewEnd > (uint64_t)(asset->bufferByteLength < 0 ? 0 : asset->bufferByteLength)) {
    std::fprintf(stderr, "mesh: %s: %s: buffer view %d ends at byte %llu, the buffer has %lld\n", source, role,
                 a.bufferView, (unsigned long long)viewEnd, (long long)asset->bufferByteLength);
    return false;
  }
  // Stride 0 means tightly packed. For example, a float VEC3 with an element size of 12,
  // byteOffset 8 and count 4 ends at 8 + 3*12 + 12 = 56, which must not exceed the view's
  // byteLength.
  uint64_t stride = v.byteStride > 0 ? (uint64_t)v.byteStride : (uint64_t)a.elementSize;
  // With count 0, count - 1 would be -1, so the end check is skipped.
  if (a.count > 0) {
    uint64_t end = (uint64_t)a.byteOffset + (uint64_t)(a.count - 1) * stride + (uint64_t)a.elementSize;
    if (end > (uint64_t)v.byteLength) {
      std::fprintf(stderr, "mesh: %s: %s: accessor %d's last element ends at byte %llu of a %d-byte view\n", source,
                   role, index, (unsigned long long)end, v.byteLength);
      return false;
    }
  }
  if (a.count > 0 && bufferData == nullptr) {
    std::fprintf(stderr, "mesh: %s: %s: no buffer data\n", source, role);
    return false;
  }
  // An empty accessor needs no data, and its first pointer stays null.
  out->first = a.count > 0 ? (const unsigned char*)bufferData + v.byteOffset + a.byteOffset : nullptr;
  out->stride = stride;
  out->count = a.count;
  out->componentType = a.componentType;
  // For example, an element size of 12 with 4-byte floats gives 3 components.
  out->components = a.elementSize / componentSize;
  return true;
}
