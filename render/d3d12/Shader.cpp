// Shader on Direct3D 12: HLSL compiled by D3DCompile, input elements by vertex layout, the constant layout
// with HLSL's packing rules, the two pipeline states, and draws that hand each its own constant block.
// Relies on the renderer's root signature, frame list and constant storage.
#include "render/d3d12/Shader.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "render/d3d12/Renderer.h"

// The shader whose pipeline was set last.
Shader* Shader::bound = nullptr;

namespace {

// One vertex attribute of a layout: its HLSL semantic, component count and element type.
struct Attribute {
  const char* semantic;
  uint16_t components;
  int32_t type;  // 0 float, 1 unsigned integer
};

// Table order is the order of the attributes in the vertex. With append-aligned elements,
// POSITION(3), TEXCOORD(2), COLOR(3), NORMAL(3) fall at byte offsets 0, 12, 20 and 32, a 44-byte
// vertex.
const Attribute kPosUvColorNormal[] = {{"POSITION", 3, 0}, {"TEXCOORD", 2, 0}, {"COLOR", 3, 0}, {"NORMAL", 3, 0}};
// JOINTS is read as four unsigned integers; every other attribute is float.
const Attribute kPosUvColorNormalSkin[] = {{"POSITION", 3, 0}, {"TEXCOORD", 2, 0}, {"COLOR", 3, 0},
                                           {"NORMAL", 3, 0},   {"JOINTS", 4, 1},   {"WEIGHTS", 4, 0}};
const Attribute kPosUvNormalSkin[] = {
    {"POSITION", 3, 0}, {"TEXCOORD", 2, 0}, {"NORMAL", 3, 0}, {"JOINTS", 4, 1}, {"WEIGHTS", 4, 0}};
const Attribute kPosUvNormal[] = {{"POSITION", 3, 0}, {"TEXCOORD", 2, 0}, {"NORMAL", 3, 0}};
const Attribute kPosUv[] = {{"POSITION", 3, 0}, {"TEXCOORD", 2, 0}};
const Attribute kPos[] = {{"POSITION", 3, 0}};

// N is deduced from the array, so each table's count cannot drift from its contents.
template <size_t N>
void pick(const Attribute (&table)[N], const Attribute*& out, unsigned& count) {
  out = table;
  count = unsigned(N);
}

// Type 1 maps to 32-bit unsigned formats and any other type to float. Any component count other
// than 2 or 3 gets the four-component format, so POSITION becomes R32G32B32_FLOAT and JOINTS
// becomes R32G32B32A32_UINT.
DXGI_FORMAT elementFormat(const Shader::InputLayout& in) {
  if (in.type == 1) {
    return in.componentCount == 2   ? DXGI_FORMAT_R32G32_UINT
           : in.componentCount == 3 ? DXGI_FORMAT_R32G32B32_UINT
                                    : DXGI_FORMAT_R32G32B32A32_UINT;
  }
  return in.componentCount == 2   ? DXGI_FORMAT_R32G32_FLOAT
         : in.componentCount == 3 ? DXGI_FORMAT_R32G32B32_FLOAT
                                  : DXGI_FORMAT_R32G32B32A32_FLOAT;
}

// Compiles one entry point of the source; compiler messages go to standard output.
void compileStage(const std::string& source, const char* sourceName, const char* entry, const char* target,
                  ID3DBlob*& code) {
  // Releasing the earlier blob first lets load run again on the same shader; if compilation fails,
  // code stays null, which compile treats as having no code.
  if (code != nullptr) code->Release();
  code = nullptr;
  ID3DBlob* errors = nullptr;
  // The return value is not checked; success shows only as a non-null code.
  D3DCompile(source.data(), source.size(), sourceName, nullptr, nullptr, entry, target, 0, 0, &code, &errors);
  // The message blob can hold warnings even after a successful compile, so it is printed whenever
  // it is present.
  if (errors != nullptr) {
    std::printf("%.*s\n", int(errors->GetBufferSize()), static_cast<const char*>(errors->GetBufferPointer()));
    std::fflush(stdout);
    errors->Release();
  }
}

void releasePipelines(Shader::ProgramRecord& p) {
  // All four states, blended and opaque, are released and nulled together, so stale opaque states
  // cannot outlive a recompile.
  ID3D12PipelineState** all[] = {&p.pipelineWithDepth, &p.pipelineWithoutDepth, &p.opaquePipelineWithDepth,
                                 &p.opaquePipelineWithoutDepth};
  for (ID3D12PipelineState** state : all) {
    if (*state != nullptr) (*state)->Release();
    *state = nullptr;
  }
}

// One pipeline state of the program: depth test and write on or off, blending on or off.
ID3D12PipelineState* makePipeline(Shader::ProgramRecord& p, bool depth, bool blend) {
  D3D12_GRAPHICS_PIPELINE_STATE_DESC desc = {};
  // Built against the renderer's root signature; compile checks that it exists before calling
  // here.
  desc.pRootSignature = Renderer::renderer.rootSignature.Get();
  desc.VS = {p.vertexShader->GetBufferPointer(), p.vertexShader->GetBufferSize()};
  desc.PS = {p.pixelShader->GetBufferPointer(), p.pixelShader->GetBufferSize()};
  desc.BlendState.AlphaToCoverageEnable = FALSE;
  desc.BlendState.IndependentBlendEnable = FALSE;
  for (D3D12_RENDER_TARGET_BLEND_DESC& t : desc.BlendState.RenderTarget) {
    // A depth-only target (D32_FLOAT) gets no blending, whatever `blend` says.
    t.BlendEnable = blend && p.renderTargetFormat != DXGI_FORMAT_D32_FLOAT ? TRUE : FALSE;
    t.LogicOpEnable = FALSE;
    // Colour result = src·a + dst·(1 − a): with a = 0.25, a quarter of the new colour goes over
    // three quarters of what was there.
    t.SrcBlend = D3D12_BLEND_SRC_ALPHA;
    t.DestBlend = D3D12_BLEND_INV_SRC_ALPHA;
    t.BlendOp = D3D12_BLEND_OP_ADD;
    // The alpha channel takes the source alpha unchanged (ONE, ZERO).
    t.SrcBlendAlpha = D3D12_BLEND_ONE;
    t.DestBlendAlpha = D3D12_BLEND_ZERO;
    t.BlendOpAlpha = D3D12_BLEND_OP_ADD;
    t.LogicOp = D3D12_LOGIC_OP_NOOP;
    t.RenderTargetWriteMask = D3D12_COLOR_WRITE_ENABLE_ALL;
  }
  desc.SampleMask = 0xFFFFFFFFu;
  desc.RasterizerState.FillMode = D3D12_FILL_MODE_SOLID;
  // Back faces are culled, and counterclockwise winding counts as front.
  desc.RasterizerState.CullMode = D3D12_CULL_MODE_BACK;
  desc.RasterizerState.FrontCounterClockwise = TRUE;
  desc.RasterizerState.DepthBias = 0;
  desc.RasterizerState.DepthBiasClamp = 0.0f;
  desc.RasterizerState.SlopeScaledDepthBias = 0.0f;
  desc.RasterizerState.DepthClipEnable = TRUE;
  desc.RasterizerState.MultisampleEnable = FALSE;
  desc.RasterizerState.AntialiasedLineEnable = FALSE;
  desc.RasterizerState.ForcedSampleCount = 0;
  desc.RasterizerState.ConservativeRaster = D3D12_CONSERVATIVE_RASTERIZATION_MODE_OFF;
  // With DepthEnable off, D3D12 neither tests nor writes depth, so the write mask below only
  // matters for the depth pipelines.
  desc.DepthStencilState.DepthEnable = depth ? TRUE : FALSE;
  desc.DepthStencilState.DepthWriteMask = D3D12_DEPTH_WRITE_MASK_ALL;
  // LESS_EQUAL lets a fragment at the cleared depth of 1 pass, as well as redraws at equal depth.
  desc.DepthStencilState.DepthFunc = D3D12_COMPARISON_FUNC_LESS_EQUAL;
  desc.DepthStencilState.StencilEnable = FALSE;
  desc.DepthStencilState.StencilReadMask = 0xFF;
  desc.DepthStencilState.StencilWriteMask = 0xFF;
  const D3D12_DEPTH_STENCILOP_DESC keep = {D3D12_STENCIL_OP_KEEP, D3D12_STENCIL_OP_KEEP, D3D12_STENCIL_OP_KEEP,
                                           D3D12_COMPARISON_FUNC_ALWAYS};
  desc.DepthStencilState.FrontFace = keep;
  desc.DepthStencilState.BackFace = keep;
  // Points at the elements built by setInput, which must have run before the state is created.
  desc.InputLayout = {p.inputElements, p.inputElementCount};
  desc.IBStripCutValue = D3D12_INDEX_BUFFER_STRIP_CUT_VALUE_DISABLED;
  desc.PrimitiveTopologyType = D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE;
  desc.NumRenderTargets = 1;
  // The colour format comes from setOutput; every pipeline uses the D32_FLOAT depth format.
  desc.RTVFormats[0] = p.renderTargetFormat;
  desc.DSVFormat = DXGI_FORMAT_D32_FLOAT;
  desc.SampleDesc.Count = 1;
  desc.SampleDesc.Quality = 0;
  desc.NodeMask = 0;
  ID3D12PipelineState* state = nullptr;
  // The result is not checked: a failed creation gives null, which compile's callers and bind
  // treat as no pipeline.
  Renderer::renderer.device->CreateGraphicsPipelineState(&desc, IID_PPV_ARGS(&state));
  return state;
}

}  // namespace

