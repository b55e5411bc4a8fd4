// root_signature_pipeline.cpp: root signatures (our own serialised form, a push-descriptor set
// layout) and graphics pipeline states, whose shaders' vertex inputs and pixel-shader inputs are
// matched by semantic through the UserSemantic decorations D3DCompile leaves in the SPIR-V.
#include "render/d3d12/runtime/internal.h"
#include "render/d3d12/runtime/shader_interface.h"

#include <algorithm>
#include <cstring>

namespace d3d12rt {

// ---- serialised form: "EFRS", version, flags, parameters, static samplers; all 32-bit words ----
namespace {

// Every blob starts with this word. RootSignature::init rejects a blob whose first word differs or
// whose second word is not 1.
const uint32_t kMagic = 0x53524645;  // "EFRS"

// Words are appended in host byte order, and raw copies structs byte for byte, so the blob follows
// the host's byte order and struct layout.
struct Writer {
  std::vector<uint8_t> bytes;
  void word(uint32_t v) { bytes.insert(bytes.end(), reinterpret_cast<uint8_t*>(&v), reinterpret_cast<uint8_t*>(&v) + 4); }
  void raw(const void* p, size_t n) { bytes.insert(bytes.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n); }
};

// Reads never go past left. A short read sets ok, returns 0 or zero-fills, and ok never turns true
// again, so callers can check it once after a series of reads.
struct Reader {
  const uint8_t* p;
  size_t left;
  bool ok = true;
  uint32_t word() {
    uint32_t v = 0;
    if (left < 4) {
      ok = false;
      return 0;
    }
    std::memcpy(&v, p, 4);
    p += 4;
    left -= 4;
    return v;
  }
  void raw(void* out, size_t n) {
    if (left < n) {
      ok = false;
      std::memset(out, 0, n);
      return;
    }
    std::memcpy(out, p, n);
    p += n;
    left -= n;
  }
};

// Maps a range type to its first binding and register limit; binding = base + register. CBVs can
// use only b0, SRVs and samplers have kRegisterCount registers each, and any other type gets limit
// 0, which callers treat as unsupported.
uint32_t bindingBase(D3D12_DESCRIPTOR_RANGE_TYPE type, uint32_t* limit) {
  switch (type) {
  case D3D12_DESCRIPTOR_RANGE_TYPE_CBV: *limit = 1; return kCbvBinding;
  case D3D12_DESCRIPTOR_RANGE_TYPE_SRV: *limit = kRegisterCount; return kSrvBinding;
  case D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER: *limit = kRegisterCount; return kSamplerBinding;
  default: *limit = 0; return 0;
  }
}

// Checks that the runtime can bind what the description asks for; the first problem as text.
std::string checkDescription(const D3D12_ROOT_SIGNATURE_DESC& desc) {
  // snprintf cuts messages to 199 characters.
  char text[200];
  if (desc.NumParameters && !desc.pParameters) return "parameters missing";
  for (UINT i = 0; i < desc.NumParameters; ++i) {
    const D3D12_ROOT_PARAMETER& p = desc.pParameters[i];
    if (p.ParameterType != D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE) {
      std::snprintf(text, sizeof text, "parameter %u: only descriptor tables are supported", i);
      return text;
    }
    if (p.DescriptorTable.NumDescriptorRanges && !p.DescriptorTable.pDescriptorRanges) return "ranges missing";
    for (UINT r = 0; r < p.DescriptorTable.NumDescriptorRanges; ++r) {
      const D3D12_DESCRIPTOR_RANGE& range = p.DescriptorTable.pDescriptorRanges[r];
      uint32_t limit = 0;
      bindingBase(range.RangeType, &limit);
      // The test base >= limit comes first, so limit - base cannot underflow. Comparing the count
      // with the remaining room, instead of adding base to the count, keeps a huge NumDescriptors
      // from wrapping round.
      if (limit == 0 || range.RegisterSpace != 0 || range.BaseShaderRegister >= limit ||
          range.NumDescriptors > limit - range.BaseShaderRegister) {
        std::snprintf(text, sizeof text,
                      "parameter %u range %u: only b0, t0-t5 and s0-s5 in register space 0 are supported", i, r);
        return text;
      }
    }
  }
  if (desc.NumStaticSamplers && !desc.pStaticSamplers) return "static samplers missing";
  for (UINT i = 0; i < desc.NumStaticSamplers; ++i)
    if (desc.pStaticSamplers[i].ShaderRegister >= kRegisterCount || desc.pStaticSamplers[i].RegisterSpace != 0)
      return "static samplers must use s0-s5 in register space 0";
  // An empty string means the description passed.
  return std::string();
}

// Any visibility other than vertex or pixel, including ALL, reaches both stages.
VkShaderStageFlags stages(D3D12_SHADER_VISIBILITY v) {
  switch (v) {
  case D3D12_SHADER_VISIBILITY_VERTEX: return VK_SHADER_STAGE_VERTEX_BIT;
  case D3D12_SHADER_VISIBILITY_PIXEL: return VK_SHADER_STAGE_FRAGMENT_BIT;
  default: return VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT;
  }
}

// Turns the static border-colour enum into RGBA: opaque white 1,1,1,1, opaque black 0,0,0,1,
// transparent black 0,0,0,0. The result can then go to device->sampler like a heap sampler.
D3D12_SAMPLER_DESC samplerOf(const D3D12_STATIC_SAMPLER_DESC& s) {
  D3D12_SAMPLER_DESC d{};
  d.Filter = s.Filter;
  d.AddressU = s.AddressU;
  d.AddressV = s.AddressV;
  d.AddressW = s.AddressW;
  d.MipLODBias = s.MipLODBias;
  d.MaxAnisotropy = s.MaxAnisotropy;
  d.ComparisonFunc = s.ComparisonFunc;
  float white = s.BorderColor == D3D12_STATIC_BORDER_COLOR_OPAQUE_WHITE ? 1.0f : 0.0f;
  float alpha = s.BorderColor == D3D12_STATIC_BORDER_COLOR_TRANSPARENT_BLACK ? 0.0f : 1.0f;
  d.BorderColor[0] = d.BorderColor[1] = d.BorderColor[2] = white;
  d.BorderColor[3] = alpha;
  d.MinLOD = s.MinLOD;
  d.MaxLOD = s.MaxLOD;
  return d;
}

} // namespace

// Parses a blob in the form that D3D12SerializeRootSignature writes. It fills the per-binding
// table (used, type, parameter, offset), the masks and each table's span. It then builds a
// push-descriptor layout for set 0 and a pipeline layout that adds the per-stage b0 set layouts
// when b0 is used. The blob is checked again here because any bytes may arrive.
HRESULT RootSignature::init(const void* blob, SIZE_T size) {
  if (!blob) return E_INVALIDARG;
  Reader in{static_cast<const uint8_t*>(blob), size};
  if (in.word() != kMagic || in.word() != 1) {
    report("CreateRootSignature: not a root signature of this runtime");
    return E_INVALIDARG;
  }
  in.word();  // flags: the input assembler is always available
  parameterCount = in.word();
  // Keeps p below kMaxRootParameters while tables and parameterBindings are indexed by it.
  if (parameterCount > kMaxRootParameters) {
    report("CreateRootSignature: %u parameters, the runtime binds at most %u", parameterCount, kMaxRootParameters);
    return E_INVALIDARG;
  }
  std::vector<VkDescriptorSetLayoutBinding> layoutBindings;
  // The loops stop as soon as a read fails; the cut-short error is reported once, after the static
  // samplers.
  for (uint32_t p = 0; p < parameterCount && in.ok; ++p) {
    uint32_t type = in.word();
    VkShaderStageFlags stageFlags = stages(D3D12_SHADER_VISIBILITY(in.word()));
    if (type != D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE) {
      report("CreateRootSignature: parameter %u is not a descriptor table", p);
      return E_INVALIDARG;
    }
    // tableOffset is where the next APPEND range starts within the table.
    uint32_t rangeCount = in.word(), tableOffset = 0;
    for (uint32_t r = 0; r < rangeCount && in.ok; ++r) {
      D3D12_DESCRIPTOR_RANGE range;
      range.RangeType = D3D12_DESCRIPTOR_RANGE_TYPE(in.word());
      range.NumDescriptors = in.word();
      range.BaseShaderRegister = in.word();
      range.RegisterSpace = in.word();
      range.OffsetInDescriptorsFromTableStart = in.word();
      uint32_t limit = 0, base = bindingBase(range.RangeType, &limit);
      if (limit == 0 || range.BaseShaderRegister >= limit || range.NumDescriptors > limit - range.BaseShaderRegister) {
        report("CreateRootSignature: parameter %u has a range the runtime cannot bind", p);
        return E_INVALIDARG;
      }
      bool samplerRange = range.RangeType == D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER;
      // All ranges of one table must be samplers, or none may be.
      if (r > 0 && tables[p].sampler != samplerRange) {
        report("CreateRootSignature: parameter %u mixes samplers with other descriptors in one table", p);
        return E_INVALIDARG;
      }
      tables[p].sampler = samplerRange;
      // Example: an APPEND range of two SRVs at t0 gets offsets 0 and 1. A following APPEND range
      // t3 gets offset 2, making span 3. A later range with explicit offset 5 and one descriptor
      // raises span to 6.
      if (range.OffsetInDescriptorsFromTableStart != D3D12_DESCRIPTOR_RANGE_OFFSET_APPEND)
        tableOffset = range.OffsetInDescriptorsFromTableStart;
      tables[p].span = std::max(tables[p].span, tableOffset + range.NumDescriptors);
      for (uint32_t i = 0; i < range.NumDescriptors; ++i) {
        uint32_t b = base + range.BaseShaderRegister + i;
        // Each binding can belong to one range only, so overlapping ranges fail too, even inside
        // one table.
        if (bindings[b].used) {
          report("CreateRootSignature: register bound twice (binding %u)", b);
          return E_INVALIDARG;
        }
        bindings[b].used = true;
        bindings[b].type = range.RangeType == D3D12_DESCRIPTOR_RANGE_TYPE_CBV   ? VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER
                           : range.RangeType == D3D12_DESCRIPTOR_RANGE_TYPE_SRV ? VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE
                                                                                : VK_DESCRIPTOR_TYPE_SAMPLER;
        bindings[b].parameter = p;
        bindings[b].offset = tableOffset + i;
        // These are 32-bit masks, so 1u << b needs every binding number below 32.
        usedBindings |= 1u << b;
        parameterBindings[p] |= 1u << b;
        // b0 can only be bound once, so cbvStages is set at most once, and b0 never enters the
        // push-descriptor layout.
        if (b == kCbvBinding)
          cbvStages = stageFlags;  // sets 1 and 2, dynamic uniform buffers
        else
          layoutBindings.push_back({b, bindings[b].type, 1, stageFlags, nullptr});
      }
      tableOffset += range.NumDescriptors;
    }
  }
  uint32_t staticCount = in.word();
  for (uint32_t i = 0; i < staticCount && in.ok; ++i) {
    D3D12_STATIC_SAMPLER_DESC s;
    in.raw(&s, sizeof s);
    // A register outside s0 to s(kRegisterCount-1) ends the loop. Samplers after it are not read,
    // and since ok stays true, init goes on.
    if (!in.ok || s.ShaderRegister >= kRegisterCount) break;
    uint32_t b = kSamplerBinding + s.ShaderRegister;
    if (bindings[b].used) {
      report("CreateRootSignature: static sampler s%u is also in a table", s.ShaderRegister);
      return E_INVALIDARG;
    }
    bindings[b].used = true;
    bindings[b].type = VK_DESCRIPTOR_TYPE_SAMPLER;
    // UINT32_MAX marks a binding that no table fills. Its layout entry has no immutable sampler,
    // so staticSampler is what supplies it.
    bindings[b].parameter = UINT32_MAX;
    bindings[b].staticSampler = device->sampler(samplerOf(s));
    usedBindings |= 1u << b;
    layoutBindings.push_back({b, VK_DESCRIPTOR_TYPE_SAMPLER, 1, stages(s.ShaderVisibility), nullptr});
  }
  if (!in.ok) {
    report("CreateRootSignature: the blob is cut short");
    return E_INVALIDARG;
  }

  VkDescriptorSetLayoutCreateInfo setInfo = vkStruct<VkDescriptorSetLayoutCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO);
  // Set 0 is written with push descriptors at bind time rather than allocated from a pool.
  setInfo.flags = VK_DESCRIPTOR_SET_LAYOUT_CREATE_PUSH_DESCRIPTOR_BIT_KHR;
  setInfo.bindingCount = uint32_t(layoutBindings.size());
  setInfo.pBindings = layoutBindings.data();
  if (!vkOk(vkCreateDescriptorSetLayout(device->vk, &setInfo, nullptr, &setLayout), "vkCreateDescriptorSetLayout"))
    return E_OUTOFMEMORY;
  // Set 0 holds everything but b0; sets 1 and 2 are the device's b0 layouts for the vertex and
  // fragment stage. Only when b0 is used does the pipeline layout take all three, so the null
  // check matters only then.
  VkDescriptorSetLayout sets[3] = {setLayout, device->cbvSetLayout(VK_SHADER_STAGE_VERTEX_BIT),
                                    device->cbvSetLayout(VK_SHADER_STAGE_FRAGMENT_BIT)};
  if (cbvStages && (!sets[1] || !sets[2])) return E_OUTOFMEMORY;
  VkPipelineLayoutCreateInfo layoutInfo = vkStruct<VkPipelineLayoutCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO);
  layoutInfo.setLayoutCount = cbvStages ? 3 : 1;
  layoutInfo.pSetLayouts = sets;
  if (!vkOk(vkCreatePipelineLayout(device->vk, &layoutInfo, nullptr, &layout), "vkCreatePipelineLayout"))
    return E_OUTOFMEMORY;
  return S_OK;
}

