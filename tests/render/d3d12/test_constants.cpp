// The per-draw constant storage: no draw is ever lost. A crowd of sprites that doubles from frame to frame
// (and once grows sixteenfold) shows every sprite from the cold first frame on, in blocks of two sizes and
// with a texture bound before the storage overflowed; a frame out of bytes goes on in overflow storage and
// the next has room for it; the pool layout after a frame of mixed block sizes; a block size beyond the
// sixteen pools. Every draw paints its own place in its own colour, so a draw that read another draw's
// block shows on screen.
#include "tests/render/d3d12/D3D12TestFixture.h"

namespace {

using ConstantTest = D3D12Test;

// The flat shader with its block padded to `floats` floats (a multiple of 64 makes whole 256-byte blocks).
std::string paddedFlatShader(unsigned floats) {
  std::string s = kFlatShader;
  const std::string from = "float4 textured; };";
  const unsigned pad = floats / 4 - 3;
  s.replace(s.find(from), from.size(), "float4 textured; float4 pad[" + std::to_string(pad) + "]; };");
  return s;
}

class D3D12ConstantStorage : public ConstantTest {
 protected:
  unsigned ib = 0, vb = 0;
  static constexpr int STRIPS = 16;

  void SetUp() override {
    ConstantTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // One strip of the window: 1/16 of its width, full height.
    vb = makeQuad(-1, -1, -1 + 2.0f / STRIPS, 1, &ib);
  }
  static Rgba colourOf(int strip) { return Rgba{strip * 15, 255 - strip * 15, (strip * 70) % 256, 255}; }
  // Draws strip `strip` with the shader.
  void strip(Shader& s, int strip) {
    s.bind();
    drawFlat(s, ib, vb, 2.0f * strip / STRIPS, 0, 0.5f, colourOf(strip));
  }
  // The first `painted` strips show their colours, the others the clear colour.
  void expectStrips(const FrameImage& f, int painted) {
    for (int k = 0; k < STRIPS; ++k) {
      const Rgba want = k < painted ? colourOf(k) : Rgba{255, 255, 255, 0};
      EXPECT_EQ(f.at(k * W / STRIPS + W / STRIPS / 2, H / 2), want) << "strip " << k;
    }
  }
};

// Sprites of 4 x 4 pixels on a 40 x 30 grid in blocks of 256 and 512 bytes; every seventh samples a
// texture bound once, at the start of the frame.
class D3D12Crowd : public D3D12ConstantStorage {
 protected:
  static constexpr int CELL = 4, COLUMNS = W / CELL, ROWS = H / CELL;
  Shader small, big;
  Texture texture;
  unsigned spriteIb = 0, spriteVb = 0;
  const Rgba textureColour = {90, 40, 200, 255};

