// test_draw.cpp: drawing through our D3D12 runtime on lavapipe the way the back end does: a
// 13-parameter root signature, constants from an upload-heap block through a constant-buffer view,
// textures uploaded with UpdateSubresources, the eight prepared samplers; pixels read back.
#include "tests/render/d3d12/runtime/runtime_fixture.h"

#include <string>

namespace {

// Constant block b0 takes 64 floats as the draw helper writes them: mvMat at floats 0-15, projMat
// at 16-31, color at 32-35. The matrices use HLSL's default column-major packing with mul(matrix,
// vector), so a Matrix's m[12] and m[13] act as x and y translation. The pixel colour is the
// texel's rgb times the vertex colour times color.rgb, and its alpha is texel alpha times color.a.
// With the white texture at slot 0 the output is just vertex colour times constant colour.
const char* kShader = R"(
cbuffer Constants : register(b0) {
  float4x4 mvMat;
  float4x4 projMat;
  float4 color;
};
Texture2D tex0 : register(t0);
SamplerState sampler0 : register(s0);

struct VSIn { float3 pos : POSITION; float2 uv : TEXCOORD; float3 col : COLOR; float3 normal : NORMAL; };
struct VSOut { float4 pos : SV_POSITION; float2 uv : TEXCOORD; float3 col : COLOR; };
// The pixel shader lists its inputs in another order: they must still meet by semantic.
struct PSIn { float4 pos : SV_POSITION; float3 col : COLOR; float2 uv : TEXCOORD; };

VSOut VSMain(VSIn i) {
  VSOut o;
  o.pos = mul(projMat, mul(mvMat, float4(i.pos, 1.0)));
  o.uv = i.uv;
  o.col = i.col;
  return o;
}

float4 PSMain(PSIn i) : SV_TARGET {
  float4 t = tex0.Sample(sampler0, i.uv);
  return float4(t.rgb * i.col * color.rgb, t.a * color.a);
}
)";

// Eleven floats, 44 bytes per vertex, which is the stride draw gives the vertex buffer view. The
// input layout's appended offsets land on these fields in this order: POSITION at 0, TEXCOORD at
// 12, COLOR at 20, NORMAL at 32.
struct Vertex {
  float pos[3];
  float uv[2];
  float col[3];
  float normal[3];
};

// Clip x from -1 to 1 spans pixels 0 to 64, so one clip unit is 32 pixels, and clip y = 1 is image
// row 0.
const UINT kSize = 64;  // render target width and height
// Opaque red and opaque blue, the two column colours of the sampler test.
const Rgba kA{255, 0, 0, 255}, kB{0, 0, 255, 255};

// A quad from (x0, y0) to (x1, y1) in clip space at depth z, u from u0 to u1, counter-clockwise.
struct Quad {
  // The defaults cover the whole viewport. The vertical texture coordinate is fixed by draw: v = 1
  // along y0 and v = 0 along y1, so texture row 0 lands at the top of the image.
  float x0 = -1, y0 = -1, x1 = 1, y1 = 1, z = 0.5f, u0 = 0, u1 = 1;
  float rgb[3] = {1, 1, 1};
  // When set, draw uses the reversed index order, so the main pipelines see the quad as a back
  // face and cull it.
  bool clockwise = false;
};

struct Matrix {
  // Identity, in the order the shader reads a column-major float4x4: m[0] and m[5] scale x and y,
  // while m[12] and m[13] translate them.
  float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

class DrawTest : public RuntimeTest {
protected:
  // Builds everything the draws share: a 64x64 colour target and depth buffer with their views, a
  // 320-descriptor shader-visible view heap, eight sampler heaps, the root signature, two
  // pipelines that differ only in depth testing, the mapped constant buffer, and a white 1x1
  // texture at view slot 0. It stops early when the base fixture's setup hit a fatal failure.
  void SetUp() override {
    RuntimeTest::SetUp();
    if (HasFatalFailure()) return;
    // A single-level target allowed as a render target and created in the render-target state, so
    // beginFrame can clear it at once.
    target = texture(kSize, kSize, DXGI_FORMAT_R8G8B8A8_UNORM, 1, D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET,
                     D3D12_RESOURCE_STATE_RENDER_TARGET);
    depth = texture(kSize, kSize, DXGI_FORMAT_D32_FLOAT, 0, D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL,
                    D3D12_RESOURCE_STATE_DEPTH_WRITE);
    D3D12_DESCRIPTOR_HEAP_DESC rd{D3D12_DESCRIPTOR_HEAP_TYPE_RTV, 1, D3D12_DESCRIPTOR_HEAP_FLAG_NONE, 0};
    D3D12_DESCRIPTOR_HEAP_DESC dd{D3D12_DESCRIPTOR_HEAP_TYPE_DSV, 1, D3D12_DESCRIPTOR_HEAP_FLAG_NONE, 0};
    // Slots 0 to 255 hold texture views chosen by each test. Slots 256 to 319 hold one
    // constant-buffer view per draw, so a test may make at most 64 draws in all.
    D3D12_DESCRIPTOR_HEAP_DESC cd{D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, 256 + 64,
                                  D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE, 0};
    ASSERT_EQ(device->CreateDescriptorHeap(&rd, IID_PPV_ARGS(&rtvHeap)), S_OK);
    ASSERT_EQ(device->CreateDescriptorHeap(&dd, IID_PPV_ARGS(&dsvHeap)), S_OK);
    ASSERT_EQ(device->CreateDescriptorHeap(&cd, IID_PPV_ARGS(&cbvSrvHeap)), S_OK);
    device->CreateRenderTargetView(target.Get(), nullptr, rtvHeap->GetCPUDescriptorHandleForHeapStart());
    D3D12_DEPTH_STENCIL_VIEW_DESC dsv{};
    dsv.Format = DXGI_FORMAT_D32_FLOAT;
    dsv.ViewDimension = D3D12_DSV_DIMENSION_TEXTURE2D;
    device->CreateDepthStencilView(depth.Get(), &dsv, dsvHeap->GetCPUDescriptorHandleForHeapStart());
    // Stride between adjacent CBV/SRV/UAV descriptors: every slot handle below is the heap start
    // plus slot times this value.
    increment = device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);

    // The eight prepared samplers, each in a shader-visible heap of its own.
    for (int i = 0; i < 8; ++i) {
      // One sampler per heap, because only one sampler heap can be bound at a time and draw picks
      // a sampler by binding its heap. Samplers 0-3 filter linearly and 4-7 by point, and i % 4
      // picks mirror, wrap, clamp or border. For example, sampler 6 is point with clamp.
      D3D12_DESCRIPTOR_HEAP_DESC sd{D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER, 1, D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE, 0};
      ASSERT_EQ(device->CreateDescriptorHeap(&sd, IID_PPV_ARGS(&samplerHeaps[i])), S_OK);
      // Zero-initialised, so BorderColor is transparent black (0, 0, 0, 0) and MinLOD is 0; the
      // border samplers return that colour.
      D3D12_SAMPLER_DESC s{};
      s.Filter = i < 4 ? D3D12_FILTER_MIN_MAG_MIP_LINEAR : D3D12_FILTER_MIN_MAG_MIP_POINT;
      const D3D12_TEXTURE_ADDRESS_MODE modes[4] = {D3D12_TEXTURE_ADDRESS_MODE_MIRROR, D3D12_TEXTURE_ADDRESS_MODE_WRAP,
                                                   D3D12_TEXTURE_ADDRESS_MODE_CLAMP, D3D12_TEXTURE_ADDRESS_MODE_BORDER};
      s.AddressU = s.AddressV = s.AddressW = modes[i % 4];
      s.MaxAnisotropy = 1;
      s.ComparisonFunc = D3D12_COMPARISON_FUNC_NEVER;
      // No upper LOD limit, so the whole mip chain can be reached.
      s.MaxLOD = D3D12_FLOAT32_MAX;
      device->CreateSampler(&s, samplerHeaps[i]->GetCPUDescriptorHandleForHeapStart());
    }

