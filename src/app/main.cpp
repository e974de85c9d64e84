// kestrova: the game. Chooses the platform (an SDL window, or headless), registers every template and
// scene, and runs the frame loop.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "effects/Effects.h"
#include "GameServices.h"
#include "GameWiring.h"
#include "frame/FloatMode.h"
#include "frame/FrameTemplates.h"
#include "frame/Game.h"
#include "frame/SceneComponents.h"
#include "platform/Localization.h"
#include "runner/Runner.h"
#include "stage/StageTemplates.h"
#include "chips/ChipObjects.h"
#include "persistence/EJSaveData.h"
#include "platform/Device.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/Screen.h"
#include "platform/engine/SpriteAtlas.h"
#include "platform/engine/World.h"
#include "platform/headless/Headless.h"
#include "platform/sdl/SdlPlatform.h"
#include "match/MatchAutoplay.h"
#include "match/NetworkManager.h"
#include "match/PlayScene.h"
#include "match/TeamBattleScene.h"
#include "backend/SVInfo.h"
#include "match/PracticeSession.h"
#include "platform/Settings.h"
#include "platform/net/RoomSessionNet.h"
#include "progression/SaveData.h"
#include "progression/StageRun.h"
#include "progression/TutorialScene.h"
#include "FlowAutoplay.h"
#include "ReplayFiles.h"
#include "menus/GotchaScene.h"
#include "menus/Menus.h"

namespace {

struct Options {
  std::string scene = "TitleScene";
  long frames = -1;  // run until quit
  std::string screenshot;
  bool headless = false;
  bool fullscreen = false;
  bool autoplay = false;  // a bot plays the tutorial, a race or a stage, or walks every screen from the title
  bool offline = false;   // no backend, no account (headless runs are offline, but for the walk); a race is a practice
  std::string trace;      // the race autoplay's per-frame positions go here
  std::string shots;      // the race autoplay's or the walk's pictures of its screens go into this folder
  std::string rooms;      // HOST:PORT of the room server (every region), instead of the configured or embedded one
  int map = 0;            // StageRun: the world of its mode's stage list (1-based)
  std::string mode = "race";
  std::string replay;     // a replay file to play back
};

// StageRun's mode by its option name; -1 for none.
int ModeByName(const std::string& name) {
  if (name == "race") return int(Game::Mode::Race);
  if (name == "battle") return int(Game::Mode::Battle);
  if (name == "team") return int(Game::Mode::TeamBattle);
  return -1;
}

// A fresh folder under /tmp, removed with everything in it when it goes.
class TempFolder {
 public:
  explicit TempFolder(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + ".XXXXXX")).string();
    if (char* made = mkdtemp(pattern.data())) path_ = made;
  }
  ~TempFolder() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Frames the bot gets to finish the tutorial before we call it a failure.
constexpr long kAutoplayFrames = 60L * 300;

int Usage(const char* why) {
  if (why) std::fprintf(stderr, "kestrova: %s\n", why);
  std::fprintf(stderr,
               "usage: kestrova [--scene NAME] [--frames N] [--screenshot FILE] [--headless] [--fullscreen] [--autoplay]\n"
               "                [--rooms HOST:PORT] [--mode race|battle|team] [--map N]\n"
               "  --scene NAME       start in that scene\n"
               "  --frames N         quit after N frames\n"
               "  --screenshot FILE  write the last frame as PNG before quitting\n"
               "  --headless         no window or audio device\n"
               "  --fullscreen       fill the screen\n"
               "  --offline          start no backend and sign in to no account; with --scene PlayScene or BattleScene,\n"
               "                     a practice alone in a room of one (--map N: race or battle map N)\n"
               "  --autoplay         a bot plays the tutorial (prints the clear time) or a race (--scene PlayScene: joins\n"
               "                     or makes a room, prints the place and time), or from the title (--scene TitleScene)\n"
               "                     walks every screen on a fresh save; exits 0 at the end, 1 on an error\n"
               "  --rooms HOST:PORT  the room server to play on\n"
               "  --trace FILE       with a race autoplay: every runner's drawn position each play frame\n"
               "  --shots DIR        with a race autoplay: pictures of matching, countdown, race, finish, result;\n"
               "                     a battle's: battle, leader, closing, finish, podium; the walk: every screen\n"
               "  --mode M --map N   with --scene StageRun: map N (1-based) of mode M's (race, battle, team) stage\n"
               "                     list, alone; with --autoplay the bot plays it and prints its time or coins\n"
               "  --replay FILE      plays a recorded match back (no network): in the window with its controls, or\n"
               "                     --headless as fast as it goes, checking every recorded state hash (exit 0 when\n"
               "                     all are equal, 1 when one differs, 2 when the file is refused)\n");
  return 2;
}

