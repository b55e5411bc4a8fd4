// What the platform offers the OpenGL back end: entry points by name, the swap interval and presenting.
// Needs the window's context current on the calling thread.
#pragma once

class GLWindow;

// Address of the OpenGL function with this name, or null.
void* platformGLProcAddress(const char* name);
// Swap interval of the current context (1 waits for the vertical retrace); false when the driver refuses.
bool platformGLSwapInterval(int interval);
// Presents the back buffer of the window's drawable.
void platformGLSwapWindow(const GLWindow& window);