    // Root signature: 0 = b0 for all stages, then per texture unit u its t u and s u tables.
    CD3DX12_DESCRIPTOR_RANGE ranges[13];
    CD3DX12_ROOT_PARAMETER params[13];
    // Parameter 0 is the b0 constant-buffer table, visible to every stage.
    ranges[0].Init(D3D12_DESCRIPTOR_RANGE_TYPE_CBV, 1, 0);
    params[0].InitAsDescriptorTable(1, &ranges[0], D3D12_SHADER_VISIBILITY_ALL);
    // Unit u's texture table is parameter 1 + 2u and its sampler table is 2 + 2u, for u from 0 to
    // 5, giving parameters 1 to 12. Draw fills only unit 0, parameters 1 and 2.
    for (UINT u = 0; u < 6; ++u) {
      ranges[1 + 2 * u].Init(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 1, u);
      ranges[2 + 2 * u].Init(D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER, 1, u);
      params[1 + 2 * u].InitAsDescriptorTable(1, &ranges[1 + 2 * u], D3D12_SHADER_VISIBILITY_PIXEL);
      params[2 + 2 * u].InitAsDescriptorTable(1, &ranges[2 + 2 * u], D3D12_SHADER_VISIBILITY_PIXEL);
    }
    // No static samplers. The input-assembler flag lets the pipelines use an input layout.
    CD3DX12_ROOT_SIGNATURE_DESC rs(13, params, 0, nullptr,
                                   D3D12_ROOT_SIGNATURE_FLAG_ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT);
    ComPtr<ID3DBlob> blob, error;
    ASSERT_EQ(D3D12SerializeRootSignature(&rs, D3D_ROOT_SIGNATURE_VERSION_1, &blob, &error), S_OK);
    ASSERT_EQ(device->CreateRootSignature(0, blob->GetBufferPointer(), blob->GetBufferSize(),
                                          IID_PPV_ARGS(&rootSignature)),
              S_OK);

    ComPtr<ID3DBlob> vs, ps;
    // Both stages compile from the one source, each with its own entry point; a compile error
    // leaves its text in error.
    ASSERT_EQ(D3DCompile(kShader, std::strlen(kShader), "vertex shader", nullptr, nullptr, "VSMain", "vs_5_0", 0, 0, &vs,
                         &error),
              S_OK);
    ASSERT_EQ(D3DCompile(kShader, std::strlen(kShader), "pixel shader", nullptr, nullptr, "PSMain", "ps_5_0", 0, 0, &ps,
                         &error),
              S_OK);
    // Appended offsets give 0, 12, 20 and 32 bytes, the field offsets of Vertex, all from input
    // slot 0.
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
    // Colour channels blend as src * srcAlpha + dst * (1 - srcAlpha), while the alpha channel
    // takes source alpha alone (ONE, ZERO). For example, a source alpha of 128 over a cleared
    // alpha of 0 writes 128.
    for (D3D12_RENDER_TARGET_BLEND_DESC& b : pd.BlendState.RenderTarget) {
      b.BlendEnable = TRUE;
      b.SrcBlend = D3D12_BLEND_SRC_ALPHA;
      b.DestBlend = D3D12_BLEND_INV_SRC_ALPHA;
      b.BlendOp = D3D12_BLEND_OP_ADD;
      b.SrcBlendAlpha = D3D12_BLEND_ONE;
      b.DestBlendAlpha = D3D12_BLEND_ZERO;
      b.BlendOpAlpha = D3D12_BLEND_OP_ADD;
    }
    pd.SampleMask = UINT_MAX;
    pd.RasterizerState = CD3DX12_RASTERIZER_DESC(D3D12_DEFAULT);
    // Front faces are those wound counter-clockwise on screen; back faces, such as a Quad with
    // clockwise set, are dropped.
    pd.RasterizerState.CullMode = D3D12_CULL_MODE_BACK;
    pd.RasterizerState.FrontCounterClockwise = TRUE;
    pd.DepthStencilState = CD3DX12_DEPTH_STENCIL_DESC(D3D12_DEFAULT);
    // Less-or-equal lets a quad at the same depth as one already drawn replace it; depth is
    // cleared to 1.
    pd.DepthStencilState.DepthFunc = D3D12_COMPARISON_FUNC_LESS_EQUAL;
    pd.InputLayout = {elements, 4};
    pd.PrimitiveTopologyType = D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE;
    pd.NumRenderTargets = 1;
    pd.RTVFormats[0] = DXGI_FORMAT_R8G8B8A8_UNORM;
    pd.DSVFormat = DXGI_FORMAT_D32_FLOAT;
    pd.SampleDesc.Count = 1;
    ASSERT_EQ(device->CreateGraphicsPipelineState(&pd, IID_PPV_ARGS(&withDepth)), S_OK);
    // The same description with depth testing off; draw picks between the two by its depthTest
    // argument.
    pd.DepthStencilState.DepthEnable = FALSE;
    ASSERT_EQ(device->CreateGraphicsPipelineState(&pd, IID_PPV_ARGS(&withoutDepth)), S_OK);

    // Room for 64 constant blocks of 256 bytes, one per draw, since a constant-buffer view's size
    // and offset go in 256-byte steps. The buffer stays mapped so draw can write each block
    // straight into it.
    constants = buffer(D3D12_HEAP_TYPE_UPLOAD, 64 * 256);
    ASSERT_EQ(constants->Map(0, nullptr, reinterpret_cast<void**>(&constantsMapped)), S_OK);
    // White 1x1 texture at slot 0: drawing with texture slot 0 shows the vertex colour times the
    // constant colour.
    white = solidTexture(1, 1, 1, Rgba{255, 255, 255, 255}, 0);
  }

  void TearDown() override {
    // Drops staging buffers, textures and geometry before the base fixture tears down.
    keep.clear();
    RuntimeTest::TearDown();
  }

  // A texture uploaded with d3dx12's UpdateSubresources, its view at descriptor `slot`.
  ComPtr<ID3D12Resource> uploadTexture(UINT w, UINT h, UINT16 mips, const std::vector<std::vector<Rgba>>& levels,
                                       UINT slot) {
    // Collects each level's data pointer for the general overload; every level here is four-byte
    // RGBA.
    std::vector<const void*> data;
    for (const std::vector<Rgba>& level : levels) data.push_back(level.data());
    return uploadTexture(w, h, mips, DXGI_FORMAT_R8G8B8A8_UNORM, 4, data, slot);
  }

