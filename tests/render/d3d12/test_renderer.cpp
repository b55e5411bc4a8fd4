// The D3D12 renderer on our runtime: start-up as the entry point drives it, the frame protocol, viewport and
// scissor, resizing during the loop, and the vertex and index handles with their free stacks, including the
// misuse they refuse.
#include <algorithm>

#include "tests/render/d3d12/D3D12TestFixture.h"

namespace {

// Counts newline characters only, so a message of one line ending in a newline gives 1, and a last
// line without a newline is not counted.
int lineCount(const std::string& s) { return int(std::count(s.begin(), s.end(), '\n')); }

using D3D12RendererTest = D3D12Test;

// Everything before startFrames checks the renderer as the fixture leaves it; the fence is then
// checked on both sides of startFrames.
TEST_F(D3D12RendererTest, InitMakesTheDeviceSideAndTheFirstFrameSubmits) {
  Renderer& r = Renderer::renderer;
  EXPECT_EQ(r.maxTextureSize, 16384);
  D3D12_RESOURCE_DESC depth = r.depthBuffer->GetDesc();
  EXPECT_EQ(depth.Width, UINT64(W));
  EXPECT_EQ(depth.Height, UINT(H));
  EXPECT_EQ(depth.Format, DXGI_FORMAT_D32_FLOAT);
  for (auto& target : r.renderTargets) {
    ASSERT_TRUE(target);
    EXPECT_EQ(target->GetDesc().Width, UINT64(W));
    EXPECT_EQ(target->GetDesc().Format, DXGI_FORMAT_R8G8B8A8_UNORM);
  }
  // Sixteen constant pools, the last handing out 4096-byte blocks; no constant buffer views are
  // reserved yet.
  EXPECT_EQ(r.constantCapacity, 32505856u);
  EXPECT_EQ(r.cbvCapacity, 0u);
  EXPECT_EQ(r.constantPools.size(), 16u);
  EXPECT_EQ(r.constantPools[15].blockSize, 4096u);
  // One free range covering texture slots 0 to 255, both ends included, so every slot starts free.
  EXPECT_EQ(r.freeTextureRanges.size(), 1u);
  EXPECT_EQ(r.freeTextureRanges[0].first, 0u);
  EXPECT_EQ(r.freeTextureRanges[0].last, 255u);
  // Sampler descriptions are spot-checked at slots 0, 5 and 7 for their filter and one address
  // mode each.
  EXPECT_EQ(r.samplerDescs[0].Filter, D3D12_FILTER_MIN_MAG_MIP_LINEAR);
  EXPECT_EQ(r.samplerDescs[0].AddressU, D3D12_TEXTURE_ADDRESS_MODE_MIRROR);
  EXPECT_EQ(r.samplerDescs[5].Filter, D3D12_FILTER_MIN_MAG_MIP_POINT);
  EXPECT_EQ(r.samplerDescs[5].AddressV, D3D12_TEXTURE_ADDRESS_MODE_WRAP);
  EXPECT_EQ(r.samplerDescs[7].AddressW, D3D12_TEXTURE_ADDRESS_MODE_BORDER);
  EXPECT_TRUE(r.depthEnabled);
  EXPECT_FALSE(r.fence) << "the fence comes with the first flush";

  // Without any texture upload there is no flush to make the fence: presenting must still work.
  startFrames();
  EXPECT_TRUE(r.fence);
  Renderer::beginFrame();
  Renderer::clear();
  FrameImage frame = endFrameAndRead();
  ASSERT_EQ(frame.width, W);
  // A cleared frame reads back as white with alpha 0 in opposite corners, so the clear covers the
  // whole target.
  EXPECT_EQ(frame.at(0, 0), (Rgba{255, 255, 255, 0}));
  EXPECT_EQ(frame.at(W - 1, H - 1), (Rgba{255, 255, 255, 0}));
}

TEST_F(D3D12RendererTest, FramesWithoutUploadsLeaveTheUploadListAlone) {
  startFrames();
  // Holding a reference keeps the first fence alive, so a new fence cannot land at the same
  // address and pass the pointer comparison below.
  const Microsoft::WRL::ComPtr<ID3D12Fence> fence = Renderer::renderer.fence;  // held: no address reuse
  // Two full frames with no texture uploads: neither may mark uploads pending or leave staging
  // buffers behind.
  for (int i = 0; i < 2; ++i) {
    Renderer::beginFrame();
    Renderer::clear();
    Renderer::endFrame();
    Renderer::swapBuffers();
  }
  EXPECT_FALSE(Renderer::renderer.uploadsPending);
  EXPECT_EQ(Renderer::renderer.stagingCount, 0u);
  EXPECT_EQ(Renderer::renderer.fence.Get(), fence.Get()) << "only a flush replaces the fence";
}

TEST_F(D3D12RendererTest, ViewportOffsetMovesTheDrawingButNotTheScissor) {
  Shader shader;
  makeFlatShader(shader);
  unsigned ib = 0;
  unsigned vb = makeQuad(-1, -1, 1, 1, &ib);
  startFrames();
  // The offset goes only into viewportDesc; the viewport array keeps origin 0, 0 with the full
  // size, which is what the scissor follows.
  Renderer::viewPort(10, 20, W, H);
  EXPECT_EQ(Renderer::renderer.viewport[0], 0);
  EXPECT_EQ(Renderer::renderer.viewport[1], 0);
  EXPECT_EQ(Renderer::renderer.viewport[2], W);
  EXPECT_EQ(Renderer::renderer.viewport[3], H);
  EXPECT_EQ(Renderer::renderer.viewportDesc.TopLeftX, 10.0f);
  EXPECT_EQ(Renderer::renderer.viewportDesc.TopLeftY, 20.0f);
  for (int frame = 0; frame < 2; ++frame) {  // the first frame only warms the constant storage up
    Renderer::beginFrame();
    Renderer::clear();
    shader.bind();
    drawFlat(shader, ib, vb, 0, 0, 0.5f, Rgba{255, 0, 0, 255});
    if (frame == 0) {
      Renderer::endFrame();
      Renderer::swapBuffers();
    }
  }
  // Only the second frame is read; it is still open, and endFrameAndRead ends it.
  FrameImage f = endFrameAndRead();
  // Top-left origin: the quad starts 10 pixels in and 20 pixels down, and runs to the window's edges.
  EXPECT_EQ(f.at(5, H / 2), (Rgba{255, 255, 255, 0}));
  EXPECT_EQ(f.at(15, H / 2), (Rgba{255, 0, 0, 255}));
  // In these reads the row index runs up from the bottom: H - 10 falls in the 20 uncovered rows at
  // the top, H - 25 just below them.
  EXPECT_EQ(f.at(W / 2, H - 10), (Rgba{255, 255, 255, 0}));
  EXPECT_EQ(f.at(W / 2, H - 25), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(f.at(W - 1, 0), (Rgba{255, 0, 0, 255}));
}

TEST_F(D3D12RendererTest, ResizingDuringTheLoopRebuildsViewsAndDepthAtTheNextFrame) {
  Renderer& r = Renderer::renderer;
  startFrames();
  // The new size is only recorded as pending; the back buffer index still matches the swap chain
  // and the depth buffer keeps its old width.
  Renderer::viewPort(0, 0, 200, 100);
  EXPECT_TRUE(r.resizePending);
  EXPECT_EQ(r.frameIndex, r.swapChain->GetCurrentBackBufferIndex());
  EXPECT_EQ(r.depthBuffer->GetDesc().Width, UINT64(W)) << "the depth buffer waits for the next frame";
  // beginFrame applies the pending resize, rebuilding the depth buffer at 200 by 100 before
  // anything is drawn.
  Renderer::beginFrame();
  EXPECT_FALSE(r.resizePending);
  EXPECT_EQ(r.depthBuffer->GetDesc().Width, 200u);
  EXPECT_EQ(r.depthBuffer->GetDesc().Height, 100u);
  Renderer::clear();
  FrameImage f = endFrameAndRead();
  EXPECT_EQ(f.width, 200);
  EXPECT_EQ(f.height, 100);
  EXPECT_EQ(f.at(199, 99), (Rgba{255, 255, 255, 0}));

  // Minimised: 0 by 0 lets the swap chain take the window's size; the old depth buffer stays.
  const Microsoft::WRL::ComPtr<ID3D12Resource> depth = r.depthBuffer;  // held: no address reuse
  Renderer::viewPort(0, 0, 0, 0);
  Renderer::beginFrame();
  // The pointer comparison holds only because the old depth buffer is still referenced here.
  EXPECT_EQ(r.depthBuffer.Get(), depth.Get());
  EXPECT_EQ(r.viewport[2], 0);
  Renderer::endFrame();
  Renderer::swapBuffers();

  // Back to the full window size; the next frame rebuilds at W by H and clears it to the edge.
  Renderer::viewPort(0, 0, W, H);
  Renderer::beginFrame();
  Renderer::clear();
  f = endFrameAndRead();
  EXPECT_EQ(f.width, W);
  EXPECT_EQ(f.at(W - 1, H - 1), (Rgba{255, 255, 255, 0}));
}

TEST_F(D3D12RendererTest, BuffersHaveTheLayoutsSizeAndReleasedHandlesComeBackLastFirst) {
  Renderer& r = Renderer::renderer;
  std::vector<float> v = quadVertices(0, 0, 1, 1);
  std::vector<unsigned> idx = quadIndices();
  unsigned handles[8];
  // On a fresh renderer the eight buffers get handles 0 to 7 in order.
  for (unsigned& h : handles) h = Renderer::createVertexInputBuffer(4, v.data(), Mesh::POS_UV_COLOR_NORMAL);
  EXPECT_EQ(handles[7], 7u);
  // 44 bytes a vertex is 11 floats (position 3, uv 2, colour 3, normal 3), times 4 vertices gives
  // 176.
  EXPECT_EQ(r.vertexInputViews[3].SizeInBytes, 176u);
  EXPECT_EQ(r.vertexInputViews[3].StrideInBytes, 44u);
  unsigned ib = Renderer::createIndexBuffer(6, idx.data());
  // Six 32-bit indices take 24 bytes.
  EXPECT_EQ(r.indexBufferViews[ib].SizeInBytes, 24u);
  EXPECT_EQ(r.indexBufferViews[ib].Format, DXGI_FORMAT_R32_UINT);

  ID3D12Resource* old7 = r.vertexInputs[7].Get();
  // Releasing 3 and then 7 pushes 7 on top, so 7 is handed out first.
  Renderer::deleteVertexInputBuffer(3);
  Renderer::deleteVertexInputBuffer(7);
  EXPECT_EQ(r.vertexInputs[7].Get(), old7) << "a released handle keeps its buffer until reused";
  EXPECT_EQ(Renderer::createVertexInputBuffer(4, v.data(), Mesh::POS_UV), 7u);
  // The reused handle takes the new layout: 5 floats is 20 bytes a vertex, 80 bytes for four.
  EXPECT_EQ(r.vertexInputViews[7].StrideInBytes, 20u);
  EXPECT_EQ(r.vertexInputViews[7].SizeInBytes, 80u);
  EXPECT_EQ(Renderer::createVertexInputBuffer(4, v.data(), Mesh::POS_UV_COLOR_NORMAL), 3u);
  // With the free stack empty again, the next handle is a new one past the last created.
  EXPECT_EQ(Renderer::createVertexInputBuffer(4, v.data(), Mesh::POS_UV_COLOR_NORMAL), 8u);

  unsigned ib2 = Renderer::createIndexBuffer(3, idx.data());
  Renderer::deleteIndexBuffer(ib);
  Renderer::deleteIndexBuffer(ib2);
  // Index handles come back in the same last-released-first order as vertex handles.
  EXPECT_EQ(Renderer::createIndexBuffer(6, idx.data()), ib2);
  EXPECT_EQ(Renderer::createIndexBuffer(6, idx.data()), ib);
  // An empty index buffer is a valid handle whose draw draws nothing.
  unsigned empty = Renderer::createIndexBuffer(0, nullptr);
  // A zero-count buffer still gets a handle, with a view of zero bytes.
  EXPECT_EQ(r.indexBufferViews[empty].SizeInBytes, 0u);
}

TEST_F(D3D12RendererTest, MisusedHandlesAndAFullFreeStackAreRefusedWithOneLine) {
  Renderer& r = Renderer::renderer;
  std::vector<float> v = quadVertices(0, 0, 1, 1);
  // Handles 0 to FREE_STACK_CAPACITY are created and all but the last released, so the free stack
  // is exactly full.
  for (unsigned i = 0; i < Renderer::FREE_STACK_CAPACITY + 1; ++i)
    Renderer::createVertexInputBuffer(4, v.data(), Mesh::POS_UV_COLOR_NORMAL);
  for (unsigned i = 0; i < Renderer::FREE_STACK_CAPACITY; ++i) Renderer::deleteVertexInputBuffer(i);
  EXPECT_EQ(r.freeVertexHandleCount, Renderer::FREE_STACK_CAPACITY);

  struct Case {
    const char* what;
    void (*call)();
  };
  // Each misuse must print exactly one line: releasing a live handle into a full stack, releasing
  // 5 again, an unknown handle, an index handle never created, an unknown layout, and popping the
  // empty index stack.
  const Case cases[] = {
      {"1025th release", [] { Renderer::deleteVertexInputBuffer(Renderer::FREE_STACK_CAPACITY); }},
      {"release twice", [] { Renderer::deleteVertexInputBuffer(5); }},
      {"out of range", [] { Renderer::deleteVertexInputBuffer(5000); }},
      {"index out of range", [] { Renderer::deleteIndexBuffer(0); }},
      {"bad layout", [] { Renderer::createVertexInputBuffer(1, nullptr, Mesh::VertexInputDesc(9)); }},
      {"pop empty stack", [] { Renderer::popFromFreeIndexHandleStack(); }},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    c.call();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(lineCount(err), 1) << c.what << ": " << err;
  }
  // No refused call pushed or popped a handle.
  EXPECT_EQ(r.freeVertexHandleCount, Renderer::FREE_STACK_CAPACITY);
  // The stack still hands its handles back, last released first.
  EXPECT_EQ(Renderer::createVertexInputBuffer(4, v.data(), Mesh::POS_UV_COLOR_NORMAL), 1023u);
}

}  // namespace
