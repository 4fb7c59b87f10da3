// Every course template loads through the game's loader and holds a playable course: a path of a
// start stick, hoops and an end stick; spawns on the lawn; clear lines of play between the parts;
// surface effects where they act; a sound on every surface a ball meets; scenery that the
// instanced drawing can draw; and, across the set, unique IDs, reachable star requirements and one
// cave place.
#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "audio/Sound.h"
#include "audio/SoundPool.h"
#include "course/BonusPoints.h"
#include "course/Goal.h"
#include "course/Level_Path.h"
#include "course/Preview.h"
#include "course/Stick.h"
#include "engine/physics/BoxCollider.h"
#include "engine/physics/Collider.h"
#include "engine/render/MeshFilter.h"
#include "engine/render/MeshRenderer.h"
#include "engine/xr/Teleportation.h"
#include "player/AreaEffect.h"
#include "player/TerrainBallFriction.h"
#include "presentation/Instancing.h"
#include "tests/courses/CourseWorld.h"

using courses::CourseWorld;
using engine::Vec3;

namespace {

// The parameter is the course number. Each test gets a fixture and world of its own, and a failed
// load in SetUp keeps the test body from running. L() and Path() dereference without a check, so
// Path() may be used only where the level has a path.
struct EveryCourse : testing::TestWithParam<int> {
  CourseWorld cw;
  void SetUp() override { ASSERT_TRUE(cw.Load(GetParam())) << cw.error; }
  Level::Level& L() { return *cw.level; }
  Level::Level_Path& Path() { return *L().LevelPath.Get(); }
};

// Drops the height, so that directions and distances on sloping ground are compared in plan.
Vec3 Flat(Vec3 v) { return {v.x, 0.0f, v.z}; }

/// The playing direction of a hoop: its local -z.
Vec3 PlayDirection(const Level::Goal& g) { return glm::normalize(Flat(-g.Object().Forward())); }

// Walks up the parents starting with `o` itself, so an object also counts as below itself.
bool IsBelow(const engine::SceneObject& o, const engine::SceneObject& root) {
  for (const engine::SceneObject* p = &o; p; p = p->Parent())
    if (p == &root) return true;
  return false;
}

}  // namespace

TEST_P(EveryCourse, HoldsAPathOfStartStickHoopsAndEndStick) {
  EXPECT_FALSE(L().ID.empty());
  // These must be ASSERTs: Path() and the lines after it dereference what is checked here.
  ASSERT_TRUE(L().LevelPath) << "the course has no path";
  ASSERT_TRUE(Path().StartStick) << "no start stick";
  ASSERT_TRUE(Path().EndStick) << "no end stick";
  const auto& goals = Path().Goals;
  EXPECT_GE(goals.size(), 2u);
  EXPECT_LE(goals.size(), 7u);
  std::set<const Level::Goal*> seen;
  for (size_t i = 0; i < goals.size(); ++i) {
    SCOPED_TRACE("hoop " + std::to_string(i + 1));
    const Level::Goal* g = goals[i].Get();
    ASSERT_NE(g, nullptr) << "an empty place in the hoop list";
    EXPECT_TRUE(seen.insert(g).second) << "a hoop listed twice";
    EXPECT_TRUE(IsBelow(g->Object(), L().Object()));
    EXPECT_EQ(g->Object().Tag(), "Goal");
    const auto* box = dynamic_cast<const engine::BoxCollider*>(g->PassingCollider.Get());
    ASSERT_NE(box, nullptr) << "the passing collider is not a box";
    EXPECT_EQ(&box->Object(), &g->Object()) << "the passing box must sit on the hoop's own object";
    EXPECT_TRUE(box->IsTrigger) << "a solid passing box would stop the ball";
  }
  EXPECT_TRUE(L().BallSpawn) << "no BallSpawn";
  EXPECT_TRUE(L().SpawnTransform) << "no SpawnTransform";
  EXPECT_GT(L().TimeForGold, 0.0f);
  // Strictly rising limits: a faster round earns the better star, and with gold above zero the
  // other two are positive as well.
  EXPECT_LT(L().TimeForGold, L().TimeForSilver);
  EXPECT_LT(L().TimeForSilver, L().TimeForBronze);
  EXPECT_GT(L().CoinMultiplier, 0.0f);
}

