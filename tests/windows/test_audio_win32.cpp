// The waveOut audio engine under Wine: with a device (ALSA's null device behind Wine's winealsa) it mixes
// silence on a thread of its own until deinit and starts again after; without one it fails with one line.
// Which of the two the machine offers is read from waveOutGetNumDevs, so CI runs it twice: as it is, and
// with HOME pointing at a folder whose .asoundrc reads `pcm.!default { type null }`. Links ef_audio.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <mmsystem.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "audio/SoundEngine.h"

namespace {

bool waitForMixes(const SoundEngine& engine, uint64_t count) {
  for (int i = 0; i < 400 && engine.mixCount.load() < count; ++i) Sleep(5);
  return engine.mixCount.load() >= count;
}

TEST(WaveOutEngine, MixesSilenceOnItsOwnThreadUntilDeinitOrFailsQuietlyWithoutADevice) {
  SoundEngine engine;
  testing::internal::CaptureStderr();
  int result = engine.init(SoundEngine::CLIP_ROUNDOFF, SoundEngine::AUTO, SoundEngine::AUTO, SoundEngine::AUTO, 2);
  std::string err = testing::internal::GetCapturedStderr();
  if (waveOutGetNumDevs() == 0) {
    std::printf("no waveOut device here: the failure path is checked\n");
    EXPECT_EQ(result, SoundEngine::UNKNOWN_ERROR);
    EXPECT_EQ(engine.device, 0u);
    EXPECT_EQ(engine.waveOut, nullptr);
    EXPECT_NE(err.find("audio: no audio device"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
    engine.deinit();
    return;
  }
  std::printf("%u waveOut device(s) here: the mixing thread is checked\n", waveOutGetNumDevs());
  ASSERT_EQ(result, SoundEngine::SO_NO_ERROR) << err;
  EXPECT_EQ(err, "");
  EXPECT_NE(engine.device, 0u);
  EXPECT_EQ(engine.channels, 2u);
  EXPECT_EQ(engine.sampleRate, 44100u);
  ASSERT_TRUE(waitForMixes(engine, 4));
  EXPECT_NE(engine.mixThread.load(), GetCurrentThreadId());

  engine.deinit();
  EXPECT_EQ(engine.device, 0u);
  EXPECT_EQ(engine.waveOut, nullptr);
  uint64_t after = engine.mixCount.load();
  Sleep(150);
  EXPECT_EQ(engine.mixCount.load(), after);  // the mixing thread has ended
  engine.deinit();                            // a second stop is harmless

  // It starts again after a stop, and the destructor stops it.
  ASSERT_EQ(engine.init(), SoundEngine::SO_NO_ERROR);
  EXPECT_TRUE(waitForMixes(engine, after + 2));
}

TEST(WaveOutEngine, RefusesSettingsItCannotPlay) {
  SoundEngine engine;
  struct Case {
    unsigned backend, bufferSize, channels;
  } cases[] = {{1, SoundEngine::AUTO, 2}, {SoundEngine::AUTO, SoundEngine::AUTO, 0},
               {SoundEngine::AUTO, SoundEngine::AUTO, 9}, {SoundEngine::AUTO, 70000, 2}};
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(engine.init(SoundEngine::CLIP_ROUNDOFF, c.backend, SoundEngine::AUTO, c.bufferSize, c.channels),
              SoundEngine::INVALID_PARAMETER);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("audio: unsupported settings"), std::string::npos) << err;
    EXPECT_EQ(engine.device, 0u);
  }
}

}  // namespace
