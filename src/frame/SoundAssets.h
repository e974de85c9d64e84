#pragma once
// The sound player's tables from the baked assets: effects synthesised from the effect bank, music played by
// the chip synthesiser from the scores. Falls back to nothing (and says why) when an asset is missing.
#include <filesystem>
#include <string>

#include "frame/SoundManager.h"

namespace SoundAssets {

// Reads <dir>/effects.txt and <dir>/music/*.mml. On a problem, the tables hold what could be read and
// *error says what was wrong.
SoundManager::Clips Load(const std::filesystem::path& dir, std::string* error);

// Sets SoundManager::clipSource to Load(<asset folder>/sound), logging any problem and filling what is
// missing with generated tones so the game still sounds.
void Install();

}  // namespace SoundAssets
