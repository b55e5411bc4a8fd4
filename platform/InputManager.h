// Gamepad-shaped view of keyboard and mouse. The window writes the raw mouse state as events arrive;
// pollAll() samples the keys and copies the mouse into the snapshot the game reads for one frame.
#pragma once
#include "math/vec2f.h"

struct InputState {
  vec2f leftStick;
  vec2f rightStick;
  vec2f dPad;
  bool buttonA = false;
  bool buttonB = false;
  bool buttonX = false;
  bool buttonY = false;
  bool buttonL1 = false;
  bool buttonR1 = false;
  bool buttonL3 = false;
  bool buttonR3 = false;
  bool mouseLeft = false;
  bool mouseRight = false;
  vec2f mousePosition;
};

// Virtual-key codes of the keys the game reads.
enum VirtualKey : unsigned char {
  VK_KEY_SPACE = 0x20,
  VK_KEY_LEFT = 0x25,
  VK_KEY_UP = 0x26,
  VK_KEY_RIGHT = 0x27,
  VK_KEY_DOWN = 0x28,
  VK_KEY_F1 = 0x70,
  VK_KEY_F2 = 0x71,
  VK_KEY_F3 = 0x72,
  VK_KEY_F4 = 0x73,
  VK_KEY_LCONTROL = 0xA2,
};

// True while the key with this virtual-key code is held.
typedef bool (*KeyHeldFn)(unsigned char virtualKey);

// The platform's key state (SDL's keyboard state mapped from virtual-key codes to scancodes).
bool platformKeyHeld(unsigned char virtualKey);

class InputManager {
 public:
  InputState raw;
  InputState polled;
  // Where pollAll reads keys from; test programs that script input put their own function here.
  KeyHeldFn keyHeld = platformKeyHeld;

  void pollAll();

  const vec2f& leftStick() const { return polled.leftStick; }
  const vec2f& rightStick() const { return polled.rightStick; }
  const vec2f& dPad() const { return polled.dPad; }
  const vec2f& mousePosition() const { return polled.mousePosition; }
  bool buttonA() const { return polled.buttonA; }
  bool buttonB() const { return polled.buttonB; }
  bool buttonX() const { return polled.buttonX; }
  bool buttonY() const { return polled.buttonY; }
  bool buttonL1() const { return polled.buttonL1; }
  bool buttonR1() const { return polled.buttonR1; }
  bool buttonL3() const { return polled.buttonL3; }
  bool buttonR3() const { return polled.buttonR3; }
  bool mouseLeft() const { return polled.mouseLeft; }
  bool mouseRight() const { return polled.mouseRight; }
};

extern InputManager inputManager;