// Compares two sets: the pickups found under the course and those in the level's list. Each one
// found must be listed, and equal sizes at the end then mean that the list holds nothing from
// outside the course.
TEST_P(EveryCourse, PickupsAreListedTriggers) {
  std::vector<Level::BonusPoints*> below;
  L().Object().GetComponentsInChildren(below, true);
  EXPECT_FALSE(below.empty()) << "every course has something to pick up";
  std::set<const Level::BonusPoints*> listed;
  for (const auto& ref : L().BonusPoints) listed.insert(ref.Get());
  EXPECT_EQ(listed.count(nullptr), 0u) << "an empty place in the pickup list";
  for (const Level::BonusPoints* p : below) {
    SCOPED_TRACE(p->Object().Name());
    EXPECT_TRUE(listed.count(p)) << "a pickup missing from the level's list";
    EXPECT_GT(p->Points, 0);
    const auto* c = p->GetComponent<engine::Collider>();
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->IsTrigger) << "the ball must roll through a pickup";
  }
  EXPECT_EQ(listed.size(), below.size());
}

TEST_P(EveryCourse, PreviewFloatsAboveTheCourseWithoutColliders) {
  ASSERT_TRUE(L().LevelPreview) << "no preview";
  engine::SceneObject& preview = L().LevelPreview->Object();
  EXPECT_TRUE(IsBelow(preview, L().Object()));
  // Between 1.2 and 1.6 m up.
  EXPECT_NEAR(preview.Position().y, 1.4f, 0.2f);
  std::vector<engine::Collider*> colliders;
  preview.GetComponentsInChildren(colliders, true);
  EXPECT_TRUE(colliders.empty()) << "the miniature would stop balls and teleports";
  std::vector<engine::MeshRenderer*> models;
  preview.GetComponentsInChildren(models, true);
  EXPECT_GT(models.size(), 5u) << "the miniature shows the course";
}

// Follows the first stroke: the ball rests on flat lawn within 0.5 m of the start stick, and the
// player stands behind the ball and to one side of it, facing along that stroke.
TEST_P(EveryCourse, BallAndPlayerStartOnTheLawnFacingTheStartStick) {
  const Vec3 ball = L().BallSpawn->Position();
  engine::RaycastHit hit;
  ASSERT_TRUE(cw.GroundBelow(ball, hit)) << "no PortableTarget ground under the ball spawn";
  EXPECT_NEAR(ball.y - hit.Point.y, 0.05f, 0.01f) << "the ball rests on the lawn";
  EXPECT_GT(hit.Normal.y, 0.999f) << "the ball starts on flat ground";

  const Vec3 stick = Path().StartStick->Object().Position();
  const Vec3 toStick = Flat(stick - ball);
  EXPECT_LT(glm::length(toStick), 0.5f) << "the first stroke reaches the start stick";

  engine::SceneObject& player = *L().SpawnTransform.Get();
  // Looks down from 1 m above the spawn, so that a spawn level with the lawn still has the ground
  // beneath the starting point.
  ASSERT_TRUE(cw.GroundBelow(player.Position() + Vec3(0, 1, 0), hit)) << "the player spawn is not above ground";
  EXPECT_NE(hit.Collider->Object().GetComponentInParent<engine::TeleportationArea>(), nullptr)
      << "the player cannot teleport onto the lawn";
  const Vec3 forward = glm::normalize(Flat(player.Forward()));
  // Both vectors have length one, so their dot product is the cosine of the angle between them;
  // above cos 20° (about 0.94) means less than 20° apart.
  EXPECT_GT(glm::dot(forward, glm::normalize(toStick)), std::cos(glm::radians(20.0f)))
      << "the player faces along the first line of play";
  const Vec3 offset = Flat(ball - player.Position());
  const float ahead = glm::dot(offset, forward);
  // The flat cross product gives the distance of the ball from the player's line of sight, and abs
  // allows either side. Facing (0, 0, 1) with the ball at offset (0.6, 0, 0.8), `ahead` is 0.8 and
  // `side` is 0.6, both within the limits.
  const float side = std::abs(offset.x * forward.z - offset.z * forward.x);
  EXPECT_GE(ahead, 0.5f);
  EXPECT_LE(ahead, 1.0f);
  EXPECT_GE(side, 0.5f);
  EXPECT_LE(side, 1.0f);
}

