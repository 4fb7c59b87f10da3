// Contact and trigger events: when they begin and end, who hears them, in which order.
#include <string>
#include <vector>

#include "PhysicsFixture.h"
#include "engine/physics/Collision.h"

using namespace physics_test;

namespace {

// Where the recorders write their events, shared through a global because a component has no link
// to the test. Null turns the writing off while the counters go on.
std::vector<std::string>* journal = nullptr;

// Counts the events its object hears and keeps the latest begin and stay for inspection. Stay
// events are counted but not written to the journal, as they would come with each step of contact
// and bury the order of the others.
class Recorder : public Component {
  CROQUET_COMPONENT(Recorder, "Recorder")

 public:
  int Begins = 0, Stays = 0, Ends = 0, Enters = 0, TriggerStays = 0, Exits = 0;
  Collision LastBegin;
  Collision LastStay;

  void OnCollisionBegin(const Collision& c) override {
    ++Begins;
    LastBegin = c;
    Note("begin", c.Collider);
  }
  void OnCollisionStay(const Collision& c) override {
    ++Stays;
    LastStay = c;
  }
  void OnCollisionEnd(const Collision& c) override {
    ++Ends;
    Note("end", c.Collider);
  }
  void OnTriggerEnter(Collider& other) override {
    ++Enters;
    Note("enter", &other);
  }
  void OnTriggerStay(Collider&) override { ++TriggerStays; }
  void OnTriggerExit(Collider& other) override {
    ++Exits;
    Note("exit", &other);
  }

 private:
  void Note(const char* what, Collider* other) {
    // An entry reads listener, event, other side, for example "ground end leaving". An event
    // without a collider gives "?".
    if (journal) journal->push_back(Object().Name() + " " + what + " " + (other ? other->Object().Name() : "?"));
  }
};

struct ContactEvents : PhysicsFixture {
  std::vector<std::string> log;
  void SetUp() override {
    PhysicsFixture::SetUp();
    journal = &log;
  }
  // The log is destroyed before anything the fixture inherits, so events sent while the inherited
  // world is torn down must find no journal.
  void TearDown() override { journal = nullptr; }

  Recorder& Listen(SceneObject& o) { return o.AddComponent<Recorder>(); }
  /// Steps until `done` holds, at most `limit` steps; returns the steps taken or -1.
  template <class Fn>
  int StepUntil(Fn&& done, int limit) {
    // The condition is tested after a step and not before the first, so success returns 1 to
    // limit. Callers compare with 0 to tell it from the -1 of a timeout.
    for (int i = 1; i <= limit; ++i) {
      Step();
      if (done()) return i;
    }
    return -1;
  }
};

}  // namespace

TEST_F(ContactEvents, ABallLandingBeginsOnceAndEndsWhenLifted) {
  Recorder& ground = Listen(Ground(Material(0.5f)).Object());
  Rigidbody& ball = Ball(Vec3(0.0f, 0.3f, 0.0f));
  Recorder& hears = Listen(ball.Object());

  ASSERT_GT(StepUntil([&] { return ground.Begins > 0; }, 90), 0);
  EXPECT_EQ(hears.Begins, 1);
  // A collision is told from the listener's point of view: Rigidbody is the other side's body. The
  // ground therefore sees the ball, and the ball sees null.
  EXPECT_EQ(ground.LastBegin.Rigidbody, &ball);
  EXPECT_EQ(hears.LastBegin.Rigidbody, nullptr) << "the ground is static";
  ASSERT_GT(hears.LastBegin.ContactCount, 0);
  // Both sides get the same contact with opposite normals, each pointing towards the listener.
  EXPECT_NEAR(hears.LastBegin.Contacts[0].Normal.y, 1.0f, 1e-3f) << "from the ground towards the ball";
  EXPECT_NEAR(ground.LastBegin.Contacts[0].Normal.y, -1.0f, 1e-3f);
  // The velocity is the other side's relative to the listener, so a ball falling onto ground at
  // rest hears a positive y.
  EXPECT_GT(hears.LastBegin.RelativeVelocity.y, 1.0f) << "the ground comes up at the falling ball";

  Step(30);
  EXPECT_EQ(ground.Begins, 1);
  EXPECT_EQ(ground.Ends, 0) << "a resting ball stays in contact";
  EXPECT_GT(ground.Stays, 10);
  EXPECT_GT(hears.LastStay.ContactCount, 0);

  // Moves the ball out of reach in one go. The end may still take a few steps, because a contact
  // is held briefly after the shapes separate.
  ball.SetPosition(Vec3(0.0f, 1.0f, 0.0f));
  const int steps = StepUntil([&] { return ground.Ends > 0; }, 30);
  EXPECT_GT(steps, 0);
  EXPECT_LE(steps, 4) << "the end comes within the hysteresis steps";
  EXPECT_EQ(hears.Ends, 1);
}

