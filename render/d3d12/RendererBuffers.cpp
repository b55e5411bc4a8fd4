// Renderer on Direct3D 12, resource side: vertex and index buffers in upload heaps behind handles recycled
// last-released-first, texture slots handed out from closed free ranges, the sampler cache and the staging
// list of texture uploads. Misuse (a bad handle, a full stack, no free slot) is refused with one line.
#include <cstdio>
#include <cstring>

#include "render/d3d12/Renderer.h"
#include "render/d3d12/Texture.h"

namespace {

// Linear scan of the first `count` entries; a stack holds at most FREE_STACK_CAPACITY (1024)
// handles, which bounds the cost of each release.
bool onStack(const unsigned* stack, uint32_t count, unsigned handle) {
  for (uint32_t i = 0; i < count; ++i)
    if (stack[i] == handle) return true;
  return false;
}

// Pushes a released handle. A handle already waiting is refused (handing it out twice would let two meshes
// share one buffer); with the stack full the handle is simply never reused.
bool pushFree(unsigned* stack, uint32_t& count, unsigned handle, const char* kind) {
  // The duplicate test comes before the capacity test, so a duplicate on a full stack is reported
  // as a duplicate.
  if (onStack(stack, count, handle)) {
    std::fprintf(stderr, "renderer: %s handle %u released twice; refused\n", kind, handle);
    return false;
  }
  if (count >= Renderer::FREE_STACK_CAPACITY) {
    std::fprintf(stderr, "renderer: free %s stack full (%u handles); handle %u is not recycled\n", kind,
                 Renderer::FREE_STACK_CAPACITY, handle);
    return false;
  }
  // The handle lands at index count, and takeHandle's --count returns it first: the stack hands
  // out the last released handle first.
  stack[count++] = handle;
  return true;
}

// A committed buffer of `size` bytes in an upload heap holding `data` (when given).
Renderer::ComPtr<ID3D12Resource> uploadBuffer(uint64_t size, const void* data) {
  // An upload heap is CPU-writable memory the GPU reads in place, so vertex and index data are
  // read from here at draw time with no copy into a default heap; node masks of 1 name the single
  // adapter.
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
  // D3D12 requires upload-heap resources to start in GENERIC_READ. The result is not checked: a
  // failed creation leaves `buffer` empty, and that empty pointer is what the caller gets.
  Renderer::renderer.device->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &desc,
                                                     D3D12_RESOURCE_STATE_GENERIC_READ, nullptr,
                                                     IID_PPV_ARGS(&buffer));
  if (buffer && data != nullptr) {
    void* mapped = nullptr;
    // An empty read range tells D3D12 that the CPU reads nothing back through the mapping.
    D3D12_RANGE nothingRead = {0, 0};
    // If Map fails, the buffer is returned unfilled.
    if (SUCCEEDED(buffer->Map(0, &nothingRead, &mapped)) && mapped != nullptr) {
      std::memcpy(mapped, data, size_t(size));
      buffer->Unmap(0, nullptr);
    }
  }
  return buffer;
}

// Takes a handle from the free stack, or a new entry at the end of `table`.
template <class Table>
unsigned takeHandle(unsigned* stack, uint32_t& count, Table& table) {
  // Reuse comes before growth: with handles 2 then 5 released, the next two calls return 5, then
  // 2. Only with an empty stack does the table grow, and the caller must then grow its matching
  // view vector.
  if (count > 0) return stack[--count];
  table.emplace_back();
  return unsigned(table.size() - 1);
}

// Buffers that a draw recorded in the current frame may still read stay alive until the frame is done.
void retire(Renderer::ComPtr<ID3D12Resource>& resource) {
  // A freshly appended entry is empty, so nothing is kept. A reused handle's old buffer moves to
  // retiredResources, because a draw recorded earlier in this frame may still read it.
  if (resource) Renderer::renderer.retiredResources.push_back(std::move(resource));
  // After the move the entry is empty in both branches, ready for the caller's new buffer.
  resource.Reset();
}

}  // namespace

