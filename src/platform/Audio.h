#pragma once
// Sound as the game reaches it. Effect clips are mono float PCM at 44100 Hz, played on voices whose volume
// and pitch may change while they play (pitch resamples: 2 is an octave up and half as long). One music
// channel is fed by a music source that renders on demand and knows its exact playback position.
// The platform (SDL's audio thread, or the headless clock) pulls the mix; game code only calls these.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/Math.h"
#include "platform/engine/Object.h"

namespace audio {

constexpr int kSampleRate = 44100;

struct Clip {
  std::string name;
  std::vector<float> samples;  // mono, -1..1, kSampleRate per second
  float length() const { return float(samples.size()) / float(kSampleRate); }
};
using ClipPtr = std::shared_ptr<const Clip>;

// A short generated tone: a square-ish chirp from `hz` with a decay, for placeholder effects and tests.
ClipPtr MakeTone(std::string name, float hz, float seconds, float volume = 0.5f);

// Music: renders mono samples on demand. Called on the audio thread with the mixer locked.
class MusicSource {
 public:
  virtual ~MusicSource() = default;
  // Fills `out` with `count` samples and advances; past the end (not looping) it writes silence and
  // returns false once nothing more will sound.
  virtual bool Render(float* out, int count) = 0;
  virtual double Position() const = 0;  // seconds into the track
  virtual void Seek(double seconds) = 0;
  virtual void SetLoop(bool loop) = 0;
  virtual double Length() const = 0;  // seconds; 0 when unknown or endless
};

// Music from a PCM clip, with an optional loop start.
class ClipMusic : public MusicSource {
 public:
  explicit ClipMusic(ClipPtr clip, double loopStartSec = 0) : clip_(std::move(clip)), loopStart_(loopStartSec) {}
  bool Render(float* out, int count) override;
  double Position() const override { return double(pos_) / kSampleRate; }
  void Seek(double seconds) override;
  void SetLoop(bool loop) override { loop_ = loop; }
  double Length() const override { return clip_ ? clip_->length() : 0; }

 private:
  ClipPtr clip_;
  double loopStart_;
  int64_t pos_ = 0;
  bool loop_ = false;
};
using MusicPtr = std::shared_ptr<MusicSource>;

// An effect channel: one voice at a time, with live volume and pitch.
class Channel {
 public:
  Channel();
  ~Channel();
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  void SetClip(ClipPtr clip) { clip_ = std::move(clip); }
  const ClipPtr& clip() const { return clip_; }
  void Play();  // from the start of the clip
  void Stop();
  bool isPlaying() const;
  float time() const;  // seconds into the clip
  float volume() const { return volume_; }
  float pitch() const { return pitch_; }
  void SetVolume(float v);
  void SetPitch(float p);
  bool loop = false;

 private:
  ClipPtr clip_;
  float volume_ = 1, pitch_ = 1;
  int voice_ = -1;
  uint32_t serial_ = 0;
};

// The one music channel.
namespace Music {
void Play(MusicPtr source, bool loop, float volume, double startSec = 0);
void Stop();
bool isPlaying();
double Position();  // the source's exact position; 0 with none
void SetVolume(float volume);
float volume();
}  // namespace Music

void StopAllEffects();
int playingVoices();

// The clock the music clock runs on: wall-clock seconds with a device, the headless audio clock without.
double RealTime();

// One line per sound started, for tests and headless runs.
struct Played {
  int frame;  // engine frame count when it started
  std::string clip;
  float volume, pitch;
  bool music;
};
const std::vector<Played>& Log();
void ClearLog();

// --- the platform side ---
// Mixes `count` mono samples of every voice and the music into out (overwritten), through a limiter that
// keeps the output below full scale.
void Mix(float* out, int count);
// The loudest sample mixed since the last Reset, before and after the limiter.
struct MixLevels {
  float peakBeforeLimit = 0, peak = 0;
};
MixLevels Levels();
class Backend {
 public:
  virtual ~Backend() = default;
  virtual void Lock() {}
  virtual void Unlock() {}
  virtual double RealTime() = 0;
};
// Null: the built-in silent backend whose clock is the engine's unscaled time.
void SetBackend(Backend* backend);
// Silent playback for one frame (1/60 s of samples), so voices end and music moves with no device.
void AdvanceSilentFrame();
// Stops everything and forgets the log (tests).
void Reset();

// A component that plays clips through its own channel (the one-shot sound object, the player's channels).
class SoundSource : public engine::Component {
 public:
  Channel channel;
};

}  // namespace audio
