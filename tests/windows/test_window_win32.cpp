// GLWindow on Win32 (run under Wine on Xvfb), built once per flavour: the registered class, title, client
// size and context, the size messages, the Escape pause, the mouse rows counted from the bottom, capture
// and clipping, closing, and a refused full-screen mode. Messages are sent straight to the window
// procedure where the X server would make the case depend on its timing. Links the flavour's window
// library (ef_platform_gl with opengl32, or ef_platform_d3d12) and tests/platform/TestApplication.cpp.
// Wine clips the cursor only through XInput2: without libXi for the program's architecture (libxi6:i386
// for a 32-bit one, scripts/packages-wine.txt) every clip is refused, which the clip case reports.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#if defined(EF_BACKEND_GL)
#include <GL/gl.h>
#endif

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/GLWindow.h"
#include "platform/InputManager.h"
#include "platform/NativeWindow.h"
#include "platform/Platform.h"
#include "tests/platform/TestApplication.h"

namespace {

#if defined(EF_BACKEND_GL)
const wchar_t* const kClassName = L"GLClass";
const int kRowOffset = 1;  // the bottom pixel row is y 2
const int kClipGrowth = 1;
#else
const wchar_t* const kClassName = L"DX12WindowClass";
const int kRowOffset = 0;  // the bottom pixel row is y 1
const int kClipGrowth = 0;
#endif

struct Box {
  std::string caption, text;
};
std::vector<Box> boxes;
void recordBox(const char* caption, const char* text, bool) { boxes.push_back({caption, text}); }

RECT screenClient(HWND window) {
  RECT r;
  GetClientRect(window, &r);
  POINT corners[2] = {{r.left, r.top}, {r.right, r.bottom}};
  ClientToScreen(window, &corners[0]);
  ClientToScreen(window, &corners[1]);
  return {corners[0].x, corners[0].y, corners[1].x, corners[1].y};
}

RECT cursorClip() {
  RECT r;
  GetClipCursor(&r);
  return r;
}

// Whether the cursor clip can be set here: without XInput2 Wine gives the whole screen back from every
// ClipCursor, whatever it asked for.
bool cursorCanBeClipped() {
  RECT probe = {10, 10, 50, 50}, got;
  ClipCursor(&probe);
  GetClipCursor(&got);
  ClipCursor(nullptr);
  return got.left == 10 && got.top == 10 && got.right == 50 && got.bottom == 50;
}

bool sameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::string text(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}

LPARAM position(int x, int y) { return MAKELPARAM(WORD(x), WORD(y)); }

class Win32WindowTest : public testing::Test {
 protected:
  void SetUp() override {
    showMessageBox = recordBox;
    boxes.clear();
    inputManager.raw = InputState();
  }
  // The window outlives destroy(), as in the program; the next case in this process needs it gone.
  void TearDown() override {
    ClipCursor(nullptr);
    if (window.hwnd != nullptr) {
      // Unhooked first, so that its destruction reaches no GLWindow that is about to go.
      SetWindowLongPtrW(window.hwnd, GWLP_USERDATA, 0);
      DestroyWindow(window.hwnd);
    }
#if defined(EF_BACKEND_GL)
    if (window.glContext != nullptr) {
      wglMakeCurrent(nullptr, nullptr);
      wglDeleteContext(window.glContext);
    }
#endif
    // Whatever quit message is left must not reach the next case.
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
  }
  void open() {
    window.attachClientWindowEventHandler(&app.clientWindowEventHandler);
    ASSERT_TRUE(window.create(1280, 720, 32, GLWindow::WINDOWED));
    // Activation keeps the cursor clip of a locked mouse working.
    SetForegroundWindow(window.hwnd);
    SetActiveWindow(window.hwnd);
    window.processEvents();
  }
  LRESULT send(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT r = SendMessageW(window.hwnd, message, wParam, lParam);
    window.processEvents();
    return r;
  }

