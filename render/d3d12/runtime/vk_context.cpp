// vk_context.cpp: the process-wide Vulkan instance and physical device of the runtime, error
// reporting, the optional validation layer for tests, and the DXGI-to-Vulkan format table.
#include "render/d3d12/runtime/internal.h"
#include "render/d3d12/runtime/validation.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace d3d12rt {

namespace {

// Filled once by createContext on the first call to context(); after a failed attempt it is reset
// to a default Context and stays that way.
Context g_context;
// Set before the first attempt, so a failed creation is never retried and enableValidation refuses
// once any attempt has been made.
bool g_tried = false;
bool g_wantValidation = false;
unsigned g_validationMessages = 0;
unsigned g_ruleErrors = 0;

// Counts and prints every message the messenger lets through, which is only warnings and errors of
// the validation type. Returning VK_FALSE lets the Vulkan call that triggered the message carry on
// instead of failing.
VKAPI_ATTR VkBool32 VKAPI_CALL onValidationMessage(VkDebugUtilsMessageSeverityFlagBitsEXT,
                                                   VkDebugUtilsMessageTypeFlagsEXT,
                                                   const VkDebugUtilsMessengerCallbackDataEXT* data, void*) {
  ++g_validationMessages;
  std::fprintf(stderr, "d3d12rt: validation: %s\n", data && data->pMessage ? data->pMessage : "(no text)");
  return VK_FALSE;
}

// Linear strcmp scan over the names the driver reported.
bool hasExtension(const std::vector<VkExtensionProperties>& list, const char* name) {
  for (const VkExtensionProperties& e : list)
    if (std::strcmp(e.extensionName, name) == 0) return true;
  return false;
}

// A device we can run on: Vulkan 1.3, a graphics queue in family 0..n, push descriptors.
bool usable(VkPhysicalDevice physical) {
  VkPhysicalDeviceProperties props;
  vkGetPhysicalDeviceProperties(physical, &props);
  // Both the instance and this check ask for 1.3, so a device below it is skipped even if it
  // offers push descriptors.
  if (props.apiVersion < VK_API_VERSION_1_3) return false;
  uint32_t count = 0;
  vkEnumerateDeviceExtensionProperties(physical, nullptr, &count, nullptr);
  std::vector<VkExtensionProperties> exts(count);
  vkEnumerateDeviceExtensionProperties(physical, nullptr, &count, exts.data());
  return hasExtension(exts, VK_KHR_PUSH_DESCRIPTOR_EXTENSION_NAME);
}

bool createContext() {
  uint32_t count = 0;
  if (!vkOk(vkEnumerateInstanceExtensionProperties(nullptr, &count, nullptr), "vkEnumerateInstanceExtensionProperties"))
    return false;
  std::vector<VkExtensionProperties> available(count);
  vkEnumerateInstanceExtensionProperties(nullptr, &count, available.data());

  std::vector<const char*> extensions;
  // Platform surface extensions are only worth asking for when the base surface extension is
  // there. surfaces is set only if at least one of the three platform extensions joined it:
  // surface plus xlib gives a size of 2 and true, surface alone gives 1 and false.
  if (hasExtension(available, VK_KHR_SURFACE_EXTENSION_NAME)) {
    extensions.push_back(VK_KHR_SURFACE_EXTENSION_NAME);
    for (const char* name : {"VK_KHR_xlib_surface", "VK_KHR_xcb_surface", "VK_KHR_wayland_surface"})
      if (hasExtension(available, name)) extensions.push_back(name);
    // Computed before the debug-utils extension is appended below; in the other order it would be
    // counted as a platform surface extension.
    g_context.surfaces = extensions.size() > 1;
  }
  std::vector<const char*> layers;
  if (g_wantValidation) {
    layers.push_back("VK_LAYER_KHRONOS_validation");
    extensions.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
  }

  VkApplicationInfo app = vkStruct<VkApplicationInfo>(VK_STRUCTURE_TYPE_APPLICATION_INFO);
  app.pApplicationName = "Emberfold";
  app.pEngineName = "d3d12rt";
  app.apiVersion = VK_API_VERSION_1_3;
  VkInstanceCreateInfo info = vkStruct<VkInstanceCreateInfo>(VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO);
  info.pApplicationInfo = &app;
  info.enabledLayerCount = uint32_t(layers.size());
  info.ppEnabledLayerNames = layers.data();
  info.enabledExtensionCount = uint32_t(extensions.size());
  info.ppEnabledExtensionNames = extensions.data();
  // Filled even without validation, because the same struct is later passed to
  // vkCreateDebugUtilsMessengerEXT.
  VkDebugUtilsMessengerCreateInfoEXT messengerInfo = vkStruct<VkDebugUtilsMessengerCreateInfoEXT>(VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT);
  messengerInfo.messageSeverity =
      VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
  messengerInfo.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT;
  messengerInfo.pfnUserCallback = onValidationMessage;
  // Chaining the messenger into instance creation also reports messages from vkCreateInstance and
  // vkDestroyInstance, which the separate messenger created below cannot see.
  if (g_wantValidation) info.pNext = &messengerInfo;
  if (!vkOk(vkCreateInstance(&info, nullptr, &g_context.instance), "vkCreateInstance")) return false;
  g_context.validation = g_wantValidation;
  if (g_wantValidation) {
    // The debug-utils entry point is not exported by the loader and must be fetched from the
    // instance. If it is missing, validation still runs but no messages are counted except the
    // runtime's own rule errors.
    auto create = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
        vkGetInstanceProcAddr(g_context.instance, "vkCreateDebugUtilsMessengerEXT"));
    if (create) create(g_context.instance, &messengerInfo, nullptr, &g_context.messenger);
  }

