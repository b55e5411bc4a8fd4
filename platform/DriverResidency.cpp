// Pins the GL driver modules a context loaded (see DriverResidency.h), found among the loaded modules.
#include "platform/DriverResidency.h"

#include <dlfcn.h>
#include <link.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

bool isGLDriver(const char* path) {
  const size_t n = std::strlen(path);
  const char suffix[] = "_dri.so";
  const size_t s = sizeof suffix - 1;
  return n > s && std::strcmp(path + n - s, suffix) == 0;
}

int collectDriver(dl_phdr_info* info, size_t, void* paths) {
  if (info->dlpi_name != nullptr && isGLDriver(info->dlpi_name))
    static_cast<std::vector<std::string>*>(paths)->push_back(info->dlpi_name);
  return 0;
}

}  // namespace

int keepGLDriverLoaded() {
  // The list is made first and the modules pinned after: dl_iterate_phdr holds the loader's lock while it
  // calls back, and a dlopen from inside the callback can deadlock against a driver thread that is loading
  // something at the same moment.
  std::vector<std::string> paths;
  dl_iterate_phdr(collectDriver, &paths);
  int count = 0;
  // RTLD_NOLOAD takes a reference on the module already there; RTLD_NODELETE keeps it past every dlclose.
  for (const std::string& path : paths)
    if (dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE) != nullptr) ++count;
  return count;
}
