#include "app/bot/ShotPlanner.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/bot/FlatVectors.h"
#include "course/Goal.h"
#include "course/Level_Path.h"
#include "course/Stick.h"
#include "engine/physics/BoxCollider.h"
#include "engine/physics/CapsuleCollider.h"
#include "engine/physics/Collider.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/RaycastHit.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"
#include "player/AreaEffect.h"

using engine::Vec3;

namespace bot {
namespace {

/// Turned by `degrees` about up (positive to the right).
Vec3 Turn(Vec3 d, float degrees) {
  float r = glm::radians(degrees);
  float c = std::cos(r), s = std::sin(r);
  Vec3 right = RightOf(d);
  return FlatDirection(d * c + right * s);
}
float AngleBetween(Vec3 a, Vec3 b) {
  float c = std::clamp(glm::dot(FlatDirection(a), FlatDirection(b)), -1.0f, 1.0f);
  return glm::degrees(std::acos(c));
}

// Hand speed (m/s) -> metres rolled on flat lawn: the standard racket and the wooden ball.
constexpr std::array<std::array<float, 2>, 8> kSwingTable{
    {{0.5f, 0.5f}, {0.7f, 0.9f}, {1.0f, 1.8f}, {1.5f, 3.3f}, {2.0f, 4.7f}, {2.5f, 7.6f}, {3.0f, 10.3f}, {4.0f, 18.0f}}};

// The line of play runs this far in front of and behind every hoop.
constexpr float kApproach = 0.6f;
// Past a hoop the ball must be clear of it before it stops.
constexpr float kClearBehind = 0.5f;
// The widest angle to a hoop's line from which the bot shoots through it.
constexpr float kThroughAngle = 32.0f;
// How much of its speed into a border a ball keeps coming off it (ball and cushion bounciness).
constexpr float kCushionBounce = 0.36f;
// How far past the start of a jump pad a thrown ball flies over what stands there, metres.
constexpr float kJumpReach = 1.2f;
// A ball that would roll on this far on flat lawn crosses a pad at about 0.9 to 2 m/s.
constexpr float kPadRollMin = 1.2f;
constexpr float kPadRollMax = 3.5f;

}  // namespace

const char* ShotKindName(Shot::Kind kind) {
  switch (kind) {
    case Shot::Kind::Start: return "start";
    case Shot::Kind::Through: return "through";
    case Shot::Kind::Approach: return "approach";
    case Shot::Kind::End: return "end";
    case Shot::Kind::Around: return "around";
    case Shot::Kind::Bank: return "bank";
  }
  return "?";
}

Vec3 ApproachPoint(const CourseMap::Part& hoop, float metres) { return hoop.position - hoop.direction * metres; }

// ---- the course ----

bool CourseMap::Read(const Level::Level_Path& path) {
  count = 0;
  const Level::Stick* start = path.StartStick.Get();
  const Level::Stick* end = path.EndStick.Get();
  if (!start || !end || path.Goals.size() + 2 > parts.size()) return false;
  auto stick = [](const Level::Stick& s, Kind kind) {
    Part p;
    p.kind = kind;
    p.position = s.Object().Position();
    if (const auto* capsule = s.GetComponent<engine::CapsuleCollider>()) p.radius = capsule->Radius;
    return p;
  };
  parts[static_cast<size_t>(count++)] = stick(*start, Kind::StartStick);
  for (const auto& ref : path.Goals) {
    const Level::Goal* goal = ref.Get();
    if (!goal) return false;
    Part p;
    p.kind = Kind::Hoop;
    p.position = goal->Object().Position();
    // A hoop is played along its local -z.
    p.direction = FlatDirection(-goal->Object().Forward());
    p.right = RightOf(p.direction);
    parts[static_cast<size_t>(count++)] = p;
  }
  parts[static_cast<size_t>(count++)] = stick(*end, Kind::EndStick);
  return true;
}

void CourseMap::ReadPads(const engine::SceneObject& course) {
  padCount = 0;
  std::vector<AreaEffect*> zones;
  course.GetComponentsInChildren(zones, false);
  for (const AreaEffect* zone : zones) {
    if (zone->EffectType != AreaEffect::eEffectType::Jump || padCount >= kMaxPads) continue;
    const engine::SceneObject& o = zone->Object();
    const auto* box = zone->GetComponent<engine::BoxCollider>();
    if (!box) continue;
    Pad pad;
    pad.centre = o.TransformPoint(box->Center);
    pad.forward = FlatDirection(o.Forward());
    pad.right = RightOf(pad.forward);
    const Vec3 scale = o.LossyScale();
    pad.halfWidth = 0.5f * std::abs(box->Size.x * scale.x);
    pad.halfLength = 0.5f * std::abs(box->Size.z * scale.z);
    pad.oneWay = zone->OneWay;
    pads[static_cast<size_t>(padCount++)] = pad;
  }
}

float CourseMap::PadAlong(Vec3 from, Vec3 direction, float maxDistance) const {
  float best = -1.0f;
  for (int i = 0; i < padCount; ++i) {
    const Pad& pad = pads[static_cast<size_t>(i)];
    const float facing = glm::dot(direction, pad.forward);
    if (pad.oneWay ? facing < 0.3f : std::abs(facing) < 0.3f) continue;
    // The ray in the pad's own flat frame, clipped to its rectangle.
    const Vec3 rel = Flat(from - pad.centre);
    const float o[2] = {glm::dot(rel, pad.right), glm::dot(rel, pad.forward)};
    const float d[2] = {glm::dot(direction, pad.right), facing};
    const float h[2] = {pad.halfWidth, pad.halfLength};
    float enter = 0.0f, leave = maxDistance;
    for (int k = 0; k < 2; ++k) {
      if (std::abs(d[k]) < 1e-6f) {
        if (std::abs(o[k]) > h[k]) enter = leave + 1.0f;
        continue;
      }
      float t0 = (-h[k] - o[k]) / d[k], t1 = (h[k] - o[k]) / d[k];
      if (t0 > t1) std::swap(t0, t1);
      enter = std::max(enter, t0);
      leave = std::min(leave, t1);
    }
    if (enter <= leave && (best < 0.0f || enter < best)) best = enter;
  }
  return best;
}

// ---- power ----

float PowerModel::Distance(float v) const {
  const auto& t = kSwingTable;
  float d;
  if (v <= t.front()[0]) {
    d = t.front()[1] * (v / t.front()[0]) * (v / t.front()[0]);
  } else if (v >= t.back()[0]) {
    d = t.back()[1] * (v / t.back()[0]) * (v / t.back()[0]);
  } else {
    size_t i = 1;
    while (t[i][0] < v) ++i;
    float f = (v - t[i - 1][0]) / (t[i][0] - t[i - 1][0]);
    d = t[i - 1][1] + f * (t[i][1] - t[i - 1][1]);
  }
  return d * scale;
}

float PowerModel::HandSpeed(float distance) const {
  const auto& t = kSwingTable;
  const float d = std::max(distance, 0.01f) / scale;
  float v;
  if (d <= t.front()[1]) {
    v = t.front()[0] * std::sqrt(d / t.front()[1]);
  } else if (d >= t.back()[1]) {
    v = t.back()[0];
  } else {
    size_t i = 1;
    while (t[i][1] < d) ++i;
    float f = (d - t[i - 1][1]) / (t[i][1] - t[i - 1][1]);
    v = t[i - 1][0] + f * (t[i][0] - t[i - 1][0]);
  }
  return std::clamp(v, kMinHandSpeed, kMaxHandSpeed);
}

void PowerModel::Learn(float planned, float actual) {
  if (planned < 0.3f || actual < 0.1f) return;
  float ratio = std::clamp(actual / planned, 0.5f, 2.0f);
  scale = std::clamp(scale * std::sqrt(ratio), 0.5f, 2.0f);
}

// ---- planning ----

ShotPlanner::ShotPlanner(engine::World& world, const CourseMap& map)
    : world(world),
      map(map),
      obstacles(world.GetLayers().GetMask({"Default", "Course"})),
      ground(world.GetLayers().GetMask({"PortableTarget"})) {}

float ShotPlanner::GroundHeight(Vec3 at) const {
  auto* physics = world.Get<engine::PhysicsWorld>();
  engine::RaycastHit hit;
  if (physics &&
      physics->Raycast(at + Vec3(0.0f, 0.5f, 0.0f), Vec3(0.0f, -1.0f, 0.0f), hit, 2.0f, ground, engine::TriggerQuery::Ignore))
    return hit.Point.y;
  return at.y;
}

bool ShotPlanner::OnLawn(Vec3 at, const engine::SceneObject& course) const {
  auto* physics = world.Get<engine::PhysicsWorld>();
  engine::RaycastHit hit;
  if (!physics ||
      !physics->Raycast(at + Vec3(0.0f, 0.2f, 0.0f), Vec3(0.0f, -1.0f, 0.0f), hit, 1.0f, ground, engine::TriggerQuery::Ignore))
    return false;
  const engine::SceneObject& o = hit.Collider->Object();
  return o.IsDescendantOf(course) && o.Name().rfind("Meadow", 0) != 0;
}

float ShotPlanner::FreeDistance(Vec3 ball, Vec3 direction, float r, float maxDistance, float halfWidth) const {
  auto* physics = world.Get<engine::PhysicsWorld>();
  if (!physics) return maxDistance;
  const Vec3 side = RightOf(direction) * (halfWidth >= 0.0f ? halfWidth : 0.85f * r);
  // A jump pad on the way throws the ball over the step or log behind it.
  const float pad = map.PadAlong(ball, direction, maxDistance);
  auto jumped = [&](float at) { return pad >= 0.0f && at > pad && at < pad + kJumpReach; };
  float free = maxDistance;
  // Three rays over the width at the ball's centre height, and one low one for kerbs; the
  // ground counts where it rises as a wall (a terrace's edge), not where it slopes.
  const Vec3 origins[4] = {ball, ball + side, ball - side, ball - Vec3(0.0f, 0.6f * r, 0.0f)};
  for (const Vec3& o : origins) {
    engine::RaycastHit hit;
    if (physics->Raycast(o, direction, hit, maxDistance + r, obstacles, engine::TriggerQuery::Ignore) && !jumped(hit.Distance))
      free = std::min(free, hit.Distance - r);
    if (physics->Raycast(o, direction, hit, maxDistance + r, ground, engine::TriggerQuery::Ignore) &&
        std::abs(hit.Normal.y) < 0.5f && !jumped(hit.Distance))
      free = std::min(free, hit.Distance - r);
  }
  return std::max(free, 0.0f);
}

bool ShotPlanner::Playable(Shot& shot, Vec3 ball, float r, const Strike& end, const Strike& side) const {
  auto fits = [&](Vec3 d, const Strike& s) { return FreeDistance(ball, -d, r, s.runUp, s.halfWidth) + r >= s.runUp - 0.005f; };
  // The end of the head where there is room for it, else its side; false when neither fits.
  auto choose = [&](Vec3 d, Shot& into) {
    if (fits(d, end)) {
      into.side = false;
      return true;
    }
    if (fits(d, side)) {
      into.side = true;
      return true;
    }
    return false;
  };
  if (choose(shot.direction, shot)) return true;

  auto* physics = world.Get<engine::PhysicsWorld>();
  engine::RaycastHit wall;
  const bool walled = physics &&
                      physics->Raycast(ball, -shot.direction, wall, end.runUp, obstacles, engine::TriggerQuery::Ignore) &&
                      std::abs(wall.Normal.y) < 0.5f;
  Vec3 normal{0.0f}, along{0.0f};
  if (walled) {
    normal = FlatDirection(wall.Normal);  // out of the wall, towards the ball
    along = RightOf(normal);
    if (glm::dot(along, shot.direction) < 0.0f) along = -along;
  }
  auto turnTo = [&](Vec3 d) {
    const float ahead = FreeDistance(ball, d, r, shot.distance + 0.5f);
    Shot turned = shot;
    if (ahead < 0.4f || !choose(d, turned)) return false;
    turned.kind = Shot::Kind::Around;
    turned.distance = std::min(std::max(0.4f, shot.distance * glm::dot(d, shot.direction)), ahead - 0.1f);
    turned.direction = d;
    turned.target = ball + d * turned.distance;
    turned.teachesPower = false;
    shot = turned;
    return true;
  };
  for (int k = 1; k <= 4; ++k)
    for (float sign : {1.0f, -1.0f})
      if (turnTo(Turn(shot.direction, sign * 7.5f * static_cast<float>(k)))) return true;
  // Against a wall with the way on leading away from it: bank the ball off the wall. Struck into
  // the wall at an angle, it leaves with its speed along the wall and a cushion's share of the rest.
  // Only a ball touching the wall is banked; one further off has room to be turned away.
  if (walled && wall.Distance < r + 0.02f && AngleBetween(along, shot.direction) > 25.0f) {
    float bestError = 1e9f;
    Shot bank = shot;
    for (int k = 0; k <= 8; ++k) {
      const float into = glm::radians(40.0f + 5.0f * static_cast<float>(k));
      const Vec3 d = FlatDirection(along * std::cos(into) - normal * std::sin(into));
      Shot candidate = shot;
      if (!choose(d, candidate)) continue;
      const Vec3 out = along * std::cos(into) + normal * (kCushionBounce * std::sin(into));
      const float error = AngleBetween(out, shot.direction);
      if (error < bestError) {
        bestError = error;
        const float keep = std::max(glm::length(out), 0.3f);
        bank.side = candidate.side;
        bank.direction = d;
        bank.distance = std::min(shot.distance / (keep * keep), 2.0f * shot.distance + 0.5f);
      }
    }
    if (bestError < 1e8f) {
      bank.kind = Shot::Kind::Bank;
      bank.teachesPower = false;
      shot = bank;
      return true;
    }
  }
  for (int k = 5; k <= 14; ++k)
    for (float sign : {1.0f, -1.0f})
      if (turnTo(Turn(shot.direction, sign * 7.5f * static_cast<float>(k)))) return true;
  // Along the wall, the way nearer the shot first.
  if (walled && (turnTo(along) || turnTo(-along))) return true;
  return false;
}

Vec3 ShotPlanner::NextWaypoint(const CourseMap& map, int index) const {
  const CourseMap::Part& next = map.parts[static_cast<size_t>(index + 1)];
  if (next.kind == CourseMap::Kind::Hoop) return ApproachPoint(next, kApproach);
  return next.position;
}

Shot ShotPlanner::Plan(const CourseMap& map, int pathIndex, Vec3 ball, float r) const {
  Shot shot;
  if (map.count < 2) shot = Towards(ball, ball + Vec3(0.0f, 0.0f, 1.0f), r, Shot::Kind::Approach);
  else if (pathIndex <= 0) shot = PlanStart(map, ball, r);
  else if (pathIndex >= map.count - 1) shot = PlanEnd(map, ball, r);
  else shot = PlanHoop(map, pathIndex, ball, r);
  // Over a jump pad the ball must roll fast enough to clear what stands behind it and slowly
  // enough not to fly off the course: plan to roll on between these distances past the pad.
  const float pad = map.PadAlong(ball, shot.direction, shot.distance + kPadRollMin);
  if (pad >= 0.0f && pad < shot.distance + kPadRollMin) {
    shot.distance = std::clamp(shot.distance, pad + kPadRollMin, pad + kPadRollMax);
    shot.teachesPower = false;
  }
  return shot;
}

Shot ShotPlanner::Towards(Vec3 ball, Vec3 target, float r, Shot::Kind kind, float slack) const {
  Shot shot;
  shot.kind = kind;
  shot.target = target;
  const Vec3 to = Flat(target - ball);
  const float length = FlatLength(to);
  shot.direction = FlatDirection(to);
  shot.distance = length;
  shot.teachesPower = true;
  if (FreeDistance(ball, shot.direction, r, length) >= length - slack) return shot;

  // Blocked: of the turned lines, take the one whose free end comes closest to the target.
  float best = 1e9f;
  for (int k = -18; k <= 18; ++k) {
    if (k == 0) continue;
    const Vec3 d = Turn(shot.direction, 5.0f * static_cast<float>(k));
    const float reach = std::min(FreeDistance(ball, d, r, length * 1.2f + 0.5f) - 0.1f, length * 1.2f);
    if (reach < 0.15f) continue;
    // Roll no further than the point of the line nearest the target.
    const float along = std::clamp(glm::dot(to, d), 0.15f, reach);
    const Vec3 end = ball + d * along;
    const float cost = FlatLength(target - end) + 0.01f * static_cast<float>(std::abs(k));
    if (cost < best) {
      best = cost;
      shot.direction = d;
      shot.distance = along;
      shot.kind = Shot::Kind::Around;
    }
  }
  shot.teachesPower = false;
  return shot;
}

Shot ShotPlanner::PlanStart(const CourseMap& map, Vec3 ball, float r) const {
  const CourseMap::Part& stick = map.parts[0];
  const Vec3 after = map.parts[1].kind == CourseMap::Kind::Hoop ? ApproachPoint(map.parts[1], kApproach) : map.parts[1].position;
  const Vec3 toStick = Flat(stick.position - ball);
  const float reach = stick.radius + r;
  // The stick's pole does not bounce: a touch takes away the ball's speed towards the pole and
  // leaves it rolling along the pole's tangent. Search the line that leaves the pole towards
  // the first hoop.
  Shot best;
  best.kind = Shot::Kind::Start;
  float bestError = 1e9f;
  const Vec3 base = FlatDirection(toStick);
  for (int k = -400; k <= 400; ++k) {
    const Vec3 u = Turn(base, 0.05f * static_cast<float>(k));
    const float along = glm::dot(toStick, u);
    const float side = std::abs(toStick.x * u.z - toStick.z * u.x);
    if (along <= reach || side >= reach * 0.92f) continue;
    const Vec3 contact = ball + u * (along - std::sqrt(reach * reach - side * side));
    const Vec3 normal = FlatDirection(contact - stick.position);
    const Vec3 out = u - normal * glm::dot(u, normal);
    const float keep = FlatLength(out);
    if (keep < 0.3f) continue;
    const float error = AngleBetween(out, after - contact);
    if (error < bestError) {
      bestError = error;
      best.direction = u;
      best.target = after;
      // The touch keeps `keep` of the speed: the roll after it shrinks with its square.
      best.distance = FlatLength(contact - ball) + FlatLength(after - contact) / (keep * keep);
    }
  }
  if (bestError < 30.0f) return best;
  // No glancing line leads on: strike the pole full and play on from in front of it.
  Shot full = Towards(ball, stick.position, r, Shot::Kind::Start, stick.radius + r + 0.02f);
  full.distance = FlatLength(toStick) + 0.3f;
  full.teachesPower = false;
  return full;
}

Shot ShotPlanner::PlanHoop(const CourseMap& map, int index, Vec3 ball, float r) const {
  const CourseMap::Part& hoop = map.parts[static_cast<size_t>(index)];
  const Vec3 rel = Flat(ball - hoop.position);
  const float along = glm::dot(rel, hoop.direction);
  const float lateral = glm::dot(rel, hoop.right);

  if (along < -0.12f) {
    const Vec3 toCentre = Flat(hoop.position - ball);
    const float toHoop = FlatLength(toCentre);
    const Vec3 d = FlatDirection(toCentre);
    if (AngleBetween(d, hoop.direction) < kThroughAngle &&
        FreeDistance(ball, d, r, toHoop + kClearBehind) >= toHoop + kClearBehind - 0.02f) {
      Shot shot;
      shot.kind = Shot::Kind::Through;
      shot.direction = d;
      // On past the hoop: as far as the next waypoint along this line, at least clear of it.
      const Vec3 next = NextWaypoint(map, index);
      const Vec3 beyond = Flat(next - hoop.position);
      const float ahead = glm::dot(beyond, d);
      const float off = std::abs(beyond.x * d.z - beyond.z * d.x);
      float extra = kClearBehind + 0.1f;
      if (ahead > extra && off < 0.35f * ahead + 0.1f) extra = std::min(ahead, 6.0f);
      const CourseMap::Part& after = map.parts[static_cast<size_t>(index + 1)];
      if (after.kind == CourseMap::Kind::EndStick && off < after.radius + r * 0.8f) extra = ahead + 0.3f;
      const float free = FreeDistance(ball, d, r, toHoop + extra);
      shot.distance = std::max(std::min(toHoop + extra, free), toHoop + kClearBehind);
      shot.target = ball + d * shot.distance;
      shot.teachesPower = true;
      return shot;
    }
  }
  // Not in front of it: to the line of play in front of the hoop, further out the more the
  // ball lies to the side.
  const float back = std::max(kApproach, 0.8f * std::abs(lateral));
  Vec3 target = ApproachPoint(hoop, back);
  if (along > -0.12f && std::abs(lateral) < 0.3f) {
    // Behind or inside the hoop: round its side first.
    const float sideSign = lateral >= 0.0f ? 1.0f : -1.0f;
    target = hoop.position + hoop.right * (0.35f * sideSign) - hoop.direction * 0.2f;
    if (along < 0.0f) target = ApproachPoint(hoop, kApproach) + hoop.right * (0.2f * sideSign);
  }
  return Towards(ball, target, r, Shot::Kind::Approach);
}

Shot ShotPlanner::PlanEnd(const CourseMap& map, Vec3 ball, float r) const {
  const CourseMap::Part& stick = map.parts[static_cast<size_t>(map.count - 1)];
  Shot shot = Towards(ball, stick.position, r, Shot::Kind::End, stick.radius + r + 0.02f);
  const float toStick = FlatLength(stick.position - ball);
  if (shot.kind == Shot::Kind::End) {
    // The free distance ends at the pole: roll on into it.
    shot.distance = toStick + 0.4f;
    shot.teachesPower = false;
  }
  return shot;
}

}  // namespace bot
