// Pins the GL driver modules a context loaded (see DriverResidency.h), found among the loaded modules.
#include "platform/DriverResidency.h"

#include <dlfcn.h>
#include <link.h>

#include <cstring>

namespace {

bool isGLDriver(const char* path) {
  const size_t n = std::strlen(path);
  const char suffix[] = "_dri.so";
  const size_t s = sizeof suffix - 1;
  return n > s && std::strcmp(path + n - s, suffix) == 0;
}

int pinDriver(dl_phdr_info* info, size_t, void* count) {
  if (info->dlpi_name == nullptr || !isGLDriver(info->dlpi_name)) return 0;
  // RTLD_NOLOAD takes a reference on the module already there; RTLD_NODELETE keeps it past every dlclose.
  if (dlopen(info->dlpi_name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE) != nullptr) ++*static_cast<int*>(count);
  return 0;
}

}  // namespace

int keepGLDriverLoaded() {
  int count = 0;
  dl_iterate_phdr(pinDriver, &count);
  return count;
}
