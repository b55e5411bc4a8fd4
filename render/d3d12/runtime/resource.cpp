// resource.cpp: ID3D12Resource as a Vulkan buffer or image with its own memory: upload and readback
// buffers are host-visible and mapped for life; textures get the layout of their initial state with
// the next submission. Each keeps what was made of it: image views, constant-block sets.
#include "render/d3d12/runtime/internal.h"

namespace d3d12rt {

namespace {

// Every buffer gets this one usage set whatever its heap, so a single buffer can be a copy source
// or destination, vertex, index or constant data; it carries no storage-buffer usage.
VkBufferUsageFlags kBufferUsage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT |
                                  VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_INDEX_BUFFER_BIT |
                                  VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT;

} // namespace

// Records the description and heap, creates a VkBuffer or a 2D VkImage with its own memory, then
// either maps the buffer and gives it an address, or records the image's first layout change.
// Unsupported heaps, dimensions or texture shapes return E_INVALIDARG, and failed Vulkan calls
// return E_OUTOFMEMORY; handles made before an early return stay in the members, where the
// destructor passes them to destroyLater.
HRESULT Resource::init(const D3D12_HEAP_PROPERTIES& heap, D3D12_HEAP_FLAGS flags, const D3D12_RESOURCE_DESC& d,
                       D3D12_RESOURCE_STATES state) {
  desc = d;
  heapProps = heap;
  heapFlags = flags;
  VkDevice vk = device->vk;
  // Default heaps want device-local memory with an empty fallback. Upload wants host-visible
  // coherent memory for both choices. Readback also asks for cached memory but falls back to
  // uncached; both sets go to device->memoryType.
  VkMemoryPropertyFlags wanted = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, fallback = 0;
  bool hostVisible = false;
  switch (heap.Type) {
  case D3D12_HEAP_TYPE_DEFAULT: break;
  case D3D12_HEAP_TYPE_UPLOAD:
    wanted = fallback = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    hostVisible = true;
    break;
  case D3D12_HEAP_TYPE_READBACK:
    wanted = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT |
             VK_MEMORY_PROPERTY_HOST_CACHED_BIT;
    fallback = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    hostVisible = true;
    break;
  default: report("CreateCommittedResource: heap type %d is not supported", int(heap.Type)); return E_INVALIDARG;
  }

  VkMemoryRequirements req{};
  if (d.Dimension == D3D12_RESOURCE_DIMENSION_BUFFER) {
    // A zero-width buffer is refused before any Vulkan object exists.
    if (d.Width == 0) return E_INVALIDARG;
    VkBufferCreateInfo info = vkStruct<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
    info.size = d.Width;
    info.usage = kBufferUsage;
    if (!vkOk(vkCreateBuffer(vk, &info, nullptr, &buffer), "vkCreateBuffer")) return E_OUTOFMEMORY;
    vkGetBufferMemoryRequirements(vk, buffer, &req);
  } else if (d.Dimension == D3D12_RESOURCE_DIMENSION_TEXTURE2D) {
    // Only buffers can live in upload or readback heaps, so only buffers ever get mapped, which is
    // what Map checks.
    if (hostVisible) {
      report("CreateCommittedResource: textures live in default heaps only");
      return E_INVALIDARG;
    }
    const FormatInfo* f = formatInfo(d.Format);
    if (!f || d.Width == 0 || d.Height == 0 || d.DepthOrArraySize == 0 || d.SampleDesc.Count > 1) {
      report("CreateCommittedResource: unsupported texture (format %d, %llux%u, %u samples)", int(d.Format),
             (unsigned long long)d.Width, d.Height, d.SampleDesc.Count);
      return E_INVALIDARG;
    }
    bool depthTarget = (d.Flags & D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL) != 0;
    format = f->vk;
    // R32_TYPELESS without the depth flag becomes a sampled float colour image; with the flag it
    // keeps the table's format.
    if (d.Format == DXGI_FORMAT_R32_TYPELESS && !depthTarget) format = VK_FORMAT_R32_SFLOAT;
    // bgraStorage already holds a value before this line, and it is kept only for a one-mip,
    // one-layer RGBA8 image. Such an image is stored as B8G8R8A8, and viewFormat redirects RGBA8
    // view requests to match.
    bgraStorage = bgraStorage && format == VK_FORMAT_R8G8B8A8_UNORM && d.MipLevels == 1 && d.DepthOrArraySize == 1;
    if (bgraStorage) format = VK_FORMAT_B8G8R8A8_UNORM;
    // The depth aspect needs a depth format in the table. R32_TYPELESS counts as depth only when
    // it is a depth target, so it gets a depth view with the flag and a colour view without it.
    bool depth = f->depth && (depthTarget || d.Format != DXGI_FORMAT_R32_TYPELESS);
    if (depthTarget && !depth) {
      report("CreateCommittedResource: format %d cannot be a depth target", int(d.Format));
      return E_INVALIDARG;
    }
    aspect = depth ? VK_IMAGE_ASPECT_DEPTH_BIT : VK_IMAGE_ASPECT_COLOR_BIT;
    texelBytes = f->bytes;
    UINT fullChain = fullMipCount(d.Width, d.Height);
    // The resolved count goes into desc, not d, and the image reads it from desc; 0 means the full
    // chain for this width and height.
    if (desc.MipLevels == 0) desc.MipLevels = UINT16(fullChain);
    if (desc.MipLevels > fullChain) return E_INVALIDARG;
    VkImageCreateInfo info = vkStruct<VkImageCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO);
    info.imageType = VK_IMAGE_TYPE_2D;
    info.format = format;
    info.extent = {UINT(d.Width), d.Height, 1};
    info.mipLevels = desc.MipLevels;
    info.arrayLayers = d.DepthOrArraySize;
    info.samples = VK_SAMPLE_COUNT_1_BIT;
    info.tiling = VK_IMAGE_TILING_OPTIMAL;
    info.usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    // Sampled usage is on unless denied; attachment usages come only with their flags.
    if (!(d.Flags & D3D12_RESOURCE_FLAG_DENY_SHADER_RESOURCE)) info.usage |= VK_IMAGE_USAGE_SAMPLED_BIT;
    if (d.Flags & D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET) info.usage |= VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    if (depthTarget) info.usage |= VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
    if (!vkOk(vkCreateImage(vk, &info, nullptr, &image), "vkCreateImage")) return E_OUTOFMEMORY;
    vkGetImageMemoryRequirements(vk, image, &req);
  } else {
    report("CreateCommittedResource: only buffers and 2D textures are supported");
    return E_INVALIDARG;
  }

