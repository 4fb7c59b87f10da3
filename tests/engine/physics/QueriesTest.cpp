// Ray casts, single-collider rays, sphere overlaps and collider bounds.
#include <cmath>

#include "PhysicsFixture.h"

using namespace physics_test;

namespace {

// Layer numbers are kept beside their names because the tests build masks both ways: GetMask looks
// the name up, while LayerMask{1u << ball} sets the bit directly.
struct Queries : PhysicsFixture {
  int floor = 8, ball = 9;
  void SetUp() override {
    // The base SetUp must run first, as it enables physics and fills the physics pointer that the
    // tests use.
    PhysicsFixture::SetUp();
    world.GetLayers().SetName(floor, "Floor");
    world.GetLayers().SetName(ball, "Ball");
  }
  BoxCollider& BoxOn(int layer, Vec3 center, Vec3 size, const char* name) {
    BoxCollider& b = StaticBox(center, size, name);
    // The layer changes after the collider has been added, so queries must go by the object's
    // current layer.
    b.Object().SetLayer(layer);
    return b;
  }
};

}  // namespace

TEST_F(Queries, RaycastSeesOnlyTheLayersOfItsMask) {
  BoxOn(0, Vec3(0.0f, 2.0f, 0.0f), Vec3(1.0f, 0.1f, 1.0f), "shelf");
  BoxCollider& floorBox = BoxOn(floor, Vec3(0.0f, -0.05f, 0.0f), Vec3(4.0f, 0.1f, 4.0f), "floor");
  // With its top at y = 4.05 this box is the nearest to the ray's start, only 0.95 m away, so a
  // default mask that let layer 2 through would report it instead of the shelf.
  BoxOn(2, Vec3(0.0f, 4.0f, 0.0f), Vec3(1.0f, 0.1f, 1.0f), "ignored");  // "Ignore Raycast"
  const Vec3 head(0.0f, 5.0f, 0.0f), down(0.0f, -1.0f, 0.0f);

  RaycastHit hit;
  ASSERT_TRUE(physics->Raycast(head, down, hit, 50.0f, world.GetLayers().GetMask({"Floor"})));
  EXPECT_EQ(hit.Collider, &floorBox) << "the nearer shelf is on another layer";
  // The floor box is centred at -0.05 and 0.1 thick, which puts its top at y = 0, 5 m below the
  // start.
  EXPECT_NEAR(hit.Distance, 5.0f, 1e-5f);
  EXPECT_NEAR(hit.Point.y, 0.0f, 1e-5f);
  EXPECT_EQ(hit.Normal, Vec3(0.0f, 1.0f, 0.0f));
  // StaticBox adds a collider without a Rigidbody, so there is no body to report.
  EXPECT_EQ(hit.Rigidbody, nullptr);

  ASSERT_TRUE(physics->Raycast(head, down, hit));
  EXPECT_EQ(hit.Collider->Object().Name(), "shelf") << "by default every layer but Ignore Raycast";
  EXPECT_FALSE(physics->Raycast(head, down, hit, 50.0f, world.GetLayers().GetMask({"Ball"})));
  EXPECT_FALSE(physics->Raycast(head, down, hit, 2.8f)) << "the shelf's top is 2.95 m away";
  EXPECT_FALSE(physics->Raycast(head, Vec3(0.0f), hit)) << "no direction, no hit";
}

// The zone's top is at y = 1.5 and the ground's at 0, so from y = 3 the trigger is met first
// whenever it counts. Each hit therefore tells whether triggers were included.
TEST_F(Queries, TriggersAreSeenAsTheQuerySays) {
  BoxCollider& zone = StaticBox(Vec3(0.0f, 1.0f, 0.0f), Vec3(1.0f), "zone");
  zone.IsTrigger = true;
  StaticBox(Vec3(0.0f, -0.5f, 0.0f), Vec3(4.0f, 1.0f, 4.0f), "ground");
  RaycastHit hit;
  const Vec3 from(0.0f, 3.0f, 0.0f), down(0.0f, -1.0f, 0.0f);
  ASSERT_TRUE(physics->Raycast(from, down, hit, 10.0f, LayerMask::All(), TriggerQuery::Include));
  EXPECT_EQ(hit.Collider, &zone);
  ASSERT_TRUE(physics->Raycast(from, down, hit, 10.0f, LayerMask::All(), TriggerQuery::Ignore));
  EXPECT_EQ(hit.Collider->Object().Name(), "ground");
  // This world-wide setting decides for calls that pass no TriggerQuery, like the one below.
  physics->QueriesHitTriggers = false;
  ASSERT_TRUE(physics->Raycast(from, down, hit));
  EXPECT_EQ(hit.Collider->Object().Name(), "ground");
}

