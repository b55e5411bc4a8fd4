// command_list.cpp: ID3D12CommandAllocator as a Vulkan command pool and ID3D12GraphicsCommandList
// recording straight into one of its command buffers. Rendering scopes open lazily at the first draw
// after the targets are set; a draw pushes only the texture and sampler bindings whose root tables
// changed, and moves the constant block's dynamic offset.
#include "render/d3d12/runtime/internal.h"

#include <algorithm>
#include <cstring>

namespace d3d12rt {

// ---- allocator ----

bool CommandAllocator::init() {
  // Uses no create flags, so buffers are never reset one by one: Reset recycles the whole pool at
  // once, and acquire then hands the buffers out again starting from index 0.
  VkCommandPoolCreateInfo info = vkStruct<VkCommandPoolCreateInfo>(VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO);
  info.queueFamilyIndex = device->queueFamily;
  return vkOk(vkCreateCommandPool(device->vk, &info, nullptr, &pool), "vkCreateCommandPool");
}

// The pool is not destroyed here: it is handed to the device's destroyLater as a Doomed entry, so
// destroying it is left to the device's deferred path.
CommandAllocator::~CommandAllocator() {
  Device::Doomed d;
  d.pool = pool;
  device->destroyLater(d);
}

// Resetting the pool returns every buffer it allocated to the initial state, and rewinding used
// lets the next acquire calls reuse buffers[0], [1] and so on instead of allocating. Vulkan
// requires that no buffer of the pool is still pending when this runs. If the reset fails, used is
// left unchanged.
HRESULT CommandAllocator::Reset() {
  if (!vkOk(vkResetCommandPool(device->vk, pool, 0), "vkResetCommandPool")) return E_FAIL;
  used = 0;
  return S_OK;
}

// Hands out buffers in allocation order and grows the vector by one only when every existing
// buffer is in use. Example: after Reset with three buffers, three acquires return buffers[0..2]
// and a fourth allocates a new one. On failure it returns VK_NULL_HANDLE without advancing used,
// and CommandList::Reset reports that as E_OUTOFMEMORY.
VkCommandBuffer CommandAllocator::acquire() {
  if (used == buffers.size()) {
    VkCommandBufferAllocateInfo info = vkStruct<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
    info.commandPool = pool;
    info.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    info.commandBufferCount = 1;
    VkCommandBuffer cb = VK_NULL_HANDLE;
    if (!vkOk(vkAllocateCommandBuffers(device->vk, &info, &cb), "vkAllocateCommandBuffers")) return VK_NULL_HANDLE;
    buffers.push_back(cb);
  }
  return buffers[used++];
}

// ---- command list ----

namespace {

// Upper bound on the tracked vertex-buffer slots; IASetVertexBuffers drops any slot at or above
// it.
const uint32_t kMaxVertexSlots = 16;

// Any topology not listed here, including TRIANGLELIST and the UNDEFINED value set by Reset, draws
// as a triangle list.
VkPrimitiveTopology vkTopology(D3D12_PRIMITIVE_TOPOLOGY t) {
  switch (t) {
  case D3D_PRIMITIVE_TOPOLOGY_POINTLIST: return VK_PRIMITIVE_TOPOLOGY_POINT_LIST;
  case D3D_PRIMITIVE_TOPOLOGY_LINELIST: return VK_PRIMITIVE_TOPOLOGY_LINE_LIST;
  case D3D_PRIMITIVE_TOPOLOGY_LINESTRIP: return VK_PRIMITIVE_TOPOLOGY_LINE_STRIP;
  case D3D_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP: return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP;
  default: return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
  }
}

// A CPU descriptor handle carries the address of its Descriptor record directly, so it is simply
// cast back; a zero handle gives nullptr.
Descriptor* record(D3D12_CPU_DESCRIPTOR_HANDLE handle) { return reinterpret_cast<Descriptor*>(handle.ptr); }

// A D3D12 subresource index is mip + layer × MipLevels, and this splits it back. Example: with
// MipLevels 4, subresource 9 gives mip 1, layer 2. The result always covers a single layer.
VkImageSubresourceLayers layersOf(const Resource* r, UINT subresource) {
  UINT mips = r->desc.MipLevels;
  return VkImageSubresourceLayers{r->aspect, subresource % mips, subresource / mips, 1};
}

} // namespace

// Records D3D12 graphics commands straight into a Vulkan command buffer taken from the allocator
// passed to Reset. State set by the IA, RS, OM and root calls is cached in fields and flagged
// dirty, and prepareDraw flushes only the dirty parts before each draw.
class CommandList final : public DeviceChild<CommandList, ID3D12GraphicsCommandList> {
public:
  explicit CommandList(Device* d) : DeviceChild(d) {}
  // Hands back the rule-checking use this list still holds, so the records it captured are not
  // left claimed by a destroyed list.
  ~CommandList() {
    if (use) device->endUse(use);
  }

  // Reports DIRECT no matter what the list was created as.
  D3D12_COMMAND_LIST_TYPE STDMETHODCALLTYPE GetType() override { return D3D12_COMMAND_LIST_TYPE_DIRECT; }

  // Ends any open rendering scope first, because vkEndCommandBuffer is not allowed inside a
  // dynamic rendering scope. Closing a list that is already closed returns E_FAIL. open is cleared
  // even when vkEndCommandBuffer fails.
  HRESULT STDMETHODCALLTYPE Close() override {
    if (!open) return E_FAIL;
    endRendering();
    open = false;
    return vkOk(vkEndCommandBuffer(cb), "vkEndCommandBuffer") ? S_OK : E_FAIL;
  }

  // Refuses while the list is open, so Close must come first. The next buffer is taken and begun
  // before any field is touched, so a failure leaves the previous cb and state as they were. The
  // buffer is begun one-time-submit, so each recording is submitted once.
  HRESULT STDMETHODCALLTYPE Reset(ID3D12CommandAllocator* allocator, ID3D12PipelineState* state) override {
    if (open || !allocator) return E_FAIL;
    VkCommandBuffer next = static_cast<CommandAllocator*>(allocator)->acquire();
    if (!next) return E_OUTOFMEMORY;
    VkCommandBufferBeginInfo begin = vkStruct<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    if (!vkOk(vkBeginCommandBuffer(next, &begin), "vkBeginCommandBuffer")) return E_FAIL;
    cb = next;
    open = true;
    rendering = false;
    rtvCount = 0;
    bgraTargets = false;
    hasDsv = false;
    pso = nullptr;
    rootSignature = nullptr;
    forgetBindings();
    // Clearing seen makes the first draw of the new recording capture every record again into the
    // new use.
    std::memset(seen, 0, sizeof seen);
    viewHeap = samplerHeap = nullptr;
    heapsChanged = false;
    // The previous use is ended before a new one begins. A new use is only taken while the device
    // checks rules.
    if (use) device->endUse(use);
    use = device->rules ? device->beginUse() : nullptr;
    vertexCount = 0;
    hasIndexBuffer = hasViewport = hasScissor = false;
    topology = D3D_PRIMITIVE_TOPOLOGY_UNDEFINED;
    // A fresh command buffer inherits no state, so the first draw must rebind the pipeline and
    // buffers and set the viewport, scissor and topology again.
    markAllDirty();
    // pso was just nulled, so any non-null initial state marks the pipeline dirty through the
    // usual path.
    if (state) SetPipelineState(state);
    return S_OK;
  }

  void STDMETHODCALLTYPE ClearState(ID3D12PipelineState*) override { D3D12RT_NOTIMPL("ClearState"); }

