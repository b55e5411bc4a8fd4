// shader_interface.h: the SPIR-V of D3DCompile's shaders as the pipeline state reads and patches it:
// interface variables with their semantics and locations, the constant block's descriptor set, and
// the pixel shader's constants handed over by the vertex shader as flat varyings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace d3d12rt {

enum : uint32_t { kStorageInput = 1, kStorageUniform = 2, kStorageOutput = 3 };

struct ShaderVariable {
  uint32_t storage = UINT32_MAX;
  std::string semantic;  // upper case, trailing index removed
  uint32_t index = 0;
  size_t locationWord = 0;  // where the Location literal sits in the words; 0 = none
  size_t setWord = 0;       // where the DescriptorSet literal sits; 0 = none
  uint32_t binding = UINT32_MAX;
};

struct ShaderModule {
  std::vector<uint32_t> words;
  std::map<uint32_t, ShaderVariable> variables;  // by result id
};

// "TEXCOORD1" -> "TEXCOORD", 1; upper-cased.
void splitSemantic(const std::string& text, std::string* name, uint32_t* index);

// Reads the interface and drops the decorations and extensions only the HLSL front end needs;
// false when the bytes are not SPIR-V.
bool loadShaderModule(const void* code, size_t bytes, ShaderModule* m);

const ShaderVariable* findVariable(const ShaderModule& m, uint32_t storage, const std::string& semantic,
                                   uint32_t index);

// b0 (set 0, binding 0) moves to the given set.
void moveConstantBlock(ShaderModule* m, uint32_t set);

// Whether any instruction other than a name or decoration refers to the constant block.
bool readsConstantBlock(const ShaderModule& m);

// Makes the vertex shader read the constant-block members the pixel shader reads and pass them on as
// flat outputs, at locations above the ones in use (at most maxLocations in all), and the pixel shader
// read those inputs instead, so that it no longer declares the constant block. Only whole members of
// 32-bit scalars, vectors and matrices that the vertex shader's block holds at the same offset and
// layout are carried; otherwise (or when a pointer into the block is used other than by loads) both
// modules stay as they were and the result is false.
bool passConstantsAsVaryings(ShaderModule* vs, ShaderModule* ps, uint32_t maxLocations);

} // namespace d3d12rt
