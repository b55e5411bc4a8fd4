// device.cpp: ID3D12Device on a Vulkan device: creation, queue submissions with their serial
// numbers, deferred destruction, fake GPU addresses, views, samplers and copyable footprints.
#include "render/d3d12/runtime/internal.h"

#include <algorithm>
#include <cstring>

namespace d3d12rt {

// Free-function forwarders to the device's COM interface query and reference counting, for code
// that holds only a Device pointer.
HRESULT queryDevice(Device* device, REFIID riid, void** out) { return device->QueryInterface(riid, out); }
void retainDevice(Device* device) { device->AddRef(); }
void releaseDevice(Device* device) { device->Release(); }

// Builds the Vulkan side from the shared context in a fixed order. It picks the first
// graphics-capable queue family, creates the device with one queue, then a timeline semaphore that
// counts finished submissions and a transient pool for one-shot command buffers. Last come dummy
// image, buffer and sampler, which it clears on the GPU before returning. It returns false at the
// first failure.
bool Device::init() {
  Context* ctx = context();
  if (!ctx) return false;
  physical = ctx->physical;
  rules = ctx->validation;
  vkGetPhysicalDeviceMemoryProperties(physical, &memory);

  uint32_t familyCount = 0;
  vkGetPhysicalDeviceQueueFamilyProperties(physical, &familyCount, nullptr);
  std::vector<VkQueueFamilyProperties> families(familyCount);
  vkGetPhysicalDeviceQueueFamilyProperties(physical, &familyCount, families.data());
  // familyCount is used as the "not found" value: with 3 families and none graphics-capable it
  // stays 3, and the check below fails.
  queueFamily = familyCount;
  for (uint32_t i = 0; i < familyCount; ++i)
    if (families[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) {
      queueFamily = i;
      break;
    }
  if (queueFamily == familyCount) {
    report("the Vulkan device has no graphics queue");
    return false;
  }

  uint32_t extCount = 0;
  vkEnumerateDeviceExtensionProperties(physical, nullptr, &extCount, nullptr);
  std::vector<VkExtensionProperties> exts(extCount);
  vkEnumerateDeviceExtensionProperties(physical, nullptr, &extCount, exts.data());
  // Push descriptors are always requested, so device creation fails where they are absent.
  // Swapchain support is added only when the context has surfaces and the device lists the
  // extension.
  std::vector<const char*> enabled{VK_KHR_PUSH_DESCRIPTOR_EXTENSION_NAME};
  for (const VkExtensionProperties& e : exts)
    if (ctx->surfaces && std::strcmp(e.extensionName, VK_KHR_SWAPCHAIN_EXTENSION_NAME) == 0) {
      enabled.push_back(VK_KHR_SWAPCHAIN_EXTENSION_NAME);
      swapchainSupport = true;
    }

  // Only these five core features are copied from what the hardware reports, so none is requested
  // that it lacks. Timeline semaphores, dynamic rendering and synchronization2 are requested
  // unconditionally.
  VkPhysicalDeviceFeatures available;
  vkGetPhysicalDeviceFeatures(physical, &available);
  VkPhysicalDeviceFeatures2 features = vkStruct<VkPhysicalDeviceFeatures2>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2);
  features.features.depthClamp = available.depthClamp;
  features.features.samplerAnisotropy = available.samplerAnisotropy;
  features.features.independentBlend = available.independentBlend;
  features.features.fillModeNonSolid = available.fillModeNonSolid;
  features.features.logicOp = available.logicOp;
  VkPhysicalDeviceVulkan12Features v12 = vkStruct<VkPhysicalDeviceVulkan12Features>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES);
  v12.timelineSemaphore = VK_TRUE;
  VkPhysicalDeviceVulkan13Features v13 = vkStruct<VkPhysicalDeviceVulkan13Features>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES);
  v13.dynamicRendering = VK_TRUE;
  v13.synchronization2 = VK_TRUE;
  // Features go through the pNext chain (Features2 -> 1.2 -> 1.3) rather than pEnabledFeatures;
  // Vulkan does not allow both at once.
  features.pNext = &v12;
  v12.pNext = &v13;

  float priority = 1.0f;
  VkDeviceQueueCreateInfo queueInfo = vkStruct<VkDeviceQueueCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO);
  queueInfo.queueFamilyIndex = queueFamily;
  queueInfo.queueCount = 1;
  queueInfo.pQueuePriorities = &priority;
  VkDeviceCreateInfo info = vkStruct<VkDeviceCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO);
  info.pNext = &features;
  info.queueCreateInfoCount = 1;
  info.pQueueCreateInfos = &queueInfo;
  info.enabledExtensionCount = uint32_t(enabled.size());
  info.ppEnabledExtensionNames = enabled.data();
  if (!vkOk(vkCreateDevice(physical, &info, nullptr, &vk), "vkCreateDevice")) return false;
  vkGetDeviceQueue(vk, queueFamily, 0, &queue);
  // The push-descriptor command is an extension entry point, so it must be fetched from the device
  // rather than linked.
  cmdPushDescriptorSet =
      reinterpret_cast<PFN_vkCmdPushDescriptorSetKHR>(vkGetDeviceProcAddr(vk, "vkCmdPushDescriptorSetKHR"));

  // submit signals this counter to each new serial, so its value is the serial of the latest
  // submission the GPU has finished.
  VkSemaphoreTypeCreateInfo typeInfo = vkStruct<VkSemaphoreTypeCreateInfo>(VK_STRUCTURE_TYPE_SEMAPHORE_TYPE_CREATE_INFO);
  typeInfo.semaphoreType = VK_SEMAPHORE_TYPE_TIMELINE;
  VkSemaphoreCreateInfo semInfo = vkStruct<VkSemaphoreCreateInfo>(VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO);
  semInfo.pNext = &typeInfo;
  if (!vkOk(vkCreateSemaphore(vk, &semInfo, nullptr, &timeline), "vkCreateSemaphore")) return false;

  VkCommandPoolCreateInfo poolInfo = vkStruct<VkCommandPoolCreateInfo>(VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO);
  poolInfo.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
  poolInfo.queueFamilyIndex = queueFamily;
  // Only one-shot buffers come from this pool, and they are freed after use rather than reset, so
  // no reset flag is needed.
  if (!vkOk(vkCreateCommandPool(vk, &poolInfo, nullptr, &immediatePool), "vkCreateCommandPool")) return false;

  // Dummy bindings: a 1x1 texture, a 256-byte constant buffer and a point sampler.
  VkImageCreateInfo imageInfo = vkStruct<VkImageCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO);
  imageInfo.imageType = VK_IMAGE_TYPE_2D;
  imageInfo.format = VK_FORMAT_R8G8B8A8_UNORM;
  imageInfo.extent = {1, 1, 1};
  imageInfo.mipLevels = 1;
  imageInfo.arrayLayers = 1;
  imageInfo.samples = VK_SAMPLE_COUNT_1_BIT;
  imageInfo.tiling = VK_IMAGE_TILING_OPTIMAL;
  imageInfo.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
  if (!vkOk(vkCreateImage(vk, &imageInfo, nullptr, &dummyImage), "vkCreateImage")) return false;
  VkMemoryRequirements req;
  vkGetImageMemoryRequirements(vk, dummyImage, &req);
  VkMemoryAllocateInfo alloc = vkStruct<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
  alloc.allocationSize = req.size;
  // A fallback of 0 accepts any allowed memory type when no device-local one matches the image's
  // type bits.
  alloc.memoryTypeIndex = memoryType(req.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, 0);
  if (!vkOk(vkAllocateMemory(vk, &alloc, nullptr, &dummyImageMemory), "vkAllocateMemory")) return false;
  vkBindImageMemory(vk, dummyImage, dummyImageMemory, 0);
  VkImageViewCreateInfo viewInfo = vkStruct<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
  viewInfo.image = dummyImage;
  viewInfo.viewType = VK_IMAGE_VIEW_TYPE_2D;
  viewInfo.format = VK_FORMAT_R8G8B8A8_UNORM;
  viewInfo.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  if (!vkOk(vkCreateImageView(vk, &viewInfo, nullptr, &dummyView), "vkCreateImageView")) return false;

  VkBufferCreateInfo bufferInfo = vkStruct<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
  bufferInfo.size = 256;
  bufferInfo.usage =
      VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT | VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
  if (!vkOk(vkCreateBuffer(vk, &bufferInfo, nullptr, &dummyBuffer), "vkCreateBuffer")) return false;
  vkGetBufferMemoryRequirements(vk, dummyBuffer, &req);
  alloc.allocationSize = req.size;
  alloc.memoryTypeIndex = memoryType(req.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, 0);
  if (!vkOk(vkAllocateMemory(vk, &alloc, nullptr, &dummyBufferMemory), "vkAllocateMemory")) return false;
  vkBindBufferMemory(vk, dummyBuffer, dummyBufferMemory, 0);

  D3D12_SAMPLER_DESC pointDesc{};
  pointDesc.Filter = D3D12_FILTER_MIN_MAG_MIP_POINT;
  pointDesc.AddressU = pointDesc.AddressV = pointDesc.AddressW = D3D12_TEXTURE_ADDRESS_MODE_CLAMP;
  pointDesc.MaxLOD = D3D12_FLOAT32_MAX;
  // Goes through the sampler cache, so the dummy handle is owned by the cache and destroyed with
  // it. MaxLOD is clamped later to VK_LOD_CLAMP_NONE.
  dummySampler = sampler(pointDesc);

  // One immediate buffer moves the image to transfer layout, clears it to black, zeroes the
  // 256-byte buffer, then makes both readable. endImmediate waits for it, so the dummies are ready
  // before init returns.
  VkCommandBuffer cb = beginImmediate();
  if (!cb) return false;
  // The source access mask stays empty because the image's undefined contents are being discarded,
  // not read.
  VkImageMemoryBarrier2 barrier = vkStruct<VkImageMemoryBarrier2>(VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2);
  barrier.srcStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
  barrier.dstStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
  barrier.dstAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT;
  barrier.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  barrier.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
  barrier.srcQueueFamilyIndex = barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.image = dummyImage;
  barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  VkDependencyInfo dep = vkStruct<VkDependencyInfo>(VK_STRUCTURE_TYPE_DEPENDENCY_INFO);
  dep.imageMemoryBarrierCount = 1;
  dep.pImageMemoryBarriers = &barrier;
  vkCmdPipelineBarrier2(cb, &dep);
  VkClearColorValue black{};
  vkCmdClearColorImage(cb, dummyImage, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &black, 1, &barrier.subresourceRange);
  vkCmdFillBuffer(cb, dummyBuffer, 0, 256, 0);
  // The same barrier struct is reused and dep still points at it. The added global memory barrier
  // covers the buffer fill, which has no buffer barrier of its own.
  barrier.srcAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT;
  barrier.dstAccessMask = VK_ACCESS_2_MEMORY_READ_BIT;
  barrier.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
  barrier.newLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
  VkMemoryBarrier2 global = vkStruct<VkMemoryBarrier2>(VK_STRUCTURE_TYPE_MEMORY_BARRIER_2);
  global.srcStageMask = global.dstStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
  global.srcAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT;
  global.dstAccessMask = VK_ACCESS_2_MEMORY_READ_BIT;
  dep.memoryBarrierCount = 1;
  dep.pMemoryBarriers = &global;
  vkCmdPipelineBarrier2(cb, &dep);
  endImmediate(cb);
  return true;
}

