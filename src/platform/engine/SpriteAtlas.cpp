/*
 * Holds one process-wide registry of sheets, frames and clips, each found by name. LoadSheet
 * parses a sheet's JSON into local lists and enters them only once the parsing is done, while the
 * image itself is decoded at the first SheetImage call. Frames and clips share one namespace each
 * across all sheets, so a later entry replaces an earlier one of the same name. Additions and
 * Clear raise the generation, which lets a holder of derived data notice that it is stale.
 */
#include "platform/engine/SpriteAtlas.h"

#include <map>
#include <nlohmann/json.hpp>
#include <optional>

#include "platform/Files.h"
#include "platform/Log.h"

namespace engine::Atlas {
namespace {

struct Sheet {
  std::filesystem::path imagePath;
  std::optional<Image> image;  // decoded on first use
  // Set after a decode error, so that a bad image is tried and logged once, not at each lookup.
  bool failed = false;
};

struct State {
  // std::less<> lets the maps be searched with a string_view without building a std::string.
  std::map<std::string, Sheet, std::less<>> sheets;
  std::map<std::string, SpriteFrame, std::less<>> frames;
  std::map<std::string, AnimationClip, std::less<>> clips;
  uint64_t generation = 1;
};

// Built on first use, so other static initialisers may already call into the registry.
State& S() {
  static State s;
  return s;
}

// Returns false so that callers can report and leave in one statement; a null error pointer just
// drops the text.
bool Fail(std::string* error, std::string why) {
  if (error) *error = std::move(why);
  return false;
}

}  // namespace

bool LoadSheet(const std::filesystem::path& json, std::string* error) {
  auto text = Files::ReadAll(json);
  if (!text) return Fail(error, "cannot read " + json.string());
  // With exceptions turned off, bad JSON gives a discarded value, which the is_object test below
  // turns away.
  auto doc = nlohmann::json::parse(*text, nullptr, false);
  if (!doc.is_object() || !doc.contains("frames") || !doc["frames"].is_object())
    return Fail(error, json.string() + ": no \"frames\" object");
  // The file name without its extension is the sheet's key, and also the default image name:
  // "hero.json" gives "hero" and "hero.png".
  std::string sheet = json.stem().string();
  std::string image = sheet + ".png";
  auto meta = doc.value("meta", nlohmann::json::object());
  if (meta.is_object() && meta.contains("image") && meta["image"].is_string()) image = meta["image"].get<std::string>();
  // The image must sit next to the JSON: a name with a folder in it is refused.
  if (image.find('/') != std::string::npos || image.find('\\') != std::string::npos || image == ".." || image.empty())
    return Fail(error, json.string() + ": bad image name \"" + image + "\"");

  std::vector<SpriteFrame> frames;
  // at() and get() throw on a missing key or a wrong type; the catch turns that into an ordinary
  // failure before the registry is touched.
  try {
    for (auto& [name, f] : doc["frames"].items()) {
      const auto& r = f.at("frame");
      SpriteFrame sf;
      sf.name = name;
      sf.sheet = sheet;
      sf.x = r.at("x").get<int>();
      sf.y = r.at("y").get<int>();
      sf.w = r.at("w").get<int>();
      sf.h = r.at("h").get<int>();
      // Only sign and size are checked here. The image is not decoded yet, so the frame cannot be
      // compared with its bounds.
      if (sf.w <= 0 || sf.h <= 0 || sf.x < 0 || sf.y < 0) return Fail(error, json.string() + ": bad frame " + name);
      if (f.contains("pivot") && f["pivot"].is_object())
        sf.pivot = {f["pivot"].value("x", 0.5f), f["pivot"].value("y", 0.5f)};
      frames.push_back(std::move(sf));
    }
  } catch (const nlohmann::json::exception& e) {
    return Fail(error, json.string() + ": " + e.what());
  }
  std::vector<AnimationClip> clips;
  if (meta.is_object() && meta.contains("frameTags") && meta["frameTags"].is_array()) {
    for (auto& tag : meta["frameTags"]) {
      if (!tag.is_object() || !tag.contains("name") || !tag["name"].is_string()) continue;
      AnimationClip clip;
      clip.name = tag["name"].get<std::string>();
      clip.fps = tag.value("fps", 10.0f);
      // Written as a negation so that NaN is replaced along with zero and negative rates.
      if (!(clip.fps > 0)) clip.fps = 10;
      std::string dir = tag.value("direction", std::string("forward"));
      clip.pingPong = dir == "pingpong";
      clip.loop = tag.value("loop", true);
      if (tag.contains("frames") && tag["frames"].is_array()) {
        for (auto& n : tag["frames"])
          if (n.is_string()) clip.frames.push_back(n.get<std::string>());
      } else {
        // Only indices: they count the frames in file order.
        int from = tag.value("from", 0), to = tag.value("to", -1);
        // Both ends are inclusive and the list length caps them: with 4 frames, from 2 to 5 adds
        // frames 2 and 3. A missing "to" is -1 and adds nothing.
        for (int i = from; i <= to && i >= 0 && size_t(i) < frames.size(); ++i) clip.frames.push_back(frames[size_t(i)].name);
      }
      // The list itself is turned round, so a player of the clip needs no reverse mode. Ping-pong,
      // in contrast, stays a flag.
      if (dir == "reverse") std::reverse(clip.frames.begin(), clip.frames.end());
      clips.push_back(std::move(clip));
    }
  }
  auto& s = S();
  Sheet& sh = s.sheets[sheet];
  // Loading a sheet again drops its decoded image and its failed mark, so the next SheetImage call
  // reads the file afresh.
  sh = Sheet{};
  sh.imagePath = json.parent_path() / image;
  for (auto& f : frames) s.frames[f.name] = std::move(f);
  for (auto& c : clips) s.clips[c.name] = std::move(c);
  s.generation++;
  return true;
}

int LoadFolder(const std::filesystem::path& dir) {
  int loaded = 0;
  std::error_code ec;
  std::vector<std::filesystem::path> files;
  // If the folder cannot be opened, ec takes the error, the loop has no entries and the result is
  // 0.
  for (auto& e : std::filesystem::directory_iterator(dir, ec))
    if (e.path().extension() == ".json") files.push_back(e.path());
  // Directory order is unspecified. Sorting fixes which sheet wins when two define the same frame
  // or clip name: the later path.
  std::sort(files.begin(), files.end());
  for (auto& f : files) {
    std::string error;
    if (LoadSheet(f, &error))
      ++loaded;
    else
      Log::Error("sprite sheet: " + error);
  }
  return loaded;
}

void AddSheetImage(std::string sheet, Image image) {
  Sheet& sh = S().sheets[std::move(sheet)];
  sh.image = std::move(image);
  // A supplied image also revives a sheet whose file could not be decoded.
  sh.failed = false;
  S().generation++;
}

void AddFrame(SpriteFrame frame) {
  std::string name = frame.name;
  // A frame of the same name is overwritten in place, so a pointer from Find stays valid but sees
  // the new values.
  S().frames[name] = std::move(frame);
  S().generation++;
}

void AddClip(AnimationClip clip) {
  std::string name = clip.name;
  S().clips[name] = std::move(clip);
  S().generation++;
}

// The pointer leads into the map and holds until Clear; adding other frames does not move it.
const SpriteFrame* Find(std::string_view sprite) {
  auto& f = S().frames;
  auto it = f.find(sprite);
  return it == f.end() ? nullptr : &it->second;
}

const AnimationClip* FindClip(std::string_view clip) {
  auto& c = S().clips;
  auto it = c.find(clip);
  return it == c.end() ? nullptr : &it->second;
}

const Image* SheetImage(std::string_view sheet) {
  auto& sheets = S().sheets;
  auto it = sheets.find(sheet);
  if (it == sheets.end()) return nullptr;
  Sheet& sh = it->second;
  // Decoding happens once per sheet and does not raise the generation, because the registered
  // content is still the same.
  if (!sh.image && !sh.failed) {
    std::string error;
    Image img = LoadPng(sh.imagePath, &error);
    if (img.empty()) {
      Log::Error("sprite sheet image: " + error);
      sh.failed = true;
      return nullptr;
    }
    sh.image = std::move(img);
  }
  return sh.image ? &*sh.image : nullptr;
}

std::vector<std::string> Sheets() {
  std::vector<std::string> out;
  for (auto& [name, sheet] : S().sheets) out.push_back(name);
  return out;
}

uint64_t Generation() { return S().generation; }

void Clear() {
  auto& s = S();
  s.sheets.clear();
  s.frames.clear();
  s.clips.clear();
  // The generation counts on instead of returning to 1, or a holder of an old number could take
  // the emptied registry for the one it knows.
  s.generation++;
}

}  // namespace engine::Atlas
