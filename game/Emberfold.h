// The game: one Emberfold object holds the map, the fire, the inhabitants, the water bombers and the
// launch, and advances them in fixed steps of 0.004 s. Relies on math/, mesh/ (picking, placement), the
// polled input of platform/, text/ and the render back end of the build (textures, shaders, GPU meshes).
// Constructing, reset and prepare make no GPU call; init and render need the renderer up.
#pragma once
#include <cstdint>

#include "app/ClientWindowEventHandler.h"
#include "math/Quaternion.h"
#include "math/World.h"
#include "math/vec2f.h"
#include "math/vec3f.h"
#include "mesh/GPUMesh.h"
#include "mesh/MeshBuilder.h"
#include "mesh/ObjectApp.h"
#include "render/Shader.h"
#include "render/Texture.h"
#include "text/FontInfo.h"
#include "text/TextBuilder.h"

class Emberfold {
 public:
  enum TileType : int32_t {
    GRASS = 0,
    BURNT_GRASS = 1,
    TREE = 2,
    BURNT_TREE = 3,
    LAUNCH_PAD = 4,
    LAUNCH_PAD_STRIPED = 5,
  };
  static constexpr unsigned TILE_TYPE_COUNT = 6;

  static constexpr int MAP_WIDTH = 21;
  static constexpr int MAP_HEIGHT = 10;
  static constexpr int CELL_COUNT = MAP_WIDTH * MAP_HEIGHT;
  static constexpr int32_t IGNITION_TEMPERATURE = 1200;
  static constexpr int32_t RESTING_TEMPERATURE = -1200;
  static constexpr int32_t WET_TEMPERATURE = -2400;
  static constexpr int32_t UNREACHABLE_SCORE = 2000000;
  static constexpr float STEP_DURATION = 0.004f;
  static constexpr float MAX_FRAME_DT = 0.033f;
  static constexpr int32_t SPAWN_INTERVAL = 18;
  static constexpr unsigned MAX_BONHOMMES = 1024;
  static constexpr unsigned MAX_BURNING_BONHOMMES = 1024;
  static constexpr unsigned CANADAIR_COUNT = 4;
  static constexpr unsigned CANADAIR_TARGET_CAPACITY = 4;
  static constexpr uint32_t CANADAIR_MAX_WATER = 4;
  static constexpr int32_t CANADAIR_STEPS_PER_CELL = 28;
  static constexpr uint32_t CANADAIR_REFILL_STEPS = 250;
  static constexpr unsigned SMOKE_PARTICLE_COUNT = 128;
  static constexpr float SMOKE_LIFETIME = 2.5f;
  static constexpr float SMOKE_INTERVAL = 0.05f;
  static constexpr float LAUNCH_COUNTDOWN = 4.0f;
  static constexpr float ROCKET_SPEED = 5.0f;
  static constexpr float PICK_FAR = 10000000.0f;
  // Height of the map view in map units: 10 rows and the strip of water gauges above them.
  static constexpr float VIEW_HEIGHT = 11.8125f;
  static constexpr unsigned PSEUDO_RANDOM_COUNT = 1024;
  static constexpr unsigned FIRE_FRAME_COUNT = 3;
  static constexpr unsigned BONHOMME_VARIANT_COUNT = 2;
  // Pixel sizes of the saved count on the rocket and of the end texts.
  static constexpr uint32_t SMALL_FONT_SIZE = 30;
  static constexpr uint32_t BIG_FONT_SIZE = 50;

  // A walking inhabitant. Points inside a cell are in 1/255 of a cell from its centre (-127..127).
  struct Bonhomme {
    vec2i cell;
    vec2i direction;
    vec2i previousDirection;
    int8_t lane = 0;
    vec2i entry;
    vec2f position;
    int32_t variant = 0;
    int32_t baseSteps = 0;
    int32_t stepsThisCell = 0;
    int32_t stepCounter = 0;
    float armSpeed = 0.0f;
    float armAngle = 0.0f;
    float armDirection = 0.0f;
  };

