/*
 * Checks when the engine calls components, by running small worlds frame by frame and looking at
 * what the components noted. The fixture aims a file-wide journal at its own log, probes append
 * label and call name to it, and a test compares that log after RunFrame. Further components
 * record the length of physics steps, change the hierarchy while being enabled, or step through a
 * coroutine. Objects created staged stay silent until ActivateStaged, which lets a test finish its
 * set-up before the first call arrives.
 */
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "engine/scene/World.h"

using namespace engine;

namespace {

// Points at the running test's log between SetUp and TearDown and is null otherwise. The fixture's
// world is destroyed after TearDown, so a call made during its destruction finds null and notes
// nothing.
std::vector<std::string>* journal = nullptr;

// The label is assigned after AddComponent returns, so a call made inside AddComponent would be
// noted with an empty label. Tests that compare the log therefore attach probes to staged or
// inactive objects.
class Probe : public Component {
  CROQUET_COMPONENT(Probe, "Probe")
 public:
  std::string Label;
  void Reflect(FieldVisitor& v) override { Field(v, "Label", Label); }

 protected:
  void OnCreate() override { Log("create"); }
  void OnEnable() override { Log("enable"); }
  void OnStart() override { Log("start"); }
  void OnUpdate() override { Log("update"); }
  void OnPhysicsStep() override { Log("step"); }
  void OnLateUpdate() override { Log("late"); }
  void OnDisable() override { Log("disable"); }
  void OnDestroy() override { Log("destroy"); }

 private:
  void Log(const char* what) {
    if (journal) journal->push_back(Label + ":" + what);
  }
};

class Silent : public Component {
  CROQUET_COMPONENT(Silent, "Silent")
};

// Notes the time and the length of every physics step.
class StepClock : public Component {
  CROQUET_COMPONENT(StepClock, "StepClock")
 public:
  std::vector<std::pair<double, float>> steps;

 protected:
  void OnPhysicsStep() override { steps.emplace_back(GetWorld().GetTime().Now(), GetWorld().GetTime().DeltaTime()); }
};

struct LifecycleTest : ::testing::Test {
  std::vector<std::string> log;
  World world;
  void SetUp() override { journal = &log; }
  void TearDown() override { journal = nullptr; }
  Probe& AddProbe(SceneObject& o, std::string label) {
    auto& p = o.AddComponent<Probe>();
    p.Label = std::move(label);
    return p;
  }
};

}  // namespace

TEST_F(LifecycleTest, CallsArriveInDocumentedOrder) {
  SceneObject& parent = world.CreateStagedObject("parent");
  SceneObject& child = world.CreateStagedObject("child", &parent);
  AddProbe(parent, "p");
  AddProbe(child, "c");
  world.ActivateStaged({&parent});
  world.RunFrame(1.0 / 90.0);
  // Activation finishes create and enable for the parent before it turns to the child; start,
  // step, update and late then each go through both objects before the next kind begins. A frame
  // of 1/90 s holds one physics step, hence one step entry per probe.
  std::vector<std::string> expected = {"p:create", "p:enable", "c:create", "c:enable", "p:start", "c:start",
                                       "p:step",   "c:step",   "p:update", "c:update", "p:late",  "c:late"};
  EXPECT_EQ(log, expected);

  log.clear();
  world.Destroy(parent);
  EXPECT_TRUE(log.empty()) << "destruction waits for the end of the frame";
  world.RunFrame(1.0 / 90.0);
  // Teardown runs the other way, children first, and both are disabled before either is destroyed.
  // The log holds nothing else, so an object awaiting destruction gets no step or update in its
  // last frame.
  expected = {"c:disable", "p:disable", "c:destroy", "p:destroy"};
  EXPECT_EQ(log, expected);
}

TEST_F(LifecycleTest, PerFrameCallsReachOnlyComponentsThatOverrideThem) {
  EXPECT_EQ(ComponentInfo::Of<Silent>().calls, 0u);
  EXPECT_EQ(ComponentInfo::Of<Probe>().calls, Calls::Update | Calls::PhysicsStep | Calls::LateUpdate);
}

TEST_F(LifecycleTest, HandlesReadAsNoneOnceDestructionIsRequested) {
  SceneObject& o = world.CreateObject("o");
  ObjectRef ref = o.Ref();
  Ref<Probe> probe = &AddProbe(o, "x");
  EXPECT_TRUE(ref);
  EXPECT_TRUE(probe);
  world.Destroy(o);
  EXPECT_FALSE(ref);
  EXPECT_FALSE(probe);
  world.RunFrame(0.01);
  SceneObject& again = world.CreateObject("reuses the slot");
  (void)again;
  EXPECT_FALSE(ref) << "a reused slot has a new generation";
}

