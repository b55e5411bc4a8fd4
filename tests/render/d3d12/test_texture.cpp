// Textures on the D3D12 back end: formats by file ending, the CPU mip chain as the GPU receives it, slots
// and their free ranges, samplers chosen by smooth and wrap, uploads made while a frame is recorded, and the
// limits the back end guards (slots, pending uploads, units).
#include <png.h>

#include <algorithm>

#include "image/Image.h"
#include "tests/render/d3d12/D3D12TestFixture.h"
#include "tests/render/gl/TestImages.h"

namespace {

int lineCount(const std::string& s) { return int(std::count(s.begin(), s.end(), '\n')); }

using D3D12TextureTest = D3D12Test;

TEST_F(D3D12TextureTest, FormatsFollowTheFileAndPixelsArriveAsStored) {
  // 2 x 2 pictures, listed top row first for the writers; the texture's first row is the bottom one.
  ASSERT_TRUE(writePNG(path("rgba.png"), 2, 2, PNG_COLOR_TYPE_RGBA,
                       {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150, 160}));
  ASSERT_TRUE(writePNG(path("rgb.png"), 2, 2, PNG_COLOR_TYPE_RGB, {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13}));
  ASSERT_TRUE(writePNG(path("grey.png"), 2, 2, PNG_COLOR_TYPE_GRAY, {7, 8, 9, 10}));
  // BMP rows bottom first, B G R; each padded to 8 bytes.
  ASSERT_TRUE(writeBMP24(path("pic.bmp"), 2, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
  ASSERT_TRUE(writeBMP24(path("font.fnt"), 2, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));

  struct Case {
    const char* file;
    DXGI_FORMAT format;
    int bytesPerPixel;
    std::vector<uint8_t> bottomRow;  // level 0, first row in memory
  };
  const Case cases[] = {
      {"rgba.png", DXGI_FORMAT_R8G8B8A8_UNORM, 4, {90, 100, 110, 120, 130, 140, 150, 160}},
      {"rgb.png", DXGI_FORMAT_R8G8B8A8_UNORM, 4, {7, 8, 9, 255, 11, 12, 13, 255}},
      {"grey.png", DXGI_FORMAT_R8_UNORM, 1, {9, 10}},
      {"pic.bmp", DXGI_FORMAT_R8G8B8A8_UNORM, 4, {3, 2, 1, 255, 6, 5, 4, 255}},
      {"font.fnt", DXGI_FORMAT_B8G8R8A8_UNORM, 4, {1, 2, 3, 3, 4, 5, 6, 6}},
  };
  startFrames();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Texture t;
    t.load(path(c.file).c_str());
    ASSERT_NE(t.id, Texture::NONE);
    EXPECT_EQ(t.format, c.format);
    EXPECT_EQ(t.bytesPerPixel, c.bytesPerPixel);
    ID3D12Resource* resource = Renderer::renderer.textureSlots[t.id].resource.Get();
    EXPECT_EQ(resource->GetDesc().MipLevels, 2u);  // 2 x 2: levels 2 x 2 and 1 x 1
    EXPECT_EQ(Renderer::renderer.textureSlots[t.id].owner, &t);
    EXPECT_TRUE(Renderer::renderer.uploadsPending);
    Renderer::beginFrame();
    unsigned rowBytes = 0;
    std::vector<uint8_t> level0 = readTextureLevel(t, 0, &rowBytes);
    ASSERT_EQ(rowBytes, unsigned(2 * c.bytesPerPixel));
    EXPECT_EQ(std::vector<uint8_t>(level0.begin(), level0.begin() + rowBytes), c.bottomRow);
  }
  EXPECT_EQ(Renderer::renderer.stagingCount, 0u) << "the flush releases the staging buffers";
}

TEST_F(D3D12TextureTest, TheMipChainReachesTheGPULevelByLevelAsTheCPUBuiltIt) {
  // 6 x 5: levels 6 x 5, 3 x 2 and 1 x 1, whose CPU spans (120, 30, 7 bytes) are not the levels' sizes.
  const unsigned w = 6, h = 5;
  std::vector<uint8_t> rgba(w * h * 4);
  for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = uint8_t((i * 37) % 251);
  std::vector<uint8_t> expected(2 * rgba.size());
  std::copy(rgba.begin(), rgba.end(), expected.begin());
  unsigned levels = 0;
  Image::GenerateMipsSoftware8bitsPerChannel(expected.data(), w, h, levels, 4, true);
  ASSERT_EQ(levels, 3u);

  startFrames();
  Texture t;
  t.width = w;
  t.height = h;
  t.sendToGPU(rgba.data(), Texture::COLOR_MIPMAPPED, Texture::MIRRORED_REPEAT);
  EXPECT_EQ(Renderer::renderer.textureSlots[t.id].resource->GetDesc().MipLevels, 3u);
  size_t start = 0, span = rgba.size();
  for (unsigned level = 0; level < levels; ++level) {
    SCOPED_TRACE(level);
    Renderer::beginFrame();
    unsigned rowBytes = 0;
    std::vector<uint8_t> got = readTextureLevel(t, level, &rowBytes);
    const unsigned lw = w >> level, lh = h >> level;
    EXPECT_EQ(rowBytes, lw * 4);
    ASSERT_EQ(got.size(), size_t(lw) * lh * 4);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), expected.begin() + long(start)));
    start += span;
    span >>= 2;
  }

  // One level only for type 1 (the glyph atlas).
  Texture atlas;
  atlas.width = w;
  atlas.height = h;
  atlas.sendToGPU(rgba.data(), Texture::COLOR, Texture::MIRRORED_REPEAT);
  EXPECT_EQ(Renderer::renderer.textureSlots[atlas.id].resource->GetDesc().MipLevels, 1u);
  Renderer::beginFrame();
  Renderer::endFrame();
  Renderer::swapBuffers();
}

