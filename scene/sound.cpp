/*
 * Plays one WAV sound at a time through an SDL audio device. Init starts SDL's audio subsystem
 * once and remembers whether any device exists. PlayMemory and PlayFile wrap their data in an
 * SDL_RWops and pass it to Start, which decodes it into buffer_ and opens a device. That device's
 * Callback then copies buffer_ out on SDL's audio thread, advancing pos_. Every Start begins with
 * Stop, which closes the device before freeing the buffer, so each new sound replaces the one
 * before.
 */
#include "scene/sound.h"

#include <SDL.h>

#include <cstring>

namespace kestrane {

void TSoundPlayer::TWavFree::operator()(uint8_t* buffer) const { SDL_FreeWAV(buffer); }

TSoundPlayer& TSoundPlayer::Instance() {
  static TSoundPlayer p;
  return p;
}

TSoundPlayer::~TSoundPlayer() {
  Stop();
  if (available_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool TSoundPlayer::Init() {
  if (!tried_) {
    tried_ = true;
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Audio counts as available only when the subsystem starts and does not report zero output
    // devices; otherwise the subsystem is shut again at once, and later calls return the
    // remembered answer without retrying.
    available_ = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0 && SDL_GetNumAudioDevices(0) != 0;
    if (!available_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  return available_;
}

bool TSoundPlayer::AudioAvailable() { return Init(); }

// Runs on SDL's audio thread and must fill all len bytes. With length_ 1000, pos_ 900 and len 256
// on a looping sound, it copies 100 bytes, wraps pos_ to 0, then copies 156 bytes, leaving pos_ at
// 156. A finished one-shot sound, or an empty buffer (which would otherwise wrap forever), is
// padded with silence.
void TSoundPlayer::Callback(void* user, uint8_t* stream, int len) {
  auto* p = static_cast<TSoundPlayer*>(user);
  while (len > 0) {
    uint32_t left = p->length_ - p->pos_;
    if (left == 0) {
      if (!p->loop_ || p->length_ == 0) {
        std::memset(stream, 0, static_cast<size_t>(len));
        return;
      }
      p->pos_ = 0;
      left = p->length_;
    }
    uint32_t n = left < static_cast<uint32_t>(len) ? left : static_cast<uint32_t>(len);
    std::memcpy(stream, p->buffer_.get() + p->pos_, n);
    p->pos_ += n;
    stream += n;
    len -= static_cast<int>(n);
  }
}

void TSoundPlayer::Start(void* rwops, bool loop) {
  Stop();
  auto* rw = static_cast<SDL_RWops*>(rwops);
  if (!rw) return;
  SDL_AudioSpec format;
  uint8_t* buf = nullptr;
  uint32_t len = 0;
  // With freesrc set to 1, SDL closes rw whether the load succeeds or fails, so neither return
  // path leaves it open.
  if (!SDL_LoadWAV_RW(rw, 1, &format, &buf, &len)) return;
  format.callback = &TSoundPlayer::Callback;
  format.userdata = this;
  buffer_.reset(buf);
  length_ = len;
  pos_ = 0;
  loop_ = loop;
  device_ = SDL_OpenAudioDevice(nullptr, 0, &format, nullptr, 0);
  // On failure the decoded sound is dropped at once, so Playing reports false and no callback can
  // read it.
  if (device_ == 0) {
    buffer_.reset();
    length_ = 0;
    return;
  }
  // SDL opens devices paused; unpausing starts the callbacks.
  SDL_PauseAudioDevice(device_, 0);
}

void TSoundPlayer::PlayMemory(const uint8_t* data, size_t size, bool loop) {
  if (!Init() || !data || size == 0) {
    Stop();
    return;
  }
  Start(SDL_RWFromConstMem(data, static_cast<int>(size)), loop);
}

void TSoundPlayer::PlayFile(const std::string& path, bool loop) {
  if (!Init()) return;
  Start(SDL_RWFromFile(path.c_str(), "rb"), loop);
}

void TSoundPlayer::Stop() {
  if (device_) {
    SDL_CloseAudioDevice(device_);
    device_ = 0;
  }
  buffer_.reset();  // after the device is closed: its callback reads the buffer
  length_ = pos_ = 0;
}

bool TSoundPlayer::Playing() {
  // A looping sound counts as playing for as long as its device runs; a one-shot sound counts only
  // until the callback has consumed all length_ bytes.
  return device_ != 0 && (loop_ || pos_ < length_) && SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_PLAYING;
}

}  // namespace kestrane
