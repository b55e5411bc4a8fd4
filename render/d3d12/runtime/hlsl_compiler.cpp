// hlsl_compiler.cpp: D3DCompile on glslang's HLSL front end. Vertex and pixel shaders become SPIR-V
// for Vulkan 1.1 with b0 at binding 0, t0..t5 at 1..6 and s0..s5 at 7..12 of set 0; the semantic
// decorations stay in so that pipeline creation can match inputs to outputs.
#include "render/d3d12/runtime/internal.h"

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>

#include <cstring>

namespace d3d12rt {

// resize value-initialises the bytes, so with null data or zero size the blob holds zeroed bytes;
// D3DCreateBlob depends on this.
Blob* newBlob(const void* data, size_t size) {
  Blob* blob = new Blob();
  blob->bytes.resize(size);
  if (data && size) std::memcpy(blob->bytes.data(), data, size);
  return blob;
}

namespace {

// Returns false and fills *log with the reason on any failure; on success *spirv holds the words
// and *log holds any builder messages.
bool compile(const char* source, size_t length, const char* name, const D3D_SHADER_MACRO* defines,
             const char* entry, const char* target, std::vector<uint32_t>* spirv, std::string* log) {
  // The function-local static runs InitializeProcess once, on the first call; the result is
  // cached, so a failed start is never retried.
  static bool initialised = glslang::InitializeProcess();
  if (!initialised) {
    *log = "glslang could not be initialised";
    return false;
  }
  EShLanguage stage;
  // Only the three-character prefix is checked: "vs_5_0" gives a vertex shader, "ps_4_0" also
  // gives a fragment shader, and "cs_5_0" is rejected.
  if (target && std::strncmp(target, "vs_", 3) == 0)
    stage = EShLangVertex;
  else if (target && std::strncmp(target, "ps_", 3) == 0)
    stage = EShLangFragment;
  else {
    *log = std::string("unsupported target ") + (target ? target : "(none)") + "; use vs_5_0 or ps_5_0";
    return false;
  }
  if (!entry || !*entry) {
    *log = "no entry point";
    return false;
  }

  std::string preamble;
  // The macro array ends at the first entry with a null Name; a null Definition becomes 1, so
  // {"FOO", nullptr} yields "#define FOO 1".
  for (const D3D_SHADER_MACRO* m = defines; m && m->Name; ++m)
    preamble += std::string("#define ") + m->Name + " " + (m->Definition ? m->Definition : "1") + "\n";

  glslang::TShader shader(stage);
  const char* strings[] = {source};
  const int lengths[] = {int(length)};
  const char* names[] = {name ? name : "shader"};
  shader.setStringsWithLengthsAndNames(strings, lengths, names, 1);
  if (!preamble.empty()) shader.setPreamble(preamble.c_str());
  // The SPIR-V entry point is always named main, while entry selects which HLSL function is
  // compiled.
  shader.setEntryPoint("main");
  shader.setSourceEntryPoint(entry);
  shader.setEnvInput(glslang::EShSourceHlsl, stage, glslang::EShClientVulkan, 100);
  shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_1);
  shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_3);
  shader.setEnvTargetHlslFunctionality1();
  // Explicit HLSL registers are used and then shifted, so t3 lands at kSrvBinding + 3; resources
  // without a register are auto-mapped.
  shader.setHlslIoMapping(true);
  shader.setAutoMapBindings(true);
  shader.setAutoMapLocations(true);
  shader.setShiftBinding(glslang::EResUbo, kCbvBinding);
  shader.setShiftBinding(glslang::EResTexture, kSrvBinding);
  shader.setShiftBinding(glslang::EResSampler, kSamplerBinding);
  EShMessages messages = EShMessages(EShMsgSpvRules | EShMsgVulkanRules | EShMsgReadHlsl);
  if (!shader.parse(GetDefaultResources(), 100, false, messages)) {
    *log = shader.getInfoLog();
    return false;
  }
  glslang::TProgram program;
  program.addShader(&shader);
  // mapIO is what applies the binding shifts and auto-mapping; on failure the log joins the shader
  // log and the program log.
  if (!program.link(messages) || !program.mapIO()) {
    *log = std::string(shader.getInfoLog()) + program.getInfoLog();
    return false;
  }
  glslang::SpvOptions options;
  spv::SpvBuildLogger logger;
  // Success is judged only by whether any words were produced, since GlslangToSpv reports through
  // the logger rather than a return value.
  glslang::GlslangToSpv(*program.getIntermediate(stage), *spirv, &logger, &options);
  *log = logger.getAllMessages();
  return !spirv->empty();
}

} // namespace

} // namespace d3d12rt

extern "C" HRESULT D3DCompile(LPCVOID source, SIZE_T size, LPCSTR sourceName, const D3D_SHADER_MACRO* defines,
                              ID3DInclude*, LPCSTR entry, LPCSTR target, UINT, UINT, ID3DBlob** code,
                              ID3DBlob** errors) {
  // Both outputs are cleared first, so every failure path leaves them null unless an error blob is
  // set.
  if (code) *code = nullptr;
  if (errors) *errors = nullptr;
  if (!code) return E_INVALIDARG;
  std::vector<uint32_t> spirv;
  std::string log;
  // Short-circuit evaluation skips compilation when source is null, and the message for that case
  // is set just after.
  bool ok = source && d3d12rt::compile(static_cast<const char*>(source), size, sourceName, defines, entry, target,
                                       &spirv, &log);
  if (!source) log = "no source text";
  if (!ok) {
    if (log.empty()) log = "compilation failed";
    // The length includes the terminating NUL, so the error blob can be read directly as a C
    // string.
    if (errors) *errors = d3d12rt::newBlob(log.c_str(), log.size() + 1);
    return E_FAIL;
  }
  if (errors && !log.empty()) *errors = d3d12rt::newBlob(log.c_str(), log.size() + 1);  // warnings
  *code = d3d12rt::newBlob(spirv.data(), spirv.size() * 4);
  return S_OK;
}

// Fails only on a null output pointer; the new blob's bytes are zeroed by newBlob.
extern "C" HRESULT D3DCreateBlob(SIZE_T size, ID3DBlob** blob) {
  if (!blob) return E_INVALIDARG;
  *blob = d3d12rt::newBlob(nullptr, size);
  return S_OK;
}
