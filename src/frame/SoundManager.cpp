/*
 * Runs the game's music and effects from two clip tables, with a generated fallback for both.
 * Create finds or instantiates the player, and Awake fills the tables and resets the channels and
 * frame counters. Update must run once a frame: it advances the counter that limits repeated
 * effects and steers the music clock towards the audio position. MusicPlay and MusicStop reset
 * that clock, while both SoundPlay forms pass through TakeSoundFrame before they touch a channel.
 */
#include "frame/SoundManager.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "frame/Game.h"
#include "platform/Log.h"
#include "platform/engine/Time.h"
#include "platform/engine/World.h"

namespace {

// A placeholder track: an endless arpeggio whose notes come from the track number, with a known length so
// seeking works like a real track (long enough for every start position).
class ToneMusic : public audio::MusicSource {
 public:
  ToneMusic(int track, double lengthSec) : track_(track), length_(lengthSec) {}
  bool Render(float* out, int count) override {
    int64_t end = int64_t(length_ * audio::kSampleRate);
    for (int i = 0; i < count; ++i) {
      // The wrap happens on the sample after the last one; without looping, the rest of the buffer
      // is filled with silence.
      if (pos_ >= end && loop_) pos_ = 0;
      if (pos_ >= end) {
        out[i] = 0;
        continue;
      }
      int note = int(pos_ / (audio::kSampleRate / 6));  // six notes a second
      static constexpr int kSteps[] = {0, 4, 7, 12, 7, 4};
      // Semitones above 220 Hz: track 3 on its third note gives 7 + 3 = 10, about 392 Hz. Tracks
      // twelve apart sound alike.
      double hz = 220.0 * std::pow(2.0, (kSteps[note % 6] + track_ % 12) / 12.0);
      double t = double(pos_) / audio::kSampleRate;
      // Falls from 1 towards 0 within each note, so every note starts loud and fades before the
      // next.
      double env = 1.0 - double(pos_ % (audio::kSampleRate / 6)) / (audio::kSampleRate / 6);
      out[i] = float(std::sin(t * hz * 6.283185307179586) * 0.15 * env);
      ++pos_;
    }
    return pos_ < end || loop_;
  }
  double Position() const override { return double(pos_) / audio::kSampleRate; }
  void Seek(double seconds) override {
    pos_ = int64_t(std::clamp(seconds, 0.0, length_) * audio::kSampleRate);
  }
  void SetLoop(bool loop) override { loop_ = loop; }
  double Length() const override { return length_; }

 private:
  int track_;
  double length_;
  int64_t pos_ = 0;
  bool loop_ = false;
};

}  // namespace

SoundManager::Clips SoundManager::GeneratedClips() {
  Clips c;
  for (int i = 0; i < kMusicCount; ++i) c.music.push_back(std::make_shared<ToneMusic>(i, 180.0));
  for (int i = 0; i < kSoundCount; ++i)
    c.effects.push_back(audio::MakeTone("se" + std::to_string(i), 330.0f * std::pow(2.0f, float(i % 24) / 12.0f), 0.15f));
  return c;
}

// The shift drops the low eight bits, so keys 0 to 255 start at 0, 256 at 36.4 and 512 at 125.7.
// The unsigned cast keeps the index from going negative.
double SoundManager::MapleStart(int oneGameKey) {
  static constexpr double kStarts[] = {0, 36.4, 125.7};
  return kStarts[(uint32_t(oneGameKey) >> 8) % 3];
}

SoundManager* SoundManager::Create() {
  if (I) return I;
  if (SoundManager* found = engine::World::FindObjectOfType<SoundManager>()) return found;
  engine::Object* o = engine::World::Instantiate("Prefab/System/SoundManager");
  SoundManager* made = o ? o->GetComponent<SoundManager>() : nullptr;
  if (!made) Log::Error("Prefab/System/SoundManager is none.");
  return made;
}

void SoundManager::Awake() {
  I = this;
  engine::World::DontDestroyOnLoad(gameObject());
  Clips clips;
  if (clipSource) {
    clips = clipSource();
  } else {
    clipSource();  // logs that nobody wired it
    clips = GeneratedClips();
  }
  MusicClip = std::move(clips.music);
  SoundClip = std::move(clips.effects);
  // The music table ends with exactly kMusicCount entries, while the effect table may be longer
  // than kSoundCount but not shorter. Padded entries are null.
  MusicClip.resize(kMusicCount);
  if (SoundClip.size() < size_t(kSoundCount)) SoundClip.resize(kSoundCount);
  audio::Music::SetVolume(1);
  SetChannelCount(1);
  frame = 0;
  // With -2 an effect can play even on frame 0, since 0 is not below -2 + 2.
  soundFrame.assign(SoundClip.size(), -2);
}

void SoundManager::OnDestroy() {
  MusicStop();
  SoundStop();
  if (I == this) I = nullptr;
}

void SoundManager::SetChannelCount(int count) {
  if (count < 1) count = 1;
  while (int(SoundSources.size()) > count) SoundSources.pop_back();
  while (int(SoundSources.size()) < count) SoundSources.push_back(std::make_unique<audio::Channel>());
}

