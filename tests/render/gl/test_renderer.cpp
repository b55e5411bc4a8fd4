// Renderer on the real driver: the fixed state, the driver it runs on, a driver lacking an entry point the
// engine calls, viewport, clearing, and the handle tables with their free stacks, including the misuse
// they refuse.
#include <iostream>
#include <string>
#include <vector>

#include "tests/render/gl/GLTestFixture.h"

namespace {

// Binds the buffer to GL_ARRAY_BUFFER and leaves it bound, then asks the driver for its size in
// bytes; -1 comes back if the query writes nothing.
int bufferSize(GLTest& t, unsigned buffer) {
  GLint size = -1;
  gli::glBindBuffer(GL_ARRAY_BUFFER, buffer);
  t.getBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
  return size;
}

// Counts newline characters, so a message without a trailing newline counts as zero lines; the
// refusal tests use this to require exactly one printed line per misuse.
int lineCount(const std::string& s) { return int(std::count(s.begin(), s.end(), '\n')); }

using RendererTest = GLTest;

TEST_F(RendererTest, InitSetsTheFixedStateOnTheDriver) {
  const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  ASSERT_NE(version, nullptr);
  std::cout << "GL_VERSION: " << version << "\nGL_RENDERER: " << renderer << "\n";
  RecordProperty("GL_VERSION", version);
  RecordProperty("GL_RENDERER", renderer);

  EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
  EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
  EXPECT_TRUE(glIsEnabled(GL_BLEND));
  GLint v = 0;
  glGetIntegerv(GL_DEPTH_FUNC, &v);
  EXPECT_EQ(v, GL_LEQUAL);
  glGetIntegerv(GL_CULL_FACE_MODE, &v);
  EXPECT_EQ(v, GL_BACK);
  glGetIntegerv(GL_FRONT_FACE, &v);
  EXPECT_EQ(v, GL_CCW);
  glGetIntegerv(GL_BLEND_SRC, &v);
  EXPECT_EQ(v, GL_SRC_ALPHA);
  glGetIntegerv(GL_BLEND_DST, &v);
  EXPECT_EQ(v, GL_ONE_MINUS_SRC_ALPHA);
  glGetIntegerv(GL_ACTIVE_TEXTURE, &v);
  EXPECT_EQ(v, GL_TEXTURE0);
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &v);
  EXPECT_EQ(Renderer::renderer.maxTextureSize, v);
  EXPECT_GE(v, 256);
  EXPECT_EQ(Shader::bound, nullptr);
  for (Texture* t : Texture::bound) EXPECT_EQ(t, nullptr);
  EXPECT_EQ(gli::entryPointCount, 58u);  // the GL functions; the swap interval comes from the platform
  EXPECT_NE(gli::glVertexAttribIPointer, nullptr);

