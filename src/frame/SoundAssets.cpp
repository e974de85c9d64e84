/*
 * Builds the sound player's clip tables from files and hands them over through a hook. Load reads
 * the effect bank, takes each effect's samples from the baked data or synthesises them, then wraps
 * each score in a ChipMusic, which passes the music channel's calls on to its own chip player.
 * Tables are indexed by track or effect number, and a null slot means nothing was loaded for it.
 * Install only sets the hook; the reading happens when the hook is called, and null slots are then
 * filled with generated tones.
 */
#include "frame/SoundAssets.h"

#include <map>
#include <optional>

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
    // Checked after rendering, so the call that reaches the end of the score still fills its block
    // before reporting false.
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
  std::filesystem::path bankFile = dir / "effects.txt";
  std::optional<std::string> bankText = Files::ReadAll(bankFile);
  std::map<int, synth::SfxEntry> bank;
  if (!bankText)
    why = "cannot read " + bankFile.string();
  else if (bank = synth::ParseSfxBank(*bankText, &why); bank.empty())
    why = bankFile.string() + ": " + (why.empty() ? "no effects" : why);
  if (bank.empty()) problems += "effects: " + why + "\n";
  // The build bakes the effects (effects.pcm); synthesising them all here was most of a start's work.
  std::map<int, std::vector<float>> baked;
  if (!bank.empty()) {
    std::optional<std::string> bytes = Files::ReadAll(dir / "effects.pcm");
    std::string stale;
    // Dereferencing bankText is fine here: the bank can only be non-empty if the text was read.
    if (!bytes || !synth::ReadBakedSfx(*bytes, *bankText, &baked, &stale))
      Log::Write("sound effects are synthesised at start: " + (bytes ? "effects.pcm is " + stale : "no effects.pcm"));
  }
  for (auto& [number, entry] : bank) {
    // A negative number would turn into a huge size_t index, and the upper bound limits how far
    // one entry can grow the table.
    if (number < 0 || number >= 1000) continue;
    // Numbers may have gaps: if 2 is followed by 7, the table grows from 3 to 8 slots and 3 to 6
    // stay null.
    if (size_t(number) >= clips.effects.size()) clips.effects.resize(size_t(number) + 1);
    auto clip = std::make_shared<audio::Clip>();
    clip->name = entry.name;
    auto it = baked.find(number);
    clip->samples = it != baked.end() ? std::move(it->second) : synth::SynthesizeSfx(entry.params);
    clips.effects[size_t(number)] = std::move(clip);
  }
  // Clears any effect message so that it cannot show up in the music problem.
  why.clear();
  auto scores = synth::LoadScores(dir / "music", &why);
  if (scores.empty()) problems += "music: " + why + "\n";
  for (auto& [number, score] : scores) {
    if (number < 0 || number >= SoundManager::kMusicCount) continue;
    if (size_t(number) >= clips.music.size()) clips.music.resize(size_t(number) + 1);
    clips.music[size_t(number)] = std::make_shared<ChipMusic>(std::move(score));
  }
  // Written on success too, so an empty string tells the caller that nothing was reported.
  if (error) *error = problems;
  return clips;
}

void Install() {
  SoundManager::clipSource = [] {
    std::string error;
    SoundManager::Clips clips = Load(Files::AssetPath() / "sound", &error);
    if (!error.empty()) Log::Error("sound assets: " + error);
    // Whatever could not be read still gets a generated tone, so every number sounds (made only then:
    // generating them all was a good part of a start).
    clips.music.resize(std::max(clips.music.size(), size_t(SoundManager::kMusicCount)));
    // Taking the larger size never cuts loaded clips: 3 slots become 35, while 40 stay 40.
    clips.effects.resize(std::max(clips.effects.size(), size_t(SoundManager::kSoundCount)));
    bool missing = false;
    for (int i = 0; i < SoundManager::kMusicCount; ++i) missing = missing || !clips.music[size_t(i)];
    for (int i = 0; i < SoundManager::kSoundCount; ++i) missing = missing || !clips.effects[size_t(i)];
    if (!missing) return clips;
    SoundManager::Clips tones = SoundManager::GeneratedClips();
    for (size_t i = 0; i < tones.music.size(); ++i)
      if (!clips.music[i]) clips.music[i] = tones.music[i];
    for (size_t i = 0; i < tones.effects.size(); ++i)
      if (!clips.effects[i]) clips.effects[i] = tones.effects[i];
    return clips;
  };
}

}  // namespace SoundAssets
