#pragma once
// Loading the baked sound assets: the effect bank file and the folder of music scores, each score named
// "<number>_<Name>.mml" after its place in the music table.
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/synth/Mml.h"
#include "platform/synth/Sfx.h"

namespace synth {

std::map<int, SfxEntry> LoadSfxBankFile(const std::filesystem::path& path, std::string* error);

// The effect bank baked to PCM at build time (the asset bundle's "effects.pcm" beside "effects.txt"), so a
// start reads the samples instead of synthesising them. The bake carries a digest of the bank text it was
// made from: samples baked from another bank are never played. Floats as SynthesizeSfx makes them, bit for
// bit. Bake returns the file's bytes (empty, with *error, for a bank that does not parse).
std::string BakeSfxBank(std::string_view bankText, std::string* error);
// The baked samples by effect number when `baked` is a whole bake of exactly `bankText`; else false and
// *why says what did not fit.
bool ReadBakedSfx(std::string_view baked, std::string_view bankText, std::map<int, std::vector<float>>* out,
                  std::string* why);

// Every score in dir by its number. A file that does not parse, or two files with one number, fail the
// whole folder with the file named in *error (an empty map is returned).
std::map<int, MmlScore> LoadScores(const std::filesystem::path& dir, std::string* error);

}  // namespace synth
