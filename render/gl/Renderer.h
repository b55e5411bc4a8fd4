// The OpenGL renderer: fixed render state, viewport, clearing and presenting, and every vertex and index
// buffer behind small integer handles that are recycled through two free stacks. One global instance,
// Renderer::renderer; the operations are static and work on it. Misused handles are refused with one line
// on standard error instead of touching memory outside the tables.
#pragma once
#include <cstdint>
#include <vector>

#include "mesh/Mesh.h"

class GLWindow;

class Renderer {
 public:
  struct VertexInput {
    unsigned buffer;                // GPU buffer name
    Mesh::VertexInputDesc layout;   // vertex layout of its contents
    int32_t fieldCount;             // Mesh::vertexLayoutFieldCount of the layout
  };
  struct IndexBufferHandle {
    unsigned buffer;  // GPU buffer name
    unsigned count;   // number of 32-bit indices
  };

  static constexpr unsigned FREE_STACK_CAPACITY = 1024;
  // What a creation returns when it cannot make a handle (an invalid layout).
  static constexpr unsigned INVALID_HANDLE = 0xFFFFFFFFu;

  // GPU buffer names made by createBuffer and createVertexBuffer; a handle indexes it.
  std::vector<unsigned> buffers;
  // (0, 0, width, height) of the last viewPort.
  int32_t viewport[4] = {0, 0, 0, 0};
  std::vector<VertexInput> vertexInputs;
  std::vector<IndexBufferHandle> indexBuffers;
  unsigned freeVertexHandles[FREE_STACK_CAPACITY] = {};
  uint32_t freeVertexHandleCount = 0;
  unsigned freeIndexHandles[FREE_STACK_CAPACITY] = {};
  uint32_t freeIndexHandleCount = 0;
  // The window presented by swapBuffers; set by the entry point once the window exists.
  GLWindow* window = nullptr;
  // The driver's largest texture side, read by init.
  int32_t maxTextureSize = 0;
  // Why the last init failed, in words for the user (the entry point's message box); empty otherwise.
  char initError[1024] = {};

  static Renderer renderer;

  // Resolves the GL entry points, then sets the fixed state: depth test (less or equal), back-face
  // culling, blending by source alpha, clear colour white, texture unit 0, swap interval 1. When the
  // driver lacks an entry point the engine calls, touches no GL state and returns false, with initError
  // and one line on standard error naming every missing one.
  static bool init();
  // GPU viewport (x, y, width, height); records viewport = (0, 0, width, height).
  static void viewPort(int x, int y, int width, int height);
  // Colour to white and depth to 1.
  static void clear();
  static void clearDepth();
  static void enableDepthTest(bool on);
  static void enableDepthMask(bool on);
  // Alpha blending (source alpha over what is there) is on from init; off, each draw writes its colour as
  // it is, which spares reading the target back for pictures known to be opaque.
  static void enableBlending(bool on);
  static void beginFrame() {}
  static void endFrame() {}
  // Presents the window's back buffer.
  static void swapBuffers();

  // A vertex-input handle whose buffer holds vertexCount vertices of the layout copied from data.
  // A released handle is reused first, its buffer name included.
  static unsigned createVertexInputBuffer(unsigned vertexCount, float* data, Mesh::VertexInputDesc layout);
  // An index-buffer handle whose buffer holds count 32-bit indices; released handles are reused first.
  static unsigned createIndexBuffer(unsigned count, unsigned* indices);
  // Empties the buffer and puts the handle on the free stack; the buffer name stays for reuse.
  static void deleteVertexInputBuffer(unsigned handle);
  static void deleteIndexBuffer(unsigned handle);
  // One new GPU texture name.
  static unsigned getTextureID();

  // Kept for other programs of the engine; the game does not use them.
  static unsigned createBuffer(unsigned size);
  static unsigned createVertexBuffer(unsigned size);
  static unsigned createIndexBuffer(unsigned count);
  static void sendVerticesToBuffer(unsigned handle, float* data, unsigned floatCount);
  static void sendDataToBuffer(unsigned handle, float* data, unsigned floatCount);
  static void sendIndicesToBuffer(unsigned handle, unsigned* data, unsigned count);
  static void deleteBuffer(unsigned handle);
  static unsigned getUniformID() { return 0; }
  static void pushToFreeVertexHandleStack(unsigned handle);
  static void popFromFreeVertexHandleStack();
  static void pushToFreeIndexHandleStack(unsigned handle);
  static void popFromFreeIndexHandleStack();

  // Handle checks for the shaders' draws: true when the handle names a record.
  static bool validVertexHandle(unsigned handle);
  static bool validIndexHandle(unsigned handle);
};
