/*
 * Tests the sound effects from their text bank through to the samples the build bakes. The shipped
 * bank is parsed and its effects synthesised and measured, while small hand-made inputs cover the
 * synthesiser's noise and slide and the parser's messages. The last tests compare the baked file
 * with a fresh synthesis and hand altered bakes to the reader. A bake is read together with the
 * bank text it was made from, so the two must match.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "AssetPaths.h"
#include "platform/Files.h"
#include "platform/synth/Bank.h"
#include "platform/synth/Sfx.h"

namespace {

using asset_test::Measure;

std::map<int, synth::SfxEntry> ShippedBank() {
  std::string err;
  auto bank = synth::LoadSfxBankFile(asset_test::SourceDir() / "assets/sound/effects.txt", &err);
  EXPECT_FALSE(bank.empty()) << err;
  return bank;
}

TEST(SfxBank, EveryEffectIsAudibleUnclippedOfItsLengthAndRepeatable) {
  for (auto& [n, e] : ShippedBank()) {
    SCOPED_TRACE("effect " + std::to_string(n) + " " + e.name);
    auto a = synth::SynthesizeSfx(e.params);
    // The first cast makes the whole sum run in double, so adding the three parts brings in no
    // float rounding: 0.05 s + 0.05 s at 44100 samples a second must give 4410 samples.
    const double declared = double(e.params.attack) + e.params.sustain + e.params.decay;
    EXPECT_EQ(a.size(), size_t(std::lround(declared * synth::kSampleRate)));
    auto m = Measure(a);
    EXPECT_GT(m.rms, 0.02) << "too quiet to hear";
    EXPECT_LT(m.peak, 0.98f) << "clips";
    EXPECT_EQ(a, synth::SynthesizeSfx(e.params)) << "not deterministic";
  }
}

TEST(SfxBank, EveryEffectTheCodeAsksForExists) {
  auto bank = ShippedBank();
  auto required = asset_test::Required();
  for (auto& n : required["effects"]) EXPECT_TRUE(bank.count(std::stoi(n))) << "no effect " << n;
}

TEST(SfxSynth, NoiseFollowsItsSeedOnly) {
  synth::SfxParams p;
  p.wave = synth::Wave::Noise;
  p.sustain = 0.05f;
  p.decay = 0.05f;
  p.seed = 3;
  auto a = synth::SynthesizeSfx(p);
  p.seed = 4;
  EXPECT_NE(a, synth::SynthesizeSfx(p));
}

TEST(SfxSynth, FallingSlideBelowTheFloorGoesSilent) {
  synth::SfxParams p;
  p.freq = 800;
  p.slide = -8;  // 800 Hz to below 100 Hz within 0.4 s
  p.freqMin = 100;
  p.sustain = 0.6f;
  p.decay = 0.0f;
  auto s = synth::SynthesizeSfx(p);
  // The last 4410 samples are 0.1 s. With 0.6 s of sustain they begin at 0.5 s or later, when the
  // pitch is already under the floor, and the peak must be exactly zero, not just quiet.
  std::vector<float> tail(s.end() - 4410, s.end());
  EXPECT_EQ(Measure(tail).peak, 0.0f);
  std::vector<float> head(s.begin(), s.begin() + 4410);
  EXPECT_GT(Measure(head).peak, 0.1f);
}

TEST(SfxBankParse, RejectsBadBanksWithTheLine) {
  struct Case {
    const char* text;
    const char* expect;
  } cases[] = {
      {"effect 1 a sustain=0.1\neffect 1 b sustain=0.1\n", "line 2: effect 1 given twice"},
      {"effect 1 a sustian=0.1\n", "line 1: unknown key sustian"},
      {"effect 1 a sustain=fast\n", "line 1: bad number for sustain: fast"},
      {"effect x a\n", "line 1: bad effect number x"},
      {"sound 1 a\n", "line 1: expected \"effect\", got sound"},
      {"effect 2 a attack=0 sustain=0 decay=0\n", "line 1: effect 2 has no length"},
      {"effect 2 a wave=organ\n", "line 1: unknown wave organ"},
  };
  for (auto& c : cases) {
    std::string err;
    EXPECT_TRUE(synth::ParseSfxBank(c.text, &err).empty()) << c.text;
    EXPECT_EQ(err, c.expect);
  }
}

TEST(SfxBake, TheBundleCarriesTheSynthesisersSamplesBitForBit) {
  std::string bankText = *Files::ReadAll(asset_test::SourceDir() / "assets/sound/effects.txt");
  auto baked = Files::ReadAll(asset_test::BinDir() / "assets/sound/effects.pcm");
  ASSERT_TRUE(baked) << "the build bakes effects.pcm";
  std::map<int, std::vector<float>> samples;
  std::string why;
  ASSERT_TRUE(synth::ReadBakedSfx(*baked, bankText, &samples, &why)) << why;
  auto bank = ShippedBank();
  ASSERT_EQ(samples.size(), bank.size());
  for (auto& [n, e] : bank) {
    auto fresh = synth::SynthesizeSfx(e.params);
    // This has to stop the test, or memcmp could read past the shorter buffer. It also catches a
    // number the bake lacks, for which samples[n] makes an empty entry.
    ASSERT_EQ(samples[n].size(), fresh.size()) << "effect " << n;
    // Compares bits, where == on floats would take 0.0 and -0.0 as equal.
    EXPECT_EQ(std::memcmp(samples[n].data(), fresh.data(), fresh.size() * sizeof(float)), 0) << "effect " << n;
  }
  EXPECT_EQ(synth::BakeSfxBank(bankText, nullptr), *baked) << "the bake is the same bytes every time";
}

TEST(SfxBake, ABakeOfAnotherBankOrADamagedOneIsRefused) {
  const std::string bank = "effect 0 a sustain=0.01 decay=0.01\neffect 3 b wave=noise sustain=0.02 seed=4\n";
  const std::string good = synth::BakeSfxBank(bank, nullptr);
  std::map<int, std::vector<float>> out;
  ASSERT_TRUE(synth::ReadBakedSfx(good, bank, &out, nullptr));
  EXPECT_EQ(out.at(3), synth::SynthesizeSfx(synth::ParseSfxBank(bank, nullptr).at(3).params));
  struct Case {
    std::string baked, bank, why;
  } cases[] = {
      {good, bank + "# edited\n", "baked from another effect bank"},
      {good.substr(0, good.size() - 1), bank, "cut short"},
      {good.substr(0, 20), bank, "cut short"},
      {good + "x", bank, "longer than its index"},
      {"", bank, "not a baked effect bank"},
      {"RIFF" + good.substr(4), bank, "not a baked effect bank"},
  };
  // When the first case runs, out still holds the two effects of the good bake, so the last check
  // proves that a refusal empties it.
  for (const Case& c : cases) {
    std::string why;
    EXPECT_FALSE(synth::ReadBakedSfx(c.baked, c.bank, &out, &why));
    EXPECT_EQ(why, c.why);
    EXPECT_TRUE(out.empty());
  }
  std::string err;
  EXPECT_EQ(synth::BakeSfxBank("effect x\n", &err), "");
  EXPECT_NE(err, "");
}

}  // namespace