TEST_F(ContactEvents, ABallRollingAlongAMeshWallStaysInOneContact) {
  // Bullet drops and re-creates the points of a ball spinning past a wall's triangles, and the
  // gap hovers around the begin distance: without hysteresis this gives two to four begin/end
  // pairs within 3 s.
  Ground(Material(0.5f));
  auto wallMesh = FlatGrid(40, 0.05f);  // 2 m square, turned upright facing -x at x = 0.5
  // Swaps the axes so that the flat grid stands upright: a point at x = 0.2, z = -0.3 moves to
  // (0.5, 0.7, 0.2). The added 1 raises the wall.
  for (Vec3& p : wallMesh->Positions) p = Vec3(0.5f, p.z + 1.0f, p.x);
  MeshCollider& wall = MeshGround(wallMesh, Material(0.5f));
  Recorder& hears = Listen(wall.Object());
  for (float gap : {0.0005f, 0.001f}) {
    // The recorder sits on the wall and lives through both rounds, so its counters start again for
    // each gap.
    hears.Begins = hears.Ends = 0;
    // The surface of the ball starts exactly one gap away from the wall: for 0.0005 the centre is
    // at x = 0.4495. At 0.25 m/s it covers about 0.75 m in 3 s, from z = -0.8 to about -0.05, and
    // so stays beside the 2 m wall.
    Rigidbody& ball = Ball(Vec3(0.5f - 0.05f - gap, 0.05f, -0.8f), 0.05f, Material(0.5f, 0.0f, 0.005f));
    for (int i = 0; i < 3 * 90; ++i) {
      ball.SetAngularVelocity(Vec3(5.0f, 0.0f, 0.0f));  // rolls along the wall at 0.25 m/s
      Step();
    }
    EXPECT_EQ(hears.Begins, 1) << "gap " << gap;
    EXPECT_EQ(hears.Ends, 0) << "gap " << gap;
    world.Destroy(ball.Object());
    // This step lets the old ball leave, so that the end of its contact falls before the counters
    // are reset for the next round.
    Step();
  }
}

TEST_F(ContactEvents, ATriggerFiresOncePerEntry) {
  Ground(Material(0.5f));
  BoxCollider& zone = StaticBox(Vec3(0.0f, 0.1f, 0.0f), Vec3(0.5f, 0.2f, 2.0f), "zone");
  zone.IsTrigger = true;
  Recorder& trigger = Listen(zone.Object());
  Rigidbody& ball = Ball(Vec3(-1.0f, 0.05f, 0.0f), 0.05f, Material(0.5f));
  Recorder& hears = Listen(ball.Object());
  ball.UseGravity = true;
  // Lets the ball settle on the ground before it gets its speed.
  Step(5);
  ball.SetVelocity(Vec3(1.0f, 0.0f, 0.0f));
  // 20 rad/s at a radius of 0.05 m matches the 1 m/s above, so the ball rolls without slipping.
  // The zone reaches from x = -0.25 to 0.25, so the ball overlaps it for about 0.6 m or 54 steps,
  // well above the 20 stays asked for below.
  ball.SetAngularVelocity(Vec3(0.0f, 0.0f, -20.0f));
  Step(2 * 90);
  EXPECT_EQ(trigger.Enters, 1);
  EXPECT_EQ(trigger.Exits, 1);
  EXPECT_GT(trigger.TriggerStays, 20);
  EXPECT_EQ(hears.Enters, 1) << "the ball hears the trigger too";
  EXPECT_EQ(trigger.Begins + hears.Begins - 1, 0) << "a trigger makes no collision events (the ball's one is the ground)";

  // Velocity and spin are both reversed, so the ball rolls back through the zone without slipping.
  ball.SetVelocity(Vec3(-1.0f, 0.0f, 0.0f));
  ball.SetAngularVelocity(Vec3(0.0f, 0.0f, 20.0f));
  Step(2 * 90);
  EXPECT_EQ(trigger.Enters, 2) << "a new entry fires again";
  EXPECT_EQ(trigger.Exits, 2);
}

namespace {
// Deactivates its own object from inside the handler, so the trigger leaves while the events of
// that step are still being delivered.
class HidesOnEntry : public Component {
  CROQUET_COMPONENT(HidesOnEntry, "HidesOnEntry")
 public:
  void OnTriggerEnter(Collider&) override { Object().SetActive(false); }
};
}  // namespace

