// Shader on OpenGL: GLSL 130 sources from files, compile and link reports, declared inputs and uniforms,
// sends by name and indexed draws of Renderer handles. No vertex-array objects: attributes are pointed
// at the buffer before each draw.
#include "render/gl/Shader.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "render/gl/Renderer.h"
#include "render/gl/gli.h"

// The shader whose bind ran last. The next bind calls its unbind first, so the attribute arrays it
// enabled are disabled. The destructor clears it so a freed shader is never unbound.
Shader* Shader::bound = nullptr;

namespace {

// Each row is name, location, component count, type (0 float), byte offset. Each offset is the
// previous one plus its components times 4, e.g. uv at 12 = 3 × 4 and colour at 20 = 12 + 2 × 4.
// The location stays -1 until bind fetches it.
const Shader::InputLayout kPosUvColorNormal[] = {
    {"inVertex", -1, 3, 0, 0},
    {"inTexCoord", -1, 2, 0, 12},
    {"inColor", -1, 3, 0, 20},
    {"inNormal", -1, 3, 0, 32},
};
// inJoints is type 1, so bindVertexInput points it with the integer call and the joint indices are
// not turned into floats. Weights sit at 60 = 44 + 4 × 4.
const Shader::InputLayout kPosUvColorNormalSkin[] = {
    {"inVertex", -1, 3, 0, 0},  {"inTexCoord", -1, 2, 0, 12}, {"inColor", -1, 3, 0, 20},
    {"inNormal", -1, 3, 0, 32}, {"inJoints", -1, 4, 1, 44},   {"inWeights", -1, 4, 0, 60},
};

// Compiles one shader object; on failure writes its log to standard output and deletes it (a failure
// with an empty log keeps the object, as the driver gave nothing to report).
void compileStage(unsigned& shader, const char* stageName, GLenum stage) {
  gli::glCompileShader(shader);
  GLint status = GL_FALSE;
  gli::glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
  if (status == GL_TRUE) return;
  GLint length = 0;
  gli::glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
  if (length == 0) return;
  // GL_INFO_LOG_LENGTH counts the closing null, so a buffer of that length holds the whole log as
  // a C string.
  char* log = new char[length];
  gli::glGetShaderInfoLog(shader, length, nullptr, log);
  // The stage is printed as its numeric GL enum value.
  std::printf("Could not compile %s %u:\n%s\n", stageName, unsigned(stage), log);
  std::fflush(stdout);
  delete[] log;
  gli::glDeleteShader(shader);
  // Clearing the caller's field means the record no longer names the deleted object.
  shader = 0;
}

}  // namespace

// Every Shader owns a record from construction on, so the methods below read programRecord without
// a null check.
Shader::Shader() : programRecord(new ProgramRecord) {}

Shader::~Shader() {
  // Without a context (a shader that never reached the GPU) there is nothing to stop using.
  if (programRecord->program != 0 && gli::glUseProgram != nullptr) {
    // The program is dropped from use before its shaders are detached.
    gli::glUseProgram(0);
    gli::glDetachShader(programRecord->program, programRecord->vertexShader);
    gli::glDetachShader(programRecord->program, programRecord->fragmentShader);
  }
  // Without this, a later bind would call unbind on freed memory.
  if (bound == this) bound = nullptr;
  delete programRecord;
  // Both arrays come from setInput, or are still null; delete[] of null does nothing.
  delete[] inputs;
  delete[] uniforms;
}