  // Records the copies of every level and the transition to shader reading on the fixture's list;
  // nothing runs until that list executes.
  ComPtr<ID3D12Resource> uploadTexture(UINT w, UINT h, UINT16 mips, DXGI_FORMAT format, UINT bytesPerTexel,
                                       const std::vector<const void*>& levels, UINT slot) {
    ComPtr<ID3D12Resource> tex = texture(w, h, format, mips, D3D12_RESOURCE_FLAG_NONE, D3D12_RESOURCE_STATE_COPY_DEST);
    // Counts levels from the created resource rather than from `mips`, so a request of 0 mips
    // uploads every level the resource ended up with. `levels` must supply that many pointers.
    UINT count = tex->GetDesc().MipLevels;
    // Size of the staging buffer with every level at its aligned footprint. UpdateSubresources
    // returns the same size when it succeeds, which the expectation checks.
    UINT64 size = GetRequiredIntermediateSize(tex.Get(), 0, count);
    ComPtr<ID3D12Resource> staging = buffer(D3D12_HEAP_TYPE_UPLOAD, size);
    std::vector<D3D12_SUBRESOURCE_DATA> data(count);
    for (UINT i = 0; i < count; ++i) {
      data[i].pData = levels[i];
      // Source rows are tightly packed. Level i is max(w >> i, 1) texels wide, so a 64-wide
      // texture's level 3 has 8 * 4 = 32-byte rows and level 6 is a single texel.
      // UpdateSubresources repacks the rows to the footprint's pitch in the staging buffer.
      data[i].RowPitch = LONG_PTR(std::max(w >> i, 1u) * bytesPerTexel);
      data[i].SlicePitch = data[i].RowPitch * std::max(h >> i, 1u);
    }
    EXPECT_EQ(UpdateSubresources(list.Get(), tex.Get(), staging.Get(), 0, 0, count, data.data()), size);
    // Recorded on the same list after the copies, so shaders see the texture only once its data is
    // in.
    CD3DX12_RESOURCE_BARRIER b = CD3DX12_RESOURCE_BARRIER::Transition(tex.Get(), D3D12_RESOURCE_STATE_COPY_DEST,
                                                                      D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
    list->ResourceBarrier(1, &b);
    // The staging buffer is read when the list executes, so it must outlive this call.
    keep.push_back(staging);
    keep.push_back(tex);
    D3D12_SHADER_RESOURCE_VIEW_DESC srv{};
    srv.Format = format;
    srv.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2D;
    srv.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
    // The view covers all levels, starting from the most detailed one.
    srv.Texture2D.MipLevels = count;
    device->CreateShaderResourceView(tex.Get(), &srv, CD3DX12_CPU_DESCRIPTOR_HANDLE(
                                                          cbvSrvHeap->GetCPUDescriptorHandleForHeapStart(), slot, increment));
    return tex;
  }

  // Every mip level a single colour: colours[i] for level i.
  ComPtr<ID3D12Resource> solidTexture(UINT w, UINT h, UINT16 mips, std::vector<Rgba> colours, UINT slot) {
    std::vector<std::vector<Rgba>> levels;
    UINT count = mips;
    // Counts levels until both dimensions shift to zero. For 64x64, 64 >> 6 is 1 and 64 >> 7 is 0,
    // so the chain has 7 levels; for 4x4 it has 3.
    if (count == 0)  // the full chain
      for (count = 1; (w >> count) || (h >> count);) ++count;
    for (UINT i = 0; i < count; ++i)
      levels.emplace_back(size_t(std::max(w >> i, 1u)) * std::max(h >> i, 1u), colours[std::min<size_t>(i, colours.size() - 1)]);
    return uploadTexture(w, h, mips, levels, slot);
  }
  // The same colour on every level.
  ComPtr<ID3D12Resource> solidTexture(UINT w, UINT h, UINT16 mips, Rgba c, UINT slot) {
    return solidTexture(w, h, mips, std::vector<Rgba>{c}, slot);
  }

  // Starts a frame on the list. It binds the view heap, the root signature, the full 64x64
  // viewport and scissor, the colour and depth targets and triangle lists. It then clears colour
  // to (r, g, b, a) and depth to 1. Draws in the frame rely on these bindings.
  void beginFrame(float r, float g, float b, float a) {
    ID3D12DescriptorHeap* heaps[] = {cbvSrvHeap.Get()};
    list->SetDescriptorHeaps(1, heaps);
    list->SetGraphicsRootSignature(rootSignature.Get());
    D3D12_VIEWPORT vp{0, 0, float(kSize), float(kSize), 0, 1};
    D3D12_RECT scissor{0, 0, LONG(kSize), LONG(kSize)};
    list->RSSetViewports(1, &vp);
    list->RSSetScissorRects(1, &scissor);
    D3D12_CPU_DESCRIPTOR_HANDLE rtv = rtvHeap->GetCPUDescriptorHandleForHeapStart();
    D3D12_CPU_DESCRIPTOR_HANDLE dsv = dsvHeap->GetCPUDescriptorHandleForHeapStart();
    list->OMSetRenderTargets(1, &rtv, FALSE, &dsv);
    list->IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    const float clear[4] = {r, g, b, a};
    list->ClearRenderTargetView(rtv, clear, 0, nullptr);
    list->ClearDepthStencilView(dsv, D3D12_CLEAR_FLAG_DEPTH, 1.0f, 0, 0, nullptr);
  }

  // Records one textured quad. It picks a pipeline, writes a fresh constant block with its view,
  // binds the texture and sampler tables, uploads four vertices and six indices, and draws them.
  // It needs beginFrame earlier on the same list for the targets, viewport and root signature.
  void draw(const Quad& q, UINT textureSlot, int sampler, bool depthTest = true, const Matrix& mv = Matrix(),
            const float colour[4] = nullptr) {
    // A set pipelineOverride wins over the depthTest choice.
    list->SetPipelineState(pipelineOverride ? pipelineOverride : depthTest ? withDepth.Get() : withoutDepth.Get());
    // The constant block of this draw: its own 256 bytes and view (descriptor 256 + n).
    float block[64] = {};
    // Floats 0-15 hold mv, 16-31 an identity projection, and 32-35 the colour, which defaults to
    // opaque white; a blockOverride replaces all 64 floats. With drawCount n the block goes to
    // byte 256n and its view to descriptor 256 + n, so a test's third draw writes bytes 512-767
    // and descriptor 258. A fresh block per draw keeps earlier recorded draws reading their own
    // constants when the list runs.
    std::memcpy(block, mv.m, 64);
    std::memcpy(block + 16, Matrix().m, 64);
    const float one[4] = {1, 1, 1, 1};
    std::memcpy(block + 32, colour ? colour : one, 16);
    if (blockOverride) std::memcpy(block, blockOverride, sizeof block);
    std::memcpy(constantsMapped + 256 * drawCount, block, 256);
    D3D12_CONSTANT_BUFFER_VIEW_DESC cbv{constants->GetGPUVirtualAddress() + 256 * drawCount, 256};
    device->CreateConstantBufferView(
        &cbv, CD3DX12_CPU_DESCRIPTOR_HANDLE(cbvSrvHeap->GetCPUDescriptorHandleForHeapStart(), 256 + drawCount, increment));
    list->SetGraphicsRootDescriptorTable(
        0, CD3DX12_GPU_DESCRIPTOR_HANDLE(cbvSrvHeap->GetGPUDescriptorHandleForHeapStart(), 256 + drawCount, increment));
    // Advanced only after both the view and the table have used the current index.
    ++drawCount;
    // The t0 table points at the test's chosen texture slot.
    list->SetGraphicsRootDescriptorTable(
        1, CD3DX12_GPU_DESCRIPTOR_HANDLE(cbvSrvHeap->GetGPUDescriptorHandleForHeapStart(), textureSlot, increment));
    // Rebinds the heaps to add this draw's sampler heap. The CBV table set above stays in
    // cbvSrvHeap, which remains bound.
    ID3D12DescriptorHeap* heaps[] = {cbvSrvHeap.Get(), samplerHeaps[sampler].Get()};
    list->SetDescriptorHeaps(2, heaps);
    list->SetGraphicsRootDescriptorTable(2, samplerHeaps[sampler]->GetGPUDescriptorHandleForHeapStart());

    // Corners run bottom-left, bottom-right, top-right, top-left in clip space. Every vertex gets
    // the quad's colour and the normal (0, 0, 1).
    Vertex v[4] = {{{q.x0, q.y0, q.z}, {q.u0, 1}, {q.rgb[0], q.rgb[1], q.rgb[2]}, {0, 0, 1}},
                   {{q.x1, q.y0, q.z}, {q.u1, 1}, {q.rgb[0], q.rgb[1], q.rgb[2]}, {0, 0, 1}},
                   {{q.x1, q.y1, q.z}, {q.u1, 0}, {q.rgb[0], q.rgb[1], q.rgb[2]}, {0, 0, 1}},
                   {{q.x0, q.y1, q.z}, {q.u0, 0}, {q.rgb[0], q.rgb[1], q.rgb[2]}, {0, 0, 1}}};
    // With y up, 0-1-2 and 0-2-3 run counter-clockwise on screen; the clockwise order swaps the
    // last two indices of each triangle.
    const uint32_t ccw[6] = {0, 1, 2, 0, 2, 3}, cw[6] = {0, 2, 1, 0, 3, 2};
    ComPtr<ID3D12Resource> vb = upload(v, sizeof v), ib = upload(q.clockwise ? cw : ccw, sizeof ccw);
    keep.push_back(vb);
    keep.push_back(ib);
    D3D12_VERTEX_BUFFER_VIEW vbv{vb->GetGPUVirtualAddress(), sizeof v, sizeof(Vertex)};
    // 24 bytes, six 32-bit indices; both index arrays have this size.
    D3D12_INDEX_BUFFER_VIEW ibv{ib->GetGPUVirtualAddress(), sizeof ccw, DXGI_FORMAT_R32_UINT};
    list->IASetVertexBuffers(0, 1, &vbv);
    list->IASetIndexBuffer(&ibv);
    list->DrawIndexedInstanced(6, 1, 0, 0, 0);
  }

  // A pipeline of `shader` (entry points VSMain and psEntry) fed POSITION alone, without culling.
  ComPtr<ID3D12PipelineState> positionOnlyPipeline(const char* shader, const char* psEntry = "PSMain") {
    // Returns a null pipeline when either stage fails to compile, after the expectation reports
    // it. Blending stays off, so the pixel shader's alpha is written as is, and depth uses the
    // default less test. The single element at offset 0 reads just the position of each 44-byte
    // Vertex that draw supplies.
    ComPtr<ID3DBlob> vs, ps, error;
    ComPtr<ID3D12PipelineState> state;
    EXPECT_EQ(D3DCompile(shader, std::strlen(shader), "v", nullptr, nullptr, "VSMain", "vs_5_0", 0, 0, &vs, &error), S_OK);
    EXPECT_EQ(D3DCompile(shader, std::strlen(shader), "p", nullptr, nullptr, psEntry, "ps_5_0", 0, 0, &ps, &error), S_OK);
    if (!vs || !ps) return state;
    D3D12_INPUT_ELEMENT_DESC elements[1] = {
        {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0}};
    D3D12_GRAPHICS_PIPELINE_STATE_DESC pd{};
    pd.pRootSignature = rootSignature.Get();
    pd.VS = {vs->GetBufferPointer(), vs->GetBufferSize()};
    pd.PS = {ps->GetBufferPointer(), ps->GetBufferSize()};
    pd.BlendState = CD3DX12_BLEND_DESC(D3D12_DEFAULT);
    pd.SampleMask = UINT_MAX;
    pd.RasterizerState = CD3DX12_RASTERIZER_DESC(D3D12_DEFAULT);
    pd.RasterizerState.CullMode = D3D12_CULL_MODE_NONE;
    pd.DepthStencilState = CD3DX12_DEPTH_STENCIL_DESC(D3D12_DEFAULT);
    pd.InputLayout = {elements, 1};
    pd.PrimitiveTopologyType = D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE;
    pd.NumRenderTargets = 1;
    pd.RTVFormats[0] = DXGI_FORMAT_R8G8B8A8_UNORM;
    pd.DSVFormat = DXGI_FORMAT_D32_FLOAT;
    pd.SampleDesc.Count = 1;
    EXPECT_EQ(device->CreateGraphicsPipelineState(&pd, IID_PPV_ARGS(&state)), S_OK);
    return state;
  }

  // Reads back the colour target, which the frame leaves in the render-target state.
  std::vector<uint8_t> finish() { return readBack(target.Get(), D3D12_RESOURCE_STATE_RENDER_TARGET); }

  ComPtr<ID3D12Resource> target, depth, constants, white;
  ComPtr<ID3D12DescriptorHeap> rtvHeap, dsvHeap, cbvSrvHeap, samplerHeaps[8];
  ComPtr<ID3D12RootSignature> rootSignature;
  ComPtr<ID3D12PipelineState> withDepth, withoutDepth;
  std::vector<ComPtr<ID3D12Resource>> keep;  // staging and geometry until the list has run
  // Write pointer into the constants buffer, mapped once in SetUp and used by every draw.
  uint8_t* constantsMapped = nullptr;
  ID3D12PipelineState* pipelineOverride = nullptr;  // another shader's pipeline for the next draws
  const float* blockOverride = nullptr;             // its 64-float constant block
  UINT increment = 0;
  // Counts every draw of the test across frames and is never reset; it picks each draw's constant
  // block and descriptor.
  UINT drawCount = 0;
};

TEST_F(DrawTest, AlphaBlendedQuadWithConstantsFromAConstantBufferView) {
  // Half-transparent red at slot 1.
  solidTexture(1, 1, 1, Rgba{255, 0, 0, 128}, 1);
  beginFrame(1, 1, 1, 0);
  draw(Quad(), 1, 0);
  // A second quad over the right half, tinted by the constant colour (0.5, 1, 1, 1) on white.
  Quad right;
  right.x0 = 0;
  const float tint[4] = {0.5f, 1, 1, 1};
  // Depth testing is off for the tinted quad. Its white texel and alpha 1 make it replace what
  // lies beneath with exactly the tint: (128, 255, 255, 255).
  draw(right, 0, 0, false, Matrix(), tint);
  std::vector<uint8_t> pixels = finish();
  // Source alpha blending: colour = src * a + dst * (1 - a); alpha = source alpha.
  EXPECT_TRUE(near(pixelAt(pixels, kSize, 10, 30), {255, 127, 127, 128}));
  EXPECT_TRUE(near(pixelAt(pixels, kSize, 50, 30), {128, 255, 255, 255}));
}

TEST_F(DrawTest, EachPreparedSamplerWrapsAsItsModeSays) {
  // 4x4 texture: columns 0-1 colour A, columns 2-3 colour B, on every level of its chain.
  std::vector<std::vector<Rgba>> levels;
  // Sizes 4, 2 and 1; then size becomes 0 and the loop ends. The 1x1 level is colour A alone.
  for (UINT size = 4; size >= 1; size /= 2) {
    std::vector<Rgba> level(size * size);
    for (UINT y = 0; y < size; ++y)
      for (UINT x = 0; x < size; ++x) level[y * size + x] = (size == 1 || x < size / 2) ? kA : kB;
    levels.push_back(level);
  }
  // Zero mips asks for the full chain, three levels for 4x4, stored at slot 2.
  uploadTexture(4, 4, 0, levels, 2);
  const Rgba border{128, 128, 128, 0};  // transparent black blended over the grey background
  struct Case {
    const char* name;
    Rgba left, right;  // at u = -0.74 and u = 1.23
  };
  // Across 64 pixels u runs from -1 to 2, so pixel x samples u = -1 + 3(x + 0.5)/64: pixel 5 gives
  // -0.74 and pixel 47 gives 1.23. Mirror folds them to 0.74 and 0.77, both in B. Wrap gives 0.26
  // and 0.23, both in A. Clamp gives 0 (A) and 1 (B). Border gives transparent black, whose alpha
  // 0 leaves the grey clear colour and writes alpha 0.
  const Case cases[4] = {{"mirror", kB, kB}, {"wrap", kA, kA}, {"clamp", kA, kB}, {"border", border, border}};
  for (int sampler = 0; sampler < 8; ++sampler) {
    SCOPED_TRACE(std::string(sampler < 4 ? "linear " : "point ") + cases[sampler % 4].name);
    beginFrame(0.5f, 0.5f, 0.5f, 1);
    Quad q;
    q.u0 = -1;
    q.u1 = 2;
    draw(q, 2, sampler);
    std::vector<uint8_t> pixels = finish();
    EXPECT_TRUE(near(pixelAt(pixels, kSize, 5, 32), cases[sampler % 4].left));
    // Pixel 26 samples u = 0.24, between texels 0 and 1, both A. Pixel 38 samples u = 0.80,
    // between texels 2 and 3, both B. So these two pixels match for every mode and either filter.
    EXPECT_TRUE(near(pixelAt(pixels, kSize, 26, 32), kA));
    EXPECT_TRUE(near(pixelAt(pixels, kSize, 38, 32), kB));
    EXPECT_TRUE(near(pixelAt(pixels, kSize, 47, 32), cases[sampler % 4].right));
  }
}

TEST_F(DrawTest, SamplingPicksTheMipLevelOfTheFootprint) {
  // 64x64 with its full chain, each level its own colour.
  const std::vector<Rgba> colours = {{255, 0, 0, 255},   {0, 255, 0, 255},   {0, 0, 255, 255},  {255, 255, 0, 255},
                                     {0, 255, 255, 255}, {255, 0, 255, 255}, {40, 40, 40, 255}};
  // Seven colours, one per level of the 64x64 chain, stored at slot 3.
  ComPtr<ID3D12Resource> tex = solidTexture(64, 64, 0, colours, 3);
  EXPECT_EQ(tex->GetDesc().MipLevels, 7);
  // A linear sampler and a point sampler, both with mirror addressing.
  for (int sampler : {0, 4}) {
    beginFrame(0, 0, 0, 1);
    draw(Quad(), 3, sampler);  // 64 texels on 64 pixels: level 0
    Matrix quarter;            // 64 texels on 16 pixels: level 2
    // Scales x and y by a quarter. The quad then covers clip -0.25 to 0.25, which is pixels 24 to
    // 40, so 64 texels fall on 16 pixels: 4 texels per pixel, log2 4 = 2.
    quarter.m[0] = quarter.m[5] = 0.25f;
    Quad q;
    // Nearer than the full quad's 0.5, so it passes the depth test over it.
    q.z = 0.25f;
    draw(q, 3, sampler, true, quarter);
    std::vector<uint8_t> pixels = finish();
    // Pixel (4, 4) lies outside the small quad and shows level 0; (32, 32) lies inside it and
    // shows level 2.
    EXPECT_TRUE(near(pixelAt(pixels, kSize, 4, 4), colours[0], 3)) << "sampler " << sampler;
    EXPECT_TRUE(near(pixelAt(pixels, kSize, 32, 32), colours[2], 3)) << "sampler " << sampler;
  }
  // The uploaded levels themselves, read back: level 1 is 32x32 of its colour.
  std::vector<uint8_t> level1 = readBack(tex.Get(), D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE, 1);
  // Level 1 of the texture, still in the pixel-shader-resource state from the upload, comes back
  // tightly packed: 32 rows of 32 four-byte texels.
  ASSERT_EQ(level1.size(), 32u * 32u * 4u);
  EXPECT_TRUE(near(pixelAt(level1, 32, 31, 31), colours[1], 0));
}

TEST_F(DrawTest, SingleChannelAndBgraTexturesSampleAsTheirFormatsSay) {
  // 5x3 so that rows of 5 or 20 bytes need the 256-byte pitch of the upload footprint.
  std::vector<uint8_t> r8(5 * 3, 200);
  std::vector<uint8_t> bgra(5 * 3 * 4);
  for (size_t i = 0; i < bgra.size(); i += 4) {
    bgra[i] = 255;      // blue
    bgra[i + 1] = 64;   // green
    bgra[i + 2] = 0;    // red
    bgra[i + 3] = 255;  // alpha
  }
  // Slot 4 holds the one-channel texture and slot 5 the BGRA one; each has a single level, so one
  // pointer.
  uploadTexture(5, 3, 1, DXGI_FORMAT_R8_UNORM, 1, {r8.data()}, 4);
  uploadTexture(5, 3, 1, DXGI_FORMAT_B8G8R8A8_UNORM, 4, {bgra.data()}, 5);
  beginFrame(0, 0, 0, 1);
  Quad left, right;
  left.x1 = 0;
  right.x0 = 0;
  // Sampler 4 is point with mirror; each half samples inside its 5x3 texture.
  draw(left, 4, 4);
  draw(right, 5, 4);
  std::vector<uint8_t> pixels = finish();
  EXPECT_TRUE(near(pixelAt(pixels, kSize, 16, 32), {200, 0, 0, 255}, 0));  // one channel: red, alpha 1
  // Memory order blue, green, red, alpha reads back as red 0, green 64, blue 255.
  EXPECT_TRUE(near(pixelAt(pixels, kSize, 48, 32), {0, 64, 255, 255}, 0));
}

TEST_F(DrawTest, TopLeftOfClipSpaceLandsAtTheTopLeftOfTheImage) {
  beginFrame(0, 0, 0, 1);
  // The unit quad placed by its model-view matrix in the top-left quarter (x < 0, y > 0).
  Matrix mv;
  // Scale 0.5 maps the unit quad to x and y in -0.5 to 0.5. The translation (-0.5, 0.5) then moves
  // it to x -1 to 0 and y 0 to 1, which is pixels 0 to 32 in both directions, since clip y = 1 is
  // row 0.
  mv.m[0] = mv.m[5] = 0.5f;
  mv.m[12] = -0.5f;
  mv.m[13] = 0.5f;
  draw(Quad(), 0, 0, true, mv);
  std::vector<uint8_t> pixels = finish();
  const Rgba white{255, 255, 255, 255}, black{0, 0, 0, 255};
  EXPECT_TRUE(near(pixelAt(pixels, kSize, 8, 8), white, 0));     // top-left
  EXPECT_TRUE(near(pixelAt(pixels, kSize, 56, 8), black, 0));    // top-right
  EXPECT_TRUE(near(pixelAt(pixels, kSize, 8, 56), black, 0));    // bottom-left
  EXPECT_TRUE(near(pixelAt(pixels, kSize, 56, 56), black, 0));   // bottom-right
  EXPECT_TRUE(near(pixelAt(pixels, kSize, 30, 30), white, 0));   // inside near the centre
  // Just past the quad's edge at pixel 32 in both directions.
  EXPECT_TRUE(near(pixelAt(pixels, kSize, 33, 33), black, 0));
}

TEST_F(DrawTest, BackFacesAreCulledWithCounterClockwiseFrontFaces) {
  beginFrame(0, 0, 0, 1);
  Quad left;  // counter-clockwise as seen: front, drawn
  left.x1 = 0;
  // Red: vertex colour (1, 0, 0) on the white texture.
  left.rgb[1] = left.rgb[2] = 0;
  Quad right;  // clockwise as seen: back, culled
  right.x0 = 0;
  right.clockwise = true;
  draw(left, 0, 0);
  draw(right, 0, 0);
  std::vector<uint8_t> pixels = finish();
  // The clockwise right half is culled and keeps the black clear colour.
  EXPECT_TRUE(near(pixelAt(pixels, kSize, 16, 32), {255, 0, 0, 255}, 0));
  EXPECT_TRUE(near(pixelAt(pixels, kSize, 48, 32), {0, 0, 0, 255}, 0));
}

TEST_F(DrawTest, DepthTestOnKeepsTheNearerQuadOffLetsTheLaterOneWin) {
  const Rgba red{255, 0, 0, 255}, green{0, 255, 0, 255};
  for (bool depthTest : {true, false}) {
    beginFrame(0, 0, 0, 1);
    Quad nearQuad, farQuad;
    // Red at depth 0.2, then green at 0.8 over the same area.
    nearQuad.z = 0.2f;
    nearQuad.rgb[1] = nearQuad.rgb[2] = 0;
    farQuad.z = 0.8f;
    farQuad.rgb[0] = farQuad.rgb[2] = 0;
    draw(nearQuad, 0, 0, depthTest);
    draw(farQuad, 0, 0, depthTest);
    // Less-or-equal: a quad at the same depth as the nearer one still draws.
    Quad same = nearQuad;
    // White over x 0.5 to 1, which is pixels 48 to 64, at the red quad's depth.
    same.x0 = 0.5f;
    same.rgb[0] = same.rgb[1] = same.rgb[2] = 1;
    draw(same, 0, 0, depthTest);
    std::vector<uint8_t> pixels = finish();
    // With depth testing, the farther green fails at pixel 20 and red stays; without it, the later
    // green wins. Pixel 60 is white either way.
    EXPECT_TRUE(near(pixelAt(pixels, kSize, 20, 32), depthTest ? red : green, 0)) << "depth test " << depthTest;
    EXPECT_TRUE(near(pixelAt(pixels, kSize, 60, 32), {255, 255, 255, 255}, 0)) << "depth test " << depthTest;
  }
}

TEST_F(DrawTest, TextureUploadedOnTheUploadListIsReadyForTheFrameThatDrawsIt) {
  // The back end's order: the frame list draws with a texture whose copies sit on a second list;
  // that list runs first, then the frame list.
  ComPtr<ID3D12CommandAllocator> uploadAllocator;
  ComPtr<ID3D12GraphicsCommandList> uploadList;
  ASSERT_EQ(device->CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_DIRECT, IID_PPV_ARGS(&uploadAllocator)), S_OK);
  ASSERT_EQ(device->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT, uploadAllocator.Get(), nullptr,
                                      IID_PPV_ARGS(&uploadList)),
            S_OK);
  beginFrame(0, 0, 0, 1);
  // Swapping the fixture's list with the upload list makes solidTexture record its copies and
  // barrier on the upload list; the second swap restores the frame list.
  list.Swap(uploadList);
  solidTexture(8, 8, 1, Rgba{10, 200, 30, 255}, 6);  // recorded on the upload list
  list.Swap(uploadList);
  // Sampler 5 is point with wrap. The frame list reads slot 6, whose texture the other list fills.
  draw(Quad(), 6, 5);
  CD3DX12_RESOURCE_BARRIER toCopy = CD3DX12_RESOURCE_BARRIER::Transition(
      target.Get(), D3D12_RESOURCE_STATE_RENDER_TARGET, D3D12_RESOURCE_STATE_COPY_SOURCE);
  list->ResourceBarrier(1, &toCopy);
  // A row of 64 pixels takes 256 bytes, already a multiple of the 256-byte row alignment, so 64
  // rows fit.
  ComPtr<ID3D12Resource> rb = buffer(D3D12_HEAP_TYPE_READBACK, 256 * kSize);
  D3D12_RESOURCE_DESC desc = target->GetDesc();
  D3D12_PLACED_SUBRESOURCE_FOOTPRINT fp;
  // Footprint of subresource 0 at offset 0; its row pitch is used below to find pixel (32, 32).
  device->GetCopyableFootprints(&desc, 0, 1, 0, &fp, nullptr, nullptr, nullptr);
  CD3DX12_TEXTURE_COPY_LOCATION dst(rb.Get(), fp), src(target.Get(), 0);
  list->CopyTextureRegion(&dst, 0, 0, 0, &src, nullptr);
  ASSERT_EQ(uploadList->Close(), S_OK);
  ASSERT_EQ(list->Close(), S_OK);
  ID3D12CommandList* uploads[] = {uploadList.Get()};
  ID3D12CommandList* frame[] = {list.Get()};
  // Two submissions on one queue run in submission order, so the upload list's copies and barrier
  // complete before the frame's draw.
  queue->ExecuteCommandLists(1, uploads);
  queue->ExecuteCommandLists(1, frame);
  waitIdle();
  uint8_t* mapped = nullptr;
  ASSERT_EQ(rb->Map(0, nullptr, reinterpret_cast<void**>(&mapped)), S_OK);
  // Row 32 at the footprint's pitch, then 32 texels of 4 bytes.
  const uint8_t* p = mapped + fp.Footprint.RowPitch * 32 + 32 * 4;
  EXPECT_TRUE(near(Rgba{p[0], p[1], p[2], p[3]}, {10, 200, 30, 255}, 0));
  // An open list is refused by the queue rather than submitted half-recorded.
  ASSERT_EQ(uploadAllocator->Reset(), S_OK);
  ASSERT_EQ(uploadList->Reset(uploadAllocator.Get(), nullptr), S_OK);
  queue->ExecuteCommandLists(1, uploads);
  // Closed afterwards so the list is complete. The fixture's own list is then reset and left open
  // for recording.
  ASSERT_EQ(uploadList->Close(), S_OK);
  ASSERT_EQ(allocator->Reset(), S_OK);
  ASSERT_EQ(list->Reset(allocator.Get(), nullptr), S_OK);
}

