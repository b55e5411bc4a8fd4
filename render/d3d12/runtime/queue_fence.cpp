// queue_fence.cpp: ID3D12CommandQueue on the device's Vulkan queue, ID3D12Fence as a timeline
// semaphore, and the event objects a program waits on (a list of fence values to reach).
#include "render/d3d12/runtime/internal.h"

#include <algorithm>

namespace d3d12rt {

// ---- fence ----

bool Fence::init(UINT64 initial) {
  VkSemaphoreTypeCreateInfo typeInfo = vkStruct<VkSemaphoreTypeCreateInfo>(VK_STRUCTURE_TYPE_SEMAPHORE_TYPE_CREATE_INFO);
  typeInfo.semaphoreType = VK_SEMAPHORE_TYPE_TIMELINE;
  typeInfo.initialValue = initial;
  VkSemaphoreCreateInfo info = vkStruct<VkSemaphoreCreateInfo>(VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO);
  info.pNext = &typeInfo;
  // highest starts at the initial value, so a later Signal of that same value counts as already
  // reached and submits nothing.
  highest = initial;
  return vkOk(vkCreateSemaphore(device->vk, &info, nullptr, &semaphore), "vkCreateSemaphore");
}

// The semaphore goes through destroyLater rather than being destroyed here, because a submitted
// Signal or Wait may still use it until the GPU finishes the submissions made so far.
Fence::~Fence() {
  Device::Doomed d;
  d.semaphore = semaphore;
  device->destroyLater(d);
}

UINT64 Fence::GetCompletedValue() {
  UINT64 value = 0;
  // If the query fails, value stays 0, so the fence reads as having reached nothing.
  vkOk(vkGetSemaphoreCounterValue(device->vk, semaphore, &value), "vkGetSemaphoreCounterValue");
  return value;
}

// Shared by Fence::Signal and CommandQueue::Signal, so highest also counts values queued but not
// yet reached. With highest at 5: claim(5) returns false silently, claim(3) reports and returns
// false, and claim(7) sets highest to 7 and returns true.
bool Fence::claim(UINT64 value) {
  if (value <= highest) {
    // A timeline only moves forward: a value at or below one already signalled is reached already
    // or will be; lowering a fence is not possible here.
    if (value < highest) report("ID3D12Fence: value %llu is below %llu, ignored", (unsigned long long)value,
                                (unsigned long long)highest);
    return false;
  }
  highest = value;
  return true;
}

HRESULT Fence::Signal(UINT64 value) {
  // A value already claimed returns S_OK without signalling, since an equal or higher value is
  // already signalled or queued.
  if (!claim(value)) return S_OK;
  VkSemaphoreSignalInfo info = vkStruct<VkSemaphoreSignalInfo>(VK_STRUCTURE_TYPE_SEMAPHORE_SIGNAL_INFO);
  info.semaphore = semaphore;
  info.value = value;
  return vkOk(vkSignalSemaphore(device->vk, &info), "vkSignalSemaphore") ? S_OK : E_FAIL;
}

// ---- events ----

namespace {

// An event handle is a pointer to this struct. Only the initial state, SetEvent and poll set
// signalled; manualReset decides whether a successful wait clears it again.
struct Event {
  bool manualReset = false;
  bool signalled = false;
  struct Pending {
    Fence* fence;
    UINT64 value;
  };
  // Each entry holds a reference on its fence, taken in SetEventOnCompletion and dropped by poll
  // once the value is reached, or by CloseHandle.
  std::vector<Pending> pending;  // fence values that set the event when reached
};

Event* eventOf(HANDLE h) { return static_cast<Event*>(h); }

// Sets the event for every pending value already reached; drops those entries.
void poll(Event* e) {
  // Compacts the list in place and keeps the order. With the fence at 4 and pending values {3, 6,
  // 2}, 3 and 2 set the event and release their fence, and pending becomes {6}.
  size_t kept = 0;
  for (size_t i = 0; i < e->pending.size(); ++i) {
    Event::Pending p = e->pending[i];
    if (p.fence->GetCompletedValue() >= p.value) {
      e->signalled = true;
      p.fence->Release();
    } else {
      e->pending[kept++] = p;
    }
  }
  e->pending.resize(kept);
}

} // namespace

HRESULT Fence::SetEventOnCompletion(UINT64 value, HANDLE event) {
  if (!event) {
    // No event: block until the value is reached.
    VkSemaphoreWaitInfo info = vkStruct<VkSemaphoreWaitInfo>(VK_STRUCTURE_TYPE_SEMAPHORE_WAIT_INFO);
    info.semaphoreCount = 1;
    info.pSemaphores = &semaphore;
    info.pValues = &value;
    // A value above highest is neither signalled nor queued, so nothing on this thread could reach
    // it and the wait without a timeout would never return.
    if (value > highest) {
      report("ID3D12Fence::SetEventOnCompletion: value %llu was never signalled; not waiting",
             (unsigned long long)value);
      return E_INVALIDARG;
    }
    return vkOk(vkWaitSemaphores(device->vk, &info, UINT64_MAX), "vkWaitSemaphores") ? S_OK : E_FAIL;
  }
  Event* e = eventOf(event);
  // Keeps the fence alive while the event still refers to it.
  AddRef();
  e->pending.push_back({this, value});
  // Polls at once, so a value that is already reached sets the event right away.
  poll(e);
  return S_OK;
}

// ---- queue ----

class CommandQueue final : public DeviceChild<CommandQueue, ID3D12CommandQueue> {
public:
  CommandQueue(Device* d, const D3D12_COMMAND_QUEUE_DESC& queueDesc) : DeviceChild(d), desc(queueDesc) {}

