#pragma once
// Asynchronous sound playback for the scene's PlaySound: one sound at a time,
// looped on request, never the system's default sound. Plays WAV data through
// SDL2's audio; where no audio device exists it stays silent.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace kestrane {

class TSoundPlayer {
 public:
  static TSoundPlayer& Instance();
  // Start playing (replacing any sound playing). Data that is not a sound
  // SDL can read, or no audio device, gives silence.
  void PlayMemory(const uint8_t* data, size_t size, bool loop);
  void PlayFile(const std::string& path, bool loop);
  void Stop();
  // Whether a sound is playing now, and whether audio could be opened at all.
  bool Playing();
  bool AudioAvailable();
  ~TSoundPlayer();

 private:
  TSoundPlayer() = default;
  bool Init();
  void Start(void* rw, bool loop);

  bool tried_ = false, available_ = false;
  uint32_t device_ = 0;
  // The decoded sound, freed the way SDL allocated it.
  struct TWavFree {
    void operator()(uint8_t* buffer) const;
  };
  std::unique_ptr<uint8_t, TWavFree> buffer_;
  uint32_t length_ = 0;
  uint32_t pos_ = 0;
  bool loop_ = false;
  static void Callback(void* user, uint8_t* stream, int len);
};

}  // namespace kestrane
