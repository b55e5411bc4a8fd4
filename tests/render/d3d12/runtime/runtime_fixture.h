// runtime_fixture.h: a device, queue, allocator, list and fence on lavapipe with the Khronos
// validation layer on, and helpers to make resources, run a list and read a texture back. A test
// fails when the layer reported anything.
#pragma once

#include "render/d3d12/runtime/runtime.h"
#include "render/d3d12/runtime/validation.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using Microsoft::WRL::ComPtr;

struct Rgba {
  uint8_t r, g, b, a;
};

// Gives each test an open command list on a fresh device with a fence and event, and records the
// validation layer's message count first so that TearDown can tell whether the test added any
// messages.
class RuntimeTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Only sets the variable when it is unset (overwrite is 0), so a value from the environment
    // stays.
    if (!std::getenv("XDG_RUNTIME_DIR")) setenv("XDG_RUNTIME_DIR", "/tmp", 0);
    d3d12rt::enableValidation();
    messagesBefore = d3d12rt::validationMessageCount();
    ASSERT_EQ(D3D12CreateDevice(nullptr, D3D_FEATURE_LEVEL_11_0, IID_PPV_ARGS(&device)), S_OK);
    D3D12_COMMAND_QUEUE_DESC qd{};
    qd.Type = D3D12_COMMAND_LIST_TYPE_DIRECT;
    ASSERT_EQ(device->CreateCommandQueue(&qd, IID_PPV_ARGS(&queue)), S_OK);
    ASSERT_EQ(device->CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_DIRECT, IID_PPV_ARGS(&allocator)), S_OK);
    // The list comes back open, so a test can record into it at once; runAndWait closes it before
    // submitting.
    ASSERT_EQ(device->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT, allocator.Get(), nullptr,
                                        IID_PPV_ARGS(&list)),
              S_OK);
    ASSERT_EQ(device->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_PPV_ARGS(&fence)), S_OK);
    // An auto-reset event that starts unset; waitIdle blocks on it only when the fence is behind.
    event = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  }

  void TearDown() override {
    if (event) CloseHandle(event);
    // Everything is released before the count is checked, so messages raised while the objects are
    // destroyed also fail the test.
    list.Reset();
    allocator.Reset();
    fence.Reset();
    queue.Reset();
    device.Reset();
    EXPECT_EQ(d3d12rt::validationMessageCount(), messagesBefore) << "the validation layer reported problems";
  }

  // Closes the list, runs it, waits for the GPU, and opens the list again.
  void runAndWait() {
    ASSERT_EQ(list->Close(), S_OK);
    ID3D12CommandList* lists[] = {list.Get()};
    queue->ExecuteCommandLists(1, lists);
    waitIdle();
    // The allocator may only be reset once the GPU has finished with its commands, which the
    // preceding waitIdle ensures.
    ASSERT_EQ(allocator->Reset(), S_OK);
    ASSERT_EQ(list->Reset(allocator.Get(), nullptr), S_OK);
  }

  void waitIdle() {
    // Each call signals one more than the last (1, 2, 3, …); a test that signals the fence itself
    // must raise fenceValue past its own values, or the next wait would use a value already
    // reached.
    UINT64 value = ++fenceValue;
    ASSERT_EQ(queue->Signal(fence.Get(), value), S_OK);
    if (fence->GetCompletedValue() < value) {
      ASSERT_EQ(fence->SetEventOnCompletion(value, event), S_OK);
      ASSERT_EQ(WaitForSingleObject(event, INFINITE), WAIT_OBJECT_0);
    }
  }

  ComPtr<ID3D12Resource> buffer(D3D12_HEAP_TYPE heap, UINT64 size) {
    CD3DX12_HEAP_PROPERTIES props(heap);
    CD3DX12_RESOURCE_DESC desc = CD3DX12_RESOURCE_DESC::Buffer(size);
    // Picks the state each heap type requires at creation: upload heaps GENERIC_READ, readback
    // heaps COPY_DEST, all others COMMON.
    D3D12_RESOURCE_STATES state = heap == D3D12_HEAP_TYPE_UPLOAD     ? D3D12_RESOURCE_STATE_GENERIC_READ
                                  : heap == D3D12_HEAP_TYPE_READBACK ? D3D12_RESOURCE_STATE_COPY_DEST
                                                                     : D3D12_RESOURCE_STATE_COMMON;
    ComPtr<ID3D12Resource> r;
    EXPECT_EQ(device->CreateCommittedResource(&props, D3D12_HEAP_FLAG_NONE, &desc, state, nullptr, IID_PPV_ARGS(&r)),
              S_OK);
    return r;
  }

  ComPtr<ID3D12Resource> upload(const void* data, size_t size) {
    ComPtr<ID3D12Resource> r = buffer(D3D12_HEAP_TYPE_UPLOAD, size);
    void* mapped = nullptr;
    EXPECT_EQ(r->Map(0, nullptr, &mapped), S_OK);
    std::memcpy(mapped, data, size);
    r->Unmap(0, nullptr);
    return r;
  }

  // A mips of 0 asks for the full chain: for 40x24 that is 40, 20, 10, 5, 2, 1, six levels.
  ComPtr<ID3D12Resource> texture(UINT width, UINT height, DXGI_FORMAT format, UINT16 mips,
                                 D3D12_RESOURCE_FLAGS flags, D3D12_RESOURCE_STATES state) {
    CD3DX12_HEAP_PROPERTIES props(D3D12_HEAP_TYPE_DEFAULT);
    CD3DX12_RESOURCE_DESC desc = CD3DX12_RESOURCE_DESC::Tex2D(format, width, height, 1, mips, 1, 0, flags);
    ComPtr<ID3D12Resource> r;
    EXPECT_EQ(device->CreateCommittedResource(&props, D3D12_HEAP_FLAG_NONE, &desc, state, nullptr, IID_PPV_ARGS(&r)),
              S_OK);
    return r;
  }

  // Copies one subresource (in `state`) to a readback buffer and returns its rows packed tightly.
  std::vector<uint8_t> readBack(ID3D12Resource* tex, D3D12_RESOURCE_STATES state, UINT subresource = 0) {
    D3D12_RESOURCE_DESC desc = tex->GetDesc();
    D3D12_PLACED_SUBRESOURCE_FOOTPRINT fp;
    UINT rows = 0;
    UINT64 rowSize = 0, total = 0;
    device->GetCopyableFootprints(&desc, subresource, 1, 0, &fp, &rows, &rowSize, &total);
    ComPtr<ID3D12Resource> rb = buffer(D3D12_HEAP_TYPE_READBACK, total);
    CD3DX12_RESOURCE_BARRIER toCopy = CD3DX12_RESOURCE_BARRIER::Transition(tex, state, D3D12_RESOURCE_STATE_COPY_SOURCE);
    CD3DX12_RESOURCE_BARRIER back = CD3DX12_RESOURCE_BARRIER::Transition(tex, D3D12_RESOURCE_STATE_COPY_SOURCE, state);
    list->ResourceBarrier(1, &toCopy);
    CD3DX12_TEXTURE_COPY_LOCATION dst(rb.Get(), fp), src(tex, subresource);
    list->CopyTextureRegion(&dst, 0, 0, 0, &src, nullptr);
    list->ResourceBarrier(1, &back);
    runAndWait();
    // Rows are packed at rowSize, dropping the pitch padding: a 40-wide RGBA8 row is 160 bytes in
    // a 256-byte pitch, so 24 rows give 3840 bytes.
    std::vector<uint8_t> out(size_t(rowSize) * rows);
    uint8_t* mapped = nullptr;
    EXPECT_EQ(rb->Map(0, nullptr, reinterpret_cast<void**>(&mapped)), S_OK);
    for (UINT y = 0; y < rows; ++y) std::memcpy(&out[y * rowSize], mapped + fp.Footprint.RowPitch * y, rowSize);
    rb->Unmap(0, nullptr);
    return out;
  }

  ComPtr<ID3D12Device> device;
  ComPtr<ID3D12CommandQueue> queue;
  ComPtr<ID3D12CommandAllocator> allocator;
  ComPtr<ID3D12GraphicsCommandList> list;
  ComPtr<ID3D12Fence> fence;
  HANDLE event = nullptr;
  UINT64 fenceValue = 0;
  unsigned messagesBefore = 0;
};

// Reads the pixel at (x, y) from tightly packed RGBA rows, counting y from the top row and `width`
// in pixels of 4 bytes each.
inline Rgba pixelAt(const std::vector<uint8_t>& rgba, UINT width, UINT x, UINT y) {
  const uint8_t* p = &rgba[(size_t(y) * width + x) * 4];
  return Rgba{p[0], p[1], p[2], p[3]};
}

// Returns an AssertionResult so that EXPECT_TRUE prints both colours on a mismatch; each channel
// may differ by at most `tolerance`, and 0 demands an exact match.
inline ::testing::AssertionResult near(Rgba got, Rgba want, int tolerance = 2) {
  auto close = [&](int a, int b) { return std::abs(a - b) <= tolerance; };
  if (close(got.r, want.r) && close(got.g, want.g) && close(got.b, want.b) && close(got.a, want.a))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got (" << int(got.r) << ", " << int(got.g) << ", " << int(got.b) << ", "
                                       << int(got.a) << "), want (" << int(want.r) << ", " << int(want.g) << ", "
                                       << int(want.b) << ", " << int(want.a) << ")";
}