  // An inhabitant on fire, running about for four to five seconds.
  struct BurningBonhomme {
    vec2f position;
    vec2f velocity;
    float lifetime = 0.0f;
    int32_t variant = 0;
    float runSpeed = 0.0f;
    float armSpeed = 0.0f;
    float armAngle = 0.0f;
    float armDirection = 0.0f;
  };

  // A water bomber; parked when not flying.
  struct Canadair {
    vec2i direction;
    bool flying = false;
    vec2i cell;
    vec2i startCell;
    int32_t stepCounter = 0;
    vec2i targets[CANADAIR_TARGET_CAPACITY];
    uint32_t targetCount = 0;
    uint32_t water = 0;
    uint32_t refillCounter = 0;
  };

  // A smoke puff of the launch; the slot is free once totalTime - birthTime >= 2.5.
  struct SmokeParticle {
    vec2f position;
    vec2f velocity;
    float angle = 0.0f;
    float birthTime = 0.0f;
  };

  // Where defaultMap and initFireTextureIndices take the seed of the C library generator from. The
  // program keeps the current time; test programs that need repeatable looks put their own function here.
  typedef unsigned (*SeedSource)();
  static SeedSource randomSeedSource;

  // --- state, in this order ---
  ClientWindowEventHandler clientWindowEventHandler;
  bool retryHeld = false;
  bool leftHeld = false;
  Bonhomme bonhommes[MAX_BONHOMMES];
  BurningBonhomme burningBonhommes[MAX_BURNING_BONHOMMES];
  uint32_t bonhommeCount = 0;
  uint32_t burningBonhommeCount = 0;
  int32_t spawnCountdown = 0;
  Canadair canadairs[CANADAIR_COUNT];
  bool tileIsObstacle[TILE_TYPE_COUNT] = {};
  World gameWorld;
  Texture tileTextures[TILE_TYPE_COUNT];
  Texture fireTextures[FIRE_FRAME_COUNT];
  Texture burningTextures[BONHOMME_VARIANT_COUNT][FIRE_FRAME_COUNT];
  Texture blackPixelTexture;
  Texture whitePixelTexture;
  Texture selectorTexture;
  Texture bonhommeTextures[BONHOMME_VARIANT_COUNT];
  Texture armTexture;
  // By heading: left, right, up, down.
  Texture canadairTextures[4];
  Texture rocketTexture;
  Texture smokeTexture;
  // The unit quad every sprite is drawn with; picking tests the cursor's ray against it, so the
  // constructor builds it in memory and init replaces it with quad.mesh when that file loads.
  MeshBuilder quadBuilder;
  GPUMesh quadMesh;
  Shader tilesShader;
  Shader particleShader;
  Shader colorShader;
  Shader textShader;
  Shader fixedTextShader;
  float totalTime = 0.0f;
  float frameDt = 0.0f;
  ObjectApp backdrop;
  ObjectApp tileObject;
  ObjectApp bonhommeObject;
  ObjectApp armObject;
  ObjectApp rocket;
  ObjectApp smokeObject;
  ObjectApp gaugeBar;
  uint32_t savedCount = 0;
  bool gameOver = false;
  bool launchStarted = false;
  float launchTimer = 0.0f;
  SmokeParticle smokeParticles[SMOKE_PARTICLE_COUNT];
  float smokeAccumulator = 0.0f;
  float windowWidth = 0.0f;
  float windowHeight = 0.0f;
  TileType tiles[CELL_COUNT] = {};
  int32_t temperatures[CELL_COUNT] = {};
  float fireAnimationPhases[CELL_COUNT] = {};
  int32_t scores[CELL_COUNT] = {};
  vec2i targetCell;
  int32_t pressedCell = -1;
  int32_t hoveredCell = -1;
  int32_t draggedCell = -1;
  vec2i selectionStart;
  vec2i selectionEnd;
  vec2i spawnCell;
  vec3f cameraEye;
  vec3f cameraCenter;
  vec3f cameraUp;
  FontInfo smallFont{50u};
  FontInfo bigFont{50u};
  TextBuilder textBuilder;
  GPUMesh scoreTextMesh;
  GPUMesh savedTextMesh;
  GPUMesh retryTextMesh;
  // What each text mesh above was last built from: the same text in the same font, colour, width and
  // glyph atlas gives the same mesh, which is then neither laid out nor uploaded again.
  struct TextMeshSource {
    std::vector<unsigned int> codes;
    const FontInfo* font = nullptr;
    vec3f color;
    float maxWidth = -1.0f;
    uint32_t glyphCount = 0;
    uint32_t pageTextureCount = 0;
    bool built = false;
  };
  TextMeshSource textMeshSources[3];
  float stepAccumulator = 0.0f;
  uint32_t pseudoRandomIndexA = 0;
  uint32_t pseudoRandomIndexB = 0;
  uint32_t pseudoRandomIndexC = 0;
  // Whether the font file gave glyphs when init asked for them; without it no text is laid out, rather
  // than the same complaint every frame.
  bool fontReadable = false;