// The record is allocated here and deleted in the destructor.
Shader::Shader() : programRecord(new ProgramRecord) {}

Shader::~Shader() {
  // Clearing it keeps bound from naming a destroyed shader.
  if (bound == this) bound = nullptr;
  // Element semantic names borrow the strings of `inputs`, which are deleted further down.
  delete[] programRecord->inputElements;
  if (programRecord->vertexShader != nullptr) programRecord->vertexShader->Release();
  if (programRecord->pixelShader != nullptr) programRecord->pixelShader->Release();
  releasePipelines(*programRecord);
  delete programRecord;
  delete[] inputs;
  delete[] uniforms;
}

std::string Shader::loadShader(const std::string& path) {
  std::ifstream file(path);
  // A missing file gives empty source; both stages then fail to compile, and compile reports that
  // the shader has no pipeline.
  if (!file) {
    std::fprintf(stderr, "Could not load shader: %s\n", path.c_str());
    return std::string();
  }
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

bool Shader::load(const std::string& name) {
  sourceName = name + ".hlsl";
  const std::string source = loadShader(sourceName);
  // Both stages come from one file: VSMain as shader model 5.0 vertex code and PSMain as pixel
  // code. load returns true either way, and a failure surfaces in compile.
  compileStage(source, "vertex shader", "VSMain", "vs_5_0", programRecord->vertexShader);
  compileStage(source, "pixel shader", "PSMain", "ps_5_0", programRecord->pixelShader);
  return true;
}

void Shader::setInput(Mesh::VertexInputDesc layout, UniformLayout* uniformDeclarations, unsigned count) {
  const Attribute* table = nullptr;
  unsigned tableCount = 0;
  // A layout outside these cases leaves table null.
  switch (layout) {
    case Mesh::POS_UV_COLOR_NORMAL: pick(kPosUvColorNormal, table, tableCount); break;
    case Mesh::POS_UV_COLOR_NORMAL_SKIN: pick(kPosUvColorNormalSkin, table, tableCount); break;
    case Mesh::POS_UV_NORMAL_SKIN: pick(kPosUvNormalSkin, table, tableCount); break;
    case Mesh::POS_UV_NORMAL: pick(kPosUvNormal, table, tableCount); break;
    case Mesh::POS_UV: pick(kPosUv, table, tableCount); break;
    case Mesh::POS: pick(kPos, table, tableCount); break;
  }
  if (table != nullptr) {
    delete[] inputs;
    inputs = new InputLayout[tableCount];
    for (unsigned i = 0; i < tableCount; ++i) {
      inputs[i].name = table[i].semantic;
      // Location and offset stay 0: D3D12 matches attributes by semantic, and byte offsets come
      // from append-aligned elements below.
      inputs[i].location = 0;
      inputs[i].componentCount = table[i].components;
      inputs[i].type = table[i].type;
      inputs[i].offset = 0;
    }
    inputCount = tableCount;
  } else {
    std::fprintf(stderr, "shader: vertex layout %d does not exist; inputs left as they were\n", int(layout));
  }

  // Uniforms are rebuilt from scratch on every call, and the block starts at one 256-byte granule.
  delete[] uniforms;
  uniforms = nullptr;
  uniformCount = 0;
  programRecord->constantSize = 256;
  if (uniformDeclarations != nullptr && count > 0) {
    uniforms = new UniformLayout[count];
    uniformCount = count;
    uint32_t end = 0;  // floats up to the end of the furthest uniform
    for (unsigned i = 0; i < count; ++i) {
      UniformLayout& u = uniforms[i];
      u = uniformDeclarations[i];
      // Offsets and sizes count floats, four to each 16-byte register.
      int32_t offset = u.location;
      // A location of 0 on any uniform after the first means right after the previous one.
      if (offset == 0 && i > 0) {
        // Right after the previous present uniform; one that was left out takes no room.
        const UniformLayout& previous = uniforms[i - 1];
        // Example: a float3 at 0 followed by a float2 declared at 0 starts at 3, and the packing
        // step then moves it to 4, since 2 floats do not fit the 1 left in the register. After a
        // left-out uniform (-1), the next one starts at `end`.
        offset = previous.location >= 0 ? previous.location + previous.size : int32_t(end);
      }
      // A value that would straddle a 16-byte register starts the next one, as HLSL packs it.
      const int32_t r = offset % 4;
      if (r != 0 && u.size > 4 - r) offset = offset - r + 4;
      uint16_t size = u.size;
      // Sizes above one register round up to whole registers: 9 floats become 12, while sizes 1 to
      // 4 stay as they are.
      if (size % 4 != 0 && size > 4) size = uint16_t((size + 3) / 4 * 4);
      u.size = size;
      // A uniform that would end past CONSTANT_FLOATS is marked -1, so findUniformLocation returns
      // -1 for it and every send to it is ignored.
      if (offset < 0 || uint32_t(offset) + size > CONSTANT_FLOATS) {
        std::fprintf(stderr, "shader: %s: uniform \"%s\" lies beyond the %u floats of the constant block; left out\n",
                     sourceName.c_str(), u.name.c_str(), CONSTANT_FLOATS);
        u.location = -1;
        continue;
      }
      u.location = offset;
      // end is the furthest float any kept uniform reaches. The block then grows in 256-byte steps
      // to cover 4·end bytes: an end of 70 floats needs 280 bytes, so the block is 512.
      if (uint32_t(offset) + size > end) end = uint32_t(offset) + size;
    }
    while (programRecord->constantSize < 4 * end) programRecord->constantSize += 256;
  }

  ProgramRecord& p = *programRecord;
  delete[] p.inputElements;
  p.inputElementCount = inputCount;
  // At least one element, so the array exists even with no inputs.
  p.inputElements = new D3D12_INPUT_ELEMENT_DESC[inputCount > 0 ? inputCount : 1];
  for (uint32_t i = 0; i < inputCount; ++i) {
    D3D12_INPUT_ELEMENT_DESC& e = p.inputElements[i];
    // Semantic names borrow the strings of `inputs`; the next setInput replaces both arrays
    // together.
    e.SemanticName = inputs[i].name.c_str();
    e.SemanticIndex = 0;
    e.Format = elementFormat(inputs[i]);
    e.InputSlot = 0;
    // Elements pack in table order with no gaps, so table order is the vertex layout.
    e.AlignedByteOffset = D3D12_APPEND_ALIGNED_ELEMENT;
    e.InputSlotClass = D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA;
    e.InstanceDataStepRate = 0;
  }
}

void Shader::setOutput(ShaderOutput output) {
  // DEPTH_OUTPUT renders to D32_FLOAT, which also makes makePipeline turn blending off; any other
  // output renders to 8-bit RGBA.
  programRecord->renderTargetFormat = output == DEPTH_OUTPUT ? DXGI_FORMAT_D32_FLOAT : DXGI_FORMAT_R8G8B8A8_UNORM;
}

bool Shader::compile() {
  Renderer& r = Renderer::renderer;
  ProgramRecord& p = *programRecord;
  // Released first, so a recompile never keeps states built from old code or old inputs.
  releasePipelines(p);
  // Returns true even then: the shader stays usable, and drawIndexed skips its draws while
  // pipelineWithDepth is null.
  if (p.vertexShader == nullptr || p.pixelShader == nullptr || !r.device || !r.rootSignature) {
    std::fprintf(stderr, "shader: %s: no pipeline state without compiled code and a device; its draws are skipped\n",
                 sourceName.c_str());
    return true;
  }
  // Only the blended pair is built here; bind makes each opaque state the first time it is needed.
  p.pipelineWithDepth = makePipeline(p, true, true);
  p.pipelineWithoutDepth = makePipeline(p, false, true);
  return true;
}

void Shader::bind() {
  Renderer& r = Renderer::renderer;
  ProgramRecord& p = *programRecord;
  // The depth switch chooses which pair; blending off then swaps in that pair's opaque state.
  ID3D12PipelineState* state = r.depthEnabled ? p.pipelineWithDepth : p.pipelineWithoutDepth;
  if (!r.blendEnabled && state != nullptr) {
    ID3D12PipelineState*& opaque = r.depthEnabled ? p.opaquePipelineWithDepth : p.opaquePipelineWithoutDepth;
    // Made on the first bind with blending off and kept until the next compile; if it cannot be
    // made, the blended state is used instead.
    if (opaque == nullptr) opaque = makePipeline(p, r.depthEnabled, false);
    if (opaque != nullptr) state = opaque;
  }
  // Without a state or a frame list nothing is recorded, but the shader still becomes the bound
  // one.
  if (state != nullptr && r.commandList) r.commandList->SetPipelineState(state);
  bound = this;
}

bool Shader::inputExists(const char* name) const {
  for (uint32_t i = 0; i < inputCount; ++i)
    if (inputs[i].name == name) return true;
  return false;
}

bool Shader::uniformExists(const char* name) const {
  for (uint32_t i = 0; i < uniformCount; ++i)
    if (uniforms[i].name == name) return true;
  return false;
}

int Shader::findInputLocation(const char* name) const {
  for (uint32_t i = 0; i < inputCount; ++i)
    if (inputs[i].name == name) return inputs[i].location;
  // Every input has location 0, so a missing name and a present one both give 0.
  return 0;
}

int Shader::findUniformLocation(const char* name) const {
  for (uint32_t i = 0; i < uniformCount; ++i)
    if (uniforms[i].name == name) return uniforms[i].location;
  // -1 both for a name that is absent and for a uniform that was left out.
  return -1;
}

float* Shader::uniformTarget(const char* name, unsigned count) {
  const int offset = findUniformLocation(name);
  // Sends write only into the CPU copy in programRecord->constants, and the values reach the GPU
  // when a draw copies the block, so a send affects only draws made after it.
  if (offset < 0 || unsigned(offset) + count > CONSTANT_FLOATS) return nullptr;
  return programRecord->constants + offset;
}

void Shader::sendMatrix4x4(const char* name, float* m) {
  if (float* c = uniformTarget(name, 16)) std::memcpy(c, m, 16 * sizeof(float));
}

void Shader::sendMatrix3x3(const char* name, float* m) {
  // A 3×3 spans 11 floats: three columns of 3, each padded to a register, at offsets 0–2, 4–6 and
  // 8–10. The padding floats are left as they were.
  float* c = uniformTarget(name, 11);
  if (c == nullptr) return;
  // Column c of the packed source, at m + 3c, goes to register c.
  for (int column = 0; column < 3; ++column) std::memcpy(c + 4 * column, m + 3 * column, 3 * sizeof(float));
}

void Shader::sendSkeleton(const char* name, float* m, unsigned count) {
  // Checked first so that 16 * count stays within CONSTANT_FLOATS and cannot wrap before
  // uniformTarget's range test.
  if (count > CONSTANT_FLOATS / 16) return;
  if (float* c = uniformTarget(name, 16 * count)) std::memcpy(c, m, 16 * count * sizeof(float));
}

void Shader::sendFloat(const char* name, float v) {
  if (float* c = uniformTarget(name, 1)) c[0] = v;
}

void Shader::sendVector2D(const char* name, vec2f v) {
  if (float* c = uniformTarget(name, 2)) {
    c[0] = v.x;
    c[1] = v.y;
  }
}

void Shader::sendVector3D(const char* name, vec3f v) {
  if (float* c = uniformTarget(name, 3)) {
    c[0] = v.x;
    c[1] = v.y;
    c[2] = v.z;
  }
}

void Shader::sendVector4D(const char* name, float* v) {
  if (float* c = uniformTarget(name, 4)) std::memcpy(c, v, 4 * sizeof(float));
}

void Shader::drawIndexed(int indexHandle, int vertexHandle) {
  Renderer& r = Renderer::renderer;
  // Negative handles are refused before the unsigned range checks.
  if (indexHandle < 0 || !Renderer::validIndexHandle(unsigned(indexHandle)) || vertexHandle < 0 ||
      !Renderer::validVertexHandle(unsigned(vertexHandle))) {
    std::fprintf(stderr, "shader: draw of index handle %d, vertex handle %d out of range; refused\n", indexHandle,
                 vertexHandle);
    return;
  }
  // No frame list exists before init.
  if (!r.commandList) return;
  // compile builds both blended states together, so the one with depth stands for both.
  if (programRecord->pipelineWithDepth == nullptr) {
    // Reported once per shader, not on every frame.
    if (!reportedNoPipeline)
      std::fprintf(stderr, "shader: %s has no pipeline state; its draws are skipped\n", sourceName.c_str());
    reportedNoPipeline = true;
    return;
  }
  // Stored before the empty check, so the parameterless drawIndexed repeats this draw even if it
  // drew nothing.
  programRecord->lastVertexInput = vertexHandle;
  programRecord->lastIndexBuffer = indexHandle;
  const D3D12_VERTEX_BUFFER_VIEW& vertices = r.vertexInputViews[unsigned(vertexHandle)];
  const D3D12_INDEX_BUFFER_VIEW& indices = r.indexBufferViews[unsigned(indexHandle)];
  // An empty buffer has nothing to draw, and nothing a view of it could point at.
  if (vertices.SizeInBytes == 0 || indices.SizeInBytes == 0) return;
  // Input slot 0 only, matching the elements setInput puts in slot 0.
  r.commandList->IASetVertexBuffers(0, 1, &vertices);
  r.commandList->IASetIndexBuffer(&indices);
  // Each draw gets its own copy of the current constants, so later sends do not change draws
  // already recorded; if the upload fails, the draw is skipped.
  if (!Renderer::uploadConstants(programRecord->constants, programRecord->constantSize)) return;
  // Index count from bytes, 4 per R32_UINT index: a 144-byte buffer draws 36 indices, which is 12
  // triangles, as one instance from index 0 with no base vertex.
  r.commandList->DrawIndexedInstanced(indices.SizeInBytes / 4, 1, 0, 0, 0);
}

void Shader::drawIndexed() {
  const int index = programRecord->lastIndexBuffer, vertex = programRecord->lastVertexInput;
  // A negative handle means there is no draw to repeat.
  if (index < 0 || vertex < 0) {
    std::fprintf(stderr, "shader: no previous draw to repeat; refused\n");
    return;
  }
  // Goes through the full checks again, since the handles may have been released in the meantime.
  drawIndexed(index, vertex);
}
