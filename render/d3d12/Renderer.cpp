// Renderer on Direct3D 12, device side: start-up, the root signature, the depth buffer, the frame protocol
// (one frame in flight, a CPU wait on the fence at its end), swap-chain resizing and the upload flush.
// Relies on DXGI for the adapter and swap chain and on the platform for the window's handle.
#include "render/d3d12/Renderer.h"

#include <cstdio>

#include "platform/NativeWindow.h"
#include "render/d3d12/Shader.h"
#include "render/d3d12/Texture.h"

// The single renderer every static member works on, made once on the heap; its constructor runs
// resetTables, so the free-slot and pool tables are ready before init.
Renderer& Renderer::renderer = *new Renderer();

namespace {

// The colour clear() fills the back buffer with: white, alpha 0.
const float kClearColour[4] = {1.0f, 1.0f, 1.0f, 0.0f};

// The first hardware adapter that can make a feature-level 11.0 device; null when there is none, and
// the device is then made on the default adapter.
Microsoft::WRL::ComPtr<IDXGIAdapter1> chooseAdapter(IDXGIFactory4* factory) {
  Microsoft::WRL::ComPtr<IDXGIAdapter1> adapter;
  // A null device pointer makes D3D12CreateDevice only test whether the adapter could make a
  // device; software adapters are skipped, and a rejected adapter is dropped before the next one
  // is asked for.
  for (UINT i = 0; factory->EnumAdapters1(i, &adapter) != DXGI_ERROR_NOT_FOUND; ++i) {
    DXGI_ADAPTER_DESC1 desc = {};
    adapter->GetDesc1(&desc);
    if ((desc.Flags & DXGI_ADAPTER_FLAG_SOFTWARE) == 0 &&
        SUCCEEDED(D3D12CreateDevice(adapter.Get(), D3D_FEATURE_LEVEL_11_0, __uuidof(ID3D12Device), nullptr)))
      return adapter;
    adapter.Reset();
  }
  return nullptr;
}

// Thirteen descriptor tables of one descriptor each: 0 the constants (b0, every stage), then per texture
// unit u its texture (t u) and its sampler (s u), pixel shader only.
void createRootSignature() {
  // Each root parameter points at its own range entry, so both arrays must live until
  // D3D12SerializeRootSignature has read them. Index 0 is the constants, 1 + 2u and 2 + 2u are
  // unit u's texture and sampler: unit 2 uses parameters 5 and 6.
  D3D12_DESCRIPTOR_RANGE ranges[1 + 2 * Renderer::TEXTURE_UNIT_COUNT] = {};
  D3D12_ROOT_PARAMETER parameters[1 + 2 * Renderer::TEXTURE_UNIT_COUNT] = {};
  auto table = [&](unsigned index, D3D12_DESCRIPTOR_RANGE_TYPE type, UINT reg, D3D12_SHADER_VISIBILITY visibility) {
    ranges[index].RangeType = type;
    ranges[index].NumDescriptors = 1;
    ranges[index].BaseShaderRegister = reg;
    ranges[index].RegisterSpace = 0;
    ranges[index].OffsetInDescriptorsFromTableStart = D3D12_DESCRIPTOR_RANGE_OFFSET_APPEND;
    parameters[index].ParameterType = D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE;
    parameters[index].DescriptorTable.NumDescriptorRanges = 1;
    parameters[index].DescriptorTable.pDescriptorRanges = &ranges[index];
    parameters[index].ShaderVisibility = visibility;
  };
  table(0, D3D12_DESCRIPTOR_RANGE_TYPE_CBV, 0, D3D12_SHADER_VISIBILITY_ALL);
  for (UINT u = 0; u < Renderer::TEXTURE_UNIT_COUNT; ++u) {
    table(1 + 2 * u, D3D12_DESCRIPTOR_RANGE_TYPE_SRV, u, D3D12_SHADER_VISIBILITY_PIXEL);
    table(2 + 2 * u, D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER, u, D3D12_SHADER_VISIBILITY_PIXEL);
  }
  D3D12_ROOT_SIGNATURE_DESC desc = {};
  desc.NumParameters = 1 + 2 * Renderer::TEXTURE_UNIT_COUNT;
  desc.pParameters = parameters;
  // Without this flag a pipeline with an input layout cannot use this root signature.
  desc.Flags = D3D12_ROOT_SIGNATURE_FLAG_ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT;
  Microsoft::WRL::ComPtr<ID3DBlob> blob, error;
  D3D12SerializeRootSignature(&desc, D3D_ROOT_SIGNATURE_VERSION_1, &blob, &error);
  // The error blob is not read; rootSignature stays null and init goes on.
  if (!blob) {
    std::fprintf(stderr, "renderer: the root signature could not be serialised\n");
    return;
  }
  Renderer::renderer.device->CreateRootSignature(0, blob->GetBufferPointer(), blob->GetBufferSize(),
                                                 IID_PPV_ARGS(&Renderer::renderer.rootSignature));
}

void createRenderTargetViews() {
  Renderer& r = Renderer::renderer;
  // Views are written one descriptor apart, so back buffer i's view sits at the heap start plus i
  // times rtvDescriptorSize, which is where beginFrame looks for it.
  D3D12_CPU_DESCRIPTOR_HANDLE rtv = r.rtvHeap->GetCPUDescriptorHandleForHeapStart();
  for (UINT i = 0; i < Renderer::BACK_BUFFER_COUNT; ++i) {
    r.renderTargets[i].Reset();
    r.swapChain->GetBuffer(i, IID_PPV_ARGS(&r.renderTargets[i]));
    r.device->CreateRenderTargetView(r.renderTargets[i].Get(), nullptr, rtv);
    rtv.ptr += r.rtvDescriptorSize;
  }
}

// Only the current back buffer is transitioned, and callers must name its real state: init and
// beginFrame move it from PRESENT to RENDER_TARGET, and endFrame moves it back before Present.
void transitionBackBuffer(D3D12_RESOURCE_STATES from, D3D12_RESOURCE_STATES to) {
  Renderer& r = Renderer::renderer;
  D3D12_RESOURCE_BARRIER barrier = {};
  barrier.Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
  barrier.Transition.pResource = r.renderTargets[r.frameIndex].Get();
  barrier.Transition.Subresource = D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES;
  barrier.Transition.StateBefore = from;
  barrier.Transition.StateAfter = to;
  r.commandList->ResourceBarrier(1, &barrier);
}

// A new fence at 0, next value 1, and a new auto-reset event; the old ones are released.
void replaceFence() {
  Renderer& r = Renderer::renderer;
  r.fence.Reset();
  if (r.fenceEvent != nullptr) CloseHandle(r.fenceEvent);
  r.device->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_PPV_ARGS(&r.fence));
  // Starts at 1, so the first Signal is above the fence's initial 0 and the wait in waitForGPU
  // really waits for the queue.
  r.fenceValue = 1;
  // Auto-reset, so after one wait it is unsignalled again for the next.
  r.fenceEvent = CreateEvent(nullptr, FALSE, FALSE, nullptr);
}

