// SoundEngine on SDL2's audio devices: float samples in the device's channel count, mixed on SDL's thread.
#include "audio/SoundEngine.h"

#include <SDL.h>

#include <cstdio>

SoundEngine* soundEngine = nullptr;

namespace {

const unsigned kDefaultSampleRate = 44100;
const unsigned kDefaultBufferSize = 2048;

}  // namespace

int SoundEngine::init(unsigned flags_, unsigned backend, unsigned sampleRate_, unsigned bufferSize_,
                      unsigned channels_) {
  deinit();
  if (backend != AUTO || channels_ < 1 || channels_ > 8 || bufferSize_ > 65535) {
    std::fprintf(stderr, "audio: unsupported settings (back end %u, %u channels, buffer %u)\n", backend, channels_,
                 bufferSize_);
    return INVALID_PARAMETER;
  }
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    std::fprintf(stderr, "audio: no audio device, playing nothing: %s\n", SDL_GetError());
    return UNKNOWN_ERROR;
  }
  audioStarted = true;
  SDL_AudioSpec want;
  SDL_zero(want);
  want.freq = int(sampleRate_ == AUTO ? kDefaultSampleRate : sampleRate_);
  want.format = AUDIO_F32SYS;
  want.channels = Uint8(channels_);
  want.samples = Uint16(bufferSize_ == AUTO ? kDefaultBufferSize : bufferSize_);
  want.callback = mix;
  want.userdata = this;
  SDL_AudioSpec have;
  // SDL converts our float samples to whatever the device takes; rate and buffer size are its choice.
  SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have,
                                             SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
  if (id == 0) {
    std::fprintf(stderr, "audio: no audio device, playing nothing: %s\n", SDL_GetError());
    return UNKNOWN_ERROR;
  }
  flags = flags_;
  sampleRate = unsigned(have.freq);
  bufferSize = unsigned(have.samples);
  channels = unsigned(have.channels);
  device = id;
  SDL_PauseAudioDevice(id, 0);
  return SO_NO_ERROR;
}

void SoundEngine::deinit() {
  // Waits for the mixing thread to finish its buffer and end.
  if (device != 0) SDL_CloseAudioDevice(device);
  device = 0;
  if (audioStarted) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  audioStarted = false;
}

void SoundEngine::mix(void* engine, uint8_t* stream, int byteCount) {
  SoundEngine* self = static_cast<SoundEngine*>(engine);
  float* out = reinterpret_cast<float*>(stream);
  int count = byteCount / int(sizeof(float));
  // No voice is ever played: the mix of nothing, through the clipper like any mix.
  for (int i = 0; i < count; ++i) out[i] = self->clip(0.0f);
  self->mixThread.store(SDL_ThreadID(), std::memory_order_relaxed);
  self->mixCount.fetch_add(1, std::memory_order_release);
}
