// Skeleton, bind pose, inverse bind matrices and keyframes from a glTF skin and its first animation.
// Everything is read into temporaries and checked; the caller's arrays are written only at the end.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "math/matrixMath.h"
#include "mesh/SkeletalAnimation.h"
#include "mesh/gltf.h"

namespace {

template <typename T>
T readAt(const unsigned char* p) {
  T v;
  std::memcpy(&v, p, sizeof(T));
  return v;
}

Transform nodePose(const gltf_node& n) {
  Transform t;
  t.translation = n.translation;
  t.rotation = n.rotation;
  t.scale = n.scale;
  return t;
}

bool isIdentity(const float* m) {
  float id[16];
  identity(id);
  return std::memcmp(m, id, sizeof(id)) == 0;
}

// pose = fold * pose, through matrices.
void foldInto(float* fold, Transform* pose) {
  float m[16];
  std::memcpy(m, fold, sizeof(m));
  pose->toMatrix(m);
  pose->fromMatrix(m);
}

// The first position of node in the joint list, -1 when it is no joint.
int jointOf(const std::vector<unsigned>& joints, unsigned node) {
  for (size_t j = 0; j < joints.size(); j++)
    if (joints[j] == node) return (int)j;
  return -1;
}

// Fills times with animation 0's first sampler input; false (one line) when it cannot be read.
bool keyframeTimes(const gltf_asset* asset, const char* bufferData, std::vector<float>* times) {
  const gltf_animation& anim = asset->animations[0];
  if (anim.samplers.empty()) {
    std::fprintf(stderr, "mesh: %s: animation 0 has no sampler, no keyframes\n", gltf_sourceName(asset));
    return false;
  }
  gltf_accessorData in;
  if (!gltf_getAccessorData(asset, bufferData, anim.samplers[0].input, "animation input", &in)) return false;
  if (in.componentType != GLTF_FLOAT || in.components != 1 || in.count < 1) {
    std::fprintf(stderr, "mesh: %s: animation input: accessor %d is not a non-empty float SCALAR\n",
                 gltf_sourceName(asset), anim.samplers[0].input);
    return false;
  }
  times->resize((size_t)in.count);
  for (int k = 0; k < in.count; k++) (*times)[(size_t)k] = readAt<float>(in.first + (uint64_t)k * in.stride);
  return true;
}

// Applies animation 0's channels to the joints' keyframe vectors (already frameCount long).
void applyChannels(const gltf_asset* asset, const char* bufferData, const std::vector<unsigned>& joints,
                   std::vector<std::vector<Transform>>* frames) {
  const char* source = gltf_sourceName(asset);
  const gltf_animation& anim = asset->animations[0];
  const size_t frameCount = frames->empty() ? 0 : (*frames)[0].size();
  for (size_t c = 0; c < anim.channels.size(); c++) {
    const gltf_animation_channel& ch = anim.channels[c];
    if (ch.path < GLTF_TRANSLATION || ch.path > GLTF_SCALE) continue;  // weights, or a path we do not know
    int joint = ch.node < 0 ? -1 : jointOf(joints, (unsigned)ch.node);
    if (joint < 0) continue;  // animates a node outside the skeleton
    if (ch.sampler < 0 || (size_t)ch.sampler >= anim.samplers.size()) {
      std::fprintf(stderr, "mesh: %s: animation channel %zu names sampler %d, the animation has %zu, skipped\n", source,
                   c, ch.sampler, anim.samplers.size());
      continue;
    }
    const gltf_animation_sampler& sampler = anim.samplers[(size_t)ch.sampler];
    gltf_accessorData out;
    if (!gltf_getAccessorData(asset, bufferData, sampler.output, "animation output", &out)) continue;
    int components = ch.path == GLTF_ROTATION ? 4 : 3;
    // A cubic spline stores in-tangent, value, out-tangent per keyframe: the value is the middle one.
    uint64_t perKey = sampler.interpolation == GLTF_CUBICSPLINE ? 3 : 1;
    uint64_t offset = perKey == 3 ? 1 : 0;
    if (out.componentType != GLTF_FLOAT || out.components != components || (uint64_t)out.count < frameCount * perKey) {
      std::fprintf(stderr, "mesh: %s: animation channel %zu: accessor %d does not hold %zu float %s values, skipped\n",
                   source, c, sampler.output, frameCount, components == 4 ? "VEC4" : "VEC3");
      continue;
    }
    std::vector<Transform>& keys = (*frames)[(size_t)joint];
    for (size_t k = 0; k < frameCount; k++) {
      const unsigned char* e = out.first + ((uint64_t)k * perKey + offset) * out.stride;
      float v[4] = {readAt<float>(e), readAt<float>(e + 4), readAt<float>(e + 8), 0.0f};
      if (components == 4) v[3] = readAt<float>(e + 12);
      if (ch.path == GLTF_TRANSLATION) keys[k].translation = vec3f(v[0], v[1], v[2]);
      if (ch.path == GLTF_ROTATION) keys[k].rotation = Quaternion(v[0], v[1], v[2], v[3]);
      if (ch.path == GLTF_SCALE) keys[k].scale = vec3f(v[0], v[1], v[2]);
    }
  }
}

}  // namespace

