// test_swap_chain.cpp: our DXGI swap chain on an SDL window under X (Xvfb in CI): two presented
// frames of different colours, a screenshot showing the second, ResizeBuffers to a new size, the
// present mode each sync interval asks for, and copies to and from its buffers.
#include "tests/render/d3d12/runtime/runtime_fixture.h"

#include <SDL2/SDL.h>
#include <vulkan/vulkan.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Pixels are packed three bytes each, row after row, and alpha is always reported as 255, so
// checks compare only the colour. For example, at(2, 1) on a 160-wide shot reads bytes (1 * 160 +
// 2) * 3 = 486 to 488. x and y must lie inside width and height, which is why the tests assert the
// shot's size before reading it.
struct Screenshot {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  Rgba at(int x, int y) const {
    const uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
    return Rgba{p[0], p[1], p[2], 255};
  }
};

// The whole X screen through ImageMagick's import, as a binary PPM.
bool takeScreenshot(Screenshot* shot) {
  // The file goes in the build directory and is removed after every read, so each screenshot
  // reuses the same path.
  std::string path = std::string(EF_BUILD_DIR) + "/d3d12rt_screenshot.ppm";
  std::string command = "import -window root ppm:" + path + " 2>/dev/null";
  if (std::system(command.c_str()) != 0) return false;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  int maxValue = 0;
  // A binary PPM header is P6 followed by width, height and the maximum sample value. Above 255
  // each sample takes two bytes, stored high byte first, and the loop below keeps only that high
  // byte: 0xFF00 gives 255.
  bool ok = std::fscanf(f, "P6 %d %d %d", &shot->width, &shot->height, &maxValue) == 3 && maxValue > 0;
  // Skips the single whitespace byte that ends the header, so that fread starts on the first
  // pixel.
  std::fgetc(f);
  if (ok) {
    int bytes = maxValue > 255 ? 2 : 1;
    // For example, a 1024 x 768 screen with one byte per sample needs 1024 * 768 * 3 = 2,359,296
    // bytes.
    std::vector<uint8_t> raw(size_t(shot->width) * shot->height * 3 * bytes);
    ok = std::fread(raw.data(), 1, raw.size(), f) == raw.size();
    shot->rgb.resize(size_t(shot->width) * shot->height * 3);
    for (size_t i = 0; i < shot->rgb.size(); ++i) shot->rgb[i] = bytes == 2 ? raw[i * 2] : raw[i];
  }
  // The file is closed and deleted whether or not the header and pixels were read.
  std::fclose(f);
  std::remove(path.c_str());
  return ok;
}

