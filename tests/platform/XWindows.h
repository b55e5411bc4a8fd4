// Test-side access to the X server the tests run on (Xvfb): find a top-level window by title, read its
// size and class, close it the way a window manager's close button does, and run xdotool.
#pragma once
#include <string>

namespace xtest {

// The X window whose title is exactly `title`, waiting up to timeoutMs for it to appear; 0 if none.
unsigned long findWindow(const std::string& title, int timeoutMs);
// Inside size of the window; false when it cannot be read.
bool windowSize(unsigned long window, int* width, int* height);
// The class part of WM_CLASS; empty when unset.
std::string windowClass(unsigned long window);
// Sends WM_DELETE_WINDOW, as a window manager does when its close button is pressed, and waits until the
// server has delivered it; false when the window is gone or the server refused the message.
bool closeWindow(unsigned long window);
// Runs "xdotool <arguments>"; true when it exits 0.
bool xdotool(const std::string& arguments);

}  // namespace xtest
