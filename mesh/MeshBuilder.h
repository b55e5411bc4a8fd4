// The CPU-side mesh: one interleaved vertex array and one triangle index list in a Mesh layout.
// Reads .mesh and JSON meshes, hands glTF/GLB to the importer, computes normals and tests rays.
#pragma once
#include <cstddef>
#include <vector>

#include "math/Quaternion.h"
#include "math/Transform.h"
#include "math/vec3f.h"
#include "math/vec4f.h"
#include "mesh/Mesh.h"

struct Skeleton;
struct SkeletalAnimation;
struct gltf_asset;
struct gltf_mesh;

class MeshBuilder {
 public:
  // Vertex after vertex, each a run of Mesh::vertexLayoutSizes[vertexInputDesc] slots.
  std::vector<float> vertexData;
  // Triangle list: three vertex numbers per triangle.
  std::vector<unsigned int> indices;
  Mesh::VertexInputDesc vertexInputDesc = Mesh::POS_UV_COLOR_NORMAL;

  // Empty arrays, layout POS_UV_COLOR_NORMAL.
  MeshBuilder();
  // As above, then load(path).
  explicit MeshBuilder(const char* path);

  // Loading. Every refusal prints one line "mesh: <path>: ..." on stderr and leaves the builder as it was.
  // Chooses the loader by the first of ".json", ".mesh", ".gltf", ".glb" found anywhere in the path;
  // false when none occurs.
  bool load(const char* path);
  // Binary .mesh: u16 layout, u32 vertex count, u32 index count, the vertex slots, the u32 indices.
  // False (builder untouched) for an unreadable file, a layout above 5, a header claiming more data than
  // the file holds, an index count not a multiple of 3 or an index not below the vertex count.
  bool loadMESH(const char* path);
  // JSON mesh {"model": {"vertices", "uvs", "colors", "indices", "normals"}} in the builder's layout.
  // False (builder untouched) for an unreadable file or an index outside the vertices; a document that
  // does not parse or has no "model" object loads nothing and returns true.
  bool loadJSON(const char* path);
  // glTF 2.0 (.gltf with its one buffer file beside it, or .glb): the first node with a mesh, placed by
  // its world transform, from the first primitive of that mesh. False, builder untouched, for a file or
  // document that cannot be imported (see mesh/gltf.h and fillMesh).
  bool loadGLTF(const char* path);
  // With a null skeleton only the mesh is imported. Otherwise skeleton->jointCount gives, on entry, the
  // joints the caller's arrays have room for (parents, inverseBindMatrices, animation->keyframes and
  // the jointKeyframes vectors); on return the skin's joint count, or 0 when no skeleton was extracted.
  bool loadGLB(const char* path, Skeleton* skeleton, SkeletalAnimation* animation,
               std::vector<Transform>* jointKeyframes, float* framesPerSecond);
  // The .mesh, JSON and GLB loaders on the size bytes of a whole file held in memory (only read);
  // `name` stands for the file in the stderr lines. The path versions read the file and call these.
  bool loadMESHFromBytes(const unsigned char* bytes, size_t size, const char* name);
  bool loadJSONFromBytes(const char* text, size_t size, const char* name);
  bool loadGLBFromBytes(const unsigned char* bytes, size_t size, const char* name, Skeleton* skeleton,
                        SkeletalAnimation* animation, std::vector<Transform>* jointKeyframes, float* framesPerSecond);
  // Fills the builder, in its own layout, from the mesh's first primitive: indices, positions placed by
  // *transform (identity when null), normals (turned with the node, or computed from the faces),
  // texture coordinates with v flipped, colours, joints and weights scaled to sum 1. bufferData holds
  // asset->bufferByteLength bytes. The primitive needs indices and float VEC3 positions; an optional
  // attribute that does not fit is left out with one line on stderr. False, builder untouched, on a
  // refusal.
  bool fillMesh(gltf_asset* asset, gltf_mesh* mesh, const char* bufferData, Transform* transform);
  // load(path), then moves every vertex the builder holds by offset, whatever the load returned.
  bool loadOffseted(const char* path, vec3f offset);

  // Building and editing, by vertex number. A write to a vertex, triangle or attribute the builder does
  // not have is ignored.
  // Adds one vertex whose slots are all 0 and sets its position.
  void addPoint(float x, float y, float z);
  void addIndice(int a, int b, int c);
  void setPoint(int i, float x, float y, float z);
  void setTexCoords(int i, float u, float v);
  void setColor(int i, float r, float g, float b);
  void setColor(int i, vec3f rgb);
  void setNormal(int i, float x, float y, float z);
  // Stores the four integers' bit patterns unchanged in the joint slots.
  void setJoint(int i, vec4i joints);
  void setWeight(int i, vec4f weights);
  // Overwrites indices 3t, 3t + 1, 3t + 2.
  void setIndice(int t, int a, int b, int c);
  // n vertices (new slots 0).
  void resizeVertexArray(unsigned n);
  // n indices, not triangles (new entries 0).
  void resizeIndexArray(unsigned n);
  // Empties both arrays; the layout stays.
  void reset();
  void shrink();
  void scaleModel(float sx, float sy, float sz);
  // Appends other's triangles (renumbered after this builder's vertices) and vertices. Both builders must
  // have the same layout; with different layouts nothing is appended.
  void append(MeshBuilder& other);
  // Smooth normals: each vertex gets the normalised sum of the unit normals of the triangles naming it,
  // (0, 0, 1) when none does. Does nothing in a layout without normals.
  void computeNormalsFromFaces();
  // Flat normals: each triangle writes its unit normal to its three vertices, the last triangle wins.
  void computeNormalsFromFacesNonSharedVertices();

  // Queries. Pointers go into vertexData; null for a vertex or attribute the builder does not have.
  unsigned getVertexCount() const;
  float* getVertex(unsigned i);
  float* getTexCoord(unsigned i);
  float* getColor(unsigned i);
  float* getNormal(unsigned i);
  const float* getVertex(unsigned i) const;
  unsigned int* getIndices();

  // Two-sided ray test against the mesh scaled, rotated and then moved to position. On a hit in front of
  // the origin returns true with *distance the nearest t (hit = origin + t * direction); else false
  // with *distance = -1.
  bool rayThroughMesh(const vec3f& origin, const vec3f& direction, const vec3f& position, const vec3f& scale,
                      const Quaternion& rotation, float* distance) const;

  // The process-wide scratch builder the GPU mesh loader fills before uploading.
  static MeshBuilder globalMeshBuilder;

 private:
  // Pointer to the slot `offset` of vertex i, or null when the offset is -1 or the vertex is missing.
  float* slot(int i, int offset);
};
