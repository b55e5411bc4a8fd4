// Keeps the OpenGL driver that a context loaded in memory until the process ends.
#pragma once

// Marks every loaded GL driver module (Mesa's *_dri.so) as never to be unloaded. Without it the driver
// goes away with the last context or display and comes back with the next window: a second load of a
// large driver, and whatever the driver still owned at that point can no longer be told apart by name
// (leak checkers see "<unknown module>"). Returns how many modules it pinned.
int keepGLDriverLoaded();
