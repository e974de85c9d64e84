/*
 * Turns effect parameters into mono samples and reads the text banks that hold those parameters.
 * Synthesis runs eight small steps per output sample: each step moves the pitch course, makes one
 * wave value, passes it through low-pass, high-pass and phaser in that order, then applies the
 * envelope. All state is local to a call, so calls don't affect each other. The bank reader uses
 * the same length calculation as the synthesiser to reject effects that would render to nothing.
 */
#include "platform/synth/Sfx.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace synth {
namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr int kOversample = 8;

// A private generator so the noise of one effect never depends on what else was synthesised.
struct Lcg {
  // Zero-based 24-bit values map to the range: 0 gives -1, 8388608 gives 0, and the top value
  // stays just below 1.
  uint32_t s;
  float Next() {  // -1..1
    s = s * 1664525u + 1013904223u;
    return float(s >> 8) / float(1 << 23) - 1.0f;
  }
};

}  // namespace

// Negative times count as zero one by one, so a negative attack can't shorten the rest. The
// defaults give 0 + 0.1 + 0.2 s, which is 13230 samples.
int SfxLengthSamples(const SfxParams& p) {
  double sec = double(std::max(0.0f, p.attack)) + std::max(0.0f, p.sustain) + std::max(0.0f, p.decay);
  return int(std::lround(sec * kSampleRate));
}

