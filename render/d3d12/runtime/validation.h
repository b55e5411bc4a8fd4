// validation.h: test-only switch for the Khronos validation layer under our D3D12 runtime. Shipped
// programs never call it; tests call it before the first device or factory is created.
#pragma once

namespace d3d12rt {

// Creates the Vulkan instance with the validation layer; every warning or error it reports is
// printed to standard error and counted. Returns false when the instance already exists.
bool enableValidation();
// Number of validation warnings and errors reported so far.
unsigned validationMessageCount();

} // namespace d3d12rt
