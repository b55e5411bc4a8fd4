// Whole frames of the game without the frame cap, over game states: an untouched game at 2, 20, 40 and 60 s
// and the busiest state, in a 1280 x 720 window, through the back end of the build (bench_frames_gl,
// bench_frames_d3d12). Per state: frames per second, the main thread's CPU per frame and the CPU of the
// driver's threads per frame. And two limit figures, each the frame's sprites drawn through the same back
// end in as few draws as it can: BM_LimitInOrder merges only consecutive sprites of the same shader,
// picture, colour and switches, so it draws the same pixels; BM_Limit groups every sprite of a kind
// whatever the order (overlapping sprites may then differ), so that what remains is fill. Needs an X
// server; run from the build tree.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "bench/game/DrawLog.h"
#include "bench/game/FrameStates.h"
#include "game/Emberfold.h"
#include "math/matrixMath.h"
#include "mesh/GPUMesh.h"
#include "platform/GLWindow.h"
#include "platform/InputManager.h"
#include "render/Renderer.h"
#include "render/Shader.h"
#include "render/Texture.h"

namespace {

using framestates::FRAME_DT;

constexpr int BUSIEST = -1;
constexpr int FRAMES_MEASURED = 60;

// One draw of the limit frame: every sprite of a group at once, or one text as the game drew it.
struct LimitDraw {
  Shader* shader = nullptr;
  Texture* texture = nullptr;
  float alpha = -1.0f;
  float color[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
  GPUMesh* mesh = nullptr;
  float model[16] = {};
  vec3f pos, scale;
  bool screenText = false;
  drawlog::Draw switches;

  // Whether the recorded sprite can join this group.
  bool takes(const drawlog::Draw& d) const {
    return mesh == nullptr && shader == d.shader && texture == d.texture && alpha == d.alpha &&
           color[0] == d.color[0] && color[1] == d.color[1] && color[2] == d.color[2] && color[3] == d.color[3] &&
           switches.depthTest == d.depthTest && switches.depthMask == d.depthMask &&
           switches.maskSetLast == d.maskSetLast && switches.blending == d.blending;
  }
};

struct StateRun {
  Emberfold* game = nullptr;
  int draws = 0;
  std::vector<LimitDraw> limit;
  std::vector<LimitDraw> limitInOrder;
  bool ready = false;
};

GLWindow* window = nullptr;
const char* setupProblem = nullptr;

// One window and renderer for the whole run; games are never deleted, as in the programs.
bool ensureRenderer() {
  static bool tried = false;
  if (tried) return setupProblem == nullptr;
  tried = true;
  if (std::getenv("DISPLAY") == nullptr) {
    setupProblem = "needs an X server (run under xvfb-run)";
    return false;
  }
  if (access("data/Emberfold/tiles.vert", R_OK) != 0) {
    setupProblem = "run from the build tree (data/Emberfold)";
    return false;
  }
  if (std::getenv("XDG_RUNTIME_DIR") == nullptr) setenv("XDG_RUNTIME_DIR", "/tmp", 0);
  inputManager = InputManager();
  inputManager.keyHeld = busygame::noKeys;
  window = new GLWindow();
  if (!window->create(1280, 720, 32, GLWindow::WINDOWED)) {
    setupProblem = "no window";
    return false;
  }
  Renderer::renderer.window = window;
  Renderer::viewPort(0, 0, 1280, 720);
  if (!Renderer::init()) {
    setupProblem = Renderer::renderer.initError;
    return false;
  }
  return true;
}

void drawFrame(Emberfold& game) {
  game.prepare(FRAME_DT);
  Renderer::beginFrame();
  game.render();
  Renderer::endFrame();
  Renderer::swapBuffers();
}

// Groups the recorded sprites by shader, texture, alpha, colour and switches, each group one mesh of the
// unit quads already placed in the map; texts stay single draws of the game's own meshes. In order, a
// sprite joins only the group just before it.
void buildLimit(Emberfold& game, const std::vector<drawlog::Draw>& draws, bool inOrder,
                std::vector<LimitDraw>& limit) {
  const MeshBuilder& quad = game.quadBuilder;
  const unsigned stride = unsigned(Mesh::vertexLayoutSizes[quad.vertexInputDesc]);
  const unsigned quadVertices = quad.getVertexCount();
  std::vector<std::vector<float>> vertices;
  std::vector<std::vector<unsigned>> indices;
  std::vector<LimitDraw> groups;
  float inverseView[16];
  inverse(inverseView, game.gameWorld.getMVMat());
  for (drawlog::Draw d : draws) {
    float model[16];
    mulMat(inverseView, d.modelView, model);
    if (d.shader == &game.textShader || d.shader == &game.fixedTextShader) {
      LimitDraw t;
      t.shader = d.shader;
      t.texture = d.texture;
      for (int i = 0; i < 16; ++i) t.model[i] = model[i];
      t.screenText = d.shader == &game.textShader;
      t.mesh = new GPUMesh();
      t.mesh->indexHandle = d.indexHandle;
      t.mesh->vertexHandle = d.vertexHandle;
      t.pos = d.pos;
      t.scale = d.scale;
      t.switches = d;
      groups.push_back(t);
      vertices.emplace_back();
      indices.emplace_back();
      continue;
    }
    size_t g = inOrder && !groups.empty() ? groups.size() - 1 : 0;
    while (g < groups.size() && !groups[g].takes(d)) ++g;
    if (g == groups.size()) {
      LimitDraw n;
      n.shader = d.shader;
      n.texture = d.texture;
      n.alpha = d.alpha;
      for (int i = 0; i < 4; ++i) n.color[i] = d.color[i];
      n.switches = d;
      identity(n.model);
      groups.push_back(n);
      vertices.emplace_back();
      indices.emplace_back();
    }
    std::vector<float>& v = vertices[g];
    const unsigned base = unsigned(v.size() / stride);
    for (unsigned k = 0; k < quadVertices; ++k) {
      const float* q = &quad.vertexData[k * stride];
      float p[3];
      for (int r = 0; r < 3; ++r)
        p[r] = model[r] * q[0] + model[4 + r] * q[1] + model[8 + r] * q[2] + model[12 + r];
      v.insert(v.end(), p, p + 3);
      v.insert(v.end(), q + 3, q + stride);
    }
    for (unsigned i : quad.indices) indices[g].push_back(base + i);
  }
  for (size_t g = 0; g < groups.size(); ++g) {
    if (groups[g].mesh == nullptr) {
      groups[g].mesh = new GPUMesh();
      groups[g].mesh->sendToGPU(vertices[g].data(), unsigned(vertices[g].size() / stride), indices[g].data(),
                                unsigned(indices[g].size()), quad.vertexInputDesc);
    }
  }
  limit = groups;
}

StateRun& ensureState(int seconds) {
  static StateRun runs[5];
  StateRun& run = runs[seconds == BUSIEST ? 4 : seconds / 20];
  if (run.ready) return run;
  Emberfold::randomSeedSource = busygame::fixedSeed;
  run.game = new Emberfold();
  window->attachClientWindowEventHandler(&run.game->clientWindowEventHandler);
  if (!run.game->init() || busygame::drawingProblem(*run.game) != nullptr) {
    setupProblem = "the game did not initialise (see standard error)";
    return run;
  }
  Renderer::endFrame();
  run.game->onResize(1280, 720);
  if (seconds == BUSIEST)
    framestates::makeBusiest(*run.game);
  else
    framestates::advanceUntouched(*run.game, seconds);
  // Shader variants and atlases are made on first use: two frames before anything is recorded or timed.
  for (int i = 0; i < 2; ++i) {
    drawFrame(*run.game);
    if (seconds == BUSIEST) run.game->rocket.position.y = 21.0f;
  }
  drawlog::draws.clear();
  drawlog::recording = true;
  drawFrame(*run.game);
  drawlog::recording = false;
  run.draws = int(drawlog::draws.size());
  buildLimit(*run.game, drawlog::draws, false, run.limit);
  buildLimit(*run.game, drawlog::draws, true, run.limitInOrder);
  if (seconds == BUSIEST) run.game->rocket.position.y = 21.0f;
  run.ready = true;
  return run;
}

bool prepared(benchmark::State& state, int seconds, StateRun*& run) {
  if (!ensureRenderer()) {
    state.SkipWithError(setupProblem);
    return false;
  }
  run = &ensureState(seconds);
  if (!run->ready) {
    state.SkipWithError(setupProblem);
    return false;
  }
  return true;
}

void BM_Frame(benchmark::State& state) {
  const int seconds = int(state.range(0));
  StateRun* run = nullptr;
  if (!prepared(state, seconds, run)) return;
  Emberfold& game = *run->game;
  framestates::FrameClock clock;
  for (auto _ : state) {
    clock.startFrame();
    game.prepare(FRAME_DT);
    const double r0 = busygame::threadSeconds();
    Renderer::beginFrame();
    game.render();
    Renderer::endFrame();
    const double record = busygame::threadSeconds() - r0;
    Renderer::swapBuffers();
    clock.endFrame(record);
    // The busiest state keeps the end screen and the smoke in view.
    if (seconds == BUSIEST) game.rocket.position.y = 21.0f;
  }
  clock.report(state.counters);
  state.counters["walkers"] = game.bonhommeCount;
  if (run->draws > 0) state.counters["draws"] = run->draws;
}

void drawLimit(benchmark::State& state, bool inOrder) {
  const int seconds = int(state.range(0));
  StateRun* run = nullptr;
  if (!prepared(state, seconds, run)) return;
  std::vector<LimitDraw>& limit = inOrder ? run->limitInOrder : run->limit;
  float* view = run->game->gameWorld.getMVMat();
  framestates::FrameClock clock;
  for (auto _ : state) {
    clock.startFrame();
    Renderer::beginFrame();
    Renderer::clear();
    for (LimitDraw& d : limit) {
      drawlog::applySwitches(d.switches);
      d.shader->bind();
      if (d.alpha >= 0.0f) d.shader->sendFloat("alpha", d.alpha);
      if (d.color[0] >= 0.0f) d.shader->sendVector4D("color", d.color);
      if (d.screenText) {
        d.shader->sendVector3D("pos", d.pos);
        d.shader->sendVector3D("scale", d.scale);
      }
      if (d.texture != nullptr) d.texture->bind(0);
      float mv[16];
      mulMat(view, d.model, mv);
      d.mesh->render(d.model, mv);
    }
    Renderer::endFrame();
    Renderer::swapBuffers();
    clock.endFrame(0.0);
  }
  clock.report(state.counters);
  state.counters["draws"] = double(limit.size());
}

void BM_Limit(benchmark::State& state) { drawLimit(state, false); }
void BM_LimitInOrder(benchmark::State& state) { drawLimit(state, true); }

void states(benchmark::internal::Benchmark* b) {
  for (int s : {2, 20, 40, 60, BUSIEST}) b->Arg(s);
  b->ArgName("seconds")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(FRAMES_MEASURED);
}

BENCHMARK(BM_Frame)->Apply(states);
BENCHMARK(BM_LimitInOrder)->Apply(states);
BENCHMARK(BM_Limit)->Apply(states);

}  // namespace
