// The bot on a running course: stroke after stroke, as a player with a headset does. It waits
// for the ball to rest and to accept hits again (the game says so: HitFinishedMessage after the
// BallHitMessage of the stroke before), plans the shot (ShotPlanner), teleports with the stick's
// arc when the stance is out of the play area's reach, steps into the stance behind the ball,
// grips the racket, swings the head through the ball's centre at the planned speed and lets go,
// and watches the roll to learn the power. A ball off the lawn, or back where the stroke before
// the last began, is taken back; a swing that misses is tried from other sides; a part of the
// path not passed in 20 strokes makes it restart the course from the pause menu (twice at most).
//
// It reads what a player sees (the ball, the racket in the hand, the active part of the path,
// the stroke count) and what the game publishes; it never calls the game's operations.
#pragma once

#include <optional>

#include "app/bot/Devices.h"
#include "app/bot/ShotPlanner.h"
#include "core/Messaging/Messages.h"
#include "core/Messaging/Messenger.h"
#include "engine/scene/Handles.h"

namespace engine {
class World;
class XRRayInteractor;
class XRRig;
}  // namespace engine
namespace Level {
class Ball;
class Level;
}  // namespace Level
class ControllerSystem;

namespace bot {

struct Run;

class StrokePlayer {
 public:
  StrokePlayer(Devices& devices, Run& run);

  /// Finds the rig, its hands and teleport ray, and listens to the game; false without them.
  bool Bind(engine::World& world);

  enum class Request { None, RestartCourse };
  /// One frame of play on the running course; asks for a restart when the course is stuck.
  Request Play(engine::World& world, Level::Level& level);
  /// A menu came up: the racket is put away and the stroke planned afresh afterwards.
  void PutAway();
  /// The course's result has been reported: a new course begins with no restarts.
  void CourseOver() { restarts = 0; }

  int StrokesPlayed() const { return strokesPlayed; }

 private:
  enum class Stroke { WaitBall, Plan, TeleportAim, TeleportWait, Position, Grip, Swing, Roll, TakeBack };
  /// The head's travel through the ball: it speeds up, cruises through the ball and slows down.
  struct Swing {
    engine::Vec3 ball{0.0f};  // the ball's centre
    engine::Vec3 path{0.0f};  // unit: the head's travel, along the ground
    engine::Quat hand{1.0f, 0.0f, 0.0f, 0.0f};
    float speed = 1.0f;      // m/s at the ball
    float start = -0.4f;     // metres of the head centre along the path from the ball
    float ramp = 0.15f;      // seconds of speeding up (and of slowing down)
    float cruiseEnd = 0.0f;  // where along the path the head stops cruising
    double began = 0.0;
    float Duration() const;
    float At(float t) const;  // metres along the path after t seconds
  };

  void BeginCourse(Level::Level& level);
  void PlanStroke(engine::World& world, Level::Level& level, Level::Ball& ball);
  bool StepTeleport();
  void SetStance();
  void MeasureRacket();
  /// The ball rests after its last stroke and accepts the next.
  bool BallReady(const Level::Ball& ball) const;

  void OnBallHitMessage(Messaging::Messages::BallHitMessage& message);
  void OnHitFinishedMessage(Messaging::Messages::HitFinishedMessage& message);

  Devices& devices;
  Run& run;
  std::optional<Messaging::Messenger> messenger;  // the world's, once bound
  engine::Ref<engine::XRRig> rig;
  engine::Ref<ControllerSystem> controllers;
  engine::Ref<engine::XRRayInteractor> teleportRay;
  engine::ObjectRef cameraOffset;

  // What the game published about the ball: a stroke began and it has not come to rest since.
  const Level::Ball* struckBall = nullptr;  // identity only

  engine::Ref<Level::Level> levelSeen;
  CourseMap map;
  PowerModel power;
  Stroke stroke = Stroke::WaitBall;
  double phaseStart = 0.0;
  double readySince = -1.0;
  Shot shot;
  Swing swing;
  Pose headTarget, rightTarget, leftTarget;
  engine::Vec3 ballAtStroke{0.0f};
  float topSpeed = 0.0f;  // the ball's fastest during the roll
  int hitsBefore = 0;
  int strokesPlayed = 0;
  int missesInARow = 0;
  float missTurn = 0.0f;  // degrees: the line turned after swings that missed
  int strokeOfCourse = 0;
  int partIndex = -1;     // the path's part the ball was to pass after the last stroke
  int strokesOnPart = 0;  // strokes since that part became the one to pass
  int restarts = 0;       // of the course under way, from the pause menu
  // The racket as measured in the hand (hand space): the head's centre and its striking axis.
  engine::Vec3 headOffset{0.0f, -0.8525f, 0.0f};
  engine::Vec3 headAxis{0.0f, 0.0f, 1.0f};
  float headHalfLength = 0.115f;
  float headHalfWidth = 0.0375f;
  int takeBacks = 0;
  engine::Vec3 strokeStarts[2] = {engine::Vec3(1e6f), engine::Vec3(1e6f)};  // where the last two strokes began
  Stroke watchedStroke = Stroke::WaitBall;                                  // for the log line about a step that takes long
  double watchedSince = 0.0;
  bool watchReported = false;
  float gentler = 1.0f;  // the next shot's distance factor, after a take-back
  // Teleport aiming.
  engine::Vec3 teleportGoal{0.0f};
  engine::Vec3 teleportAim{0.0f};
  int teleportTries = 0;
  int lastAimTick = 0;  // the 1/30 s of aiming in which the arc was last judged
  engine::Vec3 rigBeforeTeleport{0.0f};
};

}  // namespace bot
