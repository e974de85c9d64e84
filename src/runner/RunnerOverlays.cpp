/*
 * Builds the sprites and text drawn around the runners, and the blocks of the podium. A Create
 * function makes an object, attaches its component and renderers, and calls LateUpdate once so the
 * overlay is in place from the start. After that LateUpdate works from the followed runner's drawn
 * transform and destroys the overlay's own object once the runner handle is empty. The leader
 * arrow holds no handle and searches Runner::dict on each update instead.
 */
#include "runner/RunnerOverlays.h"


#include "AssetNames.h"
#include "frame/CameraUtil.h"
#include "frame/ExMath.h"
#include "frame/Game.h"
#include "platform/engine/SpriteRenderer.h"
#include "platform/engine/TextLabel.h"
#include "runner/Runner.h"
#include "runner/RunnerColor.h"

namespace World = engine::World;
using engine::Vector3;

namespace {
// Over the runners and their weapons, under the screen overlay.
constexpr int kOverlayOrder = Runner::kSortingOrder + 25;

// A name's and its arrow's colour: the runner's own, or its team's in a team battle.
engine::Color NameColor(const Runner& r) {
  return RunnerColor::GetUniqueColor(Game::mode == Game::Mode::TeamBattle ? r.AtOwnerID() : r.ColorID());
}
}  // namespace

// --- name ---

LabelRunner* LabelRunner::Create(Runner& r, const std::string& playerName) {
  engine::Object* o = World::Create("LabelRunner");
  auto* l = o->AddComponent<LabelRunner>();
  l->runner_ = &r;
  l->labelName = o->AddComponent<engine::TextLabel>();
  l->labelName->text = playerName;
  l->labelName->fontSize = 6;
  l->labelName->sortingOrder = kOverlayOrder;
  l->SetupColor(r);
  // runner_ has to be set before this call: with an empty handle LateUpdate would destroy the
  // object just created.
  l->LateUpdate();
  return l;
}

void LabelRunner::SetupColor(const Runner& r) {
  if (labelName) labelName->outlineColor = NameColor(r);
}

void LabelRunner::LateUpdate() {
  Runner* r = runner_.get();
  if (!r) {
    World::Destroy(gameObject());
    return;
  }
  // Placed over the drawn runner rather than parented to it, so a runner facing left never mirrors it.
  const Vector3 p = r->transform()->position();
  // As a child set up at (0, radius + 16) would ride: it grows and flips with the runner.
  transform()->SetPosition({p.x, p.y + (Runner::baseRadius + 16) * r->transform()->localScale().y, p.z - 1});
}

// --- hit points ---

Gauge* Gauge::Create(Runner& r, float offset) {
  engine::Object* o = World::Create("Gauge");
  auto* g = o->AddComponent<Gauge>();
  g->runner_ = &r;
  g->offset = offset;
  g->render_ = o->AddComponent<engine::SpriteRenderer>();
  g->render_->sprite = std::string(asset_names::sprite::GaugeFrame);
  g->render_->sortingOrder = kOverlayOrder;
  engine::Object* bar = World::Create("GaugeValue", &o->transform);
  g->barRender_ = bar->AddComponent<engine::SpriteRenderer>();
  g->barRender_->sprite = std::string(asset_names::sprite::GaugeBar);
  g->barRender_->sortingOrder = kOverlayOrder + 1;
  g->bar_ = bar;
  g->SetColor(RunnerColor::GetUniqueColor(r.ColorID()));
  g->LateUpdate();
  return g;
}

// The clamp keeps the bar inside its frame: a negative ratio would mirror it and one above 1 would
// stretch it past the end.
void Gauge::SetRatio(float r) { ratio = ExMath::Clamp(r, 0.0f, 1.0f); }

// The frame takes the colour as it is, the bar a tint four fifths of the way to white: {1, 0, 0,
// 1} gives the bar {1, 0.8, 0.8, 1}. Alpha is mixed the same way.
void Gauge::SetColor(engine::Color c) {
  if (render_) render_->color = c;
  if (barRender_)
    barRender_->color = {0.8f + c.r * 0.2f, 0.8f + c.g * 0.2f, 0.8f + c.b * 0.2f, 0.8f + c.a * 0.2f};
}

void Gauge::SetRed() {
  if (render_) render_->color = {1, 0, 0, 1};
  if (barRender_) barRender_->color = {1, 0.7f, 1, 1};
}

void Gauge::SetBlue() {
  if (render_) render_->color = {0, 0, 1, 1};
  if (barRender_) barRender_->color = {0, 1, 1, 1};
}

void Gauge::LateUpdate() {
  Runner* r = runner_.get();
  if (!r) {
    World::Destroy(gameObject());
    return;
  }
  SetRatio(r->hpGaugeRatio);
  const Vector3 p = r->transform()->position();
  const float ys = r->transform()->localScale().y;
  // Only the offset follows the runner's scale; the 2 units are fixed. With offset 14, a y scale
  // of 1 puts the gauge 16 above the runner and -1 puts it 12 below.
  transform()->SetPosition({p.x, p.y + offset * ys + 2, p.z});
  if (engine::Object* bar = bar_.get()) {
    // Scaling works about the bar's centre, so the shift holds its left end still. At ratio 0.25
    // the centre moves to -6 and a 16-unit bar spans -8 to -4.
    bar->transform.SetLocalPosition({(1 - ratio) * -8, 0, -0.5f});
    bar->transform.SetLocalScale({ratio, 1, 1});
  }
}

