// Per-draw CPU cost through the engine's render back end (built once for OpenGL, once for Direct3D 12):
// frames of 10,000 small quads, each draw with its own constant block (a 4x4 matrix and a colour), bound and
// drawn the way the game draws a sprite: Shader::bind, Texture::bind, two sends, drawIndexed. The same
// frame as bench_d3d12rt records on the bare runtime. Needs an X server.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "app/ClientWindowEventHandler.h"
#include "bench/render/ShaderReady.h"
#include "platform/GLWindow.h"
#include "render/Renderer.h"
#include "render/Shader.h"
#include "render/Texture.h"
#if defined(EF_BACKEND_GL)
#include "render/gl/gli.h"
#endif

namespace {

const unsigned kDraws = 10000;
const int kSize = 256;

const char* kVertex = R"(#version 130
in vec3 inVertex;
in vec2 inTexCoord;
uniform mat4 mvMat;
out vec2 uv;
void main() { uv = inTexCoord; gl_Position = mvMat * vec4(inVertex, 1.0); }
)";
const char* kFragment = R"(#version 130
in vec2 uv;
uniform sampler2D texture0;
uniform vec4 color;
out vec4 fragColor;
void main() { fragColor = texture(texture0, uv) * color; }
)";
const char* kHlsl = R"(
cbuffer Constants : register(b0) { float4x4 mvMat; float4 color; };
Texture2D texture0 : register(t0);
SamplerState sampler0 : register(s0);
struct VSIn { float3 pos : POSITION; float2 uv : TEXCOORD; float3 col : COLOR; float3 normal : NORMAL; };
struct VSOut { float4 pos : SV_POSITION; float2 uv : TEXCOORD; };
VSOut VSMain(VSIn i) { VSOut o; o.pos = mul(mvMat, float4(i.pos, 1.0)); o.uv = i.uv; return o; }
float4 PSMain(VSOut i) : SV_TARGET { return texture0.Sample(sampler0, i.uv) * color; }
)";

// The handler the window reports to; the benchmark has no application behind it.
struct NoApplication {
  ClientWindowEventHandler clientWindowEventHandler;
};

}  // namespace

void ClientWindowEventHandler::onResize(int, int) {}

namespace {

struct Scene {
  GLWindow window;
  NoApplication app;
  Shader shader;
  Texture texture;
  unsigned vertices = 0, indices = 0;
  // Why the scene could not be set up, for the benchmarks to report; empty once it is ready.
  std::string error = "not set up";