// Signals the next fence value on the queue and waits on the CPU until the GPU has reached it: every frame
// list executed so far has finished, and the texture slots they used are free to be written again.
void waitForGPU() {
  Renderer& r = Renderer::renderer;
  // A program that presents without ever uploading a texture has no fence from a flush yet.
  if (!r.fence) replaceFence();
  const uint64_t v = r.fenceValue;
  r.commandQueue->Signal(r.fence.Get(), v);
  r.fenceValue += 1;
  // When the value is already reached, SetEventOnCompletion and the blocking wait are skipped.
  if (r.fence->GetCompletedValue() < v) {
    r.fence->SetEventOnCompletion(v, r.fenceEvent);
    WaitForSingleObjectEx(r.fenceEvent, INFINITE, FALSE);
  }
  // endFrame bumps recordingSerial after executing a list, so every serial below it has been
  // submitted and is now finished. The serial starts at 1; the first endFrame submits serial 1 and
  // moves to 2, and this wait then marks serial 1 completed.
  r.completedSerial = r.recordingSerial - 1;
  Renderer::freeFinishedTextureSlots();
}

}  // namespace

Renderer::Renderer() { resetTables(); }

Renderer::~Renderer() { release(); }

void Renderer::resetTables() {
  viewport = {};
  viewportDesc = {};
  depthEnabled = true;
  uploadsPending = false;
  resizePending = false;
  fenceValue = 0;
  frameIndex = 0;
  freeVertexHandleCount = 0;
  freeIndexHandleCount = 0;
  stagingCount = 0;
  // One free range covering every texture slot from 0 to TEXTURE_SLOT_COUNT - 1.
  freeTextureRanges.assign(1, TextureRange{0, TEXTURE_SLOT_COUNT - 1});
  retiredTextureSlots.clear();
  for (TextureSlot& slot : textureSlots) slot.lastUse = 0;
  // -1 marks a unit with no texture slot; startOverflow sets tables again only for units at 0 or
  // above.
  for (int32_t& s : unitSlots) s = -1;
  // The first list recorded is serial 1, and none has finished yet.
  recordingSerial = 1;
  completedSerial = 0;
  listOpen = false;
  liveViewWritesRefused = 0;
  constantOverflowing = false;
  constantOverflowed = false;
  overflowMapped = nullptr;
  overflowBytes = overflowBytesUsed = overflowViews = overflowViewsUsed = 0;
  constantPools.clear();
  // Pools of 256, 512, ... bytes, CONSTANT_BLOCK_GRANULE apart, each with no capacity until draws
  // ask for blocks.
  for (uint64_t k = 0; k < CONSTANT_POOL_COUNT; ++k)
    constantPools.push_back(ConstantPool{(k + 1) * CONSTANT_BLOCK_GRANULE, 0, 0, 0});
  poolDescriptorBase.assign(CONSTANT_POOL_COUNT, 256);
  constantCapacity = 0;
  constantBytesRequested = 0;
  packedEnd = 0;
  cbvCapacity = 0;
  nullView = 0;
  layoutDirty = false;
  maxTextureSize = 0;
}

