// Per-draw constant storage of the Direct3D 12 renderer: one persistently mapped upload buffer divided into
// pools by block size (256, 512, ... bytes), a constant-buffer view per block in cbvSrvHeap after the 256
// texture views, laid out again whenever a pool grew. Every draw of a frame writes a block of its own; a
// frame that outgrows the storage goes on in overflow storage with a heap of its own, so no draw is lost.
#include <cstdio>
#include <cstring>

#include "render/d3d12/Renderer.h"

namespace {

uint64_t totalCapacity() {
  uint64_t total = 0;
  for (const Renderer::ConstantPool& p : Renderer::renderer.constantPools) total += p.capacity;
  return total;
}

// Bytes the pools need when every block of every pool has its place.
uint64_t packedBytes() {
  uint64_t bytes = 0;
  for (const Renderer::ConstantPool& p : Renderer::renderer.constantPools) bytes += p.blockSize * p.capacity;
  return bytes;
}

void writeConstantView(ID3D12Resource* buffer, uint64_t descriptor, uint64_t offset, uint64_t size) {
  Renderer& r = Renderer::renderer;
  D3D12_CONSTANT_BUFFER_VIEW_DESC view = {};
  view.BufferLocation = buffer->GetGPUVirtualAddress() + offset;
  view.SizeInBytes = UINT(size);
  r.device->CreateConstantBufferView(&view, Renderer::cpuDescriptor(descriptor));
}

// A persistently mapped upload buffer of `size` bytes; null (and *mapped null) when there is no memory.
Renderer::ComPtr<ID3D12Resource> mappedUploadBuffer(uint64_t size, uint8_t** mapped) {
  Renderer& r = Renderer::renderer;
  *mapped = nullptr;
  D3D12_HEAP_PROPERTIES heap = {};
  heap.Type = D3D12_HEAP_TYPE_UPLOAD;
  heap.CreationNodeMask = 1;
  heap.VisibleNodeMask = 1;
  D3D12_RESOURCE_DESC desc = {};
  desc.Dimension = D3D12_RESOURCE_DIMENSION_BUFFER;
  desc.Width = size;
  desc.Height = 1;
  desc.DepthOrArraySize = 1;
  desc.MipLevels = 1;
  desc.Format = DXGI_FORMAT_UNKNOWN;
  desc.SampleDesc.Count = 1;
  desc.Layout = D3D12_TEXTURE_LAYOUT_ROW_MAJOR;
  Renderer::ComPtr<ID3D12Resource> buffer;
  r.device->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &desc, D3D12_RESOURCE_STATE_GENERIC_READ, nullptr,
                                    IID_PPV_ARGS(&buffer));
  D3D12_RANGE nothingRead = {0, 0};
  void* data = nullptr;
  if (!buffer || FAILED(buffer->Map(0, &nothingRead, &data)) || data == nullptr) return nullptr;
  *mapped = static_cast<uint8_t*>(data);
  return buffer;
}

// A shader-visible heap of the texture slots followed by `constantViews` descriptors and the null view
// (Renderer::nullView), the texture views and the null view written; null when there is no memory.
Renderer::ComPtr<ID3D12DescriptorHeap> viewHeap(uint64_t constantViews) {
  Renderer& r = Renderer::renderer;
  const uint64_t nullView = Renderer::TEXTURE_SLOT_COUNT + constantViews;
  D3D12_DESCRIPTOR_HEAP_DESC desc = {D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, UINT(nullView + 1),
                                     D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE, 0};
  Renderer::ComPtr<ID3D12DescriptorHeap> heap;
  r.device->CreateDescriptorHeap(&desc, IID_PPV_ARGS(&heap));
  if (!heap) return nullptr;
  Renderer::writeAllTextureViews(heap.Get());
  // A null descriptor still needs a view description; it reads as transparent black.
  D3D12_SHADER_RESOURCE_VIEW_DESC view = {};
  view.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  view.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2D;
  view.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
  view.Texture2D.MipLevels = 1;
  D3D12_CPU_DESCRIPTOR_HANDLE h = heap->GetCPUDescriptorHandleForHeapStart();
  h.ptr += SIZE_T(nullView * r.device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV));
  r.device->CreateShaderResourceView(nullptr, &view, h);
  return heap;
}

