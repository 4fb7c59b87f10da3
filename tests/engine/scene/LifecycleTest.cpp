#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/scene/World.h"

using namespace engine;

namespace {

std::vector<std::string>* journal = nullptr;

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
  std::vector<std::string> expected = {"p:create", "p:enable", "c:create", "c:enable", "p:start", "c:start",
                                       "p:step",   "c:step",   "p:update", "c:update", "p:late",  "c:late"};
  EXPECT_EQ(log, expected);

  log.clear();
  world.Destroy(parent);
  EXPECT_TRUE(log.empty()) << "destruction waits for the end of the frame";
  world.RunFrame(1.0 / 90.0);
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
  for (int i = 0; i < 30; ++i) world.RunFrame(1.0 / 90.0);
  w2.Object().SetActive(true);
  for (int i = 0; i < 30; ++i) world.RunFrame(1.0 / 90.0);
  EXPECT_EQ(w2.stage, 1) << "hiding the object stopped the routine for good";
  EXPECT_EQ(world.GetScheduler().RoutineCount(), 0u);

  auto& w3 = world.CreateObject("o3").AddComponent<Waiter>();
  w3.StartRoutine(w3.Run(0.05f));
  EXPECT_EQ(world.GetScheduler().RoutineCount(), 1u);
  world.Destroy(w3.Object());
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
  EXPECT_LE(repeated, before + 1) << "calls end with their component";
}