// Both layouts go to destroyLater rather than being destroyed here.
RootSignature::~RootSignature() {
  Device::Doomed d;
  d.pipelineLayout = layout;
  d.setLayout = setLayout;
  device->destroyLater(d);
}

// ---- pipeline state ----
namespace {

// codeSize is in bytes, four per SPIR-V word. On failure vkOk reports it and the module stays
// VK_NULL_HANDLE, which the caller checks.
VkShaderModule makeModule(VkDevice vk, const std::vector<uint32_t>& words) {
  VkShaderModuleCreateInfo info = vkStruct<VkShaderModuleCreateInfo>(VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO);
  info.codeSize = words.size() * 4;
  info.pCode = words.data();
  VkShaderModule module = VK_NULL_HANDLE;
  vkOk(vkCreateShaderModule(vk, &info, nullptr, &module), "vkCreateShaderModule");
  return module;
}

// Factors not listed here become ONE.
VkBlendFactor blendFactor(D3D12_BLEND b) {
  switch (b) {
  case D3D12_BLEND_ZERO: return VK_BLEND_FACTOR_ZERO;
  case D3D12_BLEND_ONE: return VK_BLEND_FACTOR_ONE;
  case D3D12_BLEND_SRC_COLOR: return VK_BLEND_FACTOR_SRC_COLOR;
  case D3D12_BLEND_INV_SRC_COLOR: return VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR;
  case D3D12_BLEND_SRC_ALPHA: return VK_BLEND_FACTOR_SRC_ALPHA;
  case D3D12_BLEND_INV_SRC_ALPHA: return VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
  case D3D12_BLEND_DEST_ALPHA: return VK_BLEND_FACTOR_DST_ALPHA;
  case D3D12_BLEND_INV_DEST_ALPHA: return VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA;
  case D3D12_BLEND_DEST_COLOR: return VK_BLEND_FACTOR_DST_COLOR;
  case D3D12_BLEND_INV_DEST_COLOR: return VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR;
  case D3D12_BLEND_SRC_ALPHA_SAT: return VK_BLEND_FACTOR_SRC_ALPHA_SATURATE;
  case D3D12_BLEND_BLEND_FACTOR: return VK_BLEND_FACTOR_CONSTANT_COLOR;
  case D3D12_BLEND_INV_BLEND_FACTOR: return VK_BLEND_FACTOR_ONE_MINUS_CONSTANT_COLOR;
  default: return VK_BLEND_FACTOR_ONE;
  }
}

// These rely on the D3D12 enums running from 1 in the same order as the Vulkan ones from 0. For
// example, BLEND_OP_SUBTRACT 2 becomes VK_BLEND_OP_SUBTRACT 1, and COMPARISON_FUNC_LESS 2 becomes
// VK_COMPARE_OP_LESS 1. Values out of range get the fallback.
VkBlendOp blendOp(D3D12_BLEND_OP op) { return op >= 1 && op <= 5 ? VkBlendOp(op - 1) : VK_BLEND_OP_ADD; }
VkCompareOp compareOp(D3D12_COMPARISON_FUNC f) { return f >= 1 && f <= 8 ? VkCompareOp(f - 1) : VK_COMPARE_OP_NEVER; }
VkStencilOp stencilOp(D3D12_STENCIL_OP op) { return op >= 1 && op <= 8 ? VkStencilOp(op - 1) : VK_STENCIL_OP_KEEP; }
// Both faces share the description's read and write masks, and the reference value is fixed at 0
// in the pipeline.
VkStencilOpState stencilState(const D3D12_DEPTH_STENCILOP_DESC& d, const D3D12_DEPTH_STENCIL_DESC& s) {
  return VkStencilOpState{stencilOp(d.StencilFailOp), stencilOp(d.StencilPassOp), stencilOp(d.StencilDepthFailOp),
                          compareOp(d.StencilFunc), s.StencilReadMask, s.StencilWriteMask, 0};
}

} // namespace