  VkMemoryAllocateInfo alloc = vkStruct<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
  alloc.allocationSize = req.size;
  alloc.memoryTypeIndex = device->memoryType(req.memoryTypeBits, wanted, fallback);
  if (!vkOk(vkAllocateMemory(vk, &alloc, nullptr, &memory), "vkAllocateMemory")) return E_OUTOFMEMORY;
  if (buffer) {
    vkBindBufferMemory(vk, buffer, memory, 0);
    // Upload and readback buffers stay mapped over the whole allocation for their lifetime, and
    // Map hands out this pointer.
    if (hostVisible && !vkOk(vkMapMemory(vk, memory, 0, VK_WHOLE_SIZE, 0, &mapped), "vkMapMemory"))
      return E_OUTOFMEMORY;
    // The address range covers d.Width bytes; the destructor gives it back through forgetAddress.
    address = device->assignAddress(this, d.Width);
    return S_OK;
  }
  vkBindImageMemory(vk, image, memory, 0);

  // The layout change goes ahead of the next submission, which is the earliest the image can be used.
  VkCommandBuffer cb = device->initCommands();
  // Without a command buffer the image would stay in UNDEFINED layout, so init fails here.
  if (!cb) return E_OUTOFMEMORY;
  VkImageMemoryBarrier2 barrier = vkStruct<VkImageMemoryBarrier2>(VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2);
  // Coming from UNDEFINED, nothing needs to be kept. Waiting on all commands and granting every
  // read and write prepares the image for whatever uses it next.
  barrier.srcStageMask = barrier.dstStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
  barrier.dstAccessMask = VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT;
  barrier.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  barrier.newLayout = layoutFor(state);
  barrier.srcQueueFamilyIndex = barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.image = image;
  // Every mip and every layer of the single aspect.
  barrier.subresourceRange = {aspect, 0, VK_REMAINING_MIP_LEVELS, 0, VK_REMAINING_ARRAY_LAYERS};
  VkDependencyInfo dep = vkStruct<VkDependencyInfo>(VK_STRUCTURE_TYPE_DEPENDENCY_INFO);
  dep.imageMemoryBarrierCount = 1;
  dep.pImageMemoryBarriers = &barrier;
  vkCmdPipelineBarrier2(cb, &dep);
  return S_OK;
}

// Drops the twin reference and the address. It then passes each cached view, each constant-block
// set with its pool, and finally the image or buffer with its memory to destroyLater, instead of
// destroying them here.
Resource::~Resource() {
  if (twin) twin->Release();
  if (address) device->forgetAddress(address);
  for (const View& v : views) {
    Device::Doomed d;
    d.view = v.view;
    device->destroyLater(d);
  }
  for (const CbvSet& c : cbvSets) {
    Device::Doomed d;
    d.set = c.set;
    d.setPool = c.pool;
    device->destroyLater(d);
  }
  Device::Doomed d;
  d.image = image;
  d.buffer = buffer;
  d.memory = memory;
  device->destroyLater(d);
}