TEST_F(DrawTest, ConstantsFollowHlslPackingAfterScalarsAndPairs) {
  // alpha at float 32, tint right after it at 33 (same register), pair at 36, and "after" moved
  // to 40 since a float3 at 38 would straddle two registers.
  const char* shader = R"(
cbuffer Constants : register(b0) {
  float4x4 mvMat; float4x4 projMat; float alpha; float3 tint; float2 pair; float3 after;
};
struct VSIn { float3 pos : POSITION; };
float4 VSMain(VSIn i) : SV_POSITION { return mul(projMat, mul(mvMat, float4(i.pos, 1.0))); }
float4 PSMain() : SV_TARGET { return float4(tint.y, pair.y, after.z, alpha); }
)";
  ComPtr<ID3D12PipelineState> state = positionOnlyPipeline(shader);
  ASSERT_TRUE(state);
  float block[64] = {};
  const Matrix identity;
  std::memcpy(block, identity.m, 64);
  std::memcpy(block + 16, identity.m, 64);
  block[32] = 1.0f;  // alpha
  block[33] = 0.2f;  // tint
  block[34] = 0.4f;
  block[35] = 0.6f;
  block[36] = 0.1f;  // pair
  block[37] = 0.8f;
  block[40] = 0.3f;  // after
  block[41] = 0.5f;
  block[42] = 0.7f;
  // Both overrides stay set for any later draw of this test.
  pipelineOverride = state.Get();
  blockOverride = block;
  beginFrame(0, 0, 0, 0);
  draw(Quad(), 0, 0);
  std::vector<uint8_t> pixels = finish();
  // The shader returns (tint.y, pair.y, after.z, alpha) = (0.4, 0.8, 0.7, 1), which as bytes is
  // 102, 204, 178.5 and 255. The tolerance of 1 covers the rounding.
  EXPECT_TRUE(near(pixelAt(pixels, kSize, 32, 32), {102, 204, 178, 255}, 1));
}

