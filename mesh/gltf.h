// glTF 2.0 document records (gltf_*), the parser and the node-hierarchy helpers of the importer.
// Parsing relies on RapidJSON (through mesh/jsonDocument.h); transforms on math/Transform.h.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "math/Quaternion.h"
#include "math/Transform.h"
#include "math/vec3f.h"

struct Skeleton;
struct SkeletalAnimation;

// Room the caller of parsegltfJSON gives the buffer-URI output, terminating zero included. A document
// whose buffer URI does not fit is refused.
inline constexpr int gltfUriCapacity = 1024;

// Component types and their sizes in bytes (0 for a type glTF does not define).
enum gltf_componentType : int {
  GLTF_BYTE = 5120,
  GLTF_UNSIGNED_BYTE = 5121,
  GLTF_SHORT = 5122,
  GLTF_UNSIGNED_SHORT = 5123,
  GLTF_UNSIGNED_INT = 5125,
  GLTF_FLOAT = 5126,
};
int gltf_componentSize(int componentType);

struct gltf_bufferView {
  int buffer = 0;
  int byteLength = 0;
  int byteOffset = 0;
  int byteStride = 0;
  int target = -1;
};

// Minimum and maximum of one accessor component, typed by the accessor's component type.
union gltf_minMaxPair {
  struct {
    int8_t min, max;
  } b;
  struct {
    uint8_t min, max;
  } ub;
  struct {
    int16_t min, max;
  } s;
  struct {
    uint16_t min, max;
  } us;
  struct {
    uint32_t min, max;
  } ui;
  struct {
    float min, max;
  } f;
};
static_assert(sizeof(gltf_minMaxPair) == 8, "one min/max pair is 8 bytes");

struct gltf_accessor {
  // Copied from the accessor's buffer view (all 0 and target -1 without one).
  int buffer = 0;
  int byteLength = 0;
  int viewByteOffset = 0;
  int byteStride = 0;
  int target = -1;
  int byteOffset = 0;
  int componentType = 0;
  // Bytes of one element: component size times the components of "type" (0 for an unknown type).
  int elementSize = 0;
  int count = 0;
  // True without "bufferView" or with "sparse": such data is not imported.
  bool sparse = false;
  std::vector<gltf_minMaxPair> minMax;
  // The buffer view's index, -1 without one (checked against the document before any read).
  int bufferView = -1;
};

struct gltf_node {
  std::vector<unsigned int> children;
  vec3f translation = vec3f(0.0f, 0.0f, 0.0f);
  Quaternion rotation;
  vec3f scale = vec3f(1.0f, 1.0f, 1.0f);
  int mesh = -1;
  int skin = -1;
  char* name = nullptr;  // owned by the document
  std::vector<float> weights;
};

struct gltf_primitive_target {
  int POSITION = 0;
  int NORMAL = 0;
  int TANGENT = 0;
};

// Accessor indices, -1 when absent.
struct gltf_primitive {
  int POSITION = -1;
  int NORMAL = -1;
  int TANGENT = -1;
  int TEXCOORD_0 = -1;
  int TEXCOORD_1 = -1;
  int COLOR_0 = -1;
  int JOINTS_0 = -1;
  int WEIGHTS_0 = -1;
  int indices = -1;
  int material = -1;
  int mode = -1;
  std::vector<gltf_primitive_target> targets;
};

struct gltf_mesh {
  std::vector<gltf_primitive> primitives;
  std::vector<float> weights;
};

struct gltf_skin {
  int inverseBindMatrices = -1;
  std::vector<unsigned int> joints;
  int skeleton = 0;
};

struct gltf_image {
  char* uri = nullptr;       // owned by the document
  char* mimeType = nullptr;  // owned by the document
  int buffer = 0;
  int byteLength = 0;
  int byteOffset = 0;
  int byteStride = 0;
  int target = -1;
};

struct gltf_sampler {
  int minFilter = 9987;
  int magFilter = 9729;
  int wrapS = 10497;
  int wrapT = 10497;
};

struct gltf_texture {
  int sampler = 0;
  int source = 0;
};

enum gltf_alphaMode : int { GLTF_OPAQUE = 0, GLTF_MASK = 1, GLTF_BLEND = 2 };

struct gltf_material {
  float baseColorFactor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  int baseColorTexture = -1;
  int baseColorTexCoord = 0;
  float metallicFactor = 1.0f;
  float roughnessFactor = 1.0f;
  int metallicRoughnessTexture = -1;
  int metallicRoughnessTexCoord = 0;
  int normalTexture = -1;
  int normalTexCoord = 0;
  float normalScale = 1.0f;
  int occlusionTexture = -1;
  int occlusionTexCoord = 0;
  float occlusionStrength = 1.0f;
  int emissiveTexture = -1;
  int emissiveTexCoord = 0;
  vec3f emissiveFactor = vec3f(0.0f, 0.0f, 0.0f);
  int alphaMode = GLTF_OPAQUE;
  float alphaCutoff = 0.5f;
  bool doubleSided = false;
};

enum gltf_cameraType : int { GLTF_PERSPECTIVE = 0, GLTF_ORTHOGRAPHIC = 1 };

struct gltf_camera {
  int type = GLTF_PERSPECTIVE;
  union {
    struct {
      float aspectRatio, yfov, zfar, znear;
    } perspective;
    struct {
      float xmag, ymag, zfar, znear;
    } orthographic;
  };
  gltf_camera() : perspective{0.0f, 0.0f, 0.0f, 0.0f} {}
};

enum gltf_animationPath : int {
  GLTF_TRANSLATION = 0,
  GLTF_ROTATION = 1,
  GLTF_SCALE = 2,
  GLTF_WEIGHTS = 3,
};

