// Drawing one frame of the game: backdrop, tiles and flames, heat and water veils, gauges, selection,
// inhabitants with their arms, bombers, smoke about the rocket, the saved count on the rocket and the
// end texts. Every sprite is the unit quad placed by a drawable object in the map camera of prepare.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "game/Emberfold.h"
#include "render/Renderer.h"

namespace {

const float DEGREES_TO_RADIANS = 0.017453292f;
// Shoulders: left and right of the body's centre line, a little above its middle.
const float SHOULDER_OFFSET_X = 0.0625f;
const float SHOULDER_HEIGHT = 0.328125f;

// A rotation of `angle` radians about the z axis, or about minus z when `negative`.
Quaternion rotationAboutZ(float angle, bool negative) {
  float s = std::sin(angle * 0.5f);
  return Quaternion(0.0f, 0.0f, negative ? -s : s, std::cos(angle * 0.5f));
}

// Index of a flame or burning frame from its phase: the whole part, never beyond the last frame.
unsigned frameOfPhase(float phase) {
  int frame = static_cast<int>(phase);
  if (frame < 0) frame = 0;
  if (frame > 2) frame = 2;
  return static_cast<unsigned>(frame);
}

// Codes of a formatted text, one per byte taken as a signed char.
std::vector<unsigned int> toCodes(const char* text) {
  std::vector<unsigned int> codes;
  for (const char* c = text; *c != '\0'; ++c) codes.push_back(static_cast<unsigned int>(static_cast<signed char>(*c)));
  return codes;
}

}  // namespace

void Emberfold::loadFontGlyphs(FontInfo& font) {
  if (font.missingGlyphs.empty()) return;
  FILE* file = std::fopen(TextBuilder::fontPath, "rb");
  if (file == nullptr) {
    std::fprintf(stderr, "game: %s: cannot open the font\n", TextBuilder::fontPath);
    return;
  }
  std::vector<unsigned char> bytes;
  unsigned char chunk[65536];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
  std::fclose(file);
  FT_Library library = nullptr;
  if (bytes.empty() || FT_Init_FreeType(&library) != 0) {
    std::fprintf(stderr, "game: %s: cannot read the font\n", TextBuilder::fontPath);
    return;
  }
  FT_Face face = nullptr;
  if (FT_New_Memory_Face(library, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face) != 0) {
    std::fprintf(stderr, "game: %s: not a font FreeType reads\n", TextBuilder::fontPath);
  } else {
    FT_Set_Pixel_Sizes(face, font.pixelSize, 0);
    font.addMissingGlyphs(face);
    FT_Done_Face(face);
  }
  FT_Done_FreeType(library);
}

bool Emberfold::buildTextMesh(const unsigned int* codes, unsigned count, FontInfo& font, vec3f color, GPUMesh& target) {
  TextMeshSource* source = &target == &scoreTextMesh   ? &textMeshSources[0]
                           : &target == &savedTextMesh ? &textMeshSources[1]
                           : &target == &retryTextMesh ? &textMeshSources[2]
                                                       : nullptr;
  const float maxWidth = static_cast<float>(static_cast<int32_t>(windowWidth));
  if (source != nullptr && source->built && fontReadable && font.missingGlyphs.empty() && source->font == &font &&
      source->color == color && source->maxWidth == maxWidth && source->glyphCount == font.glyphCount &&
      source->pageTextureCount == font.pageTextureCount && source->codes.size() == count &&
      std::equal(codes, codes + count, source->codes.begin()))
    return true;
  if (source != nullptr) source->built = false;
  target.removeFromGPU();
  // Released: a later removal must not hand the same handles back a second time.
  target.vertexHandle = 0;
  target.indexHandle = 0;
  // A font that could not be read at start-up would only repeat its complaint every frame.
  if (!fontReadable) return false;
  loadFontGlyphs(font);
  TextBuilder::TextBox box;
  box.maxWidth = static_cast<int32_t>(windowWidth);
  box.top = 0;
  box.font = &font;
  box.color = color;
  box.justification = 4;
  std::vector<MeshBuilder> meshes;
  textBuilder.build(codes, count, box, meshes);
  // No atlas page yet: nothing to draw with.
  if (meshes.empty() || font.pageTextureCount == 0) return false;
  MeshBuilder& first = meshes[0];
  target.sendToGPU(first.vertexData.data(), first.getVertexCount(), first.indices.data(),
                   static_cast<unsigned>(first.indices.size()) / 3 * 3, first.vertexInputDesc);
  // A layout that asked for glyphs the atlas lacks changes once they are added: built again next time.
  if (source != nullptr && font.missingGlyphs.empty()) {
    source->codes.assign(codes, codes + count);
    source->font = &font;
    source->color = color;
    source->maxWidth = maxWidth;
    source->glyphCount = font.glyphCount;
    source->pageTextureCount = font.pageTextureCount;
    source->built = true;
  }
  return true;
}