// Descriptor-use trackers are deleted before the vk check, so they are freed even if init never
// created a device.
Device::~Device() {
  for (DescriptorUse* use : uses) delete use;
  if (!vk) return;
  vkDeviceWaitIdle(vk);
  // After the idle wait every queued object is safe to destroy, so collect(true) ignores serials.
  // Descriptor sets from setPools, including the dummy CBV sets, are freed with their pools on the
  // next line.
  collect(true);
  for (VkDescriptorPool pool : setPools) vkDestroyDescriptorPool(vk, pool, nullptr);
  for (VkDescriptorSetLayout layout : cbvLayouts) vkDestroyDescriptorSetLayout(vk, layout, nullptr);
  for (auto& s : samplers) vkDestroySampler(vk, s.second, nullptr);
  vkDestroyImageView(vk, dummyView, nullptr);
  vkDestroyImage(vk, dummyImage, nullptr);
  vkFreeMemory(vk, dummyImageMemory, nullptr);
  vkDestroyBuffer(vk, dummyBuffer, nullptr);
  vkFreeMemory(vk, dummyBufferMemory, nullptr);
  vkDestroyCommandPool(vk, immediatePool, nullptr);
  vkDestroySemaphore(vk, timeline, nullptr);
  vkDestroyDevice(vk, nullptr);
}

// Tries the wanted flags, then the fallback, and returns the first memory type that typeBits
// allows and whose flags include them all. For example, typeBits 0b0110 with only type 2
// device-local gives 2 when wanted is device-local. A fallback of 0 matches any allowed type, and
// 0 is returned when nothing matches.
uint32_t Device::memoryType(uint32_t typeBits, VkMemoryPropertyFlags wanted, VkMemoryPropertyFlags fallback) const {
  for (VkMemoryPropertyFlags flags : {wanted, fallback})
    for (uint32_t i = 0; i < memory.memoryTypeCount; ++i)
      if ((typeBits & (1u << i)) && (memory.memoryTypes[i].propertyFlags & flags) == flags) return i;
  return 0;
}

// Returns a primary buffer already in the recording state, or VK_NULL_HANDLE if allocation fails.
// The caller must pass it to endImmediate, which submits and frees it.
VkCommandBuffer Device::beginImmediate() {
  VkCommandBufferAllocateInfo info = vkStruct<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
  info.commandPool = immediatePool;
  info.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  info.commandBufferCount = 1;
  VkCommandBuffer cb = VK_NULL_HANDLE;
  if (!vkOk(vkAllocateCommandBuffers(vk, &info, &cb), "vkAllocateCommandBuffers")) return VK_NULL_HANDLE;
  VkCommandBufferBeginInfo begin = vkStruct<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  vkBeginCommandBuffer(cb, &begin);
  return cb;
}