TEST_F(LifecycleTest, InactiveObjectsGetNoCallsUntilActivated) {
  SceneObject& o = world.CreateObject("o");
  // Deactivated before the probe is added, so that even create is held back until activation.
  o.SetActive(false);
  AddProbe(o, "x");
  world.RunFrame(0.02);
  EXPECT_TRUE(log.empty());
  o.SetActive(true);
  world.RunFrame(1.0 / 90.0);
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[0], "x:create");
  EXPECT_EQ(log[1], "x:enable");
  EXPECT_EQ(log[2], "x:start");
}

namespace {
struct Holder : Component {
  CROQUET_COMPONENT(Holder, "Holder")
 public:
  ObjectRef Target;
  Ref<Probe> ProbeRef;
  std::vector<ObjectRef> List;
  ObjectRef Outside;
  void Reflect(FieldVisitor& v) override {
    Field(v, "Target", Target);
    Field(v, "ProbeRef", ProbeRef);
    Field(v, "List", List);
    Field(v, "Outside", Outside);
  }
};
}  // namespace

TEST_F(LifecycleTest, TemplateCopyRemapsInternalReferences) {
  SceneObject& outside = world.CreateObject("outside");
  SceneObject& root = world.CreateStagedObject("template");
  SceneObject& inner = world.CreateStagedObject("inner", &root);
  auto& holder = root.AddComponent<Holder>();
  auto& probe = inner.AddComponent<Probe>();
  probe.Label = "t";
  holder.Target = inner.Ref();
  holder.ProbeRef = &probe;
  holder.List = {inner.Ref(), root.Ref()};
  holder.Outside = outside.Ref();

  SceneObject* copy = world.Instantiate(root);
  ASSERT_NE(copy, nullptr);
  auto* h = copy->GetComponent<Holder>();
  ASSERT_NE(h, nullptr);
  SceneObject* innerCopy = copy->Find("inner");
  ASSERT_NE(innerCopy, nullptr);
  EXPECT_EQ(h->Target.Get(), innerCopy);
  EXPECT_EQ(h->ProbeRef.Get(), innerCopy->GetComponent<Probe>());
  EXPECT_EQ(h->ProbeRef->Label, "t");
  ASSERT_EQ(h->List.size(), 2u);
  EXPECT_EQ(h->List[0].Get(), innerCopy);
  EXPECT_EQ(h->List[1].Get(), copy);
  EXPECT_EQ(h->Outside.Get(), &outside) << "references leaving the tree stay";
  EXPECT_EQ(log.front(), "t:create") << "the copy is live, the template is not";
}

namespace {
// Does something to the hierarchy when enabled, as a game component may.
class OnEnableDoes : public Component {
  CROQUET_COMPONENT(OnEnableDoes, "OnEnableDoes")
 public:
  std::function<void()> Action;
  // Stays at 1 while enabled and 0 otherwise as long as the calls pair up: a doubled enable gives
  // 2, a stray disable -1.
  int enabled = 0;

 protected:
  void OnEnable() override {
    ++enabled;
    // Action is emptied before it runs, so an action that gets this object disabled and enabled
    // again cannot run a second time; the local keeps the function alive during the call.
    if (auto act = std::exchange(Action, nullptr)) act();
  }
  void OnDisable() override { --enabled; }
};

// Works out the answer from the flags alone, going from the object up to its root: one ancestor
// that is not live, is marked destroyed or is switched off makes it false.
bool ShouldBeActive(const SceneObject& o) {
  for (const SceneObject* x = &o; x; x = x->Parent())
    if (!x->IsLive() || x->IsDestroyed() || !x->ActiveSelf()) return false;
  return true;
}
}  // namespace