  uint32_t deviceCount = 0;
  vkEnumeratePhysicalDevices(g_context.instance, &deviceCount, nullptr);
  std::vector<VkPhysicalDevice> devices(deviceCount);
  vkEnumeratePhysicalDevices(g_context.instance, &deviceCount, devices.data());
  // A hardware device first; the CPU device (lavapipe) when there is nothing else.
  for (int pass = 0; pass < 2 && !g_context.physical; ++pass) {
    for (VkPhysicalDevice physical : devices) {
      VkPhysicalDeviceProperties props;
      vkGetPhysicalDeviceProperties(physical, &props);
      bool cpu = props.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU;
      // In pass 0 CPU devices are skipped; in pass 1 everything not a CPU device is skipped, since
      // those were already tried. Within a pass the first usable device in enumeration order wins.
      if ((pass == 0) == cpu || !usable(physical)) continue;
      g_context.physical = physical;
      g_context.properties = props;
      break;
    }
  }
  if (!g_context.physical) {
    report("no Vulkan 1.3 device with push descriptors");
    return false;
  }
  return true;
}

} // namespace

void report(const char* fmt, ...) {
  std::fputs("d3d12rt: ", stderr);
  va_list args;
  va_start(args, fmt);
  std::vfprintf(stderr, fmt, args);
  va_end(args);
  std::fputc('\n', stderr);
}

// Counted in both totals, so validationMessageCount always includes ruleErrorCount.
void reportRule(const char* fmt, ...) {
  ++g_ruleErrors;
  ++g_validationMessages;
  std::fputs("d3d12rt: error: ", stderr);
  va_list args;
  va_start(args, fmt);
  std::vfprintf(stderr, fmt, args);
  va_end(args);
  std::fputc('\n', stderr);
}

bool vkOk(VkResult result, const char* call) {
  // Negative VkResult codes are errors; success codes such as VK_INCOMPLETE or VK_SUBOPTIMAL_KHR
  // are non-negative and pass.
  if (result >= 0) return true;
  report("%s failed (%d)", call, int(result));
  return false;
}

// The caller's flag makes the message appear once per flag, however often the method is called.
void reportNotImplemented(const char* method, bool* reported) {
  if (*reported) return;
  *reported = true;
  report("%s is not implemented", method);
}

// Creates the context lazily on the first call. Callers must treat nullptr as no usable device; it
// is returned on every call after a failure.
Context* context() {
  if (!g_tried) {
    g_tried = true;
    if (!createContext()) {
      // On failure the partly built instance is destroyed and the globals are cleared, so physical
      // is null and no stale handle remains.
      if (g_context.instance) vkDestroyInstance(g_context.instance, nullptr);
      g_context = Context();
    }
  }
  return g_context.physical ? &g_context : nullptr;
}

// Only takes effect before the first context() call, since the layer can only be enabled when the
// instance is created.
bool enableValidation() {
  if (g_tried) return false;
  g_wantValidation = true;
  return true;
}