// The bot and the player play straight lines: from the ball to the start stick, from there to a
// point 0.6 m in front of the first hoop, through it to 0.6 m behind, on to the next hoop and
// finally to the end stick. A ball-sized sphere following the ground along each line must meet
// nothing but the lawn; after a jump pad the ball flies, so the rest of that line is not checked.
TEST_P(EveryCourse, LinesOfPlayAreClear) {
  // Legs end 0.09 m, two ball radii, from a stick's position, so that the stick being aimed at is
  // not taken for an obstacle in its own line.
  constexpr float kApproach = 0.6f, kStickGap = 0.09f, kRadius = 0.045f;
  struct Leg {
    std::string name;
    Vec3 from, to;
  };
  std::vector<Leg> legs;
  // Moves both ends towards each other along the flat direction and leaves their heights alone.
  // The points must differ in plan, as a zero vector has no direction. From z = 0 to z = 2 with
  // 0.09 and 0, the leg runs from 0.09 to 2.
  auto shorten = [&](Vec3 from, Vec3 to, float atStart, float atEnd) {
    const Vec3 d = glm::normalize(Flat(to - from));
    return std::pair<Vec3, Vec3>{from + d * atStart, to - d * atEnd};
  };
  Vec3 at = Path().StartStick->Object().Position();
  auto [a, b] = shorten(L().BallSpawn->Position(), at, 0.0f, kStickGap);
  legs.push_back({"ball spawn to start stick", a, b});
  // Only the first leg to a hoop starts at a stick. Later ones start from the open point behind
  // the previous hoop, so the gap drops to zero after the first round.
  float gap = kStickGap;
  for (size_t i = 0; i < Path().Goals.size(); ++i) {
    const Level::Goal& g = *Path().Goals[i].Get();
    const Vec3 c = g.Object().Position(), d = PlayDirection(g);
    const std::string n = "hoop " + std::to_string(i + 1);
    auto [p, q] = shorten(at, c - d * kApproach, gap, 0.0f);
    legs.push_back({"to " + n, p, q});
    // A hoop at z = 3 played towards +z gives a leg from 2.4 to 3.6, and the next leg goes on from
    // 3.6.
    legs.push_back({"through " + n, c - d * kApproach, c + d * kApproach});
    at = c + d * kApproach;
    gap = 0.0f;
  }
  auto [p, q] = shorten(at, Path().EndStick->Object().Position(), 0.0f, kStickGap);
  legs.push_back({"to the end stick", p, q});

  // Everything except the ground, balls and the ignored layer. The ground has to be left out
  // because the sphere follows it closely.
  const engine::LayerMask obstacles{~cw.Mask({"PortableTarget", "Ball", "Ignore Raycast"}).Bits};
  std::vector<engine::Collider*> found;
  for (const Leg& leg : legs) {
    const float length = glm::length(Flat(leg.to - leg.from));
    // Samples lie about 2 cm apart, closer than the ball's radius, so the spheres overlap and
    // nothing slips between them. A 1 m leg has 50 intervals and 51 samples; a very short one
    // still has its start, middle and end.
    const int samples = std::max(2, static_cast<int>(length / 0.02f));
    for (int s = 0; s <= samples; ++s) {
      const Vec3 flat = glm::mix(leg.from, leg.to, static_cast<float>(s) / samples);
      engine::RaycastHit ground;
      // Tries from 3 m up and, if no ground is found, again from 1 m. The height comes from the
      // hit and not from the leg, so the line follows slopes.
      ASSERT_TRUE(cw.GroundBelow({flat.x, 3.0f, flat.z}, ground) || cw.GroundBelow({flat.x, 1.0f, flat.z}, ground))
          << leg.name << ": the line leaves the lawn at " << flat.x << ", " << flat.z;
      // The sphere's lowest point hangs 12 mm above the lawn, so edges lower than that do not
      // count as obstacles on level ground.
      const Vec3 centre = ground.Point + Vec3(0.0f, kRadius + 0.012f, 0.0f);
      bool jumped = false;
      // A narrow probe at the ball's centre, with triggers included because a jump pad is one. The
      // result is reduced to a flag before `found` is used again for the obstacles.
      cw.Physics().OverlapSphere(centre, 0.01f, found, engine::LayerMask::All(), engine::TriggerQuery::Include);
      for (engine::Collider* c : found)
        if (const auto* e = c->GetComponent<AreaEffect>(); e && c->IsTrigger && e->EffectType == AreaEffect::eEffectType::Jump)
          jumped = true;
      // Gives up the rest of this leg only; the next leg is checked from its own start.
      if (jumped) break;
      // Triggers are ignored here, since the ball is meant to roll through passing boxes and
      // pickups.
      cw.Physics().OverlapSphere(centre, kRadius, found, obstacles, engine::TriggerQuery::Ignore);
      ASSERT_TRUE(found.empty()) << leg.name << ": '" << found.front()->Object().Name() << "' stands in the line at " << centre.x
                                 << ", " << centre.z;
    }
  }
}

