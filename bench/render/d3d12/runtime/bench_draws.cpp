// bench_draws.cpp: per-draw CPU cost of our D3D12 runtime on Vulkan: frames of 10,000 small quads,
// each draw with its own 256-byte constant block, recorded the way the back end records them.
// Run on lavapipe: "recording" is the list alone, "frame" adds submission and the GPU wait.
#include "render/d3d12/runtime/runtime.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

using Microsoft::WRL::ComPtr;

namespace {

// Sizes the constant storage (10,000 blocks of 256 bytes, 2,560,000 bytes) and the shader-visible
// heap (256 + 10,000 = 10,256 descriptors), so each draw has its own block and view for the whole
// frame.
const UINT kDraws = 10000;
// The render target, the depth buffer, the viewport and the scissor are all 256 x 256.
const UINT kSize = 256;

// The constant block holds mvMat in bytes 0 to 63 and color in bytes 64 to 79, well inside 256
// bytes; COLOR and NORMAL go unused by the shader but must be declared to match the four-element
// input layout.
const char* kShader = R"(
cbuffer Constants : register(b0) { float4x4 mvMat; float4 color; };
Texture2D tex0 : register(t0);
SamplerState sampler0 : register(s0);
struct VSIn { float3 pos : POSITION; float2 uv : TEXCOORD; float3 col : COLOR; float3 normal : NORMAL; };
struct VSOut { float4 pos : SV_POSITION; float2 uv : TEXCOORD; };
VSOut VSMain(VSIn i) { VSOut o; o.pos = mul(mvMat, float4(i.pos, 1.0)); o.uv = i.uv; return o; }
float4 PSMain(VSOut i) : SV_TARGET { return tex0.Sample(sampler0, i.uv) * color; }
)";

// Owns the whole pipeline for one direct queue and one command list; scene() builds it once, and
// it is usable only when error is null.
struct Scene {
  ComPtr<ID3D12Device> device;
  ComPtr<ID3D12CommandQueue> queue;
  ComPtr<ID3D12CommandAllocator> allocator;
  ComPtr<ID3D12GraphicsCommandList> list;
  ComPtr<ID3D12Fence> fence;
  HANDLE event = nullptr;
  // Goes up by one per submission; submitAndWait waits until the fence reaches it.
  UINT64 fenceValue = 0;
  ComPtr<ID3D12Resource> target, depth, constants, vertices, indices, texture;
  ComPtr<ID3D12DescriptorHeap> rtvHeap, dsvHeap, cbvSrvHeap, samplerHeap;
  ComPtr<ID3D12RootSignature> rootSignature;
  ComPtr<ID3D12PipelineState> pipeline;
  // Stays mapped for the scene's life; record writes each frame's blocks through it.
  uint8_t* mapped = nullptr;
  // Step between descriptors in the CBV/SRV/UAV heap, used to reach view 256 + i.
  UINT increment = 0;
  // Why the scene could not be set up, for the benchmarks to report; null once it is ready.
  const char* error = "no D3D12 runtime device";

  // Creates one resource in its own implicit heap of the given type, in the given initial state,
  // with no optimised clear value.
  ComPtr<ID3D12Resource> committed(D3D12_HEAP_TYPE heap, const D3D12_RESOURCE_DESC& desc, D3D12_RESOURCE_STATES state) {
    CD3DX12_HEAP_PROPERTIES props(heap);
    ComPtr<ID3D12Resource> r;
    device->CreateCommittedResource(&props, D3D12_HEAP_FLAG_NONE, &desc, state, nullptr, IID_PPV_ARGS(&r));
    return r;
  }