// Binary mode passes the bytes on unchanged, and rdbuf copies the whole stream at once.
std::string Shader::loadShader(const std::string& fileName) {
  std::ifstream file(fileName, std::ios::binary);
  if (!file) {
    std::fprintf(stderr, "Could not load shader: %s\n", fileName.c_str());
    return std::string();
  }
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The objects are created before the files are read, so a missing file still leaves valid (empty)
// sources to compile.
bool Shader::load(const std::string& path) {
  programRecord->vertexShader = gli::glCreateShader(GL_VERTEX_SHADER);
  programRecord->fragmentShader = gli::glCreateShader(GL_FRAGMENT_SHADER);
  programRecord->program = gli::glCreateProgram();
  std::string vertexSource = loadShader(path + ".vert");
  std::string fragmentSource = loadShader(path + ".frag");
  const char* v = vertexSource.c_str();
  const char* f = fragmentSource.c_str();
  // A null length array means each source is read up to its null. The string buffers only need to
  // last this call, which stores its own copy of the source.
  gli::glShaderSource(programRecord->vertexShader, 1, &v, nullptr);
  gli::glShaderSource(programRecord->fragmentShader, 1, &f, nullptr);
  return true;
}

// Each stage is compiled before attaching, and attaching comes before linking. A link failure is
// only printed; callers cannot learn it from the return value.
bool Shader::compile() {
  compileStage(programRecord->vertexShader, "vertexShader", GL_VERTEX_SHADER);
  compileStage(programRecord->fragmentShader, "fragmentShader", GL_FRAGMENT_SHADER);
  gli::glAttachShader(programRecord->program, programRecord->vertexShader);
  gli::glAttachShader(programRecord->program, programRecord->fragmentShader);
  gli::glLinkProgram(programRecord->program);
  GLint linked = GL_FALSE;
  gli::glGetProgramiv(programRecord->program, GL_LINK_STATUS, &linked);
  if (linked != GL_TRUE) {
    std::printf("programme non linke\n");
    std::fflush(stdout);
  }
  return true;
}

// The static tables are copied so that bind can write locations into this shader's own copy. An
// unknown layout keeps the previous inputs. The uniforms are always replaced, and a null array or
// a count of 0 leaves none.
void Shader::setInput(Mesh::VertexInputDesc layout, UniformLayout* uniformDeclarations, unsigned count) {
  const InputLayout* table = nullptr;
  unsigned tableCount = 0;
  if (layout == Mesh::POS_UV_COLOR_NORMAL) {
    table = kPosUvColorNormal;
    tableCount = sizeof kPosUvColorNormal / sizeof kPosUvColorNormal[0];
  } else if (layout == Mesh::POS_UV_COLOR_NORMAL_SKIN) {
    table = kPosUvColorNormalSkin;
    tableCount = sizeof kPosUvColorNormalSkin / sizeof kPosUvColorNormalSkin[0];
  }
  if (table != nullptr) {
    delete[] inputs;
    inputs = new InputLayout[tableCount];
    for (unsigned i = 0; i < tableCount; ++i) inputs[i] = table[i];
    inputCount = tableCount;
  }
  delete[] uniforms;
  uniforms = nullptr;
  uniformCount = 0;
  if (uniformDeclarations != nullptr && count > 0) {
    uniforms = new UniformLayout[count];
    for (unsigned i = 0; i < count; ++i) uniforms[i] = uniformDeclarations[i];
    uniformCount = count;
  }
}

// Locations are asked for again on every bind, so they follow the program that is now in use. An
// inactive attribute gets -1 and its array is not enabled. If this shader is already bound, its
// own arrays are disabled and then enabled again.
void Shader::bind() {
  if (bound != nullptr) bound->unbind();
  gli::glUseProgram(programRecord->program);
  for (uint32_t i = 0; i < inputCount; ++i) {
    inputs[i].location = gli::glGetAttribLocation(programRecord->program, inputs[i].name.c_str());
    if (inputs[i].location != -1) gli::glEnableVertexAttribArray(GLuint(inputs[i].location));
  }
  for (uint32_t i = 0; i < uniformCount; ++i)
    uniforms[i].location = gli::glGetUniformLocation(programRecord->program, uniforms[i].name.c_str());
  bound = this;
}

// The program and Shader::bound are left as they are.
void Shader::unbind() {
  for (uint32_t i = 0; i < inputCount; ++i)
    if (inputs[i].location != -1) gli::glDisableVertexAttribArray(GLuint(inputs[i].location));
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

// An undeclared name gives 0, while a declared but inactive input gives -1.
int Shader::findInputLocation(const char* name) const {
  for (uint32_t i = 0; i < inputCount; ++i)
    if (inputs[i].name == name) return inputs[i].location;
  return 0;
}

// Both an undeclared and an inactive uniform give -1, and every send method below skips the call
// in either case.
int Shader::findUniformLocation(const char* name) const {
  for (uint32_t i = 0; i < uniformCount; ++i)
    if (uniforms[i].name == name) return uniforms[i].location;
  return -1;
}

// The 16 floats go as given (no transpose), so GL reads them column-major.
void Shader::sendMatrix4x4(const char* name, float* m) {
  int location = findUniformLocation(name);
  if (location != -1) gli::glUniformMatrix4fv(location, 1, GL_FALSE, m);
}

void Shader::sendMatrix3x3(const char* name, float* m) {
  int location = findUniformLocation(name);
  if (location != -1) gli::glUniformMatrix3fv(location, 1, GL_FALSE, m);
}

// Reads 16 × count floats into count consecutive mat4 elements, starting at the array's location.
void Shader::sendSkeleton(const char* name, float* m, unsigned count) {
  int location = findUniformLocation(name);
  if (location != -1) gli::glUniformMatrix4fv(location, GLsizei(count), GL_FALSE, m);
}

void Shader::sendFloat(const char* name, float v) {
  int location = findUniformLocation(name);
  if (location != -1) gli::glUniform1f(location, v);
}

void Shader::sendVector2D(const char* name, vec2f v) {
  int location = findUniformLocation(name);
  if (location != -1) gli::glUniform2f(location, v.x, v.y);
}

void Shader::sendVector3D(const char* name, vec3f v) {
  int location = findUniformLocation(name);
  if (location != -1) gli::glUniform3f(location, v.x, v.y, v.z);
}

// Reads exactly four floats from v.
void Shader::sendVector4D(const char* name, float* v) {
  int location = findUniformLocation(name);
  if (location != -1) gli::glUniform4f(location, v[0], v[1], v[2], v[3]);
}

// A negative handle is refused before the unsigned cast, which would otherwise turn it into a huge
// index.
void Shader::bindVertexInput(int vertexHandle) {
  if (vertexHandle < 0 || !Renderer::validVertexHandle(unsigned(vertexHandle))) {
    std::fprintf(stderr, "shader: vertex-input handle %d out of range; refused\n", vertexHandle);
    return;
  }
  const Renderer::VertexInput& input = Renderer::renderer.vertexInputs[unsigned(vertexHandle)];
  gli::glBindBuffer(GL_ARRAY_BUFFER, input.buffer);
  // The stride is the layout's floats per vertex times 4; a layout of 11 floats gives a 44-byte
  // stride.
  GLsizei stride = GLsizei(Mesh::vertexLayoutSizes[input.layout] * 4);
  // A layout with more fields than the shader declared inputs points only the declared ones.
  uint32_t n = uint32_t(input.fieldCount) < inputCount ? uint32_t(input.fieldCount) : inputCount;
  for (uint32_t i = 0; i < n; ++i) {
    const InputLayout& in = inputs[i];
    if (in.location < 0) continue;
    // With a buffer bound to GL_ARRAY_BUFFER, the pointer argument is read as a byte offset into
    // that buffer.
    const void* offset = reinterpret_cast<const void*>(uintptr_t(in.offset));
    // Type 0 is unnormalised float, type 1 is 32-bit integer, and any other type is left
    // unpointed.
    if (in.type == 0)
      gli::glVertexAttribPointer(GLuint(in.location), in.componentCount, GL_FLOAT, GL_FALSE, stride, offset);
    else if (in.type == 1)
      gli::glVertexAttribIPointer(GLuint(in.location), in.componentCount, GL_INT, stride, offset);
  }
}

// Both handles are checked before any GL call, so a refused draw changes no GPU state.
void Shader::drawIndexed(int indexHandle, int vertexHandle) {
  if (indexHandle < 0 || !Renderer::validIndexHandle(unsigned(indexHandle)) || vertexHandle < 0 ||
      !Renderer::validVertexHandle(unsigned(vertexHandle))) {
    std::fprintf(stderr, "shader: draw of index handle %d, vertex handle %d out of range; refused\n", indexHandle,
                 vertexHandle);
    return;
  }
  bindVertexInput(vertexHandle);
  // This is remembered for the parameterless drawIndexed.
  programRecord->lastIndexBuffer = indexHandle;
  const Renderer::IndexBufferHandle& ib = Renderer::renderer.indexBuffers[unsigned(indexHandle)];
  gli::glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ib.buffer);
  // Draws count indices as triangles from offset 0 of the bound element buffer; count 3 draws one
  // triangle.
  glDrawElements(GL_TRIANGLES, GLsizei(ib.count), GL_UNSIGNED_INT, nullptr);
}

// Only the remembered handle is checked; the vertex and element buffers and the attribute pointers
// must still be bound from the previous draw.
void Shader::drawIndexed() {
  int h = programRecord->lastIndexBuffer;
  if (h < 0 || !Renderer::validIndexHandle(unsigned(h))) {
    std::fprintf(stderr, "shader: no previous draw to repeat; refused\n");
    return;
  }
  glDrawElements(GL_TRIANGLES, GLsizei(Renderer::renderer.indexBuffers[unsigned(h)].count), GL_UNSIGNED_INT,
                 nullptr);
}

// Every declared input with this name is pointed; stride 0 means the components are tightly
// packed.
void Shader::bindBuffer(int bufferHandle, const char* name, int components) {
  if (bufferHandle < 0 || unsigned(bufferHandle) >= Renderer::renderer.buffers.size()) {
    std::fprintf(stderr, "shader: buffer handle %d out of range; refused\n", bufferHandle);
    return;
  }
  gli::glBindBuffer(GL_ARRAY_BUFFER, Renderer::renderer.buffers[unsigned(bufferHandle)]);
  for (uint32_t i = 0; i < inputCount; ++i) {
    if (inputs[i].name != name || inputs[i].location < 0) continue;
    gli::glVertexAttribPointer(GLuint(inputs[i].location), components, GL_FLOAT, GL_FALSE, 0, nullptr);
  }
}
