// The window's rules that need no window system, shared by the SDL2 and the Win32 window: the mouse y
// counted from the bottom edge and the rectangles the cursor is clipped to, in each build's flavour.
#pragma once
#include <cstdint>

namespace windowrules {

// What differs between the GL and the Direct3D 12 window.
struct Flavour {
  // Added to the client bottom when y is counted from the bottom edge: the GL window's bottom pixel row
  // is y 2, the Direct3D 12 window's y 1.
  int32_t mouseYOffset;
  // How much the clip rectangle of a held button reaches past the client area to the right and bottom.
  int32_t buttonClipGrowth;
  // Whether a button press writes the mouse position to standard output.
  bool printsPresses;
};

constexpr Flavour GL = {1, 1, true};
constexpr Flavour D3D12 = {0, 0, false};
#if defined(EF_BACKEND_GL)
constexpr Flavour BUILD = GL;
#elif defined(EF_BACKEND_D3D12)
constexpr Flavour BUILD = D3D12;
#endif

// Left, top, right, bottom, as the window system's rectangles.
struct Rect {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};

// The 16-bit y of a mouse message (taken as unsigned, so a point above a captured window is a large
// number), counted from the bottom of a client area whose bottom edge is `clientBottom`; kept to 16 bits.
inline uint16_t mouseYFromBottom(const Flavour& flavour, int32_t clientBottom, uint16_t y) {
  return uint16_t(clientBottom + flavour.mouseYOffset - int32_t(y));
}

// Where the cursor is kept while a button is held: the client area (in screen coordinates), grown by the
// flavour to the right and bottom.
inline Rect buttonClip(const Flavour& flavour, const Rect& client) {
  return {client.left, client.top, client.right + flavour.buttonClipGrowth,
          client.bottom + flavour.buttonClipGrowth};
}

// Where the cursor is kept while the mouse is locked inside the window: the client area with its top edge
// raised by 4 pixels.
inline Rect lockedClip(const Rect& client) { return {client.left, client.top - 4, client.right, client.bottom}; }

}  // namespace windowrules
