// A stand-in application for tests that open a window: it leads with the ClientWindowEventHandler record
// the window reports to, and logs the sizes it is given. TestApplication.cpp binds the handler to it.
#pragma once
#include <functional>
#include <utility>
#include <vector>

#include "app/ClientWindowEventHandler.h"

class GLWindow;

struct TestApplication {
  ClientWindowEventHandler clientWindowEventHandler;
  std::vector<std::pair<int, int>> sizes;

  TestApplication();
  void onResize(int width, int height) { sizes.emplace_back(width, height); }
};

// Handles the window's events until `done` holds or timeoutMs passes; returns done().
bool pumpUntil(GLWindow& window, const std::function<bool()>& done, int timeoutMs = 3000);
