// shader_interface.cpp: reading and patching the SPIR-V that D3DCompile gives (see shader_interface.h).
// The constant hand-over exists for lavapipe: llvmpipe stores a new fragment state of some 30 KiB in
// its scene for every draw whose fragment constants changed, while vertex constants cost next to nothing.
#include "render/d3d12/runtime/shader_interface.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

namespace d3d12rt {

namespace {

// Opcode, decoration and execution-model numbers of the SPIR-V specification that this file reads
// or writes. In each instruction's first word, the low 16 bits hold the opcode and the high 16
// bits the instruction's word count.
enum : uint32_t {
  kOpName = 5,
  kOpExtension = 10,
  kOpEntryPoint = 15,
  kOpTypeVoid = 19,
  kOpTypeInt = 21,
  kOpTypeFloat = 22,
  kOpTypeVector = 23,
  kOpTypeMatrix = 24,
  kOpTypeArray = 28,
  kOpTypeStruct = 30,
  kOpTypePointer = 32,
  kOpTypeFunction = 33,
  kOpConstant = 43,
  kOpFunction = 54,
  kOpFunctionEnd = 56,
  kOpVariable = 59,
  kOpLoad = 61,
  kOpStore = 62,
  kOpAccessChain = 65,
  kOpInBoundsAccessChain = 66,
  kOpDecorate = 71,
  kOpMemberDecorate = 72,
  kOpDecorationGroup = 73,
  kOpGroupMemberDecorate = 75,
  kOpReturn = 253,
  kOpDecorateId = 332,
  kOpDecorateString = 5632,
  kOpMemberDecorateString = 5633,
  kDecorationRowMajor = 4,
  kDecorationColMajor = 5,
  kDecorationMatrixStride = 7,
  kDecorationFlat = 14,
  kDecorationLocation = 30,
  kDecorationBinding = 33,
  kDecorationDescriptorSet = 34,
  kDecorationOffset = 35,
  kModelVertex = 0,
  kModelFragment = 4,
};

// Reads a literal string packed four bytes to a word. strnlen stops at the first NUL or after
// count*4 bytes, so a string with no terminator ends at the instruction's last word instead of
// running past it.
std::string spirvString(const uint32_t* w, size_t count) {
  const char* s = reinterpret_cast<const char*>(w);
  return std::string(s, strnlen(s, count * 4));
}

// Storage, locations, sets and bindings of the variables from the words; semantics are kept by id.
void indexVariables(ShaderModule* m) {
  // The old map is swapped out so that semantic and index carry over by id. Only loadShaderModule
  // fills them, from UserSemantic decorations it then drops from the words. Everything else is
  // rebuilt, and a variable that is no longer declared leaves the map.
  std::map<uint32_t, ShaderVariable> old;
  old.swap(m->variables);
  const std::vector<uint32_t>& w = m->words;
  // Word 5 is the first instruction after the five-word header. A zero length would never advance,
  // so the walk stops there.
  for (size_t i = 5; i < w.size();) {
    uint32_t op = w[i] & 0xffff, length = w[i] >> 16;
    if (length == 0) break;
    // OpVariable is laid out as result type, result id, storage class. So w[i+2] is the id and
    // w[i+3] the storage class.
    if (op == kOpVariable && length >= 4) {
      ShaderVariable& v = m->variables[w[i + 2]];
      auto found = old.find(w[i + 2]);
      if (found != old.end()) {
        v.semantic = found->second.semantic;
        v.index = found->second.index;
      }
      v.storage = w[i + 3];
    }
    i += length;
  }
  // This is a second pass because decorations come before the variables in a module's layout.
  // Every variable must be known before its decorations can be matched to it.
  for (size_t i = 5; i < w.size();) {
    uint32_t op = w[i] & 0xffff, length = w[i] >> 16;
    if (length == 0) break;
    if (op == kOpDecorate && length >= 4) {
      auto v = m->variables.find(w[i + 1]);
      if (v != m->variables.end()) {
        // For Location and DescriptorSet, the position of the literal is kept so callers can
        // rewrite it in place; moveConstantBlock writes through setWord. Binding is only read, so
        // its value is stored instead.
        if (w[i + 2] == kDecorationLocation) v->second.locationWord = i + 3;
        if (w[i + 2] == kDecorationDescriptorSet) v->second.setWord = i + 3;
        if (w[i + 2] == kDecorationBinding) v->second.binding = w[i + 3];
      }
    }
    i += length;
  }
}

// ---- an editable module: one word vector per instruction, its first word the bare opcode ----
using Instruction = std::vector<uint32_t>;

// Holds one vector per instruction, so instructions can be inserted and erased without fixing
// offsets. Use it in this order: parse, edit, then words() to reassemble. Each length is rebuilt
// from the vector's size.
struct Editor {
  std::vector<uint32_t> header;
  std::vector<Instruction> code;