// Checks run in priority order. COMMON must match exactly; back buffers then use TRANSFER_SRC,
// other images GENERAL. Any RENDER_TARGET, DEPTH_WRITE or COPY_DEST bit wins over other bits.
// COPY_SOURCE counts only on its own. Pure shader-read sets and shader read plus DEPTH_READ get
// read-only layouts. Example: COPY_SOURCE|PIXEL_SHADER_RESOURCE falls through every test to
// GENERAL, while DEPTH_READ alone gives DEPTH_STENCIL_READ_ONLY.
VkImageLayout Resource::layoutFor(D3D12_RESOURCE_STATES state) const {
  const UINT shaderRead = D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE | D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE;
  if (state == D3D12_RESOURCE_STATE_COMMON)
    return backBuffer ? VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL : VK_IMAGE_LAYOUT_GENERAL;
  if (state & D3D12_RESOURCE_STATE_RENDER_TARGET) return VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
  if (state & D3D12_RESOURCE_STATE_DEPTH_WRITE) return VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
  if (state & D3D12_RESOURCE_STATE_COPY_DEST) return VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
  if (state == D3D12_RESOURCE_STATE_COPY_SOURCE) return VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
  if ((state & ~shaderRead) == 0) return VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
  if ((state & ~(shaderRead | D3D12_RESOURCE_STATE_DEPTH_READ)) == 0)
    return VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL;
  return VK_IMAGE_LAYOUT_GENERAL;
}

VkFormat Resource::viewFormat(VkFormat requested) const {
  return bgraStorage && requested == VK_FORMAT_R8G8B8A8_UNORM ? VK_FORMAT_B8G8R8A8_UNORM : requested;
}

// For BGRA-stored images only, makes one companion resource on demand with the same description,
// no flags and the COPY_DEST state, and caches it in twin. With no flags it can be sampled but is
// not a render target. If creation fails it returns null, and the next call tries again.
Resource* Resource::channelOrderTwin() {
  if (!bgraStorage) return nullptr;
  if (twin) return twin;
  D3D12_RESOURCE_DESC d = desc;
  d.Flags = D3D12_RESOURCE_FLAG_NONE;
  Resource* made = new Resource(device);
  if (FAILED(made->init(heapProps, heapFlags, d, D3D12_RESOURCE_STATE_COPY_DEST))) {
    made->Release();
    return nullptr;
  }
  twin = made;
  return twin;
}

// Views are cached by redirected format, base mip and mip count, and each covers every array
// layer. Failures are not cached, so a later call retries. More than one layer gives an array
// view.
VkImageView Resource::view(VkFormat requested, uint32_t baseMip, uint32_t count) {
  VkFormat viewFormat = this->viewFormat(requested);
  for (const View& v : views)
    if (v.format == viewFormat && v.baseMip == baseMip && v.count == count) return v.view;
  VkImageViewCreateInfo info = vkStruct<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
  info.image = image;
  info.viewType = desc.DepthOrArraySize > 1 ? VK_IMAGE_VIEW_TYPE_2D_ARRAY : VK_IMAGE_VIEW_TYPE_2D;
  info.format = viewFormat;
  info.subresourceRange = {aspect, baseMip, count, 0, desc.DepthOrArraySize};
  VkImageView result = VK_NULL_HANDLE;
  if (!vkOk(vkCreateImageView(device->vk, &info, nullptr, &result), "vkCreateImageView")) return VK_NULL_HANDLE;
  views.push_back({viewFormat, baseMip, count, result});
  return result;
}

// Sets are cached by stage and range over this buffer. A failed newCbvSet returns VK_NULL_HANDLE
// and is not cached.
VkDescriptorSet Resource::cbvSet(VkShaderStageFlags stage, uint64_t range) {
  for (const CbvSet& c : cbvSets)
    if (c.stage == stage && c.range == range) return c.set;
  CbvSet added{stage, range, VK_NULL_HANDLE, VK_NULL_HANDLE};
  added.set = device->newCbvSet(stage, buffer, range, &added.pool);
  if (added.set) cbvSets.push_back(added);
  return added.set;
}

// The read range is ignored, and every call returns the start of the buffer. A null data pointer
// still succeeds for a mappable buffer.
HRESULT Resource::Map(UINT subresource, const D3D12_RANGE*, void** data) {
  if (!mapped || subresource != 0) {
    report("ID3D12Resource::Map: only upload and readback buffers can be mapped");
    if (data) *data = nullptr;
    return E_INVALIDARG;
  }
  if (data) *data = mapped;
  return S_OK;
}

// Either output may be null.
HRESULT Resource::GetHeapProperties(D3D12_HEAP_PROPERTIES* props, D3D12_HEAP_FLAGS* flags) {
  if (props) *props = heapProps;
  if (flags) *flags = heapFlags;
  return S_OK;
}

// Always reports and returns E_NOTIMPL; so does ReadFromSubresource.
HRESULT Resource::WriteToSubresource(UINT, const D3D12_BOX*, const void*, UINT, UINT) {
  D3D12RT_NOTIMPL("ID3D12Resource::WriteToSubresource");
  return E_NOTIMPL;
}

HRESULT Resource::ReadFromSubresource(void*, UINT, UINT, UINT, const D3D12_BOX*) {
  D3D12RT_NOTIMPL("ID3D12Resource::ReadFromSubresource");
  return E_NOTIMPL;
}

} // namespace d3d12rt