  // Setup runs in order: device, queue and list, targets, heaps and views, constants, geometry,
  // root signature, shaders, pipeline. A failed device keeps the initial error, and later failures
  // set their own.
  Scene() {
    if (!std::getenv("XDG_RUNTIME_DIR")) setenv("XDG_RUNTIME_DIR", "/tmp", 0);
    // A null adapter takes the default one, at feature level 11_0.
    if (FAILED(D3D12CreateDevice(nullptr, D3D_FEATURE_LEVEL_11_0, IID_PPV_ARGS(&device)))) return;
    D3D12_COMMAND_QUEUE_DESC qd{};
    device->CreateCommandQueue(&qd, IID_PPV_ARGS(&queue));
    device->CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_DIRECT, IID_PPV_ARGS(&allocator));
    device->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT, allocator.Get(), nullptr, IID_PPV_ARGS(&list));
    device->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_PPV_ARGS(&fence));
    // An auto-reset event, created unsignalled, that submitAndWait blocks on.
    event = CreateEvent(nullptr, FALSE, FALSE, nullptr);

    // Created in the render-target state and never transitioned, so every frame can draw into it
    // as it is.
    target = committed(D3D12_HEAP_TYPE_DEFAULT,
                       CD3DX12_RESOURCE_DESC::Tex2D(DXGI_FORMAT_R8G8B8A8_UNORM, kSize, kSize, 1, 1, 1, 0,
                                                    D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET),
                       D3D12_RESOURCE_STATE_RENDER_TARGET);
    depth = committed(D3D12_HEAP_TYPE_DEFAULT,
                      CD3DX12_RESOURCE_DESC::Tex2D(DXGI_FORMAT_D32_FLOAT, kSize, kSize, 1, 1, 1, 0,
                                                   D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL),
                      D3D12_RESOURCE_STATE_DEPTH_WRITE);
    D3D12_DESCRIPTOR_HEAP_DESC rd{D3D12_DESCRIPTOR_HEAP_TYPE_RTV, 1, D3D12_DESCRIPTOR_HEAP_FLAG_NONE, 0};
    D3D12_DESCRIPTOR_HEAP_DESC dd{D3D12_DESCRIPTOR_HEAP_TYPE_DSV, 1, D3D12_DESCRIPTOR_HEAP_FLAG_NONE, 0};
    // Descriptor 0 is the texture's view, 256 onwards are the per-draw constant views, and 1 to
    // 255 stay unused.
    D3D12_DESCRIPTOR_HEAP_DESC cd{D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, 256 + kDraws,
                                  D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE, 0};
    D3D12_DESCRIPTOR_HEAP_DESC sd{D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER, 1, D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE, 0};
    device->CreateDescriptorHeap(&rd, IID_PPV_ARGS(&rtvHeap));
    device->CreateDescriptorHeap(&dd, IID_PPV_ARGS(&dsvHeap));
    device->CreateDescriptorHeap(&cd, IID_PPV_ARGS(&cbvSrvHeap));
    device->CreateDescriptorHeap(&sd, IID_PPV_ARGS(&samplerHeap));
    device->CreateRenderTargetView(target.Get(), nullptr, rtvHeap->GetCPUDescriptorHandleForHeapStart());
    device->CreateDepthStencilView(depth.Get(), nullptr, dsvHeap->GetCPUDescriptorHandleForHeapStart());
    D3D12_SAMPLER_DESC sampler{};
    sampler.Filter = D3D12_FILTER_MIN_MAG_MIP_LINEAR;
    // Mirrored addressing on all three axes, like MIRRORED_REPEAT in the back-end benchmark.
    sampler.AddressU = sampler.AddressV = sampler.AddressW = D3D12_TEXTURE_ADDRESS_MODE_MIRROR;
    sampler.MaxLOD = D3D12_FLOAT32_MAX;
    device->CreateSampler(&sampler, samplerHeap->GetCPUDescriptorHandleForHeapStart());
    increment = device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);

    texture = committed(D3D12_HEAP_TYPE_DEFAULT, CD3DX12_RESOURCE_DESC::Tex2D(DXGI_FORMAT_R8G8B8A8_UNORM, 1, 1),
                        D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
    // The texture's view at descriptor 0 is what record binds as table 1 (t0).
    device->CreateShaderResourceView(texture.Get(), nullptr, cbvSrvHeap->GetCPUDescriptorHandleForHeapStart());

    // The constant storage: one 256-byte block and view per draw, views from descriptor 256 on.
    constants = committed(D3D12_HEAP_TYPE_UPLOAD, CD3DX12_RESOURCE_DESC::Buffer(256ull * kDraws),
                          D3D12_RESOURCE_STATE_GENERIC_READ);
    constants->Map(0, nullptr, reinterpret_cast<void**>(&mapped));
    for (UINT i = 0; i < kDraws; ++i) {
      // View i covers bytes 256*i to 256*i + 255, the 256-byte offset and size D3D12 requires of
      // constant views; for i = 3 that is offset 768 and descriptor 259.
      D3D12_CONSTANT_BUFFER_VIEW_DESC cbv{constants->GetGPUVirtualAddress() + 256ull * i, 256};
      device->CreateConstantBufferView(
          &cbv, CD3DX12_CPU_DESCRIPTOR_HANDLE(cbvSrvHeap->GetCPUDescriptorHandleForHeapStart(), 256 + i, increment));
    }

    // Each vertex is 11 floats, 44 bytes: position 3, uv 2, colour 3 and normal 3, matching the
    // input layout and the stride of 44 in record.
    const float quad[4][11] = {{0, 0, 0.5f, 0, 0, 1, 1, 1, 0, 0, 1},
                               {1, 0, 0.5f, 1, 0, 1, 1, 1, 0, 0, 1},
                               {1, 1, 0.5f, 1, 1, 1, 1, 1, 0, 0, 1},
                               {0, 1, 0.5f, 0, 1, 1, 1, 1, 0, 0, 1}};
    const uint32_t idx[6] = {0, 1, 2, 0, 2, 3};
    // Upload-heap buffers the GPU reads in place, so no copy pass is needed.
    vertices = committed(D3D12_HEAP_TYPE_UPLOAD, CD3DX12_RESOURCE_DESC::Buffer(sizeof quad), D3D12_RESOURCE_STATE_GENERIC_READ);
    indices = committed(D3D12_HEAP_TYPE_UPLOAD, CD3DX12_RESOURCE_DESC::Buffer(sizeof idx), D3D12_RESOURCE_STATE_GENERIC_READ);
    void* p = nullptr;
    vertices->Map(0, nullptr, &p);
    std::memcpy(p, quad, sizeof quad);
    indices->Map(0, nullptr, &p);
    std::memcpy(p, idx, sizeof idx);

    // Thirteen tables: 0 is the b0 constant view for every stage, then for units u = 0 to 5 the
    // texture at 1 + 2u and the sampler at 2 + 2u, both for the pixel stage only (u = 2 gives 5
    // and 6); the shader uses only unit 0.
    CD3DX12_DESCRIPTOR_RANGE ranges[13];
    CD3DX12_ROOT_PARAMETER params[13];
    ranges[0].Init(D3D12_DESCRIPTOR_RANGE_TYPE_CBV, 1, 0);
    params[0].InitAsDescriptorTable(1, &ranges[0], D3D12_SHADER_VISIBILITY_ALL);
    for (UINT u = 0; u < 6; ++u) {
      ranges[1 + 2 * u].Init(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 1, u);
      ranges[2 + 2 * u].Init(D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER, 1, u);
      params[1 + 2 * u].InitAsDescriptorTable(1, &ranges[1 + 2 * u], D3D12_SHADER_VISIBILITY_PIXEL);
      params[2 + 2 * u].InitAsDescriptorTable(1, &ranges[2 + 2 * u], D3D12_SHADER_VISIBILITY_PIXEL);
    }
    // The input-assembler flag is needed because the pipeline has an input layout.
    CD3DX12_ROOT_SIGNATURE_DESC rs(13, params, 0, nullptr, D3D12_ROOT_SIGNATURE_FLAG_ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT);
    ComPtr<ID3DBlob> blob, messages, vs, ps;
    // The || short-circuits, so blob is read only when serialisation succeeded.
    if (FAILED(D3D12SerializeRootSignature(&rs, D3D_ROOT_SIGNATURE_VERSION_1, &blob, &messages)) ||
        FAILED(device->CreateRootSignature(0, blob->GetBufferPointer(), blob->GetBufferSize(),
                                           IID_PPV_ARGS(&rootSignature)))) {
      error = "no root signature";
      return;
    }
    // Both entry points compile from the same source; messages keeps the last compiler output for
    // printing.
    if (FAILED(D3DCompile(kShader, std::strlen(kShader), "v", nullptr, nullptr, "VSMain", "vs_5_0", 0, 0, &vs, &messages)) ||
        FAILED(D3DCompile(kShader, std::strlen(kShader), "p", nullptr, nullptr, "PSMain", "ps_5_0", 0, 0, &ps, &messages))) {
      if (messages) std::fprintf(stderr, "%.*s\n", int(messages->GetBufferSize()), static_cast<const char*>(messages->GetBufferPointer()));
      error = "the quad shader did not compile (see standard error)";
      return;
    }
    // Appended offsets come out as 0, 12, 20 and 32, for a 44-byte vertex.
    D3D12_INPUT_ELEMENT_DESC elements[4] = {
        {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, D3D12_APPEND_ALIGNED_ELEMENT, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0},
        {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, D3D12_APPEND_ALIGNED_ELEMENT, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0},
        {"COLOR", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, D3D12_APPEND_ALIGNED_ELEMENT, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0},
        {"NORMAL", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, D3D12_APPEND_ALIGNED_ELEMENT, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0}};
    D3D12_GRAPHICS_PIPELINE_STATE_DESC pd{};
    pd.pRootSignature = rootSignature.Get();
    pd.VS = {vs->GetBufferPointer(), vs->GetBufferSize()};
    pd.PS = {ps->GetBufferPointer(), ps->GetBufferSize()};
    pd.BlendState = CD3DX12_BLEND_DESC(D3D12_DEFAULT);
    pd.SampleMask = UINT_MAX;
    pd.RasterizerState = CD3DX12_RASTERIZER_DESC(D3D12_DEFAULT);
    // With back faces culled by default, indices 0, 1, 2 run (0,0), (1,0), (1,1),
    // counter-clockwise with y up, so the quad faces the camera and is drawn.
    pd.RasterizerState.FrontCounterClockwise = TRUE;
    pd.DepthStencilState = CD3DX12_DEPTH_STENCIL_DESC(D3D12_DEFAULT);
    // Every quad sits at depth 0.5 against depth cleared to 1.0, so each passes; LESS_EQUAL also
    // lets quads at the same depth pass.
    pd.DepthStencilState.DepthFunc = D3D12_COMPARISON_FUNC_LESS_EQUAL;
    pd.InputLayout = {elements, 4};
    pd.PrimitiveTopologyType = D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE;
    pd.NumRenderTargets = 1;
    pd.RTVFormats[0] = DXGI_FORMAT_R8G8B8A8_UNORM;
    pd.DSVFormat = DXGI_FORMAT_D32_FLOAT;
    pd.SampleDesc.Count = 1;
    if (FAILED(device->CreateGraphicsPipelineState(&pd, IID_PPV_ARGS(&pipeline)))) {
      error = "no pipeline state";
      return;
    }
    // The list is created open; closing it here is what lets record's first Reset succeed.
    list->Close();
    error = nullptr;
  }

  // The ComPtr members release the D3D12 objects; only the event needs closing by hand.
  ~Scene() {
    if (event) CloseHandle(event);
  }

  // Resetting the allocator and overwriting the constant blocks needs the previous frame's work to
  // have finished; both benchmarks call submitAndWait after every record.
  void record() {
    allocator->Reset();
    list->Reset(allocator.Get(), nullptr);
    // The heaps must be set before tables that point into them are bound.
    ID3D12DescriptorHeap* heaps[] = {cbvSrvHeap.Get(), samplerHeap.Get()};
    list->SetDescriptorHeaps(2, heaps);
    list->SetGraphicsRootSignature(rootSignature.Get());
    D3D12_VIEWPORT vp{0, 0, float(kSize), float(kSize), 0, 1};
    D3D12_RECT scissor{0, 0, LONG(kSize), LONG(kSize)};
    list->RSSetViewports(1, &vp);
    list->RSSetScissorRects(1, &scissor);
    D3D12_CPU_DESCRIPTOR_HANDLE rtv = rtvHeap->GetCPUDescriptorHandleForHeapStart();
    D3D12_CPU_DESCRIPTOR_HANDLE dsv = dsvHeap->GetCPUDescriptorHandleForHeapStart();
    list->OMSetRenderTargets(1, &rtv, FALSE, &dsv);
    list->IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    const float clear[4] = {1, 1, 1, 0};
    list->ClearRenderTargetView(rtv, clear, 0, nullptr);
    list->ClearDepthStencilView(dsv, D3D12_CLEAR_FLAG_DEPTH, 1.0f, 0, 0, nullptr);
    // The sampler table (s0) is bound once per frame; the pipeline, texture and constant tables
    // are set again on every draw.
    list->SetGraphicsRootDescriptorTable(2, samplerHeap->GetGPUDescriptorHandleForHeapStart());
    // 4 vertices x 44 bytes = 176 bytes; the index view is 6 x 4 = 24 bytes of 32-bit indices.
    D3D12_VERTEX_BUFFER_VIEW vbv{vertices->GetGPUVirtualAddress(), 4 * 44, 44};
    D3D12_INDEX_BUFFER_VIEW ibv{indices->GetGPUVirtualAddress(), 24, DXGI_FORMAT_R32_UINT};
    D3D12_GPU_DESCRIPTOR_HANDLE base = cbvSrvHeap->GetGPUDescriptorHandleForHeapStart();
    for (UINT i = 0; i < kDraws; ++i) {
      // What one game draw does: bind the shader and texture, fill its block, set the buffers, draw.
      list->SetPipelineState(pipeline.Get());
      list->SetGraphicsRootDescriptorTable(1, base);
      // 64 floats are one 256-byte block: the matrix in floats 0 to 15 and the colour in 16 to 19,
      // in cbuffer order, with the rest zero.
      float block[64] = {};
      // Lays the 10,000 quads out as a 100 x 100 grid over clip space; for i = 250, x = 50 x 0.02
      // - 1 = 0 and y = 2 x 0.02 - 1 = -0.96.
      float s = 0.02f, x = float(i % 100) * 0.02f - 1.0f, y = float(i / 100) * 0.02f - 1.0f;
      // Under HLSL's default column-major packing, floats 12 to 15 form the last column, so
      // mul(mvMat, v) moves the quad by (x, y).
      const float mv[16] = {s, 0, 0, 0, 0, s, 0, 0, 0, 0, 1, 0, x, y, 0, 1};
      std::memcpy(block, mv, sizeof mv);
      block[16] = block[17] = block[18] = block[19] = 1.0f;
      // Block i lands at byte 256*i, the range that view 256 + i covers.
      std::memcpy(mapped + 256ull * i, block, 256);
      list->SetGraphicsRootDescriptorTable(0, D3D12_GPU_DESCRIPTOR_HANDLE{base.ptr + UINT64(256 + i) * increment});
      list->IASetVertexBuffers(0, 1, &vbv);
      list->IASetIndexBuffer(&ibv);
      list->DrawIndexedInstanced(6, 1, 0, 0, 0);
    }
    list->Close();
  }

  // Submits the list, signals the next fence value, and blocks on the event unless the fence has
  // already reached it; once it returns, the allocator and blocks can be reused.
  void submitAndWait() {
    ID3D12CommandList* lists[] = {list.Get()};
    queue->ExecuteCommandLists(1, lists);
    UINT64 v = ++fenceValue;
    queue->Signal(fence.Get(), v);
    if (fence->GetCompletedValue() < v) {
      fence->SetEventOnCompletion(v, event);
      WaitForSingleObject(event, INFINITE);
    }
  }
};

