// The physics layer's cost per step against raw Bullet calls on the same scene, measured in one
// run: a course of 2,000 triangles, 40 static boxes, a rolling ball, a kinematic body moved
// with MovePosition, a velocity-driven mallet and 3 triggers. Each iteration steps both worlds
// once (alternating which goes first) and times each step alone.
//
// The raw world is set up as the layer sets up its own (same Bullet configuration, the same
// mesh contact fixes, the same activation states and filters), so the ratio is the price of
// the layer: transform sync, drag and limits, contact tracking and event delivery.
//
// Heap allocations are counted in steady steps (malloc and operator new, Bullet's blocks too).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "engine/base/AllocationCounter.h"
#include "engine/base/Log.h"
#include "engine/physics/BoxCollider.h"
#include "engine/physics/BulletBridge.h"
#include "engine/physics/CapsuleCollider.h"
#include "engine/physics/MeshCollider.h"
#include "engine/physics/MeshContacts.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/Rigidbody.h"
#include "engine/physics/SphereCollider.h"

// ---- allocation counting ----

namespace {
// Both worlds take Bullet's blocks from the C library here (the engine's free lists would serve
// only one of them otherwise); engine_allocation_counter counts them with everything else.
void* BulletAlloc(size_t n, int alignment) {
  return std::aligned_alloc(size_t(alignment), (n + size_t(alignment) - 1) / size_t(alignment) * size_t(alignment));
}
void BulletFree(void* p) { std::free(p); }
void* BulletAllocPlain(size_t n) { return std::malloc(n); }
}  // namespace

using namespace engine;

namespace {

constexpr float kDt = 1.0f / 90.0f;
constexpr int kCycle = 180;  // steps between strokes
constexpr int kBallLayer = 9;

// The shared layout: a 2.5 x 4 m course of 0.1 m cells (1,000 squares, 2,000 triangles).
constexpr int kCellsX = 25, kCellsZ = 40;
constexpr float kCell = 0.1f;

std::shared_ptr<Mesh> Course() {
  auto mesh = std::make_shared<Mesh>();
  mesh->Name = "course";
  for (int z = 0; z <= kCellsZ; ++z)
    for (int x = 0; x <= kCellsX; ++x)
      mesh->Positions.push_back(Vec3(x * kCell - kCellsX * kCell * 0.5f, 0.02f * std::sin(x * 0.3f) * std::cos(z * 0.2f),
                                     z * kCell - kCellsZ * kCell * 0.5f));
  const uint32_t row = kCellsX + 1;
  for (int z = 0; z < kCellsZ; ++z)
    for (int x = 0; x < kCellsX; ++x) {
      const uint32_t i = uint32_t(z) * row + uint32_t(x);
      mesh->Indices.insert(mesh->Indices.end(), {i, i + row, i + 1, i + 1, i + row, i + row + 1});
    }
  return mesh;
}

Vec3 BoxPosition(int i) { return Vec3(-1.1f + 0.55f * float(i % 5), 0.1f, -1.8f + 0.45f * float(i / 5)); }
Quat BoxRotation(int i) { return AngleAxis(float(i) * 23.0f, kUp); }
const Vec3 kBoxSize(0.3f, 0.2f, 0.04f);
Vec3 TriggerPosition(int i) { return Vec3(-0.6f + 0.6f * float(i), 0.1f, 0.2f); }
const Vec3 kTriggerSize(0.3f, 0.2f, 0.3f);
const Vec3 kBallStart(-1.0f, 0.08f, -1.9f);
const Vec3 kBallVelocity(0.6f, 0.0f, 2.0f);
Vec3 SweeperTarget(int step) { return Vec3(std::sin(step * 0.03f), 0.06f, 1.5f); }
Vec3 MalletTarget(int step) { return Vec3(0.8f * std::cos(step * 0.05f), 0.06f, 0.8f * std::sin(step * 0.05f)); }

// ---- the scene through the layer ----

struct LayerScene {
  World world;
  PhysicsWorld* physics;
  Rigidbody* ball;
  Rigidbody* sweeper;
  Rigidbody* mallet;
  int step = 0;

