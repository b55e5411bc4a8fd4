// test_device.cpp: our D3D12 runtime's device basics on lavapipe: creation, clears read back,
// copyable footprints, fences and events, root-signature serialisation and D3DCompile errors.
#include "tests/render/d3d12/runtime/runtime_fixture.h"

#include <cwchar>

TEST(D3D12CreateDevice, NullOutputOnlyTestsAndReturnsFalse) {
  if (!std::getenv("XDG_RUNTIME_DIR")) setenv("XDG_RUNTIME_DIR", "/tmp", 0);
  d3d12rt::enableValidation();
  EXPECT_EQ(D3D12CreateDevice(nullptr, D3D_FEATURE_LEVEL_11_0, __uuidof(ID3D12Device), nullptr), S_FALSE);
  ComPtr<ID3D12Device> device;
  EXPECT_EQ(D3D12CreateDevice(nullptr, D3D_FEATURE_LEVEL_11_0, IID_PPV_ARGS(&device)), S_OK);
  ASSERT_TRUE(device);
  // Unused methods say so instead of pretending.
  ComPtr<ID3D12Heap> heap;
  D3D12_HEAP_DESC hd{};
  EXPECT_EQ(device->CreateHeap(&hd, IID_PPV_ARGS(&heap)), E_NOTIMPL);
  EXPECT_EQ(d3d12rt::validationMessageCount(), 0u);
}

using DeviceTest = RuntimeTest;

TEST_F(DeviceTest, ClearsRenderTargetAndDepthBufferAndReadsThemBack) {
  const UINT w = 40, h = 24;
  ComPtr<ID3D12Resource> color = texture(w, h, DXGI_FORMAT_R8G8B8A8_UNORM, 1, D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET,
                                         D3D12_RESOURCE_STATE_RENDER_TARGET);
  // Depth with the full mip chain, as the back end creates it.
  ComPtr<ID3D12Resource> depth = texture(w, h, DXGI_FORMAT_D32_FLOAT, 0, D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL,
                                         D3D12_RESOURCE_STATE_DEPTH_WRITE);
  EXPECT_EQ(depth->GetDesc().MipLevels, 6);
  D3D12_DESCRIPTOR_HEAP_DESC rd{D3D12_DESCRIPTOR_HEAP_TYPE_RTV, 2, D3D12_DESCRIPTOR_HEAP_FLAG_NONE, 0};
  D3D12_DESCRIPTOR_HEAP_DESC dd{D3D12_DESCRIPTOR_HEAP_TYPE_DSV, 1, D3D12_DESCRIPTOR_HEAP_FLAG_NONE, 0};
  ComPtr<ID3D12DescriptorHeap> rtvHeap, dsvHeap;
  ASSERT_EQ(device->CreateDescriptorHeap(&rd, IID_PPV_ARGS(&rtvHeap)), S_OK);
  ASSERT_EQ(device->CreateDescriptorHeap(&dd, IID_PPV_ARGS(&dsvHeap)), S_OK);
  UINT inc = device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_RTV);
  CD3DX12_CPU_DESCRIPTOR_HANDLE rtv(rtvHeap->GetCPUDescriptorHandleForHeapStart(), 1, inc);
  device->CreateRenderTargetView(color.Get(), nullptr, rtv);
  D3D12_DEPTH_STENCIL_VIEW_DESC dsvDesc{};
  dsvDesc.Format = DXGI_FORMAT_D32_FLOAT;
  dsvDesc.ViewDimension = D3D12_DSV_DIMENSION_TEXTURE2D;
  D3D12_CPU_DESCRIPTOR_HANDLE dsv = dsvHeap->GetCPUDescriptorHandleForHeapStart();
  device->CreateDepthStencilView(depth.Get(), &dsvDesc, dsv);

  const float white[4] = {1, 1, 1, 0};
  const float red[4] = {1, 0, 0, 1};
  list->OMSetRenderTargets(1, &rtv, FALSE, &dsv);
  list->ClearRenderTargetView(rtv, white, 0, nullptr);
  D3D12_RECT corner{0, 0, 10, 5};
  list->ClearRenderTargetView(rtv, red, 1, &corner);  // a rectangle at the top-left
  list->ClearDepthStencilView(dsv, D3D12_CLEAR_FLAG_DEPTH, 0.25f, 0, 0, nullptr);

  std::vector<uint8_t> pixels = readBack(color.Get(), D3D12_RESOURCE_STATE_RENDER_TARGET);
  ASSERT_EQ(pixels.size(), size_t(w * h * 4));
  EXPECT_TRUE(near(pixelAt(pixels, w, 0, 0), {255, 0, 0, 255}, 0));
  EXPECT_TRUE(near(pixelAt(pixels, w, 9, 4), {255, 0, 0, 255}, 0));
  EXPECT_TRUE(near(pixelAt(pixels, w, 10, 4), {255, 255, 255, 0}, 0));
  EXPECT_TRUE(near(pixelAt(pixels, w, 39, 23), {255, 255, 255, 0}, 0));

  std::vector<uint8_t> depths = readBack(depth.Get(), D3D12_RESOURCE_STATE_DEPTH_WRITE);
  ASSERT_EQ(depths.size(), size_t(w * h * 4));
  float first, last;
  std::memcpy(&first, &depths[0], 4);
  std::memcpy(&last, &depths[depths.size() - 4], 4);
  EXPECT_EQ(first, 0.25f);
  EXPECT_EQ(last, 0.25f);
}