// A 160 x 120 window gets a swap chain of two flip-discard buffers on the runtime's queue, plus a
// heap with one render-target view per buffer. The window is made before RuntimeTest::SetUp, and
// the swap chain after it, because the swap chain needs the queue.
class SwapChainTest : public RuntimeTest {
protected:
  void SetUp() override {
    // Skips rather than fails on a machine with no X server.
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
    // SDL stays up for the whole process: video started twice in one process falls back to the
    // offscreen driver.
    if (!SDL_WasInit(SDL_INIT_VIDEO)) {
      ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
      // SDL_Quit runs once, at process exit, so later tests find video still started.
      std::atexit(SDL_Quit);
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    // import reads the X root window, so any other SDL driver would leave the screenshots empty.
    if (!driver || std::string(driver) != "x11") GTEST_SKIP() << "needs SDL's X11 driver, not " << (driver ? driver : "none");
    // At position 0,0 and without borders, window pixels match screenshot coordinates. The Vulkan
    // flag lets a Vulkan surface be made for the window.
    window = SDL_CreateWindow("d3d12rt", 0, 0, 160, 120, SDL_WINDOW_VULKAN | SDL_WINDOW_BORDERLESS);
    ASSERT_TRUE(window) << SDL_GetError();
    RuntimeTest::SetUp();
    // A failed ASSERT only leaves RuntimeTest::SetUp itself, so this check stops the setup from
    // going on without a device.
    if (HasFatalFailure()) return;
    ASSERT_EQ(CreateDXGIFactory1(IID_PPV_ARGS(&factory)), S_OK);
    DXGI_SWAP_CHAIN_DESC1 desc{};
    desc.Width = 160;
    desc.Height = 120;
    desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.SampleDesc.Count = 1;
    desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    // Two buffers, matching buffers[2], the two views in the heap and the (index + 1) % 2 check in
    // presentFrame.
    desc.BufferCount = 2;
    desc.Scaling = DXGI_SCALING_STRETCH;
    desc.SwapEffect = DXGI_SWAP_EFFECT_FLIP_DISCARD;
    ComPtr<IDXGISwapChain1> first;
    ASSERT_EQ(factory->CreateSwapChainForHwnd(queue.Get(), HWND(SDL_GetWindowID(window)), &desc, nullptr, nullptr,
                                              &first),
              S_OK);
    // IDXGISwapChain3 is needed for GetCurrentBackBufferIndex.
    ASSERT_EQ(first.As(&swapChain), S_OK);
    D3D12_DESCRIPTOR_HEAP_DESC rd{D3D12_DESCRIPTOR_HEAP_TYPE_RTV, 2, D3D12_DESCRIPTOR_HEAP_FLAG_NONE, 0};
    ASSERT_EQ(device->CreateDescriptorHeap(&rd, IID_PPV_ARGS(&rtvHeap)), S_OK);
  }

  // Buffers are released before the swap chain. The device is torn down only if SetUp got as far
  // as making it, and the window goes last because the swap chain was made for it.
  void TearDown() override {
    for (auto& b : buffers) b.Reset();
    swapChain.Reset();
    factory.Reset();
    rtvHeap.Reset();
    if (device) RuntimeTest::TearDown();
    if (window) SDL_DestroyWindow(window);
  }

  // This must be called after creation and after every ResizeBuffers. Heap slot i holds the view
  // of buffer i, so a back-buffer index is also a heap index. A null view description uses the
  // buffer's own format.
  void getBuffers() {
    UINT inc = device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_RTV);
    for (UINT i = 0; i < 2; ++i) {
      ASSERT_EQ(swapChain->GetBuffer(i, IID_PPV_ARGS(&buffers[i])), S_OK);
      device->CreateRenderTargetView(buffers[i].Get(), nullptr,
                                     CD3DX12_CPU_DESCRIPTOR_HANDLE(rtvHeap->GetCPUDescriptorHandleForHeapStart(), i, inc));
    }
  }