void SoundManager::Update() {
  frame += 1;
  if (musicStartTime == kNoMusic) return;
  musicTime = audio::RealTime() - musicStartTime;
  // The audio position is consulted only once the clock is a sixth of a second past the last
  // position used. A position that has not moved beyond the memo is ignored, and the clock runs on
  // real time.
  if (musicTime >= musicSourceTimeMemo + 1.0 / 6.0) {
    double t = audio::Music::Position();
    if (t > musicSourceTimeMemo) {
      musicSourceTimeMemo = t;
      double d = t - musicTime;
      // Gaps up to a third of a second close by a quarter per correction, larger ones at once.
      // With audio 0.2 s ahead, the clock gains 0.05 s; with audio 1 s ahead, it jumps the full
      // second.
      double correction = d * d <= (1.0 / 3.0) * (1.0 / 3.0) ? d * 0.25 : d;
      // Moving the start time as well makes the correction last, because the next Update
      // recomputes musicTime from it.
      musicStartTime -= correction;
      musicTime += correction;
    }
  }
}

void SoundManager::MusicPlay(int index, bool loop, float volume) {
  audio::Music::Stop();
  if (index < 0 || index >= int(MusicClip.size()) || !MusicClip[size_t(index)]) {
    Log::Error("MusicPlay: no track " + std::to_string(index));
    return;
  }
  double start = index == int(Music::Maple) ? MapleStart(Game::oneGameKey) : 0.0;
  musicVolume = volume;
  audio::Music::Play(MusicClip[size_t(index)], loop, volume * musicLevel, start);
  musicStartTime = audio::RealTime();
  // Holds off the first correction until the clock passes about 0.42 s (0.25 + 1/6).
  musicSourceTimeMemo = 0.25;
  musicTime = 0;
  musicIndex = index;
}

void SoundManager::SetMusicLevel(float level) {
  musicLevel = std::clamp(level, 0.0f, 1.0f);
  // Scales from the volume the game asked for, not the current one, so repeated changes don't
  // compound: 0.8 asked at level 0.5 gives 0.4.
  if (I && I->musicIndex >= 0) audio::Music::SetVolume(I->musicVolume * musicLevel);
}

// Read when an effect starts, so effects already sounding keep their volume.
void SoundManager::SetEffectLevel(float level) { effectLevel = std::clamp(level, 0.0f, 1.0f); }

void SoundManager::MusicStop() {
  audio::Music::Stop();
  musicStartTime = kNoMusic;
  musicSourceTimeMemo = 0;
  musicTime = 0;
  musicIndex = -1;
}

bool SoundManager::TakeSoundFrame(int index) {
  if (index < 0 || index >= int(SoundClip.size())) {
    Log::Error("SoundPlay: no effect " + std::to_string(index));
    return false;
  }
  if (size_t(index) >= soundFrame.size()) soundFrame.resize(SoundClip.size(), -2);
  // An effect taken on frame 10 is refused on 11 and accepted on 12. The frame is recorded even if
  // no channel then turns out to be free.
  if (frame < soundFrame[size_t(index)] + soundInterval) return false;
  soundFrame[size_t(index)] = frame;
  return true;
}

void SoundManager::SoundPlay(int index, float volume, float pitch) {
  if (!TakeSoundFrame(index)) return;
  const audio::ClipPtr& clip = SoundClip[size_t(index)];
  // The first idle channel takes the effect; when all are busy the effect is dropped and nothing
  // is cut off.
  for (auto& ch : SoundSources) {
    if (ch->isPlaying()) continue;
    ch->SetClip(clip);
    ch->SetVolume(volume * effectLevel);
    ch->SetPitch(pitch);
    ch->Play();
    return;
  }
}

void SoundManager::SoundPlay(engine::Vector3 p, int index, float volume, float pitch) {
  if (!TakeSoundFrame(index)) return;
  const audio::ClipPtr& clip = SoundClip[size_t(index)];
  engine::Object* o = engine::World::Instantiate("Prefab/System/SoundObject", p);
  auto* src = o ? o->GetComponent<audio::SoundSource>() : nullptr;
  if (!src) {
    Log::Error("Prefab/System/SoundObject is none.");
    if (o) engine::World::Destroy(o);
    return;
  }
  src->channel.SetClip(clip);
  src->channel.SetVolume(volume * effectLevel);
  src->channel.SetPitch(pitch);
  src->channel.Play();
  // The delay is the clip's length times the time scale, so 0.15 s at scale 2 gives 0.3. A null
  // clip gives 0.
  engine::World::Destroy(o, (clip ? clip->length() : 0.0f) * engine::Time::timeScale());
}

void SoundManager::SoundStop() {
  for (auto& ch : SoundSources) {
    ch->Stop();
    ch->SetClip(nullptr);
  }
}

void RegisterSoundTemplates() {
  engine::World::RegisterTemplate("Prefab/System/SoundManager", [] {
    engine::Object* o = engine::World::Create("SoundManager");
    // Must follow Awake, whose SetChannelCount(1) would shrink the pool back to one.
    o->AddComponent<SoundManager>()->SetChannelCount(4);
    return o;
  });
  engine::World::RegisterTemplate("Prefab/System/SoundObject", [] {
    engine::Object* o = engine::World::Create("SoundObject");
    o->AddComponent<audio::SoundSource>();
    return o;
  });
}
