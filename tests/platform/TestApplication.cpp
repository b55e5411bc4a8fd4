// The handler of test programs forwards to TestApplication, the one application class they link.
#include "tests/platform/TestApplication.h"

#include <chrono>
#include <thread>

#include "platform/GLWindow.h"

// The handler names the game's class; in a test program the object behind it is a TestApplication.
TestApplication::TestApplication() { clientWindowEventHandler.application = reinterpret_cast<Emberfold*>(this); }

void ClientWindowEventHandler::onResize(int width, int height) {
  if (application != nullptr) reinterpret_cast<TestApplication*>(application)->onResize(width, height);
}

bool pumpUntil(GLWindow& window, const std::function<bool()>& done, int timeoutMs) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    window.processEvents();
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}