TEST_F(DeviceTest, CopyableFootprintsFollowPitchAndPlacementAlignment) {
  // 100x60 RGBA8 with its 7 mips.
  D3D12_RESOURCE_DESC desc = CD3DX12_RESOURCE_DESC::Tex2D(DXGI_FORMAT_R8G8B8A8_UNORM, 100, 60, 1, 7);
  D3D12_PLACED_SUBRESOURCE_FOOTPRINT fp[7];
  UINT rows[7];
  UINT64 rowSizes[7], total = 0;
  device->GetCopyableFootprints(&desc, 0, 7, 0, fp, rows, rowSizes, &total);
  const UINT64 offsets[7] = {0, 30720, 38400, 42496, 44544, 45568, 46080};
  const UINT pitches[7] = {512, 256, 256, 256, 256, 256, 256};
  const UINT heights[7] = {60, 30, 15, 7, 3, 1, 1};
  const UINT widths[7] = {100, 50, 25, 12, 6, 3, 1};
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(fp[i].Offset, offsets[i]) << "mip " << i;
    EXPECT_EQ(fp[i].Footprint.RowPitch, pitches[i]) << "mip " << i;
    EXPECT_EQ(fp[i].Footprint.Width, widths[i]) << "mip " << i;
    EXPECT_EQ(rows[i], heights[i]) << "mip " << i;
    EXPECT_EQ(rowSizes[i], UINT64(widths[i]) * 4) << "mip " << i;
  }
  EXPECT_EQ(total, 46084u);

  // Every mip of R8, RGBA8 and BGRA8 textures: pitch a multiple of 256 holding the row, offsets on 512.
  for (DXGI_FORMAT format : {DXGI_FORMAT_R8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_B8G8R8A8_UNORM}) {
    UINT bpp = format == DXGI_FORMAT_R8_UNORM ? 1 : 4;
    D3D12_RESOURCE_DESC d = CD3DX12_RESOURCE_DESC::Tex2D(format, 300, 77, 1, 0);
    const UINT mips = 9;  // 300x77 down to 1x1
    D3D12_PLACED_SUBRESOURCE_FOOTPRINT f[mips];
    UINT r[mips];
    UINT64 rs[mips], t = 0;
    device->GetCopyableFootprints(&d, 0, mips, 1024, f, r, rs, &t);
    UINT64 end = 1024;
    for (UINT i = 0; i < mips; ++i) {
      UINT width = std::max(300u >> i, 1u);
      EXPECT_EQ(f[i].Offset % 512, 0u);
      EXPECT_GE(f[i].Offset, end);
      EXPECT_LT(f[i].Offset, end + 512);
      EXPECT_EQ(f[i].Footprint.RowPitch % 256, 0u);
      EXPECT_GE(f[i].Footprint.RowPitch, width * bpp);
      EXPECT_LT(f[i].Footprint.RowPitch, width * bpp + 256);
      EXPECT_EQ(rs[i], UINT64(width) * bpp);
      EXPECT_EQ(r[i], std::max(77u >> i, 1u));
      end = f[i].Offset + UINT64(f[i].Footprint.RowPitch) * r[i];
    }
    EXPECT_EQ(t, f[mips - 1].Offset + rs[mips - 1] - 1024);
  }

  // A request beyond the texture's subresources fills the outputs with ones, as D3D12 does.
  device->GetCopyableFootprints(&desc, 5, 3, 0, fp, rows, rowSizes, &total);
  EXPECT_EQ(total, UINT64(-1));
}

