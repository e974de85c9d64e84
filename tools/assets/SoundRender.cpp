// kestrova-sound-render: writes an effect or a music score as a 16-bit WAV file, to listen to and to check
// levels with sox while composing; and bakes the whole effect bank for the asset bundle (the build runs it).
//   kestrova-sound-render sfx <bank.txt> <number> <out.wav>
//   kestrova-sound-render mml <score.mml> <out.wav> [start-seconds] [seconds]
//   kestrova-sound-render bake <bank.txt> <out.pcm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "platform/Files.h"
#include "platform/synth/Bank.h"
#include "platform/synth/Mml.h"
#include "platform/synth/Sfx.h"

namespace {

// Sizes come from the sample count up front, so the header is written once with no seek back.
// Integers go out in host byte order, while RIFF expects little-endian.
bool WriteWav(const std::string& path, const std::vector<float>& pcm) {
  std::ofstream out(path, std::ios::binary);
  auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  uint32_t bytes = uint32_t(pcm.size() * 2);
  out.write("RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes: 44 of header less 8 is 36, so 100 samples give
  // 236.
  u32(36 + bytes);
  out.write("WAVEfmt ", 8);
  u32(16);
  // Format tag 1 is plain PCM; the next 1 is the channel count, which makes a frame 2 bytes.
  u16(1);
  u16(1);
  u32(synth::kSampleRate);
  u32(synth::kSampleRate * 2);
  u16(2);
  u16(16);
  out.write("data", 4);
  u32(bytes);
  for (float s : pcm) {
    // Clamping comes before the narrowing cast, or an overshoot would wrap to the opposite sign:
    // 1.5 becomes 32767 and -1.5 becomes -32767.
    int v = int(std::lround(std::fmax(-1.0, std::fmin(1.0, s)) * 32767));
    u16(uint16_t(int16_t(v)));
  }
  // Stream errors stick, so this one test also covers a failed open.
  return bool(out);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> a(argv + 1, argv + argc);
  if (a.size() == 4 && a[0] == "sfx") {
    auto text = Files::ReadAll(a[1]);
    std::string err;
    auto bank = synth::ParseSfxBank(text ? *text : "", &err);
    if (!text || bank.empty()) {
      std::cerr << a[1] << ": " << (text ? err : "cannot read") << "\n";
      return 1;
    }
    auto it = bank.find(std::stoi(a[2]));
    if (it == bank.end()) {
      std::cerr << "no effect " << a[2] << "\n";
      return 1;
    }
    return WriteWav(a[3], synth::SynthesizeSfx(it->second.params)) ? 0 : 1;
  }
  if (a.size() == 3 && a[0] == "bake") {
    auto text = Files::ReadAll(a[1]);
    std::string err;
    std::string baked = text ? synth::BakeSfxBank(*text, &err) : "";
    if (baked.empty()) {
      std::cerr << a[1] << ": " << (text ? err : "cannot read") << "\n";
      return 1;
    }
    std::error_code ec;
    if (!Files::WriteAtomic(a[2], baked, &err)) {
      std::cerr << a[2] << ": " << err << "\n";
      return 1;
    }
    // Part of the bundle every player reads, like the files copied beside it.
    std::filesystem::permissions(a[2], std::filesystem::perms(0644), ec);
    return 0;
  }
  if ((a.size() >= 3 && a.size() <= 5) && a[0] == "mml") {
    auto text = Files::ReadAll(a[1]);
    synth::MmlScore score;
    std::string err;
    if (!text || !synth::ParseMml(*text, &score, &err)) {
      std::cerr << a[1] << ": " << (text ? err : "cannot read") << "\n";
      return 1;
    }
    synth::ChipPlayer player(score);
    double start = a.size() > 3 ? std::stod(a[3]) : 0.0;
    double sec = a.size() > 4 ? std::stod(a[4]) : score.LengthSeconds() - start;
    player.Seek(start);
    std::vector<float> pcm(size_t(std::max(0.0, sec) * synth::kSampleRate));
    player.Render(pcm.data(), int(pcm.size()));
    std::cout << score.title << ": " << score.LengthSeconds() << " s, loop at "
              << (score.loopStart < 0 ? -1.0 : double(score.loopStart) / synth::kSampleRate) << " s\n";
    return WriteWav(a[2], pcm) ? 0 : 1;
  }
  std::cerr << "usage: kestrova-sound-render sfx <bank> <number> <out.wav> | mml <score> <out.wav> [start] [sec]\n"
               "       kestrova-sound-render bake <bank> <out.pcm>\n";
  return 2;
}
