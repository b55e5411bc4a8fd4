// swap_chain.cpp: our DXGI: a factory with the one adapter (the runtime's Vulkan device) and swap
// chains on SDL windows. The program draws into two buffers of our own, held as B8G8R8A8 like the
// window's images (see Resource::bgraStorage); Present copies the current one into an image of a
// hidden VkSwapchainKHR, converting only where the channel order or the size differs, and presents
// it: FIFO for a sync interval of 1 or more, immediate or mailbox (where the surface offers one) for 0.
#include "render/d3d12/runtime/internal.h"
#include "render/d3d12/runtime/validation.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cwchar>

namespace d3d12rt {

// init treats a null surface as failure. windowDrawableSize gives the window's size in pixels,
// which may be 0 while the window is empty.
VkSurfaceKHR createWindowSurface(VkInstance instance, SDL_Window* window);
void windowDrawableSize(SDL_Window* window, int* width, int* height);

namespace {

// Describes the runtime's physical device as the only adapter.
class Adapter final : public ComObject<Adapter, IDXGIAdapter1> {
public:
  HRESULT STDMETHODCALLTYPE GetDesc1(DXGI_ADAPTER_DESC1* desc) override {
    Context* ctx = context();
    if (!desc || !ctx) return E_INVALIDARG;
    *desc = DXGI_ADAPTER_DESC1{};
    // In wide printf, %s reads a narrow string, so deviceName is used as it is. The result is cut
    // at the 128 wide characters of Description.
    std::swprintf(desc->Description, 128, L"%s (Vulkan)", ctx->properties.deviceName);
    desc->VendorId = ctx->properties.vendorID;
    desc->DeviceId = ctx->properties.deviceID;
    desc->AdapterLuid = LUID{1, 0};
    VkPhysicalDeviceMemoryProperties memory;
    vkGetPhysicalDeviceMemoryProperties(ctx->physical, &memory);
    // Dedicated memory is the sum of every device-local heap. For a CPU device the sum moves to
    // shared memory and the adapter is flagged software. Example: one 8 GiB device-local heap
    // gives DedicatedVideoMemory 0 and SharedSystemMemory 8 GiB.
    for (uint32_t i = 0; i < memory.memoryHeapCount; ++i)
      if (memory.memoryHeaps[i].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT)
        desc->DedicatedVideoMemory += SIZE_T(memory.memoryHeaps[i].size);
    if (ctx->properties.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU) {
      desc->Flags = DXGI_ADAPTER_FLAG_SOFTWARE;
      desc->SharedSystemMemory = desc->DedicatedVideoMemory;
      desc->DedicatedVideoMemory = 0;
    }
    return S_OK;
  }
};

// Sizes the arrays of buffers, swapchain images, present semaphores and slots, and caps the image
// count.
const uint32_t kMaxImages = 8;

class SwapChain final : public ComObject<SwapChain, IDXGISwapChain3> {
public:
  // Adds IDXGISwapChain1 to the interfaces the object answers to, besides IDXGISwapChain3.
  bool answersToMore(REFIID riid) { return riid == __uuidof(IDXGISwapChain1); }

  ~SwapChain() {
    if (device) {
      // Waits for every submission before freeing anything the GPU may use. The device reference
      // goes last, after all objects made from it; a null device means init got no further than
      // the queue.
      device->waitSerial(device->submitted);
      releaseBuffers();
      destroySwapchain(swapchain);
      for (Slot& s : slots) vkDestroySemaphore(device->vk, s.acquired, nullptr);
      vkDestroyCommandPool(device->vk, pool, nullptr);
      if (surface) vkDestroySurfaceKHR(context()->instance, surface, nullptr);
      device->Release();
    }
    if (queue) queue->Release();
  }