TEST_F(Queries, ARayHitsEachShapeWhereItsSurfaceIs) {
  // Shapes at x = 0, rays along +x from x = -2 at height y; expected entry distance.
  struct Case {
    const char* what;
    float y;
    float distance;
    Vec3 normal;
  };
  SceneObject& rotated = world.CreateObject("box");
  rotated.SetPosition(Vec3(0.0f, 0.0f, 0.0f));
  rotated.SetRotation(AngleAxis(45.0f, kUp));
  rotated.SetLocalScale(Vec3(2.0f, 1.0f, 1.0f));
  rotated.AddComponent<BoxCollider>().Size = Vec3(0.5f);  // 1 x 0.5 x 0.5 m after scale
  SceneObject& sphere = world.CreateObject("sphere");
  sphere.SetPosition(Vec3(0.0f, 3.0f, 0.0f));
  sphere.AddComponent<SphereCollider>().Radius = 0.25f;
  SceneObject& capsule = world.CreateObject("capsule");
  capsule.SetPosition(Vec3(0.0f, 6.0f, 0.0f));
  auto& cap = capsule.AddComponent<CapsuleCollider>();
  cap.Radius = 0.25f;
  // Height includes both round ends: 2 m puts the tip at x = -1, 1 m from the ray's start. If the
  // caps came on top of it, the distance would be 0.75.
  cap.Height = 2.0f;
  cap.Direction = CapsuleDirection::X;  // lying along the ray: its end cap is hit
  SceneObject& course = world.CreateObject("course");
  course.SetPosition(Vec3(0.0f, 9.0f, 0.0f));
  course.SetRotation(AngleAxis(-90.0f, Vec3(0, 0, 1)));  // the grid's up turned to -x
  // The grid is 1 m wide with 10 cells a side, so the ray meets it at its middle vertex, where
  // several triangles join, and must not slip between them.
  course.AddComponent<MeshCollider>().Mesh.Ptr = FlatGrid(10, 0.1f);

  const Case cases[] = {
      {"sphere", 3.0f, 1.75f, Vec3(-1, 0, 0)},
      {"capsule end", 6.0f, 1.0f, Vec3(-1, 0, 0)},  // Bullet's own convex cast is 5 mm short here
      {"mesh", 9.0f, 2.0f, Vec3(-1, 0, 0)},
  };
  for (const Case& c : cases) {
    RaycastHit hit;
    ASSERT_TRUE(physics->Raycast(Vec3(-2.0f, c.y, 0.0f), Vec3(1, 0, 0), hit, 10.0f)) << c.what;
    // Each shape stands at its own height, so y tells which one was hit. The exact comparison
    // works because both sides come from the same literal.
    EXPECT_EQ(hit.Collider->Object().Position().y, c.y) << c.what;
    EXPECT_NEAR(hit.Distance, c.distance, 1e-5f) << c.what;
    EXPECT_NEAR(glm::dot(hit.Normal, c.normal), 1.0f, 1e-5f) << c.what;
  }
  // The turned, scaled box (1 m along its x axis, 0.5 m along z, turned 45 degrees): along the
  // world x axis the ray crosses its thin z slab first, entering through the -z face.
  RaycastHit hit;
  ASSERT_TRUE(physics->Raycast(Vec3(-2.0f, 0.0f, 0.0f), Vec3(1, 0, 0), hit, 10.0f));
  const Vec3 localZ = rotated.Rotation() * kForward;
  // The face lies 0.25 m from the centre along its own normal, and the ray runs at 45 degrees to
  // that normal, so it enters 0.25 / cos 45 = 0.354 m before the centre, at a distance of 1.646.
  EXPECT_NEAR(hit.Distance, 2.0f - 0.25f * std::sqrt(2.0f), 1e-5f);
  EXPECT_NEAR(glm::dot(hit.Normal, -localZ), 1.0f, 1e-5f);
  // The hit point must lie on the -z face itself, half the 0.5 m depth from the centre.
  EXPECT_NEAR(glm::dot(hit.Point - rotated.Position(), localZ), -0.25f, 1e-5f);
}

