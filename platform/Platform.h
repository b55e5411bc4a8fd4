// Small services of the operating system the engine needs outside the window: the high-resolution
// counter, yielding and sleeping, and error message boxes. Implemented on SDL2 (and POSIX for the yield).
#pragma once
#include <cstdint>

// Ticks of the high-resolution counter, and ticks per second.
int64_t platformCounter();
int64_t platformCounterFrequency();

// 0 gives the rest of the time slice to other threads; otherwise sleeps about `milliseconds`.
void platformSleep(unsigned milliseconds);

// A modal box with one OK button. The text also goes to standard error, since there may be no display
// to show the box on; without one the box fails quietly. An empty caption shows no caption.
void platformMessageBox(const char* caption, const char* text, bool errorIcon);

// Where message boxes go: test programs that must not block on a box put their own function here.
typedef void (*MessageBoxFn)(const char* caption, const char* text, bool errorIcon);
extern MessageBoxFn showMessageBox;