  // A zero-length instruction or one that runs past the end fails the parse. The header is kept
  // whole so newId can raise the id bound in it.
  bool parse(const std::vector<uint32_t>& words) {
    if (words.size() < 5) return false;
    header.assign(words.begin(), words.begin() + 5);
    for (size_t i = 5; i < words.size();) {
      uint32_t length = words[i] >> 16;
      if (length == 0 || i + length > words.size()) return false;
      code.emplace_back(words.begin() + i, words.begin() + i + length);
      code.back()[0] &= 0xffff;
      i += length;
    }
    return true;
  }

  std::vector<uint32_t> words() const {
    std::vector<uint32_t> out = header;
    for (const Instruction& in : code) {
      out.push_back(uint32_t(in.size()) << 16 | in[0]);
      out.insert(out.end(), in.begin() + 1, in.end());
    }
    return out;
  }

  // Header word 3 is the module's id bound. Handing it out and incrementing it gives each new id a
  // fresh number and keeps the bound valid when words() writes the header back.
  uint32_t newId() { return header[3]++; }

  // The type, constant or global variable with this result id; copy what you need before editing.
  const Instruction* def(uint32_t id) const {
    // Linear search. Types carry their result id in word 1; constants and variables carry it in
    // word 2, after the result type.
    for (const Instruction& in : code) {
      uint32_t op = in[0];
      if (op >= kOpTypeVoid && op <= kOpTypeFunction && in.size() > 1 && in[1] == id) return &in;
      if ((op == kOpConstant || op == kOpVariable) && in.size() > 2 && in[2] == id) return &in;
    }
    return nullptr;
  }
  // opOf and word return 0 for an unknown id or an out-of-range word. So chains such as
  // word(word(var, 1), 3) (pointer type, then its pointee) give 0 instead of reading outside.
  uint32_t opOf(uint32_t id) const {
    const Instruction* in = def(id);
    return in ? (*in)[0] : 0;
  }
  uint32_t word(uint32_t id, size_t k) const {
    const Instruction* in = def(id);
    return in && k < in->size() ? (*in)[k] : 0;
  }

  // Declarations go after the last one, before the first function.
  void addGlobal(Instruction in) {
    // Inserting before the first OpFunction puts the new declaration at the end of the global
    // section, after everything it may refer to. With no function at all, it is appended.
    size_t at = 0;
    while (at < code.size() && code[at][0] != kOpFunction) ++at;
    code.insert(code.begin() + long(at), std::move(in));
  }

  void decorate(uint32_t id, uint32_t decoration, const uint32_t* value = nullptr) {
    // The new decoration goes just after the last annotation of any kind: OpDecorate through
    // OpGroupMemberDecorate, plus the Id and String forms.
    size_t at = 0;
    for (size_t i = 0; i < code.size(); ++i) {
      uint32_t op = code[i][0];
      if ((op >= kOpDecorate && op <= kOpGroupMemberDecorate) || op == kOpDecorateId || op == kOpDecorateString ||
          op == kOpMemberDecorateString)
        at = i + 1;
    }
    Instruction in{kOpDecorate, id, decoration};
    if (value) in.push_back(*value);
    code.insert(code.begin() + long(at), std::move(in));
  }