// A course without zones passes the first loop. The second one looks at the solid ground colliders
// and asks for slope friction on each that is tilted by more than half a degree.
TEST_P(EveryCourse, SurfaceEffectsSitWhereTheyAct) {
  std::vector<AreaEffect*> zones;
  L().Object().GetComponentsInChildren(zones, true);
  for (const AreaEffect* z : zones) {
    SCOPED_TRACE(z->Object().Name());
    const auto* c = z->GetComponent<engine::Collider>();
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->IsTrigger) << "a zone acts on balls inside its trigger";
  }
  // Sloped lawn lets a resting ball creep downhill unless it carries the slope friction.
  std::vector<engine::Collider*> colliders;
  L().Object().GetComponentsInChildren(colliders, true);
  const int ground = cw.world->GetLayers().NameToLayer("PortableTarget");
  for (const engine::Collider* c : colliders) {
    if (c->Object().Layer() != ground || c->IsTrigger) continue;
    // The y of the unit up vector is the cosine of the tilt: 0.9962 gives about 5°. Rounding can
    // push it just over 1, where acos gives NaN; the comparison below would then be false and skip
    // the check, hence the clamp.
    const float tilt = glm::degrees(std::acos(std::clamp(c->Object().Up().y, -1.0f, 1.0f)));
    if (tilt > 0.5f) {
      EXPECT_NE(c->GetComponent<TerrainBallFriction>(), nullptr) << c->Object().Name() << " is tilted " << tilt;
    }
  }
}

// A ball on the ground plays the ground's rolling sound; against a border or an obstacle it
// knocks. A pool counts only on the collider's own object (static colliders have no body).
TEST_P(EveryCourse, GroundRollsAndBordersAndObstaclesKnockUnderABall) {
  std::vector<engine::Collider*> colliders;
  L().Object().GetComponentsInChildren(colliders, true);
  const int ground = cw.world->GetLayers().NameToLayer("PortableTarget");
  const int course = cw.world->GetLayers().NameToLayer("Course");
  int grounds = 0, solids = 0;
  for (const engine::Collider* c : colliders) {
    const engine::SceneObject& o = c->Object();
    // Triggers are left out because a ball passes through them, and other layers because the sound
    // rule covers only ground and course pieces.
    if (c->IsTrigger || (o.Layer() != ground && o.Layer() != course)) continue;
    SCOPED_TRACE(o.Name());
    const auto* pool = o.GetComponent<Sounds::SoundPool>();
    ASSERT_NE(pool, nullptr) << "a ball meets it without a sound";
    if (o.Layer() == ground) {
      ++grounds;
      // An ASSERT, as the next line reads the sound's object.
      ASSERT_TRUE(pool->MoveSound) << "the ball rolls over it in silence";
      EXPECT_EQ(pool->MoveSound->Object().Name(), "GrassRollingSound");
      EXPECT_FALSE(pool->HitSound) << "a ball crossing from one lawn box to the next would click";
    } else {
      ++solids;
      EXPECT_TRUE(pool->HitSound) << "the ball hits it in silence";
      EXPECT_FALSE(pool->MoveSound);
    }
  }
  // Without these lower limits, a course whose colliders sit on the wrong layers would pass with
  // nothing checked.
  EXPECT_GE(grounds, 2) << "a lawn and the meadow";
  EXPECT_GE(solids, 4) << "the borders";
}

