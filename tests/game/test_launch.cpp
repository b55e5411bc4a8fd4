// The end of a game: the countdown in clamped frame time, smoke puffs at 20 per second, the rocket's climb
// off the screen, and Space, which starts a new game once per press and ends that frame's work.
#include <cmath>
#include <cstdlib>

#include "GameFixture.h"

using gametest::GameTest;

class LaunchTest : public GameTest {
 protected:
  // Fire reaches the striped ring: the countdown begins.
  void igniteThePad() {
    temp(12, 2) = 5000;
    temp(13, 2) = 1199;
    game->updateFire();
    ASSERT_TRUE(game->launchStarted);
    ASSERT_FALSE(game->gameOver);
  }
  int puffsInUse() const {
    int n = 0;
    for (const Emberfold::SmokeParticle& p : game->smokeParticles)
      if (game->totalTime - p.birthTime < 2.5f) ++n;
    return n;
  }
};

TEST_F(LaunchTest, CountdownCountsClampedFrameTime) {
  igniteThePad();
  for (int i = 0; i < 121; ++i) game->prepare(0.1f);  // each frame counts 0.033 s
  EXPECT_FALSE(game->gameOver);
  EXPECT_NEAR(game->launchTimer, 121 * 0.033f, 1e-3f);
  game->prepare(0.1f);
  EXPECT_TRUE(game->gameOver);
}

TEST_F(LaunchTest, PuffsComeAtTwentyPerSecondOfFrameTime) {
  igniteThePad();
  game->prepare(0.12f);  // clamped to 0.033: no puff yet
  EXPECT_EQ(puffsInUse(), 0);
  game->prepare(0.12f);  // 0.066: one puff, 0.016 owed
  EXPECT_EQ(puffsInUse(), 1);
  EXPECT_NEAR(game->smokeAccumulator, 0.016f, 1e-5f);
  const Emberfold::SmokeParticle& first = game->smokeParticles[0];
  EXPECT_EQ(first.position, vec2f(14.0f, 0.75f));  // from the rocket's base
  EXPECT_NEAR(std::hypot(first.velocity.x, first.velocity.y), 1.0f, 1e-5f);
  EXPECT_LE(first.velocity.y, 0.0f);
  EXPECT_GE(first.angle, 0.0f);
  EXPECT_LE(first.angle, 358.0f);
  const float firstBirth = first.birthTime;

  for (int i = 0; i < 200; ++i) game->prepare(0.01f);  // 2 s more
  EXPECT_NEAR(puffsInUse(), int((0.066f + 2.0f) / 0.05f), 1);
  // The first slot is taken until its puff is 2.5 s old, then reused.
  while (game->totalTime < firstBirth + 2.49f) {
    game->prepare(0.01f);
    ASSERT_EQ(game->smokeParticles[0].birthTime, firstBirth);
  }
  for (int i = 0; i < 10; ++i) game->prepare(0.01f);
  EXPECT_GT(game->smokeParticles[0].birthTime, firstBirth);
  EXPECT_LE(puffsInUse(), 51);
}

TEST_F(LaunchTest, APuffTakesItsDriftAndAngleFromThreeDraws) {
  // x from the first draw, y from the second, both made a unit vector; the angle from the third, in
  // whole degrees 0..358.
  game->totalTime = 50.0f;
  for (unsigned seed : {3u, 777u, 4242u, 31337u, 123456u}) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::srand(seed);
    const int r1 = std::rand(), r2 = std::rand(), r3 = std::rand();
    ASSERT_NE(r3 % 359, r3 % 360);
    for (Emberfold::SmokeParticle& p : game->smokeParticles) p.birthTime = -10000.0f;
    std::srand(seed);
    game->emitSmoke(vec2f(14.0f, 0.75f));
    const Emberfold::SmokeParticle& p = game->smokeParticles[0];
    const float vx = (r1 % 200) / 100.0f - 0.5f, vy = -((r2 % 200) / 100.0f);
    const float length = std::hypot(vx, vy);
    EXPECT_FLOAT_EQ(p.velocity.x, vx / length);
    EXPECT_FLOAT_EQ(p.velocity.y, vy / length);
    EXPECT_EQ(p.angle, float(r3 % 359));
    EXPECT_EQ(p.birthTime, 50.0f);
  }
}

TEST_F(LaunchTest, RocketLeavesTheScreen385SecondsAfterTakeOff) {
  igniteThePad();
  while (!game->gameOver) game->prepare(0.01f);
  EXPECT_EQ(game->rocket.position.y, 0.75f);
  for (int i = 0; i < 384; ++i) game->prepare(0.01f);
  EXPECT_LE(game->rocket.position.y, 20.0f);
  // Puffs now come from half a unit above the base, and bombers stay grounded.
  EXPECT_EQ(game->rocket.position.x, 14.0f);
  game->prepare(0.01f);
  game->prepare(0.01f);
  EXPECT_GT(game->rocket.position.y, 20.0f);
  float newest = -1.0f;
  vec2f at;
  for (const Emberfold::SmokeParticle& p : game->smokeParticles)
    if (p.birthTime > newest) {
      newest = p.birthTime;
      at = p.position;
    }
  EXPECT_NEAR(at.y, game->rocket.position.y + 0.5f, 0.3f);
  mouseOnCell(true, 3, 4);
  game->prepare(0.01f);
  mouseOnCell(false, 3, 4);
  game->prepare(0.01f);
  for (const Emberfold::Canadair& c : game->canadairs) EXPECT_FALSE(c.flying);
}

TEST_F(LaunchTest, SpaceRestartsOncePerPressAndSkipsTheRestOfTheFrame) {
  for (int i = 0; i < 30; ++i) game->prepare(0.033f);
  igniteThePad();
  ASSERT_GT(game->bonhommeCount, 0u);
  const float before = game->totalTime;
  setSpace(true);
  mouseOnCell(true, 3, 4);
  game->prepare(0.033f);
  // A new game; this frame neither took the mouse, nor counted time, nor went on with the launch.
  EXPECT_FALSE(game->launchStarted);
  EXPECT_EQ(game->bonhommeCount, 0u);
  EXPECT_EQ(game->totalTime, before);
  EXPECT_FALSE(game->leftHeld);
  EXPECT_EQ(game->pressedCell, -1);
  for (const Emberfold::SmokeParticle& p : game->smokeParticles) EXPECT_EQ(p.birthTime, -10000.0f);

  // Held down: no second restart, and the mouse works again from the next frame.
  for (int i = 0; i < 10; ++i) game->prepare(0.033f);
  EXPECT_GT(game->bonhommeCount, 0u);
  EXPECT_TRUE(game->leftHeld);
  EXPECT_EQ(game->pressedCell, 3 + 4 * 21);
  // Released and pressed again: another new game.
  setSpace(false);
  mouseOnCell(false, 3, 4);
  game->prepare(0.033f);
  EXPECT_GT(game->bonhommeCount, 0u);
  setSpace(true);
  game->prepare(0.033f);
  EXPECT_EQ(game->bonhommeCount, 0u);
}