  void SetUp() override {
    D3D12ConstantStorage::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    makeFlatShader(small, "small");
    makeShader(big, "big", paddedFlatShader(128),
               {uniform("offset", 4), uniform("color", 4), uniform("textured", 4), uniform("pad", 116)});
    ASSERT_EQ(big.programRecord->constantSize, 512u);
    spriteVb = makeQuad(-1, -1, -1 + 2.0f * CELL / W, -1 + 2.0f * CELL / H, &spriteIb);
    std::vector<uint8_t> texel = {90, 40, 200, 255};
    texture.width = texture.height = 1;
    texture.sendToGPU(texel.data(), Texture::COLOR, Texture::MIRRORED_REPEAT);
    startFrames();
  }
  static Rgba colour(int i) { return Rgba{(i * 37) % 200, (i * 11) % 256, 255 - (i * 5) % 200, 255}; }
  // Opens a frame and draws `count` sprites.
  void drawCrowd(int count) {
    Renderer::beginFrame();
    Renderer::clear();
    texture.bind(0);
    for (int i = 0; i < count; ++i) {
      Shader& s = i % 2 == 0 ? small : big;
      s.bind();
      drawFlat(s, spriteIb, spriteVb, 2.0f * CELL * (i % COLUMNS) / W, 2.0f * CELL * (i / COLUMNS) / H, 0.5f,
               colour(i), i % 7 == 3);
    }
  }
  // Every sprite of the crowd in its place, and nothing in the cells after it.
  void expectCrowd(const FrameImage& f, int count) {
    int wrong = 0;
    for (int i = 0; i < COLUMNS * ROWS; ++i) {
      const Rgba want = i >= count ? Rgba{255, 255, 255, 0} : i % 7 == 3 ? textureColour : colour(i);
      const Rgba got = f.at((i % COLUMNS) * CELL + CELL / 2, (i / COLUMNS) * CELL + CELL / 2);
      if (!(got == want) && ++wrong <= 5) ADD_FAILURE() << "sprite " << i << ": " << got << " instead of " << want;
    }
    EXPECT_EQ(wrong, 0);
  }
};

TEST_F(D3D12Crowd, ACrowdDoublingFromFrameToFrameShowsEverySpriteFromTheFirstFrameOn) {
  Renderer& r = Renderer::renderer;
  // Doubling, then a frame of over three times as many, then the same crowd again.
  for (int count : {3, 6, 12, 24, 48, 96, 192, 384, 1200, 1200}) {
    SCOPED_TRACE(count);
    drawCrowd(count);
    expectCrowd(endFrameAndRead(), count);
  }
  EXPECT_FALSE(r.constantOverflowed) << "the frame after the biggest crowd has storage for it";
  EXPECT_GE(r.cbvCapacity, 1200u);
}

TEST_F(D3D12Crowd, AFirstFrameOfManySpritesGoesThroughOverflowStoragesOfGrowingSize) {
  Renderer& r = Renderer::renderer;
  drawCrowd(1200);
  // The storage laid out for no draw, then overflow storages for 256, 512 and 1024 views.
  EXPECT_EQ(r.retiredHeaps.size(), 3u);
  EXPECT_EQ(r.overflowViews, 1024u);
  expectCrowd(endFrameAndRead(), 1200);
  EXPECT_TRUE(r.retiredHeaps.empty()) << "replaced heaps are kept only until the frame has finished";
}

TEST_F(D3D12ConstantStorage, PoolsAreLaidOutBySizeAndAFrameWithOneMoreDrawAppendsItsBlock) {
  Renderer& r = Renderer::renderer;
  Shader small, big;
  makeFlatShader(small, "small");
  makeShader(big, "big", paddedFlatShader(128),
             {uniform("offset", 4), uniform("color", 4), uniform("textured", 4), uniform("pad", 116)});
  ASSERT_EQ(big.programRecord->constantSize, 512u);
  startFrames();
  auto frame = [&](int smallDraws) {
    Renderer::beginFrame();
    Renderer::clear();
    for (int k = 0; k < smallDraws; ++k) strip(small, k);
    strip(big, 14);
    strip(big, 15);
    return endFrameAndRead();
  };
  frame(10);  // warm-up
  FrameImage f = frame(10);
  for (int k = 0; k < 10; ++k) EXPECT_EQ(f.at(k * W / STRIPS + 4, H / 2), colourOf(k)) << k;
  EXPECT_EQ(f.at(14 * W / STRIPS + 4, H / 2), colourOf(14));
  EXPECT_EQ(f.at(15 * W / STRIPS + 4, H / 2), colourOf(15));
  ASSERT_GE(r.constantPools.size(), 2u);
  EXPECT_EQ(r.constantPools[0].baseOffset, 0u);
  EXPECT_EQ(r.constantPools[0].capacity, 10u);
  EXPECT_EQ(r.constantPools[1].baseOffset, 2560u);
  EXPECT_EQ(r.constantPools[1].capacity, 2u);
  EXPECT_EQ(r.poolDescriptorBase[0], 256u);
  EXPECT_EQ(r.poolDescriptorBase[1], 266u);
  EXPECT_EQ(r.packedEnd, 2560u + 1024u);

  // An eleventh small draw: its block goes after everything laid out, with the next free view.
  const uint64_t end = r.packedEnd;
  f = frame(11);
  for (int k = 0; k < 11; ++k) EXPECT_EQ(f.at(k * W / STRIPS + 4, H / 2), colourOf(k)) << k;
  EXPECT_EQ(f.at(15 * W / STRIPS + 4, H / 2), colourOf(15));
  EXPECT_EQ(r.packedEnd, end + 256);
  EXPECT_TRUE(r.layoutDirty);
  // The next frame packs it into its pool.
  f = frame(11);
  EXPECT_EQ(f.at(10 * W / STRIPS + 4, H / 2), colourOf(10));
  EXPECT_EQ(r.constantPools[0].capacity, 11u);
  EXPECT_EQ(r.constantPools[1].baseOffset, 11u * 256);
  EXPECT_EQ(r.poolDescriptorBase[1], 267u);
}

TEST_F(D3D12ConstantStorage, ABlockOfSeventeenGranulesAppendsAPoolAndSizesTheNextStorage) {
  Renderer& r = Renderer::renderer;
  startFrames();
  std::vector<uint8_t> block(4352, 0);
  Renderer::beginFrame();
  EXPECT_TRUE(Renderer::uploadConstants(block.data(), block.size())) << "overflow storage before any layout";
  ASSERT_EQ(r.constantPools.size(), 17u);
  EXPECT_EQ(r.constantPools[16].blockSize, 4352u);
  EXPECT_EQ(r.constantPools[16].capacity, 1u);
  for (int k = 0; k < 3; ++k) EXPECT_TRUE(Renderer::uploadConstants(block.data(), 256));
  EXPECT_EQ(r.constantBytesRequested, 4352u + 3 * 256);
  Renderer::endFrame();
  Renderer::swapBuffers();
  Renderer::beginFrame();
  EXPECT_EQ(r.constantCapacity, 20u * (4352 + 3 * 256));
  EXPECT_EQ(r.cbvCapacity, 8u);
  EXPECT_TRUE(Renderer::uploadConstants(block.data(), block.size()));
  EXPECT_EQ(r.poolDescriptorBase[16], 256u + 3);
  EXPECT_FALSE(r.constantOverflowing);
  Renderer::endFrame();
  Renderer::swapBuffers();
}

TEST_F(D3D12ConstantStorage, AFrameOutOfBytesGoesOnInOverflowStorageAndTheNextFrameHasRoomForIt) {
  Renderer& r = Renderer::renderer;
  Shader small, huge;
  makeFlatShader(small, "small");
  makeShader(huge, "huge", paddedFlatShader(1024),
             {uniform("offset", 4), uniform("color", 4), uniform("textured", 4), uniform("pad", 1012)});
  ASSERT_EQ(huge.programRecord->constantSize, 4096u);
  startFrames();
  for (int frame = 0; frame < 2; ++frame) {
    Renderer::beginFrame();
    Renderer::clear();
    strip(small, 0);
    endFrameAndRead();
  }
  ASSERT_EQ(r.constantCapacity, 20u * 256);
  // Two 4 KiB blocks do not fit beside the small one: the second starts overflow storage, and the small
  // draws after it, whose blocks the pool has laid out, go there too.
  for (int frame = 0; frame < 2; ++frame) {
    SCOPED_TRACE(frame);
    Renderer::beginFrame();
    Renderer::clear();
    strip(small, 0);
    strip(huge, 1);
    strip(huge, 2);
    strip(small, 3);
    EXPECT_EQ(r.constantOverflowing, frame == 0);
    FrameImage f = endFrameAndRead();
    expectStrips(f, 4);
  }
  EXPECT_EQ(r.constantCapacity, 20u * (2 * 256 + 2 * 4096));
}

}  // namespace