TEST_F(D3D12TextureTest, SlotsComeFromTheFreeRangesAndFreedRangesJoin) {
  Renderer& r = Renderer::renderer;
  std::vector<uint8_t> pixel = {255, 255, 255, 255};
  auto upload = [&](Texture& t) {
    t.width = t.height = 1;
    t.sendToGPU(pixel.data(), Texture::COLOR, Texture::MIRRORED_REPEAT);
  };
  startFrames();
  Texture first, second;
  upload(first);
  upload(second);
  EXPECT_EQ(first.id, 0);
  EXPECT_EQ(second.id, 1);
  first.unloadFromGPU();
  EXPECT_EQ(first.id, Texture::NONE);
  // The freed slot becomes a range of its own after (2, 255); slots come from the first range.
  ASSERT_EQ(r.freeTextureRanges.size(), 2u);
  EXPECT_EQ(r.freeTextureRanges[1].first, 0u);
  Texture third;
  upload(third);
  EXPECT_EQ(third.id, 2);
  ID3D12Resource* kept = r.textureSlots[0].resource.Get();
  EXPECT_NE(kept, nullptr) << "a freed slot keeps its texture until the slot is used again";
  EXPECT_EQ(r.textureSlots[0].owner, nullptr);

  // Slots 1..9 taken; freeing 5, then 7, then 6 joins them into one range.
  for (int s = 3; s < 10; ++s) EXPECT_EQ(Renderer::getTextureID(), s);
  Renderer::releaseTextureSlot(5);
  Renderer::releaseTextureSlot(7);
  ASSERT_EQ(r.freeTextureRanges.size(), 4u);  // (10, 255), (0, 0), (5, 5), (7, 7)
  Renderer::releaseTextureSlot(6);
  ASSERT_EQ(r.freeTextureRanges.size(), 3u);
  EXPECT_TRUE(std::any_of(r.freeTextureRanges.begin(), r.freeTextureRanges.end(),
                          [](const Renderer::TextureRange& g) { return g.first == 5 && g.last == 7; }));
  // Freeing 8 and 9 then joins 5..7 with the rest up to 255.
  Renderer::releaseTextureSlot(9);
  Renderer::releaseTextureSlot(8);
  ASSERT_EQ(r.freeTextureRanges.size(), 2u);
  EXPECT_EQ(r.freeTextureRanges[0].first, 5u);
  EXPECT_EQ(r.freeTextureRanges[0].last, 255u);
  Renderer::releaseTextureSlot(8);  // already free: nothing changes
  EXPECT_EQ(r.freeTextureRanges.size(), 2u);
  EXPECT_EQ(Renderer::acquireTextureSlot(), 5u);

  // Every slot taken: the next texture is refused with one line and keeps no slot.
  while (!r.freeTextureRanges.empty()) Renderer::acquireTextureSlot();
  Texture refused;
  testing::internal::CaptureStderr();
  upload(refused);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(refused.id, Texture::NONE);
  EXPECT_EQ(lineCount(err), 1) << err;
  Renderer::beginFrame();
  Renderer::endFrame();
  Renderer::swapBuffers();
}

