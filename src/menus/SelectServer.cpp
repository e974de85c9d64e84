/*
 * Runs the menu screen where a player picks a server region and a game mode, sees how many people
 * are playing each mode, and starts a match. Awake builds the widgets, and Update waits for the
 * backend before making the first region and mode selections. Choosing a region stores it and
 * opens a lobby connection, whose room lists are summed per mode into the online labels and edge
 * colours. Choosing a mode sets the shared Game::mode and decides whether the start button works.
 * The client belongs to the screen and is dropped in OnDestroy.
 */
#include <algorithm>
#include <type_traits>
#include <variant>

#include "AssetNames.h"
#include "backend/SVInfo.h"
#include "frame/SoundManager.h"
#include "menus/Menus.h"
#include "persistence/EJSaveData.h"
#include "platform/Localization.h"
#include "platform/Log.h"
#include "platform/engine/World.h"
#include "platform/net/RoomClient.h"
#include "progression/SaveData.h"
#include "runner/RunnerSprite.h"

namespace World = engine::World;
using engine::Object;

namespace {

constexpr engine::Color kSmall{0.25f, 0.25f, 0.35f, 1};
constexpr engine::Color kStart{0.85f, 0.35f, 0.1f, 1};
// Indexed by mode number minus one, as is kDescKeys, so both must follow the order of Game::Mode
// values 1 to 3.
constexpr const char* kModeKeys[3] = {"MenuRace", "MenuBattle", "MenuTeamBattle"};
constexpr const char* kDescKeys[3] = {"ModeRaceDesc", "ModeBattleDesc", "ModeTeamBattleDesc"};
// Paired by index with kRegions, which holds the region numbers; reordering one without the other
// would put a label on the wrong region.
constexpr const char* kRegionKeys[4] = {"MenuServerBest", "MenuServerJapan", "MenuServerUSA", "MenuServerEurope"};
constexpr float kDescWidth = 150, kDescSize = 5;

// The room's "Mode", of any integer type (the rooms write a 16-bit one).
int ModeOf(const net::Properties& listed) {
  auto it = listed.find("Mode");
  if (it == listed.end()) return -1;
  return std::visit(
      [](const auto& v) -> int {
        using T = std::decay_t<decltype(v)>;
        // bool counts as integral in C++, so it is excluded by name. Any non-integer value gives
        // -1, like a missing property, and OnRoomList leaves such rooms out of its totals.
        if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) return int(v);
        return -1;
      },
      it->second);
}

}  // namespace

SelectServer::SelectServer() = default;
SelectServer::~SelectServer() = default;

// Zero or fewer players give kEdgeNone, 1 to 5 kEdgeFew, 6 and up kEdgeMany.
engine::Color SelectServer::EdgeColor(int players) {
  return players <= 0 ? kEdgeNone : players <= 5 ? kEdgeFew : kEdgeMany;
}