void Renderer::release() {
  // Idle after the last swapBuffers; a test that stops mid-frame may still have work queued.
  if (commandQueue && fence && fenceEvent != nullptr) waitForGPU();
  // Each buffer is unmapped before its references are dropped.
  if (constantBuffer && constantMapped != nullptr) constantBuffer->Unmap(0, nullptr);
  constantMapped = nullptr;
  if (overflowBuffer && overflowMapped != nullptr) overflowBuffer->Unmap(0, nullptr);
  overflowMapped = nullptr;
  overflowBuffer.Reset();
  retiredHeaps.clear();
  samplerHeap.Reset();
  freeTextureRanges.clear();
  constantPools.clear();
  for (TextureSlot& slot : textureSlots) {
    // The textures keep their slot numbers; they give them back to a fresh table.
    slot.owner = nullptr;
    slot.resource.Reset();
  }
  constantBuffer.Reset();
  swapChain.Reset();
  for (ComPtr<ID3D12Resource>& target : renderTargets) target.Reset();
  vertexInputs.clear();
  vertexInputViews.clear();
  indexBuffers.clear();
  indexBufferViews.clear();
  for (ComPtr<ID3D12Resource>& staging : stagingBuffers) staging.Reset();
  retiredResources.clear();
  fence.Reset();
  // Nulled after closing, so a later release does not close the handle again.
  if (fenceEvent != nullptr) CloseHandle(fenceEvent);
  fenceEvent = nullptr;
  commandAllocator.Reset();
  uploadCommandAllocator.Reset();
  commandList.Reset();
  uploadCommandList.Reset();
  rtvHeap.Reset();
  dsvHeap.Reset();
  cbvSrvHeap.Reset();
  depthBuffer.Reset();
  commandQueue.Reset();
  rootSignature.Reset();
  // The device goes last, after every object made from it.
  device.Reset();
}

// Frees everything and puts the tables back to their constructor state, keeping the window so init
// can run again on it. The bound shader, textures and samplers are forgotten, as init also does.
void Renderer::releaseAll() {
  GLWindow* keep = renderer.window;
  renderer.release();
  renderer.resetTables();
  renderer.window = keep;
  Shader::bound = nullptr;
  for (Texture*& t : Texture::bound) t = nullptr;
  for (int32_t& s : Texture::boundSampler) s = -1;
}

