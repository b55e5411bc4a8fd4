// glTF JSON to gltf_asset records: version and buffer checks, then every top-level array the importer
// keeps. Index members are stored as found; they are checked where the importer uses them.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "math/matrixMath.h"
#include "mesh/gltf.h"
#include "mesh/jsonDocument.h"

namespace {

using JsonValue = rapidjson::Value;

// Every lookup goes through here. A value that is not an object yields nullptr before FindMember
// is called, since RapidJSON's FindMember needs an object.
const JsonValue* member(const JsonValue& object, const char* name) {
  if (!object.IsObject()) return nullptr;
  JsonValue::ConstMemberIterator it = object.FindMember(name);
  return it == object.MemberEnd() ? nullptr : &it->value;
}

// A member of the wrong kind is treated as missing, so callers only test for nullptr.
const JsonValue* objectMember(const JsonValue& object, const char* name) {
  const JsonValue* v = member(object, name);
  return v && v->IsObject() ? v : nullptr;
}

const JsonValue* arrayMember(const JsonValue& object, const char* name) {
  const JsonValue* v = member(object, name);
  return v && v->IsArray() ? v : nullptr;
}

// Integers: a member that is missing or not a 32-bit integer reads as the default.
int intMember(const JsonValue& object, const char* name, int fallback) {
  const JsonValue* v = member(object, name);
  // A fractional value such as 3.5, or a value such as 4294967296 that needs 64 bits, fails IsInt
  // and gives the fallback.
  return v && v->IsInt() ? v->GetInt() : fallback;
}

float floatMember(const JsonValue& object, const char* name, float fallback) {
  const JsonValue* v = member(object, name);
  // Any JSON number, integer or not, is read as a double and then narrowed to float.
  return v && v->IsNumber() ? (float)v->GetDouble() : fallback;
}

bool boolMember(const JsonValue& object, const char* name, bool fallback) {
  const JsonValue* v = member(object, name);
  return v && v->IsBool() ? v->GetBool() : fallback;
}

// The pointer is into the parsed Document's storage and lives only as long as it. Strings kept on
// the asset are copied with duplicate, and the buffer uri is copied out before parsegltfJSON
// returns.
const char* stringMember(const JsonValue& object, const char* name) {
  const JsonValue* v = member(object, name);
  return v && v->IsString() ? v->GetString() : nullptr;
}

// The strdup copies are released with free in ~gltf_asset.
char* duplicate(const char* s) {
  return s ? strdup(s) : nullptr;
}

// Fills out[0..n) from an array of exactly n numbers; anything else leaves out as it was.
bool numbers(const JsonValue& object, const char* name, float* out, unsigned n) {
  const JsonValue* a = arrayMember(object, name);
  if (!a || a->Size() != n) return false;
  // Every element is checked before any is written, so an array such as [1, "x", 3] leaves out
  // untouched rather than half filled.
  for (unsigned i = 0; i < n; i++)
    if (!(*a)[i].IsNumber()) return false;
  for (unsigned i = 0; i < n; i++) out[i] = (float)(*a)[i].GetDouble();
  return true;
}

// Non-numbers are skipped, not replaced, so [1, null, 2] gives {1, 2}.
std::vector<float> floatArray(const JsonValue& object, const char* name) {
  std::vector<float> out;
  if (const JsonValue* a = arrayMember(object, name))
    for (const JsonValue& v : a->GetArray())
      if (v.IsNumber()) out.push_back((float)v.GetDouble());
  return out;
}

// An unknown or missing type gives 0 components, which makes the accessor's element size 0 and its
// minMax list empty.
int componentCount(const char* type) {
  if (type == nullptr) return 0;
  static const struct {
    const char* name;
    int components;
  } types[] = {{"SCALAR", 1}, {"VEC2", 2}, {"VEC3", 3}, {"VEC4", 4}, {"MAT2", 4}, {"MAT3", 9}, {"MAT4", 16}};
  for (const auto& t : types)
    if (std::strcmp(type, t.name) == 0) return t.components;
  return 0;
}

// A JSON number clamped into [lo, hi] before conversion, so no value can overflow the target type.
double clamped(const JsonValue& v, double lo, double hi) {
  // For example, 300 clamped to [0, 255] gives 255 and -5 gives 0. The integer cast then
  // truncates, so 2.7 becomes 2.
  double d = v.GetDouble();
  if (!(d >= lo)) return lo;  // also catches NaN
  return d > hi ? hi : d;
}

// Sets only the pair matching componentType. An unknown type leaves the pair as parseAccessors
// zeroed it.
void setMinMax(gltf_minMaxPair* p, int componentType, const JsonValue& mn, const JsonValue& mx) {
  switch (componentType) {
    case GLTF_BYTE:
      p->b.min = (int8_t)clamped(mn, -128, 127);
      p->b.max = (int8_t)clamped(mx, -128, 127);
      break;
    case GLTF_UNSIGNED_BYTE:
      p->ub.min = (uint8_t)clamped(mn, 0, 255);
      p->ub.max = (uint8_t)clamped(mx, 0, 255);
      break;
    case GLTF_SHORT:
      p->s.min = (int16_t)clamped(mn, -32768, 32767);
      p->s.max = (int16_t)clamped(mx, -32768, 32767);
      break;
    case GLTF_UNSIGNED_SHORT:
      p->us.min = (uint16_t)clamped(mn, 0, 65535);
      p->us.max = (uint16_t)clamped(mx, 0, 65535);
      break;
    case GLTF_UNSIGNED_INT:
      p->ui.min = (uint32_t)clamped(mn, 0, 4294967295.0);
      p->ui.max = (uint32_t)clamped(mx, 0, 4294967295.0);
      break;
    // Float min and max are taken without clamping.
    case GLTF_FLOAT:
      p->f.min = (float)mn.GetDouble();
      p->f.max = (float)mx.GetDouble();
      break;
    default: break;
  }
}

// Views are stored in document order, so a bufferView number is a position in this list.
// parseAccessors and parseImages copy fields from it and must run after this.
void parseBufferViews(const JsonValue& root, gltf_asset* asset) {
  const JsonValue* a = arrayMember(root, "bufferViews");
  if (!a) return;
  for (const JsonValue& e : a->GetArray()) {
    gltf_bufferView v;
    // Missing buffer, length, offset and stride read as 0, and a missing target reads as -1.
    v.buffer = intMember(e, "buffer", 0);
    v.byteLength = intMember(e, "byteLength", 0);
    v.byteOffset = intMember(e, "byteOffset", 0);
    v.byteStride = intMember(e, "byteStride", 0);
    v.target = intMember(e, "target", -1);
    asset->bufferViews.push_back(v);
  }
}

void parseSkins(const JsonValue& root, gltf_asset* asset) {
  const JsonValue* a = arrayMember(root, "skins");
  if (!a) return;
  for (const JsonValue& e : a->GetArray()) {
    gltf_skin s;
    s.inverseBindMatrices = intMember(e, "inverseBindMatrices", -1);
    // A missing skeleton reads as node 0, while a missing inverseBindMatrices reads as -1.
    s.skeleton = intMember(e, "skeleton", 0);
    if (const JsonValue* joints = arrayMember(e, "joints"))
      for (const JsonValue& j : joints->GetArray())
        // A joint that is not a node number keeps its place as an index no node has.
        s.joints.push_back(j.IsUint() ? j.GetUint() : 0xFFFFFFFFu);
    asset->skins.push_back(std::move(s));
  }
}

// Nodes keep their document positions, so each child number and each skin joint is an index into
// asset->nodes.
void parseNodes(const JsonValue& root, gltf_asset* asset) {
  const JsonValue* a = arrayMember(root, "nodes");
  if (!a) return;
  for (const JsonValue& e : a->GetArray()) {
    gltf_node n;
    if (const JsonValue* children = arrayMember(e, "children"))
      for (const JsonValue& c : children->GetArray()) n.children.push_back(c.IsUint() ? c.GetUint() : 0xFFFFFFFFu);
    // A translation, rotation or scale that is missing or malformed leaves that field at
    // gltf_node's default.
    float t[3], r[4], s[3], m[16];
    if (numbers(e, "matrix", m, 16)) {
      // A matrix replaces translation, rotation and scale: decomposed, columns divided by their scale.
      n.translation = vec3f(m[12], m[13], m[14]);
      // Translation comes from m[12..14], which is column-major order. Dividing columns 0 to 2 by
      // their scale leaves the rotation for matrix4x4ToQuaternion: with scale.y = 2, column 1
      // stored as (0, 2, 0) becomes (0, 1, 0). A column whose scale is 0 is left undivided.
      matrix4x4ToScale(m, &n.scale);
      const float sc[3] = {n.scale.x, n.scale.y, n.scale.z};
      for (int c = 0; c < 3; c++)
        if (sc[c] != 0.0f)
          for (int row = 0; row < 3; row++) m[4 * c + row] /= sc[c];
      matrix4x4ToQuaternion(m, &n.rotation);
    } else {
      if (numbers(e, "translation", t, 3)) n.translation = vec3f(t[0], t[1], t[2]);
      if (numbers(e, "rotation", r, 4)) n.rotation = Quaternion(r[0], r[1], r[2], r[3]);
      if (numbers(e, "scale", s, 3)) n.scale = vec3f(s[0], s[1], s[2]);
    }
    // -1 means no mesh or skin. findFirstNodeWithMesh skips -1 and reports any other value outside
    // the mesh list.
    n.mesh = intMember(e, "mesh", -1);
    n.skin = intMember(e, "skin", -1);
    n.name = duplicate(stringMember(e, "name"));
    n.weights = floatArray(e, "weights");
    asset->nodes.push_back(std::move(n));
  }
}

void parseAccessors(const JsonValue& root, gltf_asset* asset) {
  const JsonValue* a = arrayMember(root, "accessors");
  if (!a) return;
  for (const JsonValue& e : a->GetArray()) {
    gltf_accessor acc;
    // View fields are copied into the accessor at parse time. A missing or out-of-range bufferView
    // leaves them at gltf_accessor's defaults.
    acc.bufferView = intMember(e, "bufferView", -1);
    if (acc.bufferView >= 0 && (size_t)acc.bufferView < asset->bufferViews.size()) {
      const gltf_bufferView& v = asset->bufferViews[(size_t)acc.bufferView];
      acc.buffer = v.buffer;
      acc.byteLength = v.byteLength;
      acc.viewByteOffset = v.byteOffset;
      acc.byteStride = v.byteStride;
      acc.target = v.target;
    }
    acc.byteOffset = intMember(e, "byteOffset", 0);
    acc.componentType = intMember(e, "componentType", 0);
    int components = componentCount(stringMember(e, "type"));
    // For example, FLOAT with VEC3 gives 4 * 3 = 12 bytes. An unknown componentType or type gives
    // 0.
    acc.elementSize = gltf_componentSize(acc.componentType) * components;
    acc.count = intMember(e, "count", 0);
    // Only the presence of a bufferView member is tested, not its value.
    acc.sparse = member(e, "bufferView") == nullptr || member(e, "sparse") != nullptr;
    // One pair per component, zeroed first, so a component with no usable min or max reads as 0.
    acc.minMax.resize((size_t)components);
    for (gltf_minMaxPair& p : acc.minMax) std::memset(&p, 0, sizeof(p));
    const JsonValue* mn = arrayMember(e, "min");
    const JsonValue* mx = arrayMember(e, "max");
    // Only components numeric in both arrays are set. A VEC3 whose min has 2 entries sets
    // components 0 and 1.
    if (mn && mx)
      for (unsigned c = 0; c < (unsigned)components && c < mn->Size() && c < mx->Size(); c++)
        if ((*mn)[c].IsNumber() && (*mx)[c].IsNumber())
          setMinMax(&acc.minMax[c], acc.componentType, (*mn)[c], (*mx)[c]);
    asset->accessors.push_back(std::move(acc));
  }
}

void parseMeshes(const JsonValue& root, gltf_asset* asset) {
  const JsonValue* a = arrayMember(root, "meshes");
  if (!a) return;
  for (const JsonValue& e : a->GetArray()) {
    gltf_mesh mesh;
    if (const JsonValue* prims = arrayMember(e, "primitives")) {
      for (const JsonValue& pe : prims->GetArray()) {
        gltf_primitive p;
        if (const JsonValue* at = objectMember(pe, "attributes")) {
          // A missing attribute reads as -1, which fillMesh treats as absent.
          p.POSITION = intMember(*at, "POSITION", -1);
          p.NORMAL = intMember(*at, "NORMAL", -1);
          p.TANGENT = intMember(*at, "TANGENT", -1);
          p.TEXCOORD_0 = intMember(*at, "TEXCOORD_0", -1);
          p.TEXCOORD_1 = intMember(*at, "TEXCOORD_1", -1);
          p.COLOR_0 = intMember(*at, "COLOR_0", -1);
          p.JOINTS_0 = intMember(*at, "JOINTS_0", -1);
          p.WEIGHTS_0 = intMember(*at, "WEIGHTS_0", -1);
        }
        p.indices = intMember(pe, "indices", -1);
        p.material = intMember(pe, "material", -1);
        p.mode = intMember(pe, "mode", -1);
        if (const JsonValue* targets = arrayMember(pe, "targets")) {
          for (const JsonValue& te : targets->GetArray()) {
            gltf_primitive_target t;
            // Morph target attributes that are missing read as 0, not -1.
            t.POSITION = intMember(te, "POSITION", 0);
            t.NORMAL = intMember(te, "NORMAL", 0);
            t.TANGENT = intMember(te, "TANGENT", 0);
            p.targets.push_back(t);
          }
        }
        mesh.primitives.push_back(std::move(p));
      }
    }
    mesh.weights = floatArray(e, "weights");
    asset->meshes.push_back(std::move(mesh));
  }
}

void parseImages(const JsonValue& root, gltf_asset* asset) {
  const JsonValue* a = arrayMember(root, "images");
  if (!a) return;
  for (const JsonValue& e : a->GetArray()) {
    gltf_image img;
    img.uri = duplicate(stringMember(e, "uri"));
    img.mimeType = duplicate(stringMember(e, "mimeType"));
    int view = intMember(e, "bufferView", -1);
    // Same copying as for accessors: an image without a valid bufferView keeps gltf_image's
    // defaults for these fields.
    if (view >= 0 && (size_t)view < asset->bufferViews.size()) {
      const gltf_bufferView& v = asset->bufferViews[(size_t)view];
      img.buffer = v.buffer;
      img.byteLength = v.byteLength;
      img.byteOffset = v.byteOffset;
      img.byteStride = v.byteStride;
      img.target = v.target;
    }
    asset->images.push_back(img);
  }
}

void parseSamplers(const JsonValue& root, gltf_asset* asset) {
  const JsonValue* a = arrayMember(root, "samplers");
  if (!a) return;
  for (const JsonValue& e : a->GetArray()) {
    gltf_sampler s;
    // Each field falls back to gltf_sampler's own default when the member is missing or not an
    // integer.
    s.minFilter = intMember(e, "minFilter", s.minFilter);
    s.magFilter = intMember(e, "magFilter", s.magFilter);
    s.wrapS = intMember(e, "wrapS", s.wrapS);
    s.wrapT = intMember(e, "wrapT", s.wrapT);
    asset->samplers.push_back(s);
  }
}

void parseTextures(const JsonValue& root, gltf_asset* asset) {
  const JsonValue* a = arrayMember(root, "textures");
  if (!a) return;
  for (const JsonValue& e : a->GetArray()) {
    gltf_texture t;
    // A missing sampler or source reads as 0.
    t.sampler = intMember(e, "sampler", 0);
    t.source = intMember(e, "source", 0);
    asset->textures.push_back(t);
  }
}

// A texture block {"index", "texCoord", ...}; absent blocks leave the defaults.
void textureRef(const JsonValue& object, const char* name, int* index, int* texCoord) {
  // A present block overwrites both outputs, so a block without index sets -1 and one without
  // texCoord sets 0.
  if (const JsonValue* t = objectMember(object, name)) {
    *index = intMember(*t, "index", -1);
    *texCoord = intMember(*t, "texCoord", 0);
  }
}

void parseMaterials(const JsonValue& root, gltf_asset* asset) {
  const JsonValue* a = arrayMember(root, "materials");
  if (!a) return;
  for (const JsonValue& e : a->GetArray()) {
    gltf_material m;
    if (const JsonValue* pbr = objectMember(e, "pbrMetallicRoughness")) {
      // baseColorFactor changes only when it is exactly four numbers.
      numbers(*pbr, "baseColorFactor", m.baseColorFactor, 4);
      textureRef(*pbr, "baseColorTexture", &m.baseColorTexture, &m.baseColorTexCoord);
      m.metallicFactor = floatMember(*pbr, "metallicFactor", m.metallicFactor);
      m.roughnessFactor = floatMember(*pbr, "roughnessFactor", m.roughnessFactor);
      textureRef(*pbr, "metallicRoughnessTexture", &m.metallicRoughnessTexture, &m.metallicRoughnessTexCoord);
    }
    textureRef(e, "normalTexture", &m.normalTexture, &m.normalTexCoord);
    // normalTexture is read twice: textureRef takes index and texCoord, and this line takes its
    // scale, 1 when missing.
    if (const JsonValue* t = objectMember(e, "normalTexture")) m.normalScale = floatMember(*t, "scale", 1.0f);
    textureRef(e, "occlusionTexture", &m.occlusionTexture, &m.occlusionTexCoord);
    if (const JsonValue* t = objectMember(e, "occlusionTexture"))
      m.occlusionStrength = floatMember(*t, "strength", 1.0f);
    textureRef(e, "emissiveTexture", &m.emissiveTexture, &m.emissiveTexCoord);
    float emissive[3];
    if (numbers(e, "emissiveFactor", emissive, 3)) m.emissiveFactor = vec3f(emissive[0], emissive[1], emissive[2]);
    if (const char* mode = stringMember(e, "alphaMode")) {
      // Any other alphaMode string, OPAQUE included, keeps the default.
      if (std::strcmp(mode, "MASK") == 0) m.alphaMode = GLTF_MASK;
      if (std::strcmp(mode, "BLEND") == 0) m.alphaMode = GLTF_BLEND;
    }
    m.alphaCutoff = floatMember(e, "alphaCutoff", m.alphaCutoff);
    m.doubleSided = boolMember(e, "doubleSided", false);
    asset->materials.push_back(m);
  }
}

void parseCameras(const JsonValue& root, gltf_asset* asset) {
  const JsonValue* a = arrayMember(root, "cameras");
  if (!a) return;
  for (const JsonValue& e : a->GetArray()) {
    gltf_camera c;
    const char* type = stringMember(e, "type");
    // Any type other than "orthographic" is read as perspective when a perspective object exists.
    // Otherwise the camera keeps its defaults.
    if (type && std::strcmp(type, "orthographic") == 0) {
      c.type = GLTF_ORTHOGRAPHIC;
      if (const JsonValue* o = objectMember(e, "orthographic")) {
        c.orthographic.xmag = floatMember(*o, "xmag", 0.0f);
        c.orthographic.ymag = floatMember(*o, "ymag", 0.0f);
        c.orthographic.zfar = floatMember(*o, "zfar", 0.0f);
        c.orthographic.znear = floatMember(*o, "znear", 0.0f);
      }
    } else if (const JsonValue* p = objectMember(e, "perspective")) {
      c.perspective.aspectRatio = floatMember(*p, "aspectRatio", 0.0f);
      c.perspective.yfov = floatMember(*p, "yfov", 0.0f);
      c.perspective.zfar = floatMember(*p, "zfar", 0.0f);
      c.perspective.znear = floatMember(*p, "znear", 0.0f);
    }
    asset->cameras.push_back(c);
  }
}

void parseAnimations(const JsonValue& root, gltf_asset* asset) {
  const JsonValue* a = arrayMember(root, "animations");
  if (!a) return;
  for (const JsonValue& e : a->GetArray()) {
    gltf_animation anim;
    if (const JsonValue* channels = arrayMember(e, "channels")) {
      for (const JsonValue& ce : channels->GetArray()) {
        gltf_animation_channel c;
        c.sampler = intMember(ce, "sampler", -1);
        if (const JsonValue* target = objectMember(ce, "target")) {
          c.node = intMember(*target, "node", -1);
          // path is stored as its position in this list: translation 0, rotation 1, scale 2,
          // weights 3. An unknown path keeps c.path's default.
          static const char* const paths[] = {"translation", "rotation", "scale", "weights"};
          if (const char* path = stringMember(*target, "path"))
            for (int p = 0; p < 4; p++)
              if (std::strcmp(path, paths[p]) == 0) c.path = p;
        }
        anim.channels.push_back(c);
      }
    }
    if (const JsonValue* samplers = arrayMember(e, "samplers")) {
      for (const JsonValue& se : samplers->GetArray()) {
        gltf_animation_sampler s;
        s.input = intMember(se, "input", -1);
        s.output = intMember(se, "output", -1);
        if (const char* interp = stringMember(se, "interpolation")) {
          // Any other interpolation string keeps s.interpolation's default.
          if (std::strcmp(interp, "STEP") == 0) s.interpolation = GLTF_STEP;
          if (std::strcmp(interp, "CUBICSPLINE") == 0) s.interpolation = GLTF_CUBICSPLINE;
        }
        // Kept even with a negative input or output: dropping it would shift the samplers after it.
        anim.samplers.push_back(s);
      }
    }
    asset->animations.push_back(std::move(anim));
  }
}

}  // namespace

