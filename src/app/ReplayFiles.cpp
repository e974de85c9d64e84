#include "ReplayFiles.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "frame/Game.h"
#include "match/Replay.h"
#include "platform/Files.h"
#include "platform/Input.h"
#include "platform/Log.h"
#include "platform/Renderer.h"
#include "platform/Screen.h"
#include "platform/Settings.h"
#include "platform/engine/Camera.h"
#include "platform/engine/TextLabel.h"
#include "platform/engine/World.h"
#include "platform/headless/Headless.h"
#include "platform/sdl/SdlPlatform.h"
#include "progression/SaveData.h"

namespace World = engine::World;

namespace replay_files {

namespace {

constexpr const char* kExtension = ".kreplay";

std::string FileName(const replay::Recording& r) {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
  return std::string(stamp) + "-" + r.header.scene + "-" + std::to_string(Game::oneGameKey);
}

// Keeps the newest `keep` replays (by name, which starts with the time).
void Prune(const std::filesystem::path& folder, size_t keep) {
  std::error_code ec;
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec))
    if (e.path().extension() == kExtension) files.push_back(e.path());
  if (files.size() <= keep) return;
  std::sort(files.begin(), files.end());
  for (size_t i = 0; i + keep < files.size(); ++i) std::filesystem::remove(files[i], ec);
}

void Save(replay::Recording&& r) {
  r.header.recordedAt = int64_t(std::time(nullptr));
  const std::filesystem::path folder = Folder();
  std::filesystem::path path = folder / (FileName(r) + kExtension);
  std::error_code ec;
  for (int n = 2; std::filesystem::exists(path, ec); ++n) path = folder / (FileName(r) + "-" + std::to_string(n) + kExtension);
  std::string error;
  if (!replay::SaveFile(path, r, &error)) {
    Log::Warning("replay: cannot write " + path.string() + ": " + error);
    return;
  }
  Log::Write("replay: saved " + path.string() + " (" + std::to_string(std::filesystem::file_size(path, ec)) +
             " bytes, " + std::to_string(r.frames) + " frames)");
  replay::lastRecording = path;
  Prune(folder, size_t(std::clamp<int64_t>(Settings::GetInt("replay.keep", 20), 1, 1000)));
}

// --- the window's controls ---

struct Controls {
  bool paused = false;
  int speed = 2;           // index into kSpeeds
  bool toFinish = false;   // running on without drawing until the own runner's finish
  bool leave = false;
  unsigned tick = 0;
  bool primed = false;  // the keys held as the playback began are known
  std::array<bool, size_t(Input::Key::Count)> before{};
  engine::Handle<engine::TextLabel> label;
};
Controls gControls;
struct Speed {
  const char* text;
  int framesPer2;  // world frames per two window frames
};
constexpr Speed kSpeeds[] = {{"x1/4", 0}, {"x1/2", 1}, {"x1", 2}, {"x2", 4}, {"x4", 8}};
constexpr int kSpeedCount = int(std::size(kSpeeds));

// The line at the top of the window, kept above the camera wherever it goes.
class ControlsLabel : public engine::Component {
 public:
  void LateUpdate() override { Place(); }
  void Place() {
    if (engine::Camera* cam = engine::Camera::main()) {
      const engine::Vector3 c = cam->transform()->position();
      // Under the coin counter, clear of the runners' names at the top of the view.
      gameObject()->transform.SetPosition({c.x, c.y + cam->orthographicSize - 20, 1});
    }
  }
};

void ShowControls() {
  engine::TextLabel* l = gControls.label.get();
  if (!l) {
    engine::Object* o = World::Create("ReplayControls");
    World::DontDestroyOnLoad(o);
    o->AddComponent<ControlsLabel>();
    l = o->AddComponent<engine::TextLabel>();
    l->fontSize = 5;
    l->sortingOrder = 400;
    l->color = {1, 1, 1, 1};
    l->outlineColor = {0, 0, 0, 1};
    gControls.label = l;
  }
  if (auto* place = l->gameObject()->GetComponent<ControlsLabel>()) place->Place();
  std::string state = gControls.toFinish ? ">> FINISH" : gControls.paused ? "PAUSED" : kSpeeds[gControls.speed].text;
  // The keys, and a controller's buttons where they differ.
  l->text = "REPLAY " + state + "   SPACE/A pause  LEFT/RIGHT speed  DOWN finish  ESC/START leave";
  l->gameObject()->SetActive(replay::playing() && !replay::report().ended);
}

bool Pressed(Input::Key k) {
  const bool now = Input::GetKey(k);
  const bool was = gControls.before[size_t(k)];
  gControls.before[size_t(k)] = now;
  return now && !was;
}

void ReadControls() {
  // A key still held from starting the playback ("watch again" pressed with return or A) is no press.
  if (!gControls.primed) {
    gControls.primed = true;
    for (size_t k = 0; k < size_t(Input::Key::Count); ++k) gControls.before[k] = Input::GetKey(Input::Key(k));
  }
  if (Pressed(Input::Key::Space) || Pressed(Input::Key::Return)) gControls.paused = !gControls.paused;
  if (Pressed(Input::Key::Right)) gControls.speed = std::min(gControls.speed + 1, kSpeedCount - 1), gControls.paused = false;
  if (Pressed(Input::Key::Left)) gControls.speed = std::max(gControls.speed - 1, 0), gControls.paused = false;
  if (Pressed(Input::Key::Down)) gControls.toFinish = true, gControls.paused = false;
  if (Pressed(Input::Key::Escape)) gControls.leave = true;
  for (Input::Key k : {Input::Key::Up, Input::Key::RightShift}) Pressed(k);
  // The match being watched takes no input of the viewer's.
  Input::SetTouches({});
  for (size_t k = 0; k < size_t(Input::Key::Count); ++k) Input::SetKey(Input::Key(k), false);
}

