// Fixture for tests of the Direct3D 12 back end: a window of the D3D12 flavour, the renderer started on it as
// the entry point does, frames read back from the back buffer, small HLSL programs and image files of the
// test's own. On Linux it runs on our runtime (lavapipe with the Khronos validation layer on, under an X
// server) and a test fails when the validation layer reported anything; on Windows (or Wine) on the
// platform's own D3D12, where the pixels alone judge.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/GLWindow.h"
#include "render/Renderer.h"
#include "render/Shader.h"
#include "render/Texture.h"
#include "tests/platform/TestApplication.h"
#if defined(_WIN32)
#include <process.h>
#else
#include <SDL.h>

#include "render/d3d12/runtime/validation.h"
#endif

struct Rgba {
  int r, g, b, a;
  bool operator==(const Rgba& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};
inline std::ostream& operator<<(std::ostream& o, const Rgba& p) {
  return o << "(" << p.r << ", " << p.g << ", " << p.b << ", " << p.a << ")";
}
inline bool closeTo(const Rgba& a, const Rgba& b, int tolerance = 2) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance &&
         std::abs(a.a - b.a) <= tolerance;
}

// A frame read back: RGBA, top row first (as Direct3D numbers rows).
struct FrameImage {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
  // (x, y) with y counted from the bottom, as the GL tests and the game's mouse count it.
  Rgba at(int x, int y) const {
    const uint8_t* p = &rgba[(size_t(height - 1 - y) * width + x) * 4];
    return Rgba{p[0], p[1], p[2], p[3]};
  }
};

// Position, uv, colour, normal: the layout every game shader takes.
inline std::vector<float> quadVertices(float x0, float y0, float x1, float y1, float z = 0.0f) {
  return {x0, y0, z, 0, 0, 1, 1, 1, 0, 0, 1,  x1, y0, z, 1, 0, 1, 1, 1, 0, 0, 1,
          x1, y1, z, 1, 1, 1, 1, 1, 0, 0, 1,  x0, y1, z, 0, 1, 1, 1, 1, 0, 0, 1};
}
inline std::vector<unsigned> quadIndices() { return {0, 1, 2, 0, 2, 3}; }

// A quad in clip space placed by `offset` (x, y, depth) and painted with `color` or with texture 0. Written
// without the conditional operator and without an early return: Wine's HLSL compiler (vkd3d's, in Wine 8.0)
// refuses the one and drops the other.
const char* const kFlatShader = R"(
cbuffer Constants : register(b0) { float4 offset; float4 color; float4 textured; };
Texture2D texture0 : register(t0);
SamplerState sampler0 : register(s0);
struct VertexIn { float3 position : POSITION; float2 uv : TEXCOORD; float3 color : COLOR; float3 normal : NORMAL; };
struct VertexOut { float4 position : SV_POSITION; float2 uv : TEXCOORD; };
VertexOut VSMain(VertexIn v) {
  VertexOut o;
  o.position = float4(v.position.xy + offset.xy, offset.z, 1.0);
  o.uv = v.uv;
  return o;
}
float4 PSMain(VertexOut i) : SV_TARGET {
  float4 c = color;
  if (textured.x > 0.5) c = texture0.Sample(sampler0, i.uv);
  return c;
}
)";

class D3D12Test : public testing::Test {
 protected:
  static constexpr int W = 160;
  static constexpr int H = 120;

  void SetUp() override {
#if !defined(_WIN32)
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X server (run under xvfb-run)";
    if (std::getenv("XDG_RUNTIME_DIR") == nullptr) setenv("XDG_RUNTIME_DIR", "/tmp", 0);
    d3d12rt::enableValidation();
    messagesBefore = d3d12rt::validationMessageCount();
#endif
    window.attachClientWindowEventHandler(&app.clientWindowEventHandler);
    ASSERT_TRUE(window.create(W, H, 32, GLWindow::WINDOWED));
    Renderer::releaseAll();
    Renderer::renderer.window = &window;
    Renderer::viewPort(0, 0, W, H);
    ASSERT_TRUE(Renderer::init()) << Renderer::renderer.initError;
    ASSERT_TRUE(Renderer::renderer.device) << "no Direct3D 12 device on this machine";
    ASSERT_TRUE(Renderer::renderer.swapChain);
    dir = makeTemporaryFolder();
    ASSERT_FALSE(dir.empty());
  }