// Bytes per component for the six component types handled. Any other value gives 0, which zeroes
// the element size in parseAccessors.
int gltf_componentSize(int componentType) {
  switch (componentType) {
    case GLTF_BYTE:
    case GLTF_UNSIGNED_BYTE: return 1;
    case GLTF_SHORT:
    case GLTF_UNSIGNED_SHORT: return 2;
    case GLTF_UNSIGNED_INT:
    case GLTF_FLOAT: return 4;
    default: return 0;
  }
}

const char* gltf_sourceName(const gltf_asset* asset) {
  return asset && asset->sourceName ? asset->sourceName : "glTF document";
}

// Frees the copies made by duplicate for node names and image uri and mimeType. free on a null
// pointer does nothing.
gltf_asset::~gltf_asset() {
  for (gltf_node& n : nodes) std::free(n.name);
  for (gltf_image& i : images) {
    std::free(i.uri);
    std::free(i.mimeType);
  }
}

// Returns false only before any record is written. When bufferUri is given, it must hold
// gltfUriCapacity bytes and receives the single buffer's uri, or an empty string.
bool parsegltfJSON(const char* json, char* bufferUri, int* bufferByteLength, gltf_asset* asset) {
  const char* source = gltf_sourceName(asset);
  if (json == nullptr || asset == nullptr) {
    std::fprintf(stderr, "mesh: %s: no document\n", source);
    return false;
  }
  rapidjson::Document doc;
  if (!parseJsonDocument(json, std::strlen(json), &doc)) {
    std::fprintf(stderr, "mesh: %s: not valid JSON (at byte %zu)\n", source, doc.GetErrorOffset());
    return false;
  }
  const JsonValue* assetInfo = objectMember(doc, "asset");
  if (assetInfo == nullptr) {
    std::fprintf(stderr, "mesh: %s: no \"asset\" object, not a glTF document\n", source);
    return false;
  }
  const char* version = stringMember(*assetInfo, "version");
  // atof reads the leading number: "2.0" gives 2 and passes, "3.1" is refused, and a missing
  // version is not checked.
  if (version && std::atof(version) >= 3.0) {
    std::fprintf(stderr, "mesh: %s: glTF version %s is not supported\n", source, version);
    return false;
  }
  // Every check that can refuse the document comes before the first record is written.
  const char* uri = nullptr;
  int byteLength = 0;
  if (const JsonValue* buffers = arrayMember(doc, "buffers")) {
    // Two or more buffers are refused. No buffers array, or an empty one, leaves uri null and
    // byteLength 0.
    if (buffers->Size() >= 2) {
      std::fprintf(stderr, "mesh: %s: %u buffers, only one is supported\n", source, buffers->Size());
      return false;
    }
    if (buffers->Size() == 1) {
      const JsonValue& b = (*buffers)[0];
      uri = stringMember(b, "uri");
      const JsonValue* len = member(b, "byteLength");
      // A byteLength that is negative, fractional or not a number is refused, for example -1 or
      // 12.5. A missing one reads as 0.
      if (len && !(len->IsInt() && len->GetInt() >= 0)) {
        std::fprintf(stderr, "mesh: %s: buffer byteLength is not a count of bytes\n", source);
        return false;
      }
      byteLength = len ? len->GetInt() : 0;
    }
  }
  // The length check guarantees the strcpy below fits with its terminator. A uri of
  // gltfUriCapacity - 1 characters is the longest accepted.
  if (uri && std::strlen(uri) >= (size_t)gltfUriCapacity) {
    std::fprintf(stderr, "mesh: %s: buffer URI longer than %d bytes\n", source, gltfUriCapacity - 1);
    return false;
  }
  if (bufferUri) std::strcpy(bufferUri, uri ? uri : "");
  if (bufferByteLength) *bufferByteLength = byteLength;
  // Kept on the asset so the loaders can compare it with the bytes they actually hold.
  asset->bufferByteLength = byteLength;

  // Buffer views must come before accessors and images, which copy view fields while they parse.
  parseBufferViews(doc, asset);
  parseSkins(doc, asset);
  parseNodes(doc, asset);
  parseAccessors(doc, asset);
  parseMeshes(doc, asset);
  parseImages(doc, asset);
  parseSamplers(doc, asset);
  parseTextures(doc, asset);
  parseMaterials(doc, asset);
  parseCameras(doc, asset);
  parseAnimations(doc, asset);
  return true;
}
