// The end of a whole game on OpenGL: the real Emberfold object, with its assets from the build tree, plays
// untouched at full speed with a fixed frame time until the rocket has left the screen, and the frame read
// back shows both French end texts, the saved count and the accents in the glyph shapes the font gives.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/game/GameWindowFixture.h"

using gametest::Frame;

namespace {

constexpr int W = gametest::GameWindowTest::W;
constexpr int H = gametest::GameWindowTest::H;

// One glyph quad of a laid-out line, in window pixels, with its rectangle in the atlas page.
struct Glyph {
  unsigned code;
  float x0, y0, x1, y1;
  float u0, v0, u1, v1;
};

// Lays the line out as the game does and places it with its box top at (left, top) in window pixels.
std::vector<Glyph> layOut(Emberfold& game, const std::vector<unsigned>& codes, float left, float top) {
  TextBuilder::TextBox box;
  box.maxWidth = W;
  box.top = 0;
  box.font = &game.bigFont;
  box.color = vec3f(1.0f, 1.0f, 1.0f);
  box.justification = 4;
  std::vector<MeshBuilder> meshes;
  TextBuilder::build(codes.data(), static_cast<unsigned>(codes.size()), box, meshes);
  std::vector<Glyph> glyphs;
  if (meshes.empty()) return glyphs;
  MeshBuilder& m = meshes[0];
  const unsigned stride = Mesh::vertexLayoutSizes[m.vertexInputDesc];
  for (unsigned q = 0; q * 4 + 3 < m.getVertexCount(); ++q) {
    Glyph g;
    g.code = q < codes.size() ? codes[q] : 0;
    g.x0 = g.y0 = 1e9f;
    g.x1 = g.y1 = -1e9f;
    for (unsigned k = 0; k < 4; ++k) {
      const float* p = &m.vertexData[(q * 4 + k) * stride];
      // Positions, then texture coordinates: the corner furthest down-left and up-right give both ranges.
      if (p[0] <= g.x0 && p[1] <= g.y0) {
        g.u0 = p[3];
        g.v0 = p[4];
      }
      if (p[0] >= g.x1 && p[1] >= g.y1) {
        g.u1 = p[3];
        g.v1 = p[4];
      }
      g.x0 = std::min(g.x0, p[0]);
      g.y0 = std::min(g.y0, p[1]);
      g.x1 = std::max(g.x1, p[0]);
      g.y1 = std::max(g.y1, p[1]);
    }
    g.x0 += left;
    g.x1 += left;
    g.y0 += top;
    g.y1 += top;
    glyphs.push_back(g);
  }
  return glyphs;
}

std::vector<unsigned> codesOf(const std::string& text) { return std::vector<unsigned>(text.begin(), text.end()); }

// The atlas coverage (0..255) under the window pixel (x, y) of a glyph.
int coverage(const FontInfo& font, const Glyph& g, int x, int y) {
  const FontInfo::PageImage& page = font.pageImages[0];
  const float u = g.u0 + (x + 0.5f - g.x0) / (g.x1 - g.x0) * (g.u1 - g.u0);
  const float v = g.v0 + (y + 0.5f - g.y0) / (g.y1 - g.y0) * (g.v1 - g.v0);
  int tx = static_cast<int>(u * page.width), ty = static_cast<int>(v * page.height);
  if (tx < 0 || ty < 0 || tx >= page.width || ty >= page.height) return 0;
  return page.pixels[static_cast<size_t>(ty) * page.width + tx];
}

struct Ink {
  int solid = 0;       // pixels the glyph covers fully (with their neighbours)
  int solidWhite = 0;  // of those, drawn white
  int clear = 0;       // pixels of the quad the glyph leaves uncovered (with their neighbours)
  int clearWhite = 0;
};

Ink inkOf(const FontInfo& font, const Glyph& g, const Frame& f) {
  Ink ink;
  for (int y = static_cast<int>(g.y0) + 1; y < static_cast<int>(g.y1) - 1; ++y)
    for (int x = static_cast<int>(g.x0) + 1; x < static_cast<int>(g.x1) - 1; ++x) {
      if (x < 1 || y < 1 || x >= W - 1 || y >= H - 1) continue;
      int least = 255, most = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          int c = coverage(font, g, x + dx, y + dy);
          least = std::min(least, c);
          most = std::max(most, c);
        }
      if (least >= 250) {
        ++ink.solid;
        if (f.white(x, y)) ++ink.solidWhite;
      } else if (most == 0) {
        ++ink.clear;
        if (f.white(x, y)) ++ink.clearWhite;
      }
    }
  return ink;
}

