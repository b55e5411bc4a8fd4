// GLWindow of the Direct3D 12 build: no GL context, its own class name, mouse rows counted without the
// extra pixel, the clip rectangle the client area itself, nothing written on a press.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/GLWindow.h"
#include "platform/InputManager.h"
#include "tests/platform/TestApplication.h"
#include "tests/platform/XWindows.h"

namespace {

TEST(WindowD3D12, MouseRowsClipAndClassOfTheDirect3DBuild) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X server (run under xvfb-run)";
  TestApplication app;
  GLWindow window;
  window.attachClientWindowEventHandler(&app.clientWindowEventHandler);
  ASSERT_TRUE(window.create(1280, 720, 32, GLWindow::WINDOWED));
  EXPECT_EQ(window.glContext, nullptr);
  EXPECT_EQ(app.sizes.front(), std::make_pair(1280, 720));
  unsigned long x = xtest::findWindow("Emberfold Orsel & Vantic", 5000);
  ASSERT_NE(x, 0ul);
  EXPECT_EQ(xtest::windowClass(x), "DX12WindowClass");
  EXPECT_NE(SDL_GetWindowFlags(window.hwnd) & SDL_WINDOW_VULKAN, 0u);

  struct Case {
    int px, py;
    uint16_t mouseY;
  } rows[] = {{0, 719, 1}, {3, 0, 720}};
  for (const Case& c : rows) {
    ASSERT_TRUE(xtest::xdotool("mousemove --sync --window " + std::to_string(x) + " " + std::to_string(c.px) + " " +
                               std::to_string(c.py)));
    EXPECT_TRUE(pumpUntil(window, [&] { return window.mouseX == c.px && window.mouseY == c.mouseY; }))
        << c.px << "," << c.py << " gave " << window.mouseX << "," << window.mouseY;
  }
  // A press right behind the pointer's move is sometimes lost on its way through SDL; let it settle.
  pumpUntil(window, [] { return false; }, 100);
  testing::internal::CaptureStdout();
  ASSERT_TRUE(xtest::xdotool("mousedown 1"));
  bool pressed = pumpUntil(window, [&] { return inputManager.raw.mouseLeft; });
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  ASSERT_TRUE(pressed);
  const SDL_Rect* clip = SDL_GetWindowMouseRect(window.hwnd);
  ASSERT_NE(clip, nullptr);
  EXPECT_EQ(clip->w, 1280);
  EXPECT_EQ(clip->h, 720);
  ASSERT_TRUE(xtest::xdotool("mouseup 1"));
  EXPECT_TRUE(pumpUntil(window, [&] { return !inputManager.raw.mouseLeft; }));

  ASSERT_TRUE(xtest::closeWindow(x));
  EXPECT_TRUE(pumpUntil(window, [&] { return !window.isRunning(); }));
  SDL_DestroyWindow(window.hwnd);
}

}  // namespace
