// The glTF node hierarchy: parents, descendants, world matrices and the first node with a mesh.
// A document can make any parent chain loop, so every walk is bounded by the node count.
#include <cstdio>
#include <functional>

#include "math/matrixMath.h"
#include "mesh/gltf.h"

namespace {

// Index of n inside nodes, or -1 when n does not point into the array.
long nodeIndex(const gltf_node* n, const std::vector<gltf_node>& nodes) {
  std::less<const gltf_node*> before;
  if (n == nullptr || nodes.empty() || before(n, nodes.data()) || !before(n, nodes.data() + nodes.size())) return -1;
  return (long)(n - nodes.data());
}

// parent[i] = the first node (in array order) listing i among its children, -1 for none.
std::vector<long> firstParents(const std::vector<gltf_node>& nodes) {
  std::vector<long> parent(nodes.size(), -1);
  for (size_t p = 0; p < nodes.size(); p++)
    for (unsigned c : nodes[p].children)
      if (c < nodes.size() && parent[c] < 0) parent[c] = (long)p;
  return parent;
}

// The chain from index up to its root, index first. False when it loops.
bool parentChain(unsigned index, const std::vector<gltf_node>& nodes, std::vector<unsigned>* chain) {
  std::vector<long> parent = firstParents(nodes);
  chain->assign(1, index);
  long p = parent[index];
  while (p >= 0) {
    if (chain->size() > nodes.size()) return false;
    chain->push_back((unsigned)p);
    p = parent[(size_t)p];
  }
  return true;
}

void nodeTransform(const gltf_node& n, Transform* t) {
  t->translation = n.translation;
  t->rotation = n.rotation;
  t->scale = n.scale;
}

}  // namespace

bool gltf_nodeIsChildOfAnyone(unsigned index, std::vector<gltf_node>& nodes, unsigned* parent) {
  for (size_t p = 0; p < nodes.size(); p++) {
    for (unsigned c : nodes[p].children) {
      if (c == index) {
        if (parent) *parent = (unsigned)p;
        return true;
      }
    }
  }
  return false;
}

bool isParentOf(gltf_node* a, gltf_node* b, std::vector<gltf_node>& nodes) {
  long ai = nodeIndex(a, nodes), bi = nodeIndex(b, nodes);
  if (ai < 0 || bi < 0) return false;
  // Depth-first through the children, each node at most once, with an explicit stack.
  std::vector<char> seen(nodes.size(), 0);
  std::vector<unsigned> stack(nodes[(size_t)ai].children.rbegin(), nodes[(size_t)ai].children.rend());
  while (!stack.empty()) {
    unsigned n = stack.back();
    stack.pop_back();
    if (n >= nodes.size() || seen[n]) continue;
    if ((long)n == bi) return true;
    seen[n] = 1;
    const std::vector<unsigned>& children = nodes[n].children;
    stack.insert(stack.end(), children.rbegin(), children.rend());
  }
  return false;
}

gltf_node* findClosestParent(gltf_node* a, gltf_node* b, std::vector<gltf_node>& nodes) {
  long ai = nodeIndex(a, nodes);
  if (ai < 0 || nodeIndex(b, nodes) < 0) return nullptr;
  if (a == b) return a;
  if (isParentOf(b, a, nodes)) return b;
  std::vector<unsigned> chain;
  parentChain((unsigned)ai, nodes, &chain);  // a looping chain is walked once round
  for (unsigned n : chain)
    if (isParentOf(&nodes[n], b, nodes)) return &nodes[n];
  return nullptr;
}

bool gltf_nodeWorldMatrix(unsigned index, std::vector<gltf_node>& nodes, float* m) {
  identity(m);
  if (index >= nodes.size()) return false;
  std::vector<unsigned> chain;
  if (!parentChain(index, nodes, &chain)) return false;
  // Root first: m = root * ... * parent * node.
  for (size_t k = chain.size(); k-- > 0;) {
    Transform t;
    nodeTransform(nodes[chain[k]], &t);
    t.toMatrix(m);
  }
  return true;
}

gltf_mesh* findFirstNodeWithMesh(gltf_asset* asset, Transform* transform, gltf_node** node) {
  if (asset == nullptr) return nullptr;
  for (size_t i = 0; i < asset->nodes.size(); i++) {
    gltf_node& n = asset->nodes[i];
    if (n.mesh == -1) continue;
    if (n.mesh < 0 || (size_t)n.mesh >= asset->meshes.size()) {
      std::fprintf(stderr, "mesh: %s: node %zu names mesh %d, the document has %zu\n", gltf_sourceName(asset), i,
                   n.mesh, asset->meshes.size());
      return nullptr;
    }
    Transform world;
    if (!gltf_nodeIsChildOfAnyone((unsigned)i, asset->nodes, nullptr)) {
      nodeTransform(n, &world);  // a root node keeps its own values exactly
    } else {
      float m[16];
      if (!gltf_nodeWorldMatrix((unsigned)i, asset->nodes, m)) {
        std::fprintf(stderr, "mesh: %s: node %zu: its chain of parents loops\n", gltf_sourceName(asset), i);
        return nullptr;
      }
      world.fromMatrix(m);
    }
    if (transform) *transform = world;
    if (node) *node = &n;
    return &asset->meshes[(size_t)n.mesh];
  }
  return nullptr;
}