  void STDMETHODCALLTYPE UpdateTileMappings(ID3D12Resource*, UINT, const D3D12_TILED_RESOURCE_COORDINATE*,
                                            const D3D12_TILE_REGION_SIZE*, ID3D12Heap*, UINT,
                                            const D3D12_TILE_RANGE_FLAGS*, const UINT*, const UINT*,
                                            D3D12_TILE_MAPPING_FLAGS) override {
    D3D12RT_NOTIMPL("ID3D12CommandQueue::UpdateTileMappings");
  }
  void STDMETHODCALLTYPE CopyTileMappings(ID3D12Resource*, const D3D12_TILED_RESOURCE_COORDINATE*, ID3D12Resource*,
                                          const D3D12_TILED_RESOURCE_COORDINATE*, const D3D12_TILE_REGION_SIZE*,
                                          D3D12_TILE_MAPPING_FLAGS) override {
    D3D12RT_NOTIMPL("ID3D12CommandQueue::CopyTileMappings");
  }

  // Every list is checked before anything is submitted: one null or open list drops the whole
  // call. The buffers then go out in one submission that carries this queue's pending waits.
  void STDMETHODCALLTYPE ExecuteCommandLists(UINT count, ID3D12CommandList* const* lists) override {
    std::vector<VkCommandBuffer> cbs;
    for (UINT i = 0; i < count; ++i) {
      VkCommandBuffer cb = lists[i] ? commandBufferOf(lists[i]) : VK_NULL_HANDLE;
      if (!cb) {
        report("ExecuteCommandLists: list %u is still open; nothing submitted", i);
        return;
      }
      cbs.push_back(cb);
    }
    // Descriptor uses are marked executed only when the submission succeeded and the rules are
    // checked; device->submitted is then the number of this submission.
    if (!device->submit(cbs, takeWaits(), {}) || !device->rules) return;
    for (UINT i = 0; i < count; ++i)
      if (DescriptorUse* use = descriptorUseOf(lists[i])) device->executed(use, device->submitted);
  }

  void STDMETHODCALLTYPE SetMarker(UINT, const void*, UINT) override {}
  void STDMETHODCALLTYPE BeginEvent(UINT, const void*, UINT) override {}
  void STDMETHODCALLTYPE EndEvent() override {}

  HRESULT STDMETHODCALLTYPE Signal(ID3D12Fence* fence, UINT64 value) override {
    Fence* f = static_cast<Fence*>(fence);
    if (!f) return E_INVALIDARG;
    // Claims first, as Fence::Signal does. Otherwise it makes a submission with no command buffers
    // that carries the pending waits and the fence signal, at the all-commands stage, after this
    // queue's earlier submissions.
    if (!f->claim(value)) return S_OK;
    VkSemaphoreSubmitInfo signal = vkStruct<VkSemaphoreSubmitInfo>(VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO);
    signal.semaphore = f->semaphore;
    signal.value = value;
    signal.stageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    return device->submit({}, takeWaits(), {signal}) ? S_OK : E_FAIL;
  }

