// Size changes from the window, forwarded to the application object.
#include "app/ClientWindowEventHandler.h"

#include "game/Emberfold.h"

void ClientWindowEventHandler::onResize(int width, int height) {
  if (application != nullptr) application->onResize(width, height);
}
