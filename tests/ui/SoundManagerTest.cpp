/*
 * Checks the sound manager's limits on effects and its music clock against a track whose position
 * the test sets by hand. The fixture hands the manager its clips through the static clipSource,
 * which must be in place before Create runs. Effects are judged by the audio log and music by
 * where the fake was sought. The clock tests step frame by frame, because corrections are made
 * while a frame runs.
 */
#include <algorithm>

#include "Fixture.h"
#include "platform/engine/Time.h"

namespace {

// A track whose reported position the test decides, and which remembers where it was sought.
class FakeMusic : public audio::MusicSource {
 public:
  // The position moves only when a test or Seek sets it, never by rendering. Starting sought at -1
  // tells a seek to 0 from no seek at all.
  double pos = 0, sought = -1;
  bool Render(float* out, int count) override {
    std::fill(out, out + count, 0.0f);
    return true;
  }
  double Position() const override { return pos; }
  void Seek(double s) override {
    sought = s;
    pos = s;
  }
  void SetLoop(bool) override {}
  double Length() const override { return 200; }
};

class SoundManagerTest : public UiFixture {
 protected:
  std::shared_ptr<FakeMusic> fake = std::make_shared<FakeMusic>();
  SoundManager* sm = nullptr;
  void SetUp() override {
    UiFixture::SetUp();
    auto music = fake;
    // The same fake goes into every music slot, so the test sees the seek whichever track is
    // played. The lambda holds its own shared pointer.
    SoundManager::clipSource = [music] {
      SoundManager::Clips c = SoundManager::GeneratedClips();
      for (auto& m : c.music) m = music;
      return c;
    };
    sm = SoundManager::Create();
    ASSERT_NE(sm, nullptr);
  }
  void TearDown() override {
    // clipSource is static and would otherwise hand the fake tracks to later tests.
    SoundManager::clipSource = nullptr;
    UiFixture::TearDown();
  }
  static int Started(const std::string& clip) {
    int n = 0;
    for (auto& p : audio::Log()) n += p.clip == clip ? 1 : 0;
    return n;
  }
};

TEST_F(SoundManagerTest, SameEffectStartsAtMostOnceInTwoFrames) {
  sm->SetChannelCount(8);
  sm->SoundPlay(5);
  sm->SoundPlay(5);
  EXPECT_EQ(Started("se5"), 1);
  headless::RunFrames(1);
  sm->SoundPlay(5);  // the next frame: still refused
  EXPECT_EQ(Started("se5"), 1);
  sm->SoundPlay(6);  // another effect is its own
  EXPECT_EQ(Started("se6"), 1);
  headless::RunFrames(1);
  sm->SoundPlay(5);  // two frames later
  EXPECT_EQ(Started("se5"), 2);
}

TEST_F(SoundManagerTest, FullChannelPoolDropsTheEffect) {
  sm->SetChannelCount(1);
  sm->SoundPlay(5, 0.9f, 1);
  headless::RunFrames(1);
  sm->SoundPlay(6);
  EXPECT_EQ(Started("se6"), 0);
  // The dropped call still counts for the two-frame rule, and once the first clip ends the channel is free.
  int frames = int(sm->SoundClip[5]->length() * 60) + 2;
  // The length in seconds times 60 gives frames; int() rounds down, and the extra 2 carry the run
  // past the end of the clip.
  headless::RunFrames(frames);
  sm->SoundPlay(6, 0.5f, 1.5f);
  ASSERT_EQ(Started("se6"), 1);
  EXPECT_FLOAT_EQ(audio::Log().back().volume, 0.5f);
  EXPECT_FLOAT_EQ(audio::Log().back().pitch, 1.5f);
  sm->SoundStop();
  EXPECT_EQ(audio::playingVoices(), 0);
}

TEST_F(SoundManagerTest, PositionedSoundLivesAsLongAsItsClip) {
  sm->SoundPlay({40, 50, 0}, 8, 0.6f, 0.9f);
  engine::Object* o = engine::World::Find("SoundObject");
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->transform.position(), (engine::Vector3{40, 50, 0}));
  EXPECT_EQ(Started("se8"), 1);
  sm->SoundPlay({0, 0, 0}, 8);  // the two-frame rule holds here too
  EXPECT_EQ(Started("se8"), 1);
  // The handle turns false once the object is destroyed, when the raw pointer may no longer be
  // used.
  engine::Handle<engine::Object> h(o);
  headless::RunFrames(int(sm->SoundClip[8]->length() * 60) + 1);
  EXPECT_FALSE(h);
}