// Submits the buffer, after any pending init buffer that submit puts first, and blocks until that
// serial finishes. The buffer is freed even if submission failed.
void Device::endImmediate(VkCommandBuffer cb) {
  vkEndCommandBuffer(cb);
  if (submit({cb}, {}, {})) waitSerial(submitted);
  vkFreeCommandBuffers(vk, immediatePool, 1, &cb);
}

// Opens one shared init buffer on first use. Every call before the next submit returns that same
// buffer, and submit ends it and runs it ahead of that submission's own buffers.
VkCommandBuffer Device::initCommands() {
  if (!pendingInit) pendingInit = beginImmediate();
  return pendingInit;
}

// Reads the timeline counter. If the query fails, value stays 0, which counts as nothing finished.
uint64_t Device::completedSerial() {
  uint64_t value = 0;
  vkGetSemaphoreCounterValue(vk, timeline, &value);
  return value;
}

// Blocks with no timeout until the timeline reaches serial.
void Device::waitSerial(uint64_t serial) {
  VkSemaphoreWaitInfo info = vkStruct<VkSemaphoreWaitInfo>(VK_STRUCTURE_TYPE_SEMAPHORE_WAIT_INFO);
  info.semaphoreCount = 1;
  info.pSemaphores = &timeline;
  info.pValues = &serial;
  vkOk(vkWaitSemaphores(vk, &info, UINT64_MAX), "vkWaitSemaphores");
}

// Sends one VkSubmitInfo2 whose signals include the timeline at submitted + 1. For example, with
// submitted 7 this signals 8, and on success submitted becomes 8, the serial waitSerial and
// collect compare against. waits and signals are taken by value, so adding the timeline signal
// leaves the caller's vectors untouched.
bool Device::submit(const std::vector<VkCommandBuffer>& cbs, std::vector<VkSemaphoreSubmitInfo> waits,
                    std::vector<VkSemaphoreSubmitInfo> signals) {
  std::vector<VkCommandBufferSubmitInfo> cbInfos;
  // The handle is kept locally and the member cleared, so initCommands opens a fresh buffer for
  // the next submission.
  VkCommandBuffer init = pendingInit;
  if (init) {
    // Layout changes of textures made since the last submission go first.
    vkEndCommandBuffer(init);
    VkCommandBufferSubmitInfo ci = vkStruct<VkCommandBufferSubmitInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_SUBMIT_INFO);
    ci.commandBuffer = init;
    cbInfos.push_back(ci);
    pendingInit = VK_NULL_HANDLE;
  }
  for (VkCommandBuffer cb : cbs) {
    VkCommandBufferSubmitInfo ci = vkStruct<VkCommandBufferSubmitInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_SUBMIT_INFO);
    ci.commandBuffer = cb;
    cbInfos.push_back(ci);
  }
  VkSemaphoreSubmitInfo own = vkStruct<VkSemaphoreSubmitInfo>(VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO);
  own.semaphore = timeline;
  own.value = submitted + 1;
  own.stageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
  signals.push_back(own);
  VkSubmitInfo2 info = vkStruct<VkSubmitInfo2>(VK_STRUCTURE_TYPE_SUBMIT_INFO_2);
  info.waitSemaphoreInfoCount = uint32_t(waits.size());
  info.pWaitSemaphoreInfos = waits.data();
  info.commandBufferInfoCount = uint32_t(cbInfos.size());
  info.pCommandBufferInfos = cbInfos.data();
  info.signalSemaphoreInfoCount = uint32_t(signals.size());
  info.pSignalSemaphoreInfos = signals.data();
  bool ok = vkOk(vkQueueSubmit2(queue, 1, &info, VK_NULL_HANDLE), "vkQueueSubmit2");
  // The counter advances only on success, so a failed submit's number is used again by the next
  // one.
  if (ok) ++submitted;
  // The init buffer is queued even on failure. Since pendingInit is now null, destroyLater tags it
  // with submitted, which after success is this submission's serial.
  if (init) {
    Doomed d;
    d.immediate = init;
    destroyLater(d);
  }
  if (!ok) return false;
  // Frees queued objects the GPU has finished with. Descriptor trackers are retired only when the
  // descriptor rules are being checked.
  collect(false);
  if (rules) retireUses();
  return true;
}

// Queues objects to destroy once the GPU passes the serial of the last submission that could use
// them.
void Device::destroyLater(const Doomed& d) {
  doomed.push_back(d);
  // Commands waiting for the next submission may still name the object.
  doomed.back().serial = submitted + (pendingInit ? 1 : 0);
}

// Destroys each queued object whose serial the GPU has reached, or every one when all is set.
// Entries still pending are compacted to the front in their original order. Each Doomed entry may
// carry several handles; command buffers go back to immediatePool and sets to the pool recorded
// with them.
void Device::collect(bool all) {
  uint64_t done = all ? UINT64_MAX : completedSerial();
  size_t kept = 0;
  for (size_t i = 0; i < doomed.size(); ++i) {
    Doomed& d = doomed[i];
    // A serial above done means a submission that may still use the object is running, so the
    // entry is kept.
    if (d.serial > done) {
      doomed[kept++] = d;
      continue;
    }
    if (d.view) vkDestroyImageView(vk, d.view, nullptr);
    if (d.image) vkDestroyImage(vk, d.image, nullptr);
    if (d.buffer) vkDestroyBuffer(vk, d.buffer, nullptr);
    if (d.memory) vkFreeMemory(vk, d.memory, nullptr);
    if (d.semaphore) vkDestroySemaphore(vk, d.semaphore, nullptr);
    if (d.pipeline) vkDestroyPipeline(vk, d.pipeline, nullptr);
    if (d.pipelineLayout) vkDestroyPipelineLayout(vk, d.pipelineLayout, nullptr);
    if (d.setLayout) vkDestroyDescriptorSetLayout(vk, d.setLayout, nullptr);
    if (d.pool) vkDestroyCommandPool(vk, d.pool, nullptr);
    if (d.immediate) vkFreeCommandBuffers(vk, immediatePool, 1, &d.immediate);
    if (d.set) vkFreeDescriptorSets(vk, d.setPool, 1, &d.set);
  }
  doomed.resize(kept);
}

// Hands out fake GPU virtual addresses by bumping a counter, starting each resource on a 64 KiB
// boundary. For example, nextAddress 0x10000 and size 300 return 0x10000 and move nextAddress to
// 0x20000. Size 0 still takes one byte, so the next resource gets a different base.
uint64_t Device::assignAddress(Resource* resource, uint64_t size) {
  uint64_t base = nextAddress;
  nextAddress = alignUp(base + (size ? size : 1), 0x10000);
  addresses[base] = {resource, size};
  return base;
}

void Device::forgetAddress(uint64_t address) { addresses.erase(address); }

// upper_bound finds the first base above address; stepping back gives the only range that can
// contain it. With a range at 0x10000 of size 300, address 0x10100 resolves at offset 256, while
// 0x1012C (offset 300) does not. A size-0 range never resolves, and *offset is written only on a
// hit.
Resource* Device::resolveAddress(uint64_t address, uint64_t* offset) {
  auto it = addresses.upper_bound(address);
  if (it == addresses.begin()) return nullptr;
  --it;
  if (address - it->first >= it->second.second) return nullptr;
  *offset = address - it->first;
  return it->second.first;
}