// Takes a reference on the root signature and loads the vertex and pixel SPIR-V. It rewrites
// pixel-input locations to match vertex outputs by semantic and builds vertex input from the input
// layout the same way. When b0 is used, it moves the constant block into sets 1 and 2. Finally it
// creates the pipeline for dynamic rendering, plus a BGRA variant when any target is RGBA8.
HRESULT PipelineState::init(const D3D12_GRAPHICS_PIPELINE_STATE_DESC& d) {
  rootSignature = static_cast<RootSignature*>(d.pRootSignature);
  if (!rootSignature) {
    report("CreateGraphicsPipelineState: no root signature");
    return E_INVALIDARG;
  }
  // The reference is taken before any check, so the destructor's Release balances it even when
  // init returns early.
  rootSignature->AddRef();
  if (d.DS.BytecodeLength || d.HS.BytecodeLength || d.GS.BytecodeLength || d.StreamOutput.NumEntries) {
    report("CreateGraphicsPipelineState: only vertex and pixel shaders are supported");
    return E_INVALIDARG;
  }
  ShaderModule vs, ps;
  // The pixel shader is optional; without one, only the vertex stage goes into the pipeline.
  bool hasPs = d.PS.BytecodeLength != 0;
  if (!loadShaderModule(d.VS.pShaderBytecode, d.VS.BytecodeLength, &vs) ||
      (hasPs && !loadShaderModule(d.PS.pShaderBytecode, d.PS.BytecodeLength, &ps))) {
    report("CreateGraphicsPipelineState: shader byte code is not from D3DCompile");
    return E_INVALIDARG;
  }
  // Pixel-shader inputs take the location of the vertex-shader output with the same semantic.
  if (hasPs) {
    // Variables without a Location word are skipped. Copying the vertex output's location operand
    // into the pixel input links them by semantic, not by declaration order. Example: if the
    // vertex shader puts TEXCOORD0 at location 1 and the pixel shader declares TEXCOORD0 at 0, the
    // pixel input becomes 1.
    for (auto& v : ps.variables) {
      if (v.second.storage != kStorageInput || !v.second.locationWord) continue;
      const ShaderVariable* out = findVariable(vs, kStorageOutput, v.second.semantic, v.second.index);
      if (!out) {
        report("CreateGraphicsPipelineState: pixel-shader input %s%u has no vertex-shader output",
               v.second.semantic.c_str(), v.second.index);
        return E_INVALIDARG;
      }
      ps.words[v.second.locationWord] = vs.words[out->locationWord];
    }
  }

  // Vertex input: each element feeds the vertex-shader input of its semantic.
  std::vector<VkVertexInputAttributeDescription> attributes;
  std::vector<VkVertexInputBindingDescription> bindings;
  // The next APPEND offset for each input slot, with no extra alignment. Example: R32G32B32_FLOAT
  // POSITION (12 bytes) goes at 0, then an R32G32_FLOAT TEXCOORD goes at 12, leaving 20.
  uint32_t running[D3D12_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT] = {};
  std::vector<const ShaderVariable*> fed;
  for (UINT i = 0; i < d.InputLayout.NumElements; ++i) {
    const D3D12_INPUT_ELEMENT_DESC& e = d.InputLayout.pInputElementDescs[i];
    const FormatInfo* f = formatInfo(e.Format);
    if (!f || e.InputSlot >= D3D12_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT || !e.SemanticName) {
      report("CreateGraphicsPipelineState: input element %u is not supported", i);
      return E_INVALIDARG;
    }
    uint32_t offset = e.AlignedByteOffset == D3D12_APPEND_ALIGNED_ELEMENT ? running[e.InputSlot] : e.AlignedByteOffset;
    running[e.InputSlot] = offset + f->bytes;
    bool known = false;
    for (const VkVertexInputBindingDescription& b : bindings) known = known || b.binding == e.InputSlot;
    // One binding per slot, with its input rate taken from the first element on that slot. Stride
    // 0 is set here because the stride is dynamic state.
    if (!known)
      bindings.push_back({e.InputSlot, 0,
                          e.InputSlotClass == D3D12_INPUT_CLASSIFICATION_PER_INSTANCE_DATA ? VK_VERTEX_INPUT_RATE_INSTANCE
                                                                                           : VK_VERTEX_INPUT_RATE_VERTEX});
    std::string name;
    uint32_t index;
    // The index split off the name is added to SemanticIndex before the lookup.
    splitSemantic(e.SemanticName, &name, &index);
    const ShaderVariable* v = findVariable(vs, kStorageInput, name, index + e.SemanticIndex);
    if (!v) continue;  // the shader does not read this element
    attributes.push_back({vs.words[v->locationWord], e.InputSlot, f->vk, offset});
    fed.push_back(v);
  }
  // The reverse check: every located vertex-shader input must be fed by some element, or init
  // fails.
  for (const auto& v : vs.variables) {
    if (v.second.storage != kStorageInput || !v.second.locationWord) continue;
    bool found = false;
    for (const ShaderVariable* f : fed) found = found || f == &v.second;
    if (!found) {
      report("CreateGraphicsPipelineState: vertex-shader input %s%u has no input-layout element",
             v.second.semantic.c_str(), v.second.index);
      return E_INVALIDARG;
    }
  }

  if (rootSignature->cbvStages) {
    moveConstantBlock(&vs, 1);
    if (hasPs) {
      moveConstantBlock(&ps, 2);
      // What the pixel shader reads of b0 comes from the vertex shader where it can, so that its set
      // never moves (see shader_interface.cpp).
      const VkPhysicalDeviceLimits& limits = context()->properties.limits;
      // Each location holds four components. Example: limits of 64 and 128 give 16 locations.
      // psReadsConstants stays true only when the pixel shader reads b0 and the values could not
      // be passed as varyings.
      uint32_t locations = std::min(limits.maxVertexOutputComponents, limits.maxFragmentInputComponents) / 4;
      psReadsConstants = readsConstantBlock(ps) && !passConstantsAsVaryings(&vs, &ps, locations);
    }
  }

  VkDevice vk = device->vk;
  // A failed module leaves ok false below; modules that were made are destroyed either way.
  VkShaderModule vsModule = makeModule(vk, vs.words);
  VkShaderModule psModule = hasPs ? makeModule(vk, ps.words) : VK_NULL_HANDLE;
  VkPipelineShaderStageCreateInfo stagesInfo[2];
  stagesInfo[0] = vkStruct<VkPipelineShaderStageCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO);
  stagesInfo[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
  stagesInfo[0].module = vsModule;
  stagesInfo[0].pName = "main";
  // Stage 1 copies stage 0's fields, and stageCount limits the pipeline to stage 0 when there is
  // no pixel shader.
  stagesInfo[1] = stagesInfo[0];
  stagesInfo[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
  stagesInfo[1].module = psModule;

  VkPipelineVertexInputStateCreateInfo vertexInput = vkStruct<VkPipelineVertexInputStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO);
  vertexInput.vertexBindingDescriptionCount = uint32_t(bindings.size());
  vertexInput.pVertexBindingDescriptions = bindings.data();
  vertexInput.vertexAttributeDescriptionCount = uint32_t(attributes.size());
  vertexInput.pVertexAttributeDescriptions = attributes.data();

  VkPipelineInputAssemblyStateCreateInfo assembly = vkStruct<VkPipelineInputAssemblyStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO);
  // Topology is dynamic state, so only the class (point, line or triangle) is fixed here.
  switch (d.PrimitiveTopologyType) {
  case D3D12_PRIMITIVE_TOPOLOGY_TYPE_POINT: assembly.topology = VK_PRIMITIVE_TOPOLOGY_POINT_LIST; break;
  case D3D12_PRIMITIVE_TOPOLOGY_TYPE_LINE: assembly.topology = VK_PRIMITIVE_TOPOLOGY_LINE_LIST; break;
  default: assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST; break;
  }

  // Only the counts are set; viewport and scissor are dynamic state.
  VkPipelineViewportStateCreateInfo viewportState = vkStruct<VkPipelineViewportStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO);
  viewportState.viewportCount = 1;
  viewportState.scissorCount = 1;

  VkPhysicalDeviceFeatures features;
  vkGetPhysicalDeviceFeatures(device->physical, &features);
  const D3D12_RASTERIZER_DESC& rs = d.RasterizerState;
  VkPipelineRasterizationStateCreateInfo raster = vkStruct<VkPipelineRasterizationStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO);
  // Depth clamp and wireframe are used only if the device has those features; otherwise clipping
  // stays on and polygons are filled.
  raster.depthClampEnable = (!rs.DepthClipEnable && features.depthClamp) ? VK_TRUE : VK_FALSE;
  raster.polygonMode =
      (rs.FillMode == D3D12_FILL_MODE_WIREFRAME && features.fillModeNonSolid) ? VK_POLYGON_MODE_LINE : VK_POLYGON_MODE_FILL;
  raster.cullMode = rs.CullMode == D3D12_CULL_MODE_BACK    ? VK_CULL_MODE_BACK_BIT
                    : rs.CullMode == D3D12_CULL_MODE_FRONT ? VK_CULL_MODE_FRONT_BIT
                                                           : VK_CULL_MODE_NONE;
  raster.frontFace = rs.FrontCounterClockwise ? VK_FRONT_FACE_COUNTER_CLOCKWISE : VK_FRONT_FACE_CLOCKWISE;
  // Bias is on when either the constant or the slope value is non-zero, and the integer DepthBias
  // becomes the constant factor as it is.
  raster.depthBiasEnable = (rs.DepthBias || rs.SlopeScaledDepthBias) ? VK_TRUE : VK_FALSE;
  raster.depthBiasConstantFactor = float(rs.DepthBias);
  raster.depthBiasClamp = rs.DepthBiasClamp;
  raster.depthBiasSlopeFactor = rs.SlopeScaledDepthBias;
  raster.lineWidth = 1.0f;

  VkPipelineMultisampleStateCreateInfo multisample = vkStruct<VkPipelineMultisampleStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO);
  multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
  // A local copy keeps the mask pointer valid until vkCreateGraphicsPipelines; with one sample,
  // only its low bit matters.
  VkSampleMask sampleMask = d.SampleMask;
  multisample.pSampleMask = &sampleMask;
  multisample.alphaToCoverageEnable = d.BlendState.AlphaToCoverageEnable ? VK_TRUE : VK_FALSE;

  const D3D12_DEPTH_STENCIL_DESC& ds = d.DepthStencilState;
  VkPipelineDepthStencilStateCreateInfo depth = vkStruct<VkPipelineDepthStencilStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO);
  depth.depthTestEnable = ds.DepthEnable ? VK_TRUE : VK_FALSE;
  // Writes need both the depth test and WriteMask ALL; WriteMask ZERO keeps the test without
  // writing.
  depth.depthWriteEnable = (ds.DepthEnable && ds.DepthWriteMask == D3D12_DEPTH_WRITE_MASK_ALL) ? VK_TRUE : VK_FALSE;
  depth.depthCompareOp = compareOp(ds.DepthFunc);
  depth.stencilTestEnable = ds.StencilEnable ? VK_TRUE : VK_FALSE;
  depth.front = stencilState(ds.FrontFace, ds);
  depth.back = stencilState(ds.BackFace, ds);
  // The depth-bounds test stays off.
  depth.maxDepthBounds = 1.0f;

  // The blend and format arrays hold eight entries, so any larger count is clamped.
  UINT targetCount = d.NumRenderTargets > 8 ? 8 : d.NumRenderTargets;
  VkPipelineColorBlendAttachmentState blends[8];
  VkFormat colorFormats[8];
  for (UINT i = 0; i < targetCount; ++i) {
    // Without IndependentBlendEnable, every target uses RenderTarget[0]'s blend but keeps its own
    // format.
    const D3D12_RENDER_TARGET_BLEND_DESC& b = d.BlendState.RenderTarget[d.BlendState.IndependentBlendEnable ? i : 0];
    blends[i] = VkPipelineColorBlendAttachmentState{};
    blends[i].blendEnable = b.BlendEnable ? VK_TRUE : VK_FALSE;
    blends[i].srcColorBlendFactor = blendFactor(b.SrcBlend);
    blends[i].dstColorBlendFactor = blendFactor(b.DestBlend);
    blends[i].colorBlendOp = blendOp(b.BlendOp);
    blends[i].srcAlphaBlendFactor = blendFactor(b.SrcBlendAlpha);
    blends[i].dstAlphaBlendFactor = blendFactor(b.DestBlendAlpha);
    blends[i].alphaBlendOp = blendOp(b.BlendOpAlpha);
    // D3D12's R, G, B, A write bits 1, 2, 4 and 8 are the same as Vulkan's, so the low four bits
    // carry over directly.
    blends[i].colorWriteMask = b.RenderTargetWriteMask & 0xf;
    colorFormats[i] = vkFormat(d.RTVFormats[i]);
  }
  VkPipelineColorBlendStateCreateInfo blend = vkStruct<VkPipelineColorBlendStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO);
  blend.attachmentCount = targetCount;
  blend.pAttachments = blends;

  VkDynamicState dynamics[] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR, VK_DYNAMIC_STATE_PRIMITIVE_TOPOLOGY,
                               VK_DYNAMIC_STATE_VERTEX_INPUT_BINDING_STRIDE};
  VkPipelineDynamicStateCreateInfo dynamic = vkStruct<VkPipelineDynamicStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO);
  dynamic.dynamicStateCount = 4;
  dynamic.pDynamicStates = dynamics;

  VkPipelineRenderingCreateInfo rendering = vkStruct<VkPipelineRenderingCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO);
  rendering.colorAttachmentCount = targetCount;
  rendering.pColorAttachmentFormats = colorFormats;
  // Only a depth format is given; the stencil attachment format stays undefined.
  rendering.depthAttachmentFormat = vkFormat(d.DSVFormat);

  VkGraphicsPipelineCreateInfo info = vkStruct<VkGraphicsPipelineCreateInfo>(VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO);
  info.pNext = &rendering;
  info.stageCount = hasPs ? 2 : 1;
  info.pStages = stagesInfo;
  info.pVertexInputState = &vertexInput;
  info.pInputAssemblyState = &assembly;
  info.pViewportState = &viewportState;
  info.pRasterizationState = &raster;
  info.pMultisampleState = &multisample;
  info.pDepthStencilState = &depth;
  info.pColorBlendState = &blend;
  info.pDynamicState = &dynamic;
  info.layout = rootSignature->layout;
  // Pipeline creation is skipped when either needed module is missing.
  bool ok = vsModule && (!hasPs || psModule) &&
            vkOk(vkCreateGraphicsPipelines(vk, VK_NULL_HANDLE, 1, &info, nullptr, &pipeline), "vkCreateGraphicsPipelines");
  // Swap-chain buffers hold B8G8R8A8 (Resource::bgraStorage): a twin draws into them.
  bool rgbaTarget = false;
  // After the first pipeline, each target whose Vulkan format is R8G8B8A8_UNORM becomes
  // B8G8R8A8_UNORM. The same info, still pointing at colorFormats, then builds bgraPipeline.
  // Example: targets RGBA8 and RGBA16F give a second pipeline with BGRA8 and RGBA16F.
  for (UINT i = 0; i < targetCount; ++i)
    if (colorFormats[i] == VK_FORMAT_R8G8B8A8_UNORM) {
      colorFormats[i] = VK_FORMAT_B8G8R8A8_UNORM;
      rgbaTarget = true;
    }
  if (ok && rgbaTarget)
    ok = vkOk(vkCreateGraphicsPipelines(vk, VK_NULL_HANDLE, 1, &info, nullptr, &bgraPipeline), "vkCreateGraphicsPipelines");
  // The modules are not needed once pipeline creation has run.
  vkDestroyShaderModule(vk, vsModule, nullptr);
  if (psModule) vkDestroyShaderModule(vk, psModule, nullptr);
  // Every failure here is reported as E_INVALIDARG.
  return ok ? S_OK : E_INVALIDARG;
}