TEST_F(DrawTest, PixelShaderConstantsFollowEachDrawWhetherTheVertexShaderHandsThemOverOrNot) {
  // PSCarried reads whole members (matrices of either layout, scalars, part of a float3): the vertex
  // shader hands them over. PSIndexed indexes an array member by one of the block, so it reads b0 itself.
  const char* shader = R"(
cbuffer Constants : register(b0) {
  float4x4 mvMat; float4x4 paint; row_major float4x4 rowPaint; int pick; float3 tint; uint level; float4 colors[2];
};
float4 VSMain(float3 pos : POSITION) : SV_POSITION { return mul(mvMat, float4(pos, 1.0)); }
float4 PSCarried() : SV_TARGET {
  float4 column = mul(paint, float4(0, 1, 0, 0));
  float4 row = mul(rowPaint, float4(0, 0, 1, 0));
  return float4(column.x, row.y, tint.y * pick, level / 4.0);
}
float4 PSIndexed() : SV_TARGET { return colors[pick]; }
)";
  ComPtr<ID3D12PipelineState> carried = positionOnlyPipeline(shader, "PSCarried");
  ComPtr<ID3D12PipelineState> indexed = positionOnlyPipeline(shader, "PSIndexed");
  ASSERT_TRUE(carried && indexed);
  // Floats: paint[0][1] at 20 (column-major), rowPaint[1][2] at 38, pick 48, tint 49-51, level 52, colors 56-63.
  struct Block {
    float f[64] = {};
    Block(float paint01, float rowPaint12, int pick, float tintY, uint32_t level) {
      std::memcpy(f, Matrix().m, 64);
      f[20] = paint01;
      f[38] = rowPaint12;
      // The int and the uint go in as their bit patterns, not converted to float.
      std::memcpy(&f[48], &pick, 4);
      f[50] = tintY;
      std::memcpy(&f[52], &level, 4);
      // colors[0] is the decoy red and colors[1] the expected colour; PSIndexed with pick 1 must
      // return colors[1].
      const float decoy[4] = {1, 0, 0, 1}, chosen[4] = {0.2f, 0.4f, 0.6f, 1};
      std::memcpy(&f[56], decoy, 16);
      std::memcpy(&f[60], chosen, 16);
    }
  };
  // Worked results: a gives column.x 0.2, row.y 0.4, tint.y * pick = 0.3 * 2 = 0.6 and level 3 / 4
  // = 0.75, so (51, 102, 153, 191). c picks colors[1], so (51, 102, 153, 255). b gives 0.6, 0.8,
  // 0.2 and 0.25, so (153, 204, 51, 64).
  const Block a(0.2f, 0.4f, 2, 0.3f, 3), c(0, 0, 1, 0, 0), b(0.6f, 0.8f, 1, 0.2f, 1);
  beginFrame(0, 0, 0, 0);
  Quad left, middle, right;
  // Thirds of the screen: pixels 0 to about 21, 21 to 43, and 43 to 64. Pixels 10, 32 and 53 fall
  // one in each.
  left.x1 = middle.x0 = -1.0f / 3;
  middle.x1 = right.x0 = 1.0f / 3;
  const std::pair<ID3D12PipelineState*, std::pair<const Block*, Quad>> draws[3] = {
      {carried.Get(), {&a, left}}, {indexed.Get(), {&c, middle}}, {carried.Get(), {&b, right}}};
  // Each draw writes its own 256-byte block, so each quad's pixel shader sees the values of its
  // own block.
  for (const auto& d : draws) {
    pipelineOverride = d.first;
    blockOverride = d.second.first->f;
    draw(d.second.second, 0, 0);
  }
  std::vector<uint8_t> pixels = finish();
  EXPECT_TRUE(near(pixelAt(pixels, kSize, 10, 32), {51, 102, 153, 191}, 1));
  EXPECT_TRUE(near(pixelAt(pixels, kSize, 32, 32), {51, 102, 153, 255}, 1));
  EXPECT_TRUE(near(pixelAt(pixels, kSize, 53, 32), {153, 204, 51, 64}, 1));
}

