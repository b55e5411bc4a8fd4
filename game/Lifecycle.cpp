// Start-up of the game's assets (textures, the quad, the five shaders, the drawable objects, the camera,
// the first game and the fonts' first glyph requests), the window size, and the empty shutdown. A file
// that does not load is reported by its loader; the game goes on with what it has.
#include <cstdint>
#include <string>
#include <vector>

#include "game/Emberfold.h"
#include "render/Renderer.h"

namespace {

const char* const DATA = "data/Emberfold/";

std::string dataPath(const char* name) { return std::string(DATA) + name; }

void loadTexture(Texture& texture, const char* name) { texture.load(dataPath(name).c_str()); }

// Every shader takes the sprite vertices of the quad and text meshes.
void loadShader(Shader& shader, const char* name, Shader::UniformLayout* uniforms, unsigned count) {
  shader.load(dataPath(name));
  shader.setInput(Mesh::POS_UV_COLOR_NORMAL, uniforms, count);
  shader.compile();
}

Shader::UniformLayout uniform(const char* name, uint16_t size) {
  Shader::UniformLayout u;
  u.name = name;
  u.location = 0;
  u.size = size;
  return u;
}

// Lays the characters out once so that the font records the ones it lacks; the meshes are dropped.
void requestGlyphs(TextBuilder& builder, FontInfo& font, const std::vector<unsigned int>& codes, int32_t maxWidth) {
  TextBuilder::TextBox box;
  box.maxWidth = maxWidth;
  box.top = 0;
  box.font = &font;
  box.color = vec3f(1.0f, 1.0f, 1.0f);
  box.justification = 4;
  std::vector<MeshBuilder> meshes;
  builder.build(codes.data(), static_cast<unsigned>(codes.size()), box, meshes);
}

}  // namespace