void SelectServer::Awake() {
  MenuScene::Awake();
  I = this;
  for (int r = 0; r < 4; ++r) {
    const int region = kRegions[size_t(r)];
    // Centres fall at x = -84, -28, 28 and 84; a width of 52 on a step of 56 leaves a gap of 4.
    auto& b = buttons.Make(std::string("Button Region") + std::to_string(region), nullptr, {-84.0f + 56.0f * float(r), 66},
                           {52, 14}, kRegionKeys[r], normalColor, [this, region] { SetSelectServer(region); }, 6);
    regionPlates[size_t(r)] = b.back;
  }
  auto& pic = buttons.Make("Button Runner", nullptr, {-88, 14}, {48, 48}, "", {0, 0, 0, 0}, [this] { OnClickRunner(); });
  runnerPicture = MenuUi::Picture(pic.object.get(), "Picture", {0, 0}, "", MenuButtons::kOrder + 2, 2.5f);
  MenuUi::KeyLabel(pic.object.get(), "Label Outline", {0, -30}, "OutlineHint", 4.5f, MenuButtons::kOrder + 2);

  for (int m = 0; m < 3; ++m) {
    const auto mode = Game::Mode(m + 1);
    // Rows sit at y = 40, 17 and -6. The step of 23 equals the edge box's height, so neighbouring
    // edges meet without overlapping.
    auto& b = buttons.Make(std::string("Button ") + kModeKeys[m], nullptr, {36, 40.0f - 23.0f * float(m)}, {140, 19}, "",
                           normalColor, [this, mode] { SetSelectMode(mode); });
    ModeButton& mb = modes[size_t(m)];
    mb.plate = b.back;
    // The edge: a slightly larger box behind the plate, coloured by the players online.
    mb.edge = MenuUi::Box(MenuUi::Node("Edge", b.object.get(), {0, 0}), {144, 23}, kEdgeNone, MenuButtons::kOrder - 1);
    MenuUi::KeyLabel(b.object.get(), "Label Mode", {-66, 2}, kModeKeys[m], 7, MenuButtons::kOrder + 1, engine::TextLabel::Align::Left);
    mb.window = MenuUi::Label(b.object.get(), "Label Window", {-66, -5}, "", 4.5f, MenuButtons::kOrder + 1, engine::TextLabel::Align::Left);
    mb.online = MenuUi::Label(b.object.get(), "Label Online", {66, 0}, "", 5, MenuButtons::kOrder + 1, engine::TextLabel::Align::Right);
  }
  descLabel = MenuUi::Label(MenuUi::Node("Label Desc", nullptr, {36, -28}), "Label", {0, 0}, "", kDescSize, 200);

  auto& start = buttons.Make("Button Start", nullptr, {60, -60}, {100, 20}, "", kStart, [this] { OnClickStart(); });
  startPlate = start.back;
  startArrow = MenuUi::Node("Arrow", start.object.get(), {-38, 0});
  startArrow->transform.SetLocalEulerAngles({0, 0, 90});  // the arrow picture points down
  MenuUi::Picture(startArrow, "Picture", {0, 0}, std::string(asset_names::sprite::ArrowGold), MenuButtons::kOrder + 2);
  startLabel = MenuUi::Label(start.object.get(), "label", {6, 0}, "", 9, MenuButtons::kOrder + 1);
  buttons.Make("Button Back", nullptr, {-100, -68}, {48, 14}, "MenuBack", kSmall, [] {
    MenuSound(4);
    World::LoadScene(Scenes::kShop);
  }, 7);
  // StartOpen reads this flag, so a click on start is refused until SetSelectMode finds an open
  // mode.
  startArrow->SetActive(false);
  startLabel->text = Localization::Get("MenuOnBreak");
}

void SelectServer::Start() {
  SoundManager::Create();
  runnerPicture->sprite = RunnerSprite::GetRunnerSpriteName(Game::runnerType, true);
  ApplyOutline();
}

void SelectServer::Update() {
  if (!started && TitleScene::BackendReady()) {
    // Set before the calls below because SetSelectServer connects only once started is true; it
    // also makes this block run once.
    started = true;
    SetSelectServer(4);
    SetSelectMode(gameMode);
  }
  if (lobby_) lobby_->Service();
  MenuScene::Update();
}

void SelectServer::SetSelectServer(int region) {
  // Skips the file write when the choice is unchanged. An absent key reads as the default, so
  // picking the default then writes nothing either.
  if (region != EJSaveData::GetInt(SaveKey::server, SaveKey::serverDefault)) {
    EJSaveData::SetInt(SaveKey::server, region);
    EJSaveData::Save();
  }
  for (int r = 0; r < 4; ++r) regionPlates[size_t(r)]->color = kRegions[size_t(r)] == region ? selectColor : normalColor;
  // Clicking the region already connected to keeps the current client. Before the backend is
  // ready, a click only stores and highlights the choice.
  if (started && region != lobbyRegion_) ConnectLobby();
}

// Takes the region from the store, so SetSelectServer must have written it first. The old region's
// counts are cleared before its client is replaced.
void SelectServer::ConnectLobby() {
  const int region = EJSaveData::GetInt(SaveKey::server, SaveKey::serverDefault);
  lobbyRegion_ = region;
  playersOnline = {};
  for (auto& m : modes) {
    m.edge->color = kEdgeNone;
    m.online->text.clear();
  }
  lobby_ = std::make_unique<net::RoomClient>(net::ClientOptions::FromSettings());
  net::RoomClient* c = lobby_.get();
  // The raw pointer is captured by a callback that the client itself holds. Callbacks are set
  // before ConnectToRegion so that no early event is missed.
  c->callbacks.onConnected = [c] { c->JoinLobby(); };
  c->callbacks.onConnectFailed = [region](net::Cause) { Log::Warning("SelectServer: no room server for region " + std::to_string(region)); };
  c->callbacks.onRoomList = [this](const std::vector<net::RoomInfo>& rooms) {
    std::vector<RoomCount> counts;
    for (const auto& r : rooms) counts.push_back({ModeOf(r.listed), int(r.players)});
    OnRoomList(counts);
  };
  const std::string name = EJSaveData::GetString(SaveKey::name, "NO NAME");
  if (!c->ConnectToRegion(region, "122", name)) Log::Warning("SelectServer: cannot reach the room service");
}

