// window_surface.cpp: a Vulkan surface for an SDL window. SDL makes it for windows created for
// Vulkan; for any other X11 window we make it ourselves from the window's Xlib handles. Kept apart
// because the X11 headers define names that clash with the D3D12 ones.
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <SDL2/SDL_vulkan.h>

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xlib.h>
#define VK_USE_PLATFORM_XLIB_KHR 1
#endif
#include <vulkan/vulkan.h>

#include <cstdio>

namespace d3d12rt {

VkSurfaceKHR createWindowSurface(VkInstance instance, SDL_Window* window) {
  VkSurfaceKHR surface = VK_NULL_HANDLE;
  if ((SDL_GetWindowFlags(window) & SDL_WINDOW_VULKAN) && SDL_Vulkan_CreateSurface(window, instance, &surface))
    return surface;
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11) {
    auto create = reinterpret_cast<PFN_vkCreateXlibSurfaceKHR>(vkGetInstanceProcAddr(instance, "vkCreateXlibSurfaceKHR"));
    VkXlibSurfaceCreateInfoKHR ci{VK_STRUCTURE_TYPE_XLIB_SURFACE_CREATE_INFO_KHR, nullptr, 0, info.info.x11.display,
                                  info.info.x11.window};
    if (create && create(instance, &ci, nullptr, &surface) == VK_SUCCESS) return surface;
  }
#endif
  std::fprintf(stderr, "d3d12rt: no Vulkan surface for the window: %s\n", SDL_GetError());
  return VK_NULL_HANDLE;
}

void windowDrawableSize(SDL_Window* window, int* width, int* height) {
  if (SDL_GetWindowFlags(window) & SDL_WINDOW_VULKAN)
    SDL_Vulkan_GetDrawableSize(window, width, height);
  else
    SDL_GetWindowSize(window, width, height);
}

} // namespace d3d12rt