  // When prepareDraw declines (list closed, no pipeline or root signature), the draw is dropped
  // without an error.
  void STDMETHODCALLTYPE DrawInstanced(UINT vertices, UINT instances, UINT firstVertex, UINT firstInstance) override {
    if (prepareDraw(false)) vkCmdDraw(cb, vertices, instances, firstVertex, firstInstance);
  }

  void STDMETHODCALLTYPE DrawIndexedInstanced(UINT indices, UINT instances, UINT firstIndex, INT baseVertex,
                                              UINT firstInstance) override {
    // An indexed draw without a bound index buffer, or with one that did not resolve to a buffer,
    // is dropped inside prepareDraw.
    if (prepareDraw(true)) vkCmdDrawIndexed(cb, indices, instances, firstIndex, baseVertex, firstInstance);
  }

  void STDMETHODCALLTYPE Dispatch(UINT, UINT, UINT) override { D3D12RT_NOTIMPL("Dispatch"); }

  void STDMETHODCALLTYPE CopyBufferRegion(ID3D12Resource* dst, UINT64 dstOffset, ID3D12Resource* src,
                                          UINT64 srcOffset, UINT64 bytes) override {
    Resource* d = static_cast<Resource*>(dst);
    Resource* s = static_cast<Resource*>(src);
    // Ignored while the list is closed, or when either side is missing or not a buffer.
    if (!open || !d || !s || !d->isBuffer() || !s->isBuffer()) return;
    // Transfer commands are not allowed inside a dynamic rendering scope, so any open scope ends
    // here. No barrier is added: ordering against other work comes only from ResourceBarrier.
    endRendering();
    VkBufferCopy region{srcOffset, dstOffset, bytes};
    vkCmdCopyBuffer(cb, s->buffer, d->buffer, 1, &region);
  }

