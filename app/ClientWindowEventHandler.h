// The application's leading record: the window keeps a pointer to it and reports size changes through it.
// Bound at compile time to the one application class, Emberfold; no virtual interface.
#pragma once

class Emberfold;

struct ClientWindowEventHandler {
  // The application object this handler leads; the application's constructor points it at itself.
  Emberfold* application = nullptr;

  // Forwards the new client size to the application.
  void onResize(int width, int height);
};
