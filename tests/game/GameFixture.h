// Shared set-up of the game tests: a real Emberfold object, built and reset headless, with scripted keys
// and mouse, fixed seeds, and helpers to read and write cells and to drive steps and frames.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "game/Emberfold.h"
#include "platform/InputManager.h"

namespace gametest {

inline std::set<unsigned char>& heldKeys() {
  static std::set<unsigned char> keys;
  return keys;
}
inline bool scriptedKeyHeld(unsigned char vk) { return heldKeys().count(vk) != 0; }
inline unsigned fixedSeed() { return 12345u; }

constexpr float WINDOW_W = 1280.0f;
constexpr float WINDOW_H = 720.0f;

// The pixel (y from the bottom edge, as the window reports it) under the map point (x, y); the drawn cell
// (x, y) spans x - 0.5 .. x + 0.5.
inline vec2f pixelOfPoint(float x, float y) {
  return vec2f((x + 0.5f) / 21.0f * WINDOW_W, (y + 0.5f) / Emberfold::VIEW_HEIGHT * WINDOW_H);
}
// A pixel well inside the drawn cell (x, y). Off the quad's diagonal: a ray exactly along the edge the two
// triangles share can slip between them by rounding.
inline vec2f pixelOfCell(float x, float y) { return pixelOfPoint(x - 0.2f, y + 0.15f); }

class GameTest : public ::testing::Test {
 protected:
  std::unique_ptr<Emberfold> game;

  void SetUp() override {
    Emberfold::randomSeedSource = fixedSeed;
    heldKeys().clear();
    inputManager = InputManager();
    inputManager.keyHeld = scriptedKeyHeld;
    game = std::make_unique<Emberfold>();
    // The size the window reports; set directly so no viewport is touched.
    game->windowWidth = WINDOW_W;
    game->windowHeight = WINDOW_H;
    game->reset();
  }

  static int idx(int x, int y) { return y * Emberfold::MAP_WIDTH + x; }
  int32_t& temp(int x, int y) { return game->temperatures[idx(x, y)]; }
  Emberfold::TileType& tile(int x, int y) { return game->tiles[idx(x, y)]; }

  void steps(int n) {
    for (int i = 0; i < n; ++i) game->runStep();
  }
  void fillMap(Emberfold::TileType kind, int32_t temperature) {
    for (int i = 0; i < Emberfold::CELL_COUNT; ++i) {
      game->tiles[i] = kind;
      game->temperatures[i] = temperature;
    }
  }
  void setSpace(bool down) {
    if (down)
      heldKeys().insert(VK_KEY_SPACE);
    else
      heldKeys().erase(VK_KEY_SPACE);
  }
  void setMouse(bool down, vec2f pixel) {
    inputManager.raw.mouseLeft = down;
    inputManager.raw.mousePosition = pixel;
  }
  void mouseOnCell(bool down, int x, int y) { setMouse(down, pixelOfCell(float(x), float(y))); }
};

}  // namespace gametest
