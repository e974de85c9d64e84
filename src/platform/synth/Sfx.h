#pragma once
// Sound effects synthesised from a handful of parameters (wave, envelope, pitch slide, vibrato, arpeggio,
// duty sweep, repeat, phaser, low- and high-pass filters), in the style of the classic sfxr tools.
// Mono float PCM at 44100 Hz; the same parameters and seed give the same samples on every run.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace synth {

inline constexpr int kSampleRate = 44100;

enum class Wave { Square, Saw, Sine, Triangle, Noise };

struct SfxParams {
  Wave wave = Wave::Square;
  float attack = 0.0f;   // seconds
  float sustain = 0.1f;  // seconds
  float decay = 0.2f;    // seconds
  float punch = 0.0f;    // extra loudness at the start of the sustain, 0..1
  float freq = 440.0f;   // start frequency, Hz
  float freqMin = 0.0f;  // the sound is cut (silenced) once a falling slide passes below this, Hz
  float slide = 0.0f;    // octaves per second
  float deltaSlide = 0.0f;  // octaves per second, per second
  float vibDepth = 0.0f;    // fraction of the frequency
  float vibRate = 0.0f;     // Hz
  float arpMul = 1.0f;      // frequency multiplier applied once...
  float arpTime = 0.0f;     // ...this many seconds in (0 = never)
  float duty = 0.5f;        // square duty, 0..1
  float dutySweep = 0.0f;   // per second
  float repeat = 0.0f;      // seconds between restarts of the pitch course (0 = never)
  float phaserOffset = 0.0f;  // ms
  float phaserSweep = 0.0f;   // ms per second
  float lpf = 1.0f;           // low-pass cutoff 0..1 (1 = open)
  float lpfSweep = 0.0f;      // per second
  float lpfRes = 0.0f;        // 0..1
  float hpf = 0.0f;           // high-pass cutoff 0..1 (0 = open)
  float hpfSweep = 0.0f;      // per second
  float volume = 0.5f;        // 0..1
  uint32_t seed = 1;          // noise generator seed
};

// The length every effect is rendered to: attack + sustain + decay.
int SfxLengthSamples(const SfxParams& p);

std::vector<float> SynthesizeSfx(const SfxParams& p);

struct SfxEntry {
  int number = 0;
  std::string name;
  SfxParams params;
};

// Reads an effect bank: lines "effect <number> <name> key=value ...", '#' comments. A bad line, an unknown
// key or a number given twice fails the whole bank with the line in *error (an empty map is returned).
std::map<int, SfxEntry> ParseSfxBank(std::string_view text, std::string* error);

}  // namespace synth
