// The audio engine: an audio device fed from a mixing thread of its own, which mixes the voices being
// played (the game plays none, so it mixes silence) and clips the mix. Started once at start-up and
// stopped at exit; without an audio device it says so on standard error and the program goes on.
// Implemented on SDL2 audio (audio/, the mix runs in SDL's audio thread) and on waveOut (audio/win32/).
#pragma once
#include <atomic>
#include <cstdint>

class SoundEngine {
 public:
  // init flags: soften the mix towards full scale instead of cutting it off there.
  static constexpr unsigned CLIP_ROUNDOFF = 1;
  // Back end, sample rate or buffer size chosen by the engine.
  static constexpr unsigned AUTO = 0;
  // init results.
  enum Result : int { SO_NO_ERROR = 0, INVALID_PARAMETER = 1, UNKNOWN_ERROR = 7 };

  unsigned flags = 0;
  unsigned sampleRate = 0;  // of the opened device
  unsigned bufferSize = 0;  // sample frames per callback of the opened device
  unsigned channels = 0;
  uint32_t device = 0;      // SDL audio device id (1 for the waveOut device); 0 when none is open
  // SDL's audio is up, with or without a device: after a failed open it stays up until deinit, since
  // stopping it then would hold up the start (SDL's ALSA back end takes up to 0.1 s to stop its device
  // watcher).
  bool audioStarted = false;
  // Written by the mixing thread: how many buffers it has mixed, and its thread id (SDL's or Win32's).
  std::atomic<uint64_t> mixCount{0};
  std::atomic<unsigned long> mixThread{0};
#if defined(_WIN32)
  // The waveOut device, its buffers and the mixing thread; null when none is open.
  struct WaveOut;
  WaveOut* waveOut = nullptr;
#endif

  SoundEngine() = default;
  ~SoundEngine() { deinit(); }
  SoundEngine(const SoundEngine&) = delete;
  SoundEngine& operator=(const SoundEngine&) = delete;

  // Opens the default audio device (backend AUTO is the only one) and starts its mixing thread.
  // SO_NO_ERROR on success; otherwise one line on standard error and no device is left open.
  int init(unsigned flags = CLIP_ROUNDOFF, unsigned backend = AUTO, unsigned sampleRate = AUTO,
           unsigned bufferSize = AUTO, unsigned channels = 2);
  // Stops the mixing thread, closes the device and stops SDL's audio; nothing when none of it is up.
  void deinit();

  // The device callback: mixes `byteCount` bytes of 32-bit float samples into `stream`.
  static void mix(void* engine, uint8_t* stream, int byteCount);
  // One sample through the clipper selected by flags.
  float clip(float sample) const {
    if (flags & CLIP_ROUNDOFF) {
      // A cubic knee: unchanged slope at 0, reaching full scale smoothly at |x| = 1.
      if (sample <= -1.0f) return -1.0f;
      if (sample >= 1.0f) return 1.0f;
      return 1.5f * sample - 0.5f * sample * sample * sample;
    }
    return sample < -1.0f ? -1.0f : (sample > 1.0f ? 1.0f : sample);
  }
};

// The engine the entry point started; nothing else reads it.
extern SoundEngine* soundEngine;
