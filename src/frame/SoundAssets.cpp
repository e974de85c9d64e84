/*
 * Turns the effect bank and the music scores into the clip tables that SoundManager plays. Install
 * only stores a hook; the files are read when SoundManager's Awake calls it. The hook runs Load,
 * logs its problems, then lays generated tones under each number that Load left null. Scores stay
 * as scores and are rendered by a chip player while they play, whereas effects are synthesised to
 * samples up front.
 */
#include "frame/SoundAssets.h"

#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/synth/Bank.h"

namespace {

// A chip-synthesiser score as the music channel's source.
class ChipMusic : public audio::MusicSource {
 public:
  explicit ChipMusic(synth::MmlScore score) : player_(std::move(score)) {}
  bool Render(float* out, int count) override {
    player_.Render(out, count);
    // False once the score has finished, which tells the caller that the source has ended.
    return !player_.Finished();
  }
  double Position() const override { return player_.Position(); }
  void Seek(double seconds) override { player_.Seek(seconds); }
  void SetLoop(bool loop) override { player_.SetLoop(loop); }
  double Length() const override { return player_.Score().LengthSeconds(); }

 private:
  synth::ChipPlayer player_;
};

}  // namespace

namespace SoundAssets {

SoundManager::Clips Load(const std::filesystem::path& dir, std::string* error) {
  SoundManager::Clips clips;
  std::string problems;
  std::string why;
  auto bank = synth::LoadSfxBankFile(dir / "effects.txt", &why);
  if (bank.empty()) problems += "effects: " + why + "\n";
  for (auto& [number, entry] : bank) {
    // The number becomes an index and sets the table's size, so a negative or huge one must be
    // dropped before the cast and the resize.
    if (number < 0 || number >= 1000) continue;
    // Numbers may leave gaps: with only 0 and 5 present the table has six entries, and 1 to 4 stay
    // null.
    if (size_t(number) >= clips.effects.size()) clips.effects.resize(size_t(number) + 1);
    auto clip = std::make_shared<audio::Clip>();
    clip->name = entry.name;
    clip->samples = synth::SynthesizeSfx(entry.params);
    clips.effects[size_t(number)] = std::move(clip);
  }
  why.clear();
  auto scores = synth::LoadScores(dir / "music", &why);
  if (scores.empty()) problems += "music: " + why + "\n";
  for (auto& [number, score] : scores) {
    if (number < 0 || number >= SoundManager::kMusicCount) continue;
    if (size_t(number) >= clips.music.size()) clips.music.resize(size_t(number) + 1);
    clips.music[size_t(number)] = std::make_shared<ChipMusic>(std::move(score));
  }
  if (error) *error = problems;
  return clips;
}

void Install() {
  SoundManager::clipSource = [] {
    std::string error;
    SoundManager::Clips clips = Load(Files::AssetPath() / "sound", &error);
    if (!error.empty()) Log::Error("sound assets: " + error);
    // Whatever could not be read still gets a generated tone, so every number sounds.
    SoundManager::Clips tones = SoundManager::GeneratedClips();
    // The tables must be at least as long as the tone tables before the loops below index them;
    // max keeps any extra effects that the bank defines.
    clips.music.resize(std::max(clips.music.size(), tones.music.size()));
    clips.effects.resize(std::max(clips.effects.size(), tones.effects.size()));
    for (size_t i = 0; i < tones.music.size(); ++i)
      if (!clips.music[i]) clips.music[i] = tones.music[i];
    for (size_t i = 0; i < tones.effects.size(); ++i)
      if (!clips.effects[i]) clips.effects[i] = tones.effects[i];
    return clips;
  };
}

}  // namespace SoundAssets