// ---- constant-block sets ----

VkDescriptorSetLayout Device::cbvSetLayout(VkShaderStageFlags stage) {
  // Two layouts are cached: slot 0 for a vertex-only stage mask and slot 1 for every other mask.
  // Each is created on first request and holds one dynamic uniform buffer at kCbvBinding.
  VkDescriptorSetLayout& layout = cbvLayouts[stage == VK_SHADER_STAGE_VERTEX_BIT ? 0 : 1];
  if (layout) return layout;
  VkDescriptorSetLayoutBinding binding{kCbvBinding, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, 1, stage, nullptr};
  VkDescriptorSetLayoutCreateInfo info = vkStruct<VkDescriptorSetLayoutCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO);
  info.bindingCount = 1;
  info.pBindings = &binding;
  vkOk(vkCreateDescriptorSetLayout(vk, &info, nullptr, &layout), "vkCreateDescriptorSetLayout");
  return layout;
}

// Allocates from the newest pool only, and when that pool is full or fragmented adds a new 256-set
// pool and tries once more. The set points at the buffer from offset 0 with the given range; the
// real offset is supplied as a dynamic offset at bind time. *pool tells the caller which pool to
// free the set to.
VkDescriptorSet Device::newCbvSet(VkShaderStageFlags stage, VkBuffer buffer, uint64_t range, VkDescriptorPool* pool) {
  VkDescriptorSetLayout layout = cbvSetLayout(stage);
  if (!layout) return VK_NULL_HANDLE;
  VkDescriptorSetAllocateInfo alloc = vkStruct<VkDescriptorSetAllocateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO);
  alloc.descriptorSetCount = 1;
  alloc.pSetLayouts = &layout;
  VkDescriptorSet set = VK_NULL_HANDLE;
  // Starting at out-of-pool memory sends the very first call, with no pools yet, straight into
  // pool creation.
  VkResult r = VK_ERROR_OUT_OF_POOL_MEMORY;
  if (!setPools.empty()) {
    alloc.descriptorPool = setPools.back();
    r = vkAllocateDescriptorSets(vk, &alloc, &set);
  }
  if (r == VK_ERROR_OUT_OF_POOL_MEMORY || r == VK_ERROR_FRAGMENTED_POOL) {
    const uint32_t kSetsPerPool = 256;
    VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, kSetsPerPool};
    VkDescriptorPoolCreateInfo info = vkStruct<VkDescriptorPoolCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO);
    info.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
    info.maxSets = kSetsPerPool;
    info.poolSizeCount = 1;
    info.pPoolSizes = &size;
    VkDescriptorPool added = VK_NULL_HANDLE;
    if (!vkOk(vkCreateDescriptorPool(vk, &info, nullptr, &added), "vkCreateDescriptorPool")) return VK_NULL_HANDLE;
    setPools.push_back(added);
    alloc.descriptorPool = added;
    r = vkAllocateDescriptorSets(vk, &alloc, &set);
  }
  if (!vkOk(r, "vkAllocateDescriptorSets")) return VK_NULL_HANDLE;
  VkDescriptorBufferInfo bufferInfo{buffer, 0, range};
  VkWriteDescriptorSet write = vkStruct<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
  write.dstSet = set;
  write.dstBinding = kCbvBinding;
  write.descriptorCount = 1;
  write.descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC;
  write.pBufferInfo = &bufferInfo;
  vkUpdateDescriptorSets(vk, 1, &write, 0, nullptr);
  *pool = alloc.descriptorPool;
  return set;
}

// One shared set per stage slot, over the 256-byte dummy buffer. It is created once and freed only
// when the pools are destroyed, so its pool is not kept.
VkDescriptorSet Device::dummyCbvSet(VkShaderStageFlags stage) {
  VkDescriptorSet& set = dummyCbvSets[stage == VK_SHADER_STAGE_VERTEX_BIT ? 0 : 1];
  VkDescriptorPool pool = VK_NULL_HANDLE;
  if (!set) set = newCbvSet(stage, dummyBuffer, 256, &pool);
  return set;
}

// ---- descriptor rules ----

void Device::writeDescriptor(Descriptor* d, const Descriptor& value, const char* call) {
  // users counts recorded lists that read this record and have not finished executing. It is
  // refreshed by retiring finished lists before reporting, so a list that has just completed does
  // not trigger the rule.
  uint32_t users = d->users;
  if (users && rules) {
    retireUses();
    users = d->users;
    if (users)
      reportRule("%s: the descriptor at 0x%llx is used by a recorded list that has not finished executing; "
                 "D3D12 reads descriptors when the list runs, so it must not change before then",
                 call, (unsigned long long)d);
  }
  *d = value;
  // The whole record is overwritten, but the use count belongs to the slot, not to the copied
  // value. A slot with 2 users keeps 2 even when the source record had 0.
  d->users = users;
}

// The new tracker is owned by the uses list. It is deleted by endUse, by retireUses or by the
// destructor.
DescriptorUse* Device::beginUse() {
  DescriptorUse* use = new DescriptorUse();
  uses.push_back(use);
  return use;
}

namespace {
// Drops the users count of each recorded descriptor once per counted run. The counted flag keeps a
// second call from decrementing twice.
void uncount(DescriptorUse* use) {
  if (!use->counted) return;
  for (Descriptor* d : use->records) --d->users;
  use->counted = false;
}
} // namespace

// A tracker that never ran has serial 0, which is never above the completed serial, so it is
// deleted at once. One still executing stays in running and is deleted by retireUses now that held
// is false.
void Device::endUse(DescriptorUse* use) {
  use->held = false;
  if (use->serial > completedSerial()) return;  // retireUses lets it go when its execution ends
  uncount(use);
  uses.erase(std::find(uses.begin(), uses.end(), use));
  running.erase(std::remove(running.begin(), running.end(), use), running.end());
  delete use;
}

// Each run period counts its records once. Running again before retirement only moves the serial
// forward, so the latest submission decides when the counts drop. The tracker joins running at
// most once.
void Device::executed(DescriptorUse* use, uint64_t serial) {
  if (!use->counted) {  // run again after an earlier run finished
    for (Descriptor* d : use->records) ++d->users;
    use->counted = true;
  }
  use->serial = serial;
  if (std::find(running.begin(), running.end(), use) == running.end()) running.push_back(use);
}

// Keeps unfinished trackers in running, compacted in order, and uncounts finished ones. Finished
// trackers still held by their owner stay in uses uncounted until executed counts them again.
void Device::retireUses() {
  if (running.empty()) return;
  uint64_t done = completedSerial();
  size_t kept = 0;
  for (DescriptorUse* use : running) {
    if (use->serial > done) {
      running[kept++] = use;
      continue;
    }
    uncount(use);
    if (!use->held) {
      uses.erase(std::find(uses.begin(), uses.end(), use));
      delete use;
    }
  }
  running.resize(kept);
}