unsigned Renderer::createVertexInputBuffer(unsigned vertexCount, float* data, Mesh::VertexInputDesc layout) {
  Renderer& r = renderer;
  // Checked first because the layout indexes vertexLayoutSizes below.
  if (!Mesh::isValidLayout(layout)) {
    std::fprintf(stderr, "renderer: vertex layout %d does not exist; no buffer made\n", int(layout));
    return INVALID_HANDLE;
  }
  if (!r.device) {
    std::fprintf(stderr, "renderer: no device; no vertex buffer made\n");
    return INVALID_HANDLE;
  }
  // Each entry of vertexLayoutSizes is scaled by 4 bytes, the size of the floats in data. A layout
  // of 8 gives a stride of 32 bytes, and 100 vertices give 3200 bytes.
  const uint32_t stride = Mesh::vertexLayoutSizes[layout] * 4;
  const uint64_t size = uint64_t(vertexCount) * stride;
  // The handle is taken before the buffer is made, so a failed creation leaves this handle with no
  // resource and a view at address 0.
  const unsigned h = takeHandle(r.freeVertexHandles, r.freeVertexHandleCount, r.vertexInputs);
  retire(r.vertexInputs[h]);
  // An empty mesh still gets a buffer, so that its handle names a resource like any other.
  r.vertexInputs[h] = uploadBuffer(size > 0 ? size : stride, data != nullptr && size > 0 ? data : nullptr);
  // Views grow only as far as this handle; a reused handle already has its entry, and every field
  // of it is overwritten below.
  if (r.vertexInputViews.size() < h + 1) r.vertexInputViews.resize(h + 1);
  D3D12_VERTEX_BUFFER_VIEW& view = r.vertexInputViews[h];
  view.BufferLocation = r.vertexInputs[h] ? r.vertexInputs[h]->GetGPUVirtualAddress() : 0;
  // SizeInBytes keeps the requested size, 0 for an empty mesh, even though the buffer itself is
  // one stride long; drawIndexed skips a mesh whose view size is 0.
  view.SizeInBytes = UINT(size);
  view.StrideInBytes = stride;
  return h;
}

unsigned Renderer::createIndexBuffer(unsigned count, unsigned* indices) {
  Renderer& r = renderer;
  if (!r.device) {
    std::fprintf(stderr, "renderer: no device; no index buffer made\n");
    return INVALID_HANDLE;
  }
  // Four bytes per index, matching the R32_UINT format set on the view.
  const uint64_t size = uint64_t(count) * 4;
  const unsigned h = takeHandle(r.freeIndexHandles, r.freeIndexHandleCount, r.indexBuffers);
  retire(r.indexBuffers[h]);
  // The empty case follows the vertex-buffer rule: a zero-count buffer is 4 bytes long, and its
  // view records size 0.
  r.indexBuffers[h] = uploadBuffer(size > 0 ? size : 4, indices != nullptr && size > 0 ? indices : nullptr);
  if (r.indexBufferViews.size() < h + 1) r.indexBufferViews.resize(h + 1);
  D3D12_INDEX_BUFFER_VIEW& view = r.indexBufferViews[h];
  view.BufferLocation = r.indexBuffers[h] ? r.indexBuffers[h]->GetGPUVirtualAddress() : 0;
  view.SizeInBytes = UINT(size);
  view.Format = DXGI_FORMAT_R32_UINT;
  return h;
}

// Only a range check: a handle waiting on the free stack still passes, and its buffer is kept
// until the handle is reused.
bool Renderer::validVertexHandle(unsigned handle) { return handle < renderer.vertexInputViews.size(); }

bool Renderer::validIndexHandle(unsigned handle) { return handle < renderer.indexBufferViews.size(); }

void Renderer::deleteVertexInputBuffer(unsigned handle) {
  if (!validVertexHandle(handle)) {
    std::fprintf(stderr, "renderer: vertex-input handle %u out of range; refused\n", handle);
    return;
  }
  // Nothing is freed here; the buffer stays with the handle until takeHandle hands it out again
  // and retire moves it aside.
  pushFree(renderer.freeVertexHandles, renderer.freeVertexHandleCount, handle, "vertex-input");
}