  HRESULT init(ID3D12CommandQueue* q, SDL_Window* w, const DXGI_SWAP_CHAIN_DESC1& d) {
    // Both references are taken before any check, so the destructor's releases balance whichever
    // ones init got to.
    queue = q;
    queue->AddRef();
    device = deviceOfQueue(q);
    if (!device) return E_INVALIDARG;
    device->AddRef();
    window = w;
    desc = d;
    if (!device->swapchainSupport) {
      report("CreateSwapChainForHwnd: the Vulkan device cannot present");
      return DXGI_ERROR_UNSUPPORTED;
    }
    surface = createWindowSurface(context()->instance, window);
    if (!surface) return E_FAIL;
    VkBool32 supported = VK_FALSE;
    // Presentation uses the device's queue, so its family must be able to present to this surface.
    vkGetPhysicalDeviceSurfaceSupportKHR(device->physical, device->queueFamily, surface, &supported);
    if (!supported) {
      report("CreateSwapChainForHwnd: the queue cannot present to this window");
      return DXGI_ERROR_UNSUPPORTED;
    }
    VkCommandPoolCreateInfo poolInfo = vkStruct<VkCommandPoolCreateInfo>(VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO);
    // Resetting per buffer is needed because record resets each slot's command buffer before
    // reusing it.
    poolInfo.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    poolInfo.queueFamilyIndex = device->queueFamily;
    if (!vkOk(vkCreateCommandPool(device->vk, &poolInfo, nullptr, &pool), "vkCreateCommandPool")) return E_FAIL;
    VkCommandBufferAllocateInfo cbInfo = vkStruct<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
    cbInfo.commandPool = pool;
    cbInfo.commandBufferCount = 1;
    VkSemaphoreCreateInfo semInfo = vkStruct<VkSemaphoreCreateInfo>(VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO);
    for (Slot& s : slots) {
      if (!vkOk(vkAllocateCommandBuffers(device->vk, &cbInfo, &s.cb), "vkAllocateCommandBuffers") ||
          !vkOk(vkCreateSemaphore(device->vk, &semInfo, nullptr, &s.acquired), "vkCreateSemaphore"))
        return E_FAIL;
    }
    uint32_t modeCount = 0;
    vkGetPhysicalDeviceSurfacePresentModesKHR(device->physical, surface, &modeCount, nullptr);
    std::vector<VkPresentModeKHR> modes(modeCount);
    vkGetPhysicalDeviceSurfacePresentModesKHR(device->physical, surface, &modeCount, modes.data());
    // Mailbox is checked first, then immediate, and the later one found wins. So immediate is
    // preferred when both exist, and FIFO stays when neither does.
    for (VkPresentModeKHR m : {VK_PRESENT_MODE_MAILBOX_KHR, VK_PRESENT_MODE_IMMEDIATE_KHR})
      if (std::find(modes.begin(), modes.end(), m) != modes.end()) uncappedMode = m;
    // A zero width or height takes the window's drawable size, at least 1 in each direction.
    if (desc.Width == 0 || desc.Height == 0) windowSize(&desc.Width, &desc.Height);
    if (!createBuffers()) return E_FAIL;
    // A failed or empty swapchain does not fail init; presentImage tries again on each Present.
    createSwapchain();
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Present(UINT syncInterval, UINT flags) override {
    // A test present presents nothing and leaves the back buffer index unchanged.
    if (flags & 1 /* DXGI_PRESENT_TEST */) return S_OK;
    VkPresentModeKHR wanted = syncInterval == 0 ? uncappedMode : VK_PRESENT_MODE_FIFO_KHR;
    // The present mode is fixed when a swapchain is created, so switching between FIFO and the
    // uncapped mode recreates it.
    if (wanted != presentMode) {
      presentMode = wanted;
      createSwapchain();
    }
    HRESULT result = presentImage();
    // The index advances even when presentImage fails or reports occlusion. With 2 buffers,
    // GetCurrentBackBufferIndex goes 0, 1, 0.
    index = (index + 1) % desc.BufferCount;
    return result;
  }

  HRESULT STDMETHODCALLTYPE GetBuffer(UINT i, REFIID riid, void** out) override {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    if (i >= desc.BufferCount || !buffers[i]) return DXGI_ERROR_INVALID_CALL;
    // QueryInterface adds the program's reference. That is how ResizeBuffers sees a buffer still
    // held, through refs above 1.
    return buffers[i]->QueryInterface(riid, out);
  }

  HRESULT STDMETHODCALLTYPE ResizeBuffers(UINT count, UINT width, UINT height, DXGI_FORMAT format, UINT) override {
    // Every check comes before waiting and releasing, so a refused call keeps the old buffers.
    for (uint32_t i = 0; i < desc.BufferCount; ++i)
      if (buffers[i] && buffers[i]->refs > 1) {
        report("ResizeBuffers: the program still holds back buffer %u", i);
        return DXGI_ERROR_INVALID_CALL;
      }
    if (count > kMaxImages || (format != DXGI_FORMAT_UNKNOWN && !formatInfo(format))) return DXGI_ERROR_INVALID_CALL;
    device->waitSerial(device->submitted);
    releaseBuffers();
    // A count of 0 keeps the buffer count, and DXGI_FORMAT_UNKNOWN keeps the format.
    if (count) desc.BufferCount = count;
    if (format != DXGI_FORMAT_UNKNOWN) desc.Format = format;
    if (width == 0 || height == 0) windowSize(&width, &height);
    desc.Width = width;
    desc.Height = height;
    // The first new buffer becomes current.
    index = 0;
    if (!createBuffers()) return E_OUTOFMEMORY;
    createSwapchain();
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetDesc1(DXGI_SWAP_CHAIN_DESC1* out) override {
    if (!out) return E_INVALIDARG;
    *out = desc;
    return S_OK;
  }

  UINT STDMETHODCALLTYPE GetCurrentBackBufferIndex() override { return index; }

  // Left public so presentModesOf can read both modes.
  VkPresentModeKHR presentMode = VK_PRESENT_MODE_FIFO_KHR;
  VkPresentModeKHR uncappedMode = VK_PRESENT_MODE_FIFO_KHR;  // for a sync interval of 0

private:
  void windowSize(UINT* width, UINT* height) {
    int w = 0, h = 0;
    windowDrawableSize(window, &w, &h);
    *width = UINT(std::max(w, 1));
    *height = UINT(std::max(h, 1));
  }

  bool createBuffers() {
    D3D12_HEAP_PROPERTIES heap{D3D12_HEAP_TYPE_DEFAULT, D3D12_CPU_PAGE_PROPERTY_UNKNOWN, D3D12_MEMORY_POOL_UNKNOWN, 1, 1};
    D3D12_RESOURCE_DESC rd{};
    rd.Dimension = D3D12_RESOURCE_DIMENSION_TEXTURE2D;
    rd.Width = desc.Width;
    rd.Height = desc.Height;
    rd.DepthOrArraySize = 1;
    rd.MipLevels = 1;
    rd.Format = desc.Format;
    rd.SampleDesc.Count = 1;
    rd.Flags = D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET;
    // Held in the window's channel order where the device can draw, blend and blit it, so that Present
    // copies instead of converting.
    VkFormatProperties bgra{};
    vkGetPhysicalDeviceFormatProperties(device->physical, VK_FORMAT_B8G8R8A8_UNORM, &bgra);
    const VkFormatFeatureFlags needed = VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BLEND_BIT | VK_FORMAT_FEATURE_BLIT_SRC_BIT |
                                        VK_FORMAT_FEATURE_BLIT_DST_BIT | VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT;
    for (uint32_t i = 0; i < desc.BufferCount; ++i) {
      buffers[i] = new Resource(device);
      buffers[i]->backBuffer = true;
      // Set only when optimal tiling supports all four features; otherwise the buffers keep
      // desc.Format's channel order. record compares the format to the swapchain's to choose
      // between a copy and a blit.
      buffers[i]->bgraStorage = (bgra.optimalTilingFeatures & needed) == needed;
      // Each buffer is created in the PRESENT state. The loop stops at the first failure, and
      // createBuffers returns false.
      if (FAILED(buffers[i]->init(heap, D3D12_HEAP_FLAG_NONE, rd, D3D12_RESOURCE_STATE_PRESENT))) return false;
    }
    return true;
  }

  void releaseBuffers() {
    // Drops the swap chain's own reference to each buffer and clears the slot.
    for (Resource*& b : buffers)
      if (b) {
        b->Release();
        b = nullptr;
      }
  }

  void destroySwapchain(VkSwapchainKHR old) {
    if (!old) return;
    vkDestroySwapchainKHR(device->vk, old, nullptr);
    // Each presentReady semaphore belongs to one image of the destroyed swapchain, so they all go
    // with it.
    for (VkSemaphore& s : presentReady) {
      vkDestroySemaphore(device->vk, s, nullptr);
      s = VK_NULL_HANDLE;
    }
  }

  // (Re)creates the hidden swapchain at the window's current size; none while the window is empty.
  void createSwapchain() {
    device->waitSerial(device->submitted);
    // All submitted work and pending presents finish before the old images and semaphores are
    // destroyed.
    vkQueueWaitIdle(device->queue);  // presentation may still read the old images
    VkSurfaceCapabilitiesKHR caps;
    if (!vkOk(vkGetPhysicalDeviceSurfaceCapabilitiesKHR(device->physical, surface, &caps),
              "vkGetPhysicalDeviceSurfaceCapabilitiesKHR"))
      return;
    VkExtent2D extent = caps.currentExtent;
    // A current extent of UINT32_MAX means the surface leaves the size to the swapchain. The
    // window's size, clamped to the surface limits, is used instead.
    if (extent.width == UINT32_MAX) {
      int w = 0, h = 0;
      windowDrawableSize(window, &w, &h);
      extent = {std::clamp(UINT(w), caps.minImageExtent.width, caps.maxImageExtent.width),
                std::clamp(UINT(h), caps.minImageExtent.height, caps.maxImageExtent.height)};
    }
    // From here on, every return leaves no swapchain and imageCount 0, and presentImage retries on
    // the next Present.
    VkSwapchainKHR old = swapchain;
    swapchain = VK_NULL_HANDLE;
    imageCount = 0;
    // A zero extent, as with a minimized window, keeps no swapchain, and Present then returns
    // DXGI_STATUS_OCCLUDED.
    if (extent.width == 0 || extent.height == 0) {
      destroySwapchain(old);
      return;
    }
    uint32_t formatCount = 0;
    vkGetPhysicalDeviceSurfaceFormatsKHR(device->physical, surface, &formatCount, nullptr);
    std::vector<VkSurfaceFormatKHR> formats(formatCount);
    vkGetPhysicalDeviceSurfaceFormatsKHR(device->physical, surface, &formatCount, formats.data());
    if (formats.empty()) return;
    // Lavapipe lists the sRGB format first; the program's pixels are already display values.
    VkSurfaceFormatKHR chosen = formats[0];
    // Takes B8G8R8A8_UNORM if it is listed, else R8G8B8A8_UNORM, else the first format. Example:
    // {B8G8R8A8_SRGB, R8G8B8A8_UNORM, B8G8R8A8_UNORM} gives B8G8R8A8_UNORM.
    for (const VkSurfaceFormatKHR& f : formats)
      if (f.format == VK_FORMAT_B8G8R8A8_UNORM || f.format == VK_FORMAT_R8G8B8A8_UNORM) {
        chosen = f;
        if (f.format == VK_FORMAT_B8G8R8A8_UNORM) break;
      }
    VkSwapchainCreateInfoKHR info = vkStruct<VkSwapchainCreateInfoKHR>(VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR);
    info.surface = surface;
    // At least 3 images or the surface minimum, whichever is larger, then capped by the surface
    // maximum (0 means no maximum) and by kMaxImages. Example: minimum 2, maximum 0 gives 3.
    info.minImageCount = std::max(3u, caps.minImageCount);
    if (caps.maxImageCount) info.minImageCount = std::min(info.minImageCount, caps.maxImageCount);
    info.minImageCount = std::min(info.minImageCount, kMaxImages);
    info.imageFormat = chosen.format;
    info.imageColorSpace = chosen.colorSpace;
    info.imageExtent = extent;
    info.imageArrayLayers = 1;
    // record only copies or blits into the images, so transfer destination is the only usage.
    info.imageUsage = VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.preTransform = caps.currentTransform;
    // Opaque when supported; otherwise x & -x keeps the lowest supported bit. Example: 0b1100
    // gives 0b0100.
    info.compositeAlpha = (caps.supportedCompositeAlpha & VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR)
                              ? VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR
                              : VkCompositeAlphaFlagBitsKHR(caps.supportedCompositeAlpha & -caps.supportedCompositeAlpha);
    info.presentMode = presentMode;
    info.clipped = VK_TRUE;
    info.oldSwapchain = old;
    VkResult r = vkCreateSwapchainKHR(device->vk, &info, nullptr, &swapchain);
    // The old swapchain is destroyed whether or not the new one was created.
    destroySwapchain(old);
    if (!vkOk(r, "vkCreateSwapchainKHR")) {
      swapchain = VK_NULL_HANDLE;
      return;
    }
    swapExtent = extent;
    swapFormat = chosen.format;
    vkGetSwapchainImagesKHR(device->vk, swapchain, &imageCount, nullptr);
    // The clamp keeps the images and presentReady arrays from overflowing. The second call then
    // fills at most that many handles.
    imageCount = std::min(imageCount, kMaxImages);
    vkGetSwapchainImagesKHR(device->vk, swapchain, &imageCount, images);
    VkSemaphoreCreateInfo semInfo = vkStruct<VkSemaphoreCreateInfo>(VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO);
    // One semaphore per image, because the copy into image i signals it and the present of image i
    // waits on it.
    for (uint32_t i = 0; i < imageCount; ++i) vkCreateSemaphore(device->vk, &semInfo, nullptr, &presentReady[i]);
  }

  HRESULT presentImage() {
    // An out-of-date acquire recreates the swapchain and tries once more. Two failures in a row
    // give E_FAIL.
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (!swapchain) {
        createSwapchain();
        if (!swapchain) return DXGI_STATUS_OCCLUDED;
      }
      Slot& slot = slots[nextSlot];
      // Slots are used round-robin, kMaxImages of them.
      device->waitSerial(slot.serial);  // the slot's semaphore and command buffer are free again
      uint32_t image = 0;
      // A timeout of UINT64_MAX waits as long as acquiring takes.
      VkResult r = vkAcquireNextImageKHR(device->vk, swapchain, UINT64_MAX, slot.acquired, VK_NULL_HANDLE, &image);
      if (r == VK_ERROR_OUT_OF_DATE_KHR) {
        createSwapchain();
        continue;
      }
      if (!vkOk(r, "vkAcquireNextImageKHR")) return E_FAIL;
      // The slot advances only after a successful acquire. After an out-of-date acquire, its
      // semaphore was not signalled, and the retry uses the same slot.
      nextSlot = (nextSlot + 1) % kMaxImages;
      record(slot.cb, images[image], buffers[index]);
      VkSemaphoreSubmitInfo wait = vkStruct<VkSemaphoreSubmitInfo>(VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO);
      wait.semaphore = slot.acquired;
      wait.stageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
      VkSemaphoreSubmitInfo signal = wait;
      signal.semaphore = presentReady[image];
      // The copy also waits on everything takeQueueWaits returns for the program's queue, then on
      // the acquire.
      std::vector<VkSemaphoreSubmitInfo> waits = takeQueueWaits(queue);
      waits.push_back(wait);
      if (!device->submit({slot.cb}, waits, {signal})) return E_FAIL;
      // Recording the submission's serial lets a later use of this slot wait until it has
      // finished.
      slot.serial = device->submitted;
      VkPresentInfoKHR present = vkStruct<VkPresentInfoKHR>(VK_STRUCTURE_TYPE_PRESENT_INFO_KHR);
      present.waitSemaphoreCount = 1;
      present.pWaitSemaphores = &presentReady[image];
      present.swapchainCount = 1;
      present.pSwapchains = &swapchain;
      present.pImageIndices = &image;
      r = vkQueuePresentKHR(device->queue, &present);
      // An out-of-date or suboptimal present still counts as presented. Recreating the swapchain
      // now prepares the next Present.
      if (r == VK_ERROR_OUT_OF_DATE_KHR || r == VK_SUBOPTIMAL_KHR) {
        createSwapchain();
        return S_OK;
      }
      return vkOk(r, "vkQueuePresentKHR") ? S_OK : E_FAIL;
    }
    return E_FAIL;
  }

  // Copies the program's buffer (in its present state) into the swapchain image, scaling to fit.
  void record(VkCommandBuffer cb, VkImage target, Resource* source) {
    // Resetting is allowed because the pool was created with the reset-command-buffer flag.
    vkResetCommandBuffer(cb, 0);
    VkCommandBufferBeginInfo begin = vkStruct<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(cb, &begin);
    VkImageMemoryBarrier2 barrier = vkStruct<VkImageMemoryBarrier2>(VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2);
    barrier.srcStageMask = barrier.dstStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    barrier.srcAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT;
    barrier.dstAccessMask = VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT;
    // UNDEFINED as the old layout discards the image's previous contents, which is fine because
    // the whole image is overwritten.
    barrier.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    barrier.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    barrier.srcQueueFamilyIndex = barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = target;
    barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    VkDependencyInfo dep = vkStruct<VkDependencyInfo>(VK_STRUCTURE_TYPE_DEPENDENCY_INFO);
    dep.imageMemoryBarrierCount = 1;
    dep.pImageMemoryBarriers = &barrier;
    vkCmdPipelineBarrier2(cb, &dep);
    // A plain copy is used only when format, width and height all match exactly. Otherwise a
    // linear blit scales and converts: an 800x600 R8G8B8A8 buffer into a 1024x768 B8G8R8A8 image
    // is blitted.
    if (source->format == swapFormat && source->desc.Width == swapExtent.width &&
        source->desc.Height == swapExtent.height) {
      VkImageCopy copy{};
      copy.srcSubresource = copy.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
      copy.extent = {swapExtent.width, swapExtent.height, 1};
      vkCmdCopyImage(cb, source->image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, target, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                     1, &copy);
    } else {
      VkImageBlit blit{};
      blit.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
      blit.srcOffsets[1] = {INT(source->desc.Width), INT(source->desc.Height), 1};
      blit.dstSubresource = blit.srcSubresource;
      blit.dstOffsets[1] = {INT(swapExtent.width), INT(swapExtent.height), 1};
      vkCmdBlitImage(cb, source->image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, target,
                     VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &blit, VK_FILTER_LINEAR);
    }
    // dep still points at barrier, so changing its layouts reuses it to move the image on for
    // presentation.
    barrier.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    barrier.newLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
    vkCmdPipelineBarrier2(cb, &dep);
    vkEndCommandBuffer(cb);
  }

  // A slot pairs an acquire semaphore and a command buffer with the serial of the last submission
  // that used them.
  struct Slot {
    VkSemaphore acquired = VK_NULL_HANDLE;
    VkCommandBuffer cb = VK_NULL_HANDLE;
    uint64_t serial = 0;
  };

  Device* device = nullptr;
  ID3D12CommandQueue* queue = nullptr;
  SDL_Window* window = nullptr;
  DXGI_SWAP_CHAIN_DESC1 desc{};
  // Only the first desc.BufferCount entries are in use.
  Resource* buffers[kMaxImages] = {};
  // The back buffer the program draws into now and the next Present shows.
  UINT index = 0;
  VkSurfaceKHR surface = VK_NULL_HANDLE;
  VkSwapchainKHR swapchain = VK_NULL_HANDLE;
  VkExtent2D swapExtent{};
  VkFormat swapFormat = VK_FORMAT_UNDEFINED;
  // Only the first imageCount entries are valid, and imageCount is 0 while there is no swapchain.
  VkImage images[kMaxImages] = {};
  VkSemaphore presentReady[kMaxImages] = {};
  uint32_t imageCount = 0;
  VkCommandPool pool = VK_NULL_HANDLE;
  Slot slots[kMaxImages];
  uint32_t nextSlot = 0;
};

class Factory final : public ComObject<Factory, IDXGIFactory4> {
public:
  bool answersToMore(REFIID riid) { return riid == __uuidof(IDXGIFactory1) || riid == __uuidof(IDXGIFactory2); }

