/*
 * Holds all world state in one function-local object and runs the frame over it. Destruction has
 * two steps: MarkTree flags an object and its descendants, which hides them from searches and
 * component calls, and Sweep later notifies and frees them. Step runs the early hooks, the
 * component passes, the end-of-frame work and the render hooks, and moves the clock last, so
 * everything in a frame sees the same time. The Time and Gui functions at the end share this state
 * or are cleared by Step.
 */
#include "platform/engine/World.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <unordered_map>

#include "platform/Log.h"
#include "platform/engine/Gui.h"
#include "platform/engine/Time.h"

namespace engine {

// Gathers every direct access to the underscore members of Object and Component; the accessors
// return references so callers can both read and write the flag.
struct WorldAccess {
  static Object* New() { return new Object(); }
  static void SetId(Object* o, uint64_t id) { o->id_ = id; }
  static double& DestroyAt(Object* o) { return o->destroyAt_; }
  static bool& Destroyed(Object* o) { return o->destroyed_; }
  static bool& Persistent(Object* o) { return o->persistent_; }
  static bool& Started(Component* c) { return c->started_; }
};

namespace {

struct HookEntry {
  int id;
  FramePhase phase;
  World::Hook fn;
};

// The objects vector owns the objects and its order is creation order; alive holds plain pointers
// to the same objects, so the two must change together.
struct State {
  std::vector<std::unique_ptr<Object>> objects;
  std::unordered_map<uint64_t, Object*> alive;
  // Starts at 1 because id 0 means no object. Reset leaves it running, so a Handle from before a
  // reset can't match a newer object.
  uint64_t nextId = 1;
  std::map<std::string, World::TemplateBuilder, std::less<>> templates;
  std::map<std::string, World::SceneBuilder, std::less<>> scenes;
  std::vector<HookEntry> hooks;
  int nextHook = 1;
  std::optional<std::string> pendingScene;
  std::string activeScene;
  bool quit = false;
  // Clock.
  int frameCount = 0;
  double time = 0, unscaledTime = 0;
  float timeScale = 1;
};

// Built on first use, so a registration made during another file's static initialisation already
// finds it constructed.
State& S() {
  static State s;
  return s;
}

const auto kStart = std::chrono::steady_clock::now();
constexpr double kFrame = 1.0 / Time::kFramesPerSecond;

void RunHooks(FramePhase phase) {
  // A hook may add or remove hooks: walk a copy of the ids.
  std::vector<int> ids;
  for (auto& h : S().hooks)
    if (h.phase == phase) ids.push_back(h.id);
  for (int id : ids) {
    // Looking each id up again skips a hook that an earlier one removed; a hook added during the
    // phase isn't in the list and waits for the next run.
    auto it = std::find_if(S().hooks.begin(), S().hooks.end(), [&](auto& h) { return h.id == id; });
    if (it != S().hooks.end()) {
      // The call goes through a copy because the hook may remove itself or make the vector
      // reallocate while it runs.
      auto fn = it->fn;
      fn();
    }
  }
}

void MarkTree(Object* o) {
  WorldAccess::Destroyed(o) = true;
  for (Transform* child : o->transform.children()) MarkTree(child->gameObject());
}

// Removes every object marked destroyed: OnDestroy in creation order (also for objects that an
// OnDestroy destroys in turn), then frees them.
void Sweep() {
  auto& objects = S().objects;
  std::vector<uint64_t> notified;
  // Passes repeat until one finds nobody new, since an OnDestroy may mark an object that was
  // already passed. The notified list keeps each object to one round of OnDestroy calls, and
  // indexing survives a callback that creates objects.
  for (bool more = true; more;) {
    more = false;
    for (size_t i = 0; i < objects.size(); ++i) {
      Object* o = objects[i].get();
      if (!o->destroyed() || std::find(notified.begin(), notified.end(), o->id()) != notified.end()) continue;
      notified.push_back(o->id());
      more = true;
      for (Transform* child : o->transform.children()) MarkTree(child->gameObject());
      for (size_t c = 0; c < o->components().size(); ++c) o->components()[c]->OnDestroy();
    }
  }
  if (notified.empty()) return;
  // Nothing is freed until all callbacks have run, so an OnDestroy can still reach other objects
  // dying in the same sweep.
  std::vector<std::unique_ptr<Object>> keep, gone;
  keep.reserve(objects.size());
  for (auto& o : objects) {
    if (o->destroyed()) {
      S().alive.erase(o->id());
      gone.push_back(std::move(o));
    } else {
      keep.push_back(std::move(o));
    }
  }
  objects = std::move(keep);
  // Detach first so no parent or child points at a freed transform.
  for (auto& o : gone) o->transform.SetParent(nullptr, false);
  gone.clear();
}

void EndOfFrame() {
  auto& s = S();
  // Due when its moment is reached by the time the next frame starts.
  double due = s.time + kFrame * s.timeScale + 1e-6;  // delays are floats
  // A 0.5 s delay set at time 0 falls due at the end of the frame that starts at 29/60, as the
  // next would start at 30/60. The small margin absorbs a float delay such as 0.1f, which is
  // slightly above 6/60.
  for (auto& o : s.objects) {
    double at = WorldAccess::DestroyAt(o.get());
    if (at >= 0 && at <= due) MarkTree(o.get());
  }
  Sweep();
  // The request is cleared before loading, so a LoadScene call made by the scene's builder is kept
  // for the end of the next frame.
  if (s.pendingScene) {
    std::string name = *s.pendingScene;
    s.pendingScene.reset();
    World::LoadSceneNow(name);
  }
}

}  // namespace

namespace detail {
uint64_t IdOf(const Component* c) { return c->gameObject() ? c->gameObject()->id() : 0; }
uint64_t IdOf(const Object* o) { return o->id(); }
}  // namespace detail

namespace World {

Object* Create(std::string name, Transform* parent) {
  auto& s = S();
  Object* o = WorldAccess::New();
  o->name = std::move(name);
  WorldAccess::SetId(o, s.nextId++);
  s.objects.emplace_back(o);
  s.alive[o->id()] = o;
  if (parent) o->transform.SetParent(parent, false);
  return o;
}

void Destroy(Object* object, float delaySec) {
  if (!object || !IsAlive(object->id())) return;
  double at = S().time + std::max(0.0f, delaySec);
  double& cur = WorldAccess::DestroyAt(object);
  // The earliest request wins: after a delay of 2 s, one of 0.5 s shortens the wait, but a later
  // one can't extend it.
  if (cur < 0 || at < cur) cur = at;
  // Without a delay the tree is marked now, so the remaining passes of this frame skip it, though
  // its memory stays valid until the sweep.
  if (delaySec <= 0) MarkTree(object);
}

void DontDestroyOnLoad(Object* object) {
  if (!object) return;
  Transform* t = &object->transform;
  while (t->parent()) t = t->parent();
  WorldAccess::Persistent(t->gameObject()) = true;
}

bool IsAlive(uint64_t id) { return id != 0 && S().alive.count(id) != 0; }

std::vector<Object*> Objects() {
  std::vector<Object*> out;
  for (auto& o : S().objects) out.push_back(o.get());
  return out;
}

Object* Find(std::string_view name) {
  for (auto& o : S().objects)
    if (!o->destroyed() && o->activeInHierarchy() && o->name == name) return o.get();
  return nullptr;
}

void ForEachComponent(const std::function<bool(Component*)>& visit) {
  auto& objects = S().objects;
  for (size_t i = 0; i < objects.size(); ++i) {
    Object* o = objects[i].get();
    if (o->destroyed() || !o->activeInHierarchy()) continue;
    for (auto& c : o->components())
      if (!visit(c.get())) return;
  }
}

void RegisterTemplate(std::string path, TemplateBuilder builder) { S().templates[std::move(path)] = std::move(builder); }
bool HasTemplate(std::string_view path) { return S().templates.count(path) != 0; }

Object* Instantiate(std::string_view path) {
  auto it = S().templates.find(path);
  if (it == S().templates.end()) {
    Log::Error("no template \"" + std::string(path) + "\"");
    return nullptr;
  }
  return it->second();
}

Object* Instantiate(std::string_view path, Vector3 position, Vector3 eulerDegrees) {
  Object* o = Instantiate(path);
  if (!o) return nullptr;
  o->transform.SetPosition(position);
  o->transform.SetLocalEulerAngles(eulerDegrees);
  return o;
}

void RegisterScene(std::string name, SceneBuilder builder) { S().scenes[std::move(name)] = std::move(builder); }
bool HasScene(std::string_view name) { return S().scenes.count(name) != 0; }

void LoadScene(std::string_view name) {
  if (!HasScene(name)) {
    Log::Error("no scene \"" + std::string(name) + "\"");
    return;
  }
  S().pendingScene = std::string(name);
}

void LoadSceneNow(std::string_view name) {
  auto& s = S();
  auto it = s.scenes.find(name);
  if (it == s.scenes.end()) {
    Log::Error("no scene \"" + std::string(name) + "\"");
    return;
  }
  // The old objects get OnDestroy while ActiveScene still gives the old name; the builder then
  // sees the new one. Persistent objects keep their place ahead of whatever the builder creates.
  for (auto& o : s.objects)
    if (!o->persistent()) MarkTree(o.get());
  Sweep();
  s.activeScene = std::string(name);
  auto build = it->second;
  build();
}

const std::string& ActiveScene() { return S().activeScene; }

int AddHook(FramePhase phase, Hook hook) {
  int id = S().nextHook++;
  S().hooks.push_back({id, phase, std::move(hook)});
  return id;
}

void RemoveHook(int id) {
  auto& hooks = S().hooks;
  hooks.erase(std::remove_if(hooks.begin(), hooks.end(), [&](auto& h) { return h.id == id; }), hooks.end());
}

void Step() {
  auto& s = S();
  Gui::ClearCommands();
  RunHooks(FramePhase::Poll);
  RunHooks(FramePhase::Deliver);
  RunHooks(FramePhase::Input);

  // Objects made during this frame wait for the next one.
  size_t count = s.objects.size();
  // Checked before every single call, so a component that an earlier one disabled, deactivated or
  // destroyed is skipped for the rest of the frame.
  auto live = [&](size_t i, Component* c) {
    Object* o = s.objects[i].get();
    return !o->destroyed() && o->activeInHierarchy() && c->enabled;
  };
  // Uses indexes and rereads the component count because callbacks may add objects or components,
  // which can reallocate either vector.
  auto each = [&](auto&& call) {
    for (size_t i = 0; i < count && i < s.objects.size(); ++i) {
      Object* o = s.objects[i].get();
      for (size_t c = 0; c < o->components().size(); ++c) {
        Component* comp = o->components()[c].get();
        if (live(i, comp)) call(comp);
      }
    }
  };
  // Every live component is started before the first Update runs. One that is inactive now gets
  // its Start in the first later frame that finds it live.
  each([](Component* c) {
    if (!WorldAccess::Started(c)) {
      WorldAccess::Started(c) = true;
      c->Start();
    }
  });
  // A component added or activated after the start pass is live but not started, so it waits a
  // frame instead of updating before Start.
  each([](Component* c) {
    if (WorldAccess::Started(c)) c->Update();
  });
  each([](Component* c) {
    if (WorldAccess::Started(c)) c->LateUpdate();
  });
  each([](Component* c) {
    if (WorldAccess::Started(c)) c->OnGUI();
  });

  EndOfFrame();
  // Rendering follows the sweep and any scene change, so these hooks see the new scene and no
  // destroyed objects.
  RunHooks(FramePhase::Render);

  s.frameCount++;
  s.time += kFrame * s.timeScale;
  s.unscaledTime += kFrame;
}

void Quit() { S().quit = true; }
bool QuitRequested() { return S().quit; }

void Reset() {
  auto& s = S();
  // Persistent objects go too. The sweep runs before hooks and clock are cleared, so OnDestroy
  // still sees them; the clear after it drops objects those callbacks created.
  for (auto& o : s.objects) MarkTree(o.get());
  Sweep();
  s.objects.clear();
  s.alive.clear();
  s.hooks.clear();
  s.pendingScene.reset();
  s.activeScene.clear();
  s.quit = false;
  s.frameCount = 0;
  s.time = s.unscaledTime = 0;
  s.timeScale = 1;
  Gui::ClearCommands();
}

void ResetAll() {
  Reset();
  S().templates.clear();
  S().scenes.clear();
}

}  // namespace World

namespace Time {
float deltaTime() { return kFrameSeconds * S().timeScale; }
float unscaledDeltaTime() { return kFrameSeconds; }
float timeScale() { return S().timeScale; }
void SetTimeScale(float scale) { S().timeScale = scale < 0 ? 0 : scale; }
double time() { return S().time; }
double unscaledTime() { return S().unscaledTime; }
double realtimeSinceStartup() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - kStart).count();
}
int frameCount() { return S().frameCount; }
}  // namespace Time

namespace Gui {
namespace {
// Filled during a Step and emptied at the start of the next, so the render hooks and code running
// after Step can both read it.
std::vector<BoxCommand> gCommands;
}
void Box(Rect rect, std::string text) { gCommands.push_back({rect, std::move(text)}); }
const std::vector<BoxCommand>& Commands() { return gCommands; }
void ClearCommands() { gCommands.clear(); }
}  // namespace Gui

}  // namespace engine