void Renderer::deleteIndexBuffer(unsigned handle) {
  if (!validIndexHandle(handle)) {
    std::fprintf(stderr, "renderer: index-buffer handle %u out of range; refused\n", handle);
    return;
  }
  pushFree(renderer.freeIndexHandles, renderer.freeIndexHandleCount, handle, "index-buffer");
}

// Same checks and effect as deleteVertexInputBuffer.
void Renderer::pushToFreeVertexHandleStack(unsigned handle) { deleteVertexInputBuffer(handle); }

void Renderer::popFromFreeVertexHandleStack() {
  if (renderer.freeVertexHandleCount == 0) {
    std::fprintf(stderr, "renderer: free vertex-input stack empty; nothing to drop\n");
    return;
  }
  // Dropping the top entry means that handle is not handed out again unless it is released anew;
  // its buffer stays in vertexInputs.
  --renderer.freeVertexHandleCount;
}

void Renderer::pushToFreeIndexHandleStack(unsigned handle) { deleteIndexBuffer(handle); }

void Renderer::popFromFreeIndexHandleStack() {
  if (renderer.freeIndexHandleCount == 0) {
    std::fprintf(stderr, "renderer: free index-buffer stack empty; nothing to drop\n");
    return;
  }
  // As for vertex inputs: the dropped handle keeps its buffer and is not reused.
  --renderer.freeIndexHandleCount;
}

// INVALID_HANDLE (0xFFFFFFFF) becomes -1 as an int, the failure value the header promises.
int Renderer::getTextureID() { return int(acquireTextureSlot()); }

unsigned Renderer::acquireTextureSlot() {
  std::vector<TextureRange>& ranges = renderer.freeTextureRanges;
  if (ranges.empty()) {
    std::fprintf(stderr, "renderer: all %u texture slots are in use; no slot for another texture\n",
                 TEXTURE_SLOT_COUNT);
    return INVALID_HANDLE;
  }
  // Takes the first slot of the first range. Ranges are kept in no order, so this is not
  // necessarily the lowest free slot: with ranges {5,9},{0,2} it returns 5 and leaves {6,9}. A
  // one-slot range such as {7,7} is removed entirely.
  const unsigned slot = ranges[0].first;
  if (ranges[0].first == ranges[0].last)
    ranges.erase(ranges.begin());
  else
    ranges[0].first += 1;
  return slot;
}

namespace {

// Puts slot `s` into the free ranges, joining the ranges it touches.
void freeTextureSlot(unsigned s) {
  std::vector<Renderer::TextureRange>& ranges = Renderer::renderer.freeTextureRanges;
  // A value of size() means that no range has taken the slot yet.
  size_t merged = ranges.size();
  for (size_t i = 0; i < ranges.size(); ++i) {
    Renderer::TextureRange& range = ranges[i];
    // A slot inside a free range is already free, so a second release changes nothing.
    if (s >= range.first && s <= range.last) return;  // already free
    if (range.first == s + 1) {
      range.first = s;
    } else if (s > 0 && range.last == s - 1) {
      range.last = s;
    } else {
      continue;
    }
    merged = i;
    break;
  }
  // A slot that touches no range becomes a range of its own.
  if (merged == ranges.size()) ranges.push_back(Renderer::TextureRange{s, s});
  // Join the merged range with neighbours it now touches; a joined range is replaced by the last one and
  // its place looked at again.
  for (size_t i = 0; i < ranges.size();) {
    // The merged range is never compared with itself.
    if (i == merged) {
      ++i;
      continue;
    }
    Renderer::TextureRange& m = ranges[merged];
    const Renderer::TextureRange other = ranges[i];
    // Example: with ranges {0,2},{4,6}, freeing 3 first extends {0,2} to {0,3}; here {4,6} starts
    // at 3 + 1, so the merged range becomes {0,6} and {4,6} is removed.
    if (other.first == m.last + 1) {
      m.last = other.last;
    } else if (m.first > 0 && other.last == m.first - 1) {
      m.first = other.first;
    } else {
      ++i;
      continue;
    }
    const size_t last = ranges.size() - 1;
    // Swap-remove: the last range moves into place i, and i is not advanced, so the moved range is
    // checked too.
    ranges[i] = ranges[last];
    ranges.pop_back();
    // If the merged range was the one moved, follow it to its new index.
    if (merged == last) merged = i;
  }
}

}  // namespace