TEST_F(DrawTest, PipelineCreationChecksTheShadersAgainstTheInputLayout) {
  ComPtr<ID3DBlob> vs, ps, error;
  ASSERT_EQ(D3DCompile(kShader, std::strlen(kShader), "v", nullptr, nullptr, "VSMain", "vs_5_0", 0, 0, &vs, &error), S_OK);
  ASSERT_EQ(D3DCompile(kShader, std::strlen(kShader), "p", nullptr, nullptr, "PSMain", "ps_5_0", 0, 0, &ps, &error), S_OK);
  // The layout gives POSITION alone.
  D3D12_INPUT_ELEMENT_DESC elements[1] = {
      {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0}};
  D3D12_GRAPHICS_PIPELINE_STATE_DESC pd{};
  pd.pRootSignature = rootSignature.Get();
  pd.VS = {vs->GetBufferPointer(), vs->GetBufferSize()};
  pd.PS = {ps->GetBufferPointer(), ps->GetBufferSize()};
  pd.BlendState = CD3DX12_BLEND_DESC(D3D12_DEFAULT);
  pd.SampleMask = UINT_MAX;
  pd.RasterizerState = CD3DX12_RASTERIZER_DESC(D3D12_DEFAULT);
  pd.DepthStencilState = CD3DX12_DEPTH_STENCIL_DESC(D3D12_DEFAULT);
  pd.InputLayout = {elements, 1};  // TEXCOORD, COLOR and NORMAL have no element
  pd.PrimitiveTopologyType = D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE;
  pd.NumRenderTargets = 1;
  pd.RTVFormats[0] = DXGI_FORMAT_R8G8B8A8_UNORM;
  pd.DSVFormat = DXGI_FORMAT_D32_FLOAT;
  pd.SampleDesc.Count = 1;
  ComPtr<ID3D12PipelineState> state;
  // The vertex shader's other inputs have no element, so creation must fail.
  EXPECT_TRUE(FAILED(device->CreateGraphicsPipelineState(&pd, IID_PPV_ARGS(&state))));
  const char junk[] = "not byte code at all";
  // Bytes that are not shader bytecode also make creation fail.
  pd.VS = {junk, sizeof junk};
  EXPECT_TRUE(FAILED(device->CreateGraphicsPipelineState(&pd, IID_PPV_ARGS(&state))));
}