bool AtFinish() { return Game::resultRank != 0 || !replay::playing() || replay::report().ended; }

}  // namespace

std::filesystem::path Folder() { return Files::PersistentDataPath() / "replays"; }

SessionMaker Recorded(SessionMaker maker) {
  const bool record = Settings::GetBool("replay.record", true);
  return [maker = std::move(maker), record] {
    replay::resultWatched = false;  // a match of the player's own
    return record ? replay::Record(maker(), &Save) : maker();
  };
}

void StepWorld() {
  if (!replay::playing()) {
    if (engine::TextLabel* l = gControls.label.get()) World::Destroy(l->gameObject());
    gControls = {};
    World::Step();
    return;
  }
  ReadControls();
  ShowControls();
  if (gControls.leave) {
    gControls.leave = false;
    // Leaving is the finish at once: the scene runs on unseen to its result screen.
    gControls.toFinish = true;
  }
  if (gControls.toFinish) {
    // Unseen frames, a bounded number per window frame so the window stays alive.
    render::Renderer* r = render::Current();
    render::Attach(nullptr);
    for (int i = 0; i < 600 && !AtFinish(); ++i) World::Step();
    render::Attach(r);
    if (AtFinish()) gControls.toFinish = false;
    World::Step();
    return;
  }
  ++gControls.tick;
  const int per2 = gControls.paused ? 0 : kSpeeds[gControls.speed].framesPer2;
  int steps = per2 / 2 + ((per2 % 2) && (gControls.tick % 2) ? 1 : 0);
  if (per2 == 0 && !gControls.paused && gControls.tick % 4 == 0) steps = 1;  // a quarter
  if (steps == 0) {
    render::DrawFrame();
    return;
  }
  // Extra frames run unseen; the last one is drawn.
  render::Renderer* r = render::Current();
  if (steps > 1) render::Attach(nullptr);
  for (int i = 0; i < steps - 1; ++i) World::Step();
  if (steps > 1) render::Attach(r);
  World::Step();
}

int PlayHeadless(const std::filesystem::path& file) {
  replay::Loaded loaded = replay::LoadFile(file);
  if (!loaded.recording) {
    std::fprintf(stderr, "kestrova: cannot play the replay: %s\n", loaded.error.c_str());
    return 2;
  }
  const std::string scene = replay::StartPlayback(loaded.recording);
  replay::onPlaybackEnded = [](const replay::Report&) { World::Quit(); };
  headless::Attach();
  SaveData::Init();
  World::LoadSceneNow(scene);
  // Far more frames than any match: the playback's end quits.
  headless::RunFrames(loaded.recording->frames + 600);
  replay::onPlaybackEnded = nullptr;
  const replay::Report& r = replay::report();
  std::printf("%s\n", r.Summary().c_str());
  std::fflush(stdout);
  return r.ok() ? 0 : 1;
}

int PlayInWindow(const std::filesystem::path& file, sdl::Platform& platform, const std::string& shots) {
  replay::Loaded loaded = replay::LoadFile(file);
  if (!loaded.recording) {
    std::fprintf(stderr, "kestrova: cannot play the replay: %s\n", loaded.error.c_str());
    platform.ShowMessage("Kestrova", "This replay cannot be played:\n" + loaded.error);
    return 2;
  }
  const std::string scene = replay::StartPlayback(loaded.recording);
  bool ended = false;
  replay::onPlaybackEnded = [&ended](const replay::Report&) { ended = true; };
  SaveData::Init();
  World::LoadSceneNow(scene);
  platform.SetStepper(&StepWorld);
  // --shots: pictures at the real speed, then paused, then at double speed (for the docs and a look).
  long frame = 0;
  auto shoot = [&](const char* name) {
    if (shots.empty()) return;
    std::error_code ec;
    std::filesystem::create_directories(shots, ec);
    std::string error;
    if (!Screen::SaveScreenshotNow((std::filesystem::path(shots) / (std::string(name) + ".png")).string(), &error))
      Log::Error("screenshot: " + error);
  };
  // A scripted key is held for one frame: down, then up on the next.
  auto press = [&platform](Input::Key k) { platform.ScriptKey(int(k), true); };
  auto releaseAll = [&platform] {
    for (int k = 0; k < int(Input::Key::Count); ++k) platform.ScriptKey(k, false);
  };
  long afterEnd = -1;
  while (!World::QuitRequested()) {
    releaseAll();
    if (!shots.empty()) {
      if (frame == 900) shoot("replay-play");
      if (frame == 901) press(Input::Key::Space);  // pause
      if (frame == 960) shoot("replay-paused");
      if (frame == 961) press(Input::Key::Space);  // on again ...
      if (frame == 963) press(Input::Key::Right);  // ... at double speed
      if (frame == 1000) shoot("replay-fast");
      if (frame == 1001) press(Input::Key::Down);  // to the finish
    }
    platform.RunOne();
    ++frame;
    if (ended && afterEnd < 0) afterEnd = frame;
    // Past the result screen of the match watched, the replay is over.
    if (ended && World::ActiveScene() != "GoalScene" && frame - afterEnd > 2) World::Quit();
    if (afterEnd >= 0 && frame - afterEnd == 240) {
      shoot("replay-result");
      if (!shots.empty()) World::Quit();
    }
  }
  platform.SetStepper(nullptr);
  replay::onPlaybackEnded = nullptr;
  std::printf("%s\n", replay::report().Summary().c_str());
  return 0;
}

}  // namespace replay_files
