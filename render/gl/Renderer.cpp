// Renderer on OpenGL: fixed state, frame operations and the handle tables with their free stacks.
// Relies on gli for the entry points beyond 1.1 and on the platform for presenting.
#include "render/gl/Renderer.h"

#include <cstdio>

#include "platform/GLContext.h"
#include "platform/GLWindow.h"
#include "render/gl/Shader.h"
#include "render/gl/Texture.h"
#include "render/gl/gli.h"

// The single renderer instance; every static method works on its tables and state.
Renderer Renderer::renderer;

namespace {

// Linear scan; cost grows with the number of handles waiting for reuse.
bool onStack(const unsigned* stack, uint32_t count, unsigned handle) {
  for (uint32_t i = 0; i < count; ++i)
    if (stack[i] == handle) return true;
  return false;
}

// Pushes a released handle. A handle already waiting on the stack is refused (handing it out twice would
// let two meshes share one buffer); with the stack full the handle is simply never reused.
bool pushFree(unsigned* stack, uint32_t& count, unsigned handle, const char* kind) {
  if (onStack(stack, count, handle)) {
    std::fprintf(stderr, "renderer: %s handle %u released twice; refused\n", kind, handle);
    return false;
  }
  if (count >= Renderer::FREE_STACK_CAPACITY) {
    std::fprintf(stderr, "renderer: free %s stack full; handle %u is not recycled\n", kind, handle);
    return false;
  }
  stack[count++] = handle;
  return true;
}

// Empties a buffer's storage, keeping its name.
void releaseStorage(unsigned buffer) {
  gli::glBindBuffer(GL_ARRAY_BUFFER, buffer);
  gli::glBufferData(GL_ARRAY_BUFFER, 0, nullptr, GL_STATIC_DRAW);
}

}  // namespace

bool Renderer::init() {
  renderer.initError[0] = '\0';
  if (!initExtensionsGL()) {
    // Every later draw would call through a null pointer: stop here, naming all that is missing at once.
    int n =
        std::snprintf(renderer.initError, sizeof renderer.initError, "Unable to initialize OpenGL: the driver lacks");
    // snprintf returns the length it would have written, so once the text is cut off n reaches the
    // buffer size and the loop stops. The first name follows the prefix after a single space; each
    // later one after ", ".
    for (unsigned i = 0; i < gli::missingCount && n > 0 && size_t(n) < sizeof renderer.initError; ++i)
      n += std::snprintf(renderer.initError + n, sizeof renderer.initError - size_t(n), "%s %s", i == 0 ? "" : ",",
                         gli::missing[i]);
    std::fprintf(stderr, "renderer: %s\n", renderer.initError);
    return false;
  }
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_CULL_FACE);
  glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
  glDepthFunc(GL_LEQUAL);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  gli::glActiveTexture(GL_TEXTURE0);
  // Clears the cached bindings so the first bind after init is always issued to GL.
  Shader::bound = nullptr;
  // Where the driver offers no swap control it keeps its own interval; nothing to report.
  gli::swapInterval(1);
  for (Texture*& t : Texture::bound) t = nullptr;
  // Forgets handles freed before init, so none of them is handed out again.
  renderer.freeVertexHandleCount = 0;
  renderer.freeIndexHandleCount = 0;
  GLint size = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
  renderer.maxTextureSize = size;
  return true;
}

void Renderer::viewPort(int x, int y, int width, int height) {
  glViewport(x, y, width, height);
  renderer.viewport[0] = 0;
  renderer.viewport[1] = 0;
  renderer.viewport[2] = width;
  renderer.viewport[3] = height;
}

void Renderer::clear() { glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT); }

void Renderer::clearDepth() { glClear(GL_DEPTH_BUFFER_BIT); }

void Renderer::enableDepthTest(bool on) { on ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST); }

void Renderer::enableDepthMask(bool on) { glDepthMask(on ? GL_TRUE : GL_FALSE); }