void Emberfold::drawArms(vec2f position, float armAngle) {
  float a = armAngle * DEGREES_TO_RADIANS;
  armObject.rotation = rotationAboutZ(a, true);
  armObject.position = vec3f(position.x - SHOULDER_OFFSET_X, position.y + SHOULDER_HEIGHT, 0.0f);
  armObject.render(gameWorld.getMVMat());
  armObject.rotation = rotationAboutZ(a, false);
  armObject.position = vec3f(position.x + SHOULDER_OFFSET_X, position.y + SHOULDER_HEIGHT, 0.0f);
  armObject.render(gameWorld.getMVMat());
}

void Emberfold::render() {
  // The clock of the burning inhabitants' three pictures, shared by all of them.
  static float burningBonhommeIndex = 0.0f;
  float* mv = gameWorld.getMVMat();
  float* projection = gameWorld.getProjMat();

  // The backdrop goes first, with the projection the tiles shader kept from the previous frame. No depth
  // test: the backdrop lies behind the map, every sprite in the map plane and the screen texts in front,
  // each drawn after what it covers, so the test (less or equal) would pass every fragment; without it the
  // software rasteriser reads and writes no depth for them. The backdrop and the ground pictures are
  // opaque, so blending them (a read of every pixel underneath) would change nothing: it is off for them.
  Renderer::enableDepthTest(false);
  Renderer::enableBlending(false);
  tilesShader.bind();
  Renderer::clear();
  backdrop.position = vec3f(-100.0f, -100.0f, -1.0f);
  backdrop.render(mv);

  tilesShader.sendMatrix4x4("projMat", projection);

  // Tiles, then flames over the burning ones, each cell cycling its three pictures from its own phase.
  // Cells never overlap, so the sprites go picture by picture: a change of picture costs the driver far
  // more than a draw.
  for (unsigned kind = 0; kind < TILE_TYPE_COUNT; ++kind) {
    tileObject.texture = &tileTextures[kind];
    for (int x = 0; x < MAP_WIDTH; ++x) {
      for (int y = 0; y < MAP_HEIGHT; ++y) {
        if (static_cast<unsigned>(tiles[cellIndexOf(vec2i(x, y))]) != kind) continue;
        tileObject.position = vec3f(static_cast<float>(x), static_cast<float>(y), 0.0f);
        tileObject.render(mv);
      }
    }
  }
  Renderer::enableBlending(true);
  unsigned flameFrames[CELL_COUNT];
  for (int i = 0; i < CELL_COUNT; ++i) {
    flameFrames[i] = FIRE_FRAME_COUNT;
    if (static_cast<unsigned>(tiles[i]) >= TILE_TYPE_COUNT || temperatures[i] < IGNITION_TEMPERATURE) continue;
    float phase = fireAnimationPhases[i] + 12.0f * frameDt;
    if (phase > 3.0f) phase = 0.0f;
    fireAnimationPhases[i] = phase;
    flameFrames[i] = frameOfPhase(phase);
  }
  for (unsigned f = 0; f < FIRE_FRAME_COUNT; ++f) {
    tileObject.texture = &fireTextures[f];
    for (int x = 0; x < MAP_WIDTH; ++x) {
      for (int y = 0; y < MAP_HEIGHT; ++y) {
        if (flameFrames[cellIndexOf(vec2i(x, y))] != f) continue;
        tileObject.position = vec3f(static_cast<float>(x), static_cast<float>(y), 0.0f);
        tileObject.render(mv);
      }
    }
  }

  // Heat reddens a cell; water veils it in blue, at most a third opaque.
  colorShader.bind();
  colorShader.sendMatrix4x4("projMat", projection);
  for (int x = 0; x < MAP_WIDTH; ++x) {
    for (int y = 0; y < MAP_HEIGHT; ++y) {
      const int32_t t = temperatures[cellIndexOf(vec2i(x, y))];
      float color[4];
      if (t >= 1 && t <= IGNITION_TEMPERATURE - 1) {
        color[0] = 1.0f;
        color[1] = 0.0f;
        color[2] = 0.0f;
        color[3] = static_cast<float>(t) / 1200.0f;
      } else if (t >= WET_TEMPERATURE && t <= RESTING_TEMPERATURE - 1) {
        color[0] = 0.0f;
        color[1] = 0.0f;
        color[2] = 1.0f;
        color[3] = static_cast<float>(t + 1200) / -3600.0f;
      } else {
        continue;
      }
      colorShader.sendVector4D("color", color);
      tileObject.position = vec3f(static_cast<float>(x), static_cast<float>(y), 0.0f);
      tileObject.render(mv);
    }
  }

  // One gauge per bomber in the strip above the map: a unit of length per load, dark while it flies.
  colorShader.bind();
  for (unsigned k = 0; k < CANADAIR_COUNT; ++k) {
    const Canadair& c = canadairs[k];
    float flying[4] = {42.0f / 255.0f, 82.0f / 255.0f, 137.0f / 255.0f, 1.0f};
    float parked[4] = {79.0f / 255.0f, 152.0f / 255.0f, 1.0f, 1.0f};
    colorShader.sendVector4D("color", c.flying ? flying : parked);
    gaugeBar.setScale(static_cast<float>(c.water) + static_cast<float>(c.refillCounter) / 250.0f, 0.22f, 1.0f);
    gaugeBar.position = vec3f(4.0f, 11.0f - 0.25f * static_cast<float>(k), 0.0f);
    gaugeBar.render(mv);
  }

  // The line being marked, or else the cell under the cursor.
  tilesShader.bind();
  if (pressedCell >= 0) {
    const int minX = std::min(selectionStart.x, selectionEnd.x), maxX = std::max(selectionStart.x, selectionEnd.x);
    const int minY = std::min(selectionStart.y, selectionEnd.y), maxY = std::max(selectionStart.y, selectionEnd.y);
    tileObject.texture = &selectorTexture;
    for (int x = minX; x <= maxX; ++x) {
      for (int y = minY; y <= maxY; ++y) {
        tileObject.position = vec3f(static_cast<float>(x), static_cast<float>(y), 0.0f);
        tileObject.render(mv);
      }
    }
  } else if (hoveredCell >= 0) {
    tileObject.texture = &selectorTexture;
    tileObject.position =
        vec3f(static_cast<float>(hoveredCell % MAP_WIDTH), static_cast<float>(hoveredCell / MAP_WIDTH), 0.0f);
    tileObject.render(mv);
  }

  // Walkers, then the inhabitants on fire, each with two arms.
  tilesShader.sendMatrix4x4("projMat", projection);
  for (unsigned i = 0; i < bonhommeCount && i < MAX_BONHOMMES; ++i) {
    vec2f p = updateBonhommePosition(i);
    const unsigned variant = static_cast<unsigned>(bonhommes[i].variant) % BONHOMME_VARIANT_COUNT;
    bonhommeObject.texture = &bonhommeTextures[variant];
    bonhommeObject.position = vec3f(p.x, p.y, 0.0f);
    bonhommeObject.render(mv);
    drawArms(p, bonhommes[i].armAngle);
  }
  burningBonhommeIndex += 12.0f * frameDt;
  if (burningBonhommeIndex > 3.0f) burningBonhommeIndex = 0.0f;
  const unsigned burningFrame = frameOfPhase(burningBonhommeIndex);
  for (unsigned i = 0; i < burningBonhommeCount && i < MAX_BURNING_BONHOMMES; ++i) {
    const BurningBonhomme& b = burningBonhommes[i];
    const unsigned variant = static_cast<unsigned>(b.variant) % BONHOMME_VARIANT_COUNT;
    bonhommeObject.texture = &burningTextures[variant][burningFrame];
    bonhommeObject.position = vec3f(b.position.x, b.position.y, 0.0f);
    bonhommeObject.render(mv);
    drawArms(b.position, b.armAngle);
  }

  // Bombers, drawn between the cells they fly over, with the picture of their heading.
  tilesShader.bind();
  for (const Canadair& c : canadairs) {
    if (!c.flying) continue;
    const float f = static_cast<float>(c.stepCounter) / 28.0f + 0.112f * stepAccumulator;
    Texture* heading;
    if (c.direction.y == 1)
      heading = &canadairTextures[2];
    else if (c.direction.x == -1)
      heading = &canadairTextures[0];
    else if (c.direction.x == 1)
      heading = &canadairTextures[1];
    else
      heading = &canadairTextures[3];
    tileObject.texture = heading;
    tileObject.position = vec3f(static_cast<float>(c.cell.x) + static_cast<float>(c.direction.x) * f,
                                static_cast<float>(c.cell.y) + static_cast<float>(c.direction.y) * f, 0.0f);
    tileObject.render(mv);
  }

  // Smoke: the even puffs behind the rocket, the odd ones in front. A puff grows from one to six units
  // and fades during its last second.
  auto drawSmoke = [&](unsigned first) {
    if (!launchStarted) return;
    for (unsigned k = first; k < SMOKE_PARTICLE_COUNT; k += 2) {
      const SmokeParticle& puff = smokeParticles[k];
      const float age = totalTime - puff.birthTime;
      if (!(age < SMOKE_LIFETIME)) continue;
      float alpha = SMOKE_LIFETIME - age;
      if (alpha > 1.0f) alpha = 1.0f;
      if (alpha < 0.0f) alpha = 0.0f;
      particleShader.sendFloat("alpha", alpha);
      const float size = 2.0f * age + 1.0f;
      smokeObject.setScale(size, size, 1.0f);
      smokeObject.rotation = rotationAboutZ(puff.angle * DEGREES_TO_RADIANS, false);
      smokeObject.position =
          vec3f(puff.position.x + puff.velocity.x * age, puff.position.y + puff.velocity.y * age, 0.0f);
      smokeObject.render(mv);
    }
  };
  particleShader.bind();
  particleShader.sendMatrix4x4("projMat", projection);
  drawSmoke(0);
  tilesShader.bind();
  rocket.render(mv);
  particleShader.bind();
  drawSmoke(1);

  // The saved count rides on the rocket's body, in map space.
  tilesShader.bind();
  char text[64];
  std::snprintf(text, sizeof text, "%u", savedCount);
  std::vector<unsigned int> codes = toCodes(text);
  const bool scoreReady = buildTextMesh(codes.data(), static_cast<unsigned>(codes.size()), smallFont,
                                        vec3f(0.0f, 0.0f, 0.0f), scoreTextMesh);
  fixedTextShader.bind();
  fixedTextShader.sendMatrix4x4("projMat", projection);
  if (scoreReady) {
    ObjectApp score(rocket.position.x - 0.5f, rocket.position.y + 2.95f, rocket.position.z, &scoreTextMesh,
                    &smallFont.pages[0]);
    score.setScale(1.0f / 64.0f, 1.0f / 64.0f, 0.0f);
    score.render(mv);
  }

  // The end texts, in window pixels from 300 left of the centre, once the rocket has left the screen.
  if (rocket.position.y > 20.0f) {
    const float vw = static_cast<float>(Renderer::renderer.viewport[2]);
    const float vh = static_cast<float>(Renderer::renderer.viewport[3]);
    // A window without area (minimised) shows nothing to place the texts in.
    if (vw <= 0.0f || vh <= 0.0f) return;
    const float px = windowWidth * 0.5f - 300.0f;
    const float py = windowHeight * 0.5f - 25.0f;
    auto drawScreenText = [&](GPUMesh& mesh, float y) {
      ObjectApp line(2.0f * px / vw - 1.0f, 2.0f * y / vh - 1.0f, 0.0f, &mesh, &bigFont.pages[0]);
      Shader* previous = Shader::bound;
      textShader.bind();
      textShader.sendVector3D("pos", line.position);
      textShader.sendVector3D("scale", vec3f(2.0f / vw, 2.0f / vh, 0.0f));
      line.render(mv);
      if (previous != nullptr) previous->bind();
    };

    std::snprintf(text, sizeof text, "Vous avez sauve %u personnes", savedCount);
    codes = toCodes(text);
    codes[14] = 233;  // the é of "sauvé"
    if (buildTextMesh(codes.data(), static_cast<unsigned>(codes.size()), bigFont, vec3f(1.0f, 1.0f, 1.0f),
                      savedTextMesh))
      drawScreenText(savedTextMesh, py);

    std::snprintf(text, sizeof text, "Appuyez sur Espace pour reessayer");
    codes = toCodes(text);
    codes[25] = 233;  // the first e of "réessayer"
    if (buildTextMesh(codes.data(), static_cast<unsigned>(codes.size()), bigFont, vec3f(1.0f, 1.0f, 1.0f),
                      retryTextMesh))
      drawScreenText(retryTextMesh, py - 50.0f);
  }
}
