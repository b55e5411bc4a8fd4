// validation.h: test-only switch for the Khronos validation layer under our D3D12 runtime, and with
// it the runtime's own checks of D3D12's rules. Shipped programs never call it; tests call it before
// the first device or factory is created.
#pragma once

#include "render/d3d12/runtime/runtime.h"

namespace d3d12rt {

// Creates the Vulkan instance with the validation layer; every warning or error it reports is
// printed to standard error and counted. Devices made afterwards also check D3D12's descriptor rules
// the way D3D12's debug layer does: a descriptor written while a recorded, unfinished list uses it, a
// table outside the heaps set with SetDescriptorHeaps. Returns false when the instance already exists.
bool enableValidation();
// Number of validation warnings and errors reported so far, the runtime's own rule errors included.
unsigned validationMessageCount();
// Number of the runtime's own rule errors among them.
unsigned ruleErrorCount();

// The Vulkan present modes (VkPresentModeKHR values) of one of our swap chains: the one of its last
// Present, and the one a sync interval of 0 asks for (FIFO where the surface offers nothing uncapped).
// -1 for anything else.
struct PresentModes {
  int current = -1;
  int uncapped = -1;
};
PresentModes presentModesOf(IDXGISwapChain1* chain);

} // namespace d3d12rt
