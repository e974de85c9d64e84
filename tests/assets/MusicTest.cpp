#include <gtest/gtest.h>

#include <cmath>

#include "AssetPaths.h"
#include "platform/synth/Bank.h"
#include "platform/synth/Mml.h"

namespace {

using asset_test::Measure;
constexpr double kSample = 1.0 / synth::kSampleRate;

std::map<int, synth::MmlScore> ShippedScores() {
  std::string err;
  auto scores = synth::LoadScores(asset_test::SourceDir() / "assets/sound/music", &err);
  EXPECT_FALSE(scores.empty()) << err;
  return scores;
}

synth::MmlScore Parse(const std::string& text) {
  synth::MmlScore s;
  std::string err;
  EXPECT_TRUE(synth::ParseMml(text, &s, &err)) << err;
  return s;
}

TEST(MusicTable, EveryTrackExistsUnderItsTitle) {
  auto scores = ShippedScores();
  auto required = asset_test::Required();
  auto req = required["music"];
  ASSERT_EQ(req.size() % 2, 0u);
  for (size_t i = 0; i < req.size(); i += 2) {
    int n = std::stoi(req[i]);
    ASSERT_TRUE(scores.count(n)) << "no track " << n;
    EXPECT_EQ(scores[n].title, req[i + 1]);
  }
}

TEST(MusicTable, MapleRunsPastItsLastStartPoint) {
  auto scores = ShippedScores();
  ASSERT_TRUE(scores.count(11));
  // The game may start it at 125.7 s; something must still be playing there.
  EXPECT_GT(scores[11].LengthSeconds(), 125.7 + 10);
}

TEST(MusicTable, EveryTrackRendersToItsLengthAudibleAndUnclipped) {
  for (auto& [n, score] : ShippedScores()) {
    SCOPED_TRACE(score.title);
    synth::ChipPlayer p(score);
    std::vector<float> pcm(size_t(score.length));
    p.Render(pcm.data(), int(pcm.size()));
    EXPECT_FALSE(p.Finished()) << "ended early";
    EXPECT_EQ(p.PositionSamples(), score.length);
    float after = 1;
    p.Render(&after, 1);
    EXPECT_TRUE(p.Finished());
    EXPECT_EQ(after, 0.0f);
    auto m = Measure(pcm);
    EXPECT_GT(m.rms, 0.05);
    EXPECT_LT(m.peak, 0.98f);
    // Looping tracks must have every voice end on the loop's last beat, or the voices drift apart.
    if (score.loopStart >= 0) {
      for (int v = 0; v < 4; ++v) {
        if (score.voices[v].empty()) continue;
        EXPECT_NEAR(double(score.voiceEnd[v]), double(score.length), 0.01 * synth::kSampleRate)
            << "voice " << char('A' + v);
      }
    }
  }
}

TEST(ChipPlayer, RendersTheSameSamplesEveryTime) {
  auto scores = ShippedScores();
  ASSERT_TRUE(scores.count(1));
  synth::ChipPlayer a(scores[1]), b(scores[1]);
  std::vector<float> x(44100), y(44100);
  a.Render(x.data(), 44100);
  b.Render(y.data(), 44100);
  EXPECT_EQ(x, y);
}

TEST(ChipPlayer, SeekLandsOnTheExactSample) {
  auto scores = ShippedScores();
  ASSERT_TRUE(scores.count(11));
  synth::ChipPlayer p(scores[11]);
  for (double start : {0.0, 36.4, 125.7}) {
    p.Seek(start);
    EXPECT_NEAR(p.Position(), start, kSample / 2);
    std::vector<float> buf(4410);
    p.Render(buf.data(), int(buf.size()));
    EXPECT_NEAR(p.Position(), start + 0.1, kSample / 2);
    EXPECT_GT(Measure(buf).peak, 0.01f) << "silence at " << start;
  }
}

TEST(ChipPlayer, LoopWrapsToTheLoopPointAndNeverFinishes) {
  // One bar intro, then a loop of one bar: at 120 bpm a bar is 2 s.
  auto s = Parse("A l4 c d e f L g a b > c\n");
  ASSERT_EQ(s.loopStart, 2 * synth::kSampleRate);
  ASSERT_EQ(s.length, 4 * synth::kSampleRate);
  synth::ChipPlayer p(s);
  p.SetLoop(true);
  std::vector<float> buf(size_t(5 * synth::kSampleRate));
  p.Render(buf.data(), int(buf.size()));
  EXPECT_FALSE(p.Finished());
  EXPECT_NEAR(p.Position(), 3.0, kSample / 2);  // 4 s to the end, then 1 s into the loop that starts at 2 s
  p.SetLoop(false);
  p.Seek(10);  // past the end without loop
  EXPECT_TRUE(p.Finished());
}

TEST(MmlParse, TimingFollowsTempoLengthsDotsTiesAndRepeats) {
  struct Case {
    const char* text;
    double seconds;
  } cases[] = {
      {"A c4 d4 e4 f4", 2.0},            // four quarters at 120
      {"#tempo 60\nA c4 d4", 2.0},       // header tempo
      {"A t240 c1", 1.0},                // voice tempo
      {"A c4. c8", 1.0},                 // dotted quarter + eighth = one half
      {"A l16 [c d e f]4", 2.0},         // repeat of four sixteenths, four times
      {"A [[c8]2 r4]2", 2.0},            // nested
      {"A c4&c4", 1.0},                  // tie
      {"A c2\nB c1\nD c4", 2.0},         // the longest voice sets the length
  };
  for (auto& c : cases) {
    auto s = Parse(c.text);
    EXPECT_NEAR(s.LengthSeconds(), c.seconds, kSample) << c.text;
  }
  auto tied = Parse("A c4&c4");
  EXPECT_EQ(tied.voices[0].size(), 1u) << "a tie holds one note";
  auto a4 = Parse("A o4 a4");
  EXPECT_NEAR(a4.voices[0][0].freq, 440.0f, 0.01f);
  auto flat = Parse("A o4 b-4 a+4");
  EXPECT_NEAR(flat.voices[0][0].freq, flat.voices[0][1].freq, 0.01f);
}

TEST(MmlParse, RejectsBrokenScores) {
  const char* bad[] = {
      "A [c d e",          // unclosed repeat
      "A c d ]",           // stray close
      "A c4 h4",           // unknown command
      "E c4",              // no such voice
      "A v16 c",           // volume out of range
      "A c4 L d4\nB L c4", // loop point at different times
      "#speed 3\nA c",     // unknown header
  };
  for (const char* text : bad) {
    synth::MmlScore s;
    std::string err;
    bool ok = synth::ParseMml(text, &s, &err);
    EXPECT_FALSE(ok) << text;
    EXPECT_FALSE(err.empty()) << text;
  }
}

}  // namespace
