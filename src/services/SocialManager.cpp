/*
 * Keeps no state but the one screenshot file, which Capture writes and Texture and Share look for
 * anew on each call. A new picture can be read only once its capture has been written.
 */
#include "services/SocialManager.h"

#include <system_error>

#include "platform/Files.h"
#include "platform/Localization.h"
#include "platform/Log.h"
#include "platform/Screen.h"
#include "platform/Share.h"

namespace fs = std::filesystem;

fs::path SocialManager::ScreenshotPath() { return Files::PersistentDataPath() / kFileName; }

void SocialManager::Capture() { Screen::CaptureScreenshot(ScreenshotPath()); }

std::optional<engine::Image> SocialManager::Texture() {
  std::error_code ec;
  // The error_code form turns a file system error into "no screenshot" instead of an exception.
  if (!fs::exists(ScreenshotPath(), ec)) return std::nullopt;
  engine::Image img = engine::LoadPng(ScreenshotPath());
  if (img.empty()) return std::nullopt;
  return img;
}


SocialManager::Shared SocialManager::Share(const std::string& msg) {
  Log::Write("Share: " + msg);
  Shared out;
  out.clipboard = Share::SetClipboardText(msg);
  std::error_code ec;
  // Without a screenshot the picture path stays empty and nothing is logged; a failed save is
  // logged and gives the same notice.
  if (fs::exists(ScreenshotPath(), ec)) {
    std::string error;
    out.picture = Share::SavePicture(ScreenshotPath(), &error);
    if (out.picture.empty()) Log::Error(error);
  }
  std::string text = Localization::Get(out.picture.empty() ? "ShareCopiedNoPicture" : "ShareCopied");
  if (size_t at = text.find("{0}"); at != std::string::npos) text.replace(at, 3, out.picture.string());
  out.notice = text;
  return out;
}
