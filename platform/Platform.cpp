// Counter, yield, sleep and message boxes on SDL2.
#include "platform/Platform.h"

#include <SDL.h>
#include <sched.h>

#include <cstdio>

// Starts as the real box; test programs put their own function here so a box never blocks them.
MessageBoxFn showMessageBox = platformMessageBox;

int64_t platformCounter() { return int64_t(SDL_GetPerformanceCounter()); }

int64_t platformCounterFrequency() { return int64_t(SDL_GetPerformanceFrequency()); }

void platformSleep(unsigned milliseconds) {
  // Zero yields the rest of the time slice through sched_yield instead of asking SDL for a
  // zero-length delay.
  if (milliseconds == 0)
    sched_yield();
  else
    SDL_Delay(milliseconds);
}

void platformMessageBox(const char* caption, const char* text, bool errorIcon) {
  if (caption != nullptr && caption[0] != '\0')
    std::fprintf(stderr, "%s: %s\n", caption, text);
  else
    std::fprintf(stderr, "%s\n", text);
  // Flushed before the modal box, so the text is already on standard error while the box blocks or
  // if it fails.
  std::fflush(stderr);
  Uint32 flags = errorIcon ? SDL_MESSAGEBOX_ERROR : 0;
  // A null caption becomes an empty string for SDL; when the box cannot be shown, only a note goes
  // to standard error.
  if (SDL_ShowSimpleMessageBox(flags, caption ? caption : "", text, nullptr) != 0)
    std::fprintf(stderr, "platform: message box not shown: %s\n", SDL_GetError());
}