// Strips pointers into [first, first + count) from every tracker so that later uncounting never
// touches freed heap memory. Retiring first ensures only trackers still executing stay counted, so
// the live check below reflects work in flight. For example, a released 10-record heap at p whose
// record p+3 sits in an executing list triggers the report.
void Device::forgetRecords(const Descriptor* first, uint32_t count) {
  if (uses.empty()) return;
  retireUses();
  const Descriptor* end = first + count;
  bool live = false;
  for (DescriptorUse* use : uses) {
    size_t kept = 0;
    for (Descriptor* d : use->records)
      if (d < first || d >= end)
        use->records[kept++] = d;
      else
        live = live || (use->counted && use->serial);  // executing still (retired ones are uncounted)
    use->records.resize(kept);
  }
  if (live) reportRule("a descriptor heap was released while a list that uses it has not finished executing");
}

// ---- object creation ----

HRESULT Device::CreateCommandQueue(const D3D12_COMMAND_QUEUE_DESC* desc, REFIID riid, void** out) {
  // Only direct queues are accepted; any other type fails with E_INVALIDARG after a report.
  if (!desc) return E_INVALIDARG;
  if (desc->Type != D3D12_COMMAND_LIST_TYPE_DIRECT) {
    report("CreateCommandQueue: only direct queues are supported");
    return E_INVALIDARG;
  }
  return handOut(newCommandQueue(this, *desc), riid, out);
}

HRESULT Device::CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE type, REFIID riid, void** out) {
  if (type != D3D12_COMMAND_LIST_TYPE_DIRECT) {
    report("CreateCommandAllocator: only direct allocators are supported");
    return E_INVALIDARG;
  }
  // A failed init is released rather than deleted, since the object is reference counted, and is
  // reported as E_OUTOFMEMORY.
  CommandAllocator* allocator = new CommandAllocator(this);
  if (!allocator->init()) {
    allocator->Release();
    return E_OUTOFMEMORY;
  }
  return handOut(allocator, riid, out);
}

HRESULT Device::CreateCommandList(UINT, D3D12_COMMAND_LIST_TYPE type, ID3D12CommandAllocator* allocator,
                                  ID3D12PipelineState* state, REFIID riid, void** out) {
  if (type != D3D12_COMMAND_LIST_TYPE_DIRECT || !allocator) {
    report("CreateCommandList: needs a direct list and an allocator");
    return E_INVALIDARG;
  }
  // Resetting with the given allocator and state leaves the new list open for recording, as D3D12
  // returns lists from creation.
  ID3D12GraphicsCommandList* list = newCommandList(this);
  HRESULT hr = list->Reset(allocator, state);
  if (FAILED(hr)) {
    list->Release();
    return hr;
  }
  return handOut(list, riid, out);
}

HRESULT Device::CreateDescriptorHeap(const D3D12_DESCRIPTOR_HEAP_DESC* desc, REFIID riid, void** out) {
  // A heap must hold at least one descriptor.
  if (!desc || desc->NumDescriptors == 0) return E_INVALIDARG;
  return handOut(new DescriptorHeap(this, *desc), riid, out);
}

// The node mask is ignored; init parses the serialized root signature blob and returns its error
// unchanged.
HRESULT Device::CreateRootSignature(UINT, const void* blob, SIZE_T size, REFIID riid, void** out) {
  RootSignature* signature = new RootSignature(this);
  HRESULT hr = signature->init(blob, size);
  if (FAILED(hr)) {
    signature->Release();
    return hr;
  }
  return handOut(signature, riid, out);
}

HRESULT Device::CreateGraphicsPipelineState(const D3D12_GRAPHICS_PIPELINE_STATE_DESC* desc, REFIID riid,
                                            void** out) {
  if (!desc) return E_INVALIDARG;
  PipelineState* state = new PipelineState(this);
  HRESULT hr = state->init(*desc);
  if (FAILED(hr)) {
    state->Release();
    return hr;
  }
  return handOut(state, riid, out);
}

HRESULT Device::CreateCommittedResource(const D3D12_HEAP_PROPERTIES* heapProps, D3D12_HEAP_FLAGS flags,
                                        const D3D12_RESOURCE_DESC* desc, D3D12_RESOURCE_STATES state,
                                        const D3D12_CLEAR_VALUE*, REFIID riid, void** out) {
  // The optimized clear value is ignored; all other checks happen in Resource::init.
  if (!heapProps || !desc) return E_INVALIDARG;
  Resource* resource = new Resource(this);
  HRESULT hr = resource->init(*heapProps, flags, *desc, state);
  if (FAILED(hr)) {
    resource->Release();
    return hr;
  }
  return handOut(resource, riid, out);
}

HRESULT Device::CreateFence(UINT64 initial, D3D12_FENCE_FLAGS, REFIID riid, void** out) {
  // Fence flags are ignored.
  Fence* fence = new Fence(this);
  if (!fence->init(initial)) {
    fence->Release();
    return E_OUTOFMEMORY;
  }
  return handOut(fence, riid, out);
}

// ---- views and samplers ----

namespace {
// A CPU descriptor handle's ptr is the address of a Descriptor record inside heap memory, so a
// null handle gives null.
Descriptor* record(D3D12_CPU_DESCRIPTOR_HANDLE handle) { return reinterpret_cast<Descriptor*>(handle.ptr); }

// A view built in `value` and written to its record when the call returns, on every path.
struct DescriptorWrite {
  // The value starts default-constructed, so an early return after an error stores an empty
  // descriptor, clearing whatever the slot held before.
  DescriptorWrite(Device* device, Descriptor* dest, const char* call) : device(device), dest(dest), call(call) {}
  ~DescriptorWrite() { device->writeDescriptor(dest, value, call); }
  Device* device;
  Descriptor* dest;
  const char* call;
  Descriptor value;
};
} // namespace

void Device::CreateConstantBufferView(const D3D12_CONSTANT_BUFFER_VIEW_DESC* desc, D3D12_CPU_DESCRIPTOR_HANDLE dest) {
  // A null desc leaves value empty, as does an address outside any buffer, so a null descriptor is
  // written either way.
  if (!record(dest)) return;
  Descriptor value;
  uint64_t offset = 0;
  Resource* resource = desc ? resolveAddress(desc->BufferLocation, &offset) : nullptr;
  if (desc && (!resource || !resource->isBuffer())) {
    report("CreateConstantBufferView: address 0x%llx is not in a buffer", (unsigned long long)desc->BufferLocation);
    resource = nullptr;
  }
  if (resource) {
    value.kind = Descriptor::CBV;
    value.resource = resource;
    value.buffer = resource->buffer;
    value.offset = offset;
    value.range = desc->SizeInBytes;
    // The range is clamped to the buffer's end: width 1024, offset 768 and SizeInBytes 512 give
    // range 256.
    if (offset + value.range > resource->desc.Width) value.range = resource->desc.Width - offset;
  }
  writeDescriptor(record(dest), value, "CreateConstantBufferView");
}