  TestApplication app;
  GLWindow window;
};

TEST_F(Win32WindowTest, OpensWithClassTitleClientSizeAndItsFlavoursHandles) {
  inputManager.raw.mouseLeft = inputManager.raw.mouseRight = true;
  EXPECT_TRUE(window.active);
  EXPECT_FALSE(window.isRunning());
  open();
  EXPECT_TRUE(window.isRunning());
  // The size message during creation reached the application before create returned.
  ASSERT_FALSE(app.sizes.empty());
  EXPECT_EQ(app.sizes.front(), std::make_pair(1280, 720));
  EXPECT_EQ(window.clientRect.right, 1280);
  EXPECT_EQ(window.clientRect.bottom, 720);

  wchar_t name[64] = {};
  GetClassNameW(window.hwnd, name, 64);
  EXPECT_EQ(std::wstring(name), kClassName);
  GetWindowTextW(window.hwnd, name, 64);
  EXPECT_EQ(std::wstring(name), L"Emberfold Orsel & Vantic");
  RECT client;
  GetClientRect(window.hwnd, &client);
  EXPECT_EQ(client.right - client.left, 1280);
  EXPECT_EQ(client.bottom - client.top, 720);
  EXPECT_TRUE(IsWindowVisible(window.hwnd));
  EXPECT_NE(window.hdc, nullptr);
  EXPECT_EQ(window.hInstance, GetModuleHandleW(nullptr));
  EXPECT_FALSE(inputManager.raw.mouseLeft);
  EXPECT_FALSE(inputManager.raw.mouseRight);

#if defined(EF_BACKEND_GL)
  ASSERT_NE(window.glContext, nullptr);
  EXPECT_EQ(wglGetCurrentContext(), window.glContext);
  const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  ASSERT_NE(version, nullptr);
  EXPECT_GE(version[0], '2') << version;
#else
  EXPECT_EQ(window.glContext, nullptr);
  EXPECT_EQ(HWND(platformNativeWindowHandle(window)), window.hwnd);
#endif
}

TEST_F(Win32WindowTest, EscapeTogglesOnEveryKeyDownIncludingRepeats) {
  open();
  const LPARAM firstPress = 1, repeat = LPARAM(1) | (LPARAM(1) << 30), release = LPARAM(0xC0000001u);
  struct Case {
    UINT message;
    WPARAM key;
    LPARAM flags;
    bool activeAfter;
  } cases[] = {{WM_KEYDOWN, VK_ESCAPE, firstPress, false}, {WM_KEYDOWN, VK_ESCAPE, repeat, true},
               {WM_KEYDOWN, VK_ESCAPE, repeat, false},     {WM_KEYUP, VK_ESCAPE, release, false},
               {WM_KEYDOWN, VK_SPACE, firstPress, false},  {WM_KEYDOWN, VK_ESCAPE, firstPress, true}};
  for (const Case& c : cases) {
    send(c.message, c.key, c.flags);
    EXPECT_EQ(window.active, c.activeAfter) << c.message << " " << c.key << " " << c.flags;
  }
}

TEST_F(Win32WindowTest, SizeChangesReachOnResizeAndMinimisingGivesZero) {
  open();
  app.sizes.clear();
  RECT outer = {0, 0, 800, 600};
  AdjustWindowRectEx(&outer, DWORD(GetWindowLongW(window.hwnd, GWL_STYLE)), FALSE, 0);
  SetWindowPos(window.hwnd, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
               SWP_NOMOVE | SWP_NOZORDER);
  window.processEvents();
  ASSERT_FALSE(app.sizes.empty());
  EXPECT_EQ(app.sizes.back(), std::make_pair(800, 600));
  EXPECT_EQ(window.clientRect.right, 800);
  EXPECT_EQ(window.clientRect.bottom, 600);

  send(WM_SIZE, SIZE_MINIMIZED, 0);
  EXPECT_EQ(app.sizes.back(), std::make_pair(0, 0));
  EXPECT_EQ(window.clientRect.right, 0);

  // setSize touches the record only; a size message without a handler too.
  window.setSize(300, 200);
  EXPECT_EQ(window.clientRect.right, 300);
  RECT client;
  GetClientRect(window.hwnd, &client);
  EXPECT_EQ(client.right, 800);
  size_t before = app.sizes.size();
  window.eventHandler = nullptr;
  send(WM_SIZE, SIZE_RESTORED, MAKELPARAM(640, 480));
  EXPECT_EQ(window.clientRect.right, 640);
  EXPECT_EQ(window.clientRect.bottom, 480);
  EXPECT_EQ(app.sizes.size(), before);
}

TEST_F(Win32WindowTest, MouseRowsCountFromTheBottomAndButtonsCaptureAndClip) {
  open();
  struct Case {
    int x, y;
    uint16_t mouseX, mouseY;
  } rows[] = {{0, 719, 0, uint16_t(1 + kRowOffset)},
              {5, 0, 5, uint16_t(720 + kRowOffset)},
              {640, 360, 640, uint16_t(360 + kRowOffset)},
              // Captured above the window: y is -1, taken as unsigned.
              {7, -1, 7, uint16_t(721 + kRowOffset)}};
  for (const Case& c : rows) {
    send(WM_MOUSEMOVE, 0, position(c.x, c.y));
    EXPECT_EQ(window.mouseX, c.mouseX) << c.x << "," << c.y;
    EXPECT_EQ(window.mouseY, c.mouseY) << c.x << "," << c.y;
    EXPECT_EQ(inputManager.raw.mousePosition, vec2f(c.mouseX, c.mouseY));
  }

  ASSERT_TRUE(cursorCanBeClipped()) << "ClipCursor has no effect (is XInput2, libXi, there for this architecture?)";

  // A press captures the mouse, sets the raw button, clips the cursor (one pixel further right and down
  // in the GL build) and, in the GL build, writes the position to standard output.
  testing::internal::CaptureStdout();
  send(WM_LBUTTONDOWN, MK_LBUTTON, position(640, 360));
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(inputManager.raw.mouseLeft);
  EXPECT_EQ(GetCapture(), window.hwnd);
  RECT client = screenClient(window.hwnd);
  RECT expected = {client.left, client.top, client.right + kClipGrowth, client.bottom + kClipGrowth};
  // The cursor cannot leave the screen, so a clip past its edge is cut there.
  RECT screen = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  IntersectRect(&expected, &expected, &screen);
  EXPECT_TRUE(sameRect(cursorClip(), expected)) << text(cursorClip()) << " instead of " << text(expected);
#if defined(EF_BACKEND_GL)
  EXPECT_EQ(out, "640 " + std::to_string(360 + kRowOffset) + "\n");
#else
  EXPECT_EQ(out, "");
#endif
  send(WM_LBUTTONUP, 0, position(640, 360));
  EXPECT_FALSE(inputManager.raw.mouseLeft);
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_FALSE(sameRect(cursorClip(), expected));

  // Locked: every move clips to the client area raised by 4 pixels at the top, and a release keeps the
  // clip; unlocking frees it.
  window.lockMouseInsideWindow(true);
  ASSERT_EQ(GetActiveWindow(), window.hwnd);
  send(WM_MOUSEMOVE, 0, position(100, 100));
  RECT locked = {client.left, client.top - 4, client.right, client.bottom};
  IntersectRect(&locked, &locked, &screen);
  EXPECT_TRUE(sameRect(cursorClip(), locked)) << text(cursorClip()) << " instead of " << text(locked);
  send(WM_RBUTTONDOWN, MK_RBUTTON, position(100, 100));
  EXPECT_TRUE(inputManager.raw.mouseRight);
  send(WM_RBUTTONUP, 0, position(100, 100));
  EXPECT_FALSE(inputManager.raw.mouseRight);
  EXPECT_FALSE(sameRect(cursorClip(), screen));
  window.lockMouseInsideWindow(false);
  EXPECT_TRUE(sameRect(cursorClip(), screen)) << text(cursorClip());
}

TEST_F(Win32WindowTest, CloseEndsTheLoopKeepsTheWindowAndPostsQuit) {
  open();
  EXPECT_EQ(SendMessageW(window.hwnd, WM_CLOSE, 0, 0), 0);
  EXPECT_FALSE(window.isRunning());
  EXPECT_TRUE(IsWindow(window.hwnd));
#if defined(EF_BACKEND_GL)
  EXPECT_EQ(window.glContext, nullptr);
  EXPECT_EQ(wglGetCurrentContext(), nullptr);
#endif
  MSG msg;
  EXPECT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE));
  // The pump takes the quit message off the queue and returns.
  window.processEvents();
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE));
  EXPECT_FALSE(window.isRunning());
}

