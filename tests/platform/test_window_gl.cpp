// GLWindow of the GL build on SDL2 under a real X server: creation with its title, size, class and
// context, the Escape pause, size changes, the mouse rows and buttons, closing, screen modes.
#include <GL/gl.h>
#include <SDL.h>
#include <gtest/gtest.h>
#include <link.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/GLWindow.h"
#include "platform/InputManager.h"
#include "platform/Platform.h"
#include "tests/platform/TestApplication.h"
#include "tests/platform/XWindows.h"

namespace {

void closeForGood(GLWindow& w) {
  if (w.glContext != nullptr) {
    SDL_GL_MakeCurrent(w.hwnd, nullptr);
    SDL_GL_DeleteContext(w.glContext);
  }
  if (w.hwnd != nullptr) SDL_DestroyWindow(w.hwnd);
  w.hwnd = nullptr;
  w.glContext = nullptr;
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

const char* const kTitle = "Emberfold Orsel & Vantic";

struct Box {
  std::string caption, text;
};
std::vector<Box> boxes;
void recordBox(const char* caption, const char* text, bool) { boxes.push_back({caption, text}); }

class WindowTest : public testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X server (run under xvfb-run)";
    showMessageBox = recordBox;
    boxes.clear();
  }
  // The window outlives destroy(), as in the program; the next case in this process needs it gone.
  void TearDown() override { closeForGood(window); }
  // Creates the 1280 x 720 window with the application attached and finds it on the X server.
  void open() {
    window.attachClientWindowEventHandler(&app.clientWindowEventHandler);
    ASSERT_TRUE(window.create(1280, 720, 32, GLWindow::WINDOWED));
    x = xtest::findWindow(kTitle, 5000);
    ASSERT_NE(x, 0ul);
  }
  bool pointerAt(int px, int py) {
    return xtest::xdotool("mousemove --sync --window " + std::to_string(x) + " " + std::to_string(px) + " " +
                          std::to_string(py));
  }

  TestApplication app;
  GLWindow window;
  unsigned long x = 0;
};

TEST_F(WindowTest, OpensWithTitleClassClientSizeAndCurrentContext) {
  inputManager.raw.mouseLeft = inputManager.raw.mouseRight = true;
  EXPECT_TRUE(window.active);
  EXPECT_FALSE(window.isRunning());
  open();
  EXPECT_TRUE(window.isRunning());
  // The size change during creation reached the application before create returned.
  ASSERT_FALSE(app.sizes.empty());
  EXPECT_EQ(app.sizes.front(), std::make_pair(1280, 720));
  EXPECT_EQ(window.clientRect.right, 1280);
  EXPECT_EQ(window.clientRect.bottom, 720);
  int w = 0, h = 0;
  ASSERT_TRUE(xtest::windowSize(x, &w, &h));
  EXPECT_EQ(w, 1280);
  EXPECT_EQ(h, 720);
  EXPECT_EQ(xtest::windowClass(x), "GLClass");
  ASSERT_NE(window.glContext, nullptr);
  EXPECT_EQ(SDL_GL_GetCurrentContext(), window.glContext);
  EXPECT_NE(glGetString(GL_VERSION), nullptr);
  EXPECT_FALSE(inputManager.raw.mouseLeft);
  EXPECT_FALSE(inputManager.raw.mouseRight);
}

TEST_F(WindowTest, EscapeTogglesActiveOnEveryKeyDownIncludingRepeats) {
  open();
  ASSERT_TRUE(pointerAt(100, 100));
  ASSERT_TRUE(xtest::xdotool("key Escape"));
  EXPECT_TRUE(pumpUntil(window, [&] { return !window.active; }));
  ASSERT_TRUE(xtest::xdotool("key Escape"));
  EXPECT_TRUE(pumpUntil(window, [&] { return window.active; }));

  // Auto-repeats of a held Escape, a key-up and another key.
  struct Case {
    Uint32 type;
    SDL_Keycode key;
    Uint8 repeat;
    bool activeAfter;
  } cases[] = {{SDL_KEYDOWN, SDLK_ESCAPE, 0, false}, {SDL_KEYDOWN, SDLK_ESCAPE, 1, true},
               {SDL_KEYDOWN, SDLK_ESCAPE, 1, false}, {SDL_KEYUP, SDLK_ESCAPE, 0, false},
               {SDL_KEYDOWN, SDLK_SPACE, 0, false}};
  for (const Case& c : cases) {
    SDL_Event e;
    SDL_zero(e);
    e.type = c.type;
    e.key.windowID = SDL_GetWindowID(window.hwnd);
    e.key.keysym.sym = c.key;
    e.key.repeat = c.repeat;
    SDL_PushEvent(&e);
    window.processEvents();
    EXPECT_EQ(window.active, c.activeAfter);
  }
}