void Device::CreateShaderResourceView(ID3D12Resource* res, const D3D12_SHADER_RESOURCE_VIEW_DESC* desc,
                                      D3D12_CPU_DESCRIPTOR_HANDLE dest) {
  if (!record(dest)) return;
  DescriptorWrite write(this, record(dest), "CreateShaderResourceView");
  Descriptor* d = &write.value;
  Resource* resource = static_cast<Resource*>(res);
  if (!resource) return;
  if (resource->isBuffer()) {
    report("CreateShaderResourceView: buffer views are not supported");
    return;
  }
  VkFormat format = resource->format;
  // With no desc the view covers every mip in the resource's own format.
  uint32_t baseMip = 0, count = resource->desc.MipLevels;
  if (desc) {
    if (desc->ViewDimension != D3D12_SRV_DIMENSION_TEXTURE2D) {
      report("CreateShaderResourceView: only 2D texture views are supported");
      return;
    }
    // Depth textures keep their resource format; the requested format is used only for other
    // textures.
    if (desc->Format != DXGI_FORMAT_UNKNOWN && !(resource->aspect & VK_IMAGE_ASPECT_DEPTH_BIT))
      format = vkFormat(desc->Format);
    baseMip = desc->Texture2D.MostDetailedMip;
    // MipLevels of -1 means the rest of the chain. With 5 mips and base 2 that gives 3, while base
    // 2 with count 4 reaches 6 and is rejected below.
    count = desc->Texture2D.MipLevels == UINT(-1) ? resource->desc.MipLevels - baseMip : desc->Texture2D.MipLevels;
    if (baseMip >= resource->desc.MipLevels || count == 0 || baseMip + count > resource->desc.MipLevels) {
      report("CreateShaderResourceView: mips %u+%u outside the texture", baseMip, count);
      return;
    }
  }
  // An unconvertible format leaves the slot empty, with no report.
  if (format == VK_FORMAT_UNDEFINED) return;
  d->kind = Descriptor::SRV;
  d->resource = resource;
  d->format = resource->viewFormat(format);
  d->view = resource->view(format, baseMip, count);
  d->aspect = resource->aspect;
}

void Device::CreateRenderTargetView(ID3D12Resource* res, const D3D12_RENDER_TARGET_VIEW_DESC* desc,
                                    D3D12_CPU_DESCRIPTOR_HANDLE dest) {
  if (!record(dest)) return;
  DescriptorWrite write(this, record(dest), "CreateRenderTargetView");
  Descriptor* d = &write.value;
  Resource* resource = static_cast<Resource*>(res);
  if (!resource || resource->isBuffer()) return;
  VkFormat format = resource->format;
  uint32_t mip = 0;
  if (desc) {
    if (desc->ViewDimension != D3D12_RTV_DIMENSION_TEXTURE2D) {
      report("CreateRenderTargetView: only 2D texture views are supported");
      return;
    }
    if (desc->Format != DXGI_FORMAT_UNKNOWN) format = vkFormat(desc->Format);
    mip = desc->Texture2D.MipSlice;
  }
  // An out-of-range mip or unknown format clears the slot silently. The view is always one mip
  // with colour aspect, and its size is that mip's size.
  if (mip >= resource->desc.MipLevels || format == VK_FORMAT_UNDEFINED) return;
  d->kind = Descriptor::RTV;
  d->resource = resource;
  d->format = resource->viewFormat(format);
  d->view = resource->view(format, mip, 1);
  d->aspect = VK_IMAGE_ASPECT_COLOR_BIT;
  d->width = mipSize(resource->desc.Width, mip);
  d->height = mipSize(resource->desc.Height, mip);
}

void Device::CreateDepthStencilView(ID3D12Resource* res, const D3D12_DEPTH_STENCIL_VIEW_DESC* desc,
                                    D3D12_CPU_DESCRIPTOR_HANDLE dest) {
  if (!record(dest)) return;
  DescriptorWrite write(this, record(dest), "CreateDepthStencilView");
  Descriptor* d = &write.value;
  Resource* resource = static_cast<Resource*>(res);
  // Only textures with a depth aspect can be depth-stencil targets. The view always uses the
  // resource's own format and aspect, so desc->Format plays no part.
  if (!resource || resource->isBuffer() || !(resource->aspect & VK_IMAGE_ASPECT_DEPTH_BIT)) {
    report("CreateDepthStencilView: the resource is not a depth texture");
    return;
  }
  uint32_t mip = 0;
  if (desc) {
    if (desc->ViewDimension != D3D12_DSV_DIMENSION_TEXTURE2D) {
      report("CreateDepthStencilView: only 2D texture views are supported");
      return;
    }
    mip = desc->Texture2D.MipSlice;
  }
  if (mip >= resource->desc.MipLevels) return;
  d->kind = Descriptor::DSV;
  d->resource = resource;
  d->format = resource->format;
  d->view = resource->view(resource->format, mip, 1);
  d->aspect = resource->aspect;
  d->width = mipSize(resource->desc.Width, mip);
  d->height = mipSize(resource->desc.Height, mip);
}

namespace {
// WRAP and any unlisted mode become repeat.
VkSamplerAddressMode addressMode(D3D12_TEXTURE_ADDRESS_MODE mode) {
  switch (mode) {
  case D3D12_TEXTURE_ADDRESS_MODE_MIRROR: return VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT;
  case D3D12_TEXTURE_ADDRESS_MODE_CLAMP: return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
  case D3D12_TEXTURE_ADDRESS_MODE_BORDER: return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER;
  case D3D12_TEXTURE_ADDRESS_MODE_MIRROR_ONCE: return VK_SAMPLER_ADDRESS_MODE_MIRROR_CLAMP_TO_EDGE;
  default: return VK_SAMPLER_ADDRESS_MODE_REPEAT;
  }
}

// Vulkan has only a few fixed border colours: pick the nearest of them.
VkBorderColor borderColor(const FLOAT c[4]) {
  // For example, alpha 0.3 gives transparent black whatever the colour, (1,1,0,1) sums to 2 and
  // gives opaque white, and (0.2,0.2,0.2,1) gives opaque black.
  if (c[3] < 0.5f) return VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK;
  if (c[0] + c[1] + c[2] > 1.5f) return VK_BORDER_COLOR_FLOAT_OPAQUE_WHITE;
  return VK_BORDER_COLOR_FLOAT_OPAQUE_BLACK;
}
} // namespace

