// One frame of the game in a state fixed here (map and walkers from a fixed seed and a fixed number of
// steps, fire pictures by cell, three bombers in flight, smoke puffs about the rocket, the cursor over one
// cell), drawn at 1280 x 720 by the back end this program is built with, read back from the back buffer and
// written as a PNG to the path given. Built once per back end; test_parity compares the two pictures.
// With a second argument it draws one of the frame benchmarks' states instead, as the GL golden-frame
// tests draw it: "busiest" or "untouched20" (the reference pictures of the D3D12 back end).
// On our Direct3D 12 runtime it runs with the validation layer on and ends with 3 when the layer reported
// anything. Built for Windows too, where test_parity_wine compares its frames with the Linux program's: with
// a third argument, "portable-random", the game's random numbers come from the generator of the Windows C
// library (a linear congruential one) on Linux as well, so that both programs make the same state.
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/game/FrameStates.h"
#include "game/Emberfold.h"
#include "platform/GLWindow.h"
#include "platform/InputManager.h"
#include "render/Renderer.h"
#include "tests/render/gl/TestImages.h"
#if defined(EF_BACKEND_GL)
#include "render/gl/gli.h"
#elif !defined(_WIN32)
#include "render/d3d12/runtime/validation.h"
#endif

namespace {

constexpr int W = 1280;
constexpr int H = 720;

#if !defined(_WIN32)
// The C library's rand and srand, wrapped by the linker (--wrap) so that "portable-random" can replace
// them with the Windows C library's generator: seed * 214013 + 2531011, bits 16 to 30 of the new seed.
bool portableRandom = false;
uint32_t portableSeed = 1;
#endif

bool noKeys(unsigned char) {
  return false;
}
unsigned fixedSeed() {
  return 2024u;
}

// The back buffer as RGB, top row first.
std::vector<uint8_t> readBackAndEndFrame() {
  std::vector<uint8_t> rgb(size_t(W) * H * 3);
#if defined(EF_BACKEND_GL)
  std::vector<uint8_t> rgba(size_t(W) * H * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  // GL reads the bottom row first.
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) std::memcpy(&rgb[(size_t(y) * W + x) * 3], &rgba[(size_t(H - 1 - y) * W + x) * 4], 3);
  Renderer::endFrame();
  Renderer::swapBuffers();
#else
  Renderer& r = Renderer::renderer;
  ID3D12Resource* target = r.renderTargets[r.frameIndex].Get();
  D3D12_RESOURCE_DESC desc = target->GetDesc();
  D3D12_PLACED_SUBRESOURCE_FOOTPRINT footprint = {};
  UINT rows = 0;
  UINT64 rowSize = 0, total = 0;
  r.device->GetCopyableFootprints(&desc, 0, 1, 0, &footprint, &rows, &rowSize, &total);
  D3D12_HEAP_PROPERTIES heap = {};
  heap.Type = D3D12_HEAP_TYPE_READBACK;
  D3D12_RESOURCE_DESC bufferDesc = {};
  bufferDesc.Dimension = D3D12_RESOURCE_DIMENSION_BUFFER;
  bufferDesc.Width = total;
  bufferDesc.Height = 1;
  bufferDesc.DepthOrArraySize = 1;
  bufferDesc.MipLevels = 1;
  bufferDesc.SampleDesc.Count = 1;
  bufferDesc.Layout = D3D12_TEXTURE_LAYOUT_ROW_MAJOR;
  Microsoft::WRL::ComPtr<ID3D12Resource> readback;
  r.device->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &bufferDesc, D3D12_RESOURCE_STATE_COPY_DEST, nullptr,
                                    IID_PPV_ARGS(&readback));
  auto transition = [&](D3D12_RESOURCE_STATES from, D3D12_RESOURCE_STATES to) {
    D3D12_RESOURCE_BARRIER b = {};
    b.Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
    b.Transition.pResource = target;
    b.Transition.Subresource = D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES;
    b.Transition.StateBefore = from;
    b.Transition.StateAfter = to;
    r.commandList->ResourceBarrier(1, &b);
  };
  transition(D3D12_RESOURCE_STATE_RENDER_TARGET, D3D12_RESOURCE_STATE_COPY_SOURCE);
  D3D12_TEXTURE_COPY_LOCATION dst = {};
  dst.pResource = readback.Get();
  dst.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
  dst.PlacedFootprint = footprint;
  D3D12_TEXTURE_COPY_LOCATION src = {};
  src.pResource = target;
  src.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
  r.commandList->CopyTextureRegion(&dst, 0, 0, 0, &src, nullptr);
  transition(D3D12_RESOURCE_STATE_COPY_SOURCE, D3D12_RESOURCE_STATE_RENDER_TARGET);
  Renderer::endFrame();
  Renderer::swapBuffers();
  uint8_t* mapped = nullptr;
  readback->Map(0, nullptr, reinterpret_cast<void**>(&mapped));
  if (mapped != nullptr && desc.Width == UINT64(W) && desc.Height == UINT(H))
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
        std::memcpy(&rgb[(size_t(y) * W + x) * 3], mapped + footprint.Footprint.RowPitch * y + x * 4, 3);
  readback->Unmap(0, nullptr);
#endif
  return rgb;
}