  static const uint32_t pseudoRandomSet[PSEUDO_RANDOM_COUNT];

  // --- lifecycle (the application contract) ---
  // Sets up members only; loads nothing and starts no game.
  Emberfold();
  bool init();
  void onResize(int width, int height);
  void prepare(float dt);
  void render();
  void reset();
  void shutdown();

  // --- map and tiles ---
  void defaultMap();
  void initFireTextureIndices();
  static TileType getBurntVersion(TileType type);
  bool isTileObstacle(unsigned cellIndex) const;
  static int cellIndexOf(vec2i cell) { return cell.y * MAP_WIDTH + cell.x; }
  static bool isOnMap(vec2i cell) { return cell.x >= 0 && cell.x < MAP_WIDTH && cell.y >= 0 && cell.y < MAP_HEIGHT; }
  // Advances the cursor (wrapping at 1024) and returns the table's entry there.
  static uint32_t drawPseudoRandom(uint32_t& cursor) {
    cursor = (cursor + 1) & (PSEUDO_RANDOM_COUNT - 1);
    return pseudoRandomSet[cursor];
  }

  // --- fire ---
  bool raiseTemperature(int cellIndex, int x, int y, int amount);
  // One pass of heating, cooling and drying over every cell.
  void updateFire();

  // --- inhabitants ---
  void addBonhomme();
  void setMapScores();
  void chooseDirection(vec2i cell, vec2i& direction);
  void advanceBonhomme(unsigned index);
  vec2i computeNextCellStartPosition(vec2i entry, vec2i from, vec2i to, signed char& lane) const;
  void saveBonhomme(unsigned index);
  void burnBonhomme(unsigned index);
  Quaternion computeRotation(vec2i from, vec2i to) const;
  vec3f computeRotationCenter(vec2i from, vec2i to) const;
  // The walkers' part of a step: advance each, burn or save it on its cell, remove those that left.
  void updateBonhommes();
  // The per-frame part: arm swings of the walkers, then the burning runs.
  void animateBonhommes(float dt);
  // Where walker `index` is drawn this frame; stored in its position.
  vec2f updateBonhommePosition(unsigned index);

  // --- water bombers ---
  // Sends the first parked bomber with enough water over the selection.
  void dispatchCanadair();
  void updateCanadairs();

  // --- launch, smoke and end of game ---
  void updateLaunch(float dt);
  void emitSmoke(vec2f point);

  // --- drawing ---
  // Adds the font's missing glyphs to its atlas from the font file; nothing when none are missing.
  void loadFontGlyphs(FontInfo& font);
  // Lays `count` codes out in `font` and colour, one line box as wide as the window, into `target` (its
  // previous upload released). False when the layout gave nothing to upload: the target is then empty
  // and must not be drawn.
  bool buildTextMesh(const unsigned int* codes, unsigned count, FontInfo& font, vec3f color, GPUMesh& target);
  // Draws a walker or burning inhabitant's two arms about its shoulders at `position`.
  void drawArms(vec2f position, float armAngle);

  // --- frame update and controls ---
  // One fixed simulation step: scores, spawning, walkers, fire, bombers.
  void runStep();
  vec3f getRayFromMouse();
  enum PickRule { PICK_PRESS, PICK_DRAG, PICK_HOVER };
  void pickCells(PickRule rule);
};

// The unit square from (0, 0) to (1, 1) in the plane z = 0, two triangles, in the layout of quad.mesh.
void buildUnitQuad(MeshBuilder& builder);