bool Emberfold::init() {
  leftHeld = false;
  retryHeld = false;
  tileIsObstacle[GRASS] = false;
  tileIsObstacle[BURNT_GRASS] = false;
  tileIsObstacle[TREE] = true;
  tileIsObstacle[BURNT_TREE] = true;
  tileIsObstacle[LAUNCH_PAD] = false;
  tileIsObstacle[LAUNCH_PAD_STRIPED] = false;

  loadTexture(blackPixelTexture, "blackpixel.bmp");
  loadTexture(whitePixelTexture, "whitepixel.png");
  loadTexture(selectorTexture, "selector.png");
  loadTexture(bonhommeTextures[0], "bonhomme.png");
  loadTexture(bonhommeTextures[1], "madame.png");
  loadTexture(armTexture, "bras.png");
  loadTexture(canadairTextures[0], "canadairLeft.png");
  loadTexture(canadairTextures[1], "canadairRight.png");
  loadTexture(canadairTextures[2], "canadairUp.png");
  loadTexture(canadairTextures[3], "canadairDown.png");
  loadTexture(rocketTexture, "rocket_1024.png");
  loadTexture(smokeTexture, "smoke.png");
  const char* const tileNames[TILE_TYPE_COUNT] = {"grass.png",  "burntGrass.png", "tree.png",
                                                  "burntTree.png", "launchPad.png", "launchPadStriped.png"};
  for (unsigned k = 0; k < TILE_TYPE_COUNT; ++k) loadTexture(tileTextures[k], tileNames[k]);
  const char* const fireNames[FIRE_FRAME_COUNT] = {"fire1.png", "fire2.png", "fire3.png"};
  for (unsigned f = 0; f < FIRE_FRAME_COUNT; ++f) loadTexture(fireTextures[f], fireNames[f]);
  const char* const burningNames[BONHOMME_VARIANT_COUNT][FIRE_FRAME_COUNT] = {
      {"burningBonhomme1.png", "burningBonhomme2.png", "burningBonhomme3.png"},
      {"burningMadame1.png", "burningMadame2.png", "burningMadame3.png"}};
  for (unsigned v = 0; v < BONHOMME_VARIANT_COUNT; ++v)
    for (unsigned f = 0; f < FIRE_FRAME_COUNT; ++f) loadTexture(burningTextures[v][f], burningNames[v][f]);
  // The gauges stretch one pixel over many: no blending with a border.
  whitePixelTexture.smooth(false);

  // A quad.mesh that does not load leaves the in-memory unit quad in place.
  quadBuilder.load(dataPath("quad.mesh").c_str());
  quadMesh.sendToGPU(quadBuilder.vertexData.data(), quadBuilder.getVertexCount(), quadBuilder.indices.data(),
                     static_cast<unsigned>(quadBuilder.indices.size()) / 3 * 3, quadBuilder.vertexInputDesc);

  // Placement (scale and anchor) is the constructor's; here each object gets its mesh, texture and place.
  tileObject.init(0.0f, 0.0f, 0.0f, &quadMesh, &tileTextures[GRASS]);
  bonhommeObject.init(0.0f, 0.0f, 0.0f, &quadMesh, &bonhommeTextures[0]);
  armObject.init(0.0f, 0.0f, 0.0f, &quadMesh, &armTexture);
  backdrop.init(-100.0f, -100.0f, -1.0f, &quadMesh, &blackPixelTexture);
  rocket.init(0.0f, 0.0f, 0.0f, &quadMesh, &rocketTexture);
  smokeObject.init(0.0f, 0.0f, 0.0f, &quadMesh, &smokeTexture);
  gaugeBar.init(0.0f, 0.0f, 0.0f, &quadMesh, &whitePixelTexture);

  Shader::UniformLayout matrices[2] = {uniform("mvMat", 16), uniform("projMat", 16)};
  Shader::UniformLayout particle[3] = {uniform("mvMat", 16), uniform("projMat", 16), uniform("alpha", 1)};
  Shader::UniformLayout color[3] = {uniform("mvMat", 16), uniform("projMat", 16), uniform("color", 4)};
  Shader::UniformLayout screenText[2] = {uniform("pos", 3), uniform("scale", 3)};
  loadShader(tilesShader, "tiles", matrices, 2);
  loadShader(particleShader, "particle", particle, 3);
  loadShader(fixedTextShader, "basic-fixed-text", matrices, 2);
  loadShader(colorShader, "color", color, 3);
  loadShader(textShader, "text", screenText, 2);

  // Looking straight down from above (-0.5, -0.5): cell (x, y) fills the view rectangle (x, y)..(x+1, y+1).
  cameraEye = vec3f(-0.5f, -0.5f, 22.0f);
  cameraCenter = vec3f(-0.5f, -0.5f, 0.0f);
  cameraUp = vec3f(0.0f, 1.0f, 0.0f);

  reset();

  // Every character the game will print, asked for now; the first frame's drawing adds them to the atlases.
  smallFont.pixelSize = SMALL_FONT_SIZE;
  const char* digits = "0123456789";
  requestGlyphs(textBuilder, smallFont, std::vector<unsigned int>(digits, digits + 10), 0);
  bigFont.pixelSize = BIG_FONT_SIZE;
  const char* endTexts = "Vous avez sauv personnes0123456789Appuyez sur Espace pour reessayer";
  std::vector<unsigned int> codes;
  for (const char* c = endTexts; *c != '\0'; ++c) codes.push_back(static_cast<unsigned char>(*c));
  codes.push_back(0xE9);  // é
  requestGlyphs(textBuilder, bigFont, codes, static_cast<int32_t>(windowWidth));
  // Either layout records what it lacks only when the font file could be read and parsed.
  fontReadable = !smallFont.missingGlyphs.empty() || smallFont.glyphCount > 0;
  return true;
}

void Emberfold::onResize(int width, int height) {
  Renderer::viewPort(0, 0, width, height);
  windowWidth = static_cast<float>(width);
  windowHeight = static_cast<float>(height);
}

void Emberfold::shutdown() {}
