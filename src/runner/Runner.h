#pragma once
// The character one player steers. Every device holds one Runner per player of the match: its own, driven
// by the pads, and a copy of each other player's, driven by the input bits and samples of the stream.
// Hurts are decided on the owner's device and told to the others by named messages whose handlers run here
// too (RunnerMessage below), so every copy plays the same reaction.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "frame/GameBehaviour.h"
#include "frame/Hook.h"
#include "platform/engine/Math.h"
#include "platform/engine/World.h"
#include "frame/ItemType.h"
#include "runner/RunnerContext.h"
#include "runner/RunnerFrame.h"
#include "frame/RunnerType.h"

class AtTarget;

// A piece of equipment the runner holds (the item objects implement it).
class RunnerEquipItem {
 public:
  virtual ~RunnerEquipItem() = default;
  // Takes frames off an item that runs out by time (the balloon while it hovers).
  virtual void SpendTime(int frames) = 0;
  // The runner lost it: the item leaves (and destroys itself).
  virtual void Remove() = 0;
};

// One of the runner's four pads this frame, in the touch manager's states.
struct RunnerPad {
  enum class State : int32_t { None = 0, Release = 1, Touch = 2, Press = 3 };
  State state = State::None;
  bool Press() const { return state == State::Press; }
  bool Touch() const { return state == State::Touch || state == State::Press; }
  bool Release() const { return state == State::Release; }
};

// A runner message: its name and its arguments as the 16-bit values that travel.
struct RunnerMessage {
  std::string name;
  std::vector<int16_t> args;
};

class Runner : public GameBehaviour {
 public:
  using Type = RunnerType;
  using Context = RunnerContext;

  // --- statics ---
  static std::map<int, Runner*> dict;  // owner's player id -> runner, visited in ascending id order
  static Runner* This;                 // the local player's runner, or null
  static const std::array<Context, kRunnerTypeCount>& context() { return RunnerContexts::Table(); }
  // The game-info record's team-battle factors (the backend layer sets them).
  static inline float teamBattleHpCo = 1;
  static inline float teamBattleDropCo = 1;
  // Registers "Prefab/Runner/Runner<Type>" for every type (unless already there).
  static void RegisterTemplates();
  // Runners are drawn over the stage's chips, boxes, devices (up to 5) and enemies (10), under coins, items,
  // weapons (30) and effects (40); among runners the own one is in front by its z.
  static constexpr int kSortingOrder = 20;
  // Forgets dict and This (scene start, tests).
  static void ResetStatics();

  // Offline: an instance of the type's template. Online: the network layer creates it for all players
  // (onlineCreate), with the type and level as instantiation data.
  static Runner* Create(Type type, int lv, bool online);
  static inline Hook<Runner*(const std::string& path, engine::Vector3 p, std::vector<int32_t> data)> onlineCreate{
      "Runner::onlineCreate"};

  // Position, radius and facing of This (zero when there is none).
  static engine::Vector2 Position();
  static float Radius();
  static float ScaleLR();
  // A value as it travels in a message: truncated toward zero and wrapped to 16 bits.
  static int16_t To16(float f);

  // --- hooks that higher layers fill (each program wires them before its first frame) ---
  struct Hooks {
    // Fires a held weapon of the kind (8..14): the weapon's message and shot (items).
    Hook<void(Runner&, ItemType)> fireWeapon{"Runner::hooks.fireWeapon"};
    // Coins dropped by a runner's miss, squash or slip, at a point (items).
    Hook<void(Runner&, engine::Vector2 p, int count)> dropCoins{"Runner::hooks.dropCoins"};
    // The place of a runner (race order), and the finish check (the match; nothing offline).
    Hook<void(Runner&)> updatePlace{"Runner::hooks.updatePlace"};
    Hook<void(Runner&)> checkFinish{"Runner::hooks.checkFinish"};
    // A screen capture for sharing (the runner's miss).
    Hook<void()> screenCapture{"Runner::hooks.screenCapture"};
    // The own runner's outgoing messages to the other devices (the online session; nothing offline).
    Hook<void(Runner&, const RunnerMessage&)> send{"Runner::hooks.send"};
  };
  static Hooks hooks;  // defined after the class: its members' initialisers need the class complete
  // The hooks the online session and the race fill, as an offline play has them: no other device to send
  // to or stream for (hooks.send, RunnerFrame::streamOn), no places and no finish line (hooks.updatePlace,
  // hooks.checkFinish). The game wires them at launch; the match puts them back when it ends.
  static void WireOfflineSession();
  static void WireOfflineRace();

