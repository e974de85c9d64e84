// The sound mixer: effect voices resampled for live pitch, plus the music source, mixed to mono.
#include "platform/Audio.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "platform/engine/Time.h"

namespace audio {
namespace {

struct Voice {
  ClipPtr clip;
  double pos = 0;  // in samples
  float volume = 1, pitch = 1;
  bool loop = false;
  bool active = false;
  // Slots are reused, so a Channel compares this number with its own to learn whether the slot
  // still holds the voice it started.
  uint32_t serial = 0;
};

// Enough for every channel the game makes; a full pool refuses new voices.
constexpr int kVoices = 64;
constexpr int kFrameSamples = kSampleRate / engine::Time::kFramesPerSecond;

// The limiter on the mix: a sum of loud voices is turned down at once to stay under the ceiling, and
// comes back up over about a tenth of a second, so stacked effects never clip.
constexpr float kCeiling = 0.95f;
// Gain regained per sample: adding it for a tenth of a second's worth of samples climbs from 0 to
// 1.
constexpr float kRelease = 1.0f / (0.1f * float(kSampleRate));

struct State {
  std::array<Voice, kVoices> voices;
  uint32_t nextSerial = 1;
  MusicPtr music;
  float musicVolume = 1;
  bool musicPlaying = false;
  std::vector<Played> log;
  std::vector<float> scratch;
  int64_t silentSamples = 0;
  Backend* backend = nullptr;
  float limiterGain = 1;
  MixLevels levels;
};

// Never destroyed: channels of objects torn down at exit still stop their voices safely.
State& S() {
  static State* s = new State;
  return *s;
}

// Holds the backend's lock for the enclosing scope, and does nothing when no backend is set.
struct Locked {
  Locked() {
    if (S().backend) S().backend->Lock();
  }
  ~Locked() {
    if (S().backend) S().backend->Unlock();
  }
};

// Keeps the log bounded: the entry that makes it 4097 long drops the oldest 1024, leaving 3073.
void Note(const std::string& clip, float volume, float pitch, bool music) {
  S().log.push_back({engine::Time::frameCount(), clip, volume, pitch, music});
  if (S().log.size() > 4096) S().log.erase(S().log.begin(), S().log.begin() + 1024);
}

}  // namespace

ClipPtr MakeTone(std::string name, float hz, float seconds, float volume) {
  auto clip = std::make_shared<Clip>();
  clip->name = std::move(name);
  int n = std::max(1, int(seconds * kSampleRate));
  clip->samples.resize(size_t(n));
  // Summing the phase sample by sample keeps the wave continuous while the frequency rises; a 440
  // Hz tone ends near 660 Hz.
  double phase = 0;
  for (int i = 0; i < n; ++i) {
    float t = float(i) / float(n);
    double f = hz * (1.0 + 0.5 * t);  // a little upward chirp tells tones apart
    phase += f / kSampleRate;
    float square = std::fmod(phase, 1.0) < 0.5 ? 1.0f : -1.0f;
    float env = (1.0f - t) * std::min(1.0f, float(i) / 64.0f);  // no click at the start
    clip->samples[size_t(i)] = square * env * volume;
  }
  return clip;
}

bool ClipMusic::Render(float* out, int count) {
  int64_t n = clip_ ? int64_t(clip_->samples.size()) : 0;
  // Held to n - 1 at most, so the looped part has at least one sample.
  int64_t loopAt = std::clamp<int64_t>(int64_t(loopStart_ * kSampleRate), 0, std::max<int64_t>(0, n - 1));
  for (int i = 0; i < count; ++i) {
    // With 1000 samples and a loop start at sample 400, position 1000 continues at 400, so the
    // intro before the loop start is heard once.
    if (pos_ >= n && loop_ && n > 0) pos_ = loopAt + (pos_ - n) % std::max<int64_t>(1, n - loopAt);
    out[i] = pos_ < n ? clip_->samples[size_t(pos_)] : 0.0f;
    ++pos_;
  }
  if (pos_ > n && !loop_) pos_ = n;  // the position stays at the end
  // False tells Mix that the piece is over; a looping clip with samples never reports it.
  return pos_ < n || (loop_ && n > 0);
}

void ClipMusic::Seek(double seconds) {
  int64_t n = clip_ ? int64_t(clip_->samples.size()) : 0;
  pos_ = std::clamp<int64_t>(int64_t(seconds * kSampleRate), 0, n);
}

Channel::Channel() = default;
Channel::~Channel() { Stop(); }

// A channel has at most one voice, so the old one is stopped first; Stop takes the lock itself and
// is therefore called before it is taken here. With all slots busy, voice_ stays -1 and nothing
// sounds or is logged.
void Channel::Play() {
  Stop();
  if (!clip_ || clip_->samples.empty()) return;
  Locked lock;
  auto& s = S();
  for (int i = 0; i < kVoices; ++i) {
    Voice& v = s.voices[size_t(i)];
    if (v.active) continue;
    v = Voice{clip_, 0, volume_, pitch_, loop, true, s.nextSerial++};
    voice_ = i;
    serial_ = v.serial;
    Note(clip_->name, volume_, pitch_, false);
    return;
  }
}

void Channel::Stop() {
  if (voice_ < 0) return;
  Locked lock;
  Voice& v = S().voices[size_t(voice_)];
  // If the voice ended and its slot went to another channel, the serials differ and that channel's
  // sound is left alone.
  if (v.serial == serial_) {
    v.active = false;
    v.clip.reset();
  }
  voice_ = -1;
}

bool Channel::isPlaying() const {
  if (voice_ < 0) return false;
  Locked lock;
  const Voice& v = S().voices[size_t(voice_)];
  // Mix ends voices without telling their channel, so voice_ may still name a slot whose voice is
  // over or replaced.
  return v.serial == serial_ && v.active;
}

float Channel::time() const {
  if (voice_ < 0) return 0;
  Locked lock;
  const Voice& v = S().voices[size_t(voice_)];
  // Counts seconds of clip, not of real time: at pitch 2 it runs twice as fast.
  return v.serial == serial_ && v.active ? float(v.pos / kSampleRate) : 0.0f;
}

void Channel::SetVolume(float value) {
  // Kept for the next Play as well as applied to the voice now sounding.
  volume_ = value;
  if (voice_ < 0) return;
  Locked lock;
  Voice& v = S().voices[size_t(voice_)];
  if (v.serial == serial_) v.volume = value;
}

void Channel::SetPitch(float value) {
  pitch_ = value;
  if (voice_ < 0) return;
  Locked lock;
  Voice& v = S().voices[size_t(voice_)];
  if (v.serial == serial_) v.pitch = value;
}

namespace Music {

void Play(MusicPtr source, bool loop, float volume, double startSec) {
  Locked lock;
  auto& s = S();
  s.music = std::move(source);
  s.musicVolume = volume;
  // A null source leaves the music stopped, just as Stop does.
  s.musicPlaying = s.music != nullptr;
  if (s.music) {
    s.music->SetLoop(loop);
    s.music->Seek(startSec);
    Note("music", volume, 1, true);
  }
}

void Stop() {
  Locked lock;
  S().music.reset();
  S().musicPlaying = false;
}

bool isPlaying() {
  Locked lock;
  return S().musicPlaying;
}

double Position() {
  Locked lock;
  return S().music ? S().music->Position() : 0.0;
}

void SetVolume(float volume) {
  Locked lock;
  S().musicVolume = volume;
}

float volume() {
  Locked lock;
  return S().musicVolume;
}

}  // namespace Music

void StopAllEffects() {
  Locked lock;
  for (auto& v : S().voices) {
    v.active = false;
    v.clip.reset();
  }
}

int playingVoices() {
  Locked lock;
  int n = 0;
  for (auto& v : S().voices) n += v.active ? 1 : 0;
  return n;
}

double RealTime() {
  if (S().backend) return S().backend->RealTime();
  // Without a device, time is the amount of audio mixed by AdvanceSilentFrame, so it moves only as
  // frames do.
  return double(S().silentSamples) / kSampleRate;
}

const std::vector<Played>& Log() { return S().log; }
void ClearLog() { S().log.clear(); }

// Adds up the voices, then the music, then limits the sum. It takes no lock itself, so a backend
// pulling from its own thread has to keep it apart from the sections that hold Locked.
void Mix(float* out, int count) {
  auto& s = S();
  std::fill(out, out + count, 0.0f);
  for (auto& v : s.voices) {
    if (!v.active) continue;
    const auto& pcm = v.clip->samples;
    double n = double(pcm.size());
    // The clip is read at this many samples per output sample; a negative pitch counts as 0 and
    // holds the position.
    double step = std::max(0.0f, v.pitch);
    for (int i = 0; i < count; ++i) {
      if (v.pos >= n) {
        if (!v.loop) {
          v.active = false;
          break;
        }
        // Wrapping with fmod keeps the fraction past the end, so a pitched loop does not drift.
        v.pos = std::fmod(v.pos, n);
      }
      size_t k = size_t(v.pos);
      float frac = float(v.pos - double(k));
      float a = pcm[k];
      // Blends towards the next sample: at position 2.25, samples of 0.4 and 0.8 give 0.5. After
      // the last sample comes the first one for a loop, or silence.
      float b = k + 1 < pcm.size() ? pcm[k + 1] : (v.loop ? pcm[0] : 0.0f);
      out[i] += (a + (b - a) * frac) * v.volume;
      v.pos += step;
    }
    // A voice that ran out exactly with this buffer frees its slot now instead of in the next mix.
    if (v.active && v.pos >= n && !v.loop) v.active = false;
    if (!v.active) v.clip.reset();
  }
  if (s.music && s.musicPlaying) {
    s.scratch.resize(size_t(count));
    // The buffer is still added below when Render reports the end, so the last samples of the
    // piece are heard.
    if (!s.music->Render(s.scratch.data(), count)) s.musicPlaying = false;
    for (int i = 0; i < count; ++i) out[i] += s.scratch[size_t(i)] * s.musicVolume;
  }
  for (int i = 0; i < count; ++i) {
    const float a = std::fabs(out[i]);
    s.levels.peakBeforeLimit = std::max(s.levels.peakBeforeLimit, a);
    const float wanted = a > kCeiling ? kCeiling / a : 1.0f;
    // A peak of 1.9 wants a gain of 0.5 and gets it on that very sample, giving 0.95. Afterwards
    // the gain creeps up by kRelease, but never above what the current sample allows.
    s.limiterGain = wanted < s.limiterGain ? wanted : std::min(wanted, s.limiterGain + kRelease);
    out[i] *= s.limiterGain;
    s.levels.peak = std::max(s.levels.peak, std::fabs(out[i]));
  }
}

MixLevels Levels() {
  Locked lock;
  return S().levels;
}

// Locked is not used here: it would lock the old backend and unlock the new one. For the same
// reason no Locked may be alive during the change.
void SetBackend(Backend* backend) { S().backend = backend; }

void AdvanceSilentFrame() {
  if (S().backend) return;  // a device pulls the mix itself
  static std::vector<float> sink(kFrameSamples);
  // The mix is thrown away, but making it moves voices and music on, so sounds end after the right
  // number of frames.
  Mix(sink.data(), kFrameSamples);
  S().silentSamples += kFrameSamples;
}

void Reset() {
  Locked lock;
  auto& s = S();
  // Blank voices have serial 0 and nextSerial is not rewound, so a channel started before the
  // reset cannot match a later voice. The backend stays set too.
  for (auto& v : s.voices) v = Voice{};
  s.music.reset();
  s.musicPlaying = false;
  s.musicVolume = 1;
  s.log.clear();
  s.silentSamples = 0;
  s.limiterGain = 1;
  s.levels = {};
}

}  // namespace audio