// Returns a cached sampler when an earlier desc matches byte for byte. Descs that differ only in
// fields Vulkan ignores therefore still get separate samplers. Every sampler is owned by the
// device and destroyed with it, so descriptors hold the handle without owning it.
VkSampler Device::sampler(const D3D12_SAMPLER_DESC& desc) {
  for (auto& s : samplers)
    if (std::memcmp(&s.first, &desc, sizeof desc) == 0) return s.second;
  VkSamplerCreateInfo info = vkStruct<VkSamplerCreateInfo>(VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO);
  // D3D12 filter bits: mip linear 0x1, mag linear 0x4, min linear 0x10, anisotropic 0x40, comparison 0x80.
  UINT filter = UINT(desc.Filter);
  // For example, MIN_MAG_LINEAR_MIP_POINT is 0x14: min and mag linear, mip nearest.
  info.mipmapMode = (filter & 0x1) ? VK_SAMPLER_MIPMAP_MODE_LINEAR : VK_SAMPLER_MIPMAP_MODE_NEAREST;
  info.magFilter = (filter & 0x4) ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
  info.minFilter = (filter & 0x10) ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
  info.addressModeU = addressMode(desc.AddressU);
  info.addressModeV = addressMode(desc.AddressV);
  info.addressModeW = addressMode(desc.AddressW);
  info.mipLodBias = desc.MipLODBias;
  VkPhysicalDeviceFeatures features;
  vkGetPhysicalDeviceFeatures(physical, &features);
  // Anisotropy is enabled only when the hardware supports it; it then forces linear filtering
  // everywhere, and a MaxAnisotropy of 0 becomes 1.
  if ((filter & 0x40) && features.samplerAnisotropy) {
    info.anisotropyEnable = VK_TRUE;
    info.maxAnisotropy = float(desc.MaxAnisotropy ? desc.MaxAnisotropy : 1);
    info.minFilter = info.magFilter = VK_FILTER_LINEAR;
    info.mipmapMode = VK_SAMPLER_MIPMAP_MODE_LINEAR;
  }
  if (filter & 0x80) {
    info.compareEnable = VK_TRUE;
    // D3D12 comparison functions run in the same order as Vulkan's but start at 1, so LESS_EQUAL
    // (4) becomes 3, VK_COMPARE_OP_LESS_OR_EQUAL. A value of 0 becomes NEVER.
    info.compareOp = desc.ComparisonFunc ? VkCompareOp(int(desc.ComparisonFunc) - 1) : VK_COMPARE_OP_NEVER;
  }
  info.minLod = desc.MinLOD;
  // MaxLOD values at or above VK_LOD_CLAMP_NONE, such as D3D12_FLOAT32_MAX, are clamped to it.
  info.maxLod = desc.MaxLOD < VK_LOD_CLAMP_NONE ? desc.MaxLOD : VK_LOD_CLAMP_NONE;
  info.borderColor = borderColor(desc.BorderColor);
  VkSampler result = VK_NULL_HANDLE;
  if (!vkOk(vkCreateSampler(vk, &info, nullptr, &result), "vkCreateSampler")) return VK_NULL_HANDLE;
  // Only created samplers are cached, so a failed creation is retried on the next request.
  samplers.push_back({desc, result});
  return result;
}

void Device::CreateSampler(const D3D12_SAMPLER_DESC* desc, D3D12_CPU_DESCRIPTOR_HANDLE dest) {
  if (!record(dest)) return;
  DescriptorWrite write(this, record(dest), "CreateSampler");
  Descriptor* d = &write.value;
  // A null desc clears the slot.
  if (!desc) return;
  d->kind = Descriptor::SAMPLER;
  d->sampler = sampler(*desc);
}

void Device::CopyDescriptorsSimple(UINT count, D3D12_CPU_DESCRIPTOR_HANDLE dest, D3D12_CPU_DESCRIPTOR_HANDLE src,
                                   D3D12_DESCRIPTOR_HEAP_TYPE) {
  Descriptor* to = record(dest);
  const Descriptor* from = record(src);
  // Each record goes through writeDescriptor, so slot use counts are kept and the descriptor rules
  // are checked per record.
  if (!to || !from || count == 0) return;
  // Overlapping ranges copy as memmove would: from the far end when moving up.
  if (to > from && to < from + count)
    for (UINT i = count; i-- > 0;) writeDescriptor(&to[i], from[i], "CopyDescriptorsSimple");
  else
    for (UINT i = 0; i < count; ++i) writeDescriptor(&to[i], from[i], "CopyDescriptorsSimple");
}

void Device::CopyDescriptors(UINT destRanges, const D3D12_CPU_DESCRIPTOR_HANDLE* destStarts, const UINT* destSizes,
                             UINT srcRanges, const D3D12_CPU_DESCRIPTOR_HANDLE* srcStarts, const UINT* srcSizes,
                             D3D12_DESCRIPTOR_HEAP_TYPE) {
  // Walks the source ranges as one flat sequence and moves to the next destination range as each
  // one fills; null size arrays mean ranges of one record. With sources {3} and destinations
  // {1,2}, source 0 goes to dest 0[0], and sources 1 and 2 go to dest 1[0] and dest 1[1]. Copying
  // stops when the destinations run out, and size-0 destination ranges are skipped.
  UINT di = 0, dOff = 0;
  for (UINT si = 0; si < srcRanges; ++si) {
    UINT srcCount = srcSizes ? srcSizes[si] : 1;
    for (UINT s = 0; s < srcCount; ++s) {
      while (di < destRanges && dOff >= (destSizes ? destSizes[di] : 1)) {
        ++di;
        dOff = 0;
      }
      if (di >= destRanges) return;
      writeDescriptor(&record(destStarts[di])[dOff++], record(srcStarts[si])[s], "CopyDescriptors");
    }
  }
}

// ---- footprints ----

void Device::GetCopyableFootprints(const D3D12_RESOURCE_DESC* desc, UINT first, UINT count, UINT64 baseOffset,
                                   D3D12_PLACED_SUBRESOURCE_FOOTPRINT* layouts, UINT* numRows, UINT64* rowSizes,
                                   UINT64* totalBytes) {
  if (!desc) return;
  const FormatInfo* format = formatInfo(desc->Format);
  // MipLevels 0 means the full chain. A 3D texture has one array layer, and its depth shrinks per
  // mip.
  UINT mips = desc->MipLevels ? desc->MipLevels : fullMipCount(desc->Width, desc->Height);
  UINT layers = desc->Dimension == D3D12_RESOURCE_DIMENSION_TEXTURE3D ? 1 : desc->DepthOrArraySize;
  bool buffer = desc->Dimension == D3D12_RESOURCE_DIMENSION_BUFFER;
  // A buffer has at most one subresource, at index 0. A texture needs a known format and a range
  // inside mips × layers: with 3 mips and 2 layers, first 4 with count 3 reaches 7 > 6 and is
  // rejected.
  bool valid = buffer ? (count <= 1 && first == 0) : (format && first + count <= mips * layers);
  if (!valid) {
    // As D3D12 does for an impossible request: every output set to all ones.
    for (UINT i = 0; i < count; ++i) {
      if (layouts) std::memset(&layouts[i], 0xff, sizeof layouts[i]);
      if (numRows) numRows[i] = UINT(-1);
      if (rowSizes) rowSizes[i] = UINT64(-1);
    }
    if (totalBytes) *totalBytes = UINT64(-1);
    return;
  }
  if (buffer) {
    if (count == 1) {
      if (layouts) {
        layouts[0].Offset = baseOffset;
        layouts[0].Footprint = {DXGI_FORMAT_UNKNOWN, UINT(desc->Width), 1, 1,
                                UINT(alignUp(desc->Width, D3D12_TEXTURE_DATA_PITCH_ALIGNMENT))};
      }
      if (numRows) numRows[0] = 1;
      if (rowSizes) rowSizes[0] = desc->Width;
    }
    // A buffer's total is its width, or 0 when no subresource was asked for.
    if (totalBytes) *totalBytes = count ? desc->Width : 0;
    return;
  }
  UINT64 offset = 0, total = 0;
  for (UINT i = 0; i < count; ++i) {
    // Subresource index is mip + layer × mips, so sub % mips gives the mip; layers only move the
    // offset.
    UINT sub = first + i, mip = sub % mips;
    UINT width = mipSize(desc->Width, mip), height = mipSize(desc->Height, mip);
    UINT depth = desc->Dimension == D3D12_RESOURCE_DIMENSION_TEXTURE3D ? mipSize(desc->DepthOrArraySize, mip) : 1;
    UINT64 rowSize = UINT64(width) * format->bytes;
    UINT64 pitch = alignUp(rowSize, D3D12_TEXTURE_DATA_PITCH_ALIGNMENT);
    // Each subresource starts on the 512-byte placement alignment, and rows use the 256-byte pitch
    // alignment. For 256×256 RGBA8, mip 0 has row 1024 and pitch 1024 at offset 0. Mip 1 (128×128)
    // follows at offset 262144 with row and pitch 512.
    offset = alignUp(offset, D3D12_TEXTURE_DATA_PLACEMENT_ALIGNMENT);
    if (layouts) {
      layouts[i].Offset = baseOffset + offset;
      layouts[i].Footprint = {desc->Format, width, height, depth, UINT(pitch)};
    }
    if (numRows) numRows[i] = height;
    if (rowSizes) rowSizes[i] = rowSize;
    // The total ends at the last row's last byte, not at a padded pitch. In the example above it
    // is 262144 + 512 × 127 + 512 = 327680.
    total = offset + pitch * (UINT64(height) * depth - 1) + rowSize;
    offset += pitch * height * depth;
  }
  if (totalBytes) *totalBytes = total;
}