struct gltf_animation_channel {
  int sampler = -1;
  int node = -1;
  int path = -1;  // a gltf_animationPath, -1 for a path glTF does not define
};

enum gltf_interpolation : int { GLTF_LINEAR = 0, GLTF_STEP = 1, GLTF_CUBICSPLINE = 2 };

struct gltf_animation_sampler {
  int input = -1;
  int interpolation = GLTF_LINEAR;
  int output = -1;
};

struct gltf_animation {
  std::vector<gltf_animation_channel> channels;
  // A sampler without a usable input or output keeps its place (so channels still name the right
  // sampler) with that index negative; channels using it are skipped.
  std::vector<gltf_animation_sampler> samplers;
};

// One parsed document. It owns the strings duplicated from the JSON and frees them; it is not copyable.
struct gltf_asset {
  std::vector<gltf_animation> animations;
  std::vector<gltf_bufferView> bufferViews;
  std::vector<gltf_node> nodes;
  std::vector<gltf_mesh> meshes;
  std::vector<gltf_accessor> accessors;
  std::vector<gltf_material> materials;
  std::vector<gltf_skin> skins;
  std::vector<gltf_image> images;
  std::vector<gltf_texture> textures;
  std::vector<gltf_sampler> samplers;
  std::vector<gltf_camera> cameras;
  // "byteLength" of buffer 0 (0 without a buffer): the bytes every accessor read must stay inside.
  // Whoever hands buffer data to fillMesh must give at least this many bytes.
  int64_t bufferByteLength = 0;
  // Name used in the importer's messages (the caller's file name; not owned), or null.
  const char* sourceName = nullptr;

  gltf_asset() = default;
  ~gltf_asset();
  gltf_asset(const gltf_asset&) = delete;
  gltf_asset& operator=(const gltf_asset&) = delete;
};

// Parses a zero-terminated glTF JSON document into an empty asset. Refuses (false, asset untouched, one
// line on stderr) a document that does not parse, has no "asset" object, has version 3.0 or later, more
// than one buffer, a buffer byteLength that is not a count of bytes, or a buffer URI longer than
// gltfUriCapacity - 1. When bufferUri is not null it receives the first buffer's "uri" (empty when
// there is none); *bufferByteLength (when not null) that buffer's "byteLength".
bool parsegltfJSON(const char* json, char* bufferUri, int* bufferByteLength, gltf_asset* asset);

// The mesh of the first node (in array order) that has one, or null when none does, when that node's
// mesh index names no mesh or its parent chain loops (one line on stderr for the last two).
// *transform receives the node's world transform, *node (when not null) the node.
struct gltf_mesh* findFirstNodeWithMesh(gltf_asset* asset, Transform* transform, gltf_node** node);

// True when some node lists index among its children; *parent (when not null) = the first such node.
bool gltf_nodeIsChildOfAnyone(unsigned index, std::vector<gltf_node>& nodes, unsigned* parent);

// True when b is a descendant of a (a node is not its own descendant). Cycles and child indices
// outside the array are tolerated: every node is visited at most once.
bool isParentOf(gltf_node* a, gltf_node* b, std::vector<gltf_node>& nodes);

// The first node on a's chain of parents (a included) of which b is a descendant; b when a is a
// descendant of b; a when a is b; null when the chain ends (or loops) without either.
gltf_node* findClosestParent(gltf_node* a, gltf_node* b, std::vector<gltf_node>& nodes);

// World matrix (T * R * S of every node from the root down to nodeIndex) into m. False when the parent
// chain loops or nodeIndex is outside the array (m is then the identity).
bool gltf_nodeWorldMatrix(unsigned nodeIndex, std::vector<gltf_node>& nodes, float* m);

// A validated view of one accessor's elements inside buffer data of asset->bufferByteLength bytes.
struct gltf_accessorData {
  const unsigned char* first = nullptr;  // element 0
  uint64_t stride = 0;
  int count = 0;
  int componentType = 0;
  int components = 0;
};

// Checks that accessor `index` exists, has a buffer view inside buffer 0, is not sparse, and that its
// last element lies inside its view and the buffer (64-bit arithmetic), then fills *out. On a
// refusal prints "mesh: <source>: <role>: accessor N ..." and returns false.
bool gltf_getAccessorData(const gltf_asset* asset, const char* bufferData, int index, const char* role,
                          gltf_accessorData* out);

// The name the importer's messages use for the asset.
const char* gltf_sourceName(const gltf_asset* asset);

// Skin and animation extraction for MeshBuilder::loadGLB, after the mesh of meshNode was placed by
// meshTransform. Uses the mesh node's skin (skin 0 when it names none) and animation 0. `capacity` is
// the joints the caller's arrays hold. Fills skeleton (parents, inverse bind matrices, joint count),
// the bind pose into animation->keyframes[0 .. joints) with one frame at 1 per second, one vector of
// keyframes per joint into jointKeyframes and their rate into *framesPerSecond; any of animation,
// jointKeyframes and framesPerSecond may be null. The nodes above the root joints are folded into the
// root joints' poses and the mesh's placement into the inverse bind matrices, so that the bind pose
// gives identity skinning matrices and the skinned mesh stays where its node put it. False (with one
// line on stderr when the skin is broken) when nothing was extracted; skeleton->jointCount is then 0.
bool gltf_extractSkeleton(gltf_asset* asset, const char* bufferData, gltf_node* meshNode,
                          const Transform& meshTransform, uint32_t capacity, Skeleton* skeleton,
                          SkeletalAnimation* animation, std::vector<Transform>* jointKeyframes, float* framesPerSecond);