TEST_F(DeviceTest, FenceSignalsCompletedValueAndEventWait) {
  EXPECT_EQ(fence->GetCompletedValue(), 0u);
  ASSERT_EQ(fence->Signal(3), S_OK);  // from the CPU
  EXPECT_EQ(fence->GetCompletedValue(), 3u);
  // An event for a value already reached is set at once; an auto-reset event is consumed by the wait.
  ASSERT_EQ(fence->SetEventOnCompletion(2, event), S_OK);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  // A value nobody will signal: a timed wait times out, an endless one refuses instead of hanging.
  ASSERT_EQ(fence->SetEventOnCompletion(10, event), S_OK);
  EXPECT_EQ(WaitForSingleObject(event, 5), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(event, INFINITE), WAIT_FAILED);
  // The queue signals after the work before it; the event then wakes the waiter.
  ASSERT_EQ(list->Close(), S_OK);
  ID3D12CommandList* lists[] = {list.Get()};
  queue->ExecuteCommandLists(1, lists);
  ASSERT_EQ(queue->Signal(fence.Get(), 10), S_OK);
  EXPECT_EQ(WaitForSingleObject(event, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(fence->GetCompletedValue(), 10u);
  // Without an event, SetEventOnCompletion blocks until the value is reached.
  ASSERT_EQ(queue->Signal(fence.Get(), 11), S_OK);
  EXPECT_EQ(fence->SetEventOnCompletion(11, nullptr), S_OK);
  EXPECT_EQ(fence->GetCompletedValue(), 11u);
  // A manual-reset event stays set.
  HANDLE manual = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  ASSERT_EQ(fence->SetEventOnCompletion(11, manual), S_OK);
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
  CloseHandle(manual);
  fenceValue = 11;
}

TEST_F(DeviceTest, BufferContentsRewrittenAfterTheWaitAreNotSeenByTheEarlierFrame) {
  // Frame 1 copies a constant block into a default buffer; after the wait the program rewrites the
  // block for frame 2. Frame 1's copy must hold the old value.
  uint32_t value[64] = {111};
  ComPtr<ID3D12Resource> block = upload(value, sizeof value);
  ComPtr<ID3D12Resource> frame1 = buffer(D3D12_HEAP_TYPE_READBACK, 256);
  ComPtr<ID3D12Resource> frame2 = buffer(D3D12_HEAP_TYPE_READBACK, 256);
  list->CopyBufferRegion(frame1.Get(), 0, block.Get(), 0, 256);
  runAndWait();
  uint32_t* mapped = nullptr;
  ASSERT_EQ(block->Map(0, nullptr, reinterpret_cast<void**>(&mapped)), S_OK);
  *mapped = 222;
  list->CopyBufferRegion(frame2.Get(), 0, block.Get(), 0, 256);
  runAndWait();
  uint32_t* seen1 = nullptr;
  uint32_t* seen2 = nullptr;
  frame1->Map(0, nullptr, reinterpret_cast<void**>(&seen1));
  frame2->Map(0, nullptr, reinterpret_cast<void**>(&seen2));
  EXPECT_EQ(*seen1, 111u);
  EXPECT_EQ(*seen2, 222u);
  // Default-heap resources cannot be mapped.
  ComPtr<ID3D12Resource> gpuOnly = buffer(D3D12_HEAP_TYPE_DEFAULT, 256);
  void* p = nullptr;
  EXPECT_EQ(gpuOnly->Map(0, nullptr, &p), E_INVALIDARG);
}

TEST_F(DeviceTest, GpuAddressesAndDescriptionsOfBuffers) {
  ComPtr<ID3D12Resource> a = buffer(D3D12_HEAP_TYPE_UPLOAD, 1000);
  ComPtr<ID3D12Resource> b = buffer(D3D12_HEAP_TYPE_UPLOAD, 70000);
  EXPECT_NE(a->GetGPUVirtualAddress(), 0u);
  EXPECT_EQ(a->GetGPUVirtualAddress() % 65536, 0u);
  EXPECT_GE(b->GetGPUVirtualAddress(), a->GetGPUVirtualAddress() + 1000);
  EXPECT_EQ(b->GetDesc().Width, 70000u);
  EXPECT_EQ(b->GetDesc().Dimension, D3D12_RESOURCE_DIMENSION_BUFFER);
  // The resource hands out its device, as d3dx12's UpdateSubresources needs.
  ComPtr<ID3D12Device> owner;
  ASSERT_EQ(a->GetDevice(IID_PPV_ARGS(&owner)), S_OK);
  EXPECT_EQ(owner.Get(), device.Get());
}

TEST_F(DeviceTest, RootSignatureSerialisationReportsWhatItCannotBind) {
  CD3DX12_DESCRIPTOR_RANGE range;
  range.Init(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 1, 9);  // t9: beyond the six texture units
  CD3DX12_ROOT_PARAMETER param;
  param.InitAsDescriptorTable(1, &range, D3D12_SHADER_VISIBILITY_PIXEL);
  CD3DX12_ROOT_SIGNATURE_DESC desc(1, &param);
  ComPtr<ID3DBlob> blob, error;
  EXPECT_TRUE(FAILED(D3D12SerializeRootSignature(&desc, D3D_ROOT_SIGNATURE_VERSION_1, &blob, &error)));
  ASSERT_TRUE(error);
  EXPECT_NE(std::string(static_cast<const char*>(error->GetBufferPointer())).find("t0-t5"), std::string::npos);

  CD3DX12_ROOT_PARAMETER constants;
  constants.InitAsConstants(4, 0);
  CD3DX12_ROOT_SIGNATURE_DESC desc2(1, &constants);
  EXPECT_TRUE(FAILED(D3D12SerializeRootSignature(&desc2, D3D_ROOT_SIGNATURE_VERSION_1, &blob, &error)));

  // A blob that is not ours, or cut short, is refused by the device.
  ComPtr<ID3D12RootSignature> signature;
  const char junk[] = "not a root signature";
  EXPECT_TRUE(FAILED(device->CreateRootSignature(0, junk, sizeof junk, IID_PPV_ARGS(&signature))));
  range.Init(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 1, 0);
  CD3DX12_ROOT_SIGNATURE_DESC good(1, &param);
  ASSERT_EQ(D3D12SerializeRootSignature(&good, D3D_ROOT_SIGNATURE_VERSION_1, &blob, &error), S_OK);
  EXPECT_TRUE(FAILED(device->CreateRootSignature(0, blob->GetBufferPointer(), blob->GetBufferSize() - 4,
                                                 IID_PPV_ARGS(&signature))));
  EXPECT_EQ(device->CreateRootSignature(0, blob->GetBufferPointer(), blob->GetBufferSize(), IID_PPV_ARGS(&signature)),
            S_OK);
}

TEST(D3DCompile, ErrorsComeBackAsTextAndAFailingResult) {
  const char bad[] = "float4 VSMain(float3 p : POSITION) : SV_POSITION { return float4(q, 1); }";
  ComPtr<ID3DBlob> code, errors;
  HRESULT hr = D3DCompile(bad, sizeof bad - 1, "vertex shader", nullptr, nullptr, "VSMain", "vs_5_0", 0, 0, &code,
                          &errors);
  EXPECT_TRUE(FAILED(hr));
  EXPECT_FALSE(code);
  ASSERT_TRUE(errors);
  std::string text(static_cast<const char*>(errors->GetBufferPointer()));
  EXPECT_NE(text.find("ERROR"), std::string::npos) << text;
  EXPECT_NE(text.find("q"), std::string::npos) << text;

  // Missing entry point, empty source and unknown targets fail too.
  const char good[] = "float4 VSMain(float3 p : POSITION) : SV_POSITION { return float4(p, 1); }";
  EXPECT_TRUE(FAILED(D3DCompile(good, sizeof good - 1, "v", nullptr, nullptr, "Main", "vs_5_0", 0, 0, &code, &errors)));
  EXPECT_TRUE(FAILED(D3DCompile("", 0, "v", nullptr, nullptr, "VSMain", "vs_5_0", 0, 0, &code, &errors)));
  EXPECT_TRUE(FAILED(D3DCompile(good, sizeof good - 1, "v", nullptr, nullptr, "VSMain", "cs_5_0", 0, 0, &code, &errors)));
  ASSERT_EQ(D3DCompile(good, sizeof good - 1, "v", nullptr, nullptr, "VSMain", "vs_5_0", 0, 0, &code, &errors), S_OK);
  ASSERT_TRUE(code);
  EXPECT_EQ(code->GetBufferSize() % 4, 0u);
  EXPECT_EQ(*static_cast<const uint32_t*>(code->GetBufferPointer()), 0x07230203u);  // SPIR-V
}

TEST(DXGIFactory, OneAdapterThenNotFound) {
  if (!std::getenv("XDG_RUNTIME_DIR")) setenv("XDG_RUNTIME_DIR", "/tmp", 0);
  d3d12rt::enableValidation();
  ComPtr<IDXGIFactory4> factory;
  ASSERT_EQ(CreateDXGIFactory1(IID_PPV_ARGS(&factory)), S_OK);
  ComPtr<IDXGIFactory1> older;
  EXPECT_EQ(factory.As(&older), S_OK);
  ComPtr<IDXGIAdapter1> adapter, none;
  ASSERT_EQ(factory->EnumAdapters1(0, &adapter), S_OK);
  EXPECT_EQ(factory->EnumAdapters1(1, &none), DXGI_ERROR_NOT_FOUND);
  EXPECT_FALSE(none);
  DXGI_ADAPTER_DESC1 desc;
  ASSERT_EQ(adapter->GetDesc1(&desc), S_OK);
  EXPECT_GT(std::wcslen(desc.Description), 0u);
  // The adapter test of the back end: creating nothing on it succeeds.
  EXPECT_EQ(D3D12CreateDevice(adapter.Get(), D3D_FEATURE_LEVEL_11_0, __uuidof(ID3D12Device), nullptr), S_FALSE);
  // A swap chain needs a window id that names an SDL window.
  ComPtr<ID3D12Device> device;
  ASSERT_EQ(D3D12CreateDevice(adapter.Get(), D3D_FEATURE_LEVEL_11_0, IID_PPV_ARGS(&device)), S_OK);
  D3D12_COMMAND_QUEUE_DESC qd{};
  ComPtr<ID3D12CommandQueue> queue;
  ASSERT_EQ(device->CreateCommandQueue(&qd, IID_PPV_ARGS(&queue)), S_OK);
  DXGI_SWAP_CHAIN_DESC1 sd{};
  sd.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  sd.SampleDesc.Count = 1;
  sd.BufferCount = 2;
  ComPtr<IDXGISwapChain1> chain;
  EXPECT_EQ(factory->CreateSwapChainForHwnd(queue.Get(), HWND(12345), &sd, nullptr, nullptr, &chain),
            DXGI_ERROR_INVALID_CALL);
  EXPECT_EQ(d3d12rt::validationMessageCount(), 0u);
}