// ---- what the runtime does not offer ----

HRESULT Device::CreateComputePipelineState(const D3D12_COMPUTE_PIPELINE_STATE_DESC*, REFIID, void** out) {
  // Unsupported methods that have a void** out clear it, raise D3D12RT_NOTIMPL and return
  // E_NOTIMPL, or an empty or failing value where the method returns a struct.
  if (out) *out = nullptr;
  D3D12RT_NOTIMPL("ID3D12Device::CreateComputePipelineState");
  return E_NOTIMPL;
}
HRESULT Device::CheckFeatureSupport(D3D12_FEATURE, void*, UINT) {
  D3D12RT_NOTIMPL("ID3D12Device::CheckFeatureSupport");
  return E_NOTIMPL;
}
void Device::CreateUnorderedAccessView(ID3D12Resource*, ID3D12Resource*, const D3D12_UNORDERED_ACCESS_VIEW_DESC*,
                                       D3D12_CPU_DESCRIPTOR_HANDLE) {
  D3D12RT_NOTIMPL("ID3D12Device::CreateUnorderedAccessView");
}
D3D12_RESOURCE_ALLOCATION_INFO Device::GetResourceAllocationInfo(UINT, UINT, const D3D12_RESOURCE_DESC*) {
  D3D12RT_NOTIMPL("ID3D12Device::GetResourceAllocationInfo");
  // A SizeInBytes of all ones is how D3D12 reports a failed allocation query.
  return D3D12_RESOURCE_ALLOCATION_INFO{UINT64(-1), 0};
}
D3D12_HEAP_PROPERTIES Device::GetCustomHeapProperties(UINT, D3D12_HEAP_TYPE) {
  D3D12RT_NOTIMPL("ID3D12Device::GetCustomHeapProperties");
  return D3D12_HEAP_PROPERTIES{};
}
HRESULT Device::CreateHeap(const D3D12_HEAP_DESC*, REFIID, void** out) {
  if (out) *out = nullptr;
  D3D12RT_NOTIMPL("ID3D12Device::CreateHeap");
  return E_NOTIMPL;
}
HRESULT Device::CreatePlacedResource(ID3D12Heap*, UINT64, const D3D12_RESOURCE_DESC*, D3D12_RESOURCE_STATES,
                                     const D3D12_CLEAR_VALUE*, REFIID, void** out) {
  if (out) *out = nullptr;
  D3D12RT_NOTIMPL("ID3D12Device::CreatePlacedResource");
  return E_NOTIMPL;
}
HRESULT Device::CreateReservedResource(const D3D12_RESOURCE_DESC*, D3D12_RESOURCE_STATES, const D3D12_CLEAR_VALUE*,
                                       REFIID, void** out) {
  if (out) *out = nullptr;
  D3D12RT_NOTIMPL("ID3D12Device::CreateReservedResource");
  return E_NOTIMPL;
}
HRESULT Device::CreateSharedHandle(ID3D12DeviceChild*, const SECURITY_ATTRIBUTES*, DWORD, LPCWSTR, HANDLE*) {
  // The HANDLE* outputs of the shared-handle methods are left untouched.
  D3D12RT_NOTIMPL("ID3D12Device::CreateSharedHandle");
  return E_NOTIMPL;
}
HRESULT Device::OpenSharedHandle(HANDLE, REFIID, void** out) {
  if (out) *out = nullptr;
  D3D12RT_NOTIMPL("ID3D12Device::OpenSharedHandle");
  return E_NOTIMPL;
}
HRESULT Device::OpenSharedHandleByName(LPCWSTR, DWORD, HANDLE*) {
  D3D12RT_NOTIMPL("ID3D12Device::OpenSharedHandleByName");
  return E_NOTIMPL;
}
HRESULT Device::CreateQueryHeap(const D3D12_QUERY_HEAP_DESC*, REFIID, void** out) {
  if (out) *out = nullptr;
  D3D12RT_NOTIMPL("ID3D12Device::CreateQueryHeap");
  return E_NOTIMPL;
}
HRESULT Device::SetStablePowerState(BOOL) {
  D3D12RT_NOTIMPL("ID3D12Device::SetStablePowerState");
  return E_NOTIMPL;
}
HRESULT Device::CreateCommandSignature(const D3D12_COMMAND_SIGNATURE_DESC*, ID3D12RootSignature*, REFIID,
                                       void** out) {
  if (out) *out = nullptr;
  D3D12RT_NOTIMPL("ID3D12Device::CreateCommandSignature");
  return E_NOTIMPL;
}
void Device::GetResourceTiling(ID3D12Resource*, UINT*, D3D12_PACKED_MIP_INFO*, D3D12_TILE_SHAPE*, UINT*, UINT,
                               D3D12_SUBRESOURCE_TILING*) {
  // Returns without writing any of the tiling outputs.
  D3D12RT_NOTIMPL("ID3D12Device::GetResourceTiling");
}

} // namespace d3d12rt

// ---- entry points ----

extern "C" HRESULT WINAPI D3D12CreateDevice(IUnknown* adapter, D3D_FEATURE_LEVEL level, REFIID riid, void** out) {
  (void)adapter;  // every adapter of our DXGI is the one Vulkan device the runtime chose
  // Any feature level up to 12_1 is accepted.
  if (level > D3D_FEATURE_LEVEL_12_1) return E_INVALIDARG;
  // A null out asks only whether a device could be made: S_FALSE when the runtime context exists,
  // E_FAIL when it does not.
  if (!out) return d3d12rt::context() ? S_FALSE : E_FAIL;  // the "could it be made" test
  *out = nullptr;
  d3d12rt::Device* device = new d3d12rt::Device();
  // A failed init is released rather than deleted and reported as E_FAIL.
  if (!device->init()) {
    device->Release();
    return E_FAIL;
  }
  return d3d12rt::handOut(device, riid, out);
}

extern "C" HRESULT WINAPI D3D12GetDebugInterface(REFIID, void** out) {
  // No debug layer is offered; the out pointer is cleared and E_NOINTERFACE is always returned.
  if (out) *out = nullptr;
  return E_NOINTERFACE;
}