bool gltf_extractSkeleton(gltf_asset* asset, const char* bufferData, gltf_node* meshNode,
                          const Transform& meshTransform, uint32_t capacity, Skeleton* skeleton,
                          SkeletalAnimation* animation, std::vector<Transform>* jointKeyframes,
                          float* framesPerSecond) {
  if (skeleton == nullptr || asset == nullptr) return false;
  skeleton->jointCount = 0;
  if (asset->skins.empty()) return false;  // a mesh without a skin: nothing to extract
  const char* source = gltf_sourceName(asset);
  if (skeleton->parents == nullptr || skeleton->inverseBindMatrices == nullptr) {
    std::fprintf(stderr, "mesh: %s: the skeleton has no arrays to fill\n", source);
    return false;
  }
  int skinIndex = meshNode && meshNode->skin >= 0 ? meshNode->skin : 0;
  if ((size_t)skinIndex >= asset->skins.size()) {
    std::fprintf(stderr, "mesh: %s: the mesh node names skin %d, the document has %zu\n", source, skinIndex,
                 asset->skins.size());
    return false;
  }
  const gltf_skin& skin = asset->skins[(size_t)skinIndex];
  std::vector<gltf_node>& nodes = asset->nodes;
  const size_t n = skin.joints.size();
  if (n == 0) {
    std::fprintf(stderr, "mesh: %s: skin %d has no joints\n", source, skinIndex);
    return false;
  }
  if (n > capacity) {
    std::fprintf(stderr, "mesh: %s: skin %d has %zu joints, the skeleton has room for %u\n", source, skinIndex, n,
                 capacity);
    return false;
  }
  for (size_t j = 0; j < n; j++) {
    if (skin.joints[j] >= nodes.size()) {
      std::fprintf(stderr, "mesh: %s: skin %d: joint %zu is not a node of the document\n", source, skinIndex, j);
      return false;
    }
  }

  // Inverse bind matrices: identities when the skin gives none.
  std::vector<float> ibm(n * 16);
  for (size_t j = 0; j < n; j++) identity(&ibm[j * 16]);
  if (skin.inverseBindMatrices != -1) {
    gltf_accessorData a;
    if (!gltf_getAccessorData(asset, bufferData, skin.inverseBindMatrices, "inverse bind matrices", &a)) return false;
    if (a.componentType != GLTF_FLOAT || a.components != 16 || (size_t)a.count != n) {
      std::fprintf(stderr, "mesh: %s: inverse bind matrices: accessor %d is not %zu float MAT4\n", source,
                   skin.inverseBindMatrices, n);
      return false;
    }
    for (size_t j = 0; j < n; j++) std::memcpy(&ibm[j * 16], a.first + (uint64_t)j * a.stride, 64);
  }

  // Parents by the node hierarchy; a parent must come before its children.
  std::vector<int> parents(n, -1);
  for (size_t j = 0; j < n; j++) {
    unsigned parentNode = 0;
    if (gltf_nodeIsChildOfAnyone(skin.joints[j], nodes, &parentNode)) parents[j] = jointOf(skin.joints, parentNode);
    if (parents[j] >= (int)j) {
      std::fprintf(stderr, "mesh: %s: skin %d: joint %zu comes before its parent joint %d\n", source, skinIndex, j,
                   parents[j]);
      return false;
    }
  }

  // Root joints take the world transform of the nodes above them, re-placed so that the bind pose
  // lands where the mesh node put the mesh: fold = M * B^-1 * P, with P the world matrix above the
  // root, B = P * root pose * root inverse bind matrix (where the file's bind pose puts the mesh), M the
  // mesh placement. The inverse bind matrices take M^-1 because the positions already carry M.
  float meshMatrix[16], meshInverse[16];
  identity(meshMatrix);
  meshTransform.toMatrix(meshMatrix);
  inverse(meshInverse, meshMatrix);
  std::vector<float> folds(n * 16);
  std::vector<Transform> bind(n);
  for (size_t j = 0; j < n; j++) {
    bind[j] = nodePose(nodes[skin.joints[j]]);
    float* fold = &folds[j * 16];
    identity(fold);
    if (parents[j] >= 0) continue;
    float above[16];
    identity(above);
    unsigned parentNode = 0;
    if (gltf_nodeIsChildOfAnyone(skin.joints[j], nodes, &parentNode) &&
        !gltf_nodeWorldMatrix(parentNode, nodes, above)) {
      std::fprintf(stderr, "mesh: %s: skin %d: joint %zu: its chain of parents loops\n", source, skinIndex, j);
      return false;
    }
    float placed[16], placedInverse[16], tmp[16];
    std::memcpy(placed, above, sizeof(placed));
    bind[j].toMatrix(placed);
    mulMatSafe(placed, &ibm[j * 16], placed);
    inverse(placedInverse, placed);
    mulMat(meshMatrix, placedInverse, tmp);
    mulMat(tmp, above, fold);
  }
  if (!isIdentity(meshInverse))
    for (size_t j = 0; j < n; j++) mulMatSafe(&ibm[j * 16], meshInverse, &ibm[j * 16]);

  // Keyframes start as the bind pose, so a joint keeps the parts of its pose no channel animates.
  std::vector<float> times;
  bool animated = !asset->animations.empty() && keyframeTimes(asset, bufferData, &times);
  size_t frameCount = animated ? times.size() : 1;
  std::vector<std::vector<Transform>> frames(n);
  for (size_t j = 0; j < n; j++) frames[j].assign(frameCount, bind[j]);
  if (animated) applyChannels(asset, bufferData, skin.joints, &frames);
  float rate = 1.0f;
  if (animated && times.size() >= 2) {
    rate = 1.0f / (times[1] - times[0]);
    if (!(std::isfinite(rate) && rate > 0.0f)) {
      std::fprintf(stderr, "mesh: %s: keyframe times %g and %g give no frame rate, 1 per second used\n", source,
                   (double)times[0], (double)times[1]);
      rate = 1.0f;
    }
  }
  for (size_t j = 0; j < n; j++) {
    float* fold = &folds[j * 16];
    if (parents[j] >= 0 || isIdentity(fold)) continue;
    foldInto(fold, &bind[j]);
    for (Transform& t : frames[j]) foldInto(fold, &t);
  }

  for (size_t j = 0; j < n; j++) skeleton->parents[j] = parents[j];
  std::memcpy(skeleton->inverseBindMatrices, ibm.data(), ibm.size() * sizeof(float));
  skeleton->jointCount = (uint32_t)n;
  if (animation) {
    animation->framesPerSecond = 1.0f;
    animation->frameCount = 1;
    if (animation->keyframes)
      for (size_t j = 0; j < n; j++) animation->keyframes[j] = bind[j];
  }
  if (jointKeyframes)
    for (size_t j = 0; j < n; j++) jointKeyframes[j].swap(frames[j]);
  if (framesPerSecond) *framesPerSecond = rate;
  return true;
}
