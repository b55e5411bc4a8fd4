// Where the game's drawing puts each sprite, read from the draws themselves (DrawRecorder.h) on OpenGL
// under an X server: the water gauges, the selection and the hover highlight, the arms at the shoulders,
// the bombers between cells, the smoke about the rocket, and the end texts with their accented letters.
#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tests/game/DrawRecorder.h"
#include "tests/game/GameWindowFixture.h"

using gametest::Draw;
using gametest::DrawRecorder;
using gametest::Frame;
using gametest::GameWindowTest;

namespace {

constexpr float NEAR = 1e-4f;

class GameDrawTest : public GameWindowTest {
 protected:
  void SetUp() override {
    GameWindowTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // A quiet map: grass at rest everywhere, nobody about, no selection, the camera set.
    game->prepare(0.0f);
    for (int i = 0; i < Emberfold::CELL_COUNT; ++i) {
      game->tiles[i] = Emberfold::GRASS;
      game->temperatures[i] = Emberfold::RESTING_TEMPERATURE;
    }
    game->bonhommeCount = 0;
    game->burningBonhommeCount = 0;
    game->hoveredCell = -1;
    game->pressedCell = -1;
    game->frameDt = 0.0f;
    game->stepAccumulator = 0.0f;
  }

  // Draws one frame from the present state and returns what it drew.
  std::vector<Draw> drawFrame() {
    DrawRecorder recorder(game->gameWorld);
    Renderer::beginFrame();
    game->render();
    Renderer::endFrame();
    return recorder.draws;
  }
  static std::vector<Draw> only(const std::vector<Draw>& draws, const Texture* texture) {
    std::vector<Draw> out;
    for (const Draw& d : draws)
      if (d.texture == texture) out.push_back(d);
    return out;
  }
  static std::vector<Draw> only(const std::vector<Draw>& draws, const Shader* shader) {
    std::vector<Draw> out;
    for (const Draw& d : draws)
      if (d.shader == shader) out.push_back(d);
    return out;
  }
};

// The point (u, v) of the drawn quad lands on (x, y) of the map.
void expectAt(const Draw& d, float u, float v, float x, float y) {
  const vec2f p = d.at(u, v);
  EXPECT_NEAR(p.x, x, NEAR) << "x of the quad's point (" << u << ", " << v << ")";
  EXPECT_NEAR(p.y, y, NEAR) << "y of the quad's point (" << u << ", " << v << ")";
}

TEST_F(GameDrawTest, GaugesGrowWithTheRefillAndDarkenWhileFlying) {
  struct Case {
    uint32_t water, refill;
    bool flying;
  };
  const Case frames[2][4] = {
      {{0, 0, false}, {0, 1, false}, {2, 125, false}, {3, 249, false}},
      {{4, 0, true}, {1, 200, true}, {0, 125, false}, {4, 0, false}},
  };
  for (const auto& cases : frames) {
    for (int k = 0; k < 4; ++k) {
      game->canadairs[k].water = cases[k].water;
      game->canadairs[k].refillCounter = cases[k].refill;
      game->canadairs[k].flying = cases[k].flying;
    }
    const std::vector<Draw> gauges = only(only(drawFrame(), &game->colorShader), &game->whitePixelTexture);
    ASSERT_EQ(gauges.size(), 4u);
    for (int k = 0; k < 4; ++k) {
      SCOPED_TRACE(testing::Message() << "bomber " << k << ": " << cases[k].water << " loads, refill "
                                      << cases[k].refill << (cases[k].flying ? ", flying" : ""));
      const Draw& g = gauges[k];
      // One unit of length per load, and the load being refilled grows smoothly from the left end.
      EXPECT_NEAR(g.width(), cases[k].water + cases[k].refill / 250.0f, 1e-5f);
      EXPECT_NEAR(g.height(), 0.22f, 1e-6f);
      expectAt(g, 0.0f, 0.5f, 4.0f, 11.0f - 0.25f * k);
      const float dark[4] = {42 / 255.0f, 82 / 255.0f, 137 / 255.0f, 1.0f};
      const float light[4] = {79 / 255.0f, 152 / 255.0f, 1.0f, 1.0f};
      for (int i = 0; i < 4; ++i) EXPECT_NEAR(g.color[i], (cases[k].flying ? dark : light)[i], 1e-6f);
    }
  }
}

TEST_F(GameDrawTest, TheSelectionIsDrawnWhileTheButtonIsHeldAndTheHoverOnlyWithout) {
  auto selectorCells = [&]() {
    std::vector<vec2i> cells;
    for (const Draw& d : only(drawFrame(), &game->selectorTexture)) {
      const vec2f c = d.at(0.5f, 0.5f);
      cells.push_back(vec2i(int(std::lround(c.x)), int(std::lround(c.y))));
      EXPECT_NEAR(d.width(), 1.0f, 1e-5f);
    }
    return cells;
  };
  auto mouseOn = [&](bool down, float x, float y) {
    inputManager.raw.mouseLeft = down;
    inputManager.raw.mousePosition = vec2f((x + 0.3f) / 21.0f * W, (y + 0.65f) / Emberfold::VIEW_HEIGHT * H);
    game->prepare(0.0f);
  };
  // Pressed and dragged with the button held: the marked line, x outer and y inner, and nothing under the
  // cursor, which has moved off the line.
  struct Case {
    vec2i press, drag, cursor;
    std::vector<vec2i> drawn;
  } cases[] = {
      {{3, 4}, {6, 4}, {6, 7}, {{3, 4}, {4, 4}, {5, 4}, {6, 4}}},
      {{8, 7}, {8, 5}, {11, 5}, {{8, 5}, {8, 6}, {8, 7}}},
      {{10, 3}, {8, 3}, {8, 6}, {{8, 3}, {9, 3}, {10, 3}}},
      {{12, 2}, {12, 2}, {15, 6}, {{12, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "press " << c.press.x << "," << c.press.y);
    mouseOn(true, float(c.press.x), float(c.press.y));
    mouseOn(true, float(c.drag.x), float(c.drag.y));
    mouseOn(true, float(c.cursor.x), float(c.cursor.y));
    EXPECT_EQ(selectorCells(), c.drawn);
    mouseOn(false, float(c.cursor.x), float(c.cursor.y));  // the release sends a bomber
    mouseOn(false, float(c.cursor.x), float(c.cursor.y));  // and the hover highlight is back
    EXPECT_EQ(selectorCells(), std::vector<vec2i>{c.cursor});
  }
  // A press that hits no cell marks nothing, and the hover stays off while the button is held.
  mouseOn(true, 6.0f, 10.5f);
  mouseOn(true, 5.0f, 5.0f);
  EXPECT_TRUE(selectorCells().empty());
  mouseOn(false, 5.0f, 5.0f);
  mouseOn(false, 5.0f, 5.0f);
  EXPECT_EQ(selectorCells(), std::vector<vec2i>{vec2i(5, 5)});
  // The marked line wins over a highlight left in the state.
  game->pressedCell = 3 + 4 * 21;
  game->selectionStart = vec2i(3, 4);
  game->selectionEnd = vec2i(3, 5);
  game->hoveredCell = 9 + 9 * 21;
  EXPECT_EQ(selectorCells(), (std::vector<vec2i>{{3, 4}, {3, 5}}));
}

TEST_F(GameDrawTest, ArmsHangFromTheShouldersTurnedByTheirAngle) {
  const float angles[] = {60.0f, 97.5f, 150.0f};
  game->bonhommeCount = 3;
  for (int i = 0; i < 3; ++i) {
    Emberfold::Bonhomme& b = game->bonhommes[i];
    b = Emberfold::Bonhomme();
    b.cell = vec2i(3 + 4 * i, 4 + i);
    b.direction = b.previousDirection = vec2i(0, -1);
    b.entry = vec2i(-40 + 50 * i, 127);
    b.baseSteps = b.stepsThisCell = 150;
    b.stepCounter = 30 * i;
    b.variant = i % 2;
    b.armAngle = angles[i];
  }
  game->burningBonhommeCount = 1;
  Emberfold::BurningBonhomme& f = game->burningBonhommes[0];
  f = Emberfold::BurningBonhomme();
  f.position = vec2f(16.25f, 3.5f);
  f.lifetime = 4.0f;
  f.armAngle = 120.0f;
  const std::vector<Draw> draws = drawFrame();
  const std::vector<Draw> bodies = only(draws, &game->bonhommeTextures[0]),
                          ladies = only(draws, &game->bonhommeTextures[1]);
  const std::vector<Draw> arms = only(draws, &game->armTexture);
  ASSERT_EQ(bodies.size() + ladies.size(), 3u);
  ASSERT_EQ(arms.size(), 8u);
  for (int i = 0; i < 4; ++i) {
    const vec2f p = i < 3 ? game->bonhommes[i].position : f.position;
    const float a = i < 3 ? angles[i] : 120.0f;
    SCOPED_TRACE(testing::Message() << "inhabitant " << i << " at " << p.x << "," << p.y << ", arms at " << a);
    if (i < 3) {
      // The walker stands on its stored position, drawn where the walk puts it this frame.
      const Emberfold::Bonhomme& b = game->bonhommes[i];
      EXPECT_NEAR(p.y, b.cell.y + 127 / 255.0f - 30 * i / 150.0f, 1e-5f);
      const Draw& body = (i % 2 ? ladies : bodies)[i / 2];
      expectAt(body, 0.5f, 0.0f, p.x, p.y);
    }
    const Draw& left = arms[2 * i];
    const Draw& right = arms[2 * i + 1];
    // Each arm pivots about the point 7/8 up its picture, put on its shoulder.
    expectAt(left, 0.5f, 0.875f, p.x - 0.0625f, p.y + 0.328125f);
    expectAt(right, 0.5f, 0.875f, p.x + 0.0625f, p.y + 0.328125f);
    EXPECT_NEAR(left.width(), 0.0908203125f, 1e-5f);
    EXPECT_NEAR(left.height(), 0.3671875f, 1e-5f);
    // Mirror images: the left one turned clockwise, the right one counter-clockwise, so both swing outwards.
    EXPECT_NEAR(left.angleDegrees(), -a, 1e-3f);
    EXPECT_NEAR(right.angleDegrees(), a, 1e-3f);
    EXPECT_LT(left.at(0.5f, 0.0f).x, p.x - 0.0625f);
    EXPECT_GT(right.at(0.5f, 0.0f).x, p.x + 0.0625f);
  }
}

TEST_F(GameDrawTest, AFlyingBomberIsDrawnOnItsWayIntoTheNextCell) {
  struct Case {
    vec2i direction, cell;
    int32_t stepCounter;
    int heading;  // left, right, up, down
  };
  const Case cases[] = {
      {{0, 1}, {3, -1}, 14, 2},
      {{-1, 0}, {21, 6}, 0, 0},
      {{1, 0}, {8, 2}, 27, 1},
      {{0, -1}, {12, 5}, 7, 3},
  };
  for (float accumulator : {0.0f, 0.0039f}) {
    game->stepAccumulator = accumulator;
    for (int k = 0; k < 4; ++k) {
      Emberfold::Canadair& c = game->canadairs[k];
      c.flying = true;
      c.direction = cases[k].direction;
      c.cell = cases[k].cell;
      c.stepCounter = cases[k].stepCounter;
    }
    const std::vector<Draw> draws = drawFrame();
    for (int k = 0; k < 4; ++k) {
      const Case& c = cases[k];
      SCOPED_TRACE(testing::Message() << "heading " << c.direction.x << "," << c.direction.y << ", step "
                                      << c.stepCounter << ", leftover " << accumulator);
      const std::vector<Draw> planes = only(draws, &game->canadairTextures[c.heading]);
      ASSERT_EQ(planes.size(), 1u);
      const float f = c.stepCounter / 28.0f + 0.112f * accumulator;
      expectAt(planes[0], 0.5f, 0.5f, c.cell.x + c.direction.x * f, c.cell.y + c.direction.y * f);
      EXPECT_NEAR(planes[0].width(), 1.0f, 1e-5f);
    }
  }
  // Parked bombers are not drawn.
  for (Emberfold::Canadair& c : game->canadairs) c.flying = false;
  const std::vector<Draw> draws = drawFrame();
  for (const Texture& t : game->canadairTextures) EXPECT_TRUE(only(draws, &t).empty());
}

TEST_F(GameDrawTest, EvenPuffsPassBehindTheRocketAndOddOnesInFront) {
  game->launchStarted = true;
  game->totalTime = 10.0f;
  struct Puff {
    int slot;
    float age;
  };
  // Ages from a new puff to one about to vanish; slot 4's puff has had its 2.5 s.
  const Puff puffs[] = {{0, 0.0f}, {1, 0.5f}, {2, 1.75f}, {3, 2.25f}, {4, 2.5f}, {5, 2.4375f}, {6, 1.0f}, {9, 1.5f}};
  for (Emberfold::SmokeParticle& p : game->smokeParticles) p.birthTime = -10000.0f;
  for (const Puff& puff : puffs) {
    Emberfold::SmokeParticle& p = game->smokeParticles[puff.slot];
    p.birthTime = 10.0f - puff.age;
    p.position = vec2f(14.0f + 0.25f * puff.slot, 0.75f + 0.125f * puff.slot);
    p.velocity = vec2f(0.6f, -0.8f);
    p.angle = float(35 * puff.slot + 7);
  }
  const std::vector<Draw> draws = drawFrame();
  const int rocket = [&] {
    for (size_t i = 0; i < draws.size(); ++i)
      if (draws[i].texture == &game->rocketTexture) return int(i);
    return -1;
  }();
  ASSERT_GE(rocket, 0);
  expectAt(draws[rocket], 0.5f, 0.0f, 14.0f, 0.75f);
  EXPECT_NEAR(draws[rocket].width(), 3.0f, 1e-5f);
  EXPECT_NEAR(draws[rocket].height(), 4.66796875f, 1e-5f);

  std::vector<int> behind, inFront;
  std::vector<Draw> smoke;
  for (size_t i = 0; i < draws.size(); ++i) {
    if (draws[i].shader != &game->particleShader) continue;
    (int(i) < rocket ? behind : inFront).push_back(int(smoke.size()));
    smoke.push_back(draws[i]);
  }
  // Slots 0, 2, 6 behind; 1, 3, 5, 9 in front; slot 4 not at all.
  ASSERT_EQ(behind.size(), 3u);
  ASSERT_EQ(inFront.size(), 4u);
  const int order[] = {0, 2, 6, 1, 3, 5, 9};
  for (int n = 0; n < 7; ++n) {
    const int slot = order[n];
    float age = 0.0f;
    for (const Puff& p : puffs)
      if (p.slot == slot) age = p.age;
    SCOPED_TRACE(testing::Message() << "slot " << slot << ", age " << age);
    const Draw& d = smoke[n];
    const Emberfold::SmokeParticle& p = game->smokeParticles[slot];
    EXPECT_EQ(d.texture, &game->smokeTexture);
    // Opaque until its last second, then fading out; from one unit wide to six.
    EXPECT_NEAR(d.alpha, std::min(1.0f, 2.5f - age), 1e-5f);
    EXPECT_NEAR(d.width(), 2.0f * age + 1.0f, 1e-4f);
    EXPECT_NEAR(d.height(), 2.0f * age + 1.0f, 1e-4f);
    expectAt(d, 0.5f, 0.5f, p.position.x + 0.6f * age, p.position.y - 0.8f * age);
    float turn = d.angleDegrees();
    if (turn < 0.0f) turn += 360.0f;
    EXPECT_NEAR(turn, p.angle, 1e-3f);
  }

  // Before the countdown the same slots show nothing.
  game->launchStarted = false;
  EXPECT_TRUE(only(drawFrame(), &game->particleShader).empty());
}

// The uploaded vertices of a text mesh, read back from its GPU buffer.
std::vector<float> uploadedVertices(const GPUMesh& mesh) {
  std::vector<float> out;
  if (!Renderer::validVertexHandle(unsigned(mesh.vertexHandle))) return out;
  const Renderer::VertexInput& input = Renderer::renderer.vertexInputs[unsigned(mesh.vertexHandle)];
  auto getBufferParameteriv =
      reinterpret_cast<PFNGLGETBUFFERPARAMETERIVPROC>(SDL_GL_GetProcAddress("glGetBufferParameteriv"));
  auto getBufferSubData = reinterpret_cast<PFNGLGETBUFFERSUBDATAPROC>(SDL_GL_GetProcAddress("glGetBufferSubData"));
  gli::glBindBuffer(GL_ARRAY_BUFFER, input.buffer);
  GLint bytes = 0;
  getBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &bytes);
  out.resize(size_t(bytes) / sizeof(float));
  getBufferSubData(GL_ARRAY_BUFFER, 0, bytes, out.data());
  return out;
}

TEST_F(GameDrawTest, EndTextsAppearOnceTheRocketIsAboveTwenty) {
  game->launchStarted = true;
  game->gameOver = true;
  game->savedCount = 37;
  struct Case {
    float rocketY;
    bool shown;
  } cases[] = {{0.75f, false}, {19.99f, false}, {20.0f, false}, {20.01f, true}, {40.0f, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "rocket at " << c.rocketY);
    game->rocket.position.y = c.rocketY;
    EXPECT_EQ(only(drawFrame(), &game->textShader).size(), c.shown ? 2u : 0u);
  }
}

TEST_F(GameDrawTest, EndTextsStartLeftOfTheCentreLineBelowLine) {
  game->launchStarted = true;
  game->gameOver = true;
  game->rocket.position.y = 25.0f;
  const vec2f sizes[] = {{1280, 720}, {800, 600}};
  for (vec2f size : sizes) {
    SCOPED_TRACE(testing::Message() << size.x << "x" << size.y);
    game->onResize(int(size.x), int(size.y));
    const std::vector<Draw> texts = only(drawFrame(), &game->textShader);
    ASSERT_EQ(texts.size(), 2u);
    // In window pixels: 300 left of the centre, 25 and 75 below it; sent in clip space.
    const float x = size.x * 0.5f - 300.0f, y = size.y * 0.5f - 25.0f;
    EXPECT_NEAR(texts[0].pos.x, 2 * x / size.x - 1, 1e-6f);
    EXPECT_NEAR(texts[0].pos.y, 2 * y / size.y - 1, 1e-6f);
    EXPECT_NEAR(texts[1].pos.x, 2 * x / size.x - 1, 1e-6f);
    EXPECT_NEAR(texts[1].pos.y, 2 * (y - 50) / size.y - 1, 1e-6f);
    for (const Draw& t : texts) {
      EXPECT_EQ(t.pos.z, 0.0f);
      EXPECT_NEAR(t.scale.x, 2 / size.x, 1e-7f);
      EXPECT_NEAR(t.scale.y, 2 / size.y, 1e-7f);
    }
  }

  // On the screen: white letters start just right of x = 340, none lie left of it, and the two lines hang
  // below their starting points, 50 pixels apart.
  game->onResize(W, H);
  drawFrame();
  const Frame f = readBack();
  int left = W;
  std::vector<bool> row(H, false);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      if (f.white(x, y)) {
        left = std::min(left, x);
        row[y] = true;
      }
  EXPECT_GE(left, 340);
  EXPECT_LE(left, 350);
  std::vector<int> bandTops;
  for (int y = H - 1; y >= 0; --y)
    if (row[y] && (y == H - 1 || !row[y + 1])) bandTops.push_back(y);
  ASSERT_EQ(bandTops.size(), 2u);
  EXPECT_LE(bandTops[0], 335);
  EXPECT_GT(bandTops[0], 285);
  EXPECT_NEAR(bandTops[0] - bandTops[1], 50, 2);
}

TEST_F(GameDrawTest, EndTextsSayReessayerAndSauveWithTheirAccents) {
  game->launchStarted = true;
  game->gameOver = true;
  game->rocket.position.y = 25.0f;
  game->savedCount = 5;
  drawFrame();
  drawFrame();  // every glyph is in the atlas by now
  // What the two meshes must hold: the texts with é in place of the letters at 14 and 25.
  auto expected = [&](std::vector<unsigned int> codes) {
    TextBuilder::TextBox box;
    box.maxWidth = W;
    box.top = 0;
    box.font = &game->bigFont;
    box.color = vec3f(1.0f, 1.0f, 1.0f);
    box.justification = 4;
    std::vector<MeshBuilder> meshes;
    game->textBuilder.build(codes.data(), unsigned(codes.size()), box, meshes);
    return meshes.empty() ? std::vector<float>() : meshes[0].vertexData;
  };
  auto codesOf = [](const std::string& s) {
    std::vector<unsigned int> codes;
    for (unsigned char c : s) codes.push_back(c);
    return codes;
  };
  std::vector<unsigned int> saved = codesOf("Vous avez sauve 5 personnes");
  std::vector<unsigned int> retry = codesOf("Appuyez sur Espace pour reessayer");
  // The plain texts lay out differently: the accent shows in the meshes.
  ASSERT_NE(expected(saved), uploadedVertices(game->savedTextMesh));
  ASSERT_NE(expected(retry), uploadedVertices(game->retryTextMesh));
  saved[14] = 0xE9;
  retry[25] = 0xE9;
  EXPECT_EQ(expected(saved), uploadedVertices(game->savedTextMesh));
  EXPECT_EQ(expected(retry), uploadedVertices(game->retryTextMesh));
  EXPECT_TRUE(game->bigFont.missingGlyphs.empty());
}

}  // namespace
