// InputManager polling: key priorities, mouse copied from the raw state, levels not edges; and the window
// rules that turn a mouse message into the raw position and clip the cursor, in both builds' flavours.
#include <gtest/gtest.h>

#include <set>

#include "platform/InputManager.h"
#include "platform/WindowRules.h"

namespace {

std::set<unsigned char> held;
std::set<unsigned char> queried;
bool fakeKeys(unsigned char vk) {
  queried.insert(vk);
  return held.count(vk) != 0;
}

TEST(InputManager, StartsZeroedAndCopiesMouseOnPoll) {
  InputManager im;
  im.keyHeld = fakeKeys;
  held.clear();
  EXPECT_EQ(im.mousePosition(), vec2f(0, 0));
  EXPECT_FALSE(im.mouseLeft());
  im.raw.mouseLeft = true;
  im.raw.mousePosition = vec2f(10, 20);
  EXPECT_FALSE(im.mouseLeft());  // nothing reaches the snapshot before a poll
  im.pollAll();
  EXPECT_TRUE(im.mouseLeft());
  EXPECT_EQ(im.mousePosition(), vec2f(10, 20));
  // A click that starts and ends between two polls is never seen.
  im.raw.mouseLeft = false;
  im.raw.mouseRight = true;
  im.raw.mouseRight = false;
  im.pollAll();
  EXPECT_FALSE(im.mouseLeft());
  EXPECT_FALSE(im.mouseRight());
}

TEST(InputManager, KeyTableAndOppositeDirections) {
  InputManager im;
  im.keyHeld = fakeKeys;
  struct Case {
    std::set<unsigned char> keys;
    vec2f stick;
    bool a, b;
  } cases[] = {
      {{}, vec2f(0, 0), false, false},
      {{VK_KEY_LEFT, VK_KEY_RIGHT}, vec2f(-1, 0), false, false},
      {{VK_KEY_UP, VK_KEY_DOWN}, vec2f(0, 1), false, false},
      {{VK_KEY_RIGHT, VK_KEY_DOWN, VK_KEY_SPACE}, vec2f(1, -1), true, false},
      {{VK_KEY_LCONTROL}, vec2f(0, 0), false, true},
  };
  for (const Case& c : cases) {
    held = c.keys;
    queried.clear();
    im.pollAll();
    EXPECT_EQ(im.leftStick(), c.stick);
    EXPECT_EQ(im.rightStick(), c.stick);
    EXPECT_EQ(im.dPad(), c.stick);
    EXPECT_EQ(im.buttonA(), c.a);
    EXPECT_EQ(im.buttonB(), c.b);
    EXPECT_FALSE(im.buttonX());
    EXPECT_FALSE(im.buttonY());
    if (c.keys.count(VK_KEY_LEFT)) {
      EXPECT_EQ(queried.count(VK_KEY_RIGHT), 0u);
    }
    if (c.keys.count(VK_KEY_UP)) {
      EXPECT_EQ(queried.count(VK_KEY_DOWN), 0u);
    }
  }
  held = {VK_KEY_F1, VK_KEY_F2, VK_KEY_F3, VK_KEY_F4};
  im.pollAll();
  EXPECT_TRUE(im.buttonL1() && im.buttonR1() && im.buttonL3() && im.buttonR3());
}

TEST(InputManager, SdlKeyStateWithoutVideoReadsNothingHeld) {
  EXPECT_FALSE(platformKeyHeld(VK_KEY_SPACE));
  EXPECT_FALSE(platformKeyHeld(0x41));  // a key outside the table
}

TEST(WindowRules, MouseYCountsFromTheBottomEdgeIn16UnsignedBits) {
  struct Case {
    const char* what;
    int32_t clientBottom;
    uint16_t y;
    uint16_t gl, d3d12;
  } cases[] = {
      {"bottom pixel row", 720, 719, 2, 1},
      {"top pixel row", 720, 0, 721, 720},
      {"middle", 720, 360, 361, 360},
      // Captured while above the window: the message's y is negative, read as unsigned, and wraps.
      {"one pixel above", 720, 0xFFFF, 722, 721},
      // Below the window (captured): past the bottom edge the count wraps the other way.
      {"three pixels below", 720, 722, 0xFFFF, 0xFFFE},
      {"minimised", 0, 0, 1, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(windowrules::mouseYFromBottom(windowrules::GL, c.clientBottom, c.y), c.gl) << c.what;
    EXPECT_EQ(windowrules::mouseYFromBottom(windowrules::D3D12, c.clientBottom, c.y), c.d3d12) << c.what;
  }
}

TEST(WindowRules, ClipRectangles) {
  const windowrules::Rect client = {100, 50, 1380, 770};
  windowrules::Rect gl = windowrules::buttonClip(windowrules::GL, client);
  windowrules::Rect d3d12 = windowrules::buttonClip(windowrules::D3D12, client);
  windowrules::Rect locked = windowrules::lockedClip(client);
  EXPECT_TRUE(gl.left == 100 && gl.top == 50 && gl.right == 1381 && gl.bottom == 771);
  EXPECT_TRUE(d3d12.left == 100 && d3d12.top == 50 && d3d12.right == 1380 && d3d12.bottom == 770);
  EXPECT_TRUE(locked.left == 100 && locked.top == 46 && locked.right == 1380 && locked.bottom == 770);
  EXPECT_TRUE(windowrules::GL.printsPresses);
  EXPECT_FALSE(windowrules::D3D12.printsPresses);
}

}  // namespace