TEST_F(LifecycleTest, ChangesToTheTreeDuringActivationLeaveExactlyTheObjectsThatShouldBeActiveEnabled) {
  // A chain top > a > b > c (and d beside it, after them) made live in one go; b's enabling
  // changes the tree.
  struct Case {
    const char* change;
    void (*act)(World&, SceneObject& top, SceneObject& a, SceneObject& c, SceneObject& d);
  };
  const Case cases[] = {
      {"b deactivates the top", [](World&, SceneObject& top, SceneObject&, SceneObject&, SceneObject&) { top.SetActive(false); }},
      {"b asks for a's destruction", [](World& w, SceneObject&, SceneObject& a, SceneObject&, SceneObject&) { w.Destroy(a); }},
      {"b moves c under the inactive d",
       [](World&, SceneObject&, SceneObject&, SceneObject& c, SceneObject& d) {
         d.SetActive(false);
         c.SetParent(&d);
       }},
      {"b activates the inactive d", [](World&, SceneObject&, SceneObject&, SceneObject&, SceneObject& d) { d.SetActive(true); }},
  };
  for (const Case& k : cases) {
    World w;
    SceneObject& top = w.CreateStagedObject("top");
    SceneObject& a = w.CreateStagedObject("a", &top);
    SceneObject& b = w.CreateStagedObject("b", &a);
    SceneObject& c = w.CreateStagedObject("c", &b);
    SceneObject& d = w.CreateStagedObject("d", &top);
    SceneObject* all[] = {&top, &a, &b, &c, &d};
    OnEnableDoes* probes[std::size(all)];
    for (size_t i = 0; i < std::size(all); ++i) probes[i] = &all[i]->AddComponent<OnEnableDoes>();
    // d starts switched on except in the last case, where b's action has to find it off for
    // SetActive(true) to change something.
    d.SetActive(k.act != cases[3].act);
    // Index 2 is b. Top and a are already enabled when it runs, c and d are not yet reached.
    probes[2]->Action = [&] { k.act(w, top, a, c, d); };
    w.ActivateStaged({&top});
    // c and d come after b in the walk; a destruction request leaves what is active as it is
    // until the end of the frame.
    EXPECT_EQ(c.ActiveInHierarchy(), ShouldBeActive(c)) << k.change;
    EXPECT_EQ(d.ActiveInHierarchy(), ShouldBeActive(d)) << k.change;
    // Takes in top, a and b too, whose state may lag behind ShouldBeActive. When a's destruction
    // is requested, a and b stay active with a count of 1, c must have 0, and d, outside that
    // branch, 1.
    for (size_t i = 0; i < std::size(all); ++i)
      EXPECT_EQ(probes[i]->enabled, all[i]->ActiveInHierarchy() ? 1 : 0) << k.change << ": " << all[i]->Name();
  }
  // A destruction requested before a child is shown keeps it hidden until it goes.
  World w;
  SceneObject& parent = w.CreateObject("parent");
  SceneObject& child = w.CreateObject("child", &parent);
  child.SetActive(false);
  auto& probe = child.AddComponent<OnEnableDoes>();
  w.Destroy(parent);
  child.SetActive(true);
  EXPECT_FALSE(child.ActiveInHierarchy());
  EXPECT_EQ(probe.enabled, 0);
}

namespace {
class Waiter : public Component {
  CROQUET_COMPONENT(Waiter, "Waiter")
 public:
  int stage = 0;
  Routine Run(float seconds) {
    stage = 1;
    co_await WaitForSeconds(seconds);
    stage = 2;
    co_await NextFrame();
    stage = 3;
  }
};
}  // namespace

TEST_F(LifecycleTest, RoutinesCountGameTimeAndStopWithTheirObject) {
  SceneObject& o = world.CreateObject("o");
  auto& w = o.AddComponent<Waiter>();
  w.StartRoutine(w.Run(0.5f));
  EXPECT_EQ(w.stage, 1) << "runs synchronously up to its first wait";
  world.GetTime().SetTimeScale(0.0f);
  for (int i = 0; i < 90; ++i) world.RunFrame(1.0 / 90.0);
  EXPECT_EQ(w.stage, 1) << "a stopped game clock holds the wait";
  world.GetTime().SetTimeScale(1.0f);
  int frames = 0;
  while (w.stage == 1 && frames < 200) {
    world.RunFrame(1.0 / 90.0);
    ++frames;
  }
  EXPECT_EQ(frames, 45) << "0.5 s of game time at 90 frames per second";
  EXPECT_EQ(w.stage, 2);
  world.RunFrame(1.0 / 90.0);
  EXPECT_EQ(w.stage, 3);

  auto& w2 = world.CreateObject("o2").AddComponent<Waiter>();
  w2.StartRoutine(w2.Run(0.1f));
  w2.Object().SetActive(false);
  // 0.1 s is 9 frames, so 30 hidden and 30 shown again are ample for a paused or resumed routine
  // to reach stage 2.
  for (int i = 0; i < 30; ++i) world.RunFrame(1.0 / 90.0);
  w2.Object().SetActive(true);
  for (int i = 0; i < 30; ++i) world.RunFrame(1.0 / 90.0);
  EXPECT_EQ(w2.stage, 1) << "hiding the object stopped the routine for good";
  EXPECT_EQ(world.GetScheduler().RoutineCount(), 0u);

  auto& w3 = world.CreateObject("o3").AddComponent<Waiter>();
  w3.StartRoutine(w3.Run(0.05f));
  EXPECT_EQ(world.GetScheduler().RoutineCount(), 1u);
  world.Destroy(w3.Object());
  // One frame is about 0.011 s, short of the 0.05 s wait, so the count drops because of the
  // destruction, not because the routine finished.
  world.RunFrame(1.0 / 90.0);
  EXPECT_EQ(world.GetScheduler().RoutineCount(), 0u) << "a destroyed object's routines end with it";
}