TEST_F(ContactEvents, APickupThatHidesOnEntryEndsTheBallsTriggerContact) {
  Ground(Material(0.5f));
  // The collider that joined earlier is told first, so both orders are tried. When the pickup
  // comes first it is already hidden before the ball has heard of the entry, yet the ball must get
  // one enter and one exit.
  for (bool pickupFirst : {true, false}) {
    Rigidbody* ball = nullptr;
    if (!pickupFirst) ball = &Ball(Vec3(-0.5f, 0.05f, 0.0f), 0.05f, Material(0.5f));
    BoxCollider& pickup = StaticBox(Vec3(0.0f, 0.1f, 0.0f), Vec3(0.2f), "pickup");
    pickup.IsTrigger = true;
    pickup.Object().AddComponent<HidesOnEntry>();
    if (pickupFirst) ball = &Ball(Vec3(-0.5f, 0.05f, 0.0f), 0.05f, Material(0.5f));
    Recorder& hears = Listen(ball->Object());
    ball->SetVelocity(Vec3(1.0f, 0.0f, 0.0f));
    Step(90);
    EXPECT_EQ(hears.Enters, 1) << (pickupFirst ? "pickup joined first" : "ball joined first");
    EXPECT_EQ(hears.Exits, 1) << (pickupFirst ? "pickup joined first" : "ball joined first");
    EXPECT_FALSE(pickup.Object().ActiveSelf());
    world.Destroy(ball->Object());
    Step();
  }
}

namespace {
// Casts a ray from inside an end event. The hit is not looked at: what matters is that a query can
// run while the colliders are being taken out and put back.
class QueriesOnEnd : public Component {
  CROQUET_COMPONENT(QueriesOnEnd, "QueriesOnEnd")
 public:
  int Ends = 0;
  void OnCollisionEnd(const Collision&) override {
    ++Ends;
    RaycastHit hit;
    GetWorld().Get<PhysicsWorld>()->Raycast(Vec3(0.0f, 1.0f, 0.0f), Vec3(0, -1, 0), hit);
  }
};
}  // namespace

TEST_F(ContactEvents, AQueryFromAHandlerWhileCollidersRejoinIsSafe) {
  BoxCollider& ground = Ground(Material(0.5f));
  auto& handler = ground.Object().AddComponent<QueriesOnEnd>();
  Recorder& zone = Listen(ground.Object());
  Rigidbody& ball = Ball(Vec3(0.0f, 0.05f, 0.0f));
  Step(5);
  ground.IsTrigger = true;  // re-joins at the next step, ending the ball's contact first
  Step(2);
  EXPECT_EQ(handler.Ends, 1);
  // The ground left and joined again, so the world must still count two colliders: the ball's and
  // one for the ground.
  EXPECT_EQ(physics->ColliderCount(), 2u);
  EXPECT_EQ(zone.Enters, 1) << "the ball now overlaps the trigger";
  EXPECT_LT(ball.Position().y, 0.05f) << "and falls through it";
  ground.SetEnabled(false);  // a collider that joined twice would leave a stale entry behind
  Step(2);
  EXPECT_EQ(physics->ColliderCount(), 1u);
  EXPECT_EQ(zone.Exits, 1);
}

TEST_F(ContactEvents, ContactsEndWhenOneSideLeaves) {
  // Each way of leaving gets a world of its own, so events from one cannot show up in the counts
  // of the next.
  enum class Leave { DeactivateObject, DestroyObject, DisableCollider, DestroyBody };
  for (Leave how : {Leave::DeactivateObject, Leave::DestroyObject, Leave::DisableCollider, Leave::DestroyBody}) {
    World w;
    EnablePhysics(w);
    SceneObject& groundObject = w.CreateObject("ground");
    groundObject.SetPosition(Vec3(0.0f, -0.5f, 0.0f));
    groundObject.AddComponent<BoxCollider>().Size = Vec3(10.0f, 1.0f, 10.0f);
    Recorder& ground = groundObject.AddComponent<Recorder>();
    SceneObject& ballObject = w.CreateObject("ball");
    ballObject.SetPosition(Vec3(0.0f, 0.05f, 0.0f));
    Rigidbody& body = ballObject.AddComponent<Rigidbody>();
    SphereCollider& sphere = ballObject.AddComponent<SphereCollider>();
    sphere.Radius = 0.05f;
    // The ground's top is at y = -0.5 + 0.5 = 0 and the ball's centre at its radius, 0.05, so the
    // two touch from the start and there is one begin to build on.
    for (int i = 0; i < 10; ++i) w.RunFrame(1.0 / 90.0);
    ASSERT_EQ(ground.Begins, 1);

    switch (how) {
      case Leave::DeactivateObject: ballObject.SetActive(false); break;
      case Leave::DestroyObject: w.Destroy(ballObject); break;
      case Leave::DisableCollider: sphere.SetEnabled(false); break;
      case Leave::DestroyBody: w.Destroy(body); break;
    }
    w.RunFrame(1.0 / 90.0);  // destruction takes effect at the end of this frame
    // One frame must be enough here. A side that leaves ends the contact at once, without the
    // extra steps granted to shapes that merely move apart.
    EXPECT_EQ(ground.Ends, 1) << "leaving " << int(how);
    for (int i = 0; i < 10; ++i) w.RunFrame(1.0 / 90.0);
    EXPECT_EQ(ground.Ends, 1) << "leaving " << int(how) << ": one end only";
    // A body destroyed alone leaves its collider static: resting on the ground, it makes no pair.
    EXPECT_EQ(ground.Begins, 1) << "leaving " << int(how);
  }
}

