// MeshBuilder file loading: dispatch by file name, the binary .mesh format and the JSON mesh format.
// Each format is read from the file's bytes in memory; the path versions read the whole file first.
// Every loader reads into temporaries and swaps them in only when the whole file was accepted.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "mesh/FileBytes.h"
#include "mesh/MeshBuilder.h"
#include "mesh/jsonDocument.h"

namespace {

uint32_t le32(const unsigned char* b) {
  return (uint32_t)b[0] | ((uint32_t)b[1] << 8) | ((uint32_t)b[2] << 16) | ((uint32_t)b[3] << 24);
}

// Indices are checked once the vertex count is known: false names the first bad one.
bool indicesInRange(const std::vector<unsigned int>& indices, unsigned vertexCount, size_t* bad) {
  for (size_t k = 0; k < indices.size(); k++) {
    if (indices[k] >= vertexCount) {
      *bad = k;
      return false;
    }
  }
  return true;
}

}  // namespace

bool MeshBuilder::load(const char* path) {
  if (path == nullptr) {
    std::fprintf(stderr, "mesh: (null): no file name\n");
    return false;
  }
  // Substrings, not suffixes, in this order: "a.json.mesh" is read as JSON.
  if (std::strstr(path, ".json")) return loadJSON(path);
  if (std::strstr(path, ".mesh")) return loadMESH(path);
  if (std::strstr(path, ".gltf")) return loadGLTF(path);
  if (std::strstr(path, ".glb")) return loadGLB(path, nullptr, nullptr, nullptr, nullptr);
  std::fprintf(stderr, "mesh: %s: unknown mesh file type\n", path);
  return false;
}

bool MeshBuilder::loadOffseted(const char* path, vec3f offset) {
  bool loaded = load(path);
  // Whatever the load did, what the builder now holds is moved.
  unsigned count = getVertexCount();
  for (unsigned i = 0; i < count; i++) {
    float* p = getVertex(i);
    p[0] += offset.x;
    p[1] += offset.y;
    p[2] += offset.z;
  }
  return loaded;
}

// .mesh: u16 layout, u32 vertex count V, u32 index count I, then V * S float slots and I u32 indices,
// little-endian, exactly the builder's memory image. Bytes after the indices are ignored.
bool MeshBuilder::loadMESH(const char* path) {
  std::string file;
  if (const char* why = readWholeFile(path, &file)) {
    std::fprintf(stderr, "mesh: %s: %s\n", path ? path : "(null)", why);
    return false;
  }
  return loadMESHFromBytes(reinterpret_cast<const unsigned char*>(file.data()), file.size(), path);
}

bool MeshBuilder::loadMESHFromBytes(const unsigned char* bytes, size_t size, const char* name) {
  if (name == nullptr) name = "(null)";
  const size_t headerBytes = 10;
  if (size < headerBytes) {
    std::fprintf(stderr, "mesh: %s: file too short for a .mesh header\n", name);
    return false;
  }
  unsigned layout = (unsigned)bytes[0] | ((unsigned)bytes[1] << 8);
  uint32_t vertexCount = le32(bytes + 2);
  uint32_t indexCount = le32(bytes + 6);
  if (!Mesh::isValidLayout((int)layout)) {
    std::fprintf(stderr, "mesh: %s: layout %u is not one of 0..5\n", name, layout);
    return false;
  }
  // Checked against the size before anything is allocated; 64-bit so V * S * 4 cannot wrap.
  uint64_t slots = (uint64_t)vertexCount * Mesh::vertexLayoutSizes[layout];
  uint64_t needed = headerBytes + slots * 4 + (uint64_t)indexCount * 4;
  if (needed > size) {
    std::fprintf(stderr, "mesh: %s: header claims %u vertices and %u indices (%llu bytes), the file has %llu\n",
                 name, vertexCount, indexCount, (unsigned long long)needed, (unsigned long long)size);
    return false;
  }
  if (indexCount % 3 != 0) {
    std::fprintf(stderr, "mesh: %s: %u indices is not a whole number of triangles\n", name, indexCount);
    return false;
  }
  std::vector<float> newVertices((size_t)slots);
  std::vector<unsigned int> newIndices(indexCount);
  static_assert(sizeof(float) == 4 && sizeof(unsigned int) == 4, ".mesh slots and indices are 32-bit");
  const unsigned char* at = bytes + headerBytes;
  if (!newVertices.empty()) std::memcpy(newVertices.data(), at, newVertices.size() * 4);
  at += newVertices.size() * 4;
  if (!newIndices.empty()) std::memcpy(newIndices.data(), at, newIndices.size() * 4);
  size_t bad = 0;
  if (!indicesInRange(newIndices, vertexCount, &bad)) {
    std::fprintf(stderr, "mesh: %s: index %zu names vertex %u, the mesh has %u vertices\n", name, bad,
                 newIndices[bad], vertexCount);
    return false;
  }
  vertexData.swap(newVertices);
  indices.swap(newIndices);
  vertexInputDesc = (Mesh::VertexInputDesc)layout;
  return true;
}