TEST_F(Queries, ColliderRaycastTestsOneColliderAndNotFromInside) {
  BoxCollider& passing = StaticBox(Vec3(0.0f, 0.5f, 0.0f), Vec3(1.0f, 1.0f, 0.2f), "hoop");
  passing.IsTrigger = true;
  passing.Object().SetLayer(2);  // neither layers nor triggers matter here
  // This box spans z from -1.5 to 0.5, so it holds both the ray's start and the whole hoop. Asking
  // a single collider must leave it out of account.
  StaticBox(Vec3(0.0f, 0.5f, -0.5f), Vec3(2.0f), "in the way");
  RaycastHit hit;
  const Ray through{Vec3(0.0f, 0.5f, -1.0f), Vec3(0.0f, 0.0f, 1.0f)};
  ASSERT_TRUE(passing.Raycast(through, hit, 2.0f));
  EXPECT_EQ(hit.Collider, &passing);
  // The hoop is 0.2 thick, so its near face is at z = -0.1, 0.9 m from the start at z = -1.
  EXPECT_NEAR(hit.Distance, 0.9f, 1e-5f);
  EXPECT_EQ(hit.Normal, Vec3(0.0f, 0.0f, -1.0f));
  EXPECT_FALSE(passing.Raycast(through, hit, 0.85f)) << "too short";
  EXPECT_FALSE(passing.Raycast(Ray{Vec3(0.0f, 0.5f, 0.05f), Vec3(0.0f, 0.0f, 1.0f)}, hit, 2.0f))
      << "a ray starting inside the box does not hit it";
  // The same start inside the box, looking the other way: leaving through the near face is no hit
  // either.
  EXPECT_FALSE(passing.Raycast(Ray{Vec3(0.0f, 0.5f, 0.05f), Vec3(0.0f, 0.0f, -1.0f)}, hit, 2.0f));
  EXPECT_FALSE(passing.Raycast(Ray{Vec3(0.8f, 0.5f, -1.0f), Vec3(0.0f, 0.0f, 1.0f)}, hit, 2.0f)) << "beside it";
  EXPECT_FALSE(passing.Raycast(through, hit, 0.0f)) << "a ball that did not move cannot pass";

  // The same from inside a sphere and a capsule.
  SceneObject& o = world.CreateObject("round");
  o.SetPosition(Vec3(5.0f, 0.0f, 0.0f));
  auto& sphere = o.AddComponent<SphereCollider>();
  auto& capsule = o.AddComponent<CapsuleCollider>();
  EXPECT_FALSE(sphere.Raycast(Ray{Vec3(5.1f, 0.0f, 0.0f), Vec3(1, 0, 0)}, hit, 5.0f));
  // On the capsule's axis at 0.8 m, below its top at 1 m, so the ray starts inside and only
  // leaves.
  EXPECT_FALSE(capsule.Raycast(Ray{Vec3(5.0f, 0.8f, 0.0f), Vec3(0, 1, 0)}, hit, 5.0f));
  ASSERT_TRUE(capsule.Raycast(Ray{Vec3(5.0f, 3.0f, 0.0f), Vec3(0, -1, 0)}, hit, 5.0f));
  EXPECT_NEAR(hit.Distance, 2.0f, 1e-5f) << "the capsule's top is at 1 m";
}

TEST_F(Queries, OverlapSphereFindsBallsOnItsLayerAndReusesTheVector) {
  Rigidbody& first = Ball(Vec3(0.5f, 0.05f, 0.0f), 0.05f, nullptr, "first");
  Rigidbody& second = Ball(Vec3(-1.0f, 0.05f, 1.0f), 0.05f, nullptr, "second");
  Rigidbody& far = Ball(Vec3(5.0f, 0.05f, 0.0f), 0.05f, nullptr, "far");
  for (Rigidbody* b : {&first, &second, &far}) {
    b->UseGravity = false;
    b->Object().SetLayer(ball);
  }
  BoxCollider& pickup = StaticBox(Vec3(0.0f, 0.05f, 0.0f), Vec3(0.2f), "pickup");
  pickup.IsTrigger = true;
  pickup.Object().SetLayer(ball);
  StaticBox(Vec3(0.0f, -0.5f, 0.0f), Vec3(10.0f, 1.0f, 10.0f), "ground");
  // The second ball's centre is sqrt(2) m away: a sphere of sqrt(2) - 0.05 m just touches it.
  std::vector<Collider*> found;
  // Room for more colliders than the scene has, so filling the vector needs no reallocation, and a
  // changed data pointer would mean that the query had replaced the storage.
  found.reserve(16);
  const Collider* const* storage = found.data();
  const Vec3 centre(0.0f, 0.05f, 0.0f);
  // The radius is 1.3642 m plus 0.1 mm, a margin that keeps the touching case clear of rounding.
  // The pickup shares the layer and sits at the very centre, so only TriggerQuery::Ignore keeps
  // the count at 2.
  EXPECT_EQ(physics->OverlapSphere(centre, std::sqrt(2.0f) - 0.05f + 1e-4f, found, LayerMask{1u << ball}, TriggerQuery::Ignore),
            2u);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0]->Object().Name(), "first") << "in the order they joined";
  EXPECT_EQ(found[1]->Object().Name(), "second");
  EXPECT_EQ(found.data(), storage) << "the caller's storage is reused";

  // At 1 m the first ball is in reach, its near side being 0.45 m away, but the second, at 1.364
  // m, is not. The other result is the trigger.
  physics->OverlapSphere(centre, 1.0f, found, LayerMask{1u << ball}, TriggerQuery::Include);
  ASSERT_EQ(found.size(), 2u);
  // The pickup is at the centre of the query and still comes after the first ball, so the results
  // are not sorted by distance.
  EXPECT_EQ(found[1], &pickup);
  physics->OverlapSphere(centre, std::sqrt(2.0f) - 0.05f - 1e-3f, found, LayerMask{1u << ball}, TriggerQuery::Ignore);
  EXPECT_EQ(found.size(), 1u) << "just short of the second ball";
  // No collider here is on the floor layer, as the ground keeps its default one. The vector still
  // holds a ball from the last query, so this one must empty it.
  physics->OverlapSphere(centre, 1.0f, found, LayerMask{1u << floor}, TriggerQuery::Ignore);
  EXPECT_TRUE(found.empty());
}

