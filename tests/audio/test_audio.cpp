// The audio engine on SDL's dummy audio driver (which runs a real mixing thread without sound hardware),
// and without any usable driver.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "audio/SoundEngine.h"

namespace {

bool waitForMixes(const SoundEngine& engine, uint64_t count) {
  for (int i = 0; i < 400 && engine.mixCount.load() < count; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return engine.mixCount.load() >= count;
}

TEST(SoundEngine, MixesSilenceOnItsOwnThreadUntilDeinit) {
  SDL_setenv("SDL_AUDIODRIVER", "dummy", 1);
  SoundEngine engine;
  ASSERT_EQ(engine.init(SoundEngine::CLIP_ROUNDOFF, SoundEngine::AUTO, SoundEngine::AUTO, SoundEngine::AUTO, 2),
            SoundEngine::SO_NO_ERROR);
  EXPECT_NE(engine.device, 0u);
  EXPECT_EQ(engine.channels, 2u);
  EXPECT_GT(engine.sampleRate, 0u);
  ASSERT_TRUE(waitForMixes(engine, 2));
  EXPECT_NE(engine.mixThread.load(), SDL_ThreadID());

  engine.deinit();
  EXPECT_EQ(engine.device, 0u);
  uint64_t after = engine.mixCount.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(engine.mixCount.load(), after);  // the mixing thread has ended
  engine.deinit();                            // a second stop is harmless

  // It starts again after a stop.
  ASSERT_EQ(engine.init(), SoundEngine::SO_NO_ERROR);
  EXPECT_TRUE(waitForMixes(engine, after + 1));
}

TEST(SoundEngine, WithoutADeviceFailsQuietlyAndLeavesNothingOpen) {
  SDL_setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  SoundEngine engine;
  testing::internal::CaptureStderr();
  int result = engine.init();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(result, SoundEngine::SO_NO_ERROR);
  EXPECT_EQ(engine.device, 0u);
  EXPECT_NE(err.find("audio: no audio device"), std::string::npos) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
  EXPECT_FALSE(SDL_WasInit(SDL_INIT_AUDIO));
  engine.deinit();

  EXPECT_EQ(engine.init(SoundEngine::CLIP_ROUNDOFF, SoundEngine::AUTO, SoundEngine::AUTO, SoundEngine::AUTO, 0),
            SoundEngine::INVALID_PARAMETER);
}

// A driver that starts but has no device to give (SDL's file writer aimed at a missing folder): no device
// is left open, and SDL's audio stays up until deinit rather than holding up the start by stopping.
TEST(SoundEngine, AFailedOpenKeepsSDLAudioUpUntilDeinit) {
  SDL_setenv("SDL_AUDIODRIVER", "disk", 1);
  SDL_setenv("SDL_DISKAUDIOFILE", "/nonexistent-folder/emberfold.raw", 1);
  SoundEngine engine;
  testing::internal::CaptureStderr();
  int result = engine.init();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(result, SoundEngine::SO_NO_ERROR);
  EXPECT_EQ(engine.device, 0u);
  EXPECT_NE(err.find("audio: no audio device"), std::string::npos) << err;
  EXPECT_TRUE(SDL_WasInit(SDL_INIT_AUDIO));
  engine.deinit();
  EXPECT_FALSE(SDL_WasInit(SDL_INIT_AUDIO));
  engine.deinit();
  EXPECT_FALSE(SDL_WasInit(SDL_INIT_AUDIO));
}

TEST(SoundEngine, MixWritesClippedSilenceOverTheWholeBuffer) {
  SoundEngine engine;
  float buffer[64];
  for (float& s : buffer) s = 123.0f;
  SoundEngine::mix(&engine, reinterpret_cast<uint8_t*>(buffer), int(sizeof buffer));
  for (float s : buffer) EXPECT_EQ(s, 0.0f);
  EXPECT_EQ(engine.mixCount.load(), 1u);

  struct Case {
    unsigned flags;
    float in, out;
  } cases[] = {{SoundEngine::CLIP_ROUNDOFF, 0.0f, 0.0f}, {SoundEngine::CLIP_ROUNDOFF, 3.0f, 1.0f},
               {SoundEngine::CLIP_ROUNDOFF, -3.0f, -1.0f}, {SoundEngine::CLIP_ROUNDOFF, 0.5f, 0.6875f},
               {0, 0.5f, 0.5f}, {0, -2.0f, -1.0f}};
  for (const Case& c : cases) {
    engine.flags = c.flags;
    EXPECT_FLOAT_EQ(engine.clip(c.in), c.out) << c.flags << " " << c.in;
  }
}

}  // namespace