// ---- D3D12's descriptor rules, reported as D3D12's debug layer would ----

class DescriptorRuleTest : public DrawTest {
protected:
  // The runtime's rule errors reported while `body` ran; the fixture's check then counts only the
  // validation layer's own messages.
  template <class Body>
  unsigned errorsDuring(Body body) {
    // The count is read before and after body, which runs at once; a change from, say, 3 to 4
    // returns 1.
    unsigned before = d3d12rt::ruleErrorCount();
    body();
    unsigned errors = d3d12rt::ruleErrorCount() - before;
    messagesBefore += errors;
    return errors;
  }

  // CPU handle of view slot i in the shared CBV/SRV heap.
  D3D12_CPU_DESCRIPTOR_HANDLE slot(UINT i) {
    return CD3DX12_CPU_DESCRIPTOR_HANDLE(cbvSrvHeap->GetCPUDescriptorHandleForHeapStart(), i, increment);
  }
  // Closes the fixture's list and submits it without waiting.
  void closeAndExecute() {
    ASSERT_EQ(list->Close(), S_OK);
    ID3D12CommandList* lists[] = {list.Get()};
    queue->ExecuteCommandLists(1, lists);
  }
  // Resets the allocator and the list, leaving the list open. The allocator may only be reset once
  // its earlier work has finished.
  void reopen() {
    ASSERT_EQ(allocator->Reset(), S_OK);
    ASSERT_EQ(list->Reset(allocator.Get(), nullptr), S_OK);
  }
};

