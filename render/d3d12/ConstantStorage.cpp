// Per-draw constant storage of the Direct3D 12 renderer: one persistently mapped upload buffer divided into
// pools by block size (256, 512, ... bytes), a constant-buffer view per block in cbvSrvHeap after the 256
// texture views, laid out again whenever a pool grew. Every draw of a frame writes a block of its own.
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

void writeConstantView(uint64_t descriptor, uint64_t offset, uint64_t size) {
  Renderer& r = Renderer::renderer;
  D3D12_CONSTANT_BUFFER_VIEW_DESC view = {};
  view.BufferLocation = r.constantBuffer->GetGPUVirtualAddress() + offset;
  view.SizeInBytes = UINT(size);
  r.device->CreateConstantBufferView(&view, Renderer::cpuDescriptor(descriptor));
}

}  // namespace

void Renderer::allocateConstantStorage(uint64_t size) {
  Renderer& r = renderer;
  r.constantCapacity = size;
  if (r.constantBuffer && r.constantMapped != nullptr) r.constantBuffer->Unmap(0, nullptr);
  r.constantMapped = nullptr;
  r.constantBuffer.Reset();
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
  r.device->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &desc, D3D12_RESOURCE_STATE_GENERIC_READ, nullptr,
                                    IID_PPV_ARGS(&r.constantBuffer));
  D3D12_RANGE nothingRead = {0, 0};
  void* mapped = nullptr;
  if (!r.constantBuffer || FAILED(r.constantBuffer->Map(0, &nothingRead, &mapped)) || mapped == nullptr) {
    // Without storage every draw is refused; the next frame asks again.
    std::fprintf(stderr, "renderer: no constant storage of %llu bytes\n", static_cast<unsigned long long>(size));
    r.constantBuffer.Reset();
    r.constantCapacity = 0;
  }
  r.constantMapped = static_cast<uint8_t*>(mapped);

  const uint64_t total = totalCapacity();
  r.cbvSrvHeap.Reset();
  D3D12_DESCRIPTOR_HEAP_DESC heapDesc = {D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, UINT(TEXTURE_SLOT_COUNT + 2 * total),
                                         D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE, 0};
  r.device->CreateDescriptorHeap(&heapDesc, IID_PPV_ARGS(&r.cbvSrvHeap));
  r.cbvCapacity = 2 * total;
  for (unsigned i = 0; i < TEXTURE_SLOT_COUNT; ++i)
    if (r.textureSlots[i].owner != nullptr) writeTextureView(i);
  r.packedEnd = 0;
  // The new heap holds no constant views yet: the next layout pass must write them all, also when no pool
  // grew (a frame that only ran out of bytes).
  r.layoutDirty = true;
}

void Renderer::beginConstantFrame() {
  Renderer& r = renderer;
  if (!r.device) return;
  const uint64_t total = totalCapacity();
  if (r.constantBytesRequested > r.constantCapacity || total > r.cbvCapacity) {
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
        writeConstantView(descriptor++, r.packedEnd, pool.blockSize);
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
  if (r.constantBytesRequested > r.constantCapacity || r.constantMapped == nullptr) return false;
  const size_t k = size_t(size / CONSTANT_BLOCK_GRANULE - 1);
  while (r.constantPools.size() <= k) {
    const uint64_t blockSize = (r.constantPools.size() + 1) * CONSTANT_BLOCK_GRANULE;
    r.constantPools.push_back(ConstantPool{blockSize, 0, 0, 0});
    // A pool the last layout pass did not know has no laid-out blocks: its base is never read.
    r.poolDescriptorBase.push_back(0);
  }
  ConstantPool& pool = r.constantPools[k];
  const uint64_t j = pool.used;
  uint64_t offset = pool.baseOffset + j * pool.blockSize;
  // Blocks up to the capacity the last layout pass saw have their views in the pool's run of descriptors.
  uint64_t descriptor = r.poolDescriptorBase[k] + j;
  pool.used += 1;
  if (pool.used > pool.capacity) {
    // More draws of this size than any frame so far: a block and a view of its own after everything laid
    // out, packed into the pool by the next layout pass.
    descriptor = TEXTURE_SLOT_COUNT + totalCapacity();
    pool.capacity = pool.used;
    r.layoutDirty = true;
    if (r.packedEnd + size > r.constantCapacity || descriptor - TEXTURE_SLOT_COUNT >= r.cbvCapacity) return false;
    writeConstantView(descriptor, r.packedEnd, size);
    offset = r.packedEnd;
    r.packedEnd += size;
  }
  std::memcpy(r.constantMapped + offset, data, size_t(size));
  r.commandList->SetGraphicsRootDescriptorTable(0, gpuDescriptor(descriptor));
  return true;
}