namespace {

using JsonValue = rapidjson::Value;

// The member's array, or null when it is missing or not an array (read as empty).
const JsonValue* arrayMember(const JsonValue& object, const char* name) {
  JsonValue::ConstMemberIterator it = object.FindMember(name);
  if (it == object.MemberEnd() || !it->value.IsArray()) return nullptr;
  return &it->value;
}

rapidjson::SizeType arraySize(const JsonValue* array) { return array ? array->Size() : 0; }

// A number member of an entry as float; a missing member, a non-number or an entry that is not an
// object reads as 0.
float number(const JsonValue& entry, const char* name) {
  if (!entry.IsObject()) return 0.0f;
  JsonValue::ConstMemberIterator it = entry.FindMember(name);
  if (it == entry.MemberEnd() || !it->value.IsNumber()) return 0.0f;
  return (float)it->value.GetDouble();
}

// An index member: a missing member or a non-number reads as 0; a number that is not a 32-bit
// integer, or a negative one, is refused (false).
bool indexMember(const JsonValue& entry, const char* name, unsigned* out) {
  *out = 0;
  if (!entry.IsObject()) return true;
  JsonValue::ConstMemberIterator it = entry.FindMember(name);
  if (it == entry.MemberEnd() || !it->value.IsNumber()) return true;
  if (!it->value.IsInt() || it->value.GetInt() < 0) return false;
  *out = (unsigned)it->value.GetInt();
  return true;
}

}  // namespace

bool MeshBuilder::loadJSON(const char* path) {
  std::string text;
  if (const char* why = readWholeFile(path, &text)) {
    std::fprintf(stderr, "mesh: %s: %s\n", path ? path : "(null)", why);
    return false;
  }
  return loadJSONFromBytes(text.data(), text.size(), path);
}

bool MeshBuilder::loadJSONFromBytes(const char* text, size_t size, const char* name) {
  if (name == nullptr) name = "(null)";
  // Anything after the root value is ignored. A document that does not parse, or has no "model"
  // object, loads nothing and is not a failure.
  rapidjson::Document doc;
  if (!parseJsonDocument(text, size, &doc)) {
    std::fprintf(stderr, "mesh: %s: not valid JSON (at byte %zu), nothing loaded\n", name, doc.GetErrorOffset());
    return true;
  }
  JsonValue::ConstMemberIterator modelIt;
  if (!doc.IsObject() || (modelIt = doc.FindMember("model")) == doc.MemberEnd() || !modelIt->value.IsObject()) {
    std::fprintf(stderr, "mesh: %s: no \"model\" object, nothing loaded\n", name);
    return true;
  }
  if (!Mesh::isValidLayout(vertexInputDesc)) {
    std::fprintf(stderr, "mesh: %s: builder layout %d is not one of 0..5\n", name, (int)vertexInputDesc);
    return false;
  }
  const JsonValue& model = modelIt->value;

  // The file carries no layout: the mesh is built in the builder's, from fresh arrays.
  MeshBuilder built;
  built.vertexInputDesc = vertexInputDesc;
  const JsonValue* vertices = arrayMember(model, "vertices");
  unsigned vertexCount = arraySize(vertices);
  built.resizeVertexArray(vertexCount);
  for (unsigned i = 0; i < vertexCount; i++) {
    const JsonValue& e = (*vertices)[i];
    built.setPoint((int)i, number(e, "x"), number(e, "y"), number(e, "z"));
  }
  // Entries beyond the vertices, and attributes the layout lacks, are ignored (the setters skip them).
  const JsonValue* uvs = arrayMember(model, "uvs");
  for (unsigned i = 0; i < arraySize(uvs) && i < vertexCount; i++) {
    const JsonValue& e = (*uvs)[i];
    built.setTexCoords((int)i, number(e, "u"), number(e, "v"));
  }
  const JsonValue* colors = arrayMember(model, "colors");
  for (unsigned i = 0; i < arraySize(colors) && i < vertexCount; i++) {
    const JsonValue& e = (*colors)[i];
    built.setColor((int)i, number(e, "r"), number(e, "g"), number(e, "b"));
  }
  const JsonValue* triangles = arrayMember(model, "indices");
  unsigned triangleCount = arraySize(triangles);
  built.indices.resize((size_t)triangleCount * 3);
  static const char* const corners[3] = {"a", "b", "c"};
  for (unsigned t = 0; t < triangleCount; t++) {
    for (int j = 0; j < 3; j++) {
      unsigned index = 0;
      if (!indexMember((*triangles)[t], corners[j], &index)) {
        std::fprintf(stderr, "mesh: %s: triangle %u: \"%s\" is not a vertex number\n", name, t, corners[j]);
        return false;
      }
      if (index >= vertexCount) {
        std::fprintf(stderr, "mesh: %s: triangle %u names vertex %u, the mesh has %u vertices\n", name, t, index,
                     vertexCount);
        return false;
      }
      built.indices[(size_t)t * 3 + j] = index;
    }
  }
  const JsonValue* normals = arrayMember(model, "normals");
  if (normals == nullptr) {
    built.computeNormalsFromFaces();  // does nothing in a layout without normals
  } else {
    for (unsigned i = 0; i < normals->Size() && i < vertexCount; i++) {
      const JsonValue& e = (*normals)[i];
      built.setNormal((int)i, number(e, "x"), number(e, "y"), number(e, "z"));
    }
  }
  vertexData.swap(built.vertexData);
  indices.swap(built.indices);
  return true;
}