  LayerScene() {
    physics = &EnablePhysics(world);
    SceneObject& course = world.CreateObject("course");
    course.AddComponent<MeshCollider>().Mesh.Ptr = Course();
    for (int i = 0; i < 40; ++i) {
      SceneObject& o = world.CreateObject("box");
      o.SetPositionAndRotation(BoxPosition(i), BoxRotation(i));
      o.AddComponent<BoxCollider>().Size = kBoxSize;
    }
    for (int i = 0; i < 3; ++i) {
      SceneObject& o = world.CreateObject("zone");
      o.SetPosition(TriggerPosition(i));
      auto& b = o.AddComponent<BoxCollider>();
      b.Size = kTriggerSize;
      b.IsTrigger = true;
    }
    SceneObject& b = world.CreateObject("ball");
    b.SetLayer(kBallLayer);
    b.SetPosition(kBallStart);
    ball = &b.AddComponent<Rigidbody>();
    ball->Mass = 0.45f;
    ball->CollisionDetection = CollisionDetectionMode::Continuous;
    b.AddComponent<SphereCollider>().Radius = 0.05f;
    SceneObject& s = world.CreateObject("sweeper");
    s.SetPosition(SweeperTarget(0));
    sweeper = &s.AddComponent<Rigidbody>();
    sweeper->IsKinematic = true;
    s.AddComponent<CapsuleCollider>().Radius = 0.04f;
    SceneObject& m = world.CreateObject("mallet");
    m.SetPosition(MalletTarget(0));
    mallet = &m.AddComponent<Rigidbody>();
    mallet->Mass = 1.3f;
    mallet->UseGravity = false;
    mallet->CollisionDetection = CollisionDetectionMode::Continuous;
    m.AddComponent<BoxCollider>().Size = Vec3(0.06f, 0.06f, 0.2f);
  }

  void Step() {
    if (step % kCycle == 0) {
      ball->SetPosition(kBallStart);
      ball->SetVelocity(kBallVelocity);
      ball->SetAngularVelocity(glm::cross(kUp, kBallVelocity) / 0.05f);
    }
    ++step;
    sweeper->MovePosition(SweeperTarget(step));
    mallet->SetVelocity((MalletTarget(step) - mallet->Position()) / kDt);
    mallet->SetAngularVelocity(Vec3(0.0f));
    physics->Step(kDt);
  }
};

// ---- the same scene with Bullet alone ----

struct RawScene {
  btDefaultCollisionConfiguration configuration;
  btCollisionDispatcher dispatcher{&configuration};
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  // With the layer's one change to Bullet's world (a predictive-contact array kept between steps;
  // plain btDiscreteDynamicsWorld allocates once per step while a fast body is near something).
  StepWorld world{&dispatcher, &broadphase, &solver, &configuration};
  std::shared_ptr<MeshShapeData> course;
  std::vector<std::unique_ptr<btCollisionShape>> shapes;
  std::vector<std::unique_ptr<btCollisionObject>> statics;
  std::unique_ptr<btRigidBody> ball, sweeper, mallet;
  btTransform ballPose, sweeperPose, malletPose;
  int step = 0;

  btRigidBody* Body(float mass, btCollisionShape* shape, Vec3 at) {
    btVector3 inertia(0, 0, 0);
    if (mass > 0) shape->calculateLocalInertia(mass, inertia);
    auto* b = new btRigidBody(btRigidBody::btRigidBodyConstructionInfo(mass, nullptr, shape, inertia));
    b->setWorldTransform(btTransform(btQuaternion::getIdentity(), ToBt(at)));
    b->setInterpolationWorldTransform(b->getWorldTransform());
    b->setFlags(b->getFlags() | BT_DISABLE_WORLD_GRAVITY);
    b->setDamping(0, 0);
    b->setSleepingThresholds(0.0005f, 0.01f);
    return b;
  }

