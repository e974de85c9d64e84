// The platform-neutral side of text input, the clipboard and the ad provider registry.
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <system_error>

#include "platform/Ads.h"
#include "platform/Files.h"
#include "platform/Settings.h"
#include "platform/Share.h"
#include "platform/TextInput.h"

namespace TextInput {
namespace {
bool gActive = false;
Typed gTyped;
std::string gComposition;
// Told true with the input area on Start and false on Stop. May be empty, so it is tested before
// each call.
std::function<void(bool, engine::Rect)> gStarter;
}  // namespace

// Starting again while active drops text that was not yet taken, so nothing typed for one field
// reaches the next.
void Start(engine::Rect area) {
  gActive = true;
  gTyped = {};
  gComposition.clear();
  if (gStarter) gStarter(true, area);
}

void Stop() {
  // Only an active input is reported as ended, so a repeated Stop does not call the starter again.
  if (gActive && gStarter) gStarter(false, {});
  gActive = false;
  gTyped = {};
  gComposition.clear();
}

bool active() { return gActive; }

Typed Take() {
  Typed t = std::move(gTyped);
  // A move need not empty the source, and the backspace count would survive it, so the state is
  // reset explicitly. Each keystroke is thus handed out once.
  gTyped = {};
  return t;
}

const std::string& composition() { return gComposition; }

void AddText(std::string_view utf8) {
  if (!gActive) return;
  gTyped.text += Utf8::Clean(utf8);
  // Committed text replaces the unfinished composition, which would otherwise show beside it.
  gComposition.clear();
}

void AddBackspace() {
  // With "a" pending, two backspaces empty the text and leave backspaces = 1 for the field itself.
  if (!gActive) return;
  // A backspace erases what was typed this frame first, then the field's own text.
  if (!gTyped.text.empty())
    Utf8::PopBack(gTyped.text);
  else
    ++gTyped.backspaces;
}

void SetComposition(std::string_view utf8) {
  if (gActive) gComposition = Utf8::Clean(utf8);
}

void SetStarter(std::function<void(bool, engine::Rect)> starter) { gStarter = std::move(starter); }

// Clears the same state as Stop but does not call the starter, which stays registered.
void Reset() {
  gActive = false;
  gTyped = {};
  gComposition.clear();
}

}  // namespace TextInput

namespace Utf8 {

// Removes up to n code points from the end. Bytes of the form 10xxxxxx continue a character, so
// the inner loop steps back over them to the lead byte: for C3 A9 both bytes go at once. Zero or
// negative n changes nothing.
void PopBack(std::string& s, int n) {
  while (n-- > 0 && !s.empty()) {
    size_t i = s.size() - 1;
    while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
    s.erase(i);
  }
}

// Counts code points by skipping continuation bytes; a letter with a separate combining mark
// counts as two.
size_t Length(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

std::string Prefix(std::string_view s, size_t n) {
  size_t count = 0, i = 0;
  for (; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      // Stops at the lead byte after the nth character, so that character keeps its continuation
      // bytes. For "aéb" and n = 2, i stops at byte 3 and gives "aé". If n is past the end, the
      // whole string is returned.
      if (count == n) break;
      ++count;
    }
  }
  return std::string(s.substr(0, i));
}

std::string Clean(std::string_view s) {
  std::string out;
  size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    // Sequence length from the lead byte's high bits; 0 marks a stray continuation byte or an
    // impossible lead.
    int len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + size_t(len) > s.size()) {
      ++i;
      continue;
    }
    bool ok = true;
    for (int k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(s[i + size_t(k)]) & 0xC0) != 0x80) ok = false;
    if (!ok) {
      // Skips one byte, not len, so that a good character right after a broken lead is kept: C3
      // followed by "a" yields "a".
      ++i;
      continue;
    }
    // Control characters are dropped, tab and line breaks included.
    if (len == 1 && (c < 0x20 || c == 0x7f)) {
      ++i;
      continue;
    }
    out.append(s.substr(i, size_t(len)));
    i += size_t(len);
  }
  return out;
}

}  // namespace Utf8

namespace Share {
namespace {
std::string gClipboard;
std::function<bool(std::string_view)> gWriter;
}  // namespace

bool SetClipboardText(std::string_view text) {
  // The copy is kept whatever the writer answers, so Clipboard() returns this text even if the
  // writer reports failure.
  gClipboard = std::string(text);
  return gWriter ? gWriter(text) : true;
}

const std::string& Clipboard() { return gClipboard; }
void SetClipboardWriter(std::function<bool(std::string_view)> writer) { gWriter = std::move(writer); }

// The first usable choice wins: the setting, XDG_PICTURES_DIR, Pictures under HOME, then the
// game's own data folder. The two environment choices must name an existing directory; the
// error_code overload keeps a failed check from throwing.
std::filesystem::path PictureFolder() {
  std::string configured = Settings::GetString("share.folder", "");
  if (!configured.empty()) return configured;
  std::error_code ec;
  if (const char* pics = std::getenv("XDG_PICTURES_DIR"); pics && *pics && std::filesystem::is_directory(pics, ec))
    return std::filesystem::path(pics) / "Kestrova";
  if (const char* home = std::getenv("HOME"); home && *home) {
    std::filesystem::path p = std::filesystem::path(home) / "Pictures";
    if (std::filesystem::is_directory(p, ec)) return p / "Kestrova";
  }
  return Files::PersistentDataPath() / "Screenshots";
}

std::filesystem::path SavePicture(const std::filesystem::path& source, std::string* error) {
  namespace fs = std::filesystem;
  const fs::path folder = PictureFolder();
  std::error_code ec;
  // A failure here is not tested, since the copy below then fails and reports it.
  fs::create_directories(folder, ec);
  std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm{};
  localtime_r(&now, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
  const std::string base = std::string("Kestrova-") + stamp;
  fs::path target = folder / (base + ".png");
  // Pictures saved within the same second get -2, -3 and so on, up to -999.
  for (int n = 2; fs::exists(target, ec) && n < 1000; ++n) target = folder / (base + "-" + std::to_string(n) + ".png");
  // Without an overwrite option copy_file refuses an existing target, so an earlier picture is not
  // replaced even when the numbers run out.
  if (!fs::copy_file(source, target, ec) || ec) {
    if (error) *error = "cannot save the picture in " + folder.string() + ": " + ec.message();
    return {};
  }
  return target;
}

}  // namespace Share

namespace Ads {
namespace {
// Not owned: nothing here deletes it, and it is null until a provider is set.
Provider* gProvider = nullptr;
}

const char* VideoResultName(VideoResult r) {
  switch (r) {
    case VideoResult::Failed: return "Failed";
    case VideoResult::Skipped: return "Skipped";
    case VideoResult::Finished: return "Finished";
  }
  return "?";
}

Provider* provider() { return gProvider; }
void SetProvider(Provider* p) { gProvider = p; }

}  // namespace Ads
