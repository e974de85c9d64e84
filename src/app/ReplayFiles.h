#pragma once
// Where the game keeps its replays and how a replay is watched: every match a device plays is recorded into
// "replays/" in the data folder (setting "replay.record", on by default), the newest "replay.keep" (20) are
// kept, and `kestrova --replay FILE` plays one back, headless (checking every recorded hash) or in the window
// with its controls.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/net/RoomSession.h"

namespace sdl {
class Platform;
}

namespace replay_files {

using SessionMaker = std::function<std::unique_ptr<rooms_api::Session>()>;

// The maker with recording around it (or the maker itself with recording switched off).
SessionMaker Recorded(SessionMaker maker);
std::filesystem::path Folder();

// Plays a replay file: headless, it runs as fast as it can and prints the report (exit 0 when every hash
// was equal, 1 when not, 2 when the file is refused); in the window, at the real frame rate with the
// controls (space: pause, right/left: faster/slower, down: to the finish, escape: leave).
int PlayHeadless(const std::filesystem::path& file);
int PlayInWindow(const std::filesystem::path& file, sdl::Platform& platform, const std::string& shots);

// The window's frame while a replay plays: 0, 1 or more world frames by the controls (the result screen's
// "watch again" starts one in a running game).
void StepWorld();

}  // namespace replay_files