// The state both back ends draw.
void fixState(Emberfold& game) {
  for (int i = 0; i < 1500; ++i) game.runStep();
  const int rows[3] = {2, 5, 8};
  for (int r : rows) {
    game.selectionStart = vec2i(0, r);
    game.selectionEnd = vec2i(3, r);
    game.dispatchCanadair();
  }
  for (int i = 0; i < 45; ++i) game.runStep();
  // Near the bottom of the map, away from the texts and the edges, so that no rounding picks another cell.
  inputManager.raw.mousePosition = vec2f(3.4f * W / 21.0f, 0.6f * H / Emberfold::VIEW_HEIGHT);
  game.prepare(0.0f);
  for (int c = 0; c < Emberfold::CELL_COUNT; ++c) game.fireAnimationPhases[c] = static_cast<float>(c % 3) + 0.5f;
  game.launchStarted = true;
  game.totalTime = 10.0f;
  for (unsigned k = 0; k < 40; ++k) {
    Emberfold::SmokeParticle& p = game.smokeParticles[k];
    p.birthTime = game.totalTime - 0.06f * static_cast<float>(k);
    p.position = vec2f(game.rocket.position.x + 0.3f * static_cast<float>(k % 5) - 0.6f, game.rocket.position.y);
    p.velocity = vec2f(0.2f * static_cast<float>(k % 7) - 0.6f, -0.8f);
    p.angle = static_cast<float>((k * 37) % 359);
  }
}

}  // namespace

#if !defined(_WIN32)
extern "C" int __real_rand();
extern "C" void __real_srand(unsigned seed);

extern "C" int __wrap_rand() {
  if (!portableRandom) return __real_rand();
  portableSeed = portableSeed * 214013u + 2531011u;
  return int((portableSeed >> 16) & 0x7FFFu);
}

extern "C" void __wrap_srand(unsigned seed) {
  portableSeed = seed;
  __real_srand(seed);
}
#endif

// The golden-frame states: the seed, state and frames of the GL golden-frame tests.
unsigned goldenSeed() {
  return 4242u;
}

int main(int argc, char** argv) {
  const std::string state = argc >= 3 ? argv[2] : "parity";
  const bool portable = argc == 4 && std::string(argv[3]) == "portable-random";
  if (argc < 2 || argc > 4 || (argc == 4 && !portable) ||
      (state != "parity" && state != "busiest" && state != "untouched20")) {
    std::fprintf(stderr, "usage: %s <picture.png> [parity|busiest|untouched20 [portable-random]]\n", argv[0]);
    return 2;
  }
#if !defined(_WIN32)
  portableRandom = portable;
#endif
#if defined(EF_BACKEND_D3D12) && !defined(_WIN32)
  if (std::getenv("XDG_RUNTIME_DIR") == nullptr) setenv("XDG_RUNTIME_DIR", "/tmp", 0);
  d3d12rt::enableValidation();
#endif
  Emberfold::randomSeedSource = state == "parity" ? fixedSeed : goldenSeed;
  inputManager.keyHeld = noKeys;
  // Held in a static, as the entry point holds it: the game object lives until the process ends.
  static Emberfold* game = new Emberfold();
  GLWindow window;
  window.attachClientWindowEventHandler(&game->clientWindowEventHandler);
  if (!window.create(W, H, 32, GLWindow::WINDOWED)) return 1;
  Renderer::renderer.window = &window;
  Renderer::viewPort(0, 0, W, H);
  Renderer::init();
  game->init();
  Renderer::endFrame();
  game->onResize(W, H);
  if (state == "parity")
    fixState(*game);
  else if (state == "busiest")
    framestates::makeBusiest(*game);
  else
    framestates::advanceUntouched(*game, 20);

  std::vector<uint8_t> rgb;
  // The parity state: the first frame only warms the D3D12 constant storage up; the second is the
  // picture. The golden states: three frames of the benchmarks' frame time, the last one the picture.
  const int frames = state == "parity" ? 2 : 3;
  for (int frame = 0; frame < frames; ++frame) {
    if (state != "parity") game->prepare(framestates::FRAME_DT);
    Renderer::beginFrame();
    game->render();
    if (state == "busiest") game->rocket.position.y = 21.0f;
    if (frame + 1 < frames) {
      Renderer::endFrame();
      Renderer::swapBuffers();
    } else {
      rgb = readBackAndEndFrame();
    }
  }
  if (!writePNG(argv[1], W, H, PNG_COLOR_TYPE_RGB, rgb)) {
    std::fprintf(stderr, "parity: cannot write %s\n", argv[1]);
    return 1;
  }
#if defined(EF_BACKEND_D3D12) && !defined(_WIN32)
  // The shipped program leaves its renderer to the process exit; this one releases it while the driver is
  // still up, so that what it made (swap chain, window surface, device) is checked to go away cleanly.
  Renderer::releaseAll();
  if (d3d12rt::validationMessageCount() != 0) {
    std::fprintf(stderr, "parity: the validation layer reported %u problems\n", d3d12rt::validationMessageCount());
    return 3;
  }
#endif
  return 0;
}