TEST_F(WindowTest, SizeChangesReachOnResizeAndMinimisingGivesZero) {
  open();
  app.sizes.clear();
  ASSERT_TRUE(xtest::xdotool("windowsize --sync " + std::to_string(x) + " 800 600"));
  ASSERT_TRUE(pumpUntil(window, [&] { return !app.sizes.empty() && app.sizes.back() == std::make_pair(800, 600); }));
  EXPECT_EQ(window.clientRect.right, 800);
  EXPECT_EQ(window.clientRect.bottom, 600);

  SDL_Event e;
  SDL_zero(e);
  e.type = SDL_WINDOWEVENT;
  e.window.windowID = SDL_GetWindowID(window.hwnd);
  e.window.event = SDL_WINDOWEVENT_MINIMIZED;
  SDL_PushEvent(&e);
  window.processEvents();
  EXPECT_EQ(app.sizes.back(), std::make_pair(0, 0));
  EXPECT_EQ(window.clientRect.right, 0);
  e.window.event = SDL_WINDOWEVENT_RESTORED;
  SDL_PushEvent(&e);
  window.processEvents();
  EXPECT_EQ(app.sizes.back(), std::make_pair(800, 600));

  // setSize touches the record only.
  window.setSize(300, 200);
  EXPECT_EQ(window.clientRect.right, 300);
  ASSERT_TRUE(xtest::windowSize(x, &e.window.data1, &e.window.data2));
  EXPECT_EQ(e.window.data1, 800);
}

TEST_F(WindowTest, SizeChangeWithoutHandlerUpdatesTheRectOnly) {
  ASSERT_TRUE(window.create(640, 480, 32, GLWindow::WINDOWED));
  x = xtest::findWindow(kTitle, 5000);
  ASSERT_NE(x, 0ul);
  ASSERT_TRUE(xtest::xdotool("windowsize --sync " + std::to_string(x) + " 500 400"));
  EXPECT_TRUE(pumpUntil(window, [&] { return window.clientRect.right == 500 && window.clientRect.bottom == 400; }));
  EXPECT_TRUE(app.sizes.empty());
}

TEST_F(WindowTest, MouseRowsCountFromTheBottomAndButtonsCaptureAndClip) {
  open();
  struct Case {
    int px, py;
    uint16_t mouseX, mouseY;
  } rows[] = {{0, 719, 0, 2}, {5, 0, 5, 721}, {640, 360, 640, 361}};
  for (const Case& c : rows) {
    ASSERT_TRUE(pointerAt(c.px, c.py));
    EXPECT_TRUE(pumpUntil(window, [&] { return window.mouseX == c.mouseX && window.mouseY == c.mouseY; }))
        << c.px << "," << c.py << " gave " << window.mouseX << "," << window.mouseY;
    EXPECT_EQ(inputManager.raw.mousePosition, vec2f(c.mouseX, c.mouseY));
  }

  // Left press: raw button, position on standard output, cursor clipped one pixel beyond right and bottom.
  // A press right behind the pointer's move is sometimes lost on its way through SDL; let it settle.
  pumpUntil(window, [] { return false; }, 100);
  testing::internal::CaptureStdout();
  ASSERT_TRUE(xtest::xdotool("mousedown 1"));
  bool pressed = pumpUntil(window, [&] { return inputManager.raw.mouseLeft; });
  std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(pressed);
  EXPECT_EQ(out, "640 361\n");
  const SDL_Rect* clip = SDL_GetWindowMouseRect(window.hwnd);
  ASSERT_NE(clip, nullptr);
  EXPECT_EQ(clip->w, 1281);
  EXPECT_EQ(clip->h, 721);
  ASSERT_TRUE(xtest::xdotool("mouseup 1"));
  EXPECT_TRUE(pumpUntil(window, [&] { return !inputManager.raw.mouseLeft; }));
  EXPECT_EQ(SDL_GetWindowMouseRect(window.hwnd), nullptr);

  // With the mouse locked every move clips the cursor to the client area raised by 4 pixels at the top,
  // and a release keeps the clip; unlocking frees it.
  window.lockMouseInsideWindow(true);
  ASSERT_TRUE(pointerAt(100, 100));
  ASSERT_TRUE(pumpUntil(window, [&] { return window.mouseX == 100; }));
  clip = SDL_GetWindowMouseRect(window.hwnd);
  ASSERT_NE(clip, nullptr);
  EXPECT_EQ(clip->y, -4);
  EXPECT_EQ(clip->h, 724);
  pumpUntil(window, [] { return false; }, 100);
  ASSERT_TRUE(xtest::xdotool("mousedown 3"));
  EXPECT_TRUE(pumpUntil(window, [&] { return inputManager.raw.mouseRight; }));
  ASSERT_TRUE(xtest::xdotool("mouseup 3"));
  EXPECT_TRUE(pumpUntil(window, [&] { return !inputManager.raw.mouseRight; }));
  EXPECT_NE(SDL_GetWindowMouseRect(window.hwnd), nullptr);
  window.lockMouseInsideWindow(false);
  EXPECT_EQ(SDL_GetWindowMouseRect(window.hwnd), nullptr);
}

