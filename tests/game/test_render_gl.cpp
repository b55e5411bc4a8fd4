// The game's start-up and drawing on OpenGL under an X server: what init loads and declares, the first
// frame's glyph top-up, the heat and water veils by temperature, the flame phases, the gauges, the saved
// count on the rocket and a smaller viewport. Colours are read back from the frame at cell centres.
#include <cmath>
#include <string>

#include "tests/game/GameWindowFixture.h"

using gametest::Frame;
using gametest::GameWindowTest;

namespace {

struct RGB {
  float r, g, b;
};

RGB average(const Frame& f, int cx, int cy, int radius = 3) {
  RGB sum{0, 0, 0};
  int n = 0;
  for (int y = cy - radius; y <= cy + radius; ++y)
    for (int x = cx - radius; x <= cx + radius; ++x) {
      const unsigned char* p = f.at(x, y);
      sum.r += p[0];
      sum.g += p[1];
      sum.b += p[2];
      ++n;
    }
  return RGB{sum.r / n, sum.g / n, sum.b / n};
}

RGB mix(RGB under, RGB over, float a) {
  return RGB{under.r + (over.r - under.r) * a, under.g + (over.g - under.g) * a, under.b + (over.b - under.b) * a};
}

float distance(RGB a, RGB b) {
  return std::max({std::fabs(a.r - b.r), std::fabs(a.g - b.g), std::fabs(a.b - b.b)});
}

std::string show(RGB c) {
  return "(" + std::to_string(int(c.r)) + ", " + std::to_string(int(c.g)) + ", " + std::to_string(int(c.b)) + ")";
}

bool linked(const Shader& shader) {
  GLint status = GL_FALSE;
  auto getProgramiv = reinterpret_cast<PFNGLGETPROGRAMIVPROC>(SDL_GL_GetProcAddress("glGetProgramiv"));
  getProgramiv(shader.programRecord->program, GL_LINK_STATUS, &status);
  return status == GL_TRUE;
}

class GameRenderTest : public GameWindowTest {
 protected:
  // A quiet map: grass everywhere at rest, nobody about, no selection; the camera set by one prepare and
  // one frame drawn, since the backdrop goes with the projection of the frame before.
  void quietMap() {
    game->prepare(0.0f);
    for (int i = 0; i < Emberfold::CELL_COUNT; ++i) {
      game->tiles[i] = Emberfold::GRASS;
      game->temperatures[i] = Emberfold::RESTING_TEMPERATURE;
    }
    game->bonhommeCount = 0;
    game->burningBonhommeCount = 0;
    game->hoveredCell = -1;
    game->pressedCell = -1;
    draw();
  }
  void draw() {
    Renderer::beginFrame();
    game->render();
    Renderer::endFrame();
  }
  RGB cell(const Frame& f, int x, int y) { return average(f, pixelX(float(x)), pixelY(float(y))); }
};

TEST_F(GameRenderTest, InitLoadsEveryAssetAndPrimesBothFonts) {
  const Texture* textures[] = {&game->blackPixelTexture, &game->whitePixelTexture, &game->selectorTexture,
                               &game->bonhommeTextures[0], &game->bonhommeTextures[1], &game->armTexture,
                               &game->canadairTextures[0], &game->canadairTextures[1], &game->canadairTextures[2],
                               &game->canadairTextures[3], &game->rocketTexture, &game->smokeTexture};
  for (const Texture* t : textures) {
    EXPECT_NE(t->id, Texture::NONE);
    EXPECT_GT(t->width, 0);
  }
  for (const Texture& t : game->tileTextures) EXPECT_NE(t.id, Texture::NONE);
  for (const Texture& t : game->fireTextures) EXPECT_NE(t.id, Texture::NONE);
  for (auto& variant : game->burningTextures)
    for (const Texture& t : variant) EXPECT_NE(t.id, Texture::NONE);
  EXPECT_EQ(game->rocketTexture.height, 1024);
  EXPECT_EQ(game->quadBuilder.getVertexCount(), 4u);
  ASSERT_TRUE(Renderer::validIndexHandle(unsigned(game->quadMesh.indexHandle)));
  EXPECT_EQ(Renderer::renderer.indexBuffers[unsigned(game->quadMesh.indexHandle)].count, 6u);
  for (const Shader* s : {&game->tilesShader, &game->particleShader, &game->colorShader, &game->textShader,
                          &game->fixedTextShader})
    EXPECT_TRUE(linked(*s));
  EXPECT_TRUE(game->colorShader.uniformExists("color"));
  EXPECT_TRUE(game->particleShader.uniformExists("alpha"));
  EXPECT_TRUE(game->textShader.uniformExists("pos"));
  EXPECT_EQ(game->rocket.position, vec3f(14.0f, 0.75f, 0.0f));
  EXPECT_EQ(game->backdrop.texture, &game->blackPixelTexture);

  // The characters are asked for, not yet in any atlas.
  EXPECT_EQ(game->smallFont.pixelSize, 30u);
  EXPECT_EQ(game->bigFont.pixelSize, 50u);
  EXPECT_EQ(game->smallFont.missingGlyphs.size(), 10u);
  EXPECT_FALSE(game->bigFont.missingGlyphs.empty());
  EXPECT_EQ(game->smallFont.pageCount, 0u);
  EXPECT_EQ(game->bigFont.pageCount, 0u);

  // The first frame adds the digits it prints; the end texts' letters wait for the end screen.
  frame(0.014f);
  EXPECT_TRUE(game->smallFont.missingGlyphs.empty());
  EXPECT_GT(game->smallFont.pageCount, 0u);
  EXPECT_EQ(game->bigFont.pageCount, 0u);
}

TEST_F(GameRenderTest, HeatReddensAndWaterVeilsBlueByTemperature) {
  quietMap();
  struct Case {
    int32_t temperature;
    RGB veil;
    float alpha;
  };
  const RGB red{255, 0, 0}, blue{0, 0, 255};
  const Case cases[] = {
      {0, red, 0.0f},     {-1200, red, 0.0f},    {1, red, 1.0f / 1200}, {600, red, 0.5f},
      {1199, red, 0.999f}, {-1201, blue, 0.0003f}, {-1800, blue, 1.0f / 6}, {-2400, blue, 1.0f / 3},
  };
  const int n = sizeof cases / sizeof cases[0];
  for (int i = 0; i < n; ++i) game->temperatures[Emberfold::cellIndexOf(vec2i(2 + 2 * i, 6))] = cases[i].temperature;
  draw();
  const Frame f = readBack();
  const RGB grass = cell(f, 3, 6);
  for (int i = 0; i < n; ++i) {
    const RGB expected = mix(grass, cases[i].veil, cases[i].alpha);
    EXPECT_LE(distance(cell(f, 2 + 2 * i, 6), expected), 4.0f)
        << "temperature " << cases[i].temperature << ": " << show(cell(f, 2 + 2 * i, 6)) << " for " << show(expected);
  }
}

TEST_F(GameRenderTest, FlamesAdvanceTheirPhaseOnlyWhereACellBurns) {
  quietMap();
  const int burning = Emberfold::cellIndexOf(vec2i(4, 4)), resting = Emberfold::cellIndexOf(vec2i(6, 4));
  game->temperatures[burning] = Emberfold::IGNITION_TEMPERATURE;
  game->fireAnimationPhases[burning] = 2.9f;
  game->fireAnimationPhases[resting] = 1.5f;
  game->frameDt = 0.005f;
  draw();
  EXPECT_NEAR(game->fireAnimationPhases[burning], 2.96f, 1e-5f);
  EXPECT_EQ(game->fireAnimationPhases[resting], 1.5f);
  game->frameDt = 0.01f;
  draw();  // past 3: back to the first picture
  EXPECT_EQ(game->fireAnimationPhases[burning], 0.0f);
  game->fireAnimationPhases[burning] = 3.0f;
  game->frameDt = 0.0f;
  draw();  // exactly 3 stays, showing the last picture
  EXPECT_EQ(game->fireAnimationPhases[burning], 3.0f);
}

TEST_F(GameRenderTest, GaugesShowLoadsAndTheRefillDarkWhileFlying) {
  quietMap();
  game->canadairs[0].flying = true;
  game->canadairs[0].water = 2;
  game->canadairs[1].flying = false;
  game->canadairs[1].water = 0;
  game->canadairs[1].refillCounter = 125;  // half a load
  draw();
  const Frame f = readBack();
  const RGB dark{42, 82, 137}, light{79, 152, 255}, black{0, 0, 0};
  auto at = [&](float x, int k) { return average(f, pixelX(x), pixelY(11.0f - 0.25f * k), 2); };
  // Bar k starts at map x = 4 and is one unit long per load, the refill growing it smoothly.
  EXPECT_LE(distance(at(3.8f, 0), black), 2.0f) << show(at(3.8f, 0));
  EXPECT_LE(distance(at(4.2f, 0), dark), 2.0f) << show(at(4.2f, 0));
  EXPECT_LE(distance(at(5.8f, 0), dark), 2.0f) << show(at(5.8f, 0));
  EXPECT_LE(distance(at(6.2f, 0), black), 2.0f) << show(at(6.2f, 0));
  EXPECT_LE(distance(at(4.3f, 1), light), 2.0f) << show(at(4.3f, 1));
  EXPECT_LE(distance(at(4.7f, 1), black), 2.0f) << show(at(4.7f, 1));
  EXPECT_LE(distance(at(7.8f, 2), light), 2.0f) << show(at(7.8f, 2));  // still four loads
}

TEST_F(GameRenderTest, TheRocketCarriesTheSavedCountDigitByDigit) {
  quietMap();
  const unsigned counts[] = {0, 7, 1234};
  const unsigned digits[] = {1, 1, 4};
  for (int i = 0; i < 3; ++i) {
    game->savedCount = counts[i];
    draw();
    ASSERT_TRUE(Renderer::validIndexHandle(unsigned(game->scoreTextMesh.indexHandle)));
    EXPECT_EQ(Renderer::renderer.indexBuffers[unsigned(game->scoreTextMesh.indexHandle)].count, 6 * digits[i])
        << counts[i];
  }
  // Drawn in black on the rocket's white body, some pixels of the count are dark.
  const Frame f = readBack();
  int dark = 0;
  for (int y = pixelY(3.2f); y < pixelY(3.7f); ++y)
    for (int x = pixelX(13.5f); x < pixelX(14.5f); ++x) {
      const unsigned char* p = f.at(x, y);
      if (p[0] < 60 && p[1] < 60 && p[2] < 60) ++dark;
    }
  EXPECT_GT(dark, 30);
}

TEST_F(GameRenderTest, ASmallerWindowStretchesTheSameMap) {
  quietMap();
  game->onResize(800, 600);
  EXPECT_EQ(Renderer::renderer.viewport[2], 800);
  EXPECT_EQ(Renderer::renderer.viewport[3], 600);
  game->temperatures[Emberfold::cellIndexOf(vec2i(10, 5))] = -2400;
  draw();
  const Frame f = readBack();
  const RGB grass = average(f, pixelX(9, 800), pixelY(5, 600));
  const RGB wet = average(f, pixelX(10, 800), pixelY(5, 600));
  EXPECT_LE(distance(wet, mix(grass, RGB{0, 0, 255}, 1.0f / 3)), 4.0f) << show(wet);
  // The gauges keep their place in the strip above the map.
  EXPECT_LE(distance(average(f, pixelX(6, 800), pixelY(11, 600), 2), RGB{79, 152, 255}), 2.0f);
  // Nothing is drawn outside the viewport.
  const unsigned char* outside = f.at(1000, 650);
  EXPECT_EQ(outside[0] + outside[1] + outside[2], 3 * 255);  // the window's clear colour stays
}

}  // namespace
