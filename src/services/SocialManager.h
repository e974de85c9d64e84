#pragma once
// Screenshots at memorable moments and sharing them. Capture writes "ScreenShot.png" in the data folder at
// the end of the frame (each capture overwrites it). Share puts the text on the clipboard, saves a copy of
// the last screenshot in the player's pictures folder (platform/Share.h) under a new name, and returns a
// notice saying where both went, for the screen to show.
#include <filesystem>
#include <optional>
#include <string>

#include "platform/engine/Image.h"

class SocialManager {
 public:
  static constexpr const char* kFileName = "ScreenShot.png";
  static std::filesystem::path ScreenshotPath();

  static void Capture();
  // The screenshot file as an image, or nothing when there is none.
  static std::optional<engine::Image> Texture();

  struct Shared {
    bool clipboard = false;          // the text is on the clipboard
    std::filesystem::path picture;   // where the picture was saved (empty: there was none, or it failed)
    std::string notice;              // for the player, in their language
  };
  static Shared Share(const std::string& msg);
};
