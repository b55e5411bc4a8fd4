// Fixture for tests on the real OpenGL driver: a GLWindow with its context, the renderer initialised on
// it, pixel read-back from the back buffer, scratch files, and GL queries the engine itself never makes.
#pragma once
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/GLContext.h"
#include "platform/GLWindow.h"
#include "render/Renderer.h"
#include "render/Shader.h"
#include "render/Texture.h"
#include "render/gl/gli.h"
#include "tests/platform/TestApplication.h"

// One RGBA pixel read back, 0..255 a channel.
struct Pixel {
  int c[4];
  int operator[](int i) const { return c[i]; }
  bool operator==(const Pixel& o) const { return c[0] == o.c[0] && c[1] == o.c[1] && c[2] == o.c[2] && c[3] == o.c[3]; }
  bool operator!=(const Pixel& o) const { return !(*this == o); }
};

class GLTest : public testing::Test {
 protected:
  static constexpr int W = 320;
  static constexpr int H = 240;

  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X server (run under xvfb-run)";
    window.attachClientWindowEventHandler(&app.clientWindowEventHandler);
    ASSERT_TRUE(window.create(W, H, 32, GLWindow::WINDOWED));
    Renderer::renderer = Renderer();
    Renderer::renderer.window = &window;
    Renderer::viewPort(0, 0, W, H);
    ASSERT_TRUE(Renderer::init()) << Renderer::renderer.initError;
    char pattern[] = "/tmp/ef-gl-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    getBufferParameteriv = reinterpret_cast<PFNGLGETBUFFERPARAMETERIVPROC>(
        platformGLProcAddress("glGetBufferParameteriv"));
    getVertexAttribiv =
        reinterpret_cast<PFNGLGETVERTEXATTRIBIVPROC>(platformGLProcAddress("glGetVertexAttribiv"));
    getUniformfv = reinterpret_cast<PFNGLGETUNIFORMFVPROC>(platformGLProcAddress("glGetUniformfv"));
    getUniformiv = reinterpret_cast<PFNGLGETUNIFORMIVPROC>(platformGLProcAddress("glGetUniformiv"));
  }

  void TearDown() override {
    if (!dir.empty()) std::system(("rm -rf " + dir).c_str());
    if (window.glContext != nullptr) {
      SDL_GL_MakeCurrent(window.hwnd, nullptr);
      SDL_GL_DeleteContext(window.glContext);
    }
    // SDL's video stays up: shutting it down unloads the GL driver, whose leftovers LeakSanitizer then
    // cannot trace to a library it may ignore.
    if (window.hwnd != nullptr) SDL_DestroyWindow(window.hwnd);
  }

  // RGBA of the back buffer at (x, y), y counted from the bottom.
  Pixel pixel(int x, int y) {
    unsigned char p[4] = {};
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return Pixel{{p[0], p[1], p[2], p[3]}};
  }

  std::string path(const std::string& name) const { return dir + "/" + name; }
  void writeFile(const std::string& name, const std::string& bytes) const {
    std::ofstream(path(name), std::ios::binary) << bytes;
  }

  // Queries the engine never makes, for checking what it did.
 public:
  PFNGLGETBUFFERPARAMETERIVPROC getBufferParameteriv = nullptr;
  PFNGLGETVERTEXATTRIBIVPROC getVertexAttribiv = nullptr;
  PFNGLGETUNIFORMFVPROC getUniformfv = nullptr;
  PFNGLGETUNIFORMIVPROC getUniformiv = nullptr;

 protected:
  TestApplication app;
  GLWindow window;
  std::string dir;
};

// Within `tolerance` on every channel.
inline bool closeTo(const Pixel& a, const Pixel& b, int tolerance = 2) {
  for (int i = 0; i < 4; ++i)
    if (std::abs(a[i] - b[i]) > tolerance) return false;
  return true;
}

inline std::ostream& operator<<(std::ostream& o, const Pixel& p) {
  return o << "(" << p[0] << ", " << p[1] << ", " << p[2] << ", " << p[3] << ")";
}