void releaseOverflow() {
  Renderer& r = Renderer::renderer;
  if (r.overflowBuffer && r.overflowMapped != nullptr) r.overflowBuffer->Unmap(0, nullptr);
  r.overflowBuffer.Reset();
  r.overflowMapped = nullptr;
  r.overflowBytes = r.overflowBytesUsed = r.overflowViews = r.overflowViewsUsed = 0;
  r.constantOverflowing = false;
}

// Starts overflow storage for the rest of the frame: views for as many draws again as the frame has made so
// far (at least 256; twice the last overflow's when that one is full), each with room for a block of the
// largest size the frame has used. The frame list changes to the new heap: every texture table is set
// again into it (an idle unit's to its null view), the constant table by the draw. False when there is no
// memory for it.
bool startOverflow() {
  Renderer& r = Renderer::renderer;
  uint64_t draws = 0, largest = 0;
  for (const Renderer::ConstantPool& p : r.constantPools) {
    draws += p.used;
    if (p.used > 0) largest = p.blockSize;
  }
  uint64_t views = r.constantOverflowing ? 2 * r.overflowViews : draws;
  if (views < 256) views = 256;
  const uint64_t bytes = views * largest;
  uint8_t* mapped = nullptr;
  Renderer::ComPtr<ID3D12Resource> buffer = mappedUploadBuffer(bytes, &mapped);
  Renderer::ComPtr<ID3D12DescriptorHeap> heap = buffer ? viewHeap(views) : nullptr;
  if (!heap) {
    std::fprintf(stderr, "renderer: no overflow storage of %llu bytes for the constants; draw skipped\n",
                 static_cast<unsigned long long>(bytes));
    if (buffer) buffer->Unmap(0, nullptr);
    return false;
  }
  // The list may still read the previous buffer and heap: both stay until the frame has finished.
  if (r.overflowBuffer) {
    r.overflowBuffer->Unmap(0, nullptr);
    r.retiredResources.push_back(std::move(r.overflowBuffer));
  }
  r.retiredHeaps.push_back(std::move(r.cbvSrvHeap));
  r.cbvSrvHeap = std::move(heap);
  r.nullView = Renderer::TEXTURE_SLOT_COUNT + views;
  r.overflowBuffer = std::move(buffer);
  r.overflowMapped = mapped;
  r.overflowBytes = bytes;
  r.overflowBytesUsed = 0;
  r.overflowViews = views;
  r.overflowViewsUsed = 0;
  r.constantOverflowing = true;
  r.constantOverflowed = true;
  Renderer::setDescriptorHeaps();
  for (unsigned u = 0; u < Renderer::TEXTURE_UNIT_COUNT; ++u)
    if (r.unitSlots[u] >= 0) Renderer::setTextureTable(u, unsigned(r.unitSlots[u]));
  // The sampler heap stays: only the idle units' texture tables must move into the new heap.
  Renderer::setIdleUnitTables(false);
  return true;
}

}  // namespace

void Renderer::allocateConstantStorage(uint64_t size) {
  Renderer& r = renderer;
  r.constantCapacity = size;
  if (r.constantBuffer && r.constantMapped != nullptr) r.constantBuffer->Unmap(0, nullptr);
  r.constantMapped = nullptr;
  r.constantBuffer = mappedUploadBuffer(size, &r.constantMapped);
  if (!r.constantBuffer) {
    // Every draw goes to overflow storage; the next frame asks again.
    std::fprintf(stderr, "renderer: no constant storage of %llu bytes\n", static_cast<unsigned long long>(size));
    r.constantCapacity = 0;
  }
  releaseOverflow();
  r.constantOverflowed = false;

  const uint64_t total = totalCapacity();
  r.cbvSrvHeap = viewHeap(2 * total);
  r.cbvCapacity = r.cbvSrvHeap ? 2 * total : 0;
  r.nullView = TEXTURE_SLOT_COUNT + 2 * total;
  r.packedEnd = 0;
  // The new heap holds no constant views yet: the next layout pass must write them all, also when no pool
  // grew (a frame that only ran out of bytes).
  r.layoutDirty = true;
}