namespace {

// Records why init stopped and says so on standard error.
void fail(const char* reason) {
  // snprintf cuts the message to fit initError, so a long reason still leaves a terminated string.
  std::snprintf(Renderer::renderer.initError, sizeof Renderer::renderer.initError,
                "Unable to initialize Direct3D 12: %s", reason);
  std::fprintf(stderr, "renderer: %s; nothing can be drawn\n", reason);
}

}  // namespace

bool Renderer::init() {
  Renderer& r = renderer;
  r.initError[0] = '\0';
  r.maxTextureSize = 16384;

  ComPtr<IDXGIFactory4> factory;
  CreateDXGIFactory1(IID_PPV_ARGS(&factory));
  if (!factory) {
    fail("no DXGI factory");
    return false;
  }
  ComPtr<IDXGIAdapter1> adapter = chooseAdapter(factory.Get());
  // A null adapter from chooseAdapter makes D3D12CreateDevice use the default adapter.
  D3D12CreateDevice(adapter.Get(), D3D_FEATURE_LEVEL_11_0, IID_PPV_ARGS(&r.device));
  adapter.Reset();
  if (!r.device) {
    // Everything after this would call through a null device.
    fail("no Direct3D 12 device");
    return false;
  }

  D3D12_COMMAND_QUEUE_DESC queueDesc = {};
  queueDesc.Type = D3D12_COMMAND_LIST_TYPE_DIRECT;
  queueDesc.Priority = D3D12_COMMAND_QUEUE_PRIORITY_NORMAL;
  r.device->CreateCommandQueue(&queueDesc, IID_PPV_ARGS(&r.commandQueue));

  DXGI_SWAP_CHAIN_DESC1 swapDesc = {};
  // Sized from viewportDesc: a viewPort call before init sets it; otherwise both are 0 and DXGI
  // takes the window's size.
  swapDesc.Width = UINT(r.viewportDesc.Width);
  swapDesc.Height = UINT(r.viewportDesc.Height);
  swapDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  swapDesc.SampleDesc.Count = 1;
  swapDesc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
  swapDesc.BufferCount = BACK_BUFFER_COUNT;
  swapDesc.Scaling = DXGI_SCALING_STRETCH;
  swapDesc.SwapEffect = DXGI_SWAP_EFFECT_FLIP_DISCARD;
  swapDesc.AlphaMode = DXGI_ALPHA_MODE_UNSPECIFIED;
  // With no window the HWND is null, the swap chain cannot be made and init fails below.
  HWND hwnd = HWND(r.window != nullptr ? platformNativeWindowHandle(*r.window) : 0);
  ComPtr<IDXGISwapChain1> firstSwapChain;
  factory->CreateSwapChainForHwnd(r.commandQueue.Get(), hwnd, &swapDesc, nullptr, nullptr, &firstSwapChain);
  if (!firstSwapChain) {
    fail("no swap chain for the window");
    return false;
  }
  // Queried for the interface that has GetCurrentBackBufferIndex, which picks the back buffer the
  // first frame draws into.
  firstSwapChain.As(&r.swapChain);
  r.frameIndex = r.swapChain->GetCurrentBackBufferIndex();

  // One render-target view per back buffer and one depth-stencil view; neither heap is shader
  // visible.
  D3D12_DESCRIPTOR_HEAP_DESC rtvDesc = {D3D12_DESCRIPTOR_HEAP_TYPE_RTV, BACK_BUFFER_COUNT,
                                        D3D12_DESCRIPTOR_HEAP_FLAG_NONE, 0};
  r.device->CreateDescriptorHeap(&rtvDesc, IID_PPV_ARGS(&r.rtvHeap));
  r.rtvDescriptorSize = r.device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_RTV);
  D3D12_DESCRIPTOR_HEAP_DESC dsvDesc = {D3D12_DESCRIPTOR_HEAP_TYPE_DSV, 1, D3D12_DESCRIPTOR_HEAP_FLAG_NONE, 0};
  r.device->CreateDescriptorHeap(&dsvDesc, IID_PPV_ARGS(&r.dsvHeap));
  createRenderTargetViews();

  r.device->CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_DIRECT, IID_PPV_ARGS(&r.commandAllocator));
  createRootSignature();
  createDepthBuffer(int(r.viewportDesc.Width), int(r.viewportDesc.Height));

  // The sampler cache: eight prepared samplers, index = wrap mode + 4 for point sampling, in one
  // shader-visible heap of 32; the other descriptors wait for samplers made later.
  const D3D12_TEXTURE_ADDRESS_MODE wraps[4] = {D3D12_TEXTURE_ADDRESS_MODE_MIRROR, D3D12_TEXTURE_ADDRESS_MODE_WRAP,
                                               D3D12_TEXTURE_ADDRESS_MODE_CLAMP, D3D12_TEXTURE_ADDRESS_MODE_BORDER};
  D3D12_DESCRIPTOR_HEAP_DESC samplerDesc = {D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER, SAMPLER_CACHE_SIZE,
                                            D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE, 0};
  r.device->CreateDescriptorHeap(&samplerDesc, IID_PPV_ARGS(&r.samplerHeap));
  const UINT samplerIncrement = r.device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER);
  for (unsigned i = 0; i < PREPARED_SAMPLER_COUNT; ++i) {
    D3D12_SAMPLER_DESC& s = r.samplerDescs[i];
    s = D3D12_SAMPLER_DESC{};
    // Samplers 0 to 3 are linear and 4 to 7 point, each using wraps[i % 4]: i = 6 is point
    // sampling with clamping.
    s.Filter = i < 4 ? D3D12_FILTER_MIN_MAG_MIP_LINEAR : D3D12_FILTER_MIN_MAG_MIP_POINT;
    s.AddressU = s.AddressV = s.AddressW = wraps[i % 4];
    s.MipLODBias = 0.0f;
    s.MaxAnisotropy = 1;
    s.ComparisonFunc = D3D12_COMPARISON_FUNC_NEVER;
    s.MinLOD = 0.0f;
    s.MaxLOD = D3D12_FLOAT32_MAX;
    D3D12_CPU_DESCRIPTOR_HANDLE h = r.samplerHeap->GetCPUDescriptorHandleForHeapStart();
    h.ptr += SIZE_T(i) * samplerIncrement;
    r.device->CreateSampler(&s, h);
  }

  r.constantBytesRequested = 0;
  // Made after the device and before the command lists: it builds cbvSrvHeap, which every frame
  // sets.
  allocateConstantStorage(INITIAL_CONSTANT_STORAGE);

  r.stagingCount = 0;
  r.freeVertexHandleCount = 0;
  r.freeIndexHandleCount = 0;

  // Both lists are created open; the upload list stays open so texture uploads can record into it
  // before the first flush.
  r.device->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT, r.commandAllocator.Get(), nullptr,
                              IID_PPV_ARGS(&r.commandList));
  r.device->CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_DIRECT, IID_PPV_ARGS(&r.uploadCommandAllocator));
  r.device->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT, r.uploadCommandAllocator.Get(), nullptr,
                              IID_PPV_ARGS(&r.uploadCommandList));

  // The frame list is closed before its allocator is reset, then reopened to record the first
  // frame, starting with the back buffer's move to RENDER_TARGET.
  r.commandList->Close();
  r.commandAllocator->Reset();
  r.commandList->Reset(r.commandAllocator.Get(), nullptr);
  transitionBackBuffer(D3D12_RESOURCE_STATE_PRESENT, D3D12_RESOURCE_STATE_RENDER_TARGET);
  r.listOpen = true;

  // No shader, texture or sampler counts as bound on the new device.
  Shader::bound = nullptr;
  for (Texture*& t : Texture::bound) t = nullptr;
  for (int32_t& s : Texture::boundSampler) s = -1;
  Texture::reportedUnloadedBind = false;
  return true;
}

