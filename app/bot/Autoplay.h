// The bot that plays courses (croquet --autoplay): an input backend, so that everything it does
// reaches the game the way a player's headset and hands do. Each frame it reads the game's state
// (which panel is shown, where the ball lies, where the buttons are) and moves its simulated head
// and hands: it points the right hand's menu ray at buttons and pulls the trigger, grips the
// racket, swings it through the ball, aims the teleport arc with the stick and lets go. It never
// calls the game's operations and never touches the ball.
//
// It plays the named courses in order, the whole list `rounds` times over (later rounds replay
// courses already won). A course that is not open yet (the tutorial not passed, too few stars)
// makes it replay open courses for stars first, as a player would. Every course it finishes is
// reported as one JSON line.
//
// Steady frames allocate nothing; choosing a course, reading a course and reporting do.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/bot/CourseList.h"
#include "app/bot/Report.h"
#include "app/bot/ShotPlanner.h"
#include "engine/scene/Handles.h"
#include "engine/xr/XRBackend.h"

namespace engine {
class Button;
class SceneObject;
class XRRayInteractor;
class XRRig;
}  // namespace engine
namespace Level {
class Ball;
class Level;
}  // namespace Level
class ControllerSystem;
class GameManager;

namespace bot {

class AutoplayBackend : public engine::XRInputBackend {
 public:
  using ReportSink = std::function<void(const std::string& line)>;

  /// `report` receives one JSON object per line; the list is played `rounds` times (1 or more).
  AutoplayBackend(CourseList courses, std::string displayName, ReportSink report, int rounds = 1);

  std::string_view Name() const override { return "autoplay bot"; }
  std::string DisplayName() const override { return displayName; }
  void ReadFrame(engine::World& world, engine::XRFrameInput& frame) override;
  bool Finished() const override { return finished; }

  /// Every named course was finished in every round (none only lost, none given up).
  bool Succeeded() const { return finished && !gaveUp; }
  /// Why it stopped early; empty when it did not.
  const std::string& FailureReason() const { return failure; }
  int CoursesFinished() const { return coursesFinished; }
  int StrokesPlayed() const { return strokesPlayed; }
  /// Log a line for every stroke (aim, power, where the ball came to rest).
  bool Verbose = true;

 private:
  enum class Stroke { WaitBall, Plan, TeleportAim, TeleportWait, Position, Grip, Swing, Roll, TakeBack };
  struct Click {
    engine::Ref<engine::Button> button;
    int phase = 0;
    int frames = 0;
  };
  /// A tracked pose in world space; converted to tracking space when applied.
  struct Pose {
    engine::Vec3 position{0.0f};
    engine::Quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
  };
  struct Swing {
    engine::Vec3 ball{0.0f};      // the ball's centre
    engine::Vec3 path{0.0f};      // unit: the head's travel, along the ground
    engine::Quat hand{1.0f, 0.0f, 0.0f, 0.0f};
    float speed = 1.0f;           // m/s at the ball
    float start = -0.4f;          // metres of the head centre along the path from the ball
    float ramp = 0.15f;           // seconds of speeding up (and of slowing down)
    float cruiseEnd = 0.0f;       // where along the path the head stops cruising
    double began = 0.0;
    float Duration() const;
    float At(float t) const;      // metres along the path after t seconds
  };

  void Bind(engine::World& world);
  void Think(engine::World& world);
  bool HandlePanels(engine::World& world, GameManager& gm);
  void Play(engine::World& world, GameManager& gm, Level::Level& level);
  void BeginCourse(engine::World& world, Level::Level& level);

  // Menus.
  engine::Button* FindButton(std::string_view panel, std::string_view name) const;
  void StartClick(engine::Button* button);
  void StepClick(engine::World& world);
  void PointAt(engine::Vec3 worldPoint);
  int ChooseCourse(GameManager& gm);
  void CountPlayed(int index, bool lost);
  void ReportCourse(GameManager& gm, int index, const void* levelResult);
  void ReportTutorial(GameManager& gm);
  void GiveUp(std::string reason);

  // Strokes.
  void PlanStroke(engine::World& world, Level::Level& level, Level::Ball& ball);
  bool StepTeleport(engine::World& world);
  void SetStance();
  void MeasureRacket(engine::World& world);
  engine::Vec3 HandForHead(engine::Vec3 head) const;

  // The devices.
  bool MoveTowards(engine::XRNode node, const Pose& target, float metresPerSecond);
  Pose WorldPose(engine::XRNode node) const;
  void SetWorldPose(engine::XRNode node, const Pose& pose);
  engine::XRDeviceState& Device(engine::XRNode node) { return state.Device(node); }
  void Log(const char* format, ...) const;

  std::string displayName;
  ReportSink report;
  CourseList courses;
  std::vector<int> wanted;  // course numbers from 1, ascending
  int rounds = 1;           // times the whole list is played
  int round = 0;            // the round under way, from 0
  size_t next = 0;          // the position in `wanted` of the course to play next
  engine::XRFrameInput state;
  double now = 0.0;
  float dt = 0.0f;
  bool finished = false;
  bool gaveUp = false;
  std::string failure;

  // The scene, found once the game manager is there.
  bool bound = false;
  std::vector<MenuButton> buttons;
  engine::Ref<engine::XRRig> rig;
  engine::Ref<ControllerSystem> controllers;
  engine::Ref<engine::XRRayInteractor> uiRay;
  engine::Ref<engine::XRRayInteractor> teleportRay;
  engine::ObjectRef cameraOffset;
  int framesSinceBound = 0;

  // Menus and courses.
  Click click;
  double quietUntil = 0.0;
  double menuOpenedAt = -100.0;
  int chosen = -1;          // the course (index) picked on the levels panel
  int playing = -1;         // the course being played
  std::vector<int> lostCount;  // per course index: times lost in this round
  int replays = 0;
  int coursesFinished = 0;
  int strokesPlayed = 0;
  bool reportedThisShowing = false;
  engine::Ref<Level::Level> levelSeen;
  int levelHitsAtStart = 0;

  // The stroke under way.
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
  int missesInARow = 0;
  float missTurn = 0.0f;  // degrees: the line turned after swings that missed
  int strokeOfCourse = 0;
  int partIndex = -1;       // the path's part the ball was to pass after the last stroke
  int strokesOnPart = 0;    // strokes since that part became the one to pass
  int restarts = 0;         // of the course under way, from the pause menu
  bool restartWanted = false;
  // The racket as measured in the hand (hand space): the head's centre and its striking axis.
  engine::Vec3 headOffset{0.0f, -0.8525f, 0.0f};
  engine::Vec3 headAxis{0.0f, 0.0f, 1.0f};
  float headHalfLength = 0.115f;
  float headHalfWidth = 0.0375f;
  int takeBacks = 0;
  engine::Vec3 strokeStarts[2] = {engine::Vec3(1e6f), engine::Vec3(1e6f)};  // where the last two strokes began
  Stroke watchedStroke = Stroke::WaitBall;  // for the log line about a step that takes long
  double watchedSince = 0.0;
  bool watchReported = false;
  float gentler = 1.0f;  // the next shot's distance factor, after a take-back
  bool racketMeasured = false;
  // Teleport aiming.
  engine::Vec3 teleportGoal{0.0f};
  engine::Vec3 teleportAim{0.0f};
  int teleportTries = 0;
  engine::Vec3 rigBeforeTeleport{0.0f};
};

}  // namespace bot