void Renderer::beginConstantFrame() {
  Renderer& r = renderer;
  if (!r.device) return;
  const uint64_t total = totalCapacity();
  if (r.constantOverflowed || r.constantBytesRequested > r.constantCapacity || total > r.cbvCapacity ||
      packedBytes() > r.constantCapacity || !r.cbvSrvHeap) {
    // Room for the whole demand of the last frame twenty times over, and never less than the pools need
    // laid out side by side.
    uint64_t size = CONSTANT_GROWTH * r.constantBytesRequested;
    if (size < packedBytes()) size = packedBytes();
    allocateConstantStorage(size);
  }
  if (r.layoutDirty && r.constantMapped != nullptr) {
    r.layoutDirty = false;
    uint64_t descriptor = TEXTURE_SLOT_COUNT;
    r.packedEnd = 0;
    for (size_t k = 0; k < r.constantPools.size(); ++k) {
      ConstantPool& pool = r.constantPools[k];
      pool.baseOffset = r.packedEnd;
      if (r.poolDescriptorBase.size() <= k) r.poolDescriptorBase.resize(k + 1);
      r.poolDescriptorBase[k] = descriptor;
      for (uint64_t j = 0; j < pool.capacity; ++j) {
        writeConstantView(r.constantBuffer.Get(), descriptor++, r.packedEnd, pool.blockSize);
        r.packedEnd += pool.blockSize;
      }
    }
  }
  for (ConstantPool& pool : r.constantPools) pool.used = 0;
  r.constantBytesRequested = 0;
}

bool Renderer::uploadConstants(const void* data, uint64_t size) {
  Renderer& r = renderer;
  if (size == 0 || size % CONSTANT_BLOCK_GRANULE != 0) {
    std::fprintf(stderr, "renderer: constant block of %llu bytes is not a whole number of 256-byte blocks; draw "
                 "skipped\n", static_cast<unsigned long long>(size));
    return false;
  }
  r.constantBytesRequested += size;
  const size_t k = size_t(size / CONSTANT_BLOCK_GRANULE - 1);
  while (r.constantPools.size() <= k) {
    const uint64_t blockSize = (r.constantPools.size() + 1) * CONSTANT_BLOCK_GRANULE;
    r.constantPools.push_back(ConstantPool{blockSize, 0, 0, 0});
    // A pool the last layout pass did not know has no laid-out blocks: its base is never read.
    r.poolDescriptorBase.push_back(0);
  }
  ConstantPool& pool = r.constantPools[k];
  const uint64_t j = pool.used;
  pool.used += 1;
  const bool laidOut = pool.used <= pool.capacity;
  if (!laidOut) {
    // More draws of this size than any frame so far: the next layout pass packs the pool with room for it.
    pool.capacity = pool.used;
    r.layoutDirty = true;
  }

  uint8_t* target = nullptr;
  uint64_t descriptor = 0;
  if (!r.constantOverflowing && laidOut && r.constantMapped != nullptr) {
    // Blocks up to the capacity the last layout pass saw have their views in the pool's run of descriptors.
    target = r.constantMapped + pool.baseOffset + j * pool.blockSize;
    descriptor = r.poolDescriptorBase[k] + j;
  } else if (!r.constantOverflowing && r.constantMapped != nullptr && r.packedEnd + size <= r.constantCapacity &&
             totalCapacity() <= r.cbvCapacity) {
    // A block and a view of its own after everything laid out (its view is the one the pools' grown
    // capacity leaves unused, so no two blocks share one).
    descriptor = TEXTURE_SLOT_COUNT + totalCapacity() - 1;
    writeConstantView(r.constantBuffer.Get(), descriptor, r.packedEnd, size);
    target = r.constantMapped + r.packedEnd;
    r.packedEnd += size;
  } else {
    if ((!r.constantOverflowing || r.overflowBytesUsed + size > r.overflowBytes ||
         r.overflowViewsUsed >= r.overflowViews) &&
        !startOverflow())
      return false;
    descriptor = TEXTURE_SLOT_COUNT + r.overflowViewsUsed++;
    writeConstantView(r.overflowBuffer.Get(), descriptor, r.overflowBytesUsed, size);
    target = r.overflowMapped + r.overflowBytesUsed;
    r.overflowBytesUsed += size;
  }
  std::memcpy(target, data, size_t(size));
  r.commandList->SetGraphicsRootDescriptorTable(0, gpuDescriptor(descriptor));
  return true;
}