void Renderer::createDepthBuffer(int width, int height) {
  Renderer& r = renderer;
  r.depthBuffer.Reset();
  D3D12_HEAP_PROPERTIES heap = {};
  heap.Type = D3D12_HEAP_TYPE_DEFAULT;
  heap.CreationNodeMask = 1;
  heap.VisibleNodeMask = 1;
  D3D12_RESOURCE_DESC desc = {};
  desc.Dimension = D3D12_RESOURCE_DIMENSION_TEXTURE2D;
  desc.Width = UINT64(width);
  desc.Height = UINT(height);
  desc.DepthOrArraySize = 1;
  desc.MipLevels = 0;
  desc.Format = DXGI_FORMAT_D32_FLOAT;
  desc.SampleDesc.Count = 1;
  desc.Layout = D3D12_TEXTURE_LAYOUT_UNKNOWN;
  desc.Flags = D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL;
  // Depth 1.0, the same value clearDepth clears to.
  D3D12_CLEAR_VALUE clearValue = {};
  clearValue.Format = DXGI_FORMAT_D32_FLOAT;
  clearValue.DepthStencil.Depth = 1.0f;
  // Created in DEPTH_WRITE, the state every frame uses it in, so no barrier is recorded for it.
  r.device->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &desc, D3D12_RESOURCE_STATE_DEPTH_WRITE,
                                    &clearValue, IID_PPV_ARGS(&r.depthBuffer));
  D3D12_DEPTH_STENCIL_VIEW_DESC view = {};
  view.Format = DXGI_FORMAT_D32_FLOAT;
  view.ViewDimension = D3D12_DSV_DIMENSION_TEXTURE2D;
  view.Texture2D.MipSlice = 0;
  // The view always goes into the single DSV slot, replacing the old buffer's view.
  r.device->CreateDepthStencilView(r.depthBuffer.Get(), &view, r.dsvHeap->GetCPUDescriptorHandleForHeapStart());
}