void Renderer::enableBlending(bool on) { on ? glEnable(GL_BLEND) : glDisable(GL_BLEND); }

void Renderer::swapBuffers() {
  if (renderer.window != nullptr) platformGLSwapWindow(*renderer.window);
}

unsigned Renderer::createVertexInputBuffer(unsigned vertexCount, float* data, Mesh::VertexInputDesc layout) {
  if (!Mesh::isValidLayout(layout)) {
    std::fprintf(stderr, "renderer: vertex layout %d does not exist; no buffer made\n", int(layout));
    return INVALID_HANDLE;
  }
  unsigned h;
  // A recycled handle keeps its GL buffer name; only its layout and field count are rewritten
  // before new data is uploaded.
  if (renderer.freeVertexHandleCount > 0) {
    h = renderer.freeVertexHandles[--renderer.freeVertexHandleCount];
    renderer.vertexInputs[h].layout = layout;
    renderer.vertexInputs[h].fieldCount = int32_t(Mesh::vertexLayoutFieldCount[layout]);
  } else {
    GLuint name = 0;
    gli::glGenBuffers(1, &name);
    renderer.vertexInputs.push_back({name, layout, int32_t(Mesh::vertexLayoutFieldCount[layout])});
    h = unsigned(renderer.vertexInputs.size() - 1);
  }
  gli::glBindBuffer(GL_ARRAY_BUFFER, renderer.vertexInputs[h].buffer);
  // The layout size counts floats per vertex: 3 vertices at a size of 8 give 3 * 4 * 8 = 96 bytes.
  GLsizeiptr bytes = GLsizeiptr(vertexCount) * 4 * GLsizeiptr(Mesh::vertexLayoutSizes[layout]);
  gli::glBufferData(GL_ARRAY_BUFFER, bytes, data, GL_STATIC_DRAW);
  return h;
}

unsigned Renderer::createIndexBuffer(unsigned count, unsigned* indices) {
  unsigned h;
  // Reuses the most recently freed handle first, so handle order is last in, first out.
  if (renderer.freeIndexHandleCount > 0) {
    h = renderer.freeIndexHandles[--renderer.freeIndexHandleCount];
    renderer.indexBuffers[h].count = count;
  } else {
    GLuint name = 0;
    gli::glGenBuffers(1, &name);
    renderer.indexBuffers.push_back({name, count});
    h = unsigned(renderer.indexBuffers.size() - 1);
  }
  gli::glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, renderer.indexBuffers[h].buffer);
  // Four bytes per index: 6 indices upload 24 bytes.
  gli::glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(count) * 4, indices, GL_STATIC_DRAW);
  return h;
}

// Only checks the range; a handle that is waiting on the free stack still passes.
bool Renderer::validVertexHandle(unsigned handle) { return handle < renderer.vertexInputs.size(); }

bool Renderer::validIndexHandle(unsigned handle) { return handle < renderer.indexBuffers.size(); }

void Renderer::deleteVertexInputBuffer(unsigned handle) {
  if (!validVertexHandle(handle)) {
    std::fprintf(stderr, "renderer: vertex-input handle %u out of range; refused\n", handle);
    return;
  }
  // Checked before releaseStorage so that a repeated delete leaves the buffer untouched.
  if (onStack(renderer.freeVertexHandles, renderer.freeVertexHandleCount, handle)) {
    std::fprintf(stderr, "renderer: vertex-input handle %u released twice; refused\n", handle);
    return;
  }
  releaseStorage(renderer.vertexInputs[handle].buffer);
  pushFree(renderer.freeVertexHandles, renderer.freeVertexHandleCount, handle, "vertex-input");
}

void Renderer::deleteIndexBuffer(unsigned handle) {
  if (!validIndexHandle(handle)) {
    std::fprintf(stderr, "renderer: index-buffer handle %u out of range; refused\n", handle);
    return;
  }
  if (onStack(renderer.freeIndexHandles, renderer.freeIndexHandleCount, handle)) {
    std::fprintf(stderr, "renderer: index-buffer handle %u released twice; refused\n", handle);
    return;
  }
  releaseStorage(renderer.indexBuffers[handle].buffer);
  pushFree(renderer.freeIndexHandles, renderer.freeIndexHandleCount, handle, "index-buffer");
}