  // An existing OpTypePointer with the same storage class and pointee is reused instead of
  // declaring a second identical one.
  uint32_t pointer(uint32_t storage, uint32_t pointee) {
    for (const Instruction& in : code)
      if (in[0] == kOpTypePointer && in.size() == 4 && in[2] == storage && in[3] == pointee) return in[1];
    uint32_t id = newId();
    addGlobal({kOpTypePointer, id, storage, pointee});
    return id;
  }

  bool isInt32(uint32_t type) const { return opOf(type) == kOpTypeInt && word(type, 2) == 32; }

  // Reuses a 32-bit integer constant of that value, whether its type is signed or unsigned.
  // Otherwise it declares one with a signed 32-bit int type, creating that type first if needed.
  // For example, intConstant(2) in a module holding OpConstant %uint 2 returns that constant's id.
  // The type is added before the constant, so it precedes it.
  uint32_t intConstant(uint32_t value) {
    uint32_t type = 0;
    for (const Instruction& in : code) {
      if (in[0] == kOpConstant && in.size() == 4 && in[3] == value && isInt32(in[1])) return in[2];
      if (in[0] == kOpTypeInt && in.size() == 4 && in[2] == 32 && in[3] == 1) type = in[1];
    }
    if (!type) {
      type = newId();
      addGlobal({kOpTypeInt, type, 32, 1});
    }
    uint32_t id = newId();
    addGlobal({kOpConstant, type, id, value});
    return id;
  }

  // The single entry point's instruction, or null.
  Instruction* entryPoint(uint32_t model) {
    Instruction* found = nullptr;
    for (Instruction& in : code) {
      if (in[0] != kOpEntryPoint) continue;
      // A second OpEntryPoint, one that is too short, or one with another execution model all
      // yield null. So only modules with exactly one entry point of the expected stage are edited.
      if (found || in.size() < 3 || in[1] != model) return nullptr;
      found = &in;
    }
    return found;
  }

  // Locations taken by variables of one storage class: one past the highest.
  uint32_t locationsInUse(uint32_t storage) const {
    uint32_t end = 0;
    for (const Instruction& in : code) {
      if (in[0] != kOpDecorate || in.size() < 4 || in[2] != kDecorationLocation) continue;
      const Instruction* v = def(in[1]);
      if (!v || (*v)[0] != kOpVariable || (*v)[3] != storage) continue;
      // A variable at location L whose type takes n locations ends at L+n. Example: a float4x4
      // output at location 2 takes 4 locations and gives 6. word(var, 1) is its pointer type, and
      // word 3 of that is the pointee.
      end = std::max(end, in[3] + locations(word((*v)[1], 3)));
    }
    return end;
  }

  // Location counts: a matrix takes one per column; an array takes its length times the element's
  // count; a struct takes the sum of its members'; a 64-bit vector of 3 or 4 components takes two;
  // anything else takes one. An array whose length is not a plain OpConstant counts as length 1.
  uint32_t locations(uint32_t type) const {
    switch (opOf(type)) {
    case kOpTypeMatrix: return word(type, 3) * locations(word(type, 2));
    case kOpTypeArray: {
      uint32_t length = opOf(word(type, 3)) == kOpConstant ? word(word(type, 3), 3) : 1;
      return length * locations(word(type, 2));
    }
    case kOpTypeStruct: {
      const Instruction* s = def(type);
      uint32_t n = 0;
      for (size_t k = 2; k < s->size(); ++k) n += locations((*s)[k]);
      return n;
    }
    case kOpTypeVector: return word(word(type, 2), 2) == 64 && word(type, 3) > 2 ? 2 : 1;
    default: return 1;
    }
  }

