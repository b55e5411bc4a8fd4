// test_shader_interface.cpp: when the vertex shader takes over what the pixel shader reads of b0, and
// when both shaders are left as they are (the drawing itself is checked in test_draw.cpp).
#include "render/d3d12/runtime/runtime.h"
#include "render/d3d12/runtime/shader_interface.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using d3d12rt::ShaderModule;

ShaderModule compile(const char* source, const char* entry, const char* target) {
  ShaderModule m;
  ID3DBlob* code = nullptr;
  ID3DBlob* errors = nullptr;
  HRESULT hr = D3DCompile(source, std::strlen(source), entry, nullptr, nullptr, entry, target, 0, 0, &code, &errors);
  EXPECT_EQ(hr, S_OK) << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
  if (code) {
    EXPECT_TRUE(d3d12rt::loadShaderModule(code->GetBufferPointer(), code->GetBufferSize(), &m));
    code->Release();
  }
  if (errors) errors->Release();
  return m;
}

const char* kShaders = R"(
cbuffer Constants : register(b0) { float4x4 mvMat; float4x4 projMat; float4 color; float4 colors[2]; uint pick; };
float4 VSMain(float3 pos : POSITION) : SV_POSITION { return mul(projMat, mul(mvMat, float4(pos, 1.0))); }
float4 PSColor() : SV_TARGET { return color * color.a; }
float4 PSIndexed() : SV_TARGET { return colors[pick]; }
)";

// Another block at b0: a float3 where the other one has its colour.
const char* kOtherLayout = R"(
cbuffer Constants : register(b0) { float4x4 mvMat; float4x4 projMat; float3 color; };
float4 VSMain(float3 pos : POSITION) : SV_POSITION { return mul(projMat, mul(mvMat, float4(pos, color.x))); }
)";

TEST(ShaderInterface, TheVertexShaderHandsOverWholeMembersOfTheSameLayoutWhileLocationsLast) {
  ShaderModule vs = compile(kShaders, "VSMain", "vs_5_0"), ps = compile(kShaders, "PSColor", "ps_5_0");
  ASSERT_TRUE(d3d12rt::readsConstantBlock(ps));
  // SV_POSITION takes no location: the colour needs one.
  ShaderModule vsKept = vs, psKept = ps;
  EXPECT_FALSE(d3d12rt::passConstantsAsVaryings(&vs, &ps, 0));
  EXPECT_EQ(vs.words, vsKept.words);
  EXPECT_EQ(ps.words, psKept.words);
  ASSERT_TRUE(d3d12rt::passConstantsAsVaryings(&vs, &ps, 1));
  EXPECT_FALSE(d3d12rt::readsConstantBlock(ps));
  EXPECT_TRUE(d3d12rt::readsConstantBlock(vs));
  uint32_t outputs = 0, inputs = 0;
  for (const auto& v : vs.variables) outputs += v.second.storage == d3d12rt::kStorageOutput && v.second.locationWord;
  for (const auto& v : ps.variables) inputs += v.second.storage == d3d12rt::kStorageInput && v.second.locationWord;
  EXPECT_EQ(outputs, 1u);
  EXPECT_EQ(inputs, 1u);

  // An array indexed by a value of the block stays in the block.
  ShaderModule vs2 = compile(kShaders, "VSMain", "vs_5_0"), indexed = compile(kShaders, "PSIndexed", "ps_5_0");
  psKept = indexed;
  EXPECT_FALSE(d3d12rt::passConstantsAsVaryings(&vs2, &indexed, 32));
  EXPECT_EQ(indexed.words, psKept.words);

  // A vertex shader whose block holds something else where the pixel shader reads.
  ShaderModule other = compile(kOtherLayout, "VSMain", "vs_5_0"), ps2 = compile(kShaders, "PSColor", "ps_5_0");
  EXPECT_FALSE(d3d12rt::passConstantsAsVaryings(&other, &ps2, 32));
  EXPECT_TRUE(d3d12rt::readsConstantBlock(ps2));
}

} // namespace