TEST_F(WindowTest, CloseEndsRunningAndReleasesTheContextButKeepsTheWindow) {
  open();
  ASSERT_TRUE(xtest::closeWindow(x));
  ASSERT_TRUE(pumpUntil(window, [&] { return !window.isRunning(); }));
  EXPECT_EQ(window.glContext, nullptr);
  EXPECT_EQ(SDL_GL_GetCurrentContext(), nullptr);
  EXPECT_EQ(xtest::findWindow(kTitle, 0), x);
  // A quit after the close finds nothing left to release.
  SDL_Event e;
  SDL_zero(e);
  e.type = SDL_QUIT;
  SDL_PushEvent(&e);
  window.processEvents();
  EXPECT_FALSE(window.isRunning());
  window.destroy();
}

TEST_F(WindowTest, RefusedFullScreenModeSaysSoAndOpensWindowed) {
  window.attachClientWindowEventHandler(&app.clientWindowEventHandler);
  ASSERT_TRUE(window.create(1234, 567, 32, GLWindow::FULLSCREEN));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "");
  EXPECT_EQ(boxes[0].text, "Display mode failed");
  EXPECT_EQ(window.screenMode, GLWindow::WINDOWED);
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
  EXPECT_EQ(SDL_GetWindowFlags(window.hwnd) & SDL_WINDOW_FULLSCREEN, 0u);
  window.destroy();
}

TEST_F(WindowTest, FullScreenAtTheDisplaySizeHidesTheCursorUntilDestroy) {
  SDL_InitSubSystem(SDL_INIT_VIDEO);
  SDL_DisplayMode desktop;
  ASSERT_EQ(SDL_GetDesktopDisplayMode(0, &desktop), 0);
  ASSERT_TRUE(window.create(desktop.w, desktop.h, 32, GLWindow::FULLSCREEN));
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(window.screenMode, GLWindow::FULLSCREEN);
  EXPECT_NE(SDL_GetWindowFlags(window.hwnd) & SDL_WINDOW_FULLSCREEN, 0u);
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
  window.destroy();
  EXPECT_EQ(SDL_GetWindowFlags(window.hwnd) & SDL_WINDOW_FULLSCREEN, 0u);
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
}

TEST_F(WindowTest, WithoutAThreeZeroContextFallsBackToTheLegacyOne) {
  // A driver capped at 2.1 refuses the 3.0 context; a fresh child process (the driver reads its cap once)
  // reports the version it got.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("MESA_GL_VERSION_OVERRIDE", "2.1", 1);
        GLWindow w;
        if (!w.create(320, 240, 32, GLWindow::WINDOWED)) std::exit(2);
        const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
        std::exit(version != nullptr && std::string(version).rfind("2.1", 0) == 0 ? 0 : 3);
      },
      testing::ExitedWithCode(0), "OpenGL 3.0 is not supported, falling back to GL 2.1");
}

}  // namespace

namespace {
// Paths of the loaded GL driver modules (Mesa's *_dri.so).
std::vector<std::string> loadedGLDrivers() {
  std::vector<std::string> found;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* out) {
        const std::string name = info->dlpi_name ? info->dlpi_name : "";
        if (name.size() > 7 && name.compare(name.size() - 7, 7, "_dri.so") == 0)
          static_cast<std::vector<std::string>*>(out)->push_back(name);
        return 0;
      },
      &found);
  return found;
}
}  // namespace

// The driver a context loaded stays until the process ends, also once the window, its context and SDL's
// video (which closes the X display) are gone: it is not loaded again with the next window, and leak
// checkers can still name what it owns.
TEST_F(WindowTest, TheGLDriverStaysLoadedAfterTheWindowAndVideoAreGone) {
  open();
  const std::vector<std::string> drivers = loadedGLDrivers();
  if (drivers.empty()) GTEST_SKIP() << "this GL implementation loads no *_dri.so driver";
  closeForGood(window);
  EXPECT_EQ(loadedGLDrivers(), drivers);
}
