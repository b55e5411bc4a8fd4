// The GL entry-point pointers and their resolution by name through the platform's GL hook.
#include "render/gl/gli.h"

#include "platform/GLContext.h"

namespace gli {

// Each list entry becomes a pointer in gli that stays null until initExtensionsGL fills it.
#define GLI_DEFINE(type, name, need) type name = nullptr;
GLI_ENTRY_POINTS(GLI_DEFINE)
#undef GLI_DEFINE

bool (*swapInterval)(int interval) = nullptr;
void* (*procAddress)(const char* name) = platformGLProcAddress;
const char* missing[entryPointCount] = {};
unsigned missingCount = 0;

}  // namespace gli

namespace {

constexpr bool kREQUIRED = true;
constexpr bool kOPTIONAL = false;

struct EntryPoint {
  const char* name;
  void** slot;
  bool required;
};

// #name gives the lookup string, and k##need maps REQUIRED or OPTIONAL onto the constants above.
#define GLI_ROW(type, name, need) {#name, reinterpret_cast<void**>(&gli::name), k##need},
const EntryPoint kEntryPoints[] = {GLI_ENTRY_POINTS(GLI_ROW)};
#undef GLI_ROW

}  // namespace

bool initExtensionsGL() {
  gli::swapInterval = platformGLSwapInterval;
  // Reset first, so that a repeated call lists only what this call misses.
  gli::missingCount = 0;
  for (const EntryPoint& e : kEntryPoints) {
    *e.slot = gli::procAddress(e.name);
    // This takes at most one slot per entry, so missing, which is sized entryPointCount, cannot
    // overflow. An OPTIONAL miss just leaves its pointer null.
    if (*e.slot == nullptr && e.required) gli::missing[gli::missingCount++] = e.name;
  }
  return gli::missingCount == 0;
}
