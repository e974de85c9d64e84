#pragma once
// Where the game keeps its files, and small safe file helpers.
#include <filesystem>
#include <optional>
#include <string>

namespace Files {

// The persistent data folder: $KESTROVA_DATA_DIR, else $XDG_DATA_HOME/kestrova, else ~/.local/share/kestrova.
// Created on first use.
std::filesystem::path PersistentDataPath();

// Where baked assets live: $KESTROVA_ASSET_DIR, else ../share/games/kestrova beside an installed program,
// else the build's asset folder.
std::filesystem::path AssetPath();

std::optional<std::string> ReadAll(const std::filesystem::path& path);

// Replaces the file's contents atomically: writes a temporary file in the same folder, flushes it to
// disk, then renames it over the old one. On failure the old file is left as it was and false is returned
// with the reason in *error.
bool WriteAtomic(const std::filesystem::path& path, std::string_view data, std::string* error = nullptr);

// Whether files can be created in the folder (false when it is read-only or not ours).
bool IsWritableFolder(const std::filesystem::path& folder);

// One copy of the game per data folder: two copies would write the same save and database over each other.
// The claim is a lock on "kestrova.lock" in the folder, held until the process ends.
enum class DataFolderClaim {
  Held,         // this process has the folder
  InUse,        // another copy of the game holds it
  NotWritable,  // the folder cannot be written: nothing can be saved, but the game may still run
};
DataFolderClaim ClaimDataFolder(const std::filesystem::path& folder);

// Whether the JSON text nests objects and arrays no deeper than maxDepth ({"a":[1]} is 2 deep). A cheap
// scan that parses nothing, run before a JSON parser sees a file: a file nested 100,000 levels deep must
// be refused, not crash the program.
bool JsonNestingWithin(std::string_view text, int maxDepth);

}  // namespace Files