  // The clear fills colour with white and depth with 1.0, the far end, so under the less-or-equal
  // depth test the first draw at any depth still passes.
  Renderer::clear();
  EXPECT_EQ(pixel(0, 0), (Pixel{{255, 255, 255, 255}}));
  EXPECT_EQ(pixel(W - 1, H - 1), (Pixel{{255, 255, 255, 255}}));
  GLfloat depth = 0;
  glReadPixels(5, 5, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
  EXPECT_EQ(depth, 1.0f);
  Renderer::swapBuffers();
}

// The real driver's lookup with some names hidden, as a driver without those functions would answer.
std::vector<std::string> hiddenEntryPoints;
// Scans the hidden list first and answers null for any name in it; every other name goes to the
// platform's real lookup.
void* lookupHiding(const char* name) {
  for (const std::string& h : hiddenEntryPoints)
    if (h == name) return nullptr;
  return platformGLProcAddress(name);
}

// Puts the hiding lookup in place for one scope, whatever the scope's outcome.
struct HidingLookup {
  // Fills the shared list that lookupHiding reads, then installs it; the destructor puts the
  // platform lookup back, even when a failed ASSERT leaves the scope early.
  explicit HidingLookup(std::vector<std::string> names) {
    hiddenEntryPoints = std::move(names);
    gli::procAddress = lookupHiding;
  }
  ~HidingLookup() {
    gli::procAddress = platformGLProcAddress;
    hiddenEntryPoints.clear();
  }
};

TEST_F(RendererTest, InitRefusesADriverLackingAnEntryPointTheEngineCallsAndNamesIt) {
  struct Case {
    std::vector<std::string> hidden;
    std::vector<std::string> missing;  // what init must report, in the list's order; empty: init succeeds
  };
  // The second case shows that init reports only the functions the engine needs, in its own
  // checking order (glCreateShader before glGenerateMipmap), not in the order they were hidden;
  // glDrawBuffers drops out.
  const Case cases[] = {
      // Joint indices of the skinned layouts go through the integer attribute pointer.
      {{"glVertexAttribIPointer"}, {"glVertexAttribIPointer"}},
      {{"glGenerateMipmap", "glDrawBuffers", "glCreateShader"}, {"glCreateShader", "glGenerateMipmap"}},
      // Kept for other programs; the engine never calls them.
      {{"glDrawBuffers", "glGetInteger64v"}, {}},
  };
  for (const Case& c : cases) {
    // Labels any failure inside this iteration with the first hidden name.
    SCOPED_TRACE(c.hidden.front());
    // A refused init sets no state: depth test stays as it was left.
    glDisable(GL_DEPTH_TEST);
    testing::internal::CaptureStderr();
    bool ok;
    {
      // The inner scope restores the real lookup as soon as init returns, before stderr is read or
      // anything is checked.
      HidingLookup hide(c.hidden);
      ok = Renderer::init();
    }
    std::string err = testing::internal::GetCapturedStderr();
    // Copies the first missingCount entries of the engine's array of missing names so the whole
    // list compares in one step.
    std::vector<std::string> missing(gli::missing, gli::missing + gli::missingCount);
    EXPECT_EQ(missing, c.missing);
    if (c.missing.empty()) {
      EXPECT_TRUE(ok);
      EXPECT_EQ(err, "");
      EXPECT_STREQ(Renderer::renderer.initError, "");
      EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
      continue;
    }
    EXPECT_FALSE(ok);
    // Joins the expected names with ", ": for {"glCreateShader", "glGenerateMipmap"} the message
    // ends in "lacks glCreateShader, glGenerateMipmap".
    std::string names = c.missing[0];
    for (size_t i = 1; i < c.missing.size(); ++i) names += ", " + c.missing[i];
    const std::string message = "Unable to initialize OpenGL: the driver lacks " + names;
    EXPECT_EQ(Renderer::renderer.initError, message);
    EXPECT_EQ(err, "renderer: " + message + "\n");
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
  }
  // The real lookup again finds everything.
  EXPECT_TRUE(Renderer::init());
  // A successful init with the real lookup must empty the missing list and the error text left by
  // the refused cases, so later tests start clean.
  EXPECT_EQ(gli::missingCount, 0u);
  EXPECT_STREQ(Renderer::renderer.initError, "");
}

// The driver gets the offset (10, 20), but the renderer records the origin as 0, 0 while keeping
// the width and height.
TEST_F(RendererTest, ViewPortMovesTheGpuOriginButRecordsZero) {
  Renderer::viewPort(10, 20, 300, 200);
  GLint vp[4];
  glGetIntegerv(GL_VIEWPORT, vp);
  EXPECT_EQ(vp[0], 10);
  EXPECT_EQ(vp[1], 20);
  EXPECT_EQ(vp[2], 300);
  EXPECT_EQ(vp[3], 200);
  const int32_t expected[4] = {0, 0, 300, 200};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Renderer::renderer.viewport[i], expected[i]);
}