TEST_F(Win32WindowTest, RefusedFullScreenModeShowsTheBoxAndGoesWindowed) {
  window.attachClientWindowEventHandler(&app.clientWindowEventHandler);
  ASSERT_TRUE(window.create(1234, 567, 32, GLWindow::FULLSCREEN));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "");
  EXPECT_EQ(boxes[0].text, "Display mode failed");
  EXPECT_EQ(window.screenMode, GLWindow::WINDOWED);
  EXPECT_EQ(DWORD(GetWindowLongW(window.hwnd, GWL_STYLE)) & WS_OVERLAPPEDWINDOW, DWORD(WS_OVERLAPPEDWINDOW));
  RECT client;
  GetClientRect(window.hwnd, &client);
  EXPECT_EQ(client.right, 1234);
  EXPECT_EQ(client.bottom, 567);
  DEVMODEW before = {};
  before.dmSize = sizeof before;
  EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &before);
  window.destroy();
  DEVMODEW after = {};
  after.dmSize = sizeof after;
  EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &after);
  EXPECT_EQ(after.dmPelsWidth, before.dmPelsWidth);
  EXPECT_EQ(after.dmPelsHeight, before.dmPelsHeight);
}

TEST(Win32Platform, CounterSleepsAndKeyState) {
  const int64_t frequency = platformCounterFrequency();
  EXPECT_GT(frequency, 0);
  int64_t start = platformCounter();
  platformSleep(0);
  platformSleep(3);
  int64_t elapsed = platformCounter() - start;
  EXPECT_GE(elapsed * 1000, 2 * frequency) << "3 ms sleep took " << elapsed * 1000.0 / frequency << " ms";
  EXPECT_LT(elapsed, frequency) << "3 ms sleep took a second or more";

  // A key pressed through the system's input reads held until it is released: a level, not an edge.
  INPUT key = {};
  key.type = INPUT_KEYBOARD;
  key.ki.wVk = VK_F3;
  ASSERT_EQ(SendInput(1, &key, sizeof key), 1u);
  EXPECT_TRUE(platformKeyHeld(VK_KEY_F3));
  EXPECT_TRUE(platformKeyHeld(VK_KEY_F3));
  key.ki.dwFlags = KEYEVENTF_KEYUP;
  ASSERT_EQ(SendInput(1, &key, sizeof key), 1u);
  EXPECT_FALSE(platformKeyHeld(VK_KEY_F3));
}

}  // namespace
