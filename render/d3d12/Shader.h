// One HLSL program (VSMain and PSMain in one .hlsl file) compiled with D3DCompile at start-up, its input
// layout from the vertex layout, a CPU constant block laid out from the declared uniforms with HLSL packing,
// and two pipeline states (with and without depth). Each draw hands the block to the renderer's per-draw
// constant storage. The shader bound last, Shader::bound, receives every uniform and draw.
#pragma once
#include <cstdint>
#include <string>

#include "math/vec2f.h"
#include "math/vec3f.h"
#include "mesh/Mesh.h"
#include "render/d3d12/D3D12Api.h"

class Shader {
 public:
  struct InputLayout {
    std::string name;              // HLSL semantic
    int32_t location = 0;          // always 0: elements are appended in order
    uint16_t componentCount = 0;   // 1 to 4
    int32_t type = 0;              // 0 32-bit float, 1 32-bit unsigned integer components
    int32_t offset = 0;            // not used
  };
  struct UniformLayout {
    std::string name;
    int32_t location = 0;   // offset in floats inside the constant block; -1 not present. Callers pass 0
    uint16_t size = 0;      // in floats; setInput widens sizes above 4 to whole registers
  };
  static constexpr unsigned CONSTANT_FLOATS = 1024;
  struct ProgramRecord {
    D3D12_INPUT_ELEMENT_DESC* inputElements = nullptr;
    uint32_t inputElementCount = 0;
    ID3DBlob* vertexShader = nullptr;
    ID3DBlob* pixelShader = nullptr;
    ID3D12PipelineState* pipelineWithDepth = nullptr;
    ID3D12PipelineState* pipelineWithoutDepth = nullptr;
    // The same two without blending, made at the first bind that asks for them.
    ID3D12PipelineState* opaquePipelineWithDepth = nullptr;
    ID3D12PipelineState* opaquePipelineWithoutDepth = nullptr;
    float constants[CONSTANT_FLOATS] = {};
    uint32_t constantSize = 256;  // bytes handed to each draw, a multiple of 256
    DXGI_FORMAT renderTargetFormat = DXGI_FORMAT_R8G8B8A8_UNORM;
    int32_t lastVertexInput = -1;
    int32_t lastIndexBuffer = -1;
  };
  enum ShaderOutput : int32_t { COLOR_OUTPUT = 0, DEPTH_OUTPUT = 1 };

  ProgramRecord* programRecord = nullptr;
  uint32_t inputCount = 0;
  InputLayout* inputs = nullptr;
  uint32_t uniformCount = 0;
  UniformLayout* uniforms = nullptr;
  // Where the source came from, for messages.
  std::string sourceName;
  // A draw without pipeline states has been reported once.
  bool reportedNoPipeline = false;

  static Shader* bound;

  Shader();
  // Releases the byte code and pipeline states; no GPU wait.
  ~Shader();
  Shader(const Shader&) = delete;
  Shader& operator=(const Shader&) = delete;

  // Compiles name + ".hlsl" (entry points VSMain for vs_5_0 and PSMain for ps_5_0); compiler messages go
  // to standard output. Always true.
  bool load(const std::string& name);
  // The whole file, or an empty text (and "Could not load shader: <path>" on standard error).
  std::string loadShader(const std::string& path);
  // The input elements of the layout and the constant layout of the `count` uniforms (offsets packed as
  // HLSL packs a constant buffer, block size a multiple of 256 bytes).
  void setInput(Mesh::VertexInputDesc layout, UniformLayout* uniformDeclarations, unsigned count);
  // A depth output turns blending off at the next compile.
  void setOutput(ShaderOutput output);
  // Builds the two pipeline states. Always true; a shader without byte code gets none and says so.
  bool compile();
  // Sets the pipeline state for the renderer's depth and blending switches on the frame list (making the
  // opaque one on first use); Shader::bound = this.
  void bind();
  void unbind() {}

  bool inputExists(const char* name) const;
  bool uniformExists(const char* name) const;
  // 0 for every declared input (and for undeclared names).
  int findInputLocation(const char* name) const;
  // Offset in floats of the declared uniform, -1 if none.
  int findUniformLocation(const char* name) const;

  void sendMatrix4x4(const char* name, float* m);
  // Three groups of three floats, one register each.
  void sendMatrix3x3(const char* name, float* m);
  void sendSkeleton(const char* name, float* m, unsigned count);
  void sendFloat(const char* name, float v);
  void sendVector2D(const char* name, vec2f v);
  void sendVector3D(const char* name, vec3f v);
  void sendVector4D(const char* name, float* v);

  // Index handle first: sets both buffers, hands the constant block to this draw and draws all indices.
  void drawIndexed(int indexHandle, int vertexHandle);
  // The previous draw again, with the constants as they are now.
  void drawIndexed();

 private:
  // Writes `count` floats at the uniform's offset; false when it is not declared or not present.
  float* uniformTarget(const char* name, unsigned count);
};
