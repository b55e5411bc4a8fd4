// ef_close_window <window id>: closes an X window the way a window manager's close button does (a
// WM_DELETE_WINDOW message), for scripts that check a program ends cleanly once its window is closed.
#include <cstdio>
#include <cstdlib>

#include "tests/platform/XWindows.h"

int main(int argc, char** argv) {
  char* end = nullptr;
  const unsigned long window = argc == 2 ? std::strtoul(argv[1], &end, 0) : 0;
  if (window == 0 || end == nullptr || *end != '\0') {
    std::fprintf(stderr, "usage: ef_close_window <window id>\n");
    return 2;
  }
  if (!xtest::closeWindow(window)) {
    std::fprintf(stderr, "ef_close_window: cannot reach window %lu on the X server\n", window);
    return 1;
  }
  return 0;
}