TEST_F(LifecycleTest, ScheduledCallsRunOnGameTimeAndCanBeCancelled) {
  auto& w = world.CreateObject("o").AddComponent<Waiter>();
  int once = 0, repeated = 0, cancelled = 0;
  w.Invoke([&] { ++once; }, 0.5f);
  engine::CallHandle every = w.InvokeRepeating([&] { ++repeated; }, 0.0f, 0.25f);
  engine::CallHandle never = w.Invoke([&] { ++cancelled; }, 0.1f);
  w.CancelInvoke(never);
  for (int i = 0; i < 90; ++i) world.RunFrame(1.0 / 90.0);  // one second
  EXPECT_EQ(once, 1);
  EXPECT_EQ(cancelled, 0);
  // Calls fall at 0, 0.25, 0.5 and 0.75 s; the one at 1 s lies on the edge of the last frame,
  // where rounding decides, so 4 and 5 both pass.
  EXPECT_GE(repeated, 4);
  EXPECT_LE(repeated, 5);
  w.CancelInvoke(every);
  int before = repeated;
  world.GetTime().SetTimeScale(1.0f);
  for (int i = 0; i < 90; ++i) world.RunFrame(1.0 / 90.0);
  EXPECT_EQ(repeated, before);
  w.InvokeRepeating([&] { ++repeated; }, 0.0f, 0.1f);
  world.Destroy(w.Object());
  for (int i = 0; i < 30; ++i) world.RunFrame(1.0 / 90.0);
  // With no delay one call may still come before the component goes; left running, 30 frames at
  // 0.1 s would bring at least three.
  EXPECT_LE(repeated, before + 1) << "calls end with their component";
}

TEST_F(LifecycleTest, PhysicsStepsFitEachFrameSoThatTheLastEndsAtTheFramesTime) {
  auto& clock = world.CreateObject("clock").AddComponent<StepClock>();
  world.RunFrame(1.0 / 90.0);  // starts the component
  struct Case {
    double frame;  // s
    // Physics steps expected: the frame divided by the longest step of about 0.01278 s, rounded
    // up. 1/80 = 0.0125 s fits one, 1/72 = 0.0139 s needs two, and 0.1 s gives 7.83, so eight.
    int steps;
  };
  // The refresh rates headsets run at, 60 Hz, and a long frame; steps no longer than 1.15 / 90 s.
  for (Case c : {Case{1.0 / 90, 1}, Case{1.0 / 72, 2}, Case{1.0 / 80, 1}, Case{1.0 / 120, 1}, Case{1.0 / 144, 1}, Case{1.0 / 60, 2},
                 Case{0.1, 8}}) {
    SCOPED_TRACE(c.frame);
    clock.steps.clear();
    world.RunFrame(c.frame);
    ASSERT_EQ(static_cast<int>(clock.steps.size()), c.steps);
    for (const auto& [end, length] : clock.steps) EXPECT_FLOAT_EQ(length, static_cast<float>(c.frame / c.steps));
    EXPECT_EQ(clock.steps.back().first, world.GetTime().Now());
  }
  // A hitch of the loop runs no step and leaves its time to the next frame.
  clock.steps.clear();
  world.RunFrame(0.001);
  EXPECT_TRUE(clock.steps.empty());
  // The carried 0.001 s makes this step about 0.0121 s, still under the longest step, so one step
  // takes it all.
  world.RunFrame(1.0 / 90);
  ASSERT_EQ(clock.steps.size(), 1u);
  EXPECT_FLOAT_EQ(clock.steps[0].second, static_cast<float>(0.001 + 1.0 / 90));
  // Stopped game time runs none.
  world.GetTime().SetTimeScale(0.0f);
  clock.steps.clear();
  world.RunFrame(1.0 / 90);
  EXPECT_TRUE(clock.steps.empty());
}