  // Nothing is submitted here, and the value is not checked against highest; the wait rides on
  // this queue's next submission through takeWaits.
  HRESULT STDMETHODCALLTYPE Wait(ID3D12Fence* fence, UINT64 value) override {
    Fence* f = static_cast<Fence*>(fence);
    if (!f) return E_INVALIDARG;
    VkSemaphoreSubmitInfo wait = vkStruct<VkSemaphoreSubmitInfo>(VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO);
    wait.semaphore = f->semaphore;
    wait.value = value;
    wait.stageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    waits.push_back(wait);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetTimestampFrequency(UINT64* frequency) override {
    if (frequency) *frequency = 0;
    D3D12RT_NOTIMPL("ID3D12CommandQueue::GetTimestampFrequency");
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetClockCalibration(UINT64*, UINT64*) override {
    D3D12RT_NOTIMPL("ID3D12CommandQueue::GetClockCalibration");
    return E_NOTIMPL;
  }
  D3D12_COMMAND_QUEUE_DESC STDMETHODCALLTYPE GetDesc() override { return desc; }

  // A queued wait applies to the next submission, which every later one follows.
  std::vector<VkSemaphoreSubmitInfo> takeWaits() {
    // Swapping leaves waits empty, so each queued wait is attached to exactly one submission.
    std::vector<VkSemaphoreSubmitInfo> taken;
    taken.swap(waits);
    return taken;
  }

  D3D12_COMMAND_QUEUE_DESC desc;
  std::vector<VkSemaphoreSubmitInfo> waits;
};

ID3D12CommandQueue* newCommandQueue(Device* device, const D3D12_COMMAND_QUEUE_DESC& desc) {
  return new CommandQueue(device, desc);
}

std::vector<VkSemaphoreSubmitInfo> takeQueueWaits(ID3D12CommandQueue* queue) {
  // The static_cast needs queue to be a CommandQueue made by newCommandQueue.
  return static_cast<CommandQueue*>(queue)->takeWaits();
}

Device* deviceOfQueue(ID3D12CommandQueue* queue) {
  ID3D12CommandQueue* ours = nullptr;
  // QueryInterface adds a reference when it succeeds; that reference is released once the device
  // has been read.
  if (!queue || FAILED(queue->QueryInterface(__uuidof(ID3D12CommandQueue), reinterpret_cast<void**>(&ours))))
    return nullptr;
  Device* device = static_cast<CommandQueue*>(ours)->device;
  ours->Release();
  return device;
}

} // namespace d3d12rt

// ---- the event functions ----

using d3d12rt::Event;

// The security attributes and the name are ignored; the Event lives until CloseHandle deletes it.
extern "C" HANDLE CreateEventW(const SECURITY_ATTRIBUTES*, BOOL manualReset, BOOL initialState, LPCWSTR) {
  Event* e = new Event();
  e->manualReset = manualReset != 0;
  e->signalled = initialState != 0;
  return e;
}

extern "C" HANDLE CreateEventA(const SECURITY_ATTRIBUTES* attributes, BOOL manualReset, BOOL initialState, LPCSTR) {
  return CreateEventW(attributes, manualReset, initialState, nullptr);
}

// Only the flag changes; pending fence entries stay and may set it again later.
extern "C" BOOL SetEvent(HANDLE h) {
  if (!h) return FALSE;
  d3d12rt::eventOf(h)->signalled = true;
  return TRUE;
}

extern "C" BOOL ResetEvent(HANDLE h) {
  if (!h) return FALSE;
  d3d12rt::eventOf(h)->signalled = false;
  return TRUE;
}

extern "C" DWORD WaitForSingleObject(HANDLE h, DWORD milliseconds) {
  if (!h) return WAIT_FAILED;
  Event* e = d3d12rt::eventOf(h);
  d3d12rt::poll(e);
  bool reachable = false;  // some pending value has been signalled or queued for signalling
  // Reachable means a pending value is at or below its fence's highest: with highest 5, a pending
  // 5 counts and a pending 8 does not.
  for (const Event::Pending& p : e->pending) reachable = reachable || p.value <= p.fence->highest;
  // A timeout of 0 only polls and never blocks.
  if (!e->signalled && reachable && milliseconds != 0) {
    // Wait for whichever pending fence value comes first.
    std::vector<VkSemaphore> semaphores;
    std::vector<uint64_t> values;
    for (const Event::Pending& p : e->pending) {
      semaphores.push_back(p.fence->semaphore);
      values.push_back(p.value);
    }
    VkSemaphoreWaitInfo info = d3d12rt::vkStruct<VkSemaphoreWaitInfo>(VK_STRUCTURE_TYPE_SEMAPHORE_WAIT_INFO);
    // The ANY flag returns as soon as one pending value is reached, not all of them.
    info.flags = VK_SEMAPHORE_WAIT_ANY_BIT;
    info.semaphoreCount = uint32_t(semaphores.size());
    info.pSemaphores = semaphores.data();
    info.pValues = values.data();
    // Milliseconds become nanoseconds: 16 ms waits 16,000,000 ns.
    uint64_t timeout = milliseconds == INFINITE ? UINT64_MAX : uint64_t(milliseconds) * 1000000u;
    // Reachable implies at least one pending entry, so pending[0] exists; its fence's device does
    // the wait.
    VkResult r = vkWaitSemaphores(e->pending[0].fence->device->vk, &info, timeout);
    // A timeout is not reported as a failure; the poll that follows leaves signalled false and the
    // call returns WAIT_TIMEOUT.
    if (r != VK_TIMEOUT) d3d12rt::vkOk(r, "vkWaitSemaphores");
    d3d12rt::poll(e);
  } else if (!e->signalled && milliseconds == INFINITE) {
    // Nothing can set it any more on this one thread: waiting would never end.
    d3d12rt::report("WaitForSingleObject: the event has nothing left to wait for");
    return WAIT_FAILED;
  }
  // With a finite timeout and nothing reachable, this returns at once without sleeping.
  if (!e->signalled) return WAIT_TIMEOUT;
  // An auto-reset event is used up by this successful wait.
  if (!e->manualReset) e->signalled = false;
  return WAIT_OBJECT_0;
}

// The alertable flag is ignored.
extern "C" DWORD WaitForSingleObjectEx(HANDLE h, DWORD milliseconds, BOOL) { return WaitForSingleObject(h, milliseconds); }

extern "C" BOOL CloseHandle(HANDLE h) {
  if (!h) return FALSE;
  Event* e = d3d12rt::eventOf(h);
  // Drops the fence references held by pending entries before the event is freed.
  for (const Event::Pending& p : e->pending) p.fence->Release();
  delete e;
  return TRUE;
}