  RawScene() {
    dispatcher.setNearCallback(&MeshAwareNearCallback);
    InstallMeshContactCallback();
    world.setGravity(btVector3(0, -9.81f, 0));
    world.setForceUpdateAllAabbs(false);
    std::string error;
    course = BuildMeshShape(Course(), Vec3(1.0f), 0.002f, error);
    auto addStatic = [this](btCollisionShape* shape, const btTransform& t, int flags) {
      auto* o = new btCollisionObject();
      o->setCollisionShape(shape);
      o->setCollisionFlags(flags);
      o->setWorldTransform(t);
      world.addCollisionObject(o, 1, -1);
      o->forceActivationState(ISLAND_SLEEPING);
      statics.emplace_back(o);
    };
    addStatic(course->shape.get(), btTransform::getIdentity(),
              btCollisionObject::CF_STATIC_OBJECT | btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
    for (int i = 0; i < 40; ++i) {
      auto* box = new btBoxShape(ToBt(kBoxSize * 0.5f));
      box->setMargin(0.004f);
      shapes.emplace_back(box);
      addStatic(box, ToBt(BoxPosition(i), BoxRotation(i)), btCollisionObject::CF_STATIC_OBJECT);
    }
    for (int i = 0; i < 3; ++i) {
      auto* box = new btBoxShape(ToBt(kTriggerSize * 0.5f));
      shapes.emplace_back(box);
      addStatic(box, ToBt(TriggerPosition(i), Identity()),
                btCollisionObject::CF_STATIC_OBJECT | btCollisionObject::CF_NO_CONTACT_RESPONSE);
    }
    shapes.emplace_back(new btSphereShape(0.05f));
    ball.reset(Body(0.45f, shapes.back().get(), kBallStart));
    ball->setGravity(btVector3(0, -9.81f, 0));
    ball->setCcdMotionThreshold(0.025f);
    ball->setCcdSweptSphereRadius(0.045f);
    world.addRigidBody(ball.get(), 1, -1);
    shapes.emplace_back(new btCapsuleShape(0.04f, 1.92f));
    sweeper.reset(Body(0.0f, shapes.back().get(), SweeperTarget(0)));
    sweeper->setCollisionFlags(sweeper->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
    world.addRigidBody(sweeper.get(), 1, -1);
    sweeper->forceActivationState(DISABLE_DEACTIVATION);
    auto* head = new btBoxShape(btVector3(0.03f, 0.03f, 0.1f));
    head->setMargin(0.006f);
    shapes.emplace_back(head);
    mallet.reset(Body(1.3f, head, MalletTarget(0)));
    mallet->setCcdMotionThreshold(0.015f);
    mallet->setCcdSweptSphereRadius(0.027f);
    world.addRigidBody(mallet.get(), 1, -1);
  }
  ~RawScene() {
    for (auto* b : {ball.get(), sweeper.get(), mallet.get()}) world.removeRigidBody(b);
    for (auto& o : statics) world.removeCollisionObject(o.get());
  }

  void Step() {
    if (step % kCycle == 0) {
      ball->setWorldTransform(btTransform(btQuaternion::getIdentity(), ToBt(kBallStart)));
      ball->setInterpolationWorldTransform(ball->getWorldTransform());
      ball->setLinearVelocity(ToBt(kBallVelocity));
      ball->setAngularVelocity(ToBt(glm::cross(kUp, kBallVelocity) / 0.05f));
      ball->activate(true);
    }
    ++step;
    btTransform t = sweeper->getWorldTransform();
    t.setOrigin(ToBt(SweeperTarget(step)));
    sweeper->setWorldTransform(t);
    mallet->setLinearVelocity((ToBt(MalletTarget(step)) - mallet->getWorldTransform().getOrigin()) / kDt);
    mallet->setAngularVelocity(btVector3(0, 0, 0));
    mallet->activate(true);
    world.stepSimulation(kDt, 0, kDt);
    // What a caller reads back each step: the poses of the moving bodies.
    ballPose = ball->getWorldTransform();
    sweeperPose = sweeper->getWorldTransform();
    malletPose = mallet->getWorldTransform();
  }
};

template <class Scene>
double TimedStep(Scene& scene, long& allocationsOut) {
  const long before = long(engine::AllocationCount());
  const auto start = std::chrono::steady_clock::now();
  scene.Step();
  const auto end = std::chrono::steady_clock::now();
  allocationsOut += long(engine::AllocationCount()) - before;
  return std::chrono::duration<double, std::micro>(end - start).count();
}

void BM_StepLayerVersusRawBullet(benchmark::State& state) {
  Log::SetConsoleEnabled(false);
  LayerScene layer;
  RawScene raw;
  long ignored = 0;
  // Warm-up: Bullet's pools, pair cache and solver arrays grow to their high-water marks (and keep
  // that capacity); the motions repeat with a long common period, so this takes several cycles.
  for (int i = 0; i < 12 * kCycle; ++i) {
    TimedStep(layer, ignored);
    TimedStep(raw, ignored);
  }
  double layerMicros = 0.0, rawMicros = 0.0;
  long layerAllocations = 0, rawAllocations = 0;
  long n = 0;
  for (auto _ : state) {
    if (n % 2 == 0) {
      rawMicros += TimedStep(raw, rawAllocations);
      layerMicros += TimedStep(layer, layerAllocations);
    } else {
      layerMicros += TimedStep(layer, layerAllocations);
      rawMicros += TimedStep(raw, rawAllocations);
    }
    ++n;
  }
  state.counters["raw_us"] = rawMicros / double(n);
  state.counters["layer_us"] = layerMicros / double(n);
  state.counters["ratio"] = layerMicros / rawMicros;
  state.counters["layer_allocs_per_step"] = double(layerAllocations) / double(n);
  state.counters["raw_allocs_per_step"] = double(rawAllocations) / double(n);
  state.counters["contact_pairs"] = double(layer.physics->ContactPairCount());
}
BENCHMARK(BM_StepLayerVersusRawBullet)->Iterations(20 * kCycle)->Unit(benchmark::kMicrosecond);

// The goal's and the menu's queries on the same scene: a 2 m sphere on the ball's layer
// ignoring triggers, and a 50 m ray down on every layer (it hits the course).
void BM_Queries(benchmark::State& state) {
  Log::SetConsoleEnabled(false);
  LayerScene layer;
  long ignored = 0;
  for (int i = 0; i < 30; ++i) TimedStep(layer, ignored);
  std::vector<Collider*> found;
  found.reserve(16);
  long queryAllocations = 0, n = 0;
  for (auto _ : state) {
    const long before = long(engine::AllocationCount());
    benchmark::DoNotOptimize(
        layer.physics->OverlapSphere(Vec3(0.0f, 0.1f, -1.0f), 2.0f, found, LayerMask{1u << kBallLayer}, TriggerQuery::Ignore));
    RaycastHit hit;
    benchmark::DoNotOptimize(layer.physics->Raycast(Vec3(0.3f, 1.6f, 0.2f), Vec3(0, -1, 0), hit, 50.0f));
    queryAllocations += long(engine::AllocationCount()) - before;
    ++n;
  }
  state.counters["allocs_per_iteration"] = double(queryAllocations) / double(n);
  state.counters["overlaps"] = double(found.size());
}
BENCHMARK(BM_Queries)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // Before any Bullet object exists: Bullet frees with what it allocated with.
  btAlignedAllocSetCustom(&BulletAllocPlain, &BulletFree);
  btAlignedAllocSetCustomAligned(&BulletAlloc, &BulletFree);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
