// Key polling into the input snapshot. Every control is a level; the game derives its own edges.
#include "platform/InputManager.h"

InputManager inputManager;

void InputManager::pollAll() {
  polled.buttonA = keyHeld(VK_KEY_SPACE);
  polled.buttonB = keyHeld(VK_KEY_LCONTROL);
  polled.buttonL1 = keyHeld(VK_KEY_F1);
  polled.buttonR1 = keyHeld(VK_KEY_F2);
  polled.buttonL3 = keyHeld(VK_KEY_F3);
  polled.buttonR3 = keyHeld(VK_KEY_F4);
  // Left wins over Right and Up over Down; the losing key is not read at all.
  float x = 0.0f;
  if (keyHeld(VK_KEY_LEFT))
    x = -1.0f;
  else if (keyHeld(VK_KEY_RIGHT))
    x = 1.0f;
  float y = 0.0f;
  if (keyHeld(VK_KEY_UP))
    y = 1.0f;
  else if (keyHeld(VK_KEY_DOWN))
    y = -1.0f;
  polled.leftStick = polled.rightStick = polled.dPad = vec2f(x, y);
  polled.buttonX = false;
  polled.buttonY = false;
  polled.mouseLeft = raw.mouseLeft;
  polled.mouseRight = raw.mouseRight;
  polled.mousePosition = raw.mousePosition;
}