using EndScreenTest = gametest::GameWindowTest;

TEST_F(EndScreenTest, AWholeGameEndsWithTheSavedCountAndBothTexts) {
  const float dt = 0.033f;
  int frames = 0;
  // Fire reaches the pad by itself; four seconds of countdown and four of climbing follow. Every frame is
  // prepared; a crowd of a thousand takes long to draw in software, so only some frames are drawn until
  // the rocket takes off.
  for (; frames < 20000 && !(game->rocket.position.y > 20.0f); ++frames) {
    window.processEvents();
    game->prepare(dt);
    if (!game->gameOver && frames % 16 != 0) continue;
    Renderer::beginFrame();
    game->render();
    Renderer::endFrame();
    if (game->rocket.position.y <= 20.0f) Renderer::swapBuffers();
  }
  ASSERT_TRUE(game->rocket.position.y > 20.0f) << "no end after " << frames << " frames";
  // The first end-screen frame was drawn by the loop's last pass; draw one more for good measure.
  frame(dt);
  const Frame after = readBack();
  std::printf("game over after %d frames (%.1f s of game time), %u saved\n", frames, frames * dt, game->savedCount);

  ASSERT_GT(game->bigFont.pageCount, 0u);
  std::string savedText = "Vous avez sauve " + std::to_string(game->savedCount) + " personnes";
  std::vector<unsigned> saved = codesOf(savedText);
  saved[14] = 0xE9;
  std::vector<unsigned> retry = codesOf("Appuyez sur Espace pour reessayer");
  retry[25] = 0xE9;
  const float left = W * 0.5f - 300.0f, top = H * 0.5f - 25.0f;
  std::vector<Glyph> lines[2] = {layOut(*game, saved, left, top), layOut(*game, retry, left, top - 50.0f)};
  ASSERT_EQ(lines[0].size(), saved.size());
  ASSERT_EQ(lines[1].size(), retry.size());

  // Every printed character is there in the font's shape: white where its glyph is solid, the map showing
  // through around it.
  for (int l = 0; l < 2; ++l) {
    for (size_t i = 0; i < lines[l].size(); ++i) {
      const Glyph& g = lines[l][i];
      if (g.code == ' ') continue;
      const Ink ink = inkOf(game->bigFont, g, after);
      const char shown = static_cast<char>(g.code < 128 ? g.code : '?');
      ASSERT_GT(ink.solid, 10) << "line " << l << " char " << i << " (" << shown << ")";
      EXPECT_GE(ink.solidWhite * 10, ink.solid * 9) << "line " << l << " char " << i << " (" << shown
                                                    << "): " << ink.solidWhite << " of " << ink.solid << " solid pixels white";
      EXPECT_LE(ink.clearWhite * 4, ink.clear) << "line " << l << " char " << i << " (" << shown << "): "
                                               << ink.clearWhite << " of " << ink.clear << " clear pixels white";
    }
  }

  // The accents: each é reaches above the e of the same line, and that part is inked.
  for (int l = 0; l < 2; ++l) {
    const std::vector<Glyph>& line = lines[l];
    const Glyph* plain = nullptr;
    const Glyph* accented = nullptr;
    for (const Glyph& g : line) {
      if (g.code == 'e' && plain == nullptr) plain = &g;
      if (g.code == 0xE9) accented = &g;
    }
    ASSERT_TRUE(plain != nullptr && accented != nullptr);
    ASSERT_GT(accented->y1, plain->y1 + 4.0f);
    int accentWhite = 0;
    for (int y = static_cast<int>(plain->y1) + 2; y < static_cast<int>(accented->y1); ++y)
      for (int x = static_cast<int>(accented->x0); x < static_cast<int>(accented->x1); ++x)
        if (after.white(x, y)) ++accentWhite;
    EXPECT_GT(accentWhite, 10) << "line " << l << ": no accent drawn over its é";
  }
}

}  // namespace