  Scene() {
    if (std::getenv("DISPLAY") == nullptr) {
      error = "needs an X server (run under xvfb-run)";
      return;
    }
    if (std::getenv("XDG_RUNTIME_DIR") == nullptr) setenv("XDG_RUNTIME_DIR", "/tmp", 0);
    window.attachClientWindowEventHandler(&app.clientWindowEventHandler);
    if (!window.create(kSize, kSize, 32, GLWindow::WINDOWED)) {
      error = "no window";
      return;
    }
    Renderer::renderer.window = &window;
    Renderer::viewPort(0, 0, kSize, kSize);
    if (!Renderer::init()) {
      error = Renderer::renderer.initError;
      return;
    }

    char dir[] = "/tmp/ef-bench-XXXXXX";
    if (mkdtemp(dir) == nullptr) {
      error = "no scratch directory for the shader files";
      return;
    }
    const std::string base = std::string(dir) + "/quad";
    std::ofstream(base + ".vert") << kVertex;
    std::ofstream(base + ".frag") << kFragment;
    std::ofstream(base + ".hlsl") << kHlsl;
    bool loaded = shader.load(base);
    Shader::UniformLayout uniforms[2];
    uniforms[0].name = "mvMat";
    uniforms[0].size = 16;
    uniforms[1].name = "color";
    uniforms[1].size = 4;
    shader.setInput(Mesh::POS_UV_COLOR_NORMAL, uniforms, 2);
    bool compiled = loaded && shader.compile() && benchsetup::shaderReady(shader);
    std::system((std::string("rm -rf ") + dir).c_str());
    // Without its shader every draw is refused, and the benchmark would time nothing but the refusals.
    if (!compiled) {
      error = loaded ? "the quad shader did not compile (see standard error)"
                     : "the quad shader did not load (see standard error)";
      return;
    }

    unsigned char white[4] = {255, 255, 255, 255};
    texture.width = texture.height = 1;
    texture.sendToGPU(white, Texture::COLOR, Texture::MIRRORED_REPEAT);
    float quad[4][11] = {{0, 0, 0.5f, 0, 0, 1, 1, 1, 0, 0, 1},
                         {1, 0, 0.5f, 1, 0, 1, 1, 1, 0, 0, 1},
                         {1, 1, 0.5f, 1, 1, 1, 1, 1, 0, 0, 1},
                         {0, 1, 0.5f, 0, 1, 1, 1, 1, 0, 0, 1}};
    unsigned idx[6] = {0, 1, 2, 0, 2, 3};
    vertices = Renderer::createVertexInputBuffer(4, &quad[0][0], Mesh::POS_UV_COLOR_NORMAL);
    indices = Renderer::createIndexBuffer(6, idx);
    if (!Renderer::validVertexHandle(vertices) || !Renderer::validIndexHandle(indices)) {
      error = "no vertex or index buffer";
      return;
    }
    // The entry point's first endFrame, then one frame of the same shape so that the constant storage has
    // grown to it before anything is timed.
    Renderer::endFrame();
    Renderer::swapBuffers();
    record();
    finish();
    error.clear();
  }

  void record() {
    Renderer::beginFrame();
    Renderer::clear();
    for (unsigned i = 0; i < kDraws; ++i) {
      shader.bind();
      texture.bind(0);
      float s = 0.02f, x = float(i % 100) * 0.02f - 1.0f, y = float(i / 100) * 0.02f - 1.0f;
      float mv[16] = {s, 0, 0, 0, 0, s, 0, 0, 0, 0, 1, 0, x, y, 0, 1};
      float color[4] = {1, 1, 1, 1};
      shader.sendMatrix4x4("mvMat", mv);
      shader.sendVector4D("color", color);
      shader.drawIndexed(int(indices), int(vertices));
    }
  }

  // Submits and waits until the GPU (lavapipe, llvmpipe) has drawn the frame.
  void finish() {
    Renderer::endFrame();
#if defined(EF_BACKEND_GL)
    glFinish();
#endif
    Renderer::swapBuffers();
  }
};

Scene& scene() {
  static Scene s;
  return s;
}

void reportPerDraw(benchmark::State& state) {
  state.SetItemsProcessed(int64_t(state.iterations()) * kDraws);
  state.counters["per_draw"] =
      benchmark::Counter(double(state.iterations()) * kDraws, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The CPU side of the frame: the 10,000 binds, sends and draws, without the submission and the GPU's work.
void BM_RecordTenThousandDraws(benchmark::State& state) {
  Scene& s = scene();
  if (!s.error.empty()) {
    state.SkipWithError(s.error.c_str());
    return;
  }
  for (auto _ : state) {
    s.record();
    state.PauseTiming();
    s.finish();
    state.ResumeTiming();
  }
  reportPerDraw(state);
}
BENCHMARK(BM_RecordTenThousandDraws)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole frame, until the GPU has drawn it and it is presented.
void BM_FrameOfTenThousandDraws(benchmark::State& state) {
  Scene& s = scene();
  if (!s.error.empty()) {
    state.SkipWithError(s.error.c_str());
    return;
  }
  for (auto _ : state) {
    s.record();
    s.finish();
  }
  reportPerDraw(state);
}
BENCHMARK(BM_FrameOfTenThousandDraws)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
