// Virtual-key codes mapped onto SDL scancodes, read from SDL's keyboard state.
#include <SDL.h>

#include "platform/InputManager.h"

// Maps only the ten virtual-key codes the game reads; any other code gives SDL_SCANCODE_UNKNOWN,
// which platformKeyHeld reports as not held.
static SDL_Scancode scancodeOf(unsigned char virtualKey) {
  switch (virtualKey) {
    case VK_KEY_SPACE: return SDL_SCANCODE_SPACE;
    case VK_KEY_LEFT: return SDL_SCANCODE_LEFT;
    case VK_KEY_UP: return SDL_SCANCODE_UP;
    case VK_KEY_RIGHT: return SDL_SCANCODE_RIGHT;
    case VK_KEY_DOWN: return SDL_SCANCODE_DOWN;
    case VK_KEY_F1: return SDL_SCANCODE_F1;
    case VK_KEY_F2: return SDL_SCANCODE_F2;
    case VK_KEY_F3: return SDL_SCANCODE_F3;
    case VK_KEY_F4: return SDL_SCANCODE_F4;
    case VK_KEY_LCONTROL: return SDL_SCANCODE_LCTRL;
    default: return SDL_SCANCODE_UNKNOWN;
  }
}

bool platformKeyHeld(unsigned char virtualKey) {
  SDL_Scancode sc = scancodeOf(virtualKey);
  // Unknown codes return before SDL's keyboard state is read at all.
  if (sc == SDL_SCANCODE_UNKNOWN) return false;
  int count = 0;
  const Uint8* state = SDL_GetKeyboardState(&count);
  // The state array is indexed by scancode and holds count entries, so the bounds check keeps the
  // lookup inside it; a null array reads as not held.
  return state != nullptr && sc < count && state[sc] != 0;
}