  // One frame as the back end draws it: present -> render target, clear, back to present, Present.
  void presentFrame(float r, float g, float b, UINT syncInterval = 1) {
    // The index is read before Present. After the frame it must have moved on by one: 0, then 1,
    // then 0.
    UINT index = swapChain->GetCurrentBackBufferIndex();
    UINT inc = device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_RTV);
    CD3DX12_CPU_DESCRIPTOR_HANDLE rtv(rtvHeap->GetCPUDescriptorHandleForHeapStart(), index, inc);
    // Buffers stay in the PRESENT state between frames, so each frame moves its buffer to
    // RENDER_TARGET and back before Present.
    CD3DX12_RESOURCE_BARRIER toTarget = CD3DX12_RESOURCE_BARRIER::Transition(
        buffers[index].Get(), D3D12_RESOURCE_STATE_PRESENT, D3D12_RESOURCE_STATE_RENDER_TARGET);
    CD3DX12_RESOURCE_BARRIER toPresent = CD3DX12_RESOURCE_BARRIER::Transition(
        buffers[index].Get(), D3D12_RESOURCE_STATE_RENDER_TARGET, D3D12_RESOURCE_STATE_PRESENT);
    list->ResourceBarrier(1, &toTarget);
    const float colour[4] = {r, g, b, 1};
    list->ClearRenderTargetView(rtv, colour, 0, nullptr);
    list->ResourceBarrier(1, &toPresent);
    ASSERT_EQ(list->Close(), S_OK);
    ID3D12CommandList* lists[] = {list.Get()};
    queue->ExecuteCommandLists(1, lists);
    EXPECT_EQ(swapChain->Present(syncInterval, 0), S_OK);
    // The GPU must be finished with the list before the allocator and list are reset for the next
    // frame.
    waitIdle();
    ASSERT_EQ(allocator->Reset(), S_OK);
    ASSERT_EQ(list->Reset(allocator.Get(), nullptr), S_OK);
    EXPECT_EQ(swapChain->GetCurrentBackBufferIndex(), (index + 1) % 2);
  }

  // The 200 ms wait and event pump give the X server time to show the last presented frame before
  // import reads the screen.
  Screenshot settledScreenshot() {
    Screenshot shot;
    SDL_PumpEvents();
    SDL_Delay(200);
    EXPECT_TRUE(takeScreenshot(&shot)) << "import -window root failed";
    return shot;
  }

  SDL_Window* window = nullptr;
  ComPtr<IDXGIFactory4> factory;
  ComPtr<IDXGISwapChain3> swapChain;
  ComPtr<ID3D12DescriptorHeap> rtvHeap;
  ComPtr<ID3D12Resource> buffers[2];
};

TEST_F(SwapChainTest, PresentsTwoFramesAndTheScreenShowsTheSecond) {
  getBuffers();
  // A new swap chain starts at back buffer 0.
  EXPECT_EQ(swapChain->GetCurrentBackBufferIndex(), 0u);
  EXPECT_EQ(buffers[0]->GetDesc().Format, DXGI_FORMAT_R8G8B8A8_UNORM);
  presentFrame(1, 0, 0);
  // Red goes first and green second, so only a screen showing the later frame passes.
  presentFrame(0, 1, 0);
  Screenshot shot = settledScreenshot();
  ASSERT_GE(shot.width, 160);
  ASSERT_GE(shot.height, 120);
  // The centre and two points 2 pixels inside opposite corners cover the whole 160 x 120 window.
  EXPECT_TRUE(near(shot.at(80, 60), {0, 255, 0, 255}));
  EXPECT_TRUE(near(shot.at(2, 2), {0, 255, 0, 255}));
  EXPECT_TRUE(near(shot.at(157, 117), {0, 255, 0, 255}));
}

TEST_F(SwapChainTest, ResizeBuffersTakesTheWindowSizeAndPresentsAtIt) {
  getBuffers();
  presentFrame(1, 0, 0);
  // Buffers the program still holds block a resize, as in DXGI.
  EXPECT_EQ(swapChain->ResizeBuffers(2, 0, 0, DXGI_FORMAT_UNKNOWN, 0), DXGI_ERROR_INVALID_CALL);
  for (auto& b : buffers) b.Reset();
  // The event pump lets the new 240 x 160 size take effect before ResizeBuffers reads the window's
  // size.
  SDL_SetWindowSize(window, 240, 160);
  SDL_PumpEvents();
  ASSERT_EQ(swapChain->ResizeBuffers(2, 0, 0, DXGI_FORMAT_UNKNOWN, 0), S_OK);  // 0 by 0: the window's size
  DXGI_SWAP_CHAIN_DESC1 desc;
  ASSERT_EQ(swapChain->GetDesc1(&desc), S_OK);
  EXPECT_EQ(desc.Width, 240u);
  EXPECT_EQ(desc.Height, 160u);
  // A resize starts again at back buffer 0.
  EXPECT_EQ(swapChain->GetCurrentBackBufferIndex(), 0u);
  getBuffers();
  EXPECT_EQ(buffers[0]->GetDesc().Width, 240u);
  EXPECT_EQ(buffers[1]->GetDesc().Height, 160u);
  presentFrame(0, 0, 1);
  Screenshot shot = settledScreenshot();
  ASSERT_GE(shot.width, 240);
  // The point (230, 150) lies outside the old 160 x 120 area, so blue there shows the larger
  // buffer reached the screen.
  EXPECT_TRUE(near(shot.at(230, 150), {0, 0, 255, 255}));
  EXPECT_TRUE(near(shot.at(120, 80), {0, 0, 255, 255}));

  // An explicit size smaller than the window is stretched over it.
  for (auto& b : buffers) b.Reset();
  // The window stays 240 x 160. Yellow at (230, 150), far beyond 60 x 40, can come only from
  // stretching.
  ASSERT_EQ(swapChain->ResizeBuffers(2, 60, 40, DXGI_FORMAT_UNKNOWN, 0), S_OK);
  getBuffers();
  EXPECT_EQ(buffers[0]->GetDesc().Width, 60u);
  presentFrame(1, 1, 0);
  shot = settledScreenshot();
  EXPECT_TRUE(near(shot.at(230, 150), {255, 255, 0, 255}));
}