TEST_F(ContactEvents, ACompoundBodyHearsOnItsOwnObjectAndThePartsObject) {
  Recorder& ground = Listen(Ground(Material(0.5f)).Object());
  SceneObject& bodyObject = world.CreateObject("mallet");
  bodyObject.SetPosition(Vec3(0.0f, 0.5f, 0.0f));
  Rigidbody& body = bodyObject.AddComponent<Rigidbody>();
  Recorder& bodyHears = Listen(bodyObject);
  SceneObject& head = world.CreateObject("head", &bodyObject);
  // The head's centre is at y = 0.5 - 0.2 = 0.3 and the shaft's at 0.8, so the head reaches the
  // ground first. The child objects have no body of their own; their colliders belong to the
  // parent's.
  head.SetLocalPosition(Vec3(0.0f, -0.2f, 0.0f));
  BoxCollider& headBox = head.AddComponent<BoxCollider>();
  headBox.Size = Vec3(0.2f, 0.06f, 0.06f);
  Recorder& headHears = Listen(head);
  SceneObject& shaft = world.CreateObject("shaft", &bodyObject);
  shaft.SetLocalPosition(Vec3(0.0f, 0.3f, 0.0f));
  shaft.AddComponent<CapsuleCollider>().Radius = 0.02f;
  shaft.GetComponent<CapsuleCollider>()->Height = 0.6f;

  ASSERT_GT(StepUntil([&] { return ground.Begins > 0; }, 90), 0);
  EXPECT_EQ(ground.LastBegin.Collider, &headBox) << "the part that touches";
  EXPECT_EQ(ground.LastBegin.Rigidbody, &body);
  EXPECT_EQ(headHears.Begins, 1);
  EXPECT_EQ(bodyHears.Begins, 1);
  // The event on the body's object names the part that was hit, which its listener could not tell
  // otherwise.
  EXPECT_EQ(bodyHears.LastBegin.ThisCollider, &headBox);
  ASSERT_EQ(body.ColliderCount(), 2u);
}

TEST_F(ContactEvents, KinematicBodiesMeetStaticCollidersUnlessTheLayersSayNo) {
  world.GetLayers().SetName(9, "Racket");
  for (bool collide : {true, false}) {
    World w;
    w.GetLayers().SetName(9, "Racket");
    PhysicsWorld& p = EnablePhysics(w);
    // Each round has a new world, so this setting does not carry over. The layer is looked up by
    // name, which is why w names layer 9 first.
    if (!collide) {
      EXPECT_TRUE(p.SetLayerCollision("Racket", "Default", false));
    }
    SceneObject& groundObject = w.CreateObject("ground");
    groundObject.SetPosition(Vec3(0.0f, -0.5f, 0.0f));
    groundObject.AddComponent<BoxCollider>().Size = Vec3(10.0f, 1.0f, 10.0f);
    Recorder& ground = groundObject.AddComponent<Recorder>();
    SceneObject& racket = w.CreateObject("racket");
    racket.SetLayer(9);
    racket.SetPosition(Vec3(0.0f, 0.5f, 0.0f));
    racket.AddComponent<Rigidbody>().IsKinematic = true;
    racket.AddComponent<BoxCollider>().Size = Vec3(0.1f);
    Recorder& hears = racket.AddComponent<Recorder>();
    w.RunFrame(1.0 / 90.0);
    // The box is 0.1 m high, so at y = 0.04 its underside is at -0.01, one centimetre inside the
    // ground. The body is kinematic and goes there regardless, so whether events come depends on
    // the layers alone.
    racket.GetComponent<Rigidbody>()->MovePosition(Vec3(0.0f, 0.04f, 0.0f));
    for (int i = 0; i < 5; ++i) w.RunFrame(1.0 / 90.0);
    EXPECT_EQ(ground.Begins, collide ? 1 : 0) << (collide ? "layers collide" : "layers ignore each other");
    EXPECT_EQ(hears.Begins, collide ? 1 : 0);
  }
}

