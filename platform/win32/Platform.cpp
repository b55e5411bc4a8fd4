// Counter, yield, sleep and message boxes on Win32 (kernel32 and user32).
#include "platform/Platform.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdio>
#include <string>

MessageBoxFn showMessageBox = platformMessageBox;

namespace {

// Our texts are UTF-8; the boxes take UTF-16.
std::wstring wide(const char* text) {
  int count = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  if (count <= 0) return std::wstring();
  std::wstring out(size_t(count), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text, -1, &out[0], count);
  out.resize(size_t(count - 1));
  return out;
}

}  // namespace

int64_t platformCounter() {
  LARGE_INTEGER value;
  QueryPerformanceCounter(&value);
  return int64_t(value.QuadPart);
}

int64_t platformCounterFrequency() {
  LARGE_INTEGER value;
  QueryPerformanceFrequency(&value);
  return int64_t(value.QuadPart);
}

// Sleep(0) gives the rest of the time slice to any thread that is ready to run.
void platformSleep(unsigned milliseconds) { Sleep(DWORD(milliseconds)); }

void platformMessageBox(const char* caption, const char* text, bool errorIcon) {
  const bool captioned = caption != nullptr && caption[0] != '\0';
  if (captioned)
    std::fprintf(stderr, "%s: %s\n", caption, text);
  else
    std::fprintf(stderr, "%s\n", text);
  std::fflush(stderr);
  std::wstring wideText = wide(text);
  std::wstring wideCaption = captioned ? wide(caption) : std::wstring();
  UINT type = MB_OK | (errorIcon ? MB_ICONERROR : 0u);
  if (MessageBoxW(nullptr, wideText.c_str(), captioned ? wideCaption.c_str() : nullptr, type) == 0)
    std::fprintf(stderr, "platform: message box not shown (error %lu)\n", GetLastError());
}
