#pragma once
// The platform's share facilities on desktop: the clipboard, and the folder where pictures the player shares
// are saved so they can be found and posted by hand.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace Share {

// Puts text on the system clipboard; false when the platform could not (the text is still kept, see Clipboard).
bool SetClipboardText(std::string_view text);
// The last text given to SetClipboardText in this process (tests, headless runs).
const std::string& Clipboard();
// The platform's clipboard writer (SDL: SDL_SetClipboardText). Null: the text is only kept.
void SetClipboardWriter(std::function<bool(std::string_view)> writer);

// Where shared pictures go: setting "share.folder", else the user's pictures folder ($XDG_PICTURES_DIR, else
// ~/Pictures when it exists) + "/Kestrova", else "Screenshots" in the data folder.
std::filesystem::path PictureFolder();
// Copies a picture into PictureFolder() under a new name ("Kestrova-20261224-153012.png", with -2, -3 … on a
// clash), so earlier ones stay. The new path, or empty with the reason in *error.
std::filesystem::path SavePicture(const std::filesystem::path& source, std::string* error = nullptr);

}  // namespace Share