TEST_F(SoundManagerTest, BadNumbersAreLoggedAndSkipped) {
  sm->SoundPlay(99);
  sm->SoundPlay(-1);
  sm->MusicPlay(16, false, 1);
  EXPECT_TRUE(Log::Contains("no effect 99"));
  EXPECT_TRUE(Log::Contains("no track 16"));
  EXPECT_EQ(sm->MusicIndex(), -1);
}

TEST_F(SoundManagerTest, MapleStartsWhereTheMatchKeySays) {
  // The positive keys fit key / 256 modulo 3 as the choice of start: 0x100 and 0x400 both leave 1
  // and give 36.4, 0x200 leaves 2, and 0x300 leaves 0. Negative keys start at 0.
  struct Case {
    int key;
    double start;
  } cases[] = {{0x300, 0}, {0x100, 36.4}, {0x200, 125.7}, {int(0x80000100u), 0}, {-1, 0}, {0x400, 36.4}};
  for (const Case& c : cases) {
    Game::oneGameKey = c.key;
    sm->MusicPlay(SoundManager::Music::Maple, false, 0.7f);
    EXPECT_DOUBLE_EQ(fake->sought, c.start) << std::hex << c.key;
    EXPECT_EQ(sm->MusicIndex(), 11);
  }
  // This key would start Maple at 36.4, which is also where the last case left the fake, so a 0
  // here proves that Mambo was sought to its own beginning.
  Game::oneGameKey = 0x100;
  sm->MusicPlay(SoundManager::Music::Mambo, true, 0.7f);
  EXPECT_DOUBLE_EQ(fake->sought, 0);
}

TEST_F(SoundManagerTest, MusicClockRunsOnRealTimeAndIsPulledTowardThePlayback) {
  headless::RunFrames(1);
  sm->MusicPlay(0, true, 0.7f);
  double t0 = audio::RealTime();
  EXPECT_EQ(sm->musicStartTime, t0);
  // The playback lags real time by 0.1 s: the first read (not before 1/6 s past 0.25) pulls a quarter.
  int frames = 0;
  while (sm->musicSourceTimeMemo == 0.25 && frames < 60) {
    // Taken before the frame, since the manager's reading during the frame matches this time. The
    // lag of 0.1 s moves the start by 0.1 / 4 = 0.025. Round n sees (n - 1) / 60 s, so 0.25 + 1/6
    // = 25/60 s is reached in round 26.
    double elapsed = audio::RealTime() - t0;
    fake->pos = elapsed - 0.1;
    headless::RunFrames(1);
    ++frames;
    if (sm->musicSourceTimeMemo == 0.25) {
      EXPECT_DOUBLE_EQ(sm->MusicTime(), elapsed);
    } else {
      EXPECT_GE(elapsed, 0.25 + 1.0 / 6.0 - 1e-9);
      EXPECT_NEAR(sm->MusicTime(), elapsed - 0.025, 1e-9);
      EXPECT_NEAR(sm->musicStartTime, t0 + 0.025, 1e-9);
      EXPECT_DOUBLE_EQ(sm->musicSourceTimeMemo, fake->pos);
    }
  }
  ASSERT_NE(sm->musicSourceTimeMemo, 0.25);
  EXPECT_LE(frames, 26);
  // The playback stalls: no reading moves the clock, which keeps running on real time.
  double start = sm->musicStartTime;
  headless::RunFrames(20);
  EXPECT_EQ(sm->musicStartTime, start);
  // An error over a third of a second is taken whole.
  double target = 0;
  // The position is not read on every frame, so the target is renewed each round. Whichever frame
  // reads it then finds an error of 0.5 s, and the clock must land exactly on the target.
  for (int i = 0; i < 20 && sm->musicStartTime == start; ++i) {
    target = audio::RealTime() - start + 0.5;
    fake->pos = target;
    headless::RunFrames(1);
  }
  EXPECT_NEAR(sm->MusicTime(), target, 1e-9);
}

TEST_F(SoundManagerTest, StopForgetsTheTrackAndThePlayerSurvivesScenes) {
  sm->MusicPlay(SoundManager::Music::Rhapsody, false, 0.7f);
  EXPECT_TRUE(audio::Music::isPlaying());
  EXPECT_FLOAT_EQ(audio::Music::volume(), 0.7f);
  sm->MusicStop();
  EXPECT_EQ(sm->MusicIndex(), -1);
  EXPECT_EQ(sm->MusicTime(), 0);
  EXPECT_EQ(sm->musicStartTime, SoundManager::kNoMusic);
  EXPECT_FALSE(audio::Music::isPlaying());
  engine::World::RegisterScene("Other", [] {});
  engine::World::LoadSceneNow("Other");
  EXPECT_EQ(SoundManager::Create(), sm);
  EXPECT_EQ(engine::World::FindObjectsOfType<SoundManager>().size(), 1u);
}

}  // namespace