TEST_F(DescriptorRuleTest, WritingADescriptorThatAnUnfinishedListUsesIsAnError) {
  // Red at slot 7.
  ComPtr<ID3D12Resource> red = solidTexture(1, 1, 1, Rgba{255, 0, 0, 255}, 7);
  runAndWait();
  // Recorded, not yet executed: D3D12 would read the new view when the list runs, the runtime
  // captured the old one.
  beginFrame(0, 0, 0, 1);
  draw(Quad(), 7, 0);
  // Slot 7 is read by the recorded draw, so overwriting it counts one error.
  EXPECT_EQ(errorsDuring([&] { device->CreateShaderResourceView(white.Get(), nullptr, slot(7)); }), 1u);
  // Executing: the queue waits for a fence the test signals only after the write.
  ComPtr<ID3D12Fence> gate;
  // The fence starts at 0 and the queue waits for 1, so the submitted list stays pending until the
  // Signal below.
  ASSERT_EQ(device->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_PPV_ARGS(&gate)), S_OK);
  ASSERT_EQ(queue->Wait(gate.Get(), 1), S_OK);
  closeAndExecute();
  EXPECT_EQ(errorsDuring([&] { device->CreateShaderResourceView(red.Get(), nullptr, slot(7)); }), 1u);
  // A copy into a live descriptor is a write too; one that no list uses is not.
  EXPECT_EQ(errorsDuring([&] {
              device->CopyDescriptorsSimple(1, slot(7), slot(0), D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
              device->CopyDescriptorsSimple(1, slot(8), slot(0), D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
            }),
            1u);
  // Releases the queue. After waitIdle the list has run, so reopen can reset its allocator.
  ASSERT_EQ(gate->Signal(1), S_OK);
  waitIdle();
  reopen();
}

TEST_F(DescriptorRuleTest, ReusingADescriptorOnceTheFenceHasPassedIsLegalAndDrawsTheNewView) {
  ComPtr<ID3D12Resource> red = solidTexture(1, 1, 1, Rgba{255, 0, 0, 255}, 9);
  ComPtr<ID3D12Resource> green = solidTexture(1, 1, 1, Rgba{0, 255, 0, 255}, 10);
  // Slot 7 first holds a copy of the red view at slot 9.
  device->CopyDescriptorsSimple(1, slot(7), slot(9), D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
  for (int frame = 0; frame < 2; ++frame) {
    beginFrame(0, 0, 0, 1);
    draw(Quad(), 7, 0);
    // finish() runs the list and waits on the fence: slot 7 is free to be written afterwards.
    std::vector<uint8_t> pixels = finish();
    // Frame 0 shows red; frame 1 shows green, from the copy made between the frames.
    EXPECT_TRUE(near(pixelAt(pixels, kSize, 32, 32), frame == 0 ? Rgba{255, 0, 0, 255} : Rgba{0, 255, 0, 255}, 0));
    if (frame == 0) {
      EXPECT_EQ(errorsDuring([&] {
                  // Slot 7 gets the green view from slot 10 after the frame's work is done, which
                  // is no error.
                  device->CopyDescriptorsSimple(1, slot(7), slot(10), D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
                }),
                0u);
    }
  }
}

TEST_F(DescriptorRuleTest, TablesMustLieInTheHeapsSetWithSetDescriptorHeaps) {
  runAndWait();  // the fixture's white texture
  ComPtr<ID3D12DescriptorHeap> otherViews;
  D3D12_DESCRIPTOR_HEAP_DESC cd{D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, 4, D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE, 0};
  ASSERT_EQ(device->CreateDescriptorHeap(&cd, IID_PPV_ARGS(&otherViews)), S_OK);
  D3D12_GPU_DESCRIPTOR_HANDLE views = cbvSrvHeap->GetGPUDescriptorHandleForHeapStart();
  struct Case {
    const char* name;
    std::vector<ID3D12DescriptorHeap*> heaps;
    UINT parameter;
    D3D12_GPU_DESCRIPTOR_HANDLE table;
    unsigned errors;
  };
  // The heap's descriptor count. A handle at start + 320 * increment lies one past its last
  // descriptor.
  const UINT heapEnd = 256 + 64;
  // Parameter 1 is the t0 table and parameter 2 the s0 table. A sampler table must lie in the one
  // sampler heap bound alongside the view heap.
  const Case cases[] = {
      {"texture table in the bound heap", {cbvSrvHeap.Get()}, 1, views, 0},
      {"sampler table in the bound heap", {cbvSrvHeap.Get(), samplerHeaps[3].Get()}, 2,
       samplerHeaps[3]->GetGPUDescriptorHandleForHeapStart(), 0},
      {"texture table in another heap", {cbvSrvHeap.Get()}, 1, otherViews->GetGPUDescriptorHandleForHeapStart(), 1},
      {"sampler table with no sampler heap set", {cbvSrvHeap.Get()}, 2,
       samplerHeaps[3]->GetGPUDescriptorHandleForHeapStart(), 1},
      {"sampler table in the other sampler heap", {cbvSrvHeap.Get(), samplerHeaps[3].Get()}, 2,
       samplerHeaps[4]->GetGPUDescriptorHandleForHeapStart(), 1},
      {"texture table past the heap's end", {cbvSrvHeap.Get()}, 1, {views.ptr + UINT64(heapEnd) * increment}, 1},
      {"no heaps set at all", {}, 1, views, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A table needs the root signature set first on the list.
    list->SetGraphicsRootSignature(rootSignature.Get());
    list->SetDescriptorHeaps(UINT(c.heaps.size()), c.heaps.data());
    EXPECT_EQ(errorsDuring([&] { list->SetGraphicsRootDescriptorTable(c.parameter, c.table); }), c.errors);
    // Closing and reopening gives each case a fresh list, with no heaps or tables left from the
    // case before.
    ASSERT_EQ(list->Close(), S_OK);
    reopen();
  }
  // A table set while its heap was bound, then the heaps change under it: the draw reports it.
  beginFrame(0, 0, 0, 1);
  // Sampler 3 is linear with border. Draw binds heap 3 and sets the sampler table while that heap
  // is bound.
  draw(Quad(), 0, 3);  // sampler table in sampler heap 3
  // Binding heap 4 leaves parameter 2 pointing into heap 3, which is no longer set.
  ID3D12DescriptorHeap* heaps[] = {cbvSrvHeap.Get(), samplerHeaps[4].Get()};
  list->SetDescriptorHeaps(2, heaps);
  EXPECT_EQ(errorsDuring([&] { list->DrawIndexedInstanced(6, 1, 0, 0, 0); }), 1u);
  // Runs the recorded list.
  runAndWait();
}

} // namespace
