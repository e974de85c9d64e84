/*
 * Loads sound folders through SoundAssets::Load and checks the clips it returns, which are looked
 * up by track or effect number. Two tests read the real asset folder, so its sounds must be in
 * place; the other two write small folders into a TempDir and so decide exactly what the loader
 * finds.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "frame/SoundAssets.h"
#include "platform/Files.h"
#include "platform/synth/Bank.h"
#include "support/TempDir.h"

namespace {

TEST(SoundAssets, EveryNumberOfTheSoundPlayerHasItsBakedSound) {
  std::string error;
  SoundManager::Clips clips = SoundAssets::Load(Files::AssetPath() / "sound", &error);
  EXPECT_EQ(error, "");
  // The loop below indexes the vector, so one that is too short must stop the test here; a longer
  // one is accepted.
  ASSERT_GE(clips.music.size(), size_t(SoundManager::kMusicCount));
  for (int i = 0; i < SoundManager::kMusicCount; ++i) {
    ASSERT_TRUE(clips.music[size_t(i)]) << "track " << i;
    EXPECT_GT(clips.music[size_t(i)]->Length(), 1.0) << "track " << i;
  }
  ASSERT_GE(clips.effects.size(), size_t(SoundManager::kSoundCount));
  for (int i = 0; i < SoundManager::kSoundCount; ++i) {
    ASSERT_TRUE(clips.effects[size_t(i)]) << "effect " << i;
    EXPECT_FALSE(clips.effects[size_t(i)]->samples.empty()) << "effect " << i;
  }
}

TEST(SoundAssets, MusicSourceKeepsItsPositionExactly) {
  SoundManager::Clips clips = SoundAssets::Load(Files::AssetPath() / "sound", nullptr);
  auto maple = clips.music.at(size_t(SoundManager::Music::Maple));
  ASSERT_TRUE(maple);
  maple->Seek(36.4);
  EXPECT_NEAR(maple->Position(), 36.4, 1.0 / 44100);
  // 4410 samples at 44100 a second last 0.1 s, so rendering them must move the position from 36.4
  // to 36.5, within one sample.
  std::vector<float> buf(4410);
  maple->Render(buf.data(), int(buf.size()));
  EXPECT_NEAR(maple->Position(), 36.5, 1.0 / 44100);
}

TEST(SoundAssets, EffectsComeFromTheBakeOfTheirOwnBankElseAreSynthesised) {
  // The bank skips number 1, so slot 1 must stay empty while effect 2 keeps index 2.
  const std::string bank = "effect 0 tick sustain=0.01 decay=0.02\neffect 2 hiss wave=noise sustain=0.02 seed=3\n";
  auto params = synth::ParseSfxBank(bank, nullptr);
  // The second bake has the same sounds but one comment line more, so its bank text differs from
  // effects.txt and it must be passed over. The third case writes no effects.pcm at all.
  struct Case {
    std::string baked;
    bool played;  // the bake's samples are played (a marker sample shows it)
  } cases[] = {
      {synth::BakeSfxBank(bank, nullptr), true},
      {synth::BakeSfxBank(bank + "# another bank\n", nullptr), false},
      {"", false},
  };
  for (Case& c : cases) {
    testing_support::TempDir dir;
    std::ofstream(dir / "effects.txt") << bank;
    if (!c.baked.empty()) {
      // Marks the first sample of effect 0 (the samples end the file, in number order) so the test can
      // tell baked samples from synthesised ones.
      size_t samples = size_t(synth::SfxLengthSamples(params.at(0).params) + synth::SfxLengthSamples(params.at(2).params));
      float marker = 0.125f;
      // With 400 and 900 samples, say, the marker goes 4 * 1300 = 5200 bytes before the end, where
      // effect 0 begins.
      std::memcpy(c.baked.data() + c.baked.size() - sizeof(float) * samples, &marker, sizeof marker);
      std::ofstream(dir / "effects.pcm", std::ios::binary) << c.baked;
    }
    SoundManager::Clips clips = SoundAssets::Load(dir.path(), nullptr);
    ASSERT_GE(clips.effects.size(), 3u);
    ASSERT_TRUE(clips.effects[0] && clips.effects[2]);
    EXPECT_FALSE(clips.effects[1]);
    EXPECT_EQ(clips.effects[2]->samples, synth::SynthesizeSfx(params.at(2).params));
    EXPECT_EQ(clips.effects[0]->samples.size(), size_t(synth::SfxLengthSamples(params.at(0).params)));
    // 0.125 is exact as a float, so == is a sound test here.
    EXPECT_EQ(clips.effects[0]->samples[0] == 0.125f, c.played);
  }
}

TEST(SoundAssets, BrokenFolderSaysWhatIsWrong) {
  testing_support::TempDir dir;
  std::ofstream(dir / "effects.txt") << "effect 0 coin wave=nonsense\n";
  std::string error;
  // Both faults must reach the one string: the bad effect does not keep the absent music from
  // being reported.
  SoundManager::Clips clips = SoundAssets::Load(dir.path(), &error);
  EXPECT_NE(error.find("effects:"), std::string::npos);
  EXPECT_NE(error.find("music:"), std::string::npos);
  EXPECT_TRUE(clips.effects.empty());
}

}  // namespace
