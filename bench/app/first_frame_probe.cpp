// Start to first frame of a real program: preloaded into emberfold-gl or emberfold-d3d12, it lets the first
// presented frame through, prints the seconds since EF_PROBE_T0 (a CLOCK_REALTIME stamp in seconds, taken by
// whoever started the program) and ends the process at once. Used by scripts/first-frame.sh.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

void reportAndExit() {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  const char* t0 = std::getenv("EF_PROBE_T0");
  const double start = t0 != nullptr ? std::atof(t0) : 0.0;
  std::fprintf(stderr, "first frame: %.3f s\n", double(now.tv_sec) + double(now.tv_nsec) * 1e-9 - start);
  std::fflush(stderr);
  _exit(0);
}

}  // namespace

// The two ways the programs present: SDL's GL swap and the Vulkan present our D3D12 runtime calls.
extern "C" void SDL_GL_SwapWindow(void* window) {
  auto real = reinterpret_cast<void (*)(void*)>(dlsym(RTLD_NEXT, "SDL_GL_SwapWindow"));
  if (real != nullptr) real(window);
  reportAndExit();
}

extern "C" int vkQueuePresentKHR(void* queue, const void* info) {
  auto real = reinterpret_cast<int (*)(void*, const void*)>(dlsym(RTLD_NEXT, "vkQueuePresentKHR"));
  if (real != nullptr) real(queue, info);
  reportAndExit();
  return 0;
}