// --- coins ---

LabelRunnerCoin* LabelRunnerCoin::Create(Runner& r) {
  engine::Object* o = World::Create("LabelRunnerCoin");
  auto* l = o->AddComponent<LabelRunnerCoin>();
  l->runner_ = &r;
  l->labelCount = o->AddComponent<engine::TextLabel>();
  l->labelCount->text = std::to_string(0);
  l->labelCount->fontSize = kFontSize;
  l->labelCount->sortingOrder = kOverlayOrder;
  l->labelCount->outlineColor = {0, 0, 0, 1};
  // 18 units diagonally behind and above the runner as it stands now.
  l->baseP = {-12.7279215f * r.scaleLR, 12.7279215f * r.gravitySign};
  l->LateUpdate();
  return l;
}

void LabelRunnerCoin::LateUpdate() {
  Runner* r = runner_.get();
  if (!r) {
    World::Destroy(gameObject());
    return;
  }
  const bool leader = r->place == 1;
  // As a child of the runner would ride: behind it whichever way it faces, pushed out by half its growth,
  // at the same size on screen (twice that for the leader).
  const Vector3 p = r->transform()->position(), ls = r->transform()->localScale();
  const float ax = ls.x < 0 ? -ls.x : ls.x, side = ls.x < 0 ? -1.0f : 1.0f, grow = ax * 0.5f + 0.5f;
  // Dividing by the width scale leaves just the vertical flip when both scales have the same size;
  // the test avoids dividing by a zero width.
  const float ys = ax > 0 ? ls.y / ax : 1;
  transform()->SetPosition({p.x + baseP.x * grow * side, p.y + baseP.y * grow * ys, p.z - 1});
  if (labelCount) labelCount->fontSize = leader ? 2 * kFontSize : kFontSize;
  if (roomCoin)
    if (const std::optional<int> c = roomCoin(r->PID()); c && *c != coinCount_) {
      // A missing room entry leaves the last count showing, and an unchanged one does not rebuild
      // the text.
      coinCount_ = *c;
      if (labelCount) labelCount->text = std::to_string(coinCount_);
    }
  static constexpr engine::Color kCycle[4] = {
      {1, 1, 49 / 255.0f, 1}, {1, 1, 224 / 255.0f, 1}, {1, 1, 49 / 255.0f, 1}, {1, 192 / 255.0f, 43 / 255.0f, 1}};
  ++step_;
  // The colour moves on every 4 updates for the leader and every 8 for the others, wrapping within
  // the four entries. At step 12 the leader shows entry 3, the others entry 1.
  if (labelCount) labelCount->color = kCycle[leader ? (step_ >> 2) & 3 : (step_ >> 3) & 3];
}

// --- arrow to a rival out of view ---

ArrowMate* ArrowMate::Create(Runner& r) {
  engine::Object* o = World::Create("ArrowMate");
  auto* a = o->AddComponent<ArrowMate>();
  a->runner_ = &r;
  a->render_ = o->AddComponent<engine::SpriteRenderer>();
  a->render_->sprite = std::string(asset_names::sprite::ArrowRival);
  a->render_->sortingOrder = kOverlayOrder;
  a->scale = 1;
  engine::Color c = NameColor(r);
  c.a = 0.75f;
  a->SetColor(c);
  a->LateUpdate();
  return a;
}

void ArrowMate::SetColor(engine::Color c) {
  if (render_) render_->color = c;
}

void ArrowMate::LateUpdate() {
  Runner* r = runner_.get();
  if (!r) {
    World::Destroy(gameObject());
    return;
  }
  const Vector3 cam = CameraUtil::mainP;
  const Vector3 rp = r->transform()->position();
  const float dx = rp.x > cam.x ? rp.x - cam.x : cam.x - rp.x, dy = rp.y > cam.y ? rp.y - cam.y : cam.y - rp.y;
  // Only a runner out of view gets an arrow.
  if (render_) render_->enabled = dx > 128 || dy > 80;
  // Only horizontal distance shrinks the arrow. Up to about 127 units the size factor 1.33 - c is
  // 1; at 192 it is 0.83, and from 384 on 0.33.
  const float c = ExMath::Clamp(dx / 384.0f, 0.33f, 1.0f);
  const float localX = Runner::This ? Runner::This->transP.x : cam.x;
  const float s = localX - rp.x >= 0 ? 1.0f : -1.0f;
  // The arrow sits 20 units from the rival on the local runner's side, held 8 units inside the
  // view edge. With the camera at 100, the local runner at 90 and the rival at 500, s is -1 and
  // 480 is clamped to 220.
  float x = ExMath::Clamp(rp.x + s * 20, cam.x - 120, cam.x + 120);
  const float y = ExMath::Clamp(rp.y + 2, cam.y - 72, cam.y + 72);
  x += ExMath::Sin(Game::playSec() * 6.2831855f);
  const float k = (1.33f - c) * scale;
  transform()->SetPosition({x, y, rp.z - 0.2f});
  transform()->SetLocalScale({-s * k, k, k});
}