  // --- network identity ---
  // ownerId is the player's actor, or a bot's own id (kBotIdBase + its seat) for a runner the room owns.
  // isMine: this device decides for the runner (its own, or a bot while this device is the master client).
  struct NetView {
    int ownerId = 1;
    bool isMine = true;
    std::vector<int32_t> instantiationData;
    bool isBot = false;
  };
  NetView netView;
  static constexpr int kBotIdBase = 100;
  int PID() const { return netView.ownerId; }
  int AtOwnerID() const;
  // The id the runner's colours are drawn from: a player's actor, a bot's seat + 1 (the colour the player
  // who sat there would have had, so no bot wears a player's colour).
  int ColorID() const { return IsBot() ? PID() - kBotIdBase : PID(); }
  bool IsMine() const { return netView.isMine; }
  // The runner of this device's player: its pads, camera, place on the result screen and save.
  bool IsLocalPlayer() const { return netView.isMine && !netView.isBot; }
  bool IsBot() const { return netView.isBot; }
  // Where a runner this device decides for reads its pads when it is not the player's (a bot's driver).
  std::function<RunnerFrame::PadsHeld(const Runner&)> padSource;
  // A bot's coins in a battle, counted by the device that drives it (the room's copy is "Coin" + its id).
  int botCoins = 0;
  // The coin counter of a runner this device decides for: the player's Game::coin, or a driven bot's own;
  // nullptr for everyone else's copies (their coins are counted on their own devices).
  int* OwnCoins();

  // --- fields (the other runner code refers to these by name) ---
  int wallBlockCounter = 0;
  engine::Vector2 warpTargetP;
  int place = 0;
  bool stuckRush = false;
  int stuckFrame = 0;
  int lastPx = 0;
  int deadlockFrame = 0;
  int team0AB = 0;
  RunnerPad touchLeft, touchRight, touchJump, touchAttack;
  Type type = Type::Guyle;
  int level = 1;
  Context ctx;
  engine::Vector3 transP;
  engine::Vector2 transV;
  float gravitySign = 1;
  float flipTargetY = 0;
  int syncFrame = 0;
  float syncCo = 1;
  static constexpr float syncCoDelta = 0.25f;
  int touchBit = 0;
  bool keepingJumpTouch = false;
  bool reboundJumpTouch = false;
  bool airStepJumpTouch = false;
  bool landing = false;
  bool landingOnReverse = false;
  bool landingOnFlip = false;
  bool landingByOther = false;
  bool jumpSeOnline = false;
  bool mutekiFlag = false;
  int blinkFrame = 0;
  static constexpr int blinkFrameDefault = 90;
  static constexpr float baseRadius = 7.5f;
  float radius() const { return radius_; }
  float scale = 1;
  float scaleTarget = 1;
  float scaleLR = 1;
  float scaleFlipY = 1;
  AtTarget* atTarget = nullptr;
  float hpGaugeRatio = 1;  // the hit-point bar's fill
  float cameraLastX = 0;
  engine::Vector2 respawnP;
  std::array<std::vector<RunnerEquipItem*>, kItemTypeCount> equipItems;
  static constexpr float magnetItemR = 80;
  float magnetRadius = 0;
  engine::Handle<engine::Object> shield;
  engine::Handle<engine::Object> weaponKick;
  float angleZ = 0;
  float debugJumpStartY = 0;

  // What is shown: the sprite's colour, rotation about the view axis, and the animation's speed and
  // "landing" parameter (applied to the drawing components when the object has them).
  engine::Color spriteColor = engine::Color::White();
  float spriteRotationZ = 0;
  float animSpeed = 0;
  bool animLanding = false;

  // --- equipment ---
  int ItemCount(ItemType t) const { return int(equipItems[size_t(t)].size()) - 1; }
  void AddItem(ItemType t, RunnerEquipItem* item);
  // Takes one item out of its list without removing it (the item ran out by itself).
  void ForgetItem(ItemType t, RunnerEquipItem* item);
  void RemoveItems(ItemType t);

  // --- movement and states ---
  void SetJump(bool jump, int seID);
  void SetBigJump(float co, int seID);
  void SetReverse();
  void SetPop();
  void SetFlipping();
  void SetSomer();
  void OnlinePlayStart(float blinkSec);
  void SetTransP(float x, float y);
  void SEJump(int seID);
  // Runs for the own runner each frame when the object has no pad objects: the keyboard path.
  void ReadPads();

  void StateMatching();
  void StateRun();
  void StateJump();
  void StateFlipping();
  void StateSomer();
  void StateMiss();
  void StateSquashed();
  void StateSlipRolling();
  void StateWarpDash();
  void StateFreeze() {}
  bool InState(void (Runner::*s)()) const { return IsState(s); }

