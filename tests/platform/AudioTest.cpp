/*
 * Checks the mixer by pulling samples straight out of it, with no audio backend set. Channels and
 * music start voices in shared mixer state, and either Mix or the headless frame clock moves them
 * on, so the order and size of those calls decide where a clip is being read. Clips are flat
 * levels or ramps, which lets the expected output be worked out by hand.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "platform/Audio.h"
#include "platform/engine/World.h"
#include "platform/headless/Headless.h"

namespace {

// n samples of a constant level: easy to see in the mix.
audio::ClipPtr Flat(const char* name, int n, float level) {
  auto c = std::make_shared<audio::Clip>();
  c->name = name;
  c->samples.assign(size_t(n), level);
  return c;
}

// A ramp 0, 1, 2, ... (scaled): shows where a voice reads.
audio::ClipPtr Ramp(int n) {
  auto c = std::make_shared<audio::Clip>();
  c->name = "ramp";
  for (int i = 0; i < n; ++i) c->samples.push_back(float(i) / 1000.0f);
  return c;
}

class AudioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::World::Reset();
    audio::SetBackend(nullptr);
    audio::Reset();
  }
  void TearDown() override { audio::Reset(); }
  // Each call carries on where the last one stopped, so even Mix(1) uses up a sample of the
  // playing voices.
  std::vector<float> Mix(int n) {
    std::vector<float> out(static_cast<size_t>(n));
    audio::Mix(out.data(), n);
    return out;
  }
};

TEST_F(AudioTest, VoicesAddUpWithVolumeAndClip) {
  audio::Channel a, b;
  a.SetClip(Flat("a", 100, 0.25f));
  a.SetVolume(0.5f);
  b.SetClip(Flat("b", 50, 0.5f));
  a.Play();
  b.Play();
  auto out = Mix(10);
  EXPECT_FLOAT_EQ(out[0], 0.125f + 0.5f);
  b.SetVolume(4);  // live: 0.125 + 2, which the limiter holds at its ceiling
  EXPECT_FLOAT_EQ(Mix(1)[0], 0.95f);
  EXPECT_EQ(audio::playingVoices(), 2);
  a.Stop();
  EXPECT_FALSE(a.isPlaying());
  EXPECT_TRUE(b.isPlaying());
}

TEST_F(AudioTest, TheLimiterHoldsLoudStacksUnderFullScaleAndLetsGoAfterwards) {
  std::vector<std::unique_ptr<audio::Channel>> loud;
  for (int i = 0; i < 6; ++i) {
    loud.push_back(std::make_unique<audio::Channel>());
    // Three voices at 0.9 and three at 0.6 add up to 4.5, far above the ceiling.
    loud.back()->SetClip(Flat("bang", 200, i % 2 ? 0.6f : 0.9f));
    loud.back()->Play();
  }
  for (float v : Mix(200)) EXPECT_LE(std::fabs(v), 0.95f + 1e-6f);
  EXPECT_GT(audio::Levels().peakBeforeLimit, 1.0f);
  // The gain comes back within a tenth of a second: a quiet sound then plays at its own level.
  Mix(audio::kSampleRate / 10 + 10);
  // The bangs ended with their 200 samples, so only gain still held down by the limiter could
  // change this level.
  audio::Channel quiet;
  quiet.SetClip(Flat("tick", 10, 0.3f));
  quiet.Play();
  EXPECT_FLOAT_EQ(Mix(1)[0], 0.3f);
}

TEST_F(AudioTest, PitchResamplesAndMayChangeWhilePlaying) {
  audio::Channel c;
  c.SetClip(Ramp(1000));
  c.SetPitch(2);
  c.Play();
  auto out = Mix(4);
  // The four outputs read samples 0, 2, 4 and 6.
  EXPECT_FLOAT_EQ(out[3], 0.006f);  // reads every second sample
  c.SetPitch(0.5f);
  // The voice now stands at sample 8 and moves by halves, so it reads 8 and 8.5.
  out = Mix(2);
  EXPECT_FLOAT_EQ(out[0], 0.008f);
  EXPECT_FLOAT_EQ(out[1], 0.0085f);  // between samples: interpolated
  // At pitch 2 a clip lasts half as long.
  c.SetPitch(2);
  // Play starts again from sample 0: 499 outputs cover 998 of the 1000 samples, and two more pass
  // the end.
  c.Play();
  Mix(499);
  EXPECT_TRUE(c.isPlaying());
  Mix(2);
  EXPECT_FALSE(c.isPlaying());
}

TEST_F(AudioTest, SilentClockEndsVoicesAndMovesMusicOneFrameAtATime) {
  audio::Channel c;
  c.SetClip(Flat("beep", audio::kSampleRate / 10, 0.1f));  // 0.1 s = 6 frames
  c.Play();
  // The song lasts one second and loops back to 0.5; the last argument of Play below is the
  // starting position.
  auto music = std::make_shared<audio::ClipMusic>(Flat("song", audio::kSampleRate, 0.1f), 0.5);
  audio::Music::Play(music, true, 1, 0.25);
  EXPECT_DOUBLE_EQ(audio::Music::Position(), 0.25);
  double t0 = audio::RealTime();
  headless::RunFrames(5);
  EXPECT_TRUE(c.isPlaying());
  headless::RunFrames(1);
  EXPECT_FALSE(c.isPlaying());
  EXPECT_DOUBLE_EQ(audio::RealTime() - t0, 0.1);
  // Six frames are 0.1 s, added to the start at 0.25.
  EXPECT_NEAR(audio::Music::Position(), 0.35, 1e-9);
  // Looping goes back to the loop point, not the start.
  headless::RunFrames(60);
  // One more second leads to 1.35, which is 0.35 past the end; counted on from the loop point at
  // 0.5 that is 0.85.
  EXPECT_NEAR(audio::Music::Position(), 0.85, 1e-3);
  EXPECT_TRUE(audio::Music::isPlaying());
  ASSERT_GE(audio::Log().size(), 2u);
  EXPECT_EQ(audio::Log()[0].clip, "beep");
  EXPECT_TRUE(audio::Log()[1].music);
}

TEST_F(AudioTest, MusicWithoutLoopStopsAtTheEndAndKeepsItsPosition) {
  auto music = std::make_shared<audio::ClipMusic>(Flat("jingle", audio::kSampleRate / 20, 0.2f));
  audio::Music::Play(music, false, 0.5f);
  EXPECT_FLOAT_EQ(Mix(1)[0], 0.1f);
  Mix(audio::kSampleRate / 10);
  EXPECT_FALSE(audio::Music::isPlaying());
  // The clip is a twentieth of a second long, and the position stays at its end although the mix
  // ran on.
  EXPECT_DOUBLE_EQ(audio::Music::Position(), 0.05);
  EXPECT_FLOAT_EQ(Mix(1)[0], 0.0f);
}

TEST_F(AudioTest, AFullVoicePoolRefusesAndAChannelGoneStopsItsVoice) {
  std::vector<std::unique_ptr<audio::Channel>> many;
  for (int i = 0; i < 80; ++i) {
    many.push_back(std::make_unique<audio::Channel>());
    many.back()->SetClip(Flat("x", 1000, 0.001f));
    many.back()->Play();
  }
  int playing = 0;
  for (auto& c : many) playing += c->isPlaying();
  // A refused channel must report that it is not playing, or the two counts would differ. The
  // pool's size is left open, as long as it is below 80.
  EXPECT_EQ(playing, audio::playingVoices());
  EXPECT_LT(playing, 80);
  many.clear();
  EXPECT_EQ(audio::playingVoices(), 0);
}

TEST_F(AudioTest, ToneIsShortAndQuietAtTheEnds) {
  audio::ClipPtr t = audio::MakeTone("t", 440, 0.2f, 0.5f);
  EXPECT_NEAR(t->length(), 0.2f, 1e-4);
  EXPECT_FLOAT_EQ(t->samples.front(), 0.0f);
  float peak = 0;
  for (float s : t->samples) peak = std::max(peak, std::fabs(s));
  EXPECT_LE(peak, 0.5f);
  // The lower bound shows that the fade at the ends leaves the body of the tone loud.
  EXPECT_GT(peak, 0.3f);
}

}  // namespace