ArrowGold* ArrowGold::Create() {
  engine::Object* o = World::Create("ArrowGold");
  auto* a = o->AddComponent<ArrowGold>();
  auto* sr = o->AddComponent<engine::SpriteRenderer>();
  sr->sprite = std::string(asset_names::sprite::ArrowLeader);
  sr->sortingOrder = kOverlayOrder;
  a->LateUpdate();
  return a;
}

void ArrowGold::LateUpdate() {
  const Runner* leader = nullptr;
  // Live places count a tie as ahead for both, so two runners level on top are both 2nd and no
  // leader is found.
  for (const auto& [id, r] : Runner::dict)
    if (r && r->place == 1) {
      leader = r;
      break;
    }
  const Vector3 cam = CameraUtil::mainP;
  if (!leader) {
    // Parked far below rather than destroyed, so the arrow can return as soon as somebody leads.
    transP = {transP.x, -4096, transP.z};
  } else {
    const Vector3 lp = leader->transP;
    // Subtracting the facing settles the case of a camera exactly on the leader: the arrow then
    // goes behind it, left of a runner facing right and right of one facing left.
    const float s = cam.x - lp.x - leader->scaleLR >= 0 ? 1.0f : -1.0f;
    float x = ExMath::Clamp(lp.x + s * 20, cam.x - 112, cam.x + 112);
    const float y = ExMath::Clamp(lp.y + 2, cam.y - 72, cam.y + 72);
    x += 2 * ExMath::Sin(Game::playSec() * 6.2831855f);
    transP = {x, y, lp.z - 0.1f};
    transform()->SetLocalScale({-(s * scale), scale, 1});
  }
  transform()->SetPosition(transP);
}

// --- the bot mark ---

BotMark* BotMark::Create(Runner& r) {
  engine::Object* o = World::Create("BotMark");
  auto* m = o->AddComponent<BotMark>();
  m->runner_ = &r;
  auto* sr = o->AddComponent<engine::SpriteRenderer>();
  sr->sprite = std::string(asset_names::sprite::BotMark);
  sr->sortingOrder = kOverlayOrder;
  m->LateUpdate();
  return m;
}

void BotMark::LateUpdate() {
  Runner* r = runner_.get();
  if (!r) {
    World::Destroy(gameObject());
    return;
  }
  // Beside the gauge (16 wide, 14 up), at its height, on the side the runner faces: a battle's coin counter
  // rides behind it.
  const Vector3 p = r->transform()->position(), ls = r->transform()->localScale();
  const float side = ls.x < 0 ? -1.0f : 1.0f;
  // The height repeats the gauge's formula with its offset of 14, so a change to the offset in
  // CreateRunnerOverlays has to be made here too.
  transform()->SetPosition({p.x + 13 * side, p.y + 14 * ls.y + 2, p.z});
}

// Reaches only overlays that already exist, matched by the runner they follow. team0AB must be set
// first, as SetTeam does; a value other than 1 gives the blue gauge.
void ApplyTeamColours(Runner& r) {
  for (LabelRunner* l : World::FindObjectsOfType<LabelRunner>())
    if (l->runner() == &r) l->SetupColor(r);
  for (Gauge* g : World::FindObjectsOfType<Gauge>())
    if (g->runner() == &r) r.team0AB == 1 ? g->SetRed() : g->SetBlue();
}

void CreatePodiumStep(float x, float top, int tiles) {
  constexpr float kTile = 16, kBottom = 296;  // the podium's view ends 80 units below its centre at 400
  engine::Object* step = World::Create("PodiumStep");
  // Rows are added while their top edge is above kBottom; a top at or below it leaves just the
  // empty parent. A top of 340 gives rows starting at 340, 324 and 308.
  for (int row = 0; top - kTile * float(row) > kBottom; ++row)
    for (int i = 0; i < tiles; ++i) {
      engine::Object* o = World::Create("PodiumBlock", &step->transform);
      o->transform.SetPosition({x + kTile * (float(i) - float(tiles - 1) / 2), top - kTile / 2 - kTile * float(row), 1});
      auto* sr = o->AddComponent<engine::SpriteRenderer>();
      sr->sprite = std::string(row == 0 ? asset_names::sprite::BlockTop : asset_names::sprite::BlockBody);
      sr->sortingOrder = Runner::kSortingOrder - 2;
    }
}

// Call it once per runner: nothing here looks for existing overlays, so a second call would stack
// a second set. The game mode is read now, so it must be settled before.
void CreateRunnerOverlays(Runner& r, const std::string& playerName) {
  LabelRunner::Create(r, playerName);
  Gauge::Create(r, 14);
  if (!r.IsLocalPlayer()) ArrowMate::Create(r);
  if (Game::IsBattle()) LabelRunnerCoin::Create(r);
}