std::vector<float> SynthesizeSfx(const SfxParams& p) {
  const int n = SfxLengthSamples(p);
  std::vector<float> out(size_t(n), 0.0f);
  const double dt = 1.0 / (double(kSampleRate) * kOversample);
  // Seed 0 is replaced by 1, so both give the same noise.
  Lcg rng{p.seed ? p.seed : 1u};
  // One wave cycle of noise is these 32 values, redrawn when a new cycle begins. That gives noise
  // a pitch: at 440 Hz it steps through 14080 values a second.
  float noise[32];
  for (float& v : noise) v = rng.Next();

  double phase = 0, slideOct = 0, slideVel = p.slide, courseT = 0, t = 0;
  bool arpDone = false, cut = false;
  double arpFactor = 1;
  double duty = p.duty;
  // Filters: a resonant low-pass and a one-pole high-pass, both with sweeps.
  double lpPos = 0, lpVel = 0, hpPos = 0, prevLp = 0;
  double lpf = p.lpf, hpf = p.hpf;
  std::vector<double> phaserBuf(2048, 0.0);
  int phaserPos = 0;
  double phaserOff = p.phaserOffset;
  const double attack = std::max(0.0f, p.attack), sustain = std::max(0.0f, p.sustain);
  const double decay = std::max(0.0f, p.decay);
  int lastNoiseCycle = 0;

  for (int i = 0; i < n; ++i) {
    double acc = 0;
    // t runs through the whole effect, while courseT goes back to 0 on each repeat. Envelope and
    // vibrato follow t, so a repeat restarts slide and arpeggio without restarting the loudness.
    for (int o = 0; o < kOversample; ++o, t += dt, courseT += dt) {
      if (p.repeat > 0 && courseT >= p.repeat) {
        courseT = 0;
        slideOct = 0;
        slideVel = p.slide;
        arpDone = false;
        arpFactor = 1;
      }
      slideVel += p.deltaSlide * dt;
      slideOct += slideVel * dt;
      // Measured from the last restart: with repeat 0.2 and arpTime 0.05 the jump comes at about
      // 0.05 s, 0.25 s and so on.
      if (!arpDone && p.arpTime > 0 && courseT >= p.arpTime) {
        arpDone = true;
        arpFactor = p.arpMul;
      }
      // The slide adds up in octaves, so it sounds even at any pitch: -1 octave per second from
      // 440 Hz reaches about 311 Hz after half a second.
      double f = p.freq * std::exp2(slideOct) * arpFactor;
      if (p.vibDepth > 0) f *= 1.0 + p.vibDepth * std::sin(kTwoPi * p.vibRate * t);
      // Once set, cut stays set, even through a repeat. It silences only the wave, so the filters
      // may still ring out.
      if (p.freqMin > 0 && f < p.freqMin) cut = true;
      // At 20000 Hz a step moves the phase by about 0.057, so no step can skip a whole cycle.
      f = std::clamp(f, 1.0, 20000.0);
      duty = std::clamp(duty + p.dutySweep * dt, 0.02, 0.98);

      phase += f * dt;
      int cycle = int(phase);
      double frac = phase - cycle;
      if (p.wave == Wave::Noise && cycle != lastNoiseCycle) {
        lastNoiseCycle = cycle;
        for (float& v : noise) v = rng.Next();
      }
      double s = 0;
      switch (p.wave) {
        case Wave::Square: s = frac < duty ? 1.0 : -1.0; break;
        case Wave::Saw: s = 1.0 - 2.0 * frac; break;
        case Wave::Sine: s = std::sin(kTwoPi * frac); break;
        case Wave::Triangle: s = frac < 0.5 ? 4.0 * frac - 1.0 : 3.0 - 4.0 * frac; break;
        case Wave::Noise: s = noise[int(frac * 32) & 31]; break;
      }
      if (cut) s = 0;

      // Low-pass: a damped spring towards the signal; resonance lowers the damping.
      lpf = std::clamp(lpf + p.lpfSweep * dt, 0.0, 1.0);
      if (lpf < 1.0) {
        // Worked at cutoff 0.5: w is about 0.0125, and damp is about 0.113 with no resonance but
        // 0.005 at full resonance, so the spring swings much longer.
        double w = std::pow(lpf, 3.0) * 0.1 + 1e-5;
        double damp = std::min(0.8, 5.0 / (1.0 + 20.0 * p.lpfRes) * (0.01 + w));
        prevLp = lpPos;
        lpVel += (s - lpPos) * w;
        lpVel -= lpVel * damp;
        lpPos += lpVel;
      } else {
        prevLp = lpPos;
        lpPos = s;
        lpVel = 0;
      }
      hpf = std::clamp(hpf + p.hpfSweep * dt, 0.0, 1.0);
      double hpCo = 1.0 - std::pow(hpf, 2.0) * 0.1;
      // Passes on changes of the low-pass output and lets the held level leak away. It runs even
      // at hpf 0, where nothing leaks and it tracks lpPos, so a sweep opening from 0 starts
      // without a jump.
      hpPos = (hpPos + lpPos - prevLp) * hpCo;
      double v = hpf > 0 ? hpPos : lpPos;

      phaserOff += p.phaserSweep * dt;
      if (p.phaserOffset != 0 || p.phaserSweep != 0) {
        // One millisecond is 352.8 steps, so the 2048-step ring limits the delay to about 5.8 ms.
        // The sign of the offset is ignored.
        int delay = std::clamp(int(std::fabs(phaserOff) * 1e-3 * kSampleRate * kOversample), 0, 2047);
        phaserBuf[size_t(phaserPos)] = v;
        v += phaserBuf[size_t((phaserPos - delay + 2048) & 2047)];
        phaserPos = (phaserPos + 1) & 2047;
      }

      double env;
      if (t < attack) {
        env = t / attack;
      } else if (t < attack + sustain) {
        // Punch 0.5 starts the sustain at 1.5 and falls in a straight line to 1. This branch is
        // reached only with sustain above 0, so the division holds.
        env = 1.0 + p.punch * (1.0 - (t - attack) / sustain);
      } else {
        env = decay > 0 ? std::max(0.0, 1.0 - (t - attack - sustain) / decay) : 0.0;
      }
      acc += v * env;
    }
    // Averaging the eight steps softens the aliasing that hard wave edges would cause at the
    // output rate.
    out[size_t(i)] = float(acc / kOversample * p.volume);
  }
  return out;
}