void Renderer::releaseTextureSlot(unsigned s) {
  Renderer& r = renderer;
  if (s >= TEXTURE_SLOT_COUNT) {
    std::fprintf(stderr, "renderer: texture slot %u out of range; refused\n", s);
    return;
  }
  // Ownership ends at once. The resource and srvDesc stay, so tables recorded earlier still see a
  // valid view.
  r.textureSlots[s].owner = nullptr;
  // A slot that is not live cannot be read by any unfinished list, so it is freed at once.
  if (!textureSlotLive(s)) {
    freeTextureSlot(s);
    return;
  }
  // A slot released twice while live is queued only once.
  for (unsigned waiting : r.retiredTextureSlots)
    if (waiting == s) return;
  r.retiredTextureSlots.push_back(s);
}

void Renderer::freeFinishedTextureSlots() {
  Renderer& r = renderer;
  size_t kept = 0;
  // Compacts in place: slots still live keep their order at the front, and finished ones return to
  // the free ranges.
  for (unsigned s : r.retiredTextureSlots) {
    if (textureSlotLive(s))
      r.retiredTextureSlots[kept++] = s;
    else
      freeTextureSlot(s);
  }
  r.retiredTextureSlots.resize(kept);
}

bool Renderer::textureSlotLive(unsigned slot) {
  // Example: a slot last set in list 5 is live while completedSerial is 4, and free once it
  // reaches 5. A slot with lastUse 0 is never live, and an out-of-range slot counts as not live.
  return slot < TEXTURE_SLOT_COUNT && renderer.textureSlots[slot].lastUse > renderer.completedSerial;
}

void Renderer::setTextureTable(unsigned unit, unsigned slot) {
  Renderer& r = renderer;
  // Root parameter 0 holds the constants; unit u's texture table is parameter 2u+1 and its sampler
  // table 2u+2, so unit 2 uses 5 and 6. The descriptor index is the slot number.
  r.commandList->SetGraphicsRootDescriptorTable(UINT(2 * unit + 1), gpuDescriptor(slot));
  // The recording serial keeps writeTextureView and releaseTextureSlot away from this descriptor
  // until this list has finished.
  r.textureSlots[slot].lastUse = r.recordingSerial;
  // Recorded so that setIdleUnitTables leaves this unit's table alone.
  r.unitSlots[unit] = int32_t(slot);
}

void Renderer::setDescriptorHeaps() {
  Renderer& r = renderer;
  // D3D12 lets a list have only one CBV/SRV/UAV heap and one sampler heap set at a time, and every
  // table set afterwards must point into them.
  ID3D12DescriptorHeap* heaps[] = {r.cbvSrvHeap.Get(), r.samplerHeap.Get()};
  r.commandList->SetDescriptorHeaps(2, heaps);
}

void Renderer::setIdleUnitTables(bool samplers) {
  Renderer& r = renderer;
  // Before init has made both heaps, there is nothing for a table to point at.
  if (!r.cbvSrvHeap || !r.samplerHeap) return;
  const D3D12_GPU_DESCRIPTOR_HANDLE nullView = gpuDescriptor(r.nullView);
  const D3D12_GPU_DESCRIPTOR_HANDLE firstSampler = r.samplerHeap->GetGPUDescriptorHandleForHeapStart();
  for (unsigned u = 0; u < TEXTURE_UNIT_COUNT; ++u) {
    // A unit that was given a slot in this list keeps its table.
    if (r.unitSlots[u] < 0) r.commandList->SetGraphicsRootDescriptorTable(UINT(2 * u + 1), nullView);
    // A unit without a bound sampler gets descriptor 0 of the sampler heap, which is cache entry
    // 0.
    if (samplers && Texture::boundSampler[u] < 0)
      r.commandList->SetGraphicsRootDescriptorTable(UINT(2 * u + 2), firstSampler);
  }
}