void Renderer::viewPort(int x, int y, int width, int height) {
  Renderer& r = renderer;
  r.viewportDesc = D3D12_VIEWPORT{float(x), float(y), float(width), float(height), 0.0f, 1.0f};
  // The scissor rectangle runs width by height from the origin and is not offset by x and y.
  r.viewport.left = 0;
  r.viewport.top = 0;
  r.viewport.right = width;
  r.viewport.bottom = height;
  if (!r.swapChain) return;
  // The GPU must be done with the back buffers, and every reference to them must be released,
  // before ResizeBuffers.
  if (r.fence) waitForGPU();
  for (ComPtr<ID3D12Resource>& target : r.renderTargets) target.Reset();
  // A negative size would wrap to a huge one; 0 lets the swap chain take the window's size.
  r.swapChain->ResizeBuffers(BACK_BUFFER_COUNT, UINT(width > 0 ? width : 0), UINT(height > 0 ? height : 0),
                             DXGI_FORMAT_R8G8B8A8_UNORM, 0);
  // Before any fence exists the views are rebuilt at once; once one does, rebuilding the views and
  // the depth buffer waits for beginFrame through resizePending.
  if (!r.fence) {
    createRenderTargetViews();
  } else {
    r.frameIndex = r.swapChain->GetCurrentBackBufferIndex();
    r.resizePending = true;
  }
}

void Renderer::beginFrame() {
  Renderer& r = renderer;
  if (!r.commandList) return;
  // Resetting the allocator is valid only because swapBuffers waited for the previous frame's list
  // to finish: one frame in flight.
  r.commandAllocator->Reset();
  r.commandList->Reset(r.commandAllocator.Get(), nullptr);
  if (r.resizePending) {
    createRenderTargetViews();
    const int width = int(r.viewportDesc.Width), height = int(r.viewportDesc.Height);
    // A zero or negative size keeps the old depth buffer.
    if (width > 0 && height > 0) createDepthBuffer(width, height);
    r.resizePending = false;
  }
  r.listOpen = true;
  // This runs before the heaps are set: beginConstantFrame may replace cbvSrvHeap when the storage
  // grows, and setDescriptorHeaps must bind the new heap.
  beginConstantFrame();
  // Bindings do not carry over into the new list: every unit's sampler and texture slot start
  // unset.
  for (int32_t& s : Texture::boundSampler) s = -1;
  for (int32_t& s : r.unitSlots) s = -1;
  transitionBackBuffer(D3D12_RESOURCE_STATE_PRESENT, D3D12_RESOURCE_STATE_RENDER_TARGET);
  setDescriptorHeaps();
  r.commandList->SetGraphicsRootSignature(r.rootSignature.Get());
  setIdleUnitTables(true);
  r.commandList->RSSetViewports(1, &r.viewportDesc);
  r.commandList->RSSetScissorRects(1, &r.viewport);
  r.currentRtv = r.rtvHeap->GetCPUDescriptorHandleForHeapStart();
  // The view of the back buffer drawn this frame, frameIndex descriptors into the RTV heap.
  r.currentRtv.ptr += SIZE_T(r.frameIndex) * r.rtvDescriptorSize;
  r.dsvHandle = r.dsvHeap->GetCPUDescriptorHandleForHeapStart();
  r.commandList->OMSetRenderTargets(1, &r.currentRtv, FALSE, &r.dsvHandle);
  r.commandList->IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
}