  // A type's shape: "f", "i", "u" for 32-bit scalars, "v4f" for vectors, "m4v4f" for matrices; empty
  // for what is not carried.
  std::string shape(uint32_t type) const {
    // Example: a matrix of 4 columns of float4 gives "m4v4f". A 64-bit or other non-32-bit
    // component gives an empty string, and the empty string propagates. So a vector or matrix of
    // doubles is never carried.
    switch (opOf(type)) {
    case kOpTypeFloat: return word(type, 2) == 32 ? "f" : "";
    case kOpTypeInt: return word(type, 2) == 32 ? (word(type, 3) ? "i" : "u") : "";
    case kOpTypeVector: {
      std::string c = shape(word(type, 2));
      return c.empty() ? c : "v" + std::to_string(word(type, 3)) + c;
    }
    case kOpTypeMatrix: {
      std::string c = shape(word(type, 2));
      return c.empty() ? c : "m" + std::to_string(word(type, 3)) + c;
    }
    default: return "";
    }
  }

  // offset stays UINT32_MAX when no Offset decoration exists. major holds the RowMajor or ColMajor
  // decoration number, or 0 when there is neither.
  struct Member {
    uint32_t type = 0;
    uint32_t offset = UINT32_MAX;
    uint32_t major = 0;
    uint32_t stride = 0;
  };
  // Member types come from OpTypeStruct words 2 onward. Layout comes from OpMemberDecorate
  // (struct, member index, decoration, literal). A member index out of range is skipped, and a
  // non-struct id gives an empty list.
  std::vector<Member> members(uint32_t structType) const {
    std::vector<Member> m;
    const Instruction* s = def(structType);
    if (!s || (*s)[0] != kOpTypeStruct) return m;
    for (size_t k = 2; k < s->size(); ++k) m.push_back(Member{(*s)[k]});
    for (const Instruction& in : code) {
      if (in[0] != kOpMemberDecorate || in.size() < 4 || in[1] != structType || in[2] >= m.size()) continue;
      Member& member = m[in[2]];
      if (in[3] == kDecorationOffset && in.size() >= 5) member.offset = in[4];
      if (in[3] == kDecorationRowMajor || in[3] == kDecorationColMajor) member.major = in[3];
      if (in[3] == kDecorationMatrixStride && in.size() >= 5) member.stride = in[4];
    }
    return m;
  }
};

// The constant block's variable: the uniform buffer at binding 0.
uint32_t constantBlock(const ShaderModule& m) {
  // Takes the first uniform variable with binding 0 in map order, that is, the lowest id. It
  // returns 0 when there is none, and callers treat 0 as having no block.
  for (const auto& v : m.variables)
    if (v.second.storage == kStorageUniform && v.second.binding == 0) return v.first;
  return 0;
}

// Every word after the opcode counts, whether it is an id or a literal.
bool mentions(const Instruction& in, uint32_t id) {
  for (size_t k = 1; k < in.size(); ++k)
    if (in[k] == id) return true;
  return false;
}

} // namespace

// Walks back over trailing digits. Example: "texcoord12" gives "TEXCOORD" and 12. Text with no
// trailing digits gets index 0; text that is all digits gets an empty name.
void splitSemantic(const std::string& text, std::string* name, uint32_t* index) {
  size_t end = text.size();
  while (end > 0 && std::isdigit(static_cast<unsigned char>(text[end - 1]))) --end;
  *name = text.substr(0, end);
  for (char& c : *name) c = char(std::toupper(static_cast<unsigned char>(c)));
  *index = end < text.size() ? uint32_t(std::strtoul(text.c_str() + end, nullptr, 10)) : 0;
}

bool loadShaderModule(const void* code, size_t bytes, ShaderModule* m) {
  // Needs at least the five header words, a whole number of words, and the SPIR-V magic number in
  // host byte order as the first word.
  if (!code || bytes < 20 || bytes % 4) return false;
  const uint32_t* in = static_cast<const uint32_t*>(code);
  size_t count = bytes / 4;
  if (in[0] != 0x07230203) return false;
  m->words.assign(in, in + 5);
  // Clearing first means no semantic from an earlier load lingers. indexVariables then keeps the
  // ones filled in below.
  m->variables.clear();
  for (size_t i = 5; i < count;) {
    uint32_t op = in[i] & 0xffff, length = in[i] >> 16;
    // A zero length or an instruction running past the end rejects the module, but m may by then
    // hold a partial copy.
    if (length == 0 || i + length > count) return false;
    const uint32_t* w = in + i;
    bool keep = true;
    if (op == kOpExtension && spirvString(w + 1, length - 1).rfind("SPV_GOOGLE_", 0) == 0) keep = false;
    // The UserSemantic string is read before its instruction is dropped on the next line. From
    // then on the semantic exists only in the map, keyed by the decorated id.
    if (op == kOpDecorateString && length >= 4 && w[2] == 5635 /* UserSemantic */)
      splitSemantic(spirvString(w + 3, length - 3), &m->variables[w[1]].semantic, &m->variables[w[1]].index);
    if (op == kOpDecorateString || op == kOpMemberDecorateString || op == kOpDecorateId) keep = false;
    if (keep) m->words.insert(m->words.end(), w, w + length);
    i += length;
  }
  // Word positions are recorded only after the copy, because every dropped instruction shifts the
  // words that follow it.
  indexVariables(m);
  return true;
}

const ShaderVariable* findVariable(const ShaderModule& m, uint32_t storage, const std::string& semantic,
                                   uint32_t index) {
  // A variable with no Location decoration never matches. The semantic must already be in
  // splitSemantic's form: upper case, with the index split off.
  for (const auto& v : m.variables)
    if (v.second.storage == storage && v.second.locationWord && v.second.semantic == semantic &&
        v.second.index == index)
      return &v.second;
  return nullptr;
}

void moveConstantBlock(ShaderModule* m, uint32_t set) {
  // Only a DescriptorSet literal that is 0 is rewritten. A block already in another set, or one
  // with no DescriptorSet decoration, stays where it is. Every matching uniform at binding 0
  // moves.
  for (const auto& v : m->variables)
    if (v.second.binding == 0 && v.second.storage == kStorageUniform && v.second.setWord &&
        m->words[v.second.setWord] == 0)
      m->words[v.second.setWord] = set;
}

bool readsConstantBlock(const ShaderModule& m) {
  uint32_t var = constantBlock(m);
  if (!var) return false;
  bool body = false;  // declarations before the first function hold literals that may equal an id
  // Scans the raw words. Any word equal to the block's id, from the first function onward, counts
  // as a read, so names and decorations do not. A zero length returns true, which keeps the block.
  for (size_t i = 5; i < m.words.size();) {
    uint32_t op = m.words[i] & 0xffff, length = m.words[i] >> 16;
    if (length == 0) return true;
    body = body || op == kOpFunction;
    for (uint32_t k = 1; body && k < length && i + k < m.words.size(); ++k)
      if (m.words[i + k] == var) return true;
    i += length;
  }
  return false;
}

bool passConstantsAsVaryings(ShaderModule* vsModule, ShaderModule* psModule, uint32_t maxLocations) {
  uint32_t psBlock = constantBlock(*psModule), vsBlock = constantBlock(*vsModule);
  Editor vs, ps;
  // Both modules are edited as local copies and written back only at the end. So each early false
  // leaves them exactly as they were.
  if (!psBlock || !vsBlock || !vs.parse(vsModule->words) || !ps.parse(psModule->words)) return false;
  if (!vs.entryPoint(kModelVertex) || !ps.entryPoint(kModelFragment)) return false;
  // word(block, 1) is the variable's pointer type, and word 3 of that is the block struct. Its
  // members give the offsets and layout compared between the two stages.
  std::vector<Editor::Member> psMembers = ps.members(ps.word(ps.word(psBlock, 1), 3));
  std::vector<Editor::Member> vsMembers = vs.members(vs.word(vs.word(vsBlock, 1), 3));

  // Every use of the pixel shader's block must be a pointer to a whole member (or a part of one)
  // that is only loaded from.
  // Only function bodies are searched: declarations hold literals that may equal an id.
  size_t body = 0;
  while (body < ps.code.size() && ps.code[body][0] != kOpFunction) ++body;
  std::map<uint32_t, uint32_t> chains;  // access chain result -> member
  // Each body instruction mentioning the block must be an access chain with the block as its base
  // (word 3), must not use the block among its indexes, and must have a first index that is a
  // 32-bit integer constant naming a member with a shape. Example: OpAccessChain %ptr %c %block
  // %int_2 maps %c to member 2.
  for (size_t i = body; i < ps.code.size(); ++i) {
    const Instruction& in = ps.code[i];
    if (!mentions(in, psBlock)) continue;
    uint32_t op = in[0];
    if ((op != kOpAccessChain && op != kOpInBoundsAccessChain) || in.size() < 5 || in[3] != psBlock) return false;
    for (size_t k = 4; k < in.size(); ++k)
      if (in[k] == psBlock) return false;
    if (ps.opOf(in[4]) != kOpConstant || !ps.isInt32(ps.word(in[4], 1))) return false;
    uint32_t member = ps.word(in[4], 3);
    if (member >= psMembers.size() || ps.shape(psMembers[member].type).empty()) return false;
    chains[in[2]] = member;
  }
  // No chain means no function body reads the block, so there is nothing to hand over.
  if (chains.empty()) return false;
  // Each chain result may appear only as a load's pointer (word 3) or as its own chain's result
  // (word 2). A store through it, a call argument, or use as another chain's base fails.
  for (size_t i = body; i < ps.code.size(); ++i) {
    const Instruction& in = ps.code[i];
    bool chain = in[0] == kOpAccessChain || in[0] == kOpInBoundsAccessChain;
    for (size_t k = 1; k < in.size(); ++k) {
      if (!chains.count(in[k])) continue;
      if ((in[0] == kOpLoad && k == 3) || (chain && k == 2)) continue;
      return false;
    }
  }

  // Each member read gets a location; the vertex shader's block must hold it at the same offset.
  struct Carried {
    // One entry per distinct pixel member: the vertex member with the same layout, the first
    // location assigned, and the ids of the two new variables once they exist.
    uint32_t psMember, vsMember, location;
    uint32_t psInput = 0, vsOutput = 0;
  };
  std::vector<Carried> carried;
  // Starting above both the vertex outputs and the pixel inputs keeps either side from colliding.
  // Example: outputs ending at 3 and inputs ending at 2 start at 3. A float4x4 member then takes
  // locations 3 to 6, and the next member starts at 7.
  uint32_t location = std::max(vs.locationsInUse(kStorageOutput), ps.locationsInUse(kStorageInput));
  for (const auto& c : chains) {
    bool known = false;
    // Several chains can name the same member, but it is carried only once. Locations follow the
    // map's order of chain result ids.
    for (const Carried& k : carried) known = known || k.psMember == c.second;
    if (known) continue;
    const Editor::Member& p = psMembers[c.second];
    uint32_t match = UINT32_MAX;
    for (uint32_t j = 0; j < vsMembers.size() && match == UINT32_MAX; ++j) {
      const Editor::Member& v = vsMembers[j];
      // Members are matched by offset, majorness, stride and shape, not by index. A pixel member
      // with no Offset decoration never matches.
      if (p.offset != UINT32_MAX && v.offset == p.offset && v.major == p.major && v.stride == p.stride &&
          vs.shape(v.type) == ps.shape(p.type))
        match = j;
    }
    if (match == UINT32_MAX) return false;
    carried.push_back({c.second, match, location});
    location += ps.locations(p.type);
  }
  // location is now one past the last location used. Example: with maxLocations 16, locations 0 to
  // 15 fit.
  if (location > maxLocations) return false;

  // The vertex shader: a flat output per member, written from its block before every return of main.
  std::vector<Instruction> copies;
  // Word 2 of OpEntryPoint is the id of the entry function, whose returns receive the copies.
  uint32_t entry = (*vs.entryPoint(kModelVertex))[2];
  for (Carried& c : carried) {
    uint32_t type = vsMembers[c.vsMember].type;
    // The two pointer types are found or made per member type. index is the vertex member's own
    // index, which may differ from the pixel member's.
    uint32_t output = vs.pointer(kStorageOutput, type), uniform = vs.pointer(kStorageUniform, type);
    uint32_t index = vs.intConstant(c.vsMember);
    c.vsOutput = vs.newId();
    vs.addGlobal({kOpVariable, output, c.vsOutput, kStorageOutput});
    vs.decorate(c.vsOutput, kDecorationLocation, &c.location);
    vs.decorate(c.vsOutput, kDecorationFlat);
    // The entry point is looked up again each time, because addGlobal and decorate insert into
    // code and can move it. The output joins its interface list at the end.
    vs.entryPoint(kModelVertex)->push_back(c.vsOutput);
    uint32_t at = vs.newId(), value = vs.newId();
    // Per member: a chain to it in the vertex block, a load, and a store to the new output. The
    // whole list goes before each OpReturn of the entry function.
    copies.push_back({kOpAccessChain, uniform, at, vsBlock, index});
    copies.push_back({kOpLoad, type, value, at});
    copies.push_back({kOpStore, c.vsOutput, value});
  }
  bool inEntry = false;
  for (size_t i = 0; i < vs.code.size(); ++i) {
    // inEntry is true only between the entry function's OpFunction and its OpFunctionEnd, so
    // returns in other functions are left alone. After an insertion, i lands on the OpReturn and
    // the loop's ++i steps past it.
    if (vs.code[i][0] == kOpFunction) inEntry = vs.code[i][2] == entry;
    if (vs.code[i][0] == kOpFunctionEnd) inEntry = false;
    if (!inEntry || vs.code[i][0] != kOpReturn) continue;
    vs.code.insert(vs.code.begin() + long(i), copies.begin(), copies.end());
    i += copies.size();
  }

  // The pixel shader: a flat input per member; pointers into the block become pointers into the inputs.
  for (Carried& c : carried) {
    // A flat input of the member's type, at the location its vertex output got.
    uint32_t input = ps.pointer(kStorageInput, psMembers[c.psMember].type);
    c.psInput = ps.newId();
    ps.addGlobal({kOpVariable, input, c.psInput, kStorageInput});
    ps.decorate(c.psInput, kDecorationLocation, &c.location);
    ps.decorate(c.psInput, kDecorationFlat);
    ps.entryPoint(kModelFragment)->push_back(c.psInput);
  }
  std::map<uint32_t, uint32_t> inputTypes;  // access chain result -> its pointer type into the inputs
  // Each chain's Uniform result type gets an Input pointer to the same pointee. So a chain down to
  // one vector component points at that component of the input.
  for (const auto& c : chains) {
    uint32_t resultType = 0;
    for (const Instruction& in : ps.code)
      if ((in[0] == kOpAccessChain || in[0] == kOpInBoundsAccessChain) && in[2] == c.first) resultType = in[1];
    inputTypes[c.first] = ps.pointer(kStorageInput, ps.word(resultType, 3));
  }
  for (size_t i = 0; i < ps.code.size(); ++i) {
    Instruction& in = ps.code[i];
    if ((in[0] == kOpAccessChain || in[0] == kOpInBoundsAccessChain) && chains.count(in[2])) {
      uint32_t input = 0;
      for (const Carried& c : carried)
        if (c.psMember == chains[in[2]]) input = c.psInput;
      // The rebuilt chain keeps its opcode and result id, takes the Input pointer type and the
      // member's input as base, and keeps the indexes after the member (word 5 onward). Example:
      // block[2][1] becomes input[1], and block[2] becomes a chain with no index. Loads of the
      // result stay unchanged.
      Instruction rewritten{in[0], inputTypes[in[2]], in[2], input};
      rewritten.insert(rewritten.end(), in.begin() + 5, in.end());
      in = rewritten;
    } else if (((in[0] == kOpName || in[0] == kOpDecorate) && in[1] == psBlock) ||
               (in[0] == kOpVariable && in[2] == psBlock)) {
      ps.code.erase(ps.code.begin() + long(i));
      --i;
    }
  }

  vsModule->words = vs.words();
  psModule->words = ps.words();
  // Refreshes the word positions after the edits and keeps semantics by id. The pixel block's
  // entry disappears from the map because its variable is gone.
  indexVariables(vsModule);
  indexVariables(psModule);
  return true;
}

} // namespace d3d12rt