// Sums players over the rooms of each mode: two mode 1 rooms with 3 and 4 players show 7 and get
// kEdgeMany. An empty list leaves the displayed counts as they were.
void SelectServer::OnRoomList(const std::vector<RoomCount>& rooms) {
  if (rooms.empty()) return;
  std::array<int, 3> total{};
  for (const RoomCount& r : rooms)
    if (r.mode >= 1 && r.mode <= 3) total[size_t(r.mode - 1)] += r.players;
  playersOnline = total;
  for (int m = 0; m < 3; ++m) {
    modes[size_t(m)].edge->color = EdgeColor(total[size_t(m)]);
    modes[size_t(m)].online->text = MenuUi::Format(Localization::Get("ModeOnline"), std::to_string(total[size_t(m)]));
  }
}

void SelectServer::SetSelectMode(Game::Mode mode) {
  const int m = int(mode);
  if (m < 1 || m > 3) {
    Log::Error("SetSelectMode: no mode " + std::to_string(m));
  } else {
    for (int i = 0; i < 3; ++i) modes[size_t(i)].plate->color = i == m - 1 ? selectColor : normalColor;
    descLabel->text = MenuUi::Wrap(Localization::Get(kDescKeys[m - 1]), kDescWidth, kDescSize);
  }
  Game::mode = mode;
  gameMode = mode;
  bool haveInfo = SVInfo::I && SVInfo::I->fetched();
  if (haveInfo) {
    for (int i = 0; i < 3; ++i)
      modes[size_t(i)].window->text = SVInfo::WindowText(SVInfo::I->WindowOf(Game::Mode(i + 1)));
  }
  // Without the game-info record (an offline game) no online mode can start.
  const bool open = haveInfo && SVInfo::I->IsOpen(mode, SVInfo::CurrentMinute());
  startPlate->color.a = open ? 1.0f : 0.8f;
  startArrow->SetActive(open);
  startLabel->text = Localization::Get(open ? "MenuStart" : "MenuOnBreak");
}

// The arrow's active flag doubles as the start button's state, last set by Awake or SetSelectMode.
bool SelectServer::StartOpen() const { return startArrow && startArrow->activeSelf(); }

void SelectServer::OnClickStart() {
  if (!StartOpen()) {
    MenuSound(12);
    return;
  }
  MenuSound(11);
  Game::PlayStartInit(Game::mode, Game::runnerType);
  World::LoadScene(Scenes::OfMode(Game::mode));
}

void SelectServer::OnClickRunner() {
  MenuSound(4);
  // Subtracting from 1 swaps 0 and 1. The new value stays in memory until the store is next saved.
  EJSaveData::SetInt(SaveKey::effectOutline, 1 - EJSaveData::GetInt(SaveKey::effectOutline, SaveKey::effectOutlineDefault));
  ApplyOutline();
}

void SelectServer::ApplyOutline() {
  if (EJSaveData::GetInt(SaveKey::effectOutline, SaveKey::effectOutlineDefault) != 0) {
    runnerPicture->SetShader(engine::SpriteRenderer::kOutlineShader);
    runnerPicture->SetColor(engine::SpriteRenderer::kEdgeColorProperty, {1, 0, 0, 1});
  } else {
    runnerPicture->SetShader(engine::SpriteRenderer::kPlainShader);
  }
}

void SelectServer::OnDestroy() {
  if (lobby_) lobby_->Disconnect();
  lobby_.reset();
  MenuScene::OnDestroy();
  // Cleared only if it still points here, so another instance that has since registered itself is
  // kept.
  if (I == this) I = nullptr;
}