  void TearDown() override {
    Renderer::releaseAll();
    Renderer::renderer.window = nullptr;
    if (!dir.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(dir, ignored);
    }
#if defined(_WIN32)
    if (window.hwnd != nullptr) DestroyWindow(window.hwnd);
#else
    // SDL's video stays up for the whole program: started twice it may fall back to another driver.
    if (window.hwnd != nullptr) SDL_DestroyWindow(window.hwnd);
    EXPECT_EQ(d3d12rt::validationMessageCount(), messagesBefore) << "the validation layer reported problems";
#endif
  }

  // A new empty folder for the test's files; "" when none can be made.
  static std::string makeTemporaryFolder() {
#if defined(_WIN32)
    std::error_code error;
    const std::filesystem::path base = std::filesystem::temp_directory_path(error);
    if (error) return "";
    static unsigned serial = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
      const std::filesystem::path folder =
          base / ("ef-d3d12-" + std::to_string(_getpid()) + "-" + std::to_string(serial++));
      if (std::filesystem::create_directory(folder, error)) return folder.generic_string();
    }
    return "";
#else
    char pattern[] = "/tmp/ef-d3d12-XXXXXX";
    return mkdtemp(pattern) != nullptr ? pattern : "";
#endif
  }

  // The first endFrame after init (as the entry point calls it), so that frames can begin.
  void startFrames() {
    Renderer::endFrame();
    Renderer::swapBuffers();
  }

  // Ends the open frame with a copy of the back buffer, submits, waits and returns the copy.
  FrameImage endFrameAndRead() {
    Renderer& r = Renderer::renderer;
    ID3D12Resource* target = r.renderTargets[r.frameIndex].Get();
    D3D12_RESOURCE_DESC desc = target->GetDesc();
    D3D12_PLACED_SUBRESOURCE_FOOTPRINT footprint = {};
    UINT rows = 0;
    UINT64 rowSize = 0, total = 0;
    r.device->GetCopyableFootprints(&desc, 0, 1, 0, &footprint, &rows, &rowSize, &total);
    Microsoft::WRL::ComPtr<ID3D12Resource> readback = buffer(D3D12_HEAP_TYPE_READBACK, total);
    transition(target, D3D12_RESOURCE_STATE_RENDER_TARGET, D3D12_RESOURCE_STATE_COPY_SOURCE);
    D3D12_TEXTURE_COPY_LOCATION dst = {};
    dst.pResource = readback.Get();
    dst.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
    dst.PlacedFootprint = footprint;
    D3D12_TEXTURE_COPY_LOCATION src = {};
    src.pResource = target;
    src.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
    src.SubresourceIndex = 0;
    r.commandList->CopyTextureRegion(&dst, 0, 0, 0, &src, nullptr);
    transition(target, D3D12_RESOURCE_STATE_COPY_SOURCE, D3D12_RESOURCE_STATE_RENDER_TARGET);
    Renderer::endFrame();
    Renderer::swapBuffers();
    FrameImage image;
    image.width = int(desc.Width);
    image.height = int(desc.Height);
    image.rgba.resize(size_t(image.width) * image.height * 4);
    uint8_t* mapped = nullptr;
    readback->Map(0, nullptr, reinterpret_cast<void**>(&mapped));
    for (int y = 0; y < image.height; ++y)
      std::memcpy(&image.rgba[size_t(y) * image.width * 4], mapped + footprint.Footprint.RowPitch * y,
                  size_t(image.width) * 4);
    readback->Unmap(0, nullptr);
    return image;
  }

  // Texture level `level` read back through a copy on the frame list (needs an open frame; the frame is ended).
  std::vector<uint8_t> readTextureLevel(const Texture& t, unsigned level, unsigned* rowBytes) {
    Renderer& r = Renderer::renderer;
    ID3D12Resource* tex = r.textureSlots[t.id].resource.Get();
    D3D12_RESOURCE_DESC desc = tex->GetDesc();
    D3D12_PLACED_SUBRESOURCE_FOOTPRINT footprint = {};
    UINT rows = 0;
    UINT64 rowSize = 0, total = 0;
    r.device->GetCopyableFootprints(&desc, level, 1, 0, &footprint, &rows, &rowSize, &total);
    Microsoft::WRL::ComPtr<ID3D12Resource> readback = buffer(D3D12_HEAP_TYPE_READBACK, total);
    transition(tex, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE, D3D12_RESOURCE_STATE_COPY_SOURCE);
    D3D12_TEXTURE_COPY_LOCATION dst = {};
    dst.pResource = readback.Get();
    dst.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
    dst.PlacedFootprint = footprint;
    D3D12_TEXTURE_COPY_LOCATION src = {};
    src.pResource = tex;
    src.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
    src.SubresourceIndex = level;
    r.commandList->CopyTextureRegion(&dst, 0, 0, 0, &src, nullptr);
    transition(tex, D3D12_RESOURCE_STATE_COPY_SOURCE, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
    Renderer::endFrame();
    Renderer::swapBuffers();
    std::vector<uint8_t> out(size_t(rowSize) * rows);
    uint8_t* mapped = nullptr;
    readback->Map(0, nullptr, reinterpret_cast<void**>(&mapped));
    for (UINT y = 0; y < rows; ++y)
      std::memcpy(&out[size_t(y) * rowSize], mapped + footprint.Footprint.RowPitch * y, size_t(rowSize));
    readback->Unmap(0, nullptr);
    *rowBytes = unsigned(rowSize);
    return out;
  }

  Microsoft::WRL::ComPtr<ID3D12Resource> buffer(D3D12_HEAP_TYPE type, UINT64 size) {
    D3D12_HEAP_PROPERTIES heap = {};
    heap.Type = type;
    D3D12_RESOURCE_DESC desc = {};
    desc.Dimension = D3D12_RESOURCE_DIMENSION_BUFFER;
    desc.Width = size;
    desc.Height = 1;
    desc.DepthOrArraySize = 1;
    desc.MipLevels = 1;
    desc.SampleDesc.Count = 1;
    desc.Layout = D3D12_TEXTURE_LAYOUT_ROW_MAJOR;
    Microsoft::WRL::ComPtr<ID3D12Resource> r;
    Renderer::renderer.device->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &desc,
                                                       D3D12_RESOURCE_STATE_COPY_DEST, nullptr, IID_PPV_ARGS(&r));
    return r;
  }

  void transition(ID3D12Resource* resource, D3D12_RESOURCE_STATES from, D3D12_RESOURCE_STATES to) {
    D3D12_RESOURCE_BARRIER b = {};
    b.Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
    b.Transition.pResource = resource;
    b.Transition.Subresource = D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES;
    b.Transition.StateBefore = from;
    b.Transition.StateAfter = to;
    Renderer::renderer.commandList->ResourceBarrier(1, &b);
  }

  // A shader from HLSL text written to the test's folder, with the given uniforms.
  void makeShader(Shader& shader, const std::string& name, const std::string& hlsl,
                  std::vector<Shader::UniformLayout> uniforms) {
    writeFile(name + ".hlsl", hlsl);
    shader.load(path(name));
    shader.setInput(Mesh::POS_UV_COLOR_NORMAL, uniforms.data(), unsigned(uniforms.size()));
    shader.compile();
  }
  // The flat shader: "offset" (x, y, depth), "color", "textured" (1 samples texture 0).
  void makeFlatShader(Shader& shader, const std::string& name = "flat") {
    makeShader(shader, name, kFlatShader, {uniform("offset", 4), uniform("color", 4), uniform("textured", 4)});
  }
  static Shader::UniformLayout uniform(const char* name, uint16_t size) {
    Shader::UniformLayout u;
    u.name = name;
    u.location = 0;
    u.size = size;
    return u;
  }
  // Sends offset and colour and draws the quad.
  static void drawFlat(Shader& shader, unsigned quadIndex, unsigned quadVertex, float x, float y, float depth,
                       Rgba c, bool textured = false) {
    float offset[4] = {x, y, depth, 0};
    float color[4] = {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f};
    float flag[4] = {textured ? 1.0f : 0.0f, 0, 0, 0};
    shader.sendVector4D("offset", offset);
    shader.sendVector4D("color", color);
    shader.sendVector4D("textured", flag);
    shader.drawIndexed(int(quadIndex), int(quadVertex));
  }
  // A quad from (x0, y0) to (x1, y1) in clip space; returns its vertex handle and puts the index handle in *ib.
  static unsigned makeQuad(float x0, float y0, float x1, float y1, unsigned* ib) {
    std::vector<float> v = quadVertices(x0, y0, x1, y1);
    std::vector<unsigned> i = quadIndices();
    *ib = Renderer::createIndexBuffer(unsigned(i.size()), i.data());
    return Renderer::createVertexInputBuffer(4, v.data(), Mesh::POS_UV_COLOR_NORMAL);
  }

  std::string path(const std::string& name) const { return dir + "/" + name; }
  void writeFile(const std::string& name, const std::string& bytes) const {
    std::ofstream(path(name), std::ios::binary) << bytes;
  }

  TestApplication app;
  GLWindow window;
  std::string dir;
  unsigned messagesBefore = 0;
};
