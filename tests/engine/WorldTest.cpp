/*
 * Pins down the life cycle of objects in the global world: the order of phases within a frame,
 * when new objects join in, when destroyed ones leave, and what survives a scene change. Recorder
 * components and hooks append to one shared list of calls, and the tests step the world and
 * compare that list with the expected order. Scenes and templates are registered as builder
 * functions and looked up by name. Delays are measured in scaled time at 60 frames a second.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Log.h"
#include "platform/engine/Time.h"
#include "platform/engine/World.h"
#include "platform/headless/Headless.h"

namespace {

using engine::Object;
namespace World = engine::World;

// Shared by all recorders and hooks, so the order between different objects can be seen; it has to
// be emptied before each test.
std::vector<std::string> gCalls;

// Logs each callback as its tag and the method name, for example "a.Start".
struct Recorder : engine::Component {
  std::string tag;
  explicit Recorder(std::string t) : tag(std::move(t)) {}
  void Awake() override { gCalls.push_back(tag + ".Awake"); }
  void Start() override { gCalls.push_back(tag + ".Start"); }
  void Update() override { gCalls.push_back(tag + ".Update"); }
  void LateUpdate() override { gCalls.push_back(tag + ".LateUpdate"); }
  void OnDestroy() override { gCalls.push_back(tag + ".OnDestroy"); }
};

class WorldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Reset before clearing: objects destroyed by the reset could still log their OnDestroy calls.
    World::ResetAll();
    gCalls.clear();
  }
  void TearDown() override { World::ResetAll(); }
};

// The hooks are added in a different order from the one expected, so their phase decides and not
// the registration. Awake comes from AddComponent itself, before the frame begins, and both Starts
// run before the first Update.
TEST_F(WorldTest, FrameOrder) {
  World::AddHook(engine::FramePhase::Render, [] { gCalls.push_back("render"); });
  World::AddHook(engine::FramePhase::Input, [] { gCalls.push_back("input"); });
  World::AddHook(engine::FramePhase::Deliver, [] { gCalls.push_back("deliver"); });
  World::AddHook(engine::FramePhase::Poll, [] { gCalls.push_back("poll"); });
  World::Create("a")->AddComponent<Recorder>("a");
  World::Create("b")->AddComponent<Recorder>("b");
  World::Step();
  std::vector<std::string> want = {"a.Awake", "b.Awake", "poll", "deliver", "input", "a.Start", "b.Start",
                                   "a.Update", "b.Update", "a.LateUpdate", "b.LateUpdate", "render"};
  EXPECT_EQ(gCalls, want);
}

// Awake runs immediately even in the middle of a frame, but Start and both updates wait for the
// next step, so a new object never sees half a frame.
TEST_F(WorldTest, ObjectsMadeDuringAFrameWaitForTheNext) {
  struct Spawner : engine::Component {
    bool done = false;
    void Update() override {
      if (!done) World::Create("late")->AddComponent<Recorder>("late");
      done = true;
    }
  };
  World::Create("s")->AddComponent<Spawner>();
  World::Step();
  EXPECT_EQ(gCalls, std::vector<std::string>{"late.Awake"});
  World::Step();
  EXPECT_EQ(gCalls, (std::vector<std::string>{"late.Awake", "late.Start", "late.Update", "late.LateUpdate"}));
}

TEST_F(WorldTest, DestroyIsDeferredToTheEndOfTheFrame) {
  // Created before its victim so that it updates first. It drops the pointer after use, because
  // the object is gone once the frame ends.
  struct Killer : engine::Component {
    Object* victim = nullptr;
    void Update() override {
      if (victim) World::Destroy(victim);
      victim = nullptr;
    }
  };
  auto* killer = World::Create("k")->AddComponent<Killer>();
  Object* victim = World::Create("v");
  victim->AddComponent<Recorder>("v");
  Object* child = World::Create("child", &victim->transform);
  child->AddComponent<Recorder>("c");
  engine::Handle<Object> handle(victim);
  killer->victim = victim;
  // Removes the Awake entries from the setup, leaving only what the frame itself does.
  gCalls.clear();
  World::Step();
  // The victim had already updated before the killer ran? No: killer was made first, so the victim's
  // update is skipped once it is marked, and both it and its child are gone at the end of the frame.
  EXPECT_EQ(gCalls, (std::vector<std::string>{"v.Start", "c.Start", "v.OnDestroy", "c.OnDestroy"}));
  // The handle notices the destruction and turns false, where a plain pointer would dangle.
  EXPECT_FALSE(handle);
  EXPECT_EQ(World::Find("child"), nullptr);
}

TEST_F(WorldTest, DestroyWithDelayCountsScaledSeconds) {
  Object* o = World::Create("timed");
  engine::Handle<Object> h(o);
  World::Destroy(o, 0.5f);  // 30 frames
  int frames = 0;
  // The bound keeps a timer that never fires from hanging the test; the count would then be 100
  // and fail.
  while (h && frames < 100) {
    World::Step();
    ++frames;
  }
  EXPECT_EQ(frames, 30);

  Object* p = World::Create("paused");
  engine::Handle<Object> hp(p);
  World::Destroy(p, 0.1f);
  engine::Time::SetTimeScale(0);
  // 50 frames are far more than the 6 that 0.1 seconds need at normal speed, so only the zero time
  // scale can keep the object alive. Once time runs again, the full 6 frames are still due.
  headless::RunFrames(50);
  EXPECT_TRUE(hp);  // no scaled time passes while paused
  engine::Time::SetTimeScale(1);
  headless::RunFrames(6);
  EXPECT_FALSE(hp);
}

// LoadSceneNow switches inside the call, while LoadScene waits for the next step, so code still
// running in the old scene keeps its objects until then.
TEST_F(WorldTest, SceneChangeKeepsPersistentObjects) {
  World::RegisterScene("One", [] { World::Create("one")->AddComponent<Recorder>("one"); });
  World::RegisterScene("Two", [] { World::Create("two"); });
  World::LoadSceneNow("One");
  // Made while scene One is active, so it would go with that scene if its child were not marked
  // below.
  Object* keeper = World::Create("keeper");
  Object* keptChild = World::Create("keptChild", &keeper->transform);
  World::DontDestroyOnLoad(keptChild);  // marks its root
  World::LoadScene("Two");
  EXPECT_EQ(World::ActiveScene(), "One");  // deferred
  EXPECT_NE(World::Find("one"), nullptr);
  World::Step();
  EXPECT_EQ(World::ActiveScene(), "Two");
  EXPECT_EQ(World::Find("one"), nullptr);
  EXPECT_NE(World::Find("two"), nullptr);
  EXPECT_EQ(World::Find("keeper"), keeper);
  EXPECT_EQ(World::Find("keptChild"), keptChild);
  EXPECT_NE(std::find(gCalls.begin(), gCalls.end(), "one.OnDestroy"), gCalls.end());
}

// The log is cleared first so that the messages found must come from these calls. A wrong name
// changes nothing and gives back null, so callers have to check the result.
TEST_F(WorldTest, UnknownSceneAndTemplateAreLoggedAndIgnored) {
  Log::Clear();
  World::LoadScene("Nowhere");
  EXPECT_TRUE(Log::Contains("no scene \"Nowhere\""));
  EXPECT_EQ(World::Instantiate("Prefab/Missing"), nullptr);
  EXPECT_TRUE(Log::Contains("no template \"Prefab/Missing\""));
}

// The builder places the child relative to the root, and Instantiate then moves and turns the
// root. The child's offset (0, 8) becomes (-8, 0), so it ends at (32 - 8, 16) = (24, 16).
TEST_F(WorldTest, TemplatesBuildAtTheirPosition) {
  World::RegisterTemplate("Prefab/Test/Pair", [] {
    Object* root = World::Create("Pair");
    Object* child = World::Create("Child", &root->transform);
    child->transform.SetLocalPosition({0, 8, 0});
    return root;
  });
  Object* pair = World::Instantiate("Prefab/Test/Pair", {32, 16, 0}, {0, 0, 90});
  ASSERT_NE(pair, nullptr);
  EXPECT_EQ(pair->transform.position(), (engine::Vector3{32, 16, 0}));
  engine::Vector3 child = pair->transform.GetChild(0)->position();
  EXPECT_NEAR(child.x, 24, 1e-4);  // rotated 90° about z: +y becomes -x
  EXPECT_NEAR(child.y, 16, 1e-4);
}

TEST_F(WorldTest, FindByTypeSkipsInactiveAndDestroyed) {
  struct Tag : engine::Component {};
  Object* a = World::Create("a");
  a->AddComponent<Tag>();
  Object* b = World::Create("b");
  auto* tb = b->AddComponent<Tag>();
  a->SetActive(false);
  EXPECT_EQ(World::FindObjectOfType<Tag>(), tb);
  // No step follows, so the object still awaits its removal, yet searches must already pass over
  // it.
  World::Destroy(b);
  EXPECT_EQ(World::FindObjectOfType<Tag>(), nullptr);
  a->SetActive(true);
  // One and not two: the reactivated object is found again, the destroyed one is not.
  EXPECT_EQ(World::FindObjectsOfType<Tag>().size(), 1u);
}

// Switching off the parent silences the child too. Start is postponed, not lost: it runs on the
// first active frame, ahead of that frame's Update.
TEST_F(WorldTest, InactiveObjectsDoNotUpdate) {
  Object* parent = World::Create("p");
  Object* child = World::Create("c", &parent->transform);
  child->AddComponent<Recorder>("c");
  parent->SetActive(false);
  gCalls.clear();
  headless::RunFrames(3);
  EXPECT_TRUE(gCalls.empty());
  parent->SetActive(true);
  World::Step();
  EXPECT_EQ(gCalls, (std::vector<std::string>{"c.Start", "c.Update", "c.LateUpdate"}));
}

// The script gets frame numbers from 0. The exact count and time also need the clock to begin at
// zero for each test, here 4 frames of 1/60 second.
TEST_F(WorldTest, HeadlessScriptDrivesEachFrame) {
  std::vector<int> seen;
  int ran = headless::RunFrames(4, [&](int frame) { seen.push_back(frame); });
  EXPECT_EQ(ran, 4);
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(engine::Time::frameCount(), 4);
  EXPECT_NEAR(engine::Time::time(), 4.0 / 60.0, 1e-9);
}

}  // namespace
