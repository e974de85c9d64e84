#pragma once
// The window as the game sees it, and screenshots of it.
#include <filesystem>
#include <string>

namespace Screen {

int width();   // window pixels
int height();

// Writes a PNG of the frame being built once it has been drawn (this frame's Render phase).
void CaptureScreenshot(const std::filesystem::path& path);
// Writes a PNG of the last drawn frame now; false with the reason when there is none or the write failed.
bool SaveScreenshotNow(const std::filesystem::path& path, std::string* error = nullptr);

}  // namespace Screen
