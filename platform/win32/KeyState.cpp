// Key state on Win32: the asynchronous state of the virtual key, held while its most significant bit is set.
// The bit that reports a press since the previous query is not used, so every key reads as a level.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "platform/InputManager.h"

bool platformKeyHeld(unsigned char virtualKey) { return (GetAsyncKeyState(virtualKey) & 0x8000) != 0; }
