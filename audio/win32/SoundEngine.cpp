// SoundEngine on waveOut (winmm): 16-bit samples in the asked channel count, mixed as floats on a thread of
// the engine's own, which refills each buffer as the device hands it back and ends when the engine stops.
#include "audio/SoundEngine.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <mmsystem.h>

#include <cstdio>
#include <vector>

SoundEngine* soundEngine = nullptr;

namespace {

const unsigned kDefaultSampleRate = 44100;
const unsigned kDefaultBufferSize = 2048;
// Two buffers: one plays while the other is mixed.
const int kBufferCount = 2;

}  // namespace

struct SoundEngine::WaveOut {
  HWAVEOUT device = nullptr;
  // Signalled by the device whenever it hands a buffer back (and once when it opens), and by deinit.
  HANDLE bufferDone = nullptr;
  HANDLE thread = nullptr;
  std::atomic<bool> stopping{false};
  WAVEHDR headers[kBufferCount] = {};
  std::vector<int16_t> samples[kBufferCount];
  std::vector<float> mixed;
};

namespace {

// Mixes into the buffer and gives it to the device.
void fill(SoundEngine& engine, WAVEHDR& header, std::vector<int16_t>& samples) {
  SoundEngine::WaveOut& w = *engine.waveOut;
  SoundEngine::mix(&engine, reinterpret_cast<uint8_t*>(w.mixed.data()), int(w.mixed.size() * sizeof(float)));
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = int16_t(w.mixed[i] * 32767.0f);
  waveOutWrite(w.device, &header, sizeof header);
}

DWORD WINAPI mixingThread(void* parameter) {
  SoundEngine& engine = *static_cast<SoundEngine*>(parameter);
  SoundEngine::WaveOut& w = *engine.waveOut;
  for (int i = 0; i < kBufferCount; ++i) fill(engine, w.headers[i], w.samples[i]);
  for (;;) {
    WaitForSingleObject(w.bufferDone, INFINITE);
    if (w.stopping.load()) return 0;
    for (int i = 0; i < kBufferCount; ++i)
      if (w.headers[i].dwFlags & WHDR_DONE) fill(engine, w.headers[i], w.samples[i]);
  }
}

}  // namespace

int SoundEngine::init(unsigned flags_, unsigned backend, unsigned sampleRate_, unsigned bufferSize_,
                      unsigned channels_) {
  deinit();
  if (backend != AUTO || channels_ < 1 || channels_ > 8 || bufferSize_ > 65535) {
    std::fprintf(stderr, "audio: unsupported settings (back end %u, %u channels, buffer %u)\n", backend, channels_,
                 bufferSize_);
    return INVALID_PARAMETER;
  }
  const unsigned rate = sampleRate_ == AUTO ? kDefaultSampleRate : sampleRate_;
  const unsigned frames = bufferSize_ == AUTO ? kDefaultBufferSize : bufferSize_;

  WAVEFORMATEX format = {};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = WORD(channels_);
  format.nSamplesPerSec = DWORD(rate);
  format.wBitsPerSample = 16;
  format.nBlockAlign = WORD(channels_ * 2);
  format.nAvgBytesPerSec = DWORD(rate * channels_ * 2);
  format.cbSize = 0;

  WaveOut* w = new WaveOut();
  w->bufferDone = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  MMRESULT result = w->bufferDone != nullptr
                        ? waveOutOpen(&w->device, WAVE_MAPPER, &format, reinterpret_cast<DWORD_PTR>(w->bufferDone),
                                      0, CALLBACK_EVENT)
                        : MMRESULT(MMSYSERR_NOMEM);
  if (result != MMSYSERR_NOERROR) {
    std::fprintf(stderr, "audio: no audio device, playing nothing: waveOutOpen error %u\n", unsigned(result));
    if (w->bufferDone != nullptr) CloseHandle(w->bufferDone);
    delete w;
    return UNKNOWN_ERROR;
  }
  w->mixed.resize(size_t(frames) * channels_);
  for (int i = 0; i < kBufferCount; ++i) {
    w->samples[i].assign(size_t(frames) * channels_, 0);
    w->headers[i].lpData = reinterpret_cast<LPSTR>(w->samples[i].data());
    w->headers[i].dwBufferLength = DWORD(w->samples[i].size() * sizeof(int16_t));
    waveOutPrepareHeader(w->device, &w->headers[i], sizeof w->headers[i]);
  }
  flags = flags_;
  sampleRate = rate;
  bufferSize = frames;
  channels = channels_;
  waveOut = w;
  device = 1;
  w->thread = CreateThread(nullptr, 0, mixingThread, this, 0, nullptr);
  if (w->thread == nullptr) {
    std::fprintf(stderr, "audio: cannot start the mixing thread (error %lu), playing nothing\n", GetLastError());
    deinit();
    return UNKNOWN_ERROR;
  }
  return SO_NO_ERROR;
}

void SoundEngine::deinit() {
  if (waveOut == nullptr) return;
  WaveOut* w = waveOut;
  if (w->thread != nullptr) {
    w->stopping.store(true);
    SetEvent(w->bufferDone);
    WaitForSingleObject(w->thread, INFINITE);
    CloseHandle(w->thread);
  }
  // Hands every queued buffer back at once, so each can be unprepared.
  waveOutReset(w->device);
  for (int i = 0; i < kBufferCount; ++i) waveOutUnprepareHeader(w->device, &w->headers[i], sizeof w->headers[i]);
  waveOutClose(w->device);
  CloseHandle(w->bufferDone);
  delete w;
  waveOut = nullptr;
  device = 0;
}

void SoundEngine::mix(void* engine, uint8_t* stream, int byteCount) {
  SoundEngine* self = static_cast<SoundEngine*>(engine);
  float* out = reinterpret_cast<float*>(stream);
  int count = byteCount / int(sizeof(float));
  // No voice is ever played: the mix of nothing, through the clipper like any mix.
  for (int i = 0; i < count; ++i) out[i] = self->clip(0.0f);
  self->mixThread.store(GetCurrentThreadId(), std::memory_order_relaxed);
  self->mixCount.fetch_add(1, std::memory_order_release);
}
