// The per-draw constant storage: the warm-up frame, the pool layout after a frame of mixed block sizes, a
// frame with one more draw than ever, a block size beyond the sixteen pools, growth sized by the refused
// draws too, and a new storage that must be laid out again even when no pool grew. Every draw paints its own
// strip in its own colour, so a draw that read another draw's block shows on screen.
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
  // Draws strip `strip` with the shader; false when the storage skipped it.
  void strip(Shader& s, int strip) {
    s.bind();
    drawFlat(s, ib, vb, 2.0f * strip / STRIPS, 0, 0.5f, colourOf(strip));
  }
  // Each strip shows its colour (painted) or the clear colour (skipped).
  void expectStrips(const FrameImage& f, int painted) {
    for (int k = 0; k < STRIPS; ++k) {
      const Rgba want = k < painted ? colourOf(k) : Rgba{255, 255, 255, 0};
      EXPECT_EQ(f.at(k * W / STRIPS + W / STRIPS / 2, H / 2), want) << "strip " << k;
    }
  }
};

TEST_F(D3D12ConstantStorage, TheFirstFrameDrawsOnlyTheClearAndTheSecondEverything) {
  Renderer& r = Renderer::renderer;
  Shader s;
  makeFlatShader(s);
  startFrames();
  for (int frame = 0; frame < 2; ++frame) {
    Renderer::beginFrame();
    Renderer::clear();
    for (int k = 0; k < 12; ++k) strip(s, k);
    FrameImage f = endFrameAndRead();
    SCOPED_TRACE(frame);
    expectStrips(f, frame == 0 ? 0 : 12);
    if (frame == 0) {
      EXPECT_EQ(r.constantPools[0].capacity, 12u);
      EXPECT_EQ(r.constantBytesRequested, 12u * 256);
    }
  }
  // Re-made at the second frame with twenty times what the first asked for, and room for twice the views.
  EXPECT_EQ(r.constantCapacity, 20u * 12 * 256);
  EXPECT_EQ(r.cbvCapacity, 24u);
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

TEST_F(D3D12ConstantStorage, ABlockOfSeventeenGranulesAppendsAPoolAndRefusedDrawsSizeTheNextStorage) {
  Renderer& r = Renderer::renderer;
  startFrames();
  std::vector<uint8_t> block(4352, 0);
  Renderer::beginFrame();
  EXPECT_FALSE(Renderer::uploadConstants(block.data(), block.size())) << "no views before the first layout";
  ASSERT_EQ(r.constantPools.size(), 17u);
  EXPECT_EQ(r.constantPools[16].blockSize, 4352u);
  EXPECT_EQ(r.constantPools[16].capacity, 1u);
  for (int k = 0; k < 3; ++k) EXPECT_FALSE(Renderer::uploadConstants(block.data(), 256));
  EXPECT_EQ(r.constantBytesRequested, 4352u + 3 * 256);
  Renderer::endFrame();
  Renderer::swapBuffers();
  Renderer::beginFrame();
  EXPECT_EQ(r.constantCapacity, 20u * (4352 + 3 * 256));
  EXPECT_EQ(r.cbvCapacity, 8u);
  EXPECT_TRUE(Renderer::uploadConstants(block.data(), block.size()));
  EXPECT_EQ(r.poolDescriptorBase[16], 256u + 3);
  Renderer::endFrame();
  Renderer::swapBuffers();
}

TEST_F(D3D12ConstantStorage, StorageMadeAnewIsLaidOutAgainEvenWhenNoPoolGrew) {
  Renderer& r = Renderer::renderer;
  Shader s;
  makeFlatShader(s);
  startFrames();
  for (int frame = 0; frame < 2; ++frame) {
    Renderer::beginFrame();
    Renderer::clear();
    strip(s, 0);
    endFrameAndRead();
  }
  ASSERT_EQ(r.constantCapacity, 20u * 256);
  // A frame that runs out of bytes on a block no pool ever held: refused before any pool grows.
  Renderer::beginFrame();
  Renderer::clear();
  strip(s, 0);
  std::vector<uint8_t> block(8192, 0);
  ASSERT_EQ(r.constantPools.size(), 16u);
  EXPECT_FALSE(Renderer::uploadConstants(block.data(), block.size()));
  EXPECT_EQ(r.constantPools.size(), 16u);
  EXPECT_FALSE(r.layoutDirty);
  endFrameAndRead();
  // The next frame gets a new heap: its one small draw must still find its view there.
  Renderer::beginFrame();
  EXPECT_EQ(r.constantCapacity, 20u * (256 + 8192));
  Renderer::clear();
  strip(s, 0);
  strip(s, 1);
  FrameImage f = endFrameAndRead();
  EXPECT_EQ(f.at(W / STRIPS / 2, H / 2), colourOf(0));
}

}  // namespace