TEST_F(D3D12TextureTest, SmoothAndWrapChooseFromTheSamplerCache) {
  Texture t;
  EXPECT_EQ(t.samplerIndex, 0);
  t.smooth(false);
  EXPECT_EQ(t.samplerIndex, 4);
  t.smooth(true);
  EXPECT_EQ(t.samplerIndex, 0);
  t.setWrapMode(Texture::CLAMP_TO_EDGE);
  EXPECT_EQ(t.samplerIndex, 2);
  t.smooth(false);
  EXPECT_EQ(t.samplerIndex, 6);
  t.setWrapMode(Texture::REPEAT);
  EXPECT_EQ(t.samplerIndex, 5);
  t.setWrapMode(Texture::WrapMode(7));
  EXPECT_EQ(t.samplerIndex, 5);
}

TEST_F(D3D12TextureTest, PointAndLinearSamplingShowOnScreenAndSamplersAreForgottenEachFrame) {
  Shader shader;
  makeFlatShader(shader);
  unsigned ib = 0;
  unsigned vb = makeQuad(-1, -1, 1, 1, &ib);
  // 2 x 1: black on the left, white on the right. Point sampling keeps the halves apart; linear blends them
  // across the middle.
  std::vector<uint8_t> pixels = {0, 0, 0, 255, 255, 255, 255, 255};
  Texture t;
  t.width = 2;
  t.height = 1;
  t.sendToGPU(pixels.data(), Texture::COLOR, Texture::MIRRORED_REPEAT);
  startFrames();
  FrameImage linear, point;
  for (int frame = 0; frame < 3; ++frame) {
    Renderer::beginFrame();
    for (int32_t s : Texture::boundSampler) EXPECT_EQ(s, -1);
    Renderer::clear();
    shader.bind();
    if (frame == 2) t.smooth(false);
    t.bind(0);
    EXPECT_EQ(Texture::boundSampler[0], frame == 2 ? 4 : 0);
    EXPECT_EQ(Texture::bound[0], &t);
    drawFlat(shader, ib, vb, 0, 0, 0.5f, Rgba{0, 0, 0, 0}, true);
    if (frame == 0) {
      Renderer::endFrame();
      Renderer::swapBuffers();
    } else {
      (frame == 1 ? linear : point) = endFrameAndRead();
    }
  }
  // Across the middle point sampling jumps from one texel to the other, linear sampling blends them.
  EXPECT_EQ(point.at(W / 2 - 2, H / 2), (Rgba{0, 0, 0, 255}));
  EXPECT_EQ(point.at(W / 2 + 2, H / 2), (Rgba{255, 255, 255, 255}));
  const Rgba mid = linear.at(W / 2, H / 2);
  EXPECT_GT(mid.r, 60);
  EXPECT_LT(mid.r, 195);
  EXPECT_EQ(linear.at(2, H / 2).r, 0) << "mirrored repeat keeps the left edge black";
}

