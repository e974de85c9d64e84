#pragma once
// The single music and sound-effect player. It survives scene changes, plays one track at a time from the
// music table and short effects from the effect table on a small pool of channels, never starts the same
// effect twice within two frames, and keeps a music clock that runs on real time pulled toward the audio
// playback position.
#include <functional>
#include <memory>
#include <vector>

#include "frame/Hook.h"
#include "platform/Audio.h"
#include "platform/engine/Object.h"

class SoundManager : public engine::Component {
 public:
  enum class Music : int {
    Rhapsody = 0,
    Tiger = 1,
    Start = 2,
    Miss = 3,
    Clear = 4,
    GameOver = 5,
    Waltz = 6,
    Eine = 7,
    Lux = 8,
    Magic = 9,
    Wachet = 10,
    Maple = 11,
    Mambo = 12,
    Bridutch = 13,
    SingleBL0 = 14,
    SingleBL1 = 15,
  };
  static constexpr int kMusicCount = 16;
  static constexpr int kSoundCount = 35;  // effect numbers 0..34
  static constexpr double kNoMusic = -3.4028235e38;
  static constexpr int soundInterval = 2;

  static inline SoundManager* I = nullptr;

  // The clip tables (index = track or effect number). Filled from `clipSource` when the player is made.
  std::vector<audio::MusicPtr> MusicClip;
  std::vector<audio::ClipPtr> SoundClip;
  struct Clips {
    std::vector<audio::MusicPtr> music;
    std::vector<audio::ClipPtr> effects;
  };
  // Where the tables come from (the game's SoundAssets, or GeneratedClips: one tone per number). Unwired,
  // the player logs the hook's error and still gets the generated tones.
  static inline Hook<Clips()> clipSource{"SoundManager::clipSource"};
  static Clips GeneratedClips();

  // The player's volume settings, 0..1, applied to every track and effect (1: as the game asks).
  static inline float musicLevel = 1, effectLevel = 1;
  // Changes the music level, the track playing included.
  static void SetMusicLevel(float level);
  static void SetEffectLevel(float level);

  double musicStartTime = kNoMusic;
  double musicSourceTimeMemo = 0;
  double musicTime = 0;
  int musicIndex = -1;
  int frame = 0;
  float musicVolume = 0;  // the volume the game asked for the track playing
  std::vector<int> soundFrame;

  // The player in the scene, else a new "Prefab/System/SoundManager".
  static SoundManager* Create();

  void SetChannelCount(int count);  // the effect channels (one unless the template gives more)
  int channelCount() const { return int(SoundSources.size()); }

  void MusicPlay(int index, bool loop, float volume);
  void MusicPlay(Music m, bool loop, float volume) { MusicPlay(int(m), loop, volume); }
  void MusicStop();
  double MusicTime() const { return musicTime; }
  int MusicIndex() const { return musicIndex; }

  void SoundPlay(int index, float volume = 0.9f, float pitch = 1.0f);
  void SoundPlay(engine::Vector3 p, int index, float volume = 0.9f, float pitch = 1.0f);
  void SoundStop();

  void Awake() override;
  void Update() override;
  void OnDestroy() override;

  // The effect start positions of Maple (seconds), chosen by the match key.
  static double MapleStart(int oneGameKey);

 private:
  bool TakeSoundFrame(int index);
  std::vector<std::unique_ptr<audio::Channel>> SoundSources;
};

// Registers "Prefab/System/SoundManager" and "Prefab/System/SoundObject".
void RegisterSoundTemplates();
