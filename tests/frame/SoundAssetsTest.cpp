/*
 * Loads the baked sounds from the asset folder and checks that the numbers known to SoundManager
 * have a usable clip, that a music source seeks and renders to the exact sample, and that a bad
 * folder is reported in the error text.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "frame/SoundAssets.h"
#include "platform/Files.h"
#include "support/TempDir.h"

namespace {

TEST(SoundAssets, EveryNumberOfTheSoundPlayerHasItsBakedSound) {
  std::string error;
  SoundManager::Clips clips = SoundAssets::Load(Files::AssetPath() / "sound", &error);
  EXPECT_EQ(error, "");
  // The size and null checks are ASSERTs because the lines after them index and dereference.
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
  // 4410 samples at 44100 per second are 0.1 s, which moves the position from 36.4 to 36.5.
  std::vector<float> buf(4410);
  maple->Render(buf.data(), int(buf.size()));
  EXPECT_NEAR(maple->Position(), 36.5, 1.0 / 44100);
}

TEST(SoundAssets, BrokenFolderSaysWhatIsWrong) {
  testing_support::TempDir dir;
  // The temporary stream closes at the end of this statement, so the text is on disk before Load
  // reads it. The folder has no music, and both problems must appear in one error string.
  std::ofstream(dir / "effects.txt") << "effect 0 coin wave=nonsense\n";
  std::string error;
  SoundManager::Clips clips = SoundAssets::Load(dir.path(), &error);
  EXPECT_NE(error.find("effects:"), std::string::npos);
  EXPECT_NE(error.find("music:"), std::string::npos);
  EXPECT_TRUE(clips.effects.empty());
}

}  // namespace