TEST_F(D3D12TextureTest, AnUploadDuringTheFrameIsUsableByThatFrame) {
  Shader shader;
  makeFlatShader(shader);
  unsigned ib = 0;
  unsigned vb = makeQuad(-1, -1, 1, 1, &ib);
  startFrames();
  std::vector<uint8_t> red = {200, 0, 0, 255};
  Texture warm;
  warm.width = warm.height = 1;
  warm.sendToGPU(red.data(), Texture::COLOR, Texture::MIRRORED_REPEAT);
  Renderer::beginFrame();  // warm-up frame for the constants
  shader.bind();
  warm.bind(0);
  drawFlat(shader, ib, vb, 0, 0, 0.5f, Rgba{0, 0, 0, 0}, true);
  Renderer::endFrame();
  Renderer::swapBuffers();
  Renderer::beginFrame();
  Renderer::clear();
  shader.bind();
  std::vector<uint8_t> green = {0, 200, 0, 255};
  Texture t;
  t.width = t.height = 1;
  t.sendToGPU(green.data(), Texture::COLOR, Texture::MIRRORED_REPEAT);
  // Held here, so that a new fence cannot take the old one's address (Wine's heap hands it straight back).
  const Microsoft::WRL::ComPtr<ID3D12Fence> fence = Renderer::renderer.fence;
  t.bind(0);
  drawFlat(shader, ib, vb, 0, 0, 0.5f, Rgba{0, 0, 0, 0}, true);
  FrameImage f = endFrameAndRead();
  EXPECT_EQ(f.at(W / 2, H / 2), (Rgba{0, 200, 0, 255}));
  EXPECT_NE(Renderer::renderer.fence.Get(), fence.Get()) << "the flush replaces the fence";

  // New pixels for a texture the frame has drawn: D3D12 reads descriptors when the list executes, so the
  // drawn slot's view stays as it is until the frame has finished and the texture moves to a fresh slot.
  // The left half, drawn before the upload, keeps the old picture; the right half, drawn after it without a
  // new bind, shows the new one.
  unsigned leftIb = 0, rightIb = 0;
  const unsigned leftVb = makeQuad(-1, -1, 0, 1, &leftIb);
  const unsigned rightVb = makeQuad(0, -1, 1, 1, &rightIb);
  Renderer::beginFrame();
  Renderer::clear();
  shader.bind();
  t.bind(0);
  drawFlat(shader, leftIb, leftVb, 0, 0, 0.5f, Rgba{0, 0, 0, 0}, true);
  const int drawnSlot = t.id;
  std::vector<uint8_t> blue = {0, 0, 200, 255};
  t.sendToGPU(blue.data(), Texture::COLOR, Texture::MIRRORED_REPEAT);
  EXPECT_NE(t.id, drawnSlot);
  drawFlat(shader, rightIb, rightVb, 0, 0, 0.5f, Rgba{0, 0, 0, 0}, true);
  // Given back while the frame uses it, the old slot is not handed out again before the frame has finished.
  std::vector<int> taken;
  while (!Renderer::renderer.freeTextureRanges.empty()) taken.push_back(Renderer::getTextureID());
  EXPECT_EQ(std::count(taken.begin(), taken.end(), drawnSlot), 0);
  f = endFrameAndRead();
  EXPECT_EQ(f.at(W / 4, H / 2), (Rgba{0, 200, 0, 255}));
  EXPECT_EQ(f.at(3 * W / 4, H / 2), (Rgba{0, 0, 200, 255}));
  EXPECT_EQ(Renderer::renderer.liveViewWritesRefused, 0u);
  EXPECT_EQ(Renderer::getTextureID(), drawnSlot) << "free again once the frame has finished";
}

TEST_F(D3D12TextureTest, UnitsBeyondTheRootSignatureAndUploadsBeyondTheStagingListAreRefused) {
  std::vector<uint8_t> pixel = {1, 2, 3, 4};
  startFrames();
  Renderer::beginFrame();
  Texture t;
  t.width = t.height = 1;
  t.sendToGPU(pixel.data(), Texture::COLOR, Texture::MIRRORED_REPEAT);
  t.bind(5);
  EXPECT_EQ(Texture::bound[5], &t);
  for (int unit : {6, 15, -1}) {
    testing::internal::CaptureStderr();
    t.bind(unit);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(lineCount(err), 1) << unit << ": " << err;
  }
  Renderer::endFrame();
  Renderer::swapBuffers();

  // 128 uploads wait for the flush; the 129th is refused and its texture keeps its earlier picture.
  std::vector<Texture> many(Renderer::STAGING_CAPACITY);
  for (Texture& m : many) {
    m.width = m.height = 1;
    m.sendToGPU(pixel.data(), Texture::COLOR, Texture::MIRRORED_REPEAT);
  }
  EXPECT_EQ(Renderer::renderer.stagingCount, Renderer::STAGING_CAPACITY);
  ID3D12Resource* before = Renderer::renderer.textureSlots[t.id].resource.Get();
  testing::internal::CaptureStderr();
  t.sendToGPU(pixel.data(), Texture::COLOR, Texture::MIRRORED_REPEAT);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(lineCount(err), 1) << err;
  EXPECT_EQ(Renderer::renderer.textureSlots[t.id].resource.Get(), before);
  EXPECT_EQ(Renderer::renderer.stagingCount, Renderer::STAGING_CAPACITY);
  Renderer::beginFrame();
  Renderer::endFrame();
  Renderer::swapBuffers();
  EXPECT_EQ(Renderer::renderer.stagingCount, 0u);
}

TEST_F(D3D12TextureTest, AFileThatDoesNotDecodeLeavesTheTextureWithoutPicture) {
  writeFile("broken.png", "not a png at all");
  startFrames();
  Texture t;
  testing::internal::CaptureStderr();
  t.load(path("broken.png").c_str());
  Renderer::beginFrame();
  t.bind(0);
  t.bind(0);
  Renderer::endFrame();
  Renderer::swapBuffers();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(t.id, Texture::NONE);
  EXPECT_EQ(lineCount(err), 2) << "the decoder's line and one line for the binds: " << err;
}

}  // namespace