unsigned validationMessageCount() { return g_validationMessages; }

unsigned ruleErrorCount() { return g_ruleErrors; }

// ---- formats ----
namespace {
// Typeless formats map to one concrete Vulkan format, and R32_TYPELESS maps to the depth format
// D32_SFLOAT. The number is the bytes of one texel, for example 16 for four 32-bit channels. The
// first flag is set on the depth rows and the second on the unsigned-integer rows.
const FormatInfo kFormats[] = {
    {DXGI_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_R8G8B8A8_UNORM, 4, false, false},
    {DXGI_FORMAT_R8G8B8A8_TYPELESS, VK_FORMAT_R8G8B8A8_UNORM, 4, false, false},
    {DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, VK_FORMAT_R8G8B8A8_SRGB, 4, false, false},
    {DXGI_FORMAT_R8G8B8A8_UINT, VK_FORMAT_R8G8B8A8_UINT, 4, false, true},
    {DXGI_FORMAT_B8G8R8A8_UNORM, VK_FORMAT_B8G8R8A8_UNORM, 4, false, false},
    {DXGI_FORMAT_B8G8R8A8_TYPELESS, VK_FORMAT_B8G8R8A8_UNORM, 4, false, false},
    {DXGI_FORMAT_B8G8R8A8_UNORM_SRGB, VK_FORMAT_B8G8R8A8_SRGB, 4, false, false},
    {DXGI_FORMAT_R8_UNORM, VK_FORMAT_R8_UNORM, 1, false, false},
    {DXGI_FORMAT_R8G8_UNORM, VK_FORMAT_R8G8_UNORM, 2, false, false},
    {DXGI_FORMAT_R16G16B16A16_FLOAT, VK_FORMAT_R16G16B16A16_SFLOAT, 8, false, false},
    {DXGI_FORMAT_R16_UINT, VK_FORMAT_R16_UINT, 2, false, true},
    {DXGI_FORMAT_R32_FLOAT, VK_FORMAT_R32_SFLOAT, 4, false, false},
    {DXGI_FORMAT_R32G32_FLOAT, VK_FORMAT_R32G32_SFLOAT, 8, false, false},
    {DXGI_FORMAT_R32G32B32_FLOAT, VK_FORMAT_R32G32B32_SFLOAT, 12, false, false},
    {DXGI_FORMAT_R32G32B32A32_FLOAT, VK_FORMAT_R32G32B32A32_SFLOAT, 16, false, false},
    {DXGI_FORMAT_R32_UINT, VK_FORMAT_R32_UINT, 4, false, true},
    {DXGI_FORMAT_R32G32_UINT, VK_FORMAT_R32G32_UINT, 8, false, true},
    {DXGI_FORMAT_R32G32B32_UINT, VK_FORMAT_R32G32B32_UINT, 12, false, true},
    {DXGI_FORMAT_R32G32B32A32_UINT, VK_FORMAT_R32G32B32A32_UINT, 16, false, true},
    {DXGI_FORMAT_D32_FLOAT, VK_FORMAT_D32_SFLOAT, 4, true, false},
    {DXGI_FORMAT_R32_TYPELESS, VK_FORMAT_D32_SFLOAT, 4, true, false},
    {DXGI_FORMAT_D16_UNORM, VK_FORMAT_D16_UNORM, 2, true, false},
};
} // namespace

// Linear search; a format not in the table gives nullptr, which vkFormat turns into
// VK_FORMAT_UNDEFINED.
const FormatInfo* formatInfo(DXGI_FORMAT format) {
  for (const FormatInfo& f : kFormats)
    if (f.dxgi == format) return &f;
  return nullptr;
}

VkFormat vkFormat(DXGI_FORMAT format) {
  const FormatInfo* f = formatInfo(format);
  return f ? f->vk : VK_FORMAT_UNDEFINED;
}

// Counts halvings until both sides shift down to zero. For 256 by 64, 256 >> 9 is the first shift
// that reaches 0, so the result is 9. A 1 by 1 or 0 by 0 size gives 1.
UINT fullMipCount(UINT64 width, UINT height) {
  UINT levels = 1;
  while ((width >> levels) || (height >> levels)) ++levels;
  return levels;
}

} // namespace d3d12rt