  HRESULT STDMETHODCALLTYPE EnumAdapters1(UINT i, IDXGIAdapter1** out) override {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    // Only index 0 exists, and only while the runtime's context does.
    if (i > 0 || !context()) return DXGI_ERROR_NOT_FOUND;
    *out = new Adapter();
    return S_OK;
  }

  // Accepts any association and does nothing.
  HRESULT STDMETHODCALLTYPE MakeWindowAssociation(HWND, UINT) override { return S_OK; }

  HRESULT STDMETHODCALLTYPE CreateSwapChainForHwnd(IUnknown* queueObject, HWND hwnd, const DXGI_SWAP_CHAIN_DESC1* desc,
                                                   const DXGI_SWAP_CHAIN_FULLSCREEN_DESC*, IDXGIOutput*,
                                                   IDXGISwapChain1** out) override {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    // hwnd carries an SDL window id, not a native handle. An unknown id gives a null window and
    // the call fails.
    SDL_Window* window = SDL_GetWindowFromID(Uint32(hwnd));
    if (!queueObject || !desc || !window) {
      report("CreateSwapChainForHwnd: needs a command queue, a description and an SDL window id");
      return DXGI_ERROR_INVALID_CALL;
    }
    // Requires 2 to kMaxImages buffers, no multisampling, and RGBA8 or BGRA8 unorm.
    if (desc->BufferCount < 2 || desc->BufferCount > kMaxImages || desc->SampleDesc.Count > 1 ||
        (desc->Format != DXGI_FORMAT_R8G8B8A8_UNORM && desc->Format != DXGI_FORMAT_B8G8R8A8_UNORM)) {
      report("CreateSwapChainForHwnd: unsupported description");
      return DXGI_ERROR_INVALID_CALL;
    }
    ID3D12CommandQueue* queue = nullptr;
    if (FAILED(queueObject->QueryInterface(__uuidof(ID3D12CommandQueue), reinterpret_cast<void**>(&queue))))
      return DXGI_ERROR_INVALID_CALL;
    SwapChain* chain = new SwapChain();
    HRESULT hr = chain->init(queue, window, *desc);
    // init took its own reference to the queue, so the one from QueryInterface is dropped either
    // way.
    queue->Release();
    if (FAILED(hr)) {
      // The destructor frees whatever init managed to create.
      chain->Release();
      return hr;
    }
    *out = chain;
    return S_OK;
  }
};

} // namespace

PresentModes presentModesOf(IDXGISwapChain1* chain) {
  PresentModes result;
  IDXGISwapChain3* ours = nullptr;
  // A null chain, or one not answering IDXGISwapChain3, gives a default PresentModes.
  if (!chain || FAILED(chain->QueryInterface(__uuidof(IDXGISwapChain3), reinterpret_cast<void**>(&ours)))) return result;
  SwapChain* s = static_cast<SwapChain*>(ours);
  result.current = int(s->presentMode);
  result.uncapped = int(s->uncappedMode);
  // Drops the reference that QueryInterface added.
  ours->Release();
  return result;
}

} // namespace d3d12rt

extern "C" HRESULT CreateDXGIFactory1(REFIID riid, void** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  // The new factory is handed out for riid through handOut.
  return d3d12rt::handOut(new d3d12rt::Factory(), riid, out);
}

// The flags are ignored; it behaves like CreateDXGIFactory1.
extern "C" HRESULT CreateDXGIFactory2(UINT, REFIID riid, void** out) { return CreateDXGIFactory1(riid, out); }