  void STDMETHODCALLTYPE CopyTextureRegion(const D3D12_TEXTURE_COPY_LOCATION* dst, UINT x, UINT y, UINT z,
                                           const D3D12_TEXTURE_COPY_LOCATION* src, const D3D12_BOX* box) override {
    if (!open || !dst || !src) return;
    Resource* d = static_cast<Resource*>(dst->pResource);
    Resource* s = static_cast<Resource*>(src->pResource);
    if (!d || !s) return;
    endRendering();
    // Type selects which member of the location union is meaningful: SubresourceIndex for an image
    // side, PlacedFootprint for a buffer side.
    bool dstImage = dst->Type == D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
    bool srcImage = src->Type == D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
    // Upload path: the source is a buffer laid out by its placed footprint, and the destination is
    // an image subresource.
    if (dstImage && !srcImage && d->image && s->buffer) {
      const D3D12_PLACED_SUBRESOURCE_FOOTPRINT& fp = src->PlacedFootprint;
      const FormatInfo* f = formatInfo(fp.Footprint.Format);
      // The texel size comes from the footprint's format, or from the resource itself when
      // formatInfo does not know that format.
      UINT bytes = f ? f->bytes : d->texelBytes;
      VkBufferImageCopy region{};
      UINT bx = box ? box->left : 0, by = box ? box->top : 0;
      // A box selects where reading starts inside the footprint. Example: RowPitch 256, 4-byte
      // texels, box left 3 and top 2 give Offset + 2×256 + 3×4 = Offset + 524.
      region.bufferOffset = fp.Offset + UINT64(by) * fp.Footprint.RowPitch + UINT64(bx) * bytes;
      // Vulkan takes the row length in texels, not bytes: a RowPitch of 256 with 4-byte texels
      // gives 64.
      region.bufferRowLength = fp.Footprint.RowPitch / bytes;
      region.bufferImageHeight = fp.Footprint.Height;
      region.imageSubresource = layersOf(d, dst->SubresourceIndex);
      region.imageOffset = {INT(x), INT(y), INT(z)};
      // Without a box, the whole footprint is copied to (x, y, z).
      region.imageExtent = box ? VkExtent3D{box->right - box->left, box->bottom - box->top, box->back - box->front}
                               : VkExtent3D{fp.Footprint.Width, fp.Footprint.Height, fp.Footprint.Depth};
      // A resource stored as B8G8R8A8 has an R8G8B8A8 twin image. A byte copy into it would swap
      // red and blue, so the copy goes through the twin.
      Resource* twin = d->channelOrderTwin();
      if (d->bgraStorage && twin) {
        // Into a buffer held as B8G8R8A8: the texels land in its R8G8B8A8 twin, which a blit then
        // carries over, turning the channels round.
        const VkImageSubresourceLayers& layers = region.imageSubresource;
        // Starting from UNDEFINED discards the twin's old contents. This is harmless because only
        // the region written just below is carried over. twinLayout covers mip 0, layer 0 only.
        twinLayout(twin, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
        vkCmdCopyBufferToImage(cb, s->buffer, twin->image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
        twinLayout(twin, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
        // The blit reads the twin in TRANSFER_SRC and writes d->image in TRANSFER_DST. The
        // destination must already be in TRANSFER_DST_OPTIMAL through the caller's barriers, as in
        // the plain copy below.
        blitRegion(twin->image, layers, region.imageOffset, d->image, layers, region.imageOffset, region.imageExtent);
      } else {
        // Relies on the destination image already being in TRANSFER_DST_OPTIMAL through earlier
        // ResourceBarrier calls; no transition is made here.
        vkCmdCopyBufferToImage(cb, s->buffer, d->image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
      }
    } else if (!dstImage && srcImage && d->buffer && s->image) {
      const D3D12_PLACED_SUBRESOURCE_FOOTPRINT& fp = dst->PlacedFootprint;
      const FormatInfo* f = formatInfo(fp.Footprint.Format);
      UINT bytes = f ? f->bytes : s->texelBytes;
      VkBufferImageCopy region{};
      // Here x and y place the texels inside the destination footprint, so they shift
      // bufferOffset, while the box picks the image region. Example: RowPitch 512, 4-byte texels,
      // x 8 and y 1 give Offset + 512 + 32.
      region.bufferOffset = fp.Offset + UINT64(y) * fp.Footprint.RowPitch + UINT64(x) * bytes;
      region.bufferRowLength = fp.Footprint.RowPitch / bytes;
      region.bufferImageHeight = fp.Footprint.Height;
      region.imageSubresource = layersOf(s, src->SubresourceIndex);
      UINT mip = region.imageSubresource.mipLevel;
      if (box) {
        region.imageOffset = {INT(box->left), INT(box->top), INT(box->front)};
        region.imageExtent = {box->right - box->left, box->bottom - box->top, box->back - box->front};
      } else {
        // Without a box, the full width and height of that mip level (as mipSize gives them) are
        // copied, one slice deep.
        region.imageExtent = {mipSize(s->desc.Width, mip), mipSize(s->desc.Height, mip), 1};
      }
      Resource* twin = s->channelOrderTwin();
      if (s->bgraStorage && twin) {
        // Out of a buffer held as B8G8R8A8: a blit into its R8G8B8A8 twin turns the channels round,
        // and the texels leave from there.
        twinLayout(twin, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
        // Image into the twin first, then the twin moves to TRANSFER_SRC and the texels leave from
        // it with channels already in R8G8B8A8 order. The source image must already be in
        // TRANSFER_SRC_OPTIMAL.
        blitRegion(s->image, region.imageSubresource, region.imageOffset, twin->image, region.imageSubresource,
                   region.imageOffset, region.imageExtent);
        twinLayout(twin, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
        vkCmdCopyImageToBuffer(cb, twin->image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, d->buffer, 1, &region);
      } else {
        vkCmdCopyImageToBuffer(cb, s->image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, d->buffer, 1, &region);
      }
    } else if (dstImage && srcImage && d->image && s->image) {
      VkImageCopy region{};
      region.srcSubresource = layersOf(s, src->SubresourceIndex);
      region.dstSubresource = layersOf(d, dst->SubresourceIndex);
      region.dstOffset = {INT(x), INT(y), INT(z)};
      UINT mip = region.srcSubresource.mipLevel;
      if (box) {
        region.srcOffset = {INT(box->left), INT(box->top), INT(box->front)};
        region.extent = {box->right - box->left, box->bottom - box->top, box->back - box->front};
      } else {
        region.extent = {mipSize(s->desc.Width, mip), mipSize(s->desc.Height, mip), 1};
      }
      // The formats differ and one side is a B8G8R8A8-stored buffer. A byte copy would swap red
      // and blue there, so a blit is used, which converts per channel.
      if (s->format != d->format && (s->bgraStorage || d->bgraStorage)) {
        // Between a buffer held as B8G8R8A8 and an R8G8B8A8 texture: a blit keeps each channel.
        if (s->aspect != VK_IMAGE_ASPECT_COLOR_BIT || d->aspect != VK_IMAGE_ASPECT_COLOR_BIT ||
            (s->format != VK_FORMAT_R8G8B8A8_UNORM && d->format != VK_FORMAT_R8G8B8A8_UNORM)) {
          report("CopyTextureRegion: a swap-chain buffer copies only to and from R8G8B8A8_UNORM textures");
          return;
        }
        blitRegion(s->image, region.srcSubresource, region.srcOffset, d->image, region.dstSubresource,
                   region.dstOffset, region.extent);
      } else {
        // Formats match, or neither side is BGRA-stored: a plain copy with both images in their
        // transfer layouts.
        vkCmdCopyImage(cb, s->image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, d->image,
                       VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
      }
    } else {
      // Footprint-to-footprint copies, and pairs whose resources lack the needed image or buffer
      // handle, are reported and skipped.
      report("CopyTextureRegion: unsupported pair of copy locations");
    }
  }

  void STDMETHODCALLTYPE CopyResource(ID3D12Resource* dst, ID3D12Resource* src) override {
    Resource* d = static_cast<Resource*>(dst);
    Resource* s = static_cast<Resource*>(src);
    if (!open || !d || !s) return;
    if (d->isBuffer() && s->isBuffer()) {
      // Buffers are copied over the smaller of the two widths, so a larger destination keeps its
      // tail.
      CopyBufferRegion(dst, 0, src, 0, std::min(d->desc.Width, s->desc.Width));
      return;
    }
    // Mixed buffer and texture pairs have no whole-resource copy and are only reported.
    if (d->isBuffer() || s->isBuffer()) {
      report("CopyResource: a buffer and a texture cannot be copied whole");
      return;
    }
    // Copies every subresource of the source. Example: 3 mips and 6 layers give 18 copies, and
    // index i maps to mip i%3, layer i/3 through layersOf. A null box copies each whole mip.
    UINT count = s->desc.MipLevels * s->desc.DepthOrArraySize;
    for (UINT i = 0; i < count; ++i) {
      D3D12_TEXTURE_COPY_LOCATION to{dst, D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX, {}};
      D3D12_TEXTURE_COPY_LOCATION from{src, D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX, {}};
      to.SubresourceIndex = from.SubresourceIndex = i;
      CopyTextureRegion(&to, 0, 0, 0, &from, nullptr);
    }
  }

  void STDMETHODCALLTYPE CopyTiles(ID3D12Resource*, const D3D12_TILED_RESOURCE_COORDINATE*,
                                   const D3D12_TILE_REGION_SIZE*, ID3D12Resource*, UINT64,
                                   D3D12_TILE_COPY_FLAGS) override {
    D3D12RT_NOTIMPL("CopyTiles");
  }
  void STDMETHODCALLTYPE ResolveSubresource(ID3D12Resource*, UINT, ID3D12Resource*, UINT, DXGI_FORMAT) override {
    D3D12RT_NOTIMPL("ResolveSubresource");
  }

  // Only recorded here; the next draw applies it with vkCmdSetPrimitiveTopology.
  void STDMETHODCALLTYPE IASetPrimitiveTopology(D3D12_PRIMITIVE_TOPOLOGY t) override {
    topology = t;
    topologyDirty = true;
  }
  void STDMETHODCALLTYPE RSSetViewports(UINT count, const D3D12_VIEWPORT* viewports) override {
    // Only the first viewport is kept. A call with count 0 or a null array leaves the previous
    // viewport in place.
    if (count == 0 || !viewports) return;
    viewport = viewports[0];
    hasViewport = viewportDirty = true;
  }
  void STDMETHODCALLTYPE RSSetScissorRects(UINT count, const D3D12_RECT* rects) override {
    // As with viewports, only the first rectangle is used, and an empty call changes nothing.
    if (count == 0 || !rects) return;
    scissor = rects[0];
    hasScissor = scissorDirty = true;
  }
  void STDMETHODCALLTYPE OMSetBlendFactor(const FLOAT[4]) override { D3D12RT_NOTIMPL("OMSetBlendFactor"); }
  void STDMETHODCALLTYPE OMSetStencilRef(UINT) override { D3D12RT_NOTIMPL("OMSetStencilRef"); }

  void STDMETHODCALLTYPE SetPipelineState(ID3D12PipelineState* state) override {
    // Setting the same object again costs nothing. A null state is stored too, and draws then
    // refuse until a pipeline is set.
    if (pso == state) return;
    pso = static_cast<PipelineState*>(state);
    pipelineDirty = true;
  }

  void STDMETHODCALLTYPE ResourceBarrier(UINT count, const D3D12_RESOURCE_BARRIER* barriers) override {
    // Barriers are restricted inside a dynamic rendering scope, so the scope ends first. Every
    // barrier here waits on all commands and all memory writes, trading precision for simplicity.
    if (!open || count == 0) return;
    endRendering();
    std::vector<VkImageMemoryBarrier2> images;
    bool global = false;
    for (UINT i = 0; i < count; ++i) {
      const D3D12_RESOURCE_BARRIER& b = barriers[i];
      // Only the END half of a split barrier does the work; the BEGIN half is skipped.
      if (b.Flags & D3D12_RESOURCE_BARRIER_FLAG_BEGIN_ONLY) continue;
      // Aliasing and UAV barriers carry no layout change, so they fold into the single global
      // memory barrier.
      if (b.Type != D3D12_RESOURCE_BARRIER_TYPE_TRANSITION) {
        global = true;
        continue;
      }
      Resource* r = static_cast<Resource*>(b.Transition.pResource);
      if (!r) continue;
      // layoutFor maps each D3D12 state to the Vulkan layout this resource uses for it.
      VkImageLayout from = r->layoutFor(b.Transition.StateBefore), to = r->layoutFor(b.Transition.StateAfter);
      // Buffers, and transitions that keep the same layout, only need memory ordering, which the
      // global barrier provides.
      if (!r->image || from == to) {
        global = true;
        continue;
      }
      VkImageMemoryBarrier2 ib = vkStruct<VkImageMemoryBarrier2>(VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2);
      ib.srcStageMask = ib.dstStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
      ib.srcAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT;
      ib.dstAccessMask = VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT;
      ib.oldLayout = from;
      ib.newLayout = to;
      ib.srcQueueFamilyIndex = ib.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
      ib.image = r->image;
      UINT sub = b.Transition.Subresource;
      if (sub == D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES) {
        // ALL_SUBRESOURCES becomes every mip and layer of the image.
        ib.subresourceRange = {r->aspect, 0, VK_REMAINING_MIP_LEVELS, 0, VK_REMAINING_ARRAY_LAYERS};
      } else {
        // A single subresource is split into mip and layer by layersOf, covering just that one.
        VkImageSubresourceLayers l = layersOf(r, sub);
        ib.subresourceRange = {r->aspect, l.mipLevel, 1, l.baseArrayLayer, 1};
      }
      images.push_back(ib);
    }
    VkMemoryBarrier2 memory = vkStruct<VkMemoryBarrier2>(VK_STRUCTURE_TYPE_MEMORY_BARRIER_2);
    memory.srcStageMask = memory.dstStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    memory.srcAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT;
    memory.dstAccessMask = VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT;
    VkDependencyInfo dep = vkStruct<VkDependencyInfo>(VK_STRUCTURE_TYPE_DEPENDENCY_INFO);
    // The memory barrier is always filled in, but it is counted only when some barrier needed it.
    dep.memoryBarrierCount = global ? 1 : 0;
    dep.pMemoryBarriers = &memory;
    dep.imageMemoryBarrierCount = uint32_t(images.size());
    dep.pImageMemoryBarriers = images.data();
    // Nothing is recorded when every entry was BEGIN_ONLY or had a null resource.
    if (global || !images.empty()) vkCmdPipelineBarrier2(cb, &dep);
  }

  void STDMETHODCALLTYPE ExecuteBundle(ID3D12GraphicsCommandList*) override { D3D12RT_NOTIMPL("ExecuteBundle"); }
  // Descriptor handles point straight at the records: the heaps serve the checks of D3D12's rules.
  void STDMETHODCALLTYPE SetDescriptorHeaps(UINT count, ID3D12DescriptorHeap* const* heaps) override {
    // Handles point straight at records, so without rule checks the heaps are never needed and the
    // call is ignored.
    if (!device->rules) return;
    DescriptorHeap* views = nullptr;
    DescriptorHeap* samplers = nullptr;
    // A null array counts as empty. When several heaps of one type are given, the last one wins. A
    // heap that is not shader-visible, or of another type, is reported and not kept.
    for (UINT i = 0; i < count && heaps; ++i) {
      DescriptorHeap* h = static_cast<DescriptorHeap*>(heaps[i]);
      if (!h) continue;
      if (!(h->desc.Flags & D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE))
        reportRule("SetDescriptorHeaps: heap %u is not shader-visible", i);
      else if (h->desc.Type == D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV)
        views = h;
      else if (h->desc.Type == D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER)
        samplers = h;
      else
        reportRule("SetDescriptorHeaps: heap %u is neither a CBV/SRV/UAV nor a sampler heap", i);
    }
    // The flag stays set until a draw rechecks the tables, so switching heaps and switching back
    // before a draw still triggers the check.
    heapsChanged = heapsChanged || views != viewHeap || samplers != samplerHeap;
    viewHeap = views;
    samplerHeap = samplers;
  }
  void STDMETHODCALLTYPE SetComputeRootSignature(ID3D12RootSignature*) override {
    D3D12RT_NOTIMPL("SetComputeRootSignature");
  }
  // A new root signature clears every table and forces every binding to be pushed again at the
  // next draw.
  void STDMETHODCALLTYPE SetGraphicsRootSignature(ID3D12RootSignature* signature) override {
    RootSignature* s = static_cast<RootSignature*>(signature);
    if (s == rootSignature) return;
    rootSignature = s;
    forgetBindings();
  }
  void STDMETHODCALLTYPE SetComputeRootDescriptorTable(UINT, D3D12_GPU_DESCRIPTOR_HANDLE) override {
    D3D12RT_NOTIMPL("SetComputeRootDescriptorTable");
  }
  void STDMETHODCALLTYPE SetGraphicsRootDescriptorTable(UINT index, D3D12_GPU_DESCRIPTOR_HANDLE base) override {
    // An index out of range is dropped. Setting the same table again is a no-op, so dirty bits
    // mark only real changes.
    if (index >= kMaxRootParameters || tables[index] == base.ptr) return;
    // A table that fails checkTable is only reported, and it is still stored and used.
    if (device->rules) {
      if (!rootSignature || index >= rootSignature->parameterCount) {
        reportRule("SetGraphicsRootDescriptorTable: parameter %u is not in the root signature", index);
        return;
      }
      checkTable(index, base.ptr, "SetGraphicsRootDescriptorTable");
    }
    tables[index] = base.ptr;
    // One bit per root parameter, so this relies on kMaxRootParameters being at most 64.
    tablesDirty |= 1ull << index;
  }
  void STDMETHODCALLTYPE SetComputeRoot32BitConstant(UINT, UINT, UINT) override {
    D3D12RT_NOTIMPL("SetComputeRoot32BitConstant");
  }
  void STDMETHODCALLTYPE SetGraphicsRoot32BitConstant(UINT, UINT, UINT) override {
    D3D12RT_NOTIMPL("SetGraphicsRoot32BitConstant");
  }
  void STDMETHODCALLTYPE SetComputeRoot32BitConstants(UINT, UINT, const void*, UINT) override {
    D3D12RT_NOTIMPL("SetComputeRoot32BitConstants");
  }
  void STDMETHODCALLTYPE SetGraphicsRoot32BitConstants(UINT, UINT, const void*, UINT) override {
    D3D12RT_NOTIMPL("SetGraphicsRoot32BitConstants");
  }
  void STDMETHODCALLTYPE SetComputeRootConstantBufferView(UINT, D3D12_GPU_VIRTUAL_ADDRESS) override {
    D3D12RT_NOTIMPL("SetComputeRootConstantBufferView");
  }
  void STDMETHODCALLTYPE SetGraphicsRootConstantBufferView(UINT, D3D12_GPU_VIRTUAL_ADDRESS) override {
    D3D12RT_NOTIMPL("SetGraphicsRootConstantBufferView");
  }
  void STDMETHODCALLTYPE SetComputeRootShaderResourceView(UINT, D3D12_GPU_VIRTUAL_ADDRESS) override {
    D3D12RT_NOTIMPL("SetComputeRootShaderResourceView");
  }
  void STDMETHODCALLTYPE SetGraphicsRootShaderResourceView(UINT, D3D12_GPU_VIRTUAL_ADDRESS) override {
    D3D12RT_NOTIMPL("SetGraphicsRootShaderResourceView");
  }
  void STDMETHODCALLTYPE SetComputeRootUnorderedAccessView(UINT, D3D12_GPU_VIRTUAL_ADDRESS) override {
    D3D12RT_NOTIMPL("SetComputeRootUnorderedAccessView");
  }
  void STDMETHODCALLTYPE SetGraphicsRootUnorderedAccessView(UINT, D3D12_GPU_VIRTUAL_ADDRESS) override {
    D3D12RT_NOTIMPL("SetGraphicsRootUnorderedAccessView");
  }

  // Buffer addresses are resolved here, once, as D3D12 takes them when the view is set.
  void STDMETHODCALLTYPE IASetIndexBuffer(const D3D12_INDEX_BUFFER_VIEW* view) override {
    // Re-setting an identical view is skipped, by comparing the whole struct byte for byte.
    if (view && hasIndexBuffer && std::memcmp(view, &indexView, sizeof indexView) == 0) return;
    // A null view unbinds the index buffer, and indexed draws are then dropped.
    hasIndexBuffer = view != nullptr;
    indexDirty = true;
    if (!view) return;
    indexView = *view;
    // The GPU virtual address is resolved here to a resource and an offset inside its buffer.
    Resource* r = device->resolveAddress(view->BufferLocation, &indexOffset);
    // An address that is not inside a buffer leaves a null handle. The next indexed draw reports
    // it and is dropped.
    indexBuffer = r ? r->buffer : VK_NULL_HANDLE;
    // Any format other than R16_UINT is taken as 32-bit indices.
    indexType = view->Format == DXGI_FORMAT_R16_UINT ? VK_INDEX_TYPE_UINT16 : VK_INDEX_TYPE_UINT32;
  }
  void STDMETHODCALLTYPE IASetVertexBuffers(UINT start, UINT count, const D3D12_VERTEX_BUFFER_VIEW* views) override {
    for (UINT i = 0; i < count && start + i < kMaxVertexSlots; ++i) {
      UINT slot = start + i;
      // A null views array unbinds the slots, and they fall through to the dummy buffer below.
      D3D12_VERTEX_BUFFER_VIEW view = views ? views[i] : D3D12_VERTEX_BUFFER_VIEW{};
      // A slot is skipped only when it is already counted and its view is byte-identical.
      if (slot < vertexCount && std::memcmp(&view, &vertexViews[slot], sizeof view) == 0) continue;
      vertexViews[slot] = view;
      // vertexCount only grows. An unbound slot below it stays counted and is filled with the
      // dummy buffer.
      vertexCount = std::max(vertexCount, slot + 1);
      vertexDirty = true;
      uint64_t offset = 0;
      Resource* r = view.BufferLocation ? device->resolveAddress(view.BufferLocation, &offset) : nullptr;
      if (r && r->buffer) {
        vertexBuffers[slot] = r->buffer;
        vertexOffsets[slot] = offset;
        // The size is clamped to what remains of the buffer after the offset. Example: Width 1024,
        // offset 768, SizeInBytes 512 give 256.
        vertexSizes[slot] = std::min<uint64_t>(view.SizeInBytes, r->desc.Width - offset);
        vertexStrides[slot] = view.StrideInBytes;
      } else {
        // A zero or unresolved address binds the device's dummy buffer with stride 0, so every
        // vertex reads the same data instead of an unbound slot.
        vertexBuffers[slot] = device->dummyBuffer;
        vertexOffsets[slot] = 0;
        vertexSizes[slot] = VK_WHOLE_SIZE;
        vertexStrides[slot] = 0;
      }
    }
  }
  void STDMETHODCALLTYPE SOSetTargets(UINT, UINT, const D3D12_STREAM_OUTPUT_BUFFER_VIEW*) override {
    D3D12RT_NOTIMPL("SOSetTargets");
  }

  void STDMETHODCALLTYPE OMSetRenderTargets(UINT count, const D3D12_CPU_DESCRIPTOR_HANDLE* rtvHandles,
                                            BOOL singleRange, const D3D12_CPU_DESCRIPTOR_HANDLE* dsvHandle) override {
    // The attachments change, so any open scope ends. The next draw opens a new scope with these
    // targets.
    endRendering();
    rtvCount = 0;
    for (UINT i = 0; i < count && i < D3D12_SIMULTANEOUS_RENDER_TARGET_COUNT && rtvHandles; ++i) {
      // With singleRange, handles[0] starts a contiguous run of records and target i is the i-th
      // record after it. Otherwise each target has its own handle.
      const Descriptor& d = singleRange ? record(rtvHandles[0])[i] : *record(rtvHandles[i]);
      // Stops at the first handle that is not a usable RTV. The targets before it are kept and
      // those after it are dropped.
      if (d.kind != Descriptor::RTV || !d.view) {
        report("OMSetRenderTargets: handle %u holds no render-target view", i);
        break;
      }
      rtvs[rtvCount++] = d;
    }
    // The depth target is optional and is taken only when its record is a DSV with a view. Records
    // are copied by value, so later writes to the heap do not change targets already set.
    hasDsv = dsvHandle && dsvHandle->ptr && record(*dsvHandle)->kind == Descriptor::DSV && record(*dsvHandle)->view;
    if (hasDsv) dsv = *record(*dsvHandle);
    // Swap-chain buffers hold B8G8R8A8: the pipeline's twin draws into them.
    bool bgra = rtvCount > 0 && rtvs[0].format == VK_FORMAT_B8G8R8A8_UNORM && rtvs[0].resource &&
                rtvs[0].resource->bgraStorage;
    // Switching between swap-chain and ordinary targets means the other pipeline variant must be
    // bound at the next draw.
    if (bgra != bgraTargets) pipelineDirty = true;
    bgraTargets = bgra;
  }

  void STDMETHODCALLTYPE ClearDepthStencilView(D3D12_CPU_DESCRIPTOR_HANDLE handle, D3D12_CLEAR_FLAGS flags,
                                               FLOAT depth, UINT8 stencil, UINT rectCount,
                                               const D3D12_RECT* rects) override {
    Descriptor* d = record(handle);
    // Only clears carrying the depth flag are recorded, and clearAttachment clears the depth
    // aspect only.
    if (!open || !d || d->kind != Descriptor::DSV || !(flags & D3D12_CLEAR_FLAG_DEPTH)) return;
    VkClearValue value{};
    value.depthStencil = {depth, stencil};
    clearAttachment(*d, value, rectCount, rects);
  }

  void STDMETHODCALLTYPE ClearRenderTargetView(D3D12_CPU_DESCRIPTOR_HANDLE handle, const FLOAT color[4],
                                               UINT rectCount, const D3D12_RECT* rects) override {
    Descriptor* d = record(handle);
    // Handles whose record is not an RTV are ignored, as are clears while the list is closed.
    if (!open || !d || d->kind != Descriptor::RTV) return;
    VkClearValue value{};
    // The four floats are copied as given; the attachment's format decides how they are stored.
    std::memcpy(value.color.float32, color, sizeof(float) * 4);
    clearAttachment(*d, value, rectCount, rects);
  }

  void STDMETHODCALLTYPE ClearUnorderedAccessViewUint(D3D12_GPU_DESCRIPTOR_HANDLE, D3D12_CPU_DESCRIPTOR_HANDLE,
                                                      ID3D12Resource*, const UINT[4], UINT,
                                                      const D3D12_RECT*) override {
    D3D12RT_NOTIMPL("ClearUnorderedAccessViewUint");
  }
  void STDMETHODCALLTYPE ClearUnorderedAccessViewFloat(D3D12_GPU_DESCRIPTOR_HANDLE, D3D12_CPU_DESCRIPTOR_HANDLE,
                                                       ID3D12Resource*, const FLOAT[4], UINT,
                                                       const D3D12_RECT*) override {
    D3D12RT_NOTIMPL("ClearUnorderedAccessViewFloat");
  }
  // A discard only says the contents are no longer needed; keeping them is correct.
  void STDMETHODCALLTYPE DiscardResource(ID3D12Resource*, const D3D12_DISCARD_REGION*) override {}
  void STDMETHODCALLTYPE BeginQuery(ID3D12QueryHeap*, D3D12_QUERY_TYPE, UINT) override { D3D12RT_NOTIMPL("BeginQuery"); }
  void STDMETHODCALLTYPE EndQuery(ID3D12QueryHeap*, D3D12_QUERY_TYPE, UINT) override { D3D12RT_NOTIMPL("EndQuery"); }
  void STDMETHODCALLTYPE ResolveQueryData(ID3D12QueryHeap*, D3D12_QUERY_TYPE, UINT, UINT, ID3D12Resource*,
                                          UINT64) override {
    D3D12RT_NOTIMPL("ResolveQueryData");
  }
  void STDMETHODCALLTYPE SetPredication(ID3D12Resource*, UINT64, D3D12_PREDICATION_OP) override {
    D3D12RT_NOTIMPL("SetPredication");
  }
  // Debug markers and events are accepted and dropped.
  void STDMETHODCALLTYPE SetMarker(UINT, const void*, UINT) override {}
  void STDMETHODCALLTYPE BeginEvent(UINT, const void*, UINT) override {}
  void STDMETHODCALLTYPE EndEvent() override {}
  void STDMETHODCALLTYPE ExecuteIndirect(ID3D12CommandSignature*, UINT, ID3D12Resource*, UINT64, ID3D12Resource*,
                                         UINT64) override {
    D3D12RT_NOTIMPL("ExecuteIndirect");
  }

  // ---- state ----
  VkCommandBuffer cb = VK_NULL_HANDLE;
  // True between a successful Reset and Close. Every recording call checks it or relies on
  // prepareDraw checking it.
  bool open = false;
  // A vkCmdBeginRendering scope is open in cb. Copies, barriers and clears end it, and the next
  // draw reopens it.
  bool rendering = false;
  // Copies of the render-target records set by OMSetRenderTargets; only the first rtvCount are
  // valid.
  Descriptor rtvs[D3D12_SIMULTANEOUS_RENDER_TARGET_COUNT];
  UINT rtvCount = 0;
  Descriptor dsv;
  bool hasDsv = false;
  PipelineState* pso = nullptr;
  RootSignature* rootSignature = nullptr;
  // The GPU handle last set per root parameter, which is the address of the table's first record,
  // or 0 when unset.
  UINT64 tables[kMaxRootParameters] = {};
  uint64_t tablesDirty = 0;       // a bit per root parameter set since the last draw
  bool bindingsValid = false;     // pushed[] and the constant block are what the command buffer holds
  uint64_t pushed[kBindingCount] = {};  // Vulkan handle last pushed per binding
  const Descriptor* seen[kBindingCount] = {};  // record each binding last read, for the rule checks
  VkDescriptorSet cbvSets[2] = {};  // bound constant-block sets (vertex, pixel) and their offsets
  uint32_t cbvOffsets[2] = {};
  VkBuffer cbvBuffer = VK_NULL_HANDLE;  // what cbvSetsOfBuffer were made for
  uint64_t cbvRange = 0;
  VkDescriptorSet cbvSetsOfBuffer[2] = {};
  DescriptorHeap* viewHeap = nullptr;     // set with SetDescriptorHeaps (kept while checking the rules)
  DescriptorHeap* samplerHeap = nullptr;
  bool heapsChanged = false;
  DescriptorUse* use = nullptr;           // this recording's captured records (rule checks)
  D3D12_VERTEX_BUFFER_VIEW vertexViews[kMaxVertexSlots] = {};
  VkBuffer vertexBuffers[kMaxVertexSlots] = {};
  VkDeviceSize vertexOffsets[kMaxVertexSlots] = {}, vertexSizes[kMaxVertexSlots] = {},
               vertexStrides[kMaxVertexSlots] = {};
  UINT vertexCount = 0;
  D3D12_INDEX_BUFFER_VIEW indexView{};
  VkBuffer indexBuffer = VK_NULL_HANDLE;
  VkDeviceSize indexOffset = 0;
  VkIndexType indexType = VK_INDEX_TYPE_UINT32;
  bool hasIndexBuffer = false;
  D3D12_VIEWPORT viewport{};
  bool hasViewport = false;
  D3D12_RECT scissor{};
  bool hasScissor = false;
  D3D12_PRIMITIVE_TOPOLOGY topology = D3D_PRIMITIVE_TOPOLOGY_UNDEFINED;
  // Each dirty flag tells prepareDraw to reapply that piece of state to cb.
  bool pipelineDirty = true, vertexDirty = true, indexDirty = true;
  bool bgraTargets = false;  // the render targets are swap-chain buffers held as B8G8R8A8
  bool viewportDirty = true, scissorDirty = true, topologyDirty = true;

private:
  // Used on Reset, where the new command buffer holds none of the earlier state.
  void markAllDirty() {
    pipelineDirty = vertexDirty = indexDirty = true;
    viewportDirty = scissorDirty = topologyDirty = true;
  }

  // A new root signature (or command buffer) starts with no tables and nothing bound.
  void forgetBindings() {
    // pushed and seen are left alone: with bindingsValid false, updateDescriptors pushes every
    // binding whatever pushed holds, and seen still decides which records are captured.
    std::memset(tables, 0, sizeof tables);
    tablesDirty = 0;
    bindingsValid = false;
    cbvSets[0] = cbvSets[1] = VK_NULL_HANDLE;
    cbvBuffer = VK_NULL_HANDLE;
    cbvRange = 0;
  }

  // A table must lie inside the heap of its kind set with SetDescriptorHeaps, as D3D12 requires.
  bool checkTable(UINT index, UINT64 base, const char* call) {
    // An unset table (0) has nothing to check.
    if (!base) return true;
    const RootSignature::Table& t = rootSignature->tables[index];
    DescriptorHeap* heap = t.sampler ? samplerHeap : viewHeap;
    UINT64 first = heap ? UINT64(heap->records) : 0;
    // The heap spans NumDescriptors records from its first record. A table must start on a record
    // boundary and its span must fit. Example: an 8-record heap and a table at record 6 with span
    // 3 ends at record 9, past 8, so it is reported.
    UINT64 end = first + UINT64(heap ? heap->desc.NumDescriptors : 0) * sizeof(Descriptor);
    if (heap && base >= first && base < end && (base - first) % sizeof(Descriptor) == 0 &&
        base + UINT64(t.span) * sizeof(Descriptor) <= end)
      return true;
    reportRule("%s: the table of parameter %u (0x%llx) is not inside the %s heap set with SetDescriptorHeaps", call,
               index, (unsigned long long)base, t.sampler ? "sampler" : "CBV/SRV/UAV");
    return false;
  }

  void endRendering() {
    // Safe to call at any time; it only ends a scope that is actually open.
    if (!rendering) return;
    vkCmdEndRendering(cb);
    rendering = false;
  }

  // Moves a swap-chain buffer's R8G8B8A8 twin between layouts, after whatever touched it before.
  void twinLayout(Resource* twin, VkImageLayout from, VkImageLayout to) {
    // Waits on every earlier read and write and covers mip 0, layer 0 of the twin only.
    VkImageMemoryBarrier2 barrier = vkStruct<VkImageMemoryBarrier2>(VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2);
    barrier.srcStageMask = barrier.dstStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    barrier.srcAccessMask = VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT;
    barrier.dstAccessMask = VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT;
    barrier.oldLayout = from;
    barrier.newLayout = to;
    barrier.srcQueueFamilyIndex = barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = twin->image;
    barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    VkDependencyInfo dep = vkStruct<VkDependencyInfo>(VK_STRUCTURE_TYPE_DEPENDENCY_INFO);
    dep.imageMemoryBarrierCount = 1;
    dep.pImageMemoryBarriers = &barrier;
    vkCmdPipelineBarrier2(cb, &dep);
  }

  // A region of one image into a region of the same size of another, each channel kept whatever the
  // order of their formats (a copy would move bytes, not channels).
  void blitRegion(VkImage from, const VkImageSubresourceLayers& fromLayers, VkOffset3D fromOffset, VkImage to,
                  const VkImageSubresourceLayers& toLayers, VkOffset3D toOffset, VkExtent3D extent) {
    // The end corner is start plus extent on both sides, so the blit is one-to-one. With NEAREST
    // filtering, texels are moved and never blended.
    auto end = [&](VkOffset3D o) {
      return VkOffset3D{o.x + INT(extent.width), o.y + INT(extent.height), o.z + INT(extent.depth)};
    };
    VkImageBlit blit{};
    blit.srcSubresource = fromLayers;
    blit.dstSubresource = toLayers;
    blit.srcOffsets[0] = fromOffset;
    blit.srcOffsets[1] = end(fromOffset);
    blit.dstOffsets[0] = toOffset;
    blit.dstOffsets[1] = end(toOffset);
    vkCmdBlitImage(cb, from, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, to, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &blit,
                   VK_FILTER_NEAREST);
  }

  static VkRenderingAttachmentInfo attachment(const Descriptor& d, VkImageLayout layout) {
    VkRenderingAttachmentInfo a = vkStruct<VkRenderingAttachmentInfo>(VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO);
    a.imageView = d.view;
    a.imageLayout = layout;
    // Loading and storing keep the contents across the many short scopes opened around clears and
    // copies.
    a.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
    a.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    return a;
  }

  void beginRendering(const Descriptor* colors, UINT colorCount, const Descriptor* depth) {
    VkRenderingAttachmentInfo colorInfos[D3D12_SIMULTANEOUS_RENDER_TARGET_COUNT];
    // The render area is the smallest attachment's size. Example: a 1920×1080 color target with a
    // 2048×2048 depth target gives 1920×1080. With no attachments at all, it falls back to 1×1.
    uint32_t width = UINT32_MAX, height = UINT32_MAX;
    for (UINT i = 0; i < colorCount; ++i) {
      colorInfos[i] = attachment(colors[i], VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
      width = std::min(width, colors[i].width);
      height = std::min(height, colors[i].height);
    }
    VkRenderingAttachmentInfo depthInfo = vkStruct<VkRenderingAttachmentInfo>(VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO);
    if (depth) {
      depthInfo = attachment(*depth, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL);
      width = std::min(width, depth->width);
      height = std::min(height, depth->height);
    }
    if (width == UINT32_MAX) width = height = 1;
    VkRenderingInfo info = vkStruct<VkRenderingInfo>(VK_STRUCTURE_TYPE_RENDERING_INFO);
    info.renderArea = {{0, 0}, {width, height}};
    info.layerCount = 1;
    info.colorAttachmentCount = colorCount;
    info.pColorAttachments = colorInfos;
    info.pDepthAttachment = depth ? &depthInfo : nullptr;
    vkCmdBeginRendering(cb, &info);
    rendering = true;
  }

  // Clears outside any open scope: a short scope of its own on just that attachment.
  void clearAttachment(const Descriptor& d, const VkClearValue& value, UINT rectCount, const D3D12_RECT* rects) {
    // vkCmdClearAttachments only works inside a scope, so any draw scope ends and a scope holding
    // just this attachment is opened.
    endRendering();
    bool depth = d.kind == Descriptor::DSV;
    if (depth)
      beginRendering(nullptr, 0, &d);
    else
      beginRendering(&d, 1, nullptr);
    VkClearAttachment clear{};
    clear.aspectMask = depth ? VK_IMAGE_ASPECT_DEPTH_BIT : VK_IMAGE_ASPECT_COLOR_BIT;
    clear.colorAttachment = 0;
    clear.clearValue = value;
    std::vector<VkClearRect> areas;
    // No rectangles means the whole attachment is cleared.
    if (rectCount == 0 || !rects) {
      areas.push_back({{{0, 0}, {d.width, d.height}}, 0, 1});
    } else {
      for (UINT i = 0; i < rectCount; ++i) {
        // Each rectangle is clipped to the attachment, and empty ones are dropped. Example: (-10,
        // 5)–(50, 40) on a 32×32 target becomes (0, 5) with size 32×27.
        INT l = std::max(rects[i].left, 0), t = std::max(rects[i].top, 0);
        INT r = std::min(rects[i].right, INT(d.width)), b = std::min(rects[i].bottom, INT(d.height));
        if (r > l && b > t) areas.push_back({{{l, t}, {UINT(r - l), UINT(b - t)}}, 0, 1});
      }
    }
    if (!areas.empty()) vkCmdClearAttachments(cb, 1, &clear, uint32_t(areas.size()), areas.data());
    // The clear's own scope ends, so the next draw reopens a scope with the list's real targets.
    endRendering();
  }

  // Flushes dirty state in a fixed order before a draw. It returns false (dropping the draw) when
  // the list is closed, pipeline or root signature is missing, or an indexed draw has no usable
  // index buffer.
  bool prepareDraw(bool indexed) {
    if (!open) return false;
    if (!pso || !rootSignature) {
      D3D12RT_NOTIMPL("a draw without pipeline state or root signature");
      return false;
    }
    if (indexed && !hasIndexBuffer) return false;
    Device* dev = device;
    if (!rendering) {
      beginRendering(rtvs, rtvCount, hasDsv ? &dsv : nullptr);
      // Dynamic state survives scopes, but a new command buffer or scope is cheap to refresh.
    }
    // Remembered so the constant block can be rebound after a pipeline change, once descriptors
    // are up to date.
    bool newPipeline = pipelineDirty;
    if (pipelineDirty) {
      vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS,
                        bgraTargets && pso->bgraPipeline ? pso->bgraPipeline : pso->pipeline);
      pipelineDirty = false;
    }
    if (heapsChanged) {
      // Tables set before the heaps changed must still lie in the heaps set now.
      for (UINT p = 0; p < rootSignature->parameterCount; ++p)
        if (tables[p] && rootSignature->parameterBindings[p]) checkTable(p, tables[p], "a draw");
      heapsChanged = false;
    }
    // A draw pushes descriptors only when a table changed since the last draw or after a root
    // signature change or Reset.
    if (!bindingsValid || tablesDirty) updateDescriptors(dev);
    // The next pixel shader may read the constant block where the last one did not.
    if (newPipeline && rootSignature->cbvStages) bindConstantBlock(dev, seen[kCbvBinding]);
    if (vertexDirty) {
      // With no vertex buffers set, slot 0 gets the dummy buffer, so pipelines with vertex input
      // still have something bound.
      if (vertexCount == 0) {
        vertexBuffers[0] = dev->dummyBuffer;
        vertexOffsets[0] = vertexStrides[0] = 0;
        vertexSizes[0] = VK_WHOLE_SIZE;
      }
      // Every slot from 0 to vertexCount-1 is bound in one call, including untouched ones.
      vkCmdBindVertexBuffers2(cb, 0, std::max(vertexCount, 1u), vertexBuffers, vertexOffsets, vertexSizes,
                              vertexStrides);
      vertexDirty = false;
    }
    if (indexed && indexDirty) {
      if (!indexBuffer) {
        report("DrawIndexedInstanced: the index buffer address is not in a buffer");
        return false;
      }
      vkCmdBindIndexBuffer(cb, indexBuffer, indexOffset, indexType);
      indexDirty = false;
    }
    if (viewportDirty) {
      // A negative height turns Vulkan's downward y into D3D's upward one.
      VkViewport v{0, 0, 1, 1, 0, 1};
      if (hasViewport)
        v = {viewport.TopLeftX, viewport.TopLeftY + viewport.Height, viewport.Width, -viewport.Height,
             viewport.MinDepth, viewport.MaxDepth};
      vkCmdSetViewport(cb, 0, 1, &v);
      viewportDirty = false;
    }
    if (scissorDirty) {
      // With no scissor set, the rectangle is empty and every pixel is clipped until
      // RSSetScissorRects is called.
      VkRect2D r{{0, 0}, {0, 0}};
      if (hasScissor) {
        INT l = std::max(scissor.left, 0), t = std::max(scissor.top, 0);
        // Left and top are clamped to 0 and the size is taken from the clamped corner, floored at
        // 0. Example: (-20, 0)–(100, 50) gives (0, 0) with size 100×50.
        r = {{l, t}, {UINT(std::max(scissor.right - l, 0)), UINT(std::max(scissor.bottom - t, 0))}};
      }
      vkCmdSetScissor(cb, 0, 1, &r);
      scissorDirty = false;
    }
    if (topologyDirty) {
      vkCmdSetPrimitiveTopology(cb, vkTopology(topology));
      topologyDirty = false;
    }
    return true;
  }

  // Reads the records behind the tables set since the last draw (all of them after a new root
  // signature) and binds what changed: textures and samplers by push descriptor, the constant block by
  // its set and dynamic offset. Records are captured here, so the rule checks note them as used.
  void updateDescriptors(Device* dev) {
    const RootSignature* rs = rootSignature;
    // With bindings invalid, every binding the signature uses is checked. Otherwise only the
    // bindings fed by dirty parameters are checked.
    uint32_t check = rs->usedBindings;
    if (bindingsValid) {
      check = 0;
      // Walks the set bits from the lowest up, clearing one each step. Example: dirty 0b1010
      // visits parameters 1 then 3.
      for (uint64_t dirty = tablesDirty; dirty; dirty &= dirty - 1) {
        unsigned p = unsigned(__builtin_ctzll(dirty));
        if (p < rs->parameterCount) check |= rs->parameterBindings[p];
      }
    }
    tablesDirty = 0;
    VkWriteDescriptorSet writes[kBindingCount];
    VkDescriptorImageInfo images[kBindingCount];
    uint32_t n = 0;
    for (; check; check &= check - 1) {
      uint32_t b = uint32_t(__builtin_ctz(check));
      const RootSignature::Binding& binding = rs->bindings[b];
      const Descriptor* d = nullptr;
      // The record for a binding is the table's first record plus the binding's offset, counted in
      // records.
      if (binding.parameter < kMaxRootParameters && tables[binding.parameter])
        d = reinterpret_cast<const Descriptor*>(tables[binding.parameter]) + binding.offset;
      // A record is captured for the rule checks only when a binding starts reading a different
      // one.
      if (d != seen[b]) {
        seen[b] = d;
        if (use && d) capture(const_cast<Descriptor*>(d));
      }
      // The constant block is bound as a descriptor set with a dynamic offset, not pushed.
      if (b == kCbvBinding) {
        bindConstantBlock(dev, d);
        continue;
      }
      VkDescriptorImageInfo info{};
      uint64_t handle;
      if (binding.type == VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE) {
        // A missing record, or one that is not an SRV, binds the device's dummy view, so the
        // shader always has a valid image.
        info.imageView = (d && d->kind == Descriptor::SRV) ? d->view : dev->dummyView;
        info.imageLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
        handle = uint64_t(info.imageView);
      } else {
        // A static sampler from the root signature takes precedence over the table.
        info.sampler = binding.staticSampler;
        if (!info.sampler) info.sampler = (d && d->kind == Descriptor::SAMPLER) ? d->sampler : dev->dummySampler;
        handle = uint64_t(info.sampler);
      }
      // Skipped when the same Vulkan handle is already pushed at this binding.
      if (bindingsValid && pushed[b] == handle) continue;
      pushed[b] = handle;
      images[n] = info;
      VkWriteDescriptorSet& w = writes[n];
      w = vkStruct<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
      w.dstBinding = b;
      w.descriptorCount = 1;
      w.descriptorType = binding.type;
      w.pImageInfo = &images[n];
      ++n;
    }
    // All changed bindings go into set 0 in a single push.
    if (n) dev->cmdPushDescriptorSet(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, rs->layout, 0, n, writes);
    bindingsValid = true;
  }

  // The constant block: the buffer's sets for the view's range, the view's offset as their dynamic
  // offset; the pixel shader's set moves only when that shader reads b0. The shaders read the buffer
  // when the list runs, as D3D12 reads a constant-buffer view.
  void bindConstantBlock(Device* dev, const Descriptor* d) {
    // Dynamic offsets must be multiples of minUniformBufferOffsetAlignment. Example: with 256,
    // offset 512 is used, while offset 520 falls back to the dummy set.
    bool valid = d && d->kind == Descriptor::CBV && d->resource &&
                 d->offset % context()->properties.limits.minUniformBufferOffsetAlignment == 0;
    // The sets depend only on buffer and range, so they are fetched again only when either
    // changes. A new offset moves through the dynamic offset alone.
    if (valid && (d->buffer != cbvBuffer || d->range != cbvRange)) {
      cbvBuffer = d->buffer;
      cbvRange = d->range;
      cbvSetsOfBuffer[0] = d->resource->cbvSet(VK_SHADER_STAGE_VERTEX_BIT, d->range);
      cbvSetsOfBuffer[1] = d->resource->cbvSet(VK_SHADER_STAGE_FRAGMENT_BIT, d->range);
    }
    VkDescriptorSet sets[2];
    uint32_t offsets[2];
    bool moved[2] = {false, false};
    for (uint32_t stage = 0; stage < 2; ++stage) {
      VkDescriptorSet set = valid ? cbvSetsOfBuffer[stage] : VK_NULL_HANDLE;
      uint32_t offset = valid ? uint32_t(d->offset) : 0;
      if (stage == 1 && !pso->psReadsConstants) {
        // When the current pixel shader does not read b0 and a set is already bound there, it is
        // left as is.
        if (bindingsValid && cbvSets[1]) continue;  // whatever is bound serves a shader that never reads it
        set = VK_NULL_HANDLE;
      }
      VkShaderStageFlags flag = stage == 0 ? VK_SHADER_STAGE_VERTEX_BIT : VK_SHADER_STAGE_FRAGMENT_BIT;
      if (!set) {
        // With no valid view, each stage gets the device's dummy set at offset 0.
        set = dev->dummyCbvSet(flag);
        offset = 0;
      }
      if (bindingsValid && set == cbvSets[stage] && offset == cbvOffsets[stage]) continue;
      cbvSets[stage] = sets[stage] = set;
      cbvOffsets[stage] = offsets[stage] = offset;
      moved[stage] = true;
    }
    // Both at once where both move: one bind is cheaper for lavapipe than two.
    uint32_t first = moved[0] ? 0 : 1, count = uint32_t(moved[0]) + uint32_t(moved[1]);
    if (count == 2 || (count == 1 && moved[first]))
      vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, rootSignature->layout, 1 + first, count,
                              &sets[first], count, &offsets[first]);
  }

  // Each capture adds one to the record's users and marks the use as counted, so the device can
  // tell which records a recording holds.
  void capture(Descriptor* d) {
    use->records.push_back(d);
    ++d->users;
    use->counted = true;
  }
};

// The new list starts closed, so Reset must run before it records anything.
ID3D12GraphicsCommandList* newCommandList(Device* device) { return new CommandList(device); }

// Returns VK_NULL_HANDLE while the list is still open, so an unclosed list yields no buffer to
// submit.
VkCommandBuffer commandBufferOf(ID3D12CommandList* list) {
  CommandList* l = static_cast<CommandList*>(static_cast<ID3D12GraphicsCommandList*>(list));
  return l->open ? VK_NULL_HANDLE : l->cb;
}

// Returns the rule-checking use of the last Reset, which is null when the device does not check
// rules.
DescriptorUse* descriptorUseOf(ID3D12CommandList* list) {
  return static_cast<CommandList*>(static_cast<ID3D12GraphicsCommandList*>(list))->use;
}

} // namespace d3d12rt