TEST_F(SwapChainTest, SyncIntervalZeroPresentsUncappedWhereTheSurfaceCanAndOneWaitsForVerticalBlank) {
  getBuffers();
  // presentModesOf reports Vulkan present-mode values, so they are compared as ints.
  const int kImmediate = VK_PRESENT_MODE_IMMEDIATE_KHR, kMailbox = VK_PRESENT_MODE_MAILBOX_KHR,
            kFifo = VK_PRESENT_MODE_FIFO_KHR;
  d3d12rt::PresentModes modes = d3d12rt::presentModesOf(swapChain.Get());
  EXPECT_EQ(modes.current, kFifo) << "a new swap chain waits for vertical blank, like Present(1, 0)";
  // uncapped is the mode that interval 0 uses; FIFO means the surface offered neither of the
  // others.
  EXPECT_TRUE(modes.uncapped == kImmediate || modes.uncapped == kMailbox || modes.uncapped == kFifo);
  // Each change of interval takes effect at once, and every frame still reaches the screen.
  const struct {
    UINT interval;
    float r, g, b;
  } frames[] = {{0, 1, 0, 0}, {0, 0, 1, 0}, {1, 0, 0, 1}, {0, 1, 1, 0}};
  for (const auto& f : frames) {
    SCOPED_TRACE("sync interval " + std::to_string(f.interval));
    presentFrame(f.r, f.g, f.b, f.interval);
    modes = d3d12rt::presentModesOf(swapChain.Get());
    EXPECT_EQ(modes.current, f.interval == 0 ? modes.uncapped : kFifo);
    Screenshot shot = settledScreenshot();
    ASSERT_GE(shot.width, 160);
    // Every channel is 0 or 1, so the wanted bytes are exactly 0 or 255.
    Rgba want{uint8_t(f.r * 255), uint8_t(f.g * 255), uint8_t(f.b * 255), 255};
    EXPECT_TRUE(near(shot.at(80, 60), want));
  }
  // Lavapipe's X11 surfaces offer an uncapped mode; say which one the run saw.
  std::printf("uncapped present mode: %s\n", modes.uncapped == kImmediate ? "immediate"
                                             : modes.uncapped == kMailbox ? "mailbox" : "FIFO (none offered)");
}

