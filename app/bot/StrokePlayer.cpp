#include "app/bot/StrokePlayer.h"

#include <algorithm>
#include <cmath>

#include "app/bot/FlatVectors.h"
#include "app/bot/Run.h"
#include "core/Level.h"
#include "course/Level_Path.h"
#include "engine/physics/BoxCollider.h"
#include "engine/physics/Rigidbody.h"
#include "engine/physics/SphereCollider.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"
#include "engine/time/Time.h"
#include "engine/xr/XRController.h"
#include "engine/xr/XRRayInteractor.h"
#include "engine/xr/XRRig.h"
#include "player/Ball.h"
#include "player/ControllerSystem.h"
#include "player/Racket.h"

using engine::Quat;
using engine::Vec2;
using engine::Vec3;
using engine::XRNode;
using namespace Messaging::Messages;

namespace bot {
namespace {

// Half the side of the play area the bot walks in before it teleports, metres.
constexpr float kRoom = 1.0f;
// Nor further than this from the middle of its play area.
constexpr float kMaxRoom = 2.0f;
// Take-backs per course for a ball no swing can reach.
constexpr int kMaxTakeBacks = 3;
// A stab at a wedged ball comes down at this cosine of its angle (40 degrees).
constexpr float kStabCos = 0.766f;
// The shortest speeding up of a swing, seconds (the full one takes 0.15 s).
constexpr float kShortRamp = 0.05f;
// The ball leaves the racket at about this times the hand's speed.
constexpr float kLaunchRatio = 1.2f;
// The longest teleport the bot aims at once, metres (the arc reaches a little further).
constexpr float kMaxHop = 4.5f;
// Where the bot stands for a stroke: behind the ball and to its left, eyes this high.
constexpr float kStanceBack = 0.35f;
constexpr float kStanceSide = 0.55f;
constexpr float kEyeHeight = engine::kStandingEyeHeight;
// Strokes on one course before the bot gives up on it.
constexpr int kMaxStrokes = 90;
// Strokes on one part of the path (a hoop, a stick) after which the bot takes the ball for lost
// where it lies (a hoop missed, the ball on past it behind a border, the way back too long for
// straight shots) and restarts the course from the pause menu; at most this many times a course.
constexpr int kStuckStrokes = 20;
constexpr int kMaxRestarts = 2;

}  // namespace

StrokePlayer::StrokePlayer(Devices& d, Run& r) : devices(d), run(r) {}

bool StrokePlayer::Bind(engine::World& world) {
  rig = world.FindComponent<engine::XRRig>(true);
  controllers = world.FindComponent<ControllerSystem>(true);
  if (engine::XRRig* r = rig.Get()) cameraOffset = r->CameraOffset;
  if (ControllerSystem* c = controllers.Get())
    if (c->RightTeleportController) teleportRay = c->RightTeleportController->GetComponent<engine::XRRayInteractor>();
  messenger.emplace(world);
  messenger->Subscribe<BallHitMessage>(this, &StrokePlayer::OnBallHitMessage);
  messenger->Subscribe<HitFinishedMessage>(this, &StrokePlayer::OnHitFinishedMessage);
  return rig && controllers && teleportRay;
}

void StrokePlayer::OnBallHitMessage(BallHitMessage& message) { struckBall = message.Ball; }

void StrokePlayer::OnHitFinishedMessage(HitFinishedMessage&) { struckBall = nullptr; }

bool StrokePlayer::BallReady(const Level::Ball& ball) const {
  const engine::Rigidbody* body = ball.Rigidbody.Get();
  return struckBall != &ball && body && glm::length(body->Velocity()) < 0.01f;
}

void StrokePlayer::PutAway() {
  devices.Device(XRNode::RightHand).Grip = 0.0f;
  devices.Device(XRNode::LeftHand).Grip = 0.0f;
  devices.Device(XRNode::RightHand).Thumbstick = Vec2(0.0f);
  if (stroke != Stroke::Roll) stroke = Stroke::WaitBall;
  readySince = -1.0;
}

// ---- the swing ----

float StrokePlayer::Swing::Duration() const {
  const float rampDistance = 0.5f * speed * ramp;
  const float cruise = std::max(cruiseEnd - (start + rampDistance), 0.0f);
  return 2.0f * ramp + cruise / speed;
}

float StrokePlayer::Swing::At(float t) const {
  const float rampDistance = 0.5f * speed * ramp;
  const float cruise = std::max(cruiseEnd - (start + rampDistance), 0.0f);
  const float accel = speed / ramp;
  t = std::clamp(t, 0.0f, Duration());
  if (t < ramp) return start + 0.5f * accel * t * t;
  const float cruiseTime = cruise / speed;
  if (t < ramp + cruiseTime) return start + rampDistance + speed * (t - ramp);
  const float left = Duration() - t;
  return start + 2.0f * rampDistance + cruise - 0.5f * accel * left * left;
}

// ---- playing a course ----

void StrokePlayer::BeginCourse(Level::Level& level) {
  levelSeen = &level;
  strokeOfCourse = 0;
  partIndex = -1;
  strokesOnPart = 0;
  missesInARow = 0;
  takeBacks = 0;
  gentler = 1.0f;
  strokeStarts[0] = strokeStarts[1] = Vec3(1e6f);
  stroke = Stroke::WaitBall;
  readySince = -1.0;
  struckBall = nullptr;  // a ball of the course before, finished while rolling
  const Level::Level_Path* path = level.LevelPath.Get();
  if (!path || !map.Read(*path)) {
    run.GiveUp("course " + level.ID + " has no path of start stick, hoops and end stick");
    return;
  }
  map.ReadPads(level.Object());
  run.Say("autoplay: course %s, %d hoops", level.ID.c_str(), map.HoopCount());
}

StrokePlayer::Request StrokePlayer::Play(engine::World& world, Level::Level& level) {
  if (levelSeen.Get() != &level) BeginCourse(level);
  if (run.Finished) return Request::None;
  Level::Ball* ball = level.SpawnedBall();
  engine::Rigidbody* body = ball ? ball->Rigidbody.Get() : nullptr;
  if (!body) return Request::None;
  engine::XRDeviceState& right = devices.Device(XRNode::RightHand);
  if (stroke != watchedStroke) {
    watchedStroke = stroke;
    watchedSince = devices.Now();
  } else if (devices.Now() - watchedSince > 20.0 && !watchReported) {
    watchReported = true;
    const Vec3 p = body->Position(), v = body->Velocity();
    run.Say("autoplay: course %s: stroke step %d for 20 s; ball at (%.3f %.3f %.3f) moving (%.4f %.4f %.4f), struck %d sleeping %d",
            level.ID.c_str(), static_cast<int>(stroke), static_cast<double>(p.x), static_cast<double>(p.y),
            static_cast<double>(p.z), static_cast<double>(v.x), static_cast<double>(v.y), static_cast<double>(v.z),
            struckBall ? 1 : 0, body->IsSleeping() ? 1 : 0);
  }
  if (devices.Now() - watchedSince < 1.0) watchReported = false;

  switch (stroke) {
    case Stroke::WaitBall: {
      right.Grip = 0.0f;
      right.Thumbstick = Vec2(0.0f);
      if (!BallReady(*ball)) {
        readySince = -1.0;
        break;
      }
      if (readySince < 0.0) readySince = devices.Now();
      if (devices.Now() - readySince >= 0.15) {
        if (strokesOnPart >= kStuckStrokes && restarts < kMaxRestarts) {
          ++restarts;
          strokesOnPart = 0;
          run.Say("autoplay: course %s: part %d not passed in %d strokes; restarting the course (%d of %d)", level.ID.c_str(),
                  partIndex, kStuckStrokes, restarts, kMaxRestarts);
          return Request::RestartCourse;
        }
        if (strokeOfCourse >= kMaxStrokes) {
          run.GiveUp("course " + level.ID + ": no end after " + std::to_string(kMaxStrokes) + " strokes");
          return Request::None;
        }
        PlanStroke(world, level, *ball);
      }
      break;
    }
    case Stroke::TeleportAim:
    case Stroke::TeleportWait:
      if (StepTeleport()) {
        stroke = Stroke::Position;
        phaseStart = devices.Now();
      }
      break;
    case Stroke::Plan: PlanStroke(world, level, *ball); break;
    case Stroke::TakeBack:
      right.PrimaryButton = devices.Now() - phaseStart < 0.05;
      if (devices.Now() - phaseStart > 0.2) {
        right.PrimaryButton = false;
        stroke = Stroke::WaitBall;
        readySince = -1.0;
      }
      break;
    case Stroke::Position: {
      bool arrived = devices.MoveTowards(XRNode::Head, headTarget, 2.0f);
      arrived = devices.MoveTowards(XRNode::RightHand, rightTarget, 3.0f) && arrived;
      arrived = devices.MoveTowards(XRNode::LeftHand, leftTarget, 3.0f) && arrived;
      if (arrived || devices.Now() - phaseStart > 3.0) {
        stroke = Stroke::Grip;
        phaseStart = devices.Now();
        right.Grip = 1.0f;
      }
      break;
    }
    case Stroke::Grip:
      right.Grip = 1.0f;
      devices.SetWorldPose(XRNode::RightHand, rightTarget);
      if (devices.Now() - phaseStart >= 0.3) {
        const Vec3 offsetBefore = headOffset, axisBefore = headAxis;
        MeasureRacket();
        if (glm::length(headOffset - offsetBefore) > 0.01f || glm::dot(headAxis, axisBefore) < 0.999f) {
          // The racket hangs otherwise than assumed: let go and plan with what it is.
          right.Grip = 0.0f;
          stroke = Stroke::Plan;
          break;
        }
        stroke = Stroke::Swing;
        swing.began = devices.Now();
        hitsBefore = level.Hits();
        ballAtStroke = body->Position();
        strokeStarts[1] = strokeStarts[0];
        strokeStarts[0] = ballAtStroke;
        topSpeed = 0.0f;
      }
      break;
    case Stroke::Swing: {
      const float t = static_cast<float>(devices.Now() - swing.began);
      Pose hand;
      hand.rotation = swing.hand;
      const Vec3 head = swing.ball + swing.path * swing.At(t);
      hand.position = head - swing.hand * headOffset;
      devices.SetWorldPose(XRNode::RightHand, hand);
      if (t > swing.Duration() + 0.1f) {
        right.Grip = 0.0f;
        stroke = Stroke::Roll;
        phaseStart = devices.Now();
      }
      break;
    }
    case Stroke::Roll: {
      const bool hit = level.Hits() > hitsBefore;
      if (!hit) {
        if (devices.Now() - phaseStart > 1.0) {
          ++missesInARow;
          run.Say(
              "autoplay: the swing missed the ball (%d in a row): ball (%.3f %.3f %.3f) path (%.2f %.2f %.2f) start %.2f ramp %.2f speed %.2f",
              missesInARow, static_cast<double>(swing.ball.x), static_cast<double>(swing.ball.y), static_cast<double>(swing.ball.z),
              static_cast<double>(swing.path.x), static_cast<double>(swing.path.y), static_cast<double>(swing.path.z),
              static_cast<double>(swing.start), static_cast<double>(swing.ramp), static_cast<double>(swing.speed));
          if (missesInARow >= 5) {
            run.GiveUp("course " + level.ID + ": five swings in a row missed the ball");
            return Request::None;
          }
          // Something held the head up short of the ball (a hoop's post between them): the next
          // swings come from other sides, 30 degrees one way, then the other, then 60.
          missTurn = (missesInARow % 2 ? 30.0f : -30.0f) * static_cast<float>((missesInARow + 1) / 2);
          stroke = Stroke::WaitBall;
        }
        break;
      }
      topSpeed = std::max(topSpeed, glm::length(body->Velocity()));
      if (!BallReady(*ball)) break;
      missesInARow = 0;
      missTurn = 0.0f;
      strokesPlayed += level.Hits() - hitsBefore;
      strokeOfCourse += level.Hits() - hitsBefore;
      const Vec3 moved = Flat(body->Position() - ballAtStroke);
      const float rolled = FlatLength(moved);
      const float off = glm::degrees(std::acos(std::clamp(glm::dot(FlatDirection(moved), shot.direction), -1.0f, 1.0f)));
      if (shot.teachesPower && off < 6.0f) power.Learn(shot.distance, rolled);
      const int index = level.LevelPath ? level.LevelPath->PathIndex() : -1;
      if (index != partIndex) {
        partIndex = index;
        strokesOnPart = 0;
      } else {
        strokesOnPart += level.Hits() - hitsBefore;
      }
      run.Say(
          "autoplay: course %s stroke %d at %.1f s from (%.2f, %.2f) (%s%s, %.2f m at %.2f m/s): rolled %.2f m (top speed %.2f m/s), %.1f deg off; part %d; "
          "power scale %.2f",
          level.ID.c_str(), strokeOfCourse, static_cast<double>(level.timePlayed()), static_cast<double>(ballAtStroke.x),
          static_cast<double>(ballAtStroke.z), ShotKindName(shot.kind), shot.side ? " with the side" : "", shot.distance,
          swing.speed, rolled, static_cast<double>(topSpeed), off, index, power.Scale());
      stroke = Stroke::WaitBall;
      readySince = -1.0;
      break;
    }
  }
  return Request::None;
}

void StrokePlayer::PlanStroke(engine::World& world, Level::Level& level, Level::Ball& ball) {
  engine::Rigidbody* body = ball.Rigidbody.Get();
  const Level::Level_Path* path = level.LevelPath.Get();
  if (!body || !path) return;
  float radius = 0.046f;
  if (auto* sphere = ball.Object().GetComponent<engine::SphereCollider>()) radius = sphere->Radius * ball.Object().LossyScale().x;

  ShotPlanner planner(world, map);
  const Vec3 at = body->Position();
  shot = planner.Plan(map, path->PathIndex(), at, radius);

  // Room behind the ball for the run-up: the head's end, or its side where the end does not fit
  // (a ball near a border); a ball against a border is played away at an angle.
  // The room a swing needs: the head's length along the stroke, the ball, a short run-up (the
  // swing shortens its speeding up to the room there is) and a margin.
  auto runUp = [&](float reach, float speed) { return 2.0f * reach + radius + 0.5f * speed * kShortRamp + 0.03f; };
  const float planned = power.HandSpeed(shot.distance);
  const ShotPlanner::Strike endStrike{headHalfWidth - 0.003f, runUp(headHalfLength, planned)};
  const ShotPlanner::Strike sideStrike{headHalfLength - 0.003f, runUp(headHalfWidth, planned)};
  const bool playable = planner.Playable(shot, at, radius, endStrike, sideStrike);
  // Back where the stroke before the last began: the detours lead round in a circle.
  const bool circling = FlatLength(at - strokeStarts[1]) < 0.08f;
  // Off the course's lawn (over a border, onto the meadow or the field): a player takes that back.
  const bool astray = !planner.OnLawn(at, level.Object());
  // Takes the stroke back (two strokes) and plays the one before more gently.
  auto takeBack = [&](const char* why) {
    ++takeBacks;
    strokeStarts[0] = strokeStarts[1] = Vec3(1e6f);
    run.Say("autoplay: course %s: %s; taking the stroke back", level.ID.c_str(), why);
    devices.Device(XRNode::RightHand).PrimaryButton = true;
    stroke = Stroke::TakeBack;
    phaseStart = devices.Now();
    gentler = 0.8f;
  };
  if (level.Hits() > 0 && takeBacks < kMaxTakeBacks) {
    if (astray) return takeBack("the ball left the lawn");
    // Going round in circles.
    if (circling && playable) return takeBack("the detours lead back to where the ball lay");
  }
  shot.distance *= gentler;
  gentler = 1.0f;
  if (missTurn != 0.0f) {
    shot.direction = engine::AngleAxis(missTurn, engine::kUp) * shot.direction;
    shot.teachesPower = false;
  }
  // Wedged in a corner, no level swing reaches the ball: stab down at it from above the borders,
  // the head tilted along the stroke; the lawn turns the push into a roll.
  const bool stab = !playable;
  if (stab) {
    shot.kind = Shot::Kind::Around;
    shot.side = false;
    shot.teachesPower = false;
    shot.distance = std::min(shot.distance, 1.5f) / (kStabCos * kStabCos);
    run.Say("autoplay: course %s: the ball is wedged; stabbing it out", level.ID.c_str());
  }

  // The swing: the head's centre through the ball's centre along the ground's slope.
  const Vec3 d = shot.direction;
  const float behind = planner.GroundHeight(at - d * 0.12f);
  const float ahead = planner.GroundHeight(at + d * 0.12f);
  swing.ball = at;
  swing.path = glm::normalize(d + Vec3(0.0f, std::clamp((ahead - behind) / 0.24f, -0.2f, 0.2f), 0.0f));
  if (stab) swing.path = d * kStabCos - Vec3(0.0f, std::sqrt(1.0f - kStabCos * kStabCos), 0.0f);
  swing.speed = power.HandSpeed(shot.distance);
  // Up or down on the way (a ramp, a terrace): the rolling ball gains or spends 10/7 g per metre
  // of height in its squared speed.
  const float climb = planner.GroundHeight(at + d * shot.distance) - planner.GroundHeight(at);
  const bool level_ = std::abs(climb) < 0.02f;
  if (!level_) {
    const float onFlat = kLaunchRatio * swing.speed;  // the ball's speed off the racket on flat lawn
    const float launch = std::sqrt(std::max(onFlat * onFlat + 14.0f * climb, 0.04f));
    swing.speed = std::clamp(launch / kLaunchRatio, PowerModel::kMinHandSpeed, PowerModel::kMaxHandSpeed);
    shot.teachesPower = false;
  }
  swing.ramp = 0.15f;
  const float reach = shot.side ? headHalfWidth : headHalfLength;
  const float contact = -(reach + radius);
  float start = contact - 0.5f * swing.speed * swing.ramp - 0.06f;
  // Still no room: a short, sharp run-up.
  const float room = planner.FreeDistance(at, -d, radius, runUp(reach, swing.speed), shot.side ? headHalfLength : headHalfWidth) +
                     radius;
  if (!stab && -start + reach > room) {
    start = std::min(contact - 0.02f, -(room - reach - 0.01f));
    swing.ramp = std::max(kShortRamp * 0.8f, 2.0f * (contact - 0.02f - start) / swing.speed);
  }
  swing.start = start;
  // Through the ball and a little on: a ball stopped short ahead (by a stick) is not met twice.
  swing.cruiseEnd = contact + 0.08f;
  // The hand turned about the vertical so that the head's long axis lies along the shot (or
  // across it, to strike with the side).
  const Vec3 axis = FlatDirection(headAxis);
  swing.hand = engine::LookRotation(shot.side ? RightOf(d) : d) * glm::inverse(engine::LookRotation(axis));
  if (stab) swing.hand = engine::LookRotation(swing.path) * glm::inverse(engine::LookRotation(headAxis));

  SetStance();
  const Pose startHand{swing.ball + swing.path * swing.start - swing.hand * headOffset, swing.hand};
  rightTarget = startHand;

  // Out of reach of the play area: teleport towards where the bot wants to stand, in hops the
  // arc can reach.
  const engine::SceneObject* offset = cameraOffset.Get();
  const Vec3 tracked = offset ? offset->InverseTransformPoint(headTarget.position) : headTarget.position;
  const float walk = FlatLength(headTarget.position - devices.WorldPose(XRNode::Head).position);
  if ((walk > kRoom || FlatLength(tracked) > kMaxRoom) && teleportTries >= 0) {
    const Vec3 here = devices.WorldPose(XRNode::Head).position;
    Vec3 goal = headTarget.position;
    const Vec3 hop = Flat(goal - here);
    if (FlatLength(hop) > kMaxHop) goal = here + hop * (kMaxHop / FlatLength(hop));
    teleportGoal = {goal.x, planner.GroundHeight(Vec3(goal.x, swing.ball.y, goal.z)), goal.z};
    teleportAim = teleportGoal;
    teleportTries = 0;
    stroke = Stroke::TeleportAim;
    phaseStart = devices.Now();
    lastAimTick = 0;
    devices.Device(XRNode::RightHand).Grip = 0.0f;
    return;
  }
  teleportTries = 0;
  stroke = Stroke::Position;
  phaseStart = devices.Now();
}

void StrokePlayer::SetStance() {
  const Vec3 d = shot.direction;
  const Vec3 right = RightOf(d);
  const Vec3 ground = swing.ball - Vec3(0.0f, 0.046f, 0.0f);
  headTarget.position = ground - d * kStanceBack - right * kStanceSide + Vec3(0.0f, kEyeHeight, 0.0f);
  headTarget.rotation = engine::LookRotation(swing.ball + d * 0.3f - headTarget.position);
  leftTarget.position = headTarget.position - right * 0.2f - Vec3(0.0f, 0.75f, 0.0f) + d * 0.1f;
  leftTarget.rotation = engine::LookRotation(d);
}

void StrokePlayer::MeasureRacket() {
  ControllerSystem* c = controllers.Get();
  Racket* racket = c ? c->RacketInstance() : nullptr;
  if (!racket || !c->RightController) return;
  const engine::SceneObject& hand = c->RightController->Object();
  const Quat inverse = glm::inverse(hand.Rotation());
  headOffset = inverse * (racket->TargetWorldPosition() - hand.Position());
  headAxis = glm::normalize(inverse * (racket->TargetWorldRotation() * engine::kForward));
  if (engine::Rigidbody* ghost = racket->RigidbodyGhost.Get())
    if (auto* box = ghost->Object().GetComponent<engine::BoxCollider>()) {
      headHalfLength = 0.5f * box->Size.z * ghost->Object().LossyScale().z;
      headHalfWidth = 0.5f * box->Size.x * ghost->Object().LossyScale().x;
    }
}

bool StrokePlayer::StepTeleport() {
  engine::XRDeviceState& right = devices.Device(XRNode::RightHand);
  engine::XRRayInteractor* ray = teleportRay.Get();
  engine::XRRig* r = rig.Get();
  if (!ray || !r) return true;
  const double elapsed = devices.Now() - phaseStart;
  if (stroke == Stroke::TeleportWait) {
    right.Thumbstick = Vec2(0.0f);
    const bool moved = glm::length(r->Object().Position() - rigBeforeTeleport) > 1e-3f;
    if (moved || elapsed > 0.3) {
      if (!moved) run.Say("autoplay: the teleport did not happen; walking instead");
      // Plan again from where the bot now stands; without a jump, walk (no teleport this time).
      teleportTries = moved ? 0 : -1;
      stroke = Stroke::Plan;
    }
    return false;
  }

  // Step back to the middle of the play area first, so that the jump lands the bot there.
  if (const engine::SceneObject* offset = cameraOffset.Get()) {
    const Vec3 tracked = devices.Device(XRNode::Head).Position;
    if (FlatLength(tracked) > 0.02f) {
      Pose middle = devices.WorldPose(XRNode::Head);
      middle.position = offset->TransformPoint(Vec3(0.0f, tracked.y, 0.0f));
      devices.MoveTowards(XRNode::Head, middle, 2.0f);
      phaseStart = devices.Now();
      lastAimTick = 0;
      return false;
    }
  }
  // Aim the arc: the hand in front of the chest, tilted up by the angle that lands it on the aim.
  const Pose head = devices.WorldPose(XRNode::Head);
  const Vec3 toGoal = FlatDirection(teleportAim - head.position);
  Pose hand;
  hand.position = head.position + toGoal * 0.25f + RightOf(toGoal) * 0.15f - Vec3(0.0f, 0.45f, 0.0f);
  const float distance = FlatLength(teleportAim - hand.position);
  const float height = teleportAim.y - hand.position.y;
  const float v = ray->Velocity, g = ray->Acceleration;
  const float a = g * distance * distance / (2.0f * v * v);
  const float disc = distance * distance - 4.0f * a * (a + height);
  float elevation = glm::radians(40.0f);
  if (disc >= 0.0f && a > 1e-5f) elevation = std::atan((distance - std::sqrt(disc)) / (2.0f * a));
  hand.rotation = engine::LookRotation(toGoal * std::cos(elevation) + Vec3(0.0f, std::sin(elevation), 0.0f));
  devices.SetWorldPose(XRNode::RightHand, hand);
  right.Grip = 0.0f;
  right.Thumbstick = Vec2(0.0f, 1.0f);

  // The ray read now was cast with the pose of the frame before: judge once every 1/30 s of
  // aiming (every third frame at 90 Hz), whatever the refresh rate.
  const int tick = static_cast<int>(elapsed * 30.0 + 1e-3);
  if (tick < 1 || tick == lastAimTick) return false;
  lastAimTick = tick;
  const bool valid = ray->HasValidTarget();
  const Vec3 hit = ray->TargetPoint();
  const float miss = FlatLength(hit - teleportGoal);
  ++teleportTries;
  const bool lastTry = teleportTries > 12;
  if (valid && (miss < 0.3f || (lastTry && miss < 1.0f))) {
    rigBeforeTeleport = r->Object().Position();
    right.Thumbstick = Vec2(0.0f);  // letting go of the stick jumps
    stroke = Stroke::TeleportWait;
    phaseStart = devices.Now();
    return false;
  }
  if (lastTry) {
    run.Say("autoplay: no teleport target near (%.2f, %.2f) (%s, %.2f m off); walking there", static_cast<double>(teleportGoal.x),
            static_cast<double>(teleportGoal.z), valid ? "valid" : "none", static_cast<double>(miss));
    right.Thumbstick = Vec2(0.0f);
    return true;
  }
  if (valid) {
    teleportAim += Flat(teleportGoal - hit);  // correct the aim by the miss
  } else {
    // Nothing to land on there (a border, a post): try beside it, a little further each time.
    const float turn = glm::radians(60.0f * static_cast<float>(teleportTries));
    const float reach = 0.15f * static_cast<float>((teleportTries + 1) / 2);
    teleportAim = teleportGoal + Vec3(std::cos(turn), 0.0f, std::sin(turn)) * reach;
  }
  return false;
}

}  // namespace bot
