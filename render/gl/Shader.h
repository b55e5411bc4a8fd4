// One GLSL program (a .vert and a .frag file) with its declared vertex inputs and uniforms. Locations are
// fetched at every bind; names that were not declared, or that the program does not use, are ignored.
// The shader bound last, Shader::bound, receives every uniform and draw. Needs Renderer's handle tables.
#pragma once
#include <cstdint>
#include <string>

#include "math/vec2f.h"
#include "math/vec3f.h"
#include "mesh/Mesh.h"

class Shader {
 public:
  struct InputLayout {
    std::string name;               // attribute name in the GLSL source
    int32_t location = -1;          // refreshed at every bind; -1 when the program has no such attribute
    uint16_t componentCount = 0;    // 1 to 4
    int32_t type = 0;               // 0 float components, 1 32-bit signed integer components
    int32_t offset = 0;             // byte offset inside one interleaved vertex
  };
  struct UniformLayout {
    std::string name;       // uniform name in the GLSL source
    int32_t location = 0;   // refreshed at every bind; -1 when inactive. Callers pass 0
    uint16_t size = 0;      // in floats, as declared by the caller (16 for a 4x4 matrix)
  };
  // GPU objects of the program, and the index-buffer handle of the last drawIndexed.
  struct ProgramRecord {
    unsigned program = 0;
    unsigned vertexShader = 0;
    unsigned fragmentShader = 0;
    int32_t lastIndexBuffer = -1;
  };
  enum ShaderOutput : int32_t { COLOR_OUTPUT = 0, DEPTH_OUTPUT = 1 };

  ProgramRecord* programRecord = nullptr;
  uint32_t inputCount = 0;
  InputLayout* inputs = nullptr;
  uint32_t uniformCount = 0;
  UniformLayout* uniforms = nullptr;

  static Shader* bound;

  // No GPU call.
  Shader();
  // Stops using any program and detaches both shaders; deletes no GPU object.
  ~Shader();
  Shader(const Shader&) = delete;
  Shader& operator=(const Shader&) = delete;

  // Creates the shader and program objects and hands them path + ".vert" and path + ".frag". Always true;
  // a missing file gives an empty source and a line on standard error.
  bool load(const std::string& path);
  // The whole file, or an empty text (and "Could not load shader: <name>" on standard error).
  std::string loadShader(const std::string& fileName);
  // Compiles, attaches and links, reporting failures on standard output. Always true.
  bool compile();
  // Declares the built-in inputs of POS_UV_COLOR_NORMAL or POS_UV_COLOR_NORMAL_SKIN (other layouts leave
  // the inputs as they were) and copies `count` uniform declarations.
  void setInput(Mesh::VertexInputDesc layout, UniformLayout* uniformDeclarations, unsigned count);
  void setOutput(ShaderOutput) {}
  // Uses the program, enables the attribute arrays of its active inputs, fetches the uniform locations.
  void bind();
  // Disables the attribute arrays this shader enabled; the program stays in use.
  void unbind();

  bool inputExists(const char* name) const;
  bool uniformExists(const char* name) const;
  // Location of the declared input, 0 if none.
  int findInputLocation(const char* name) const;
  // Location of the declared uniform, -1 if none.
  int findUniformLocation(const char* name) const;

  void sendMatrix4x4(const char* name, float* m);
  void sendMatrix3x3(const char* name, float* m);
  void sendSkeleton(const char* name, float* m, unsigned count);
  void sendFloat(const char* name, float v);
  void sendVector2D(const char* name, vec2f v);
  void sendVector3D(const char* name, vec3f v);
  void sendVector4D(const char* name, float* v);

  // Points the declared inputs at the renderer buffer of vertexHandle.
  void bindVertexInput(int vertexHandle);
  // Index handle first: binds the vertex input, then draws the whole index buffer as triangles.
  void drawIndexed(int indexHandle, int vertexHandle);
  // Draws again with the buffers still bound.
  void drawIndexed();
  unsigned programId() const { return programRecord->program; }
  // Points the input `name` at Renderer's buffers[bufferHandle] (floats, tightly packed).
  void bindBuffer(int bufferHandle, const char* name, int components);
};
