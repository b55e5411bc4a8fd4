// Set-up of the game tests that draw: the real Emberfold object in a 1280 x 720 OpenGL window, its assets
// read from the build tree's data/Emberfold, fixed seeds and no keys held, and read-back of what it drew.
#pragma once
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "game/Emberfold.h"
#include "platform/GLWindow.h"
#include "platform/InputManager.h"
#include "render/Renderer.h"
#include "render/gl/gli.h"

namespace gametest {

inline bool noKeysHeld(unsigned char) { return false; }
inline unsigned windowSeed() { return 4242u; }

// A frame read back from the back buffer, RGBA, bottom row first.
struct Frame {
  int width = 0, height = 0;
  std::vector<unsigned char> rgba;
  const unsigned char* at(int x, int y) const { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
  bool white(int x, int y) const {
    const unsigned char* p = at(x, y);
    return p[0] >= 200 && p[1] >= 200 && p[2] >= 200;
  }
};

class GameWindowTest : public testing::Test {
 public:
  static constexpr int W = 1280;
  static constexpr int H = 720;

 protected:
  GLWindow window;
  std::unique_ptr<Emberfold> game;

  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X server (run under xvfb-run)";
    // The build lays out data/Emberfold beside the tests: without the shaders the set-up is broken, not absent.
    ASSERT_EQ(access("data/Emberfold/tiles.vert", R_OK), 0) << "no shaders in data/Emberfold: run from the build tree";
    Emberfold::randomSeedSource = windowSeed;
    inputManager = InputManager();
    inputManager.keyHeld = noKeysHeld;
    game = std::make_unique<Emberfold>();
    window.attachClientWindowEventHandler(&game->clientWindowEventHandler);
    ASSERT_TRUE(window.create(W, H, 32, GLWindow::WINDOWED));
    Renderer::renderer = Renderer();
    Renderer::renderer.window = &window;
    Renderer::viewPort(0, 0, W, H);
    ASSERT_TRUE(Renderer::init()) << Renderer::renderer.initError;
    ASSERT_TRUE(game->init());
    game->onResize(W, H);
  }

  void TearDown() override {
    // The game's textures and buffers go while their context is still current.
    game.reset();
    if (window.glContext != nullptr) {
      SDL_GL_MakeCurrent(window.hwnd, nullptr);
      SDL_GL_DeleteContext(window.glContext);
    }
    // SDL's video stays up: quitting it unloads the GL driver, whose leftovers leak checks cannot name.
    if (window.hwnd != nullptr) SDL_DestroyWindow(window.hwnd);
  }

  // One frame as the frame loop draws it.
  void frame(float dt) {
    game->prepare(dt);
    Renderer::beginFrame();
    game->render();
    Renderer::endFrame();
  }

  Frame readBack() const {
    Frame f;
    f.width = W;
    f.height = H;
    f.rgba.resize(static_cast<size_t>(W) * H * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, f.rgba.data());
    return f;
  }

  // The window pixel (from the bottom) of map point (x, y) in a viewport of w x h.
  static int pixelX(float x, int w = W) { return static_cast<int>((x + 0.5f) / 21.0f * w); }
  static int pixelY(float y, int h = H) { return static_cast<int>((y + 0.5f) / Emberfold::VIEW_HEIGHT * h); }
};

}  // namespace gametest