TEST_F(Queries, NewCollidersAreFoundBeforeTheNextStep) {
  SceneObject& prefab = world.CreateStagedObject("goal");
  prefab.AddComponent<SphereCollider>().Radius = 0.5f;
  std::vector<Collider*> found;
  EXPECT_EQ(physics->OverlapSphere(Vec3(3.0f, 0.0f, 0.0f), 0.1f, found), 0u) << "templates take no part";
  // No Step follows, so the query itself has to take account of the collider just created.
  world.Instantiate(prefab, Vec3(3.0f, 0.0f, 0.0f), Identity());
  EXPECT_EQ(physics->OverlapSphere(Vec3(3.0f, 0.0f, 0.0f), 0.1f, found), 1u);
}

TEST_F(Queries, WorldBoundsFollowTheObject) {
  SceneObject& zone = world.CreateObject("cave");
  zone.SetPosition(Vec3(10.0f, 1.0f, 0.0f));
  zone.SetRotation(AngleAxis(90.0f, kUp));
  auto& box = zone.AddComponent<BoxCollider>();
  box.Center = Vec3(1.0f, 0.0f, 0.0f);
  box.Size = Vec3(4.0f, 2.0f, 1.0f);
  // The offset of 1 along local x becomes -1 along world z, and the size 4 x 2 x 1 becomes 1 x 2 x
  // 4. Along z the bounds thus run from -3 to 1, which takes in -2.5 and leaves out 1.5.
  const Bounds b = box.WorldBounds();
  // Turned a quarter about up: local x runs along world -z.
  EXPECT_NEAR(b.Center().x, 10.0f, 1e-5f);
  EXPECT_NEAR(b.Center().z, -1.0f, 1e-5f);
  EXPECT_NEAR(b.Size().x, 1.0f, 1e-5f);
  EXPECT_NEAR(b.Size().y, 2.0f, 1e-5f);
  EXPECT_NEAR(b.Size().z, 4.0f, 1e-5f);
  EXPECT_TRUE(b.Contains(Vec3(10.0f, 1.0f, -2.5f)));
  EXPECT_FALSE(b.Contains(Vec3(10.0f, 1.0f, 1.5f)));
}

TEST_F(Queries, ARayHitsACompoundPartAndNamesItsBody) {
  SceneObject& bodyObject = world.CreateObject("racket");
  bodyObject.SetPosition(Vec3(0.0f, 1.0f, 0.0f));
  Rigidbody& body = bodyObject.AddComponent<Rigidbody>();
  // Kinematic, so gravity does not move the racket during the Step below and the expected distance
  // holds.
  body.IsKinematic = true;
  SceneObject& head = world.CreateObject("head", &bodyObject);
  head.SetLocalPosition(Vec3(0.0f, -0.5f, 0.0f));
  auto& headBox = head.AddComponent<BoxCollider>();
  headBox.Size = Vec3(0.2f);
  SceneObject& grip = world.CreateObject("grip", &bodyObject);
  // The grip stays at the body's origin, y = 1, well above the ray at y = 0.5, so the hit has to
  // name the head's own collider and not just some part of the body.
  grip.AddComponent<SphereCollider>().Radius = 0.05f;
  Step();
  RaycastHit hit;
  ASSERT_TRUE(physics->Raycast(Vec3(-1.0f, 0.5f, 0.0f), Vec3(1, 0, 0), hit, 5.0f));
  EXPECT_EQ(hit.Collider, &headBox);
  // The body sits on the parent object, not on the head that carries the collider.
  EXPECT_EQ(hit.Rigidbody, &body);
  EXPECT_NEAR(hit.Distance, 0.9f, 1e-5f);
}