int Renderer::findSampler(const D3D12_SAMPLER_DESC& d) {
  for (unsigned i = 0; i < SAMPLER_CACHE_SIZE; ++i) {
    const D3D12_SAMPLER_DESC& c = renderer.samplerDescs[i];
    // Compared field by field, every field of the description.
    if (c.Filter == d.Filter && c.AddressU == d.AddressU && c.AddressV == d.AddressV && c.AddressW == d.AddressW &&
        c.MipLODBias == d.MipLODBias && c.MaxAnisotropy == d.MaxAnisotropy && c.ComparisonFunc == d.ComparisonFunc &&
        c.BorderColor[0] == d.BorderColor[0] && c.BorderColor[1] == d.BorderColor[1] &&
        c.BorderColor[2] == d.BorderColor[2] && c.BorderColor[3] == d.BorderColor[3] && c.MinLOD == d.MinLOD &&
        c.MaxLOD == d.MaxLOD)
      return int(i);
  }
  // A description that is not in the cache falls back to sampler 0 instead of failing.
  return 0;
}

bool Renderer::addStagingBuffer(ComPtr<ID3D12Resource> buffer) {
  Renderer& r = renderer;
  if (r.stagingCount >= STAGING_CAPACITY) {
    std::fprintf(stderr, "renderer: %u texture uploads wait for the next frame already; upload refused\n",
                 STAGING_CAPACITY);
    return false;
  }
  // The list holds its reference until the next flush releases it.
  r.stagingBuffers[r.stagingCount++] = std::move(buffer);
  return true;
}

D3D12_CPU_DESCRIPTOR_HANDLE Renderer::cpuDescriptor(uint64_t index) {
  D3D12_CPU_DESCRIPTOR_HANDLE h = renderer.cbvSrvHeap->GetCPUDescriptorHandleForHeapStart();
  // The increment is device-dependent, so it is queried. With an increment of 32, descriptor 3
  // lies 96 bytes past the heap start. Both helpers address cbvSrvHeap only.
  h.ptr += SIZE_T(index * renderer.device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV));
  return h;
}

D3D12_GPU_DESCRIPTOR_HANDLE Renderer::gpuDescriptor(uint64_t index) {
  D3D12_GPU_DESCRIPTOR_HANDLE h = renderer.cbvSrvHeap->GetGPUDescriptorHandleForHeapStart();
  // The same arithmetic for the shader-visible address that tables take.
  h.ptr += index * renderer.device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
  return h;
}

void Renderer::writeTextureView(unsigned slot) {
  Renderer& r = renderer;
  TextureSlot& s = r.textureSlots[slot];
  // Returns silently before init, or for a slot that has no resource yet.
  if (!r.cbvSrvHeap || !s.resource) return;
  if (textureSlotLive(slot)) {
    // D3D12 reads descriptors when the list executes: draws recorded earlier would see the new view.
    std::fprintf(stderr, "renderer: texture slot %u is used by a frame the GPU has not finished; its view is "
                 "not rewritten\n", slot);
    r.liveViewWritesRefused += 1;
    return;
  }
  // Slot s is descriptor s, the layout that writeAllTextureViews repeats in other heaps.
  r.device->CreateShaderResourceView(s.resource.Get(), &s.srvDesc, cpuDescriptor(slot));
}

void Renderer::writeAllTextureViews(ID3D12DescriptorHeap* heap) {
  Renderer& r = renderer;
  // Steps one increment per slot from the heap start, so slot i's view lands at descriptor i, as
  // in cbvSrvHeap; empty slots leave their descriptor unwritten. There is no liveness check,
  // because no list has used this heap yet.
  const UINT increment = r.device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
  D3D12_CPU_DESCRIPTOR_HANDLE h = heap->GetCPUDescriptorHandleForHeapStart();
  // Slots given back keep their resource and view too: a table of the open frame may still point there.
  for (unsigned i = 0; i < TEXTURE_SLOT_COUNT; ++i, h.ptr += increment)
    if (r.textureSlots[i].resource) r.device->CreateShaderResourceView(r.textureSlots[i].resource.Get(),
                                                                       &r.textureSlots[i].srvDesc, h);
}