// Both pipelines go to destroyLater, the BGRA one only if it was made, before the root-signature
// reference is dropped.
PipelineState::~PipelineState() {
  Device::Doomed d;
  d.pipeline = pipeline;
  device->destroyLater(d);
  d.pipeline = bgraPipeline;
  if (bgraPipeline) device->destroyLater(d);
  if (rootSignature) rootSignature->Release();
}

// The output is cleared before reporting E_NOTIMPL.
HRESULT PipelineState::GetCachedBlob(ID3DBlob** blob) {
  if (blob) *blob = nullptr;
  D3D12RT_NOTIMPL("ID3D12PipelineState::GetCachedBlob");
  return E_NOTIMPL;
}

} // namespace d3d12rt

// ---- serialisation ----

extern "C" HRESULT WINAPI D3D12SerializeRootSignature(const D3D12_ROOT_SIGNATURE_DESC* desc,
                                                      D3D_ROOT_SIGNATURE_VERSION version, ID3DBlob** blob,
                                                      ID3DBlob** errorBlob) {
  using namespace d3d12rt;
  // Outputs are cleared first, so callers find null on every failure.
  if (blob) *blob = nullptr;
  if (errorBlob) *errorBlob = nullptr;
  std::string problem;
  if (!desc || !blob)
    problem = "D3D12SerializeRootSignature: description and output are required";
  else if (version != D3D_ROOT_SIGNATURE_VERSION_1_0)
    problem = "D3D12SerializeRootSignature: only version 1.0 descriptions are read";
  else
    problem = checkDescription(*desc);
  if (!problem.empty()) {
    // The error text is stored with its terminating null.
    if (errorBlob) *errorBlob = newBlob(problem.c_str(), problem.size() + 1);
    return E_INVALIDARG;
  }
  // Blob layout: magic, version 1, flags and parameter count. Each parameter then gives its type,
  // visibility and range count, followed by five words per range. Last come the static-sampler
  // count and the raw sampler structs, in the order RootSignature::init reads them. Example: one
  // table with one SRV range and no static samplers is 4+3+5+1 = 13 words, 52 bytes.
  Writer out;
  out.word(kMagic);
  out.word(1);
  out.word(desc->Flags);
  out.word(desc->NumParameters);
  for (UINT i = 0; i < desc->NumParameters; ++i) {
    const D3D12_ROOT_PARAMETER& p = desc->pParameters[i];
    // checkDescription let through only descriptor tables, so reading the DescriptorTable member
    // is valid here.
    out.word(p.ParameterType);
    out.word(p.ShaderVisibility);
    out.word(p.DescriptorTable.NumDescriptorRanges);
    for (UINT r = 0; r < p.DescriptorTable.NumDescriptorRanges; ++r) {
      const D3D12_DESCRIPTOR_RANGE& range = p.DescriptorTable.pDescriptorRanges[r];
      out.word(range.RangeType);
      out.word(range.NumDescriptors);
      out.word(range.BaseShaderRegister);
      out.word(range.RegisterSpace);
      out.word(range.OffsetInDescriptorsFromTableStart);
    }
  }
  out.word(desc->NumStaticSamplers);
  // Each sampler is stored as the raw bytes of D3D12_STATIC_SAMPLER_DESC, and init reads back
  // exactly sizeof that struct.
  for (UINT i = 0; i < desc->NumStaticSamplers; ++i) out.raw(&desc->pStaticSamplers[i], sizeof desc->pStaticSamplers[i]);
  *blob = newBlob(out.bytes.data(), out.bytes.size());
  return S_OK;
}