TEST_F(RendererTest, HandlesComeBackLastReleasedFirstWithTheirBuffers) {
  float vertices[3 * 11] = {};
  // Each POS_UV_COLOR_NORMAL vertex takes 11 floats, so three vertices give 33 floats, the 132
  // bytes checked below.
  unsigned a = Renderer::createVertexInputBuffer(3, vertices, Mesh::POS_UV_COLOR_NORMAL);
  unsigned b = Renderer::createVertexInputBuffer(3, vertices, Mesh::POS_UV_COLOR_NORMAL);
  ASSERT_EQ(a, 0u);
  ASSERT_EQ(b, 1u);
  unsigned bufferA = Renderer::renderer.vertexInputs[a].buffer;
  unsigned bufferB = Renderer::renderer.vertexInputs[b].buffer;
  EXPECT_NE(bufferA, bufferB);
  EXPECT_EQ(bufferSize(*this, bufferA), 3 * 11 * 4);

  // Deleting empties the buffer's storage (size 0) but keeps its name, and pushes the handle on
  // the free stack: a first, then b, so b ends up on top.
  Renderer::deleteVertexInputBuffer(a);
  Renderer::deleteVertexInputBuffer(b);
  EXPECT_EQ(bufferSize(*this, bufferA), 0);
  EXPECT_EQ(Renderer::renderer.freeVertexHandleCount, 2u);

  // The next two creations return B, then A; each keeps its buffer name and takes the new layout.
  unsigned first = Renderer::createVertexInputBuffer(2, vertices, Mesh::POS_UV);
  // A POS_UV vertex is 5 floats, so the two vertices that reuse b's buffer fill 2 * 5 * 4 = 40
  // bytes.
  unsigned second = Renderer::createVertexInputBuffer(1, vertices, Mesh::POS_UV_COLOR_NORMAL_SKIN);
  EXPECT_EQ(first, b);
  EXPECT_EQ(second, a);
  EXPECT_EQ(Renderer::renderer.vertexInputs[b].buffer, bufferB);
  EXPECT_EQ(Renderer::renderer.vertexInputs[b].layout, Mesh::POS_UV);
  EXPECT_EQ(Renderer::renderer.vertexInputs[b].fieldCount, 2);
  EXPECT_EQ(Renderer::renderer.vertexInputs[a].fieldCount, 6);
  EXPECT_EQ(bufferSize(*this, bufferB), 2 * 5 * 4);
  // With the free stack drained, a new creation appends to the table, giving handle 2 and a table
  // of three.
  EXPECT_EQ(Renderer::createVertexInputBuffer(1, vertices, Mesh::POS), 2u);
  EXPECT_EQ(Renderer::renderer.vertexInputs.size(), 3u);

  // Index buffers recycle the same way; a count of 0 gives a valid handle with an empty buffer.
  unsigned indices[6] = {0, 1, 2, 0, 2, 3};
  unsigned i0 = Renderer::createIndexBuffer(6, indices);
  // A count of zero with a null pointer is accepted and still takes the next table slot.
  unsigned empty = Renderer::createIndexBuffer(0, nullptr);
  EXPECT_EQ(empty, i0 + 1);
  EXPECT_EQ(Renderer::renderer.indexBuffers[empty].count, 0u);
  EXPECT_EQ(bufferSize(*this, Renderer::renderer.indexBuffers[empty].buffer), 0);
  unsigned name0 = Renderer::renderer.indexBuffers[i0].buffer;
  Renderer::deleteIndexBuffer(i0);
  // The recycled index handle keeps its buffer name and only its count changes, here from 6 to 3.
  EXPECT_EQ(Renderer::createIndexBuffer(3, indices), i0);
  EXPECT_EQ(Renderer::renderer.indexBuffers[i0].buffer, name0);
  EXPECT_EQ(Renderer::renderer.indexBuffers[i0].count, 3u);
}