// Every template and scene table of the game, in one place.
void RegisterEverything() {
  RegisterFrameScenes();
  RegisterFrameTemplates();
  RegisterPadScene();
  RegisterTutorialScenes();
  RegisterStageRunScene();
  RegisterMatchScenes();
  RegisterMenuScenes();
  RegisterGotchaTemplates();
  RegisterStageTemplates();
  Runner::RegisterTemplates();
  Effects::RegisterTemplates();
  StageDevices::RegisterTemplates();
}

// Art, texts and sounds from the baked asset folder. A missing piece is logged; the game still runs.
void LoadAssets() {
  Log::Write("assets from " + Files::AssetPath().string());
  std::filesystem::path sprites = Files::AssetPath() / "sprites";
  std::error_code ec;
  if (std::filesystem::is_directory(sprites, ec))
    engine::Atlas::LoadFolder(sprites);
  else
    Log::Error("no sprite folder " + sprites.string());
  std::string error;
  if (!Localization::LoadTable(Files::AssetPath() / "text" / "texts.tsv", &error)) Log::Error("texts: " + error);
}

bool WriteShot(const std::string& path) {
  std::string error;
  if (Screen::SaveScreenshotNow(path, &error)) return true;
  Log::Error("cannot write screenshot " + path + ": " + error);
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (a == "--scene") {
      const char* v = value();
      if (!v) return Usage("--scene needs a name");
      opt.scene = v;
    } else if (a == "--frames") {
      const char* v = value();
      char* end = nullptr;
      if (!v || (opt.frames = std::strtol(v, &end, 10), *end) || opt.frames < 0) return Usage("--frames needs a number");
    } else if (a == "--screenshot") {
      const char* v = value();
      if (!v || !*v) return Usage("--screenshot needs a file name");
      opt.screenshot = v;
    } else if (a == "--headless") {
      opt.headless = true;
    } else if (a == "--fullscreen") {
      opt.fullscreen = true;
    } else if (a == "--offline") {
      opt.offline = true;
    } else if (a == "--map") {
      const char* v = value();
      char* end = nullptr;
      if (!v || (opt.map = int(std::strtol(v, &end, 10)), *end) || opt.map < 1) return Usage("--map needs a number from 1");
    } else if (a == "--mode") {
      const char* v = value();
      if (!v || ModeByName(v) < 0) return Usage("--mode is race, battle or team");
      opt.mode = v;
    } else if (a == "--autoplay") {
      opt.autoplay = true;
    } else if (a == "--shots") {
      const char* v = value();
      if (!v || !*v) return Usage("--shots needs a folder");
      opt.shots = v;
    } else if (a == "--trace") {
      const char* v = value();
      if (!v || !*v) return Usage("--trace needs a file name");
      opt.trace = v;
    } else if (a == "--rooms") {
      const char* v = value();
      if (!v || !*v) return Usage("--rooms needs HOST:PORT");
      opt.rooms = v;
    } else if (a == "--replay") {
      const char* v = value();
      if (!v || !*v) return Usage("--replay needs a file name");
      opt.replay = v;
    } else if (a == "-h" || a == "--help") {
      Usage(nullptr);
      return 0;
    } else {
      return Usage(("unknown option " + a).c_str());
    }
  }
  const bool walk = opt.autoplay && opt.scene == "TitleScene";
  const bool watch = !opt.replay.empty();
  if (watch && (opt.autoplay || opt.scene != "TitleScene" || opt.map > 0))
    return Usage("--replay plays the recorded match: no --scene, --autoplay or --map with it");
  // The walk plays on a fresh save of its own: it must never spend a player's coins or rename them. Nor
  // may watching a replay touch the player's data.
  std::unique_ptr<TempFolder> walkData;
  if ((walk || watch) && !std::getenv("KESTROVA_DATA_DIR")) {
    walkData = std::make_unique<TempFolder>("kestrova-walk");
    setenv("KESTROVA_DATA_DIR", walkData->path().c_str(), 1);
  }
  // Nor may it leave pictures in the player's pictures folder.
  if (walk) Settings::Override("share.folder", (Files::PersistentDataPath() / "Shared").string());
  RegisterEverything();
  WireGame();
  // Team battles read their length and coefficients from the game-info record once it is in.
  TeamBattleScene::gameInfo = [] {
    TeamBattleScene::Info info;
    if (SVInfo::I && SVInfo::I->fetched()) {
      info.teamBattleSec = SVInfo::I->teamBattleSec();
      info.evaluateBP = SVInfo::I->TBEvaluateBP();
      info.hpCo = SVInfo::I->TBHpCo();
      info.dropCo = SVInfo::I->TBDropCo();
    }
    return info;
  };
  // A match scene of a mode on break at this minute refuses to start and names the mode's window. Without
  // the record (an offline or headless game) there is no window to keep.
  NetworkManager::modeClosed = [](Game::Mode mode) -> std::string {
    if (!SVInfo::I || !SVInfo::I->fetched() || SVInfo::I->IsOpen(mode, SVInfo::CurrentMinute())) return {};
    return SVInfo::WindowText(SVInfo::I->WindowOf(mode));
  };
  if (!FloatMode::ContractionOff())
    Log::Error("this build fuses multiply-adds (-ffp-contract=off was lost): its matches drift from other devices'");
  if (!engine::World::HasScene(opt.scene)) return Usage(("no scene " + opt.scene).c_str());
  LoadAssets();
  PlayerSettings::Apply();  // the player's volumes and language

  // A race or a battle: the bot plays one device of the room.
  const bool race = opt.scene == "PlayScene" || opt.scene == "BattleScene" || opt.scene == "TeamBattleScene";
  // Offline, a race or a battle is a practice: a room of one in this process, the map of --map, no matching wait.
  const bool practice = (opt.scene == "PlayScene" || opt.scene == "BattleScene") && opt.offline;
  if (practice) {
    rooms_api::makeSession = replay_files::Recorded([] { return std::make_unique<PracticeSession>(); });
    Settings::Override("match.matching_sec", "1");
    PlayScene::practiceWorld = opt.map;
  } else {
    // Matches reach the room service through this session (the configured server, the embedded one, or --rooms).
    rooms_api::makeSession = replay_files::Recorded([] { return std::make_unique<net::RoomSessionNet>(); });
    if (!opt.rooms.empty()) Settings::Override("rooms.region.default", opt.rooms);
  }
  const bool stageRun = opt.scene == "StageRun";
  if (opt.autoplay && opt.scene != "TutorialScene" && !race && !stageRun && !walk)
    return Usage("--autoplay plays the tutorial (--scene TutorialScene), a race (--scene PlayScene), a battle (--scene BattleScene or TeamBattleScene), a stage alone "
                 "(--scene StageRun) or walks the screens (--scene TitleScene)");
  if (stageRun) {
    StageRun::mode = ModeByName(opt.mode);
    StageRun::world = opt.map > 0 ? opt.map : 1;
  }
  const long autoplayFrames = stageRun ? StageRun::kRaceLimitFrames + 120 : kAutoplayFrames;
  // The walk waits on servers in real time; each of its steps has a time limit of its own.
  long frames = opt.frames >= 0 ? opt.frames : (opt.autoplay && !race && !walk ? autoplayFrames : -1);
  if (opt.map > 0 && !stageRun && !practice)
    return Usage("--map is for --scene StageRun, or PlayScene or BattleScene with --offline");
  // The bot attaches when the scene starts and quits the world once the runner reaches the end.
  std::unique_ptr<TutorialAutoplay> autoplay;
  std::unique_ptr<StageRunAutoplay> stageAutoplay;
  std::unique_ptr<MatchAutoplay> matchAutoplay;
  std::unique_ptr<FlowAutoplay> flow;
  auto startAutoplay = [&](FlowAutoplay::Finger finger) {
    if (!opt.autoplay) return;
    if (walk) {
      flow = std::make_unique<FlowAutoplay>(std::move(finger), opt.shots);
      return;
    }
    if (stageRun) {
      stageAutoplay = std::make_unique<StageRunAutoplay>();
      return;
    }
    if (!race) {
      autoplay = std::make_unique<TutorialAutoplay>();
      return;
    }
    // The processes of one machine share the system clock: the countdown lines carry it for comparison.
    matchAutoplay = std::make_unique<MatchAutoplay>(
        [](const std::string& line) {
          std::printf("%s\n", line.c_str());
          std::fflush(stdout);
        },
        [] {
          return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
        });
    if (opt.frames >= 0) matchAutoplay->SetFrameLimit(opt.frames);
    if (!opt.shots.empty()) {
      matchAutoplay->SetShots([dir = opt.shots](const std::string& name) {
        std::filesystem::create_directories(dir);
        WriteShot((std::filesystem::path(dir) / (name + ".png")).string());
      });
    }
    if (!opt.trace.empty()) {
      auto file = std::shared_ptr<std::FILE>(std::fopen(opt.trace.c_str(), "w"), [](std::FILE* f) {
        if (f) std::fclose(f);
      });
      if (!file) {
        std::fprintf(stderr, "kestrova: cannot write %s\n", opt.trace.c_str());
      } else {
        matchAutoplay->SetTrace([file](const std::string& line) { std::fprintf(file.get(), "%s\n", line.c_str()); });
      }
    }
  };
  auto finish = [&](int rc) {
    // The final save, while every library is still whole (see EJSaveData::Shutdown).
    EJSaveData::Shutdown();
    if (!opt.screenshot.empty() && !WriteShot(opt.screenshot)) rc = 1;
    if (autoplay) {
      std::printf("%s\n", autoplay->Report().c_str());
      if (!autoplay->reachedEnd()) rc = 1;
    }
    if (stageAutoplay) {
      std::printf("%s\n", stageAutoplay->Report().c_str());
      if (!stageAutoplay->passed()) rc = 1;
    }
    if (matchAutoplay) {
      if (std::string t = matchAutoplay->TrafficReport(); !t.empty()) std::printf("%s\n", t.c_str());
      std::printf("%s\n", matchAutoplay->Report().c_str());
      if (!matchAutoplay->reachedResult()) rc = 1;
    }
    if (flow) {
      std::printf("%s\n", flow->Report().c_str());
      if (!flow->ok()) rc = 1;
    }
    return rc;
  };

  if (watch && opt.headless) {
    const int rc = replay_files::PlayHeadless(opt.replay);
    EJSaveData::Shutdown();
    return rc;
  }

  if (opt.headless) {
    headless::Attach();
    // A race is played by a device with its own progress record, at the real frame rate (the play clock
    // is the room service's).
    if (race) SaveData::Init();
    // The walk needs the servers and the account like a player's game; other headless runs are offline.
    GameServices services;
    if (walk && !opt.offline) services.Start();
    engine::World::LoadSceneNow(opt.scene);
    if (walk && !opt.offline) services.RunStartupChain();
    startAutoplay([](bool down, engine::Vector2 at) {
      if (down)
        headless::Fingers().Down(1, at);
      else
        headless::Fingers().Up(1, at);
    });
    const int n = frames < 0 ? 0x7fffffff : int(frames);
    // A practice's clock is the frame clock: it runs as fast as the frames do. The walk's race keeps the
    // room service's clock.
    if ((race && !practice) || walk)
      headless::RunFramesRealTime(n);
    else
      headless::RunFrames(n);
    return finish(0);
  }

  sdl::Platform platform;
  sdl::Options so;
  so.fullscreen = opt.fullscreen;
  std::string error;
  if (!platform.Open(so, &error)) {
    std::fprintf(stderr, "kestrova: %s (try --headless)\n", error.c_str());
    return 1;
  }
  // One copy of the game per data folder: a second would write the same save and database over the first's.
  if (Files::ClaimDataFolder(Files::PersistentDataPath()) == Files::DataFolderClaim::InUse) {
    Localization::SetLanguage(Device::SystemLanguage() == "Japanese" ? "Japanese" : "English");
    const std::string text = Localization::Get("AlreadyRunning") + "\n" + Files::PersistentDataPath().string();
    std::fprintf(stderr, "kestrova: %s\n", text.c_str());
    platform.ShowMessage("Kestrova", text);
    platform.Close();
    return 3;
  }
  if (watch) {
    const int rc = replay_files::PlayInWindow(opt.replay, platform, opt.shots);
    EJSaveData::Shutdown();
    platform.Close();
    return rc;
  }
  // A replay watched from the result screen runs the world by its controls.
  platform.SetStepper(&replay_files::StepWorld);
  // A player's game: the progress record, the backend (embedded unless one is configured) and the account.
  GameServices services;
  if (!opt.offline)
    services.Start();
  else if (race)
    SaveData::Init();  // no backend, but a race still books its result
  engine::World::LoadSceneNow(opt.scene);
  if (!opt.offline) services.RunStartupChain();
  startAutoplay([&platform](bool down, engine::Vector2 at) { platform.ScriptFinger(down, at.x, at.y); });
  platform.Run(frames);
  int rc = finish(0);
  platform.Close();
  return rc;
}