unsigned Renderer::getTextureID() {
  GLuint name = 0;
  glGenTextures(1, &name);
  return name;
}

// The size is ignored; the handle indexes the buffers list, which is separate from the
// vertex-input and index tables.
unsigned Renderer::createBuffer(unsigned) {
  GLuint name = 0;
  gli::glGenBuffers(1, &name);
  renderer.buffers.push_back(name);
  return unsigned(renderer.buffers.size() - 1);
}

unsigned Renderer::createVertexBuffer(unsigned size) { return createBuffer(size); }

unsigned Renderer::createIndexBuffer(unsigned count) {
  GLuint name = 0;
  gli::glGenBuffers(1, &name);
  renderer.indexBuffers.push_back({name, count});
  return unsigned(renderer.indexBuffers.size() - 1);
}

// Replaces the whole storage with floatCount floats, 4 bytes each.
void Renderer::sendVerticesToBuffer(unsigned handle, float* data, unsigned floatCount) {
  if (!validVertexHandle(handle)) {
    std::fprintf(stderr, "renderer: vertex-input handle %u out of range; refused\n", handle);
    return;
  }
  gli::glBindBuffer(GL_ARRAY_BUFFER, renderer.vertexInputs[handle].buffer);
  gli::glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(floatCount) * 4, data, GL_STATIC_DRAW);
}

void Renderer::sendDataToBuffer(unsigned handle, float* data, unsigned floatCount) {
  sendVerticesToBuffer(handle, data, floatCount);
}

void Renderer::sendIndicesToBuffer(unsigned handle, unsigned* data, unsigned count) {
  if (handle >= renderer.buffers.size()) {
    std::fprintf(stderr, "renderer: buffer handle %u out of range; refused\n", handle);
    return;
  }
  gli::glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, renderer.buffers[handle]);
  gli::glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(count) * 4, data, GL_STATIC_DRAW);
}

void Renderer::deleteBuffer(unsigned handle) {
  if (handle >= renderer.buffers.size()) {
    std::fprintf(stderr, "renderer: buffer handle %u out of range; refused\n", handle);
    return;
  }
  GLuint name = renderer.buffers[handle];
  gli::glDeleteBuffers(1, &name);
}

// Unlike deleteVertexInputBuffer, this pushes the handle without emptying its storage.
void Renderer::pushToFreeVertexHandleStack(unsigned handle) {
  if (!validVertexHandle(handle)) {
    std::fprintf(stderr, "renderer: vertex-input handle %u out of range; refused\n", handle);
    return;
  }
  pushFree(renderer.freeVertexHandles, renderer.freeVertexHandleCount, handle, "vertex-input");
}

// Drops the top handle without returning it, so that handle is never recycled.
void Renderer::popFromFreeVertexHandleStack() {
  if (renderer.freeVertexHandleCount == 0) {
    std::fprintf(stderr, "renderer: free vertex-input stack empty; nothing to drop\n");
    return;
  }
  --renderer.freeVertexHandleCount;
}

void Renderer::pushToFreeIndexHandleStack(unsigned handle) {
  if (!validIndexHandle(handle)) {
    std::fprintf(stderr, "renderer: index-buffer handle %u out of range; refused\n", handle);
    return;
  }
  pushFree(renderer.freeIndexHandles, renderer.freeIndexHandleCount, handle, "index-buffer");
}

// As for the vertex stack, the dropped handle is lost to reuse.
void Renderer::popFromFreeIndexHandleStack() {
  if (renderer.freeIndexHandleCount == 0) {
    std::fprintf(stderr, "renderer: free index-buffer stack empty; nothing to drop\n");
    return;
  }
  --renderer.freeIndexHandleCount;
}