TEST_F(RendererTest, MisusedHandlesAreRefusedWithOneLine) {
  float vertices[11] = {};
  unsigned h = Renderer::createVertexInputBuffer(1, vertices, Mesh::POS_UV_COLOR_NORMAL);
  unsigned ih = Renderer::createIndexBuffer(0, nullptr);

  struct Case {
    const char* what;
    void (*misuse)(unsigned h, unsigned ih);
    const char* says;
  } cases[] = {
      {"vertex handle out of range", [](unsigned, unsigned) { Renderer::deleteVertexInputBuffer(99); }, "out of range"},
      {"index handle out of range", [](unsigned, unsigned) { Renderer::deleteIndexBuffer(0xFFFFFFFFu); }, "out of range"},
      {"vertex handle released twice",
       [](unsigned h, unsigned) {
         Renderer::deleteVertexInputBuffer(h);
         Renderer::deleteVertexInputBuffer(h);
       },
       "released twice"},
      {"index handle released twice",
       [](unsigned, unsigned ih) {
         Renderer::deleteIndexBuffer(ih);
         Renderer::deleteIndexBuffer(ih);
       },
       "released twice"},
      {"layout that does not exist",
       [](unsigned, unsigned) {
         // An unknown layout is refused with INVALID_HANDLE instead of a table entry.
         EXPECT_EQ(Renderer::createVertexInputBuffer(1, nullptr, Mesh::VertexInputDesc(6)), Renderer::INVALID_HANDLE);
       },
       "does not exist"},
      {"pop from an empty stack",
       [](unsigned, unsigned) {
         // Forcing the count to zero makes the pop find an empty stack; it also throws away the
         // index handle the previous case released.
         Renderer::renderer.freeIndexHandleCount = 0;
         Renderer::popFromFreeIndexHandleStack();
       },
       "empty"},
      {"buffer handle out of range", [](unsigned, unsigned) { Renderer::sendIndicesToBuffer(5, nullptr, 0); },
       "out of range"},
  };
  // Each case must print exactly one line, and that line must contain the case's phrase.
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    c.misuse(h, ih);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(lineCount(err), 1) << c.what << ": " << err;
    EXPECT_NE(err.find(c.says), std::string::npos) << c.what << ": " << err;
  }
  // Only the first release of h reached the vertex free stack; the second release and the
  // out-of-range delete added nothing, and the table never grew.
  EXPECT_EQ(Renderer::renderer.freeVertexHandleCount, 1u);
  EXPECT_EQ(Renderer::renderer.vertexInputs.size(), 1u);
}

TEST_F(RendererTest, MoreThan1024ReleasedHandlesOverflowNothing) {
  // Three more handles than the stack can hold, so three releases must overflow.
  const unsigned n = Renderer::FREE_STACK_CAPACITY + 3;
  for (unsigned i = 0; i < n; ++i) Renderer::createVertexInputBuffer(0, nullptr, Mesh::POS);
  testing::internal::CaptureStderr();
  // The last three deletes find the stack full, each prints one line, and handles n - 3 to n - 1
  // are dropped instead of being stored.
  for (unsigned i = 0; i < n; ++i) Renderer::deleteVertexInputBuffer(i);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(lineCount(err), 3) << err;
  EXPECT_NE(err.find("stack full"), std::string::npos);
  EXPECT_EQ(Renderer::renderer.freeVertexHandleCount, Renderer::FREE_STACK_CAPACITY);
  // The stack gives back what it holds, last first; the handles it could not keep are never reused.
  EXPECT_EQ(Renderer::createVertexInputBuffer(0, nullptr, Mesh::POS), Renderer::FREE_STACK_CAPACITY - 1);
  // Takes back the rest of the stored handles until the stack is empty.
  for (unsigned i = 1; i < Renderer::FREE_STACK_CAPACITY; ++i) Renderer::createVertexInputBuffer(0, nullptr, Mesh::POS);
  // The table already holds n entries, so the next handle is n; the three dropped handles are
  // skipped for good.
  EXPECT_EQ(Renderer::createVertexInputBuffer(0, nullptr, Mesh::POS), n);
}

}  // namespace
