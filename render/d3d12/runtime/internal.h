// internal.h: the runtime's own classes behind the D3D12 interfaces (device, resources, heaps,
// root signatures, pipeline states, allocators, lists, queues, fences, events) and the Vulkan
// context they share. Only the runtime's sources include it.
#pragma once

#include "render/d3d12/runtime/com.h"

#include <vulkan/vulkan.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace d3d12rt {

// ---- Vulkan context (vk_context.cpp) ----
struct Context {
  VkInstance instance = VK_NULL_HANDLE;
  VkDebugUtilsMessengerEXT messenger = VK_NULL_HANDLE;
  VkPhysicalDevice physical = VK_NULL_HANDLE;
  VkPhysicalDeviceProperties properties{};
  bool surfaces = false;  // the instance has the window-system surface extensions
  bool validation = false;
};
// The process-wide instance and the chosen physical device; null (with a message) when there is no
// usable Vulkan 1.3 device.
Context* context();

// Writes "d3d12rt: <call> failed (<code>)" for a failing result; returns whether it succeeded.
bool vkOk(VkResult result, const char* call);
void report(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// A broken D3D12 rule, as D3D12's debug layer would report it: written like report() with "error: "
// before the text, and counted with the validation messages.
void reportRule(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

struct FormatInfo {
  DXGI_FORMAT dxgi;
  VkFormat vk;
  UINT bytes;   // bytes per texel
  bool depth;   // has a depth aspect
  bool integer; // read as unsigned integers
};
const FormatInfo* formatInfo(DXGI_FORMAT format);  // null for formats the runtime does not know
VkFormat vkFormat(DXGI_FORMAT format);             // VK_FORMAT_UNDEFINED when unknown

// A Vulkan structure with its type set and everything else zero.
template <class T>
T vkStruct(VkStructureType type) {
  T value{};
  value.sType = type;
  return value;
}

inline uint64_t alignUp(uint64_t v, uint64_t a) { return (v + a - 1) / a * a; }
inline UINT mipSize(UINT64 size, UINT mip) { UINT64 s = size >> mip; return s ? UINT(s) : 1u; }
UINT fullMipCount(UINT64 width, UINT height);

class Resource;
class RootSignature;
class PipelineState;
class Fence;

// ---- Descriptor records: what a CPU or GPU descriptor handle points at ----
struct Descriptor {
  enum Kind : uint32_t { NONE, CBV, SRV, RTV, DSV, SAMPLER };
  Kind kind = NONE;
  VkFormat format = VK_FORMAT_UNDEFINED;
  uint32_t width = 0, height = 0;  // size of the viewed mip (RTV, DSV)
  Resource* resource = nullptr;
  VkImageView view = VK_NULL_HANDLE;
  VkImageAspectFlags aspect = 0;
  VkBuffer buffer = VK_NULL_HANDLE;
  uint64_t offset = 0, range = 0;
  VkSampler sampler = VK_NULL_HANDLE;
  // Kept by every write (see Device::writeDescriptor): how many unfinished recordings captured this record.
  uint32_t users = 0;
};

// The descriptor records one recording of a list captured in its draws, while D3D12's descriptor rules
// are checked. Alive while its list holds it (until Reset) or while its last execution runs.
struct DescriptorUse {
  std::vector<Descriptor*> records;
  uint64_t serial = 0;             // submission of the last execution; 0 = never executed
  bool counted = false;            // the records' users include this use
  bool held = true;                // its list has not been reset or released yet
};

const uint32_t kMaxRootParameters = 64;

// ---- Device (device.cpp) ----
class Device final : public D3D12Object<Device, ID3D12Device> {
public:
  Device() = default;
  ~Device();
  bool init();

  // ID3D12Device
  UINT STDMETHODCALLTYPE GetNodeCount() override { return 1; }
  HRESULT STDMETHODCALLTYPE CreateCommandQueue(const D3D12_COMMAND_QUEUE_DESC*, REFIID, void**) override;
  HRESULT STDMETHODCALLTYPE CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE, REFIID, void**) override;
  HRESULT STDMETHODCALLTYPE CreateGraphicsPipelineState(const D3D12_GRAPHICS_PIPELINE_STATE_DESC*, REFIID,
                                                        void**) override;
  HRESULT STDMETHODCALLTYPE CreateComputePipelineState(const D3D12_COMPUTE_PIPELINE_STATE_DESC*, REFIID,
                                                       void**) override;
  HRESULT STDMETHODCALLTYPE CreateCommandList(UINT, D3D12_COMMAND_LIST_TYPE, ID3D12CommandAllocator*,
                                              ID3D12PipelineState*, REFIID, void**) override;
  HRESULT STDMETHODCALLTYPE CheckFeatureSupport(D3D12_FEATURE, void*, UINT) override;
  HRESULT STDMETHODCALLTYPE CreateDescriptorHeap(const D3D12_DESCRIPTOR_HEAP_DESC*, REFIID, void**) override;
  UINT STDMETHODCALLTYPE GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE) override {
    return sizeof(Descriptor);
  }
  HRESULT STDMETHODCALLTYPE CreateRootSignature(UINT, const void*, SIZE_T, REFIID, void**) override;
  void STDMETHODCALLTYPE CreateConstantBufferView(const D3D12_CONSTANT_BUFFER_VIEW_DESC*,
                                                  D3D12_CPU_DESCRIPTOR_HANDLE) override;
  void STDMETHODCALLTYPE CreateShaderResourceView(ID3D12Resource*, const D3D12_SHADER_RESOURCE_VIEW_DESC*,
                                                  D3D12_CPU_DESCRIPTOR_HANDLE) override;
  void STDMETHODCALLTYPE CreateUnorderedAccessView(ID3D12Resource*, ID3D12Resource*,
                                                   const D3D12_UNORDERED_ACCESS_VIEW_DESC*,
                                                   D3D12_CPU_DESCRIPTOR_HANDLE) override;
  void STDMETHODCALLTYPE CreateRenderTargetView(ID3D12Resource*, const D3D12_RENDER_TARGET_VIEW_DESC*,
                                                D3D12_CPU_DESCRIPTOR_HANDLE) override;
  void STDMETHODCALLTYPE CreateDepthStencilView(ID3D12Resource*, const D3D12_DEPTH_STENCIL_VIEW_DESC*,
                                                D3D12_CPU_DESCRIPTOR_HANDLE) override;
  void STDMETHODCALLTYPE CreateSampler(const D3D12_SAMPLER_DESC*, D3D12_CPU_DESCRIPTOR_HANDLE) override;
  void STDMETHODCALLTYPE CopyDescriptors(UINT, const D3D12_CPU_DESCRIPTOR_HANDLE*, const UINT*, UINT,
                                         const D3D12_CPU_DESCRIPTOR_HANDLE*, const UINT*,
                                         D3D12_DESCRIPTOR_HEAP_TYPE) override;
  void STDMETHODCALLTYPE CopyDescriptorsSimple(UINT, D3D12_CPU_DESCRIPTOR_HANDLE, D3D12_CPU_DESCRIPTOR_HANDLE,
                                               D3D12_DESCRIPTOR_HEAP_TYPE) override;
  D3D12_RESOURCE_ALLOCATION_INFO STDMETHODCALLTYPE GetResourceAllocationInfo(UINT, UINT,
                                                                             const D3D12_RESOURCE_DESC*) override;
  D3D12_HEAP_PROPERTIES STDMETHODCALLTYPE GetCustomHeapProperties(UINT, D3D12_HEAP_TYPE) override;
  HRESULT STDMETHODCALLTYPE CreateCommittedResource(const D3D12_HEAP_PROPERTIES*, D3D12_HEAP_FLAGS,
                                                    const D3D12_RESOURCE_DESC*, D3D12_RESOURCE_STATES,
                                                    const D3D12_CLEAR_VALUE*, REFIID, void**) override;
  HRESULT STDMETHODCALLTYPE CreateHeap(const D3D12_HEAP_DESC*, REFIID, void**) override;
  HRESULT STDMETHODCALLTYPE CreatePlacedResource(ID3D12Heap*, UINT64, const D3D12_RESOURCE_DESC*,
                                                 D3D12_RESOURCE_STATES, const D3D12_CLEAR_VALUE*, REFIID,
                                                 void**) override;
  HRESULT STDMETHODCALLTYPE CreateReservedResource(const D3D12_RESOURCE_DESC*, D3D12_RESOURCE_STATES,
                                                   const D3D12_CLEAR_VALUE*, REFIID, void**) override;
  HRESULT STDMETHODCALLTYPE CreateSharedHandle(ID3D12DeviceChild*, const SECURITY_ATTRIBUTES*, DWORD, LPCWSTR,
                                               HANDLE*) override;
  HRESULT STDMETHODCALLTYPE OpenSharedHandle(HANDLE, REFIID, void**) override;
  HRESULT STDMETHODCALLTYPE OpenSharedHandleByName(LPCWSTR, DWORD, HANDLE*) override;
  HRESULT STDMETHODCALLTYPE MakeResident(UINT, ID3D12Pageable* const*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Evict(UINT, ID3D12Pageable* const*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE CreateFence(UINT64, D3D12_FENCE_FLAGS, REFIID, void**) override;
  HRESULT STDMETHODCALLTYPE GetDeviceRemovedReason() override { return S_OK; }
  void STDMETHODCALLTYPE GetCopyableFootprints(const D3D12_RESOURCE_DESC*, UINT, UINT, UINT64,
                                               D3D12_PLACED_SUBRESOURCE_FOOTPRINT*, UINT*, UINT64*,
                                               UINT64*) override;
  HRESULT STDMETHODCALLTYPE CreateQueryHeap(const D3D12_QUERY_HEAP_DESC*, REFIID, void**) override;
  HRESULT STDMETHODCALLTYPE SetStablePowerState(BOOL) override;
  HRESULT STDMETHODCALLTYPE CreateCommandSignature(const D3D12_COMMAND_SIGNATURE_DESC*, ID3D12RootSignature*,
                                                   REFIID, void**) override;
  void STDMETHODCALLTYPE GetResourceTiling(ID3D12Resource*, UINT*, D3D12_PACKED_MIP_INFO*, D3D12_TILE_SHAPE*,
                                           UINT*, UINT, D3D12_SUBRESOURCE_TILING*) override;
  LUID STDMETHODCALLTYPE GetAdapterLuid() override { return LUID{1, 0}; }

  // ---- shared by the runtime ----
  uint32_t memoryType(uint32_t typeBits, VkMemoryPropertyFlags wanted, VkMemoryPropertyFlags fallback) const;
  // One-shot command buffer, submitted and waited for at once (dummy resources at start-up).
  VkCommandBuffer beginImmediate();
  void endImmediate(VkCommandBuffer cb);
  // Commands that go ahead of the next submission (initial layouts of new textures): no CPU wait.
  VkCommandBuffer initCommands();
  // Queue submissions are numbered; `submitted` is the last number given out.
  uint64_t completedSerial();
  void waitSerial(uint64_t serial);
  // Submits command buffers with extra waits and signals, adding the device's own serial signal.
  bool submit(const std::vector<VkCommandBuffer>& cbs, std::vector<VkSemaphoreSubmitInfo> waits,
              std::vector<VkSemaphoreSubmitInfo> signals);
  // Destroys Vulkan objects once the GPU has finished every submission made so far.
  struct Doomed {
    uint64_t serial = 0;
    VkImage image = VK_NULL_HANDLE;
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
    VkSemaphore semaphore = VK_NULL_HANDLE;
    VkPipeline pipeline = VK_NULL_HANDLE;
    VkPipelineLayout pipelineLayout = VK_NULL_HANDLE;
    VkDescriptorSetLayout setLayout = VK_NULL_HANDLE;
    VkCommandPool pool = VK_NULL_HANDLE;
    VkCommandBuffer immediate = VK_NULL_HANDLE;  // of immediatePool
    VkDescriptorPool setPool = VK_NULL_HANDLE;   // with set: free that set
    VkDescriptorSet set = VK_NULL_HANDLE;
  };
  void destroyLater(const Doomed& doomed);
  void collect(bool all);

  // GPU virtual addresses: fake, 64 KiB-aligned, mapped back to (resource, offset).
  uint64_t assignAddress(Resource* resource, uint64_t size);
  void forgetAddress(uint64_t address);
  Resource* resolveAddress(uint64_t address, uint64_t* offset);

  VkSampler sampler(const D3D12_SAMPLER_DESC& desc);

  // The constant block (b0) is a dynamic uniform buffer in a set of its own per stage (set 1 for the
  // vertex shader, set 2 for the pixel shader), so that a draw changes only offsets, and only the
  // vertex shader's where the pixel shader does not read b0: lavapipe redoes the fragment state of
  // every draw whose fragment constants were bound again. Sets per (buffer, range) are kept by the buffer.
  VkDescriptorSetLayout cbvSetLayout(VkShaderStageFlags stage);
  VkDescriptorSet newCbvSet(VkShaderStageFlags stage, VkBuffer buffer, uint64_t range, VkDescriptorPool* pool);
  VkDescriptorSet dummyCbvSet(VkShaderStageFlags stage);

  // D3D12's descriptor rules (checked while the validation layer is on): a descriptor that a recorded
  // and unfinished list captured must not be written; see DescriptorUse.
  void writeDescriptor(Descriptor* d, const Descriptor& value, const char* call);
  DescriptorUse* beginUse();
  void endUse(DescriptorUse* use);                    // its list was reset or released
  void executed(DescriptorUse* use, uint64_t serial);  // its list was submitted
  void retireUses();                                   // drops the uses of finished executions
  void forgetRecords(const Descriptor* first, uint32_t count);  // a heap goes away

  VkDevice vk = VK_NULL_HANDLE;
  VkPhysicalDevice physical = VK_NULL_HANDLE;
  VkQueue queue = VK_NULL_HANDLE;
  uint32_t queueFamily = 0;
  VkPhysicalDeviceMemoryProperties memory{};
  bool swapchainSupport = false;
  PFN_vkCmdPushDescriptorSetKHR cmdPushDescriptorSet = nullptr;

  VkSemaphore timeline = VK_NULL_HANDLE;
  uint64_t submitted = 0;
  std::vector<Doomed> doomed;
  VkCommandPool immediatePool = VK_NULL_HANDLE;
  VkCommandBuffer pendingInit = VK_NULL_HANDLE;  // recorded by initCommands, not yet submitted
  bool rules = false;                            // check the descriptor rules
  std::vector<DescriptorUse*> uses;              // every live use
  std::vector<DescriptorUse*> running;           // uses whose last execution may still run

  uint64_t nextAddress = 0x100000;
  std::map<uint64_t, std::pair<Resource*, uint64_t>> addresses;  // base -> (resource, size)
  std::vector<std::pair<D3D12_SAMPLER_DESC, VkSampler>> samplers;

  // Bound in place of descriptors a root signature declares but the program never set.
  VkImage dummyImage = VK_NULL_HANDLE;
  VkDeviceMemory dummyImageMemory = VK_NULL_HANDLE;
  VkImageView dummyView = VK_NULL_HANDLE;
  VkBuffer dummyBuffer = VK_NULL_HANDLE;
  VkDeviceMemory dummyBufferMemory = VK_NULL_HANDLE;
  VkSampler dummySampler = VK_NULL_HANDLE;
  VkDescriptorSetLayout cbvLayouts[2] = {};  // vertex, pixel
  VkDescriptorSet dummyCbvSets[2] = {};
  std::vector<VkDescriptorPool> setPools;
};

// ---- Resource (resource.cpp) ----
class Resource final : public DeviceChild<Resource, ID3D12Resource> {
public:
  explicit Resource(Device* d) : DeviceChild(d) {}
  ~Resource();
  // Creates the Vulkan objects and moves a texture to the layout of its initial state.
  HRESULT init(const D3D12_HEAP_PROPERTIES& heapProps, D3D12_HEAP_FLAGS flags, const D3D12_RESOURCE_DESC& desc,
               D3D12_RESOURCE_STATES state);

  HRESULT STDMETHODCALLTYPE Map(UINT, const D3D12_RANGE*, void**) override;
  void STDMETHODCALLTYPE Unmap(UINT, const D3D12_RANGE*) override {}
  D3D12_RESOURCE_DESC STDMETHODCALLTYPE GetDesc() override { return desc; }
  D3D12_GPU_VIRTUAL_ADDRESS STDMETHODCALLTYPE GetGPUVirtualAddress() override { return address; }
  HRESULT STDMETHODCALLTYPE WriteToSubresource(UINT, const D3D12_BOX*, const void*, UINT, UINT) override;
  HRESULT STDMETHODCALLTYPE ReadFromSubresource(void*, UINT, UINT, UINT, const D3D12_BOX*) override;
  HRESULT STDMETHODCALLTYPE GetHeapProperties(D3D12_HEAP_PROPERTIES*, D3D12_HEAP_FLAGS*) override;

  bool isBuffer() const { return desc.Dimension == D3D12_RESOURCE_DIMENSION_BUFFER; }
  VkImageLayout layoutFor(D3D12_RESOURCE_STATES state) const;
  // Image view of mips [baseMip, baseMip + count), kept until the resource goes.
  VkImageView view(VkFormat format, uint32_t baseMip, uint32_t count);
  // The constant-block set of this buffer for a stage and range, kept until the resource goes.
  VkDescriptorSet cbvSet(VkShaderStageFlags stage, uint64_t range);

  D3D12_RESOURCE_DESC desc{};
  D3D12_HEAP_PROPERTIES heapProps{};
  D3D12_HEAP_FLAGS heapFlags = D3D12_HEAP_FLAG_NONE;
  VkBuffer buffer = VK_NULL_HANDLE;
  VkImage image = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  void* mapped = nullptr;
  VkFormat format = VK_FORMAT_UNDEFINED;
  VkImageAspectFlags aspect = 0;
  uint32_t texelBytes = 0;
  uint64_t address = 0;
  bool backBuffer = false;  // a swap-chain buffer: the present state means "ready to be copied out"
  // Set before init on a swap-chain buffer of R8G8B8A8_UNORM: its image is B8G8R8A8_UNORM, the order of
  // the window's images, so that presenting is a plain copy. Its views, the pipelines drawing into it
  // and the copies to and from it translate; the program sees R8G8B8A8 throughout. Cleared by init
  // when the format is another.
  bool bgraStorage = false;
  // The format of a view of this resource asked for as `requested`.
  VkFormat viewFormat(VkFormat requested) const;
  // For a bgraStorage buffer: an R8G8B8A8 image of its size that copies to and from buffers go through
  // (made at the first such copy, in the COPY_DEST state); null if it cannot be made.
  Resource* channelOrderTwin();
  Resource* twin = nullptr;
  struct View {
    VkFormat format;
    uint32_t baseMip, count;
    VkImageView view;
  };
  std::vector<View> views;
  struct CbvSet {
    VkShaderStageFlags stage;
    uint64_t range;
    VkDescriptorSet set;
    VkDescriptorPool pool;
  };
  std::vector<CbvSet> cbvSets;
};

// ---- Descriptor heap ----
class DescriptorHeap final : public DeviceChild<DescriptorHeap, ID3D12DescriptorHeap> {
public:
  DescriptorHeap(Device* d, const D3D12_DESCRIPTOR_HEAP_DESC& heapDesc)
      : DeviceChild(d), desc(heapDesc), records(new Descriptor[heapDesc.NumDescriptors ? heapDesc.NumDescriptors : 1]) {}
  ~DescriptorHeap() {
    device->forgetRecords(records, desc.NumDescriptors);
    delete[] records;
  }
  D3D12_DESCRIPTOR_HEAP_DESC STDMETHODCALLTYPE GetDesc() override { return desc; }
  D3D12_CPU_DESCRIPTOR_HANDLE STDMETHODCALLTYPE GetCPUDescriptorHandleForHeapStart() override {
    return D3D12_CPU_DESCRIPTOR_HANDLE{SIZE_T(records)};
  }
  D3D12_GPU_DESCRIPTOR_HANDLE STDMETHODCALLTYPE GetGPUDescriptorHandleForHeapStart() override {
    return D3D12_GPU_DESCRIPTOR_HANDLE{(desc.Flags & D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE) ? UINT64(records) : 0};
  }
  D3D12_DESCRIPTOR_HEAP_DESC desc;
  Descriptor* records;
};

// ---- Root signature and pipeline state (root_signature_pipeline.cpp) ----
// Vulkan bindings of set 0: b0 is binding 0, t0..t5 bindings 1..6, s0..s5 bindings 7..12, the same
// numbering D3DCompile gives the shaders.
enum : uint32_t { kCbvBinding = 0, kSrvBinding = 1, kSamplerBinding = 7, kBindingCount = 13, kRegisterCount = 6 };

class RootSignature final : public DeviceChild<RootSignature, ID3D12RootSignature> {
public:
  explicit RootSignature(Device* d) : DeviceChild(d) {}
  ~RootSignature();
  HRESULT init(const void* blob, SIZE_T size);

  struct Binding {
    bool used = false;
    VkDescriptorType type = VK_DESCRIPTOR_TYPE_SAMPLER;
    uint32_t parameter = 0;  // root parameter whose table holds it
    uint32_t offset = 0;     // descriptor offset inside that table
    VkSampler staticSampler = VK_NULL_HANDLE;
  };
  Binding bindings[kBindingCount];
  uint32_t parameterCount = 0;
  uint32_t usedBindings = 0;                             // a bit per binding the signature declares
  uint32_t parameterBindings[kMaxRootParameters] = {};  // the bindings each table feeds
  struct Table {
    bool sampler = false;  // points into a sampler heap (else a CBV/SRV/UAV heap)
    uint32_t span = 0;     // descriptors from the table's start that its ranges cover
  };
  Table tables[kMaxRootParameters];
  VkShaderStageFlags cbvStages = 0;  // stages that see b0; 0 when the signature has no b0
  VkDescriptorSetLayout setLayout = VK_NULL_HANDLE;  // set 0: pushed textures and samplers
  VkPipelineLayout layout = VK_NULL_HANDLE;
};

class PipelineState final : public DeviceChild<PipelineState, ID3D12PipelineState> {
public:
  explicit PipelineState(Device* d) : DeviceChild(d) {}
  ~PipelineState();
  HRESULT init(const D3D12_GRAPHICS_PIPELINE_STATE_DESC& desc);
  HRESULT STDMETHODCALLTYPE GetCachedBlob(ID3DBlob**) override;

  RootSignature* rootSignature = nullptr;
  VkPipeline pipeline = VK_NULL_HANDLE;
  // The same pipeline with its R8G8B8A8_UNORM targets as B8G8R8A8_UNORM, for drawing into swap-chain
  // buffers (Resource::bgraStorage); null when it has no such target.
  VkPipeline bgraPipeline = VK_NULL_HANDLE;
  bool psReadsConstants = false;  // the pixel shader reads b0 itself (not handed over): its set moves per draw
};

// ---- Command allocator and list (command_list.cpp) ----
class CommandAllocator final : public DeviceChild<CommandAllocator, ID3D12CommandAllocator> {
public:
  explicit CommandAllocator(Device* d) : DeviceChild(d) {}
  ~CommandAllocator();
  bool init();
  HRESULT STDMETHODCALLTYPE Reset() override;
  VkCommandBuffer acquire();  // the next unused command buffer of the pool

  VkCommandPool pool = VK_NULL_HANDLE;
  std::vector<VkCommandBuffer> buffers;
  size_t used = 0;
};

ID3D12GraphicsCommandList* newCommandList(Device* device);
VkCommandBuffer commandBufferOf(ID3D12CommandList* list);  // null when the list is still open
DescriptorUse* descriptorUseOf(ID3D12CommandList* list);  // null unless the rules are checked

// ---- Queue, fence, events (queue_fence.cpp) ----
class Fence final : public DeviceChild<Fence, ID3D12Fence> {
public:
  explicit Fence(Device* d) : DeviceChild(d) {}
  ~Fence();
  bool init(UINT64 initial);
  UINT64 STDMETHODCALLTYPE GetCompletedValue() override;
  HRESULT STDMETHODCALLTYPE SetEventOnCompletion(UINT64 value, HANDLE event) override;
  HRESULT STDMETHODCALLTYPE Signal(UINT64 value) override;
  // Whether value can still be signalled (timeline values only go up).
  bool claim(UINT64 value);

  VkSemaphore semaphore = VK_NULL_HANDLE;
  UINT64 highest = 0;  // highest value signalled or queued so far
};

ID3D12CommandQueue* newCommandQueue(Device* device, const D3D12_COMMAND_QUEUE_DESC& desc);
// Waits queued by ID3D12CommandQueue::Wait, to be attached to the queue's next submission.
std::vector<VkSemaphoreSubmitInfo> takeQueueWaits(ID3D12CommandQueue* queue);
Device* deviceOfQueue(ID3D12CommandQueue* queue);  // null when it is not one of ours

// ---- Blobs and shader byte code (hlsl_compiler.cpp) ----
class Blob final : public ComObject<Blob, ID3DBlob> {
public:
  LPVOID STDMETHODCALLTYPE GetBufferPointer() override { return bytes.empty() ? nullptr : bytes.data(); }
  SIZE_T STDMETHODCALLTYPE GetBufferSize() override { return bytes.size(); }
  std::vector<uint8_t> bytes;
};
Blob* newBlob(const void* data, size_t size);

} // namespace d3d12rt