TEST_F(ContactEvents, ATriggerCarriedByAMovingBodyReportsItsBody) {
  Recorder& post = Listen(StaticBox(Vec3(1.0f, 0.5f, 0.0f), Vec3(0.05f, 1.0f, 0.05f), "post").Object());
  SceneObject& bodyObject = world.CreateObject("sound body");
  bodyObject.SetPosition(Vec3(0.0f, 0.5f, 0.0f));
  Rigidbody& body = bodyObject.AddComponent<Rigidbody>();
  body.IsKinematic = true;
  Recorder& bodyHears = Listen(bodyObject);
  SceneObject& head = world.CreateObject("head", &bodyObject);
  auto& sensor = head.AddComponent<SphereCollider>();
  sensor.Radius = 0.1f;
  sensor.IsTrigger = true;
  Step();
  EXPECT_EQ(sensor.AttachedRigidbody(), &body);
  // Advances 2 cm a step and stops at the first entry. The post's near face is at 1 - 0.025 =
  // 0.975, so a sphere of radius 0.1 gets there at x = 0.875, around step 44 of the 60 allowed.
  // The tolerance of 0.05 below is two and a half such steps.
  for (int i = 1; i <= 60 && post.Enters == 0; ++i) {
    body.MovePosition(Vec3(0.02f * float(i), 0.5f, 0.0f));
    Step();
  }
  ASSERT_EQ(post.Enters, 1);
  EXPECT_EQ(bodyHears.Enters, 1) << "the body's object hears its trigger";
  EXPECT_NEAR(body.Position().x, 1.0f - 0.025f - 0.1f, 0.05f) << "entered when the sphere reached the post";
}

TEST_F(ContactEvents, OneStepDeliversEndsBeforeBeginsAndTheEarlierColliderFirst) {
  World w;
  PhysicsWorldDesc desc;
  // Ends the contact in the step in which the shapes separate. With a longer hold the end would
  // fall into a later step than the begin it is compared with.
  desc.ContactEndSteps = 1;
  EnablePhysics(w, desc);
  std::vector<std::string> order;
  journal = &order;
  SceneObject& groundObject = w.CreateObject("ground");
  groundObject.SetPosition(Vec3(0.0f, -0.5f, 0.0f));
  groundObject.AddComponent<BoxCollider>().Size = Vec3(10.0f, 1.0f, 10.0f);
  groundObject.AddComponent<Recorder>();
  // Adds a ball that records its events. The ground was made before the balls, so its collider is
  // the earlier one in each pair.
  auto ball = [&](const char* name, Vec3 at) -> Rigidbody& {
    SceneObject& o = w.CreateObject(name);
    o.SetPosition(at);
    auto& rb = o.AddComponent<Rigidbody>();
    o.AddComponent<SphereCollider>().Radius = 0.05f;
    o.AddComponent<Recorder>();
    return rb;
  };
  Rigidbody& leaving = ball("leaving", Vec3(0.0f, 0.05f, 0.0f));
  Rigidbody& arriving = ball("arriving", Vec3(1.0f, 2.0f, 0.0f));
  // Without gravity this ball hangs at 2 m and touches nothing until it is moved.
  arriving.UseGravity = false;
  for (int i = 0; i < 5; ++i) w.RunFrame(1.0 / 90.0);
  // Drops the begin events of the ball that was resting on the ground, so the journal holds the
  // one frame under test.
  order.clear();
  leaving.SetPosition(Vec3(0.0f, 2.0f, 0.0f));
  leaving.UseGravity = false;
  arriving.SetPosition(Vec3(1.0f, 0.05f, 0.0f));
  w.RunFrame(1.0 / 90.0);
  // Ends come before begins, and within a pair the ground hears first because it joined before the
  // balls.
  const std::vector<std::string> expected = {"ground end leaving", "leaving end ground", "ground begin arriving",
                                             "arriving begin ground"};
  EXPECT_EQ(order, expected);
  // The local vector is destroyed before w, as it was declared later. Pointing back at the
  // fixture's log keeps the recorders in w from writing to it while that world is torn down.
  journal = &log;
}
