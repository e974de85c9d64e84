#pragma once
// Loading the baked sound assets: the effect bank file and the folder of music scores, each score named
// "<number>_<Name>.mml" after its place in the music table.
#include <filesystem>
#include <map>
#include <string>

#include "platform/synth/Mml.h"
#include "platform/synth/Sfx.h"

namespace synth {

std::map<int, SfxEntry> LoadSfxBankFile(const std::filesystem::path& path, std::string* error);

// Every score in dir by its number. A file that does not parse, or two files with one number, fail the
// whole folder with the file named in *error (an empty map is returned).
std::map<int, MmlScore> LoadScores(const std::filesystem::path& dir, std::string* error);

}  // namespace synth