  // --- damage, miss and respawn ---
  bool SetDamage();
  void SetMiss(bool fall);
  void SetSquashed();
  void SetSlipRolling();
  void SetWarp(engine::Vector2 targetP);
  void SetJumpPose();
  void SetJumpPose(engine::Vector2 p);
  void SetJumpPose(float x, float y);
  bool IsDead() const { return IsState(&Runner::StateMiss); }
  bool IsMuteki() const { return mutekiFlag || blinkFrame > 0; }
  void CreateShield();
  void DeleteShield();
  bool Magnet() const { return ItemCount(ItemType::RedPull) > 0; }
  bool IsBig() const { return ItemCount(ItemType::Berry) > 0; }
  engine::Vector2 DetectRespawnP(engine::Vector2 p, int lr) const;

  // --- messages: the handlers, and the receiving side for messages from the owner's device ---
  void NetProcSetDamage();
  void NetProcShieldBroken();
  void NetProcSetMiss(int fall, int x, int y);
  void NetProcSetSquashed();
  void NetProcSetSlip();
  void NetProcSetWarp(int tpx, int tpy);
  void NetProcDropCoin(int px, int py, int count);
  void NetSendDropCoin(int count);
  // Runs the handler a message names; false (logged) for an unknown name or wrong argument count.
  bool NetReceive(const RunnerMessage& msg);
  // Sends a message to the other devices and runs its handler here (owner's device only).
  void Send(const RunnerMessage& msg);
  // Messages of the later subsystems (items, weapons): a name, its argument count and its handler.
  using MessageHandler = std::function<void(Runner&, const std::vector<int16_t>&)>;
  static void AddMessage(const std::string& name, size_t args, MessageHandler handler);

  // --- map contact ---
  void ProcessLandingMap();
  bool CheckFall() const;
  void ProcessCheckDeadlock(bool deadlockReflect);

  // --- per-frame pieces ---
  void ProcessMove();
  void ProcessHitRunner();
  // Each device's enemies and traps hunt its own runner; a bot driven here meets them by their hit circles
  // instead: from above it bounces off as from a stomp, otherwise it is hurt. Each one once, as for the
  // player it would be gone after.
  void ProcessEnemiesAsBot();
  void ProcessDamage();
  void ProcessCamera(float xco);
  void ProcessTransform(float exScale);
  void ProcessAnimation();
  void ProcessMagnet();
  void CoState();

  // The stream's side (copies): a sample arrived. A copy that drifted by no more than its predicted movement
  // stays where it is (the drawing eases toward the simulation); one off by more jumps to the sample plus one
  // frame of velocity. True when it jumped.
  bool OnStreamSample(engine::Vector2 p, engine::Vector2 v, int bits, int hitPoint);
  // Whether a copy at `current` jumps for a sample at p with velocity v.
  static bool SampleJumps(engine::Vector2 current, engine::Vector2 p, engine::Vector2 v);

  // --- places and finishing (race) ---
  // The race place from the published result (owner ids in order of goal; element 0 being 0: none yet),
  // else live from the positions; the own runner's place goes to Game::resultRank once it is published.
  void UpdatePlaceRace(const std::vector<int16_t>& result);
  // Finishing: crossing the goal line (the caller publishes the own goal time), or the time running out.
  static constexpr float goalLineFromEnd = 192;
  void SetFinishRaceInGoal();
  void SetFinishRaceByTimeOut();
  // Walks to its slot at the goal, by place: no gravity or map contact.
  void StateFinishRace();
  // The battle place from the published result (0 when absent from it), else live from the coins: one plus
  // the other runners with at least as many coins (coinsOf gives a runner's published count).
  void UpdatePlaceBattle(const std::vector<int16_t>& result, const std::function<int(const Runner&)>& coinsOf);
  // A team battle puts the runner in team tm (1 red, 2 blue): team-mates share one attack owner, so their
  // weapons pass each other by; the name and gauge take the team's colour.
  void SetTeam(int tm, int localRunnerTeam);
  // Time-up in a battle: flies to its podium slot by place and grows by it.
  void SetFinishBattle();
  void StateFinishBattle();
  // The battle podium's steps above the map, one under each of the first `places` slots.
  static void CreateBattlePodium(int places);
  bool Finished() const { return IsState(&Runner::StateFinishRace) || IsState(&Runner::StateFinishBattle); }

  void Awake() override;
  void Start() override;
  void OnDestroy() override;
  void GameUpdate() override;

 private:
  void LocalSetMiss(bool fall);
  void LocalSetSquashed();
  void LocalSetSlipRolling();
  void LocalSetWarp(float tpx, float tpy);
  void ApplyDisplay();
  void DeleteShieldObject();
  void PlaySe(int index, float volume, float pitch);
  float RivalX(float x) const;

  float radius_ = baseRadius;
  std::vector<uint64_t> enemiesMet_;  // their serials: an address may be reused by the next target
  float moveAnimSpeed_ = 0;  // the speed ProcessMove set this frame
  bool squeezed_ = false;
};

inline Runner::Hooks Runner::hooks;