std::map<int, SfxEntry> ParseSfxBank(std::string_view text, std::string* error) {
  std::map<int, SfxEntry> bank;
  std::istringstream in{std::string(text)};
  std::string line;
  int lineNo = 0;
  // Returning a fresh empty map keeps entries already read from reaching the caller.
  auto fail = [&](const std::string& what) {
    if (error) *error = "line " + std::to_string(lineNo) + ": " + what;
    return std::map<int, SfxEntry>{};
  };
  while (std::getline(in, line)) {
    ++lineNo;
    if (auto hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    std::istringstream words(line);
    std::string cmd;
    if (!(words >> cmd)) continue;
    if (cmd != "effect") return fail("expected \"effect\", got " + cmd);
    SfxEntry e;
    std::string num;
    if (!(words >> num >> e.name)) return fail("effect needs a number and a name");
    char* end = nullptr;
    long v = std::strtol(num.c_str(), &end, 10);
    // The end check refuses trailing text such as 12x, and numbers too big for long are clamped by
    // strtol and fail the range.
    if (num.empty() || *end || v < 0 || v > 1023) return fail("bad effect number " + num);
    e.number = int(v);
    for (std::string kv; words >> kv;) {
      auto eq = kv.find('=');
      if (eq == std::string::npos) return fail("expected key=value, got " + kv);
      std::string key = kv.substr(0, eq), val = kv.substr(eq + 1);
      SfxParams& p = e.params;
      if (key == "wave") {
        if (val == "square") p.wave = Wave::Square;
        else if (val == "saw") p.wave = Wave::Saw;
        else if (val == "sine") p.wave = Wave::Sine;
        else if (val == "triangle") p.wave = Wave::Triangle;
        else if (val == "noise") p.wave = Wave::Noise;
        else return fail("unknown wave " + val);
        continue;
      }
      char* fend = nullptr;
      float f = std::strtof(val.c_str(), &fend);
      // The finite check also refuses inf, nan and values such as 1e99 that overflow a float.
      if (val.empty() || *fend || !std::isfinite(f)) return fail("bad number for " + key + ": " + val);
      // The pointers lead into the entry of the current line, so the table must not outlive it.
      std::map<std::string, float*> fields = {
          {"attack", &p.attack}, {"sustain", &p.sustain}, {"decay", &p.decay}, {"punch", &p.punch},
          {"freq", &p.freq}, {"freqMin", &p.freqMin}, {"slide", &p.slide}, {"deltaSlide", &p.deltaSlide},
          {"vibDepth", &p.vibDepth}, {"vibRate", &p.vibRate}, {"arpMul", &p.arpMul}, {"arpTime", &p.arpTime},
          {"duty", &p.duty}, {"dutySweep", &p.dutySweep}, {"repeat", &p.repeat},
          {"phaserOffset", &p.phaserOffset}, {"phaserSweep", &p.phaserSweep}, {"lpf", &p.lpf},
          {"lpfSweep", &p.lpfSweep}, {"lpfRes", &p.lpfRes}, {"hpf", &p.hpf}, {"hpfSweep", &p.hpfSweep},
          {"volume", &p.volume}};
      if (key == "seed") {
        // The seed has passed through a float; a fraction is dropped, so 2.7 seeds with 2.
        p.seed = uint32_t(f);
      } else if (auto it = fields.find(key); it != fields.end()) {
        *it->second = f;
      } else {
        return fail("unknown key " + key);
      }
    }
    // Catches times that round to no samples, such as 0.00001 s in total.
    if (SfxLengthSamples(e.params) <= 0) return fail("effect " + num + " has no length");
    if (e.params.sustain + e.params.attack + e.params.decay > 10) return fail("effect " + num + " is over 10 s");
    if (bank.count(e.number)) return fail("effect " + num + " given twice");
    bank[e.number] = e;
  }
  if (error) error->clear();
  return bank;
}

}  // namespace synth