TEST_P(EveryCourse, SceneryIsDrawableByInstancing) {
  std::vector<Instancing*> scenery;
  L().Object().GetComponentsInChildren(scenery, true);
  std::map<std::string, int> groups;
  for (const Instancing* i : scenery) {
    // Only the number of different keys is used below, not how many copies each group has.
    ++groups[i->GroupKey];
    const engine::SceneObject& o = i->Object();
    EXPECT_NE(o.GetComponent<engine::MeshFilter>(), nullptr) << o.Name();
    EXPECT_NE(o.GetComponent<engine::MeshRenderer>(), nullptr) << o.Name();
    std::vector<engine::Collider*> colliders;
    o.GetComponentsInChildren(colliders, true);
    EXPECT_TRUE(colliders.empty()) << o.Name() << ": copies of a group are hidden, their colliders with them";
  }
  EXPECT_GE(groups.size(), 5u) << "grass, flowers, stones, bushes, fences...";
}

// Runs every EveryCourse test above once for each course number.
INSTANTIATE_TEST_SUITE_P(Courses, EveryCourse, testing::ValuesIn(courses::CourseNumbers()), courses::CourseName);

// Across the set -----------------------------------------------------------------------------

namespace {

// A loaded course template, not an instance of it. The pointers own nothing, so the session that
// loaded the templates must outlive them; `level` is null if the root has no Level component.
struct Loaded {
  int number;
  const engine::SceneObject* root;
  const Level::Level* level;
};

// Loads the templates into one world in the order of CourseNumbers. One that fails is reported and
// left out, so the result can be shorter than the set.
std::vector<Loaded> LoadAll(engine::World& world) {
  std::vector<Loaded> all;
  for (int n : courses::CourseNumbers()) {
    auto t = engine::LoadTemplate(world, courses::CoursePath(n));
    EXPECT_TRUE(t) << t.ErrorMessage();
    if (!t) continue;
    all.push_back({n, t.Value(), t.Value()->GetComponent<Level::Level>()});
  }
  return all;
}

}  // namespace

TEST(CourseSet, IdsAreUniqueAndStarsNeededRiseWithinReach) {
  CourseWorld cw;
  ASSERT_TRUE(cw.session.Start());
  auto all = LoadAll(cw.session.World());
  // Has to stop the test on a mismatch: the checks at the end index the first two entries.
  ASSERT_EQ(all.size(), static_cast<size_t>(courses::kCourseCount));
  std::set<std::string> ids;
  int previous = 0;
  for (const Loaded& c : all) {
    SCOPED_TRACE("course " + std::to_string(c.number));
    ASSERT_NE(c.level, nullptr);
    EXPECT_TRUE(ids.insert(c.level->ID).second) << "ID " << c.level->ID << " is taken (stars and leaderboards go by it)";
    // Each course before this one gives at most three stars.
    EXPECT_LE(c.level->MinStars, 3 * (c.number - 1));
    // Relies on the courses coming in playing order. Starting from 0, it also rules out negative
    // values.
    EXPECT_GE(c.level->MinStars, previous) << "a later course never asks for fewer stars";
    previous = c.level->MinStars;
  }
  EXPECT_EQ(all[0].level->MinStars, 0) << "the tutorial is open from the start";
  // The limit in the loop would still allow 3 stars for a course numbered 2, so this one is
  // checked on its own.
  EXPECT_EQ(all[1].level->MinStars, 0);
}