// The buffers are kept in the window's channel order inside the runtime; every copy to and from them
// still moves red as red: a buffer into a swap-chain buffer, that into a texture, the texture into the
// other swap-chain buffer, and each read back.
TEST_F(SwapChainTest, CopiesToAndFromItsBuffersKeepEveryChannel) {
  getBuffers();
  const UINT width = 160, height = 120;
  D3D12_RESOURCE_DESC bufferDesc = buffers[0]->GetDesc();
  D3D12_PLACED_SUBRESOURCE_FOOTPRINT fp;
  UINT rows = 0;
  UINT64 rowSize = 0, total = 0;
  // Rows in the upload buffer are padded to 256 bytes: 160 * 4 = 640 bytes becomes a RowPitch of
  // 768. That makes total = 768 * 119 + 640 = 92,032.
  device->GetCopyableFootprints(&bufferDesc, 0, 1, 0, &fp, &rows, &rowSize, &total);
  // pattern is tightly packed, 640 bytes a row, for comparison with the read-back data. staged
  // follows the footprint's row pitch.
  std::vector<uint8_t> pattern(size_t(width) * height * 4), staged(static_cast<size_t>(total));
  for (UINT y = 0; y < height; ++y)
    for (UINT x = 0; x < width; ++x) {
      uint8_t* p = &pattern[(size_t(y) * width + x) * 4];
      // Each channel is a different function of x and y, so swapped channels change the bytes.
      // Pixel (3, 5), for example, holds 3, 10, 6, 103. Alpha varies from 100 to 149, so it is
      // checked too.
      p[0] = uint8_t(x);
      p[1] = uint8_t(y * 2);
      p[2] = uint8_t(x ^ y);
      p[3] = uint8_t(100 + x % 50);
      std::memcpy(&staged[size_t(fp.Footprint.RowPitch) * y + x * 4], p, 4);
    }
  ComPtr<ID3D12Resource> source = upload(staged.data(), staged.size());
  // Resource states are tracked by hand: each move must name the state the resource is really in.
  auto move = [&](ID3D12Resource* r, D3D12_RESOURCE_STATES from, D3D12_RESOURCE_STATES to) {
    CD3DX12_RESOURCE_BARRIER b = CD3DX12_RESOURCE_BARRIER::Transition(r, from, to);
    list->ResourceBarrier(1, &b);
  };

  move(buffers[0].Get(), D3D12_RESOURCE_STATE_PRESENT, D3D12_RESOURCE_STATE_COPY_DEST);
  // The source location carries the footprint, so the copy steps over the padded rows.
  CD3DX12_TEXTURE_COPY_LOCATION into(buffers[0].Get(), 0), from(source.Get(), fp);
  list->CopyTextureRegion(&into, 0, 0, 0, &from, nullptr);
  move(buffers[0].Get(), D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_PRESENT);
  runAndWait();
  EXPECT_EQ(readBack(buffers[0].Get(), D3D12_RESOURCE_STATE_PRESENT), pattern) << "buffer into swap-chain buffer";

  // The texture is made in COPY_DEST, so CopyResource can write it without a barrier.
  ComPtr<ID3D12Resource> tex = texture(width, height, DXGI_FORMAT_R8G8B8A8_UNORM, 1, D3D12_RESOURCE_FLAG_NONE,
                                       D3D12_RESOURCE_STATE_COPY_DEST);
  move(buffers[0].Get(), D3D12_RESOURCE_STATE_PRESENT, D3D12_RESOURCE_STATE_COPY_SOURCE);
  list->CopyResource(tex.Get(), buffers[0].Get());
  move(buffers[0].Get(), D3D12_RESOURCE_STATE_COPY_SOURCE, D3D12_RESOURCE_STATE_PRESENT);
  runAndWait();
  // The texture is still in COPY_DEST, and readBack is told so.
  EXPECT_EQ(readBack(tex.Get(), D3D12_RESOURCE_STATE_COPY_DEST), pattern) << "swap-chain buffer into texture";

  move(tex.Get(), D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_COPY_SOURCE);
  // Buffer 1 has had no earlier copy, so anything it holds came from the texture.
  move(buffers[1].Get(), D3D12_RESOURCE_STATE_PRESENT, D3D12_RESOURCE_STATE_COPY_DEST);
  list->CopyResource(buffers[1].Get(), tex.Get());
  move(buffers[1].Get(), D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_PRESENT);
  runAndWait();
  EXPECT_EQ(readBack(buffers[1].Get(), D3D12_RESOURCE_STATE_PRESENT), pattern) << "texture into swap-chain buffer";
}

} // namespace
