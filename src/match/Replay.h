#pragma once
// Recording a match and playing it back. A recording is a layer around the room session the match scene
// plays through: it passes every request and event on, and writes down everything the scene took from
// outside the rules (the clock of each frame, the events, what the service reported, the own runner's pads)
// with the state hash of every second. A playback is a session made of that tape: no network, the same
// scene code, and every second's hash compared with the recorded one.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "match/ReplayFormat.h"
#include "platform/net/RoomSession.h"

namespace replay {

// Wraps the session a match scene is given; the recording goes to `sink` when the session ends (the scene
// left the match). Reads the starting state (seeds, settings, runner) as it is made.
std::unique_ptr<rooms_api::Session> Record(std::unique_ptr<rooms_api::Session> inner,
                                           std::function<void(Recording&&)> sink);

// What a playback found.
struct Report {
  int32_t frames = 0;          // frames played
  int32_t recordedFrames = 0;  // frames the recording has
  int hashesChecked = 0;
  // The first second whose hash differed: its frame, the recorded and the played hash.
  int32_t firstBadFrame = -1;
  uint64_t expected = 0, got = 0;
  std::string firstBadState;  // the played state there, in words
  bool finalChecked = false, finalEqual = false;
  // The first place the scene asked the service for something the recording does not have there.
  std::string divergence;
  int32_t divergenceFrame = -1;
  bool started = false, ended = false;
  bool ok() const { return ended && firstBadFrame < 0 && (!finalChecked || finalEqual) && divergence.empty(); }
  // "replay: 95 of 95 hashes equal over 5712 frames" or where it first differs.
  std::string Summary() const;
};

// A recording read from a file, or why it cannot be played ("cannot read FILE", "FILE: damaged: ...").
struct Loaded {
  std::shared_ptr<const Recording> recording;
  std::string error;
};
Loaded LoadFile(const std::filesystem::path& path);
// The file's bytes (false with the reason when they cannot be written).
bool SaveFile(const std::filesystem::path& path, const Recording& r, std::string* error = nullptr);
// The reader's limits from the settings "replay.max_file_bytes" and "replay.max_body_bytes".
Limits LimitsFromSettings();

// Plays a recording: sets the match's starting state and settings, makes the next match session the
// tape's, drives the own runner's pads from it, and returns the scene to load. The save store is put back
// as it was when the playback ends, so watching a match books and changes nothing.
std::string StartPlayback(std::shared_ptr<const Recording> recording);
// Whether a playback is running (its scene is up), and what it found so far.
bool playing();
const Report& report();
// Called once when the playback's session ends (the match scene was left), with the report.
inline std::function<void(const Report&)> onPlaybackEnded;
// The session maker in force before StartPlayback, put back when the playback ends.

// The match scene just left was a playback: its result screen shows the place and time but pays and counts
// up nothing. Set when a playback ends; a match session of the game's own clears it.
inline bool resultWatched = false;

// The newest recording the game wrote (the result screen's "watch again"); empty when none.
inline std::filesystem::path lastRecording;

}  // namespace replay