// Instancing keeps its groups for the whole run and draws each from the first copy made: a group
// shared by two courses would be drawn only with the course that was loaded first.
TEST(CourseSet, NoSceneryGroupIsSharedBetweenCourses) {
  CourseWorld cw;
  ASSERT_TRUE(cw.session.Start());
  std::map<std::string, int> owner;
  for (const Loaded& c : LoadAll(cw.session.World())) {
    std::vector<Instancing*> scenery;
    c.root->GetComponentsInChildren(scenery, true);
    for (const Instancing* i : scenery) {
      // Scenery without a key goes by its object's name, so equal names in two courses clash just
      // as equal keys do.
      const std::string key = i->GroupKey.empty() ? i->Object().Name() : i->GroupKey;
      // emplace keeps the first owner of a key. A key repeated within one course finds its own
      // number and passes; one first seen in course 1 and again in course 3 finds 1 and fails.
      auto [it, fresh] = owner.emplace(key, c.number);
      EXPECT_TRUE(fresh || it->second == c.number) << key << " is used by courses " << it->second << " and " << c.number;
    }
  }
}

// The game scene has one cave ambience zone, and every course is played at the same place. The
// courses with a cave put it inside the same box, and no other course has ground there, so the
// zone sounds only where a cave stands.
TEST(CourseSet, TheCaveZoneCoversTheGrottoAndNoOtherCourse) {
  struct Box {
    Vec3 min, max;
  };
  std::vector<std::pair<int, Box>> caves;
  for (int n : courses::CourseNumbers()) {
    CourseWorld cw;
    ASSERT_TRUE(cw.Load(n)) << cw.error;
    const engine::SceneObject* zone = cw.level->Object().Find("CaveZone");
    if (!zone) continue;
    // The zone's scale is taken as its full size in metres. A zone at height 1.2 with a y scale of
    // 2.4 reaches from 0 to 2.4.
    const Vec3 half = zone->LossyScale() * 0.5f;
    Box box{zone->Position() - half, zone->Position() + half};
    engine::RaycastHit hit;
    ASSERT_TRUE(cw.GroundBelow(zone->Position(), hit)) << "course " << n << ": no floor in the cave";
    EXPECT_NEAR(hit.Point.y, box.min.y, 0.05f) << "course " << n << ": the zone stands on the cave floor";
    // The ray goes up from the middle of the zone and ends 0.3 m above its top, so the roof must
    // lie no higher than that.
    EXPECT_TRUE(cw.Physics().Raycast(zone->Position(), Vec3(0, 1, 0), hit, half.y + 0.3f, engine::kDefaultRaycastLayers,
                                     engine::TriggerQuery::Ignore))
        << "course " << n << ": the zone has no roof above it";
    EXPECT_GT(half.y * 2.0f, 1.9f) << "the player's head (1.6 m up) is inside";
    caves.push_back({n, box});
  }
  ASSERT_FALSE(caves.empty()) << "one course has a cave";
  const Box& cave = caves.front().second;
  // The first cave is the measure for the others. The distances of the two opposite corners are
  // added, so position and size together may differ by less than 1 cm.
  for (const auto& [n, box] : caves) {
    EXPECT_LT(glm::length(box.min - cave.min) + glm::length(box.max - cave.max), 0.01f)
        << "course " << n << " puts its cave elsewhere than course " << caves.front().first;
  }
  for (int n : courses::CourseNumbers()) {
    // Courses with a cave have their floor in the zone on purpose and are skipped.
    if (std::any_of(caves.begin(), caves.end(), [n](const auto& c) { return c.first == n; })) continue;
    CourseWorld cw;
    ASSERT_TRUE(cw.Load(n)) << cw.error;
    std::vector<engine::Collider*> colliders;
    cw.level->Object().GetComponentsInChildren(colliders, true);
    const int ground = cw.world->GetLayers().NameToLayer("PortableTarget");
    for (const engine::Collider* c : colliders) {
      if (c->Object().Layer() != ground) continue;
      const engine::Bounds b = c->WorldBounds();
      // Compares in plan only, so ground at any height above or below the zone counts. The bounds
      // are axis-aligned, so a turned lawn counts with its enclosing box. Merely touching is
      // allowed: ground ending at x = 4 does not overlap a cave that begins at 4.
      const bool overlaps = b.Min.x < cave.max.x && b.Max.x > cave.min.x && b.Min.z < cave.max.z && b.Max.z > cave.min.z;
      EXPECT_FALSE(overlaps) << "course " << n << ": '" << c->Object().Name() << "' lies in the cave ambience zone";
    }
  }
}