void Renderer::clear() {
  Renderer& r = renderer;
  if (!r.commandList) return;
  r.commandList->ClearRenderTargetView(r.currentRtv, kClearColour, 0, nullptr);
  // clear() clears the depth buffer too.
  clearDepth();
}

void Renderer::clearDepth() {
  Renderer& r = renderer;
  if (!r.commandList) return;
  r.commandList->ClearDepthStencilView(r.dsvHeap->GetCPUDescriptorHandleForHeapStart(), D3D12_CLEAR_FLAG_DEPTH,
                                       1.0f, 0, 0, nullptr);
}

void Renderer::enableDepthTest(bool on) {
  renderer.depthEnabled = on;
  // Binding the shader again lets it pick up the new flag.
  if (Shader::bound != nullptr) Shader::bound->bind();
}

// The depth mask and the depth test share one flag.
void Renderer::enableDepthMask(bool on) { enableDepthTest(on); }

void Renderer::enableBlending(bool on) {
  renderer.blendEnabled = on;
  if (Shader::bound != nullptr) Shader::bound->bind();
}

void Renderer::endFrame() {
  Renderer& r = renderer;
  if (!r.commandList) return;
  transitionBackBuffer(D3D12_RESOURCE_STATE_RENDER_TARGET, D3D12_RESOURCE_STATE_PRESENT);
  // The frame list is closed first; pending uploads then run and finish on the queue before the
  // frame that samples them is executed.
  r.commandList->Close();
  r.listOpen = false;
  if (r.uploadsPending) {
    r.uploadsPending = false;
    flushUploads();
  }
  ID3D12CommandList* lists[] = {r.commandList.Get()};
  r.commandQueue->ExecuteCommandLists(1, lists);
  // Counts the submitted list; waitForGPU uses the count to mark which lists have finished.
  r.recordingSerial += 1;
  // With sync interval 1, Present waits for the next vertical blank.
  r.swapChain->Present(1, 0);
}

void Renderer::flushUploads() {
  Renderer& r = renderer;
  r.uploadCommandList->Close();
  ID3D12CommandList* lists[] = {r.uploadCommandList.Get()};
  r.commandQueue->ExecuteCommandLists(1, lists);
  // A fresh fence for each flush, so its values start again at 1; the wait covers the upload list
  // and everything queued before it.
  replaceFence();
  waitForGPU();
  r.uploadCommandAllocator->Reset();
  r.uploadCommandList->Reset(r.uploadCommandAllocator.Get(), nullptr);
  // The GPU has finished copying out of the staging buffers, so they can be released.
  for (uint32_t i = 0; i < r.stagingCount; ++i) r.stagingBuffers[i].Reset();
  r.stagingCount = 0;
}

void Renderer::swapBuffers() {
  Renderer& r = renderer;
  if (!r.swapChain) return;
  // Blocks until the presented frame has finished; after this the next beginFrame may reset the
  // allocator.
  waitForGPU();
  // Nothing of the finished frame reads them any more.
  r.retiredResources.clear();
  r.retiredHeaps.clear();
  // The back buffer DXGI hands out next, which the next beginFrame draws into.
  r.frameIndex = r.swapChain->GetCurrentBackBufferIndex();
}