// Built on first use by whichever benchmark runs first, shared by both, and destroyed at exit.
Scene& scene() {
  static Scene s;
  return s;
}

// Rate combined with invert gives seconds per draw: 5 iterations in 0.1 s is 500,000 draws per
// second, which is 2 microseconds per draw.
void reportPerDraw(benchmark::State& state) {
  state.SetItemsProcessed(int64_t(state.iterations()) * kDraws);
  state.counters["per_draw"] =
      benchmark::Counter(double(state.iterations()) * kDraws, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Only the recording is timed; the submission and wait run paused, but must still run so that the
// next record can reset the allocator.
void BM_RecordTenThousandDraws(benchmark::State& state) {
  Scene& s = scene();
  if (s.error != nullptr) {
    state.SkipWithError(s.error);
    return;
  }
  for (auto _ : state) {
    s.record();
    state.PauseTiming();
    s.submitAndWait();
    state.ResumeTiming();
  }
  reportPerDraw(state);
}
// Real time, in milliseconds.
BENCHMARK(BM_RecordTenThousandDraws)->Unit(benchmark::kMillisecond)->UseRealTime();

// Times recording, submission and the GPU wait together.
void BM_FrameOfTenThousandDraws(benchmark::State& state) {
  Scene& s = scene();
  if (s.error != nullptr) {
    state.SkipWithError(s.error);
    return;
  }
  for (auto _ : state) {
    s.record();
    s.submitAndWait();
  }
  reportPerDraw(state);
}
BENCHMARK(BM_FrameOfTenThousandDraws)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
