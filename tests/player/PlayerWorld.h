// A small game for the ball and racket: a game manager with one flat course (a lawn 4 m wide and
// 60 m long, optionally a hoop on the ball's line), the equipped ball from a ball template, a
// racket from a racket template held in a scripted right hand (TestHand), and the full physics.
// It also does the controller system's part in a stroke: the hitting body is hidden while
// RacketGhostActive is false, and shown at the racket's pose when it comes back. Every message
// of a stroke is logged with the physics step it came in. Used by the tests and the benchmarks.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/Session.h"
#include "core/Equipment.h"
#include "core/GameManager.h"
#include "core/Level.h"
#include "core/Messaging/Messages.h"
#include "core/Messaging/Messenger.h"
#include "course/Goal.h"
#include "course/Level_Path.h"
#include "engine/base/Log.h"
#include "engine/physics/BoxCollider.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/Rigidbody.h"
#include "engine/physics/SphereCollider.h"
#include "engine/scene/SceneFile.h"
#include "engine/scene/World.h"
#include "menus/UIHandler.h"
#include "menus/panels/LevelPaused.h"
#include "menus/panels/Tutorial.h"
#include "player/Ball.h"
#include "player/Racket.h"
#include "tests/app/TestSession.h"
#include "tests/player/TestHand.h"

struct PlayerWorldOptions {
  std::string ball = "templates/balls/ball_wood.json";
  std::string racket = "templates/rackets/racket_standard.json";
  /// Without ground the ball floats where it spawns (its gravity is switched off).
  bool ground = true;
  /// A hoop from templates/course/hoop.json, its playing direction along +z, at this distance
  /// ahead of the ball; none when 0.
  float hoopDistance = 0.0f;
  /// Do the controller system's part: hide the hitting body while RacketGhostActive is false.
  bool hideGhost = true;
};

class PlayerWorld {
 public:
  struct Event {
    /// "hit", "racketHit <other's tag>", "ghost false", "transparent true", "finished", "goal", "perfect"
    std::string what;
    uint64_t step;
  };

  explicit PlayerWorld(PlayerWorldOptions options = {}) : options(std::move(options)), session(app_test::Options()) {}

  /// Builds the game and loads and starts the course; an empty string when all went well.
  std::string Start() {
    if (auto r = session.Start(); !r) return r.ErrorMessage();
    world = &session.World();
    physics = world->Get<engine::PhysicsWorld>();

    auto ballFile = engine::LoadTemplate(*world, options.ball);
    if (!ballFile) return ballFile.ErrorMessage();
    Level::Ball* ballTemplate = ballFile.Value()->GetComponent<Level::Ball>();
    auto racketFile = engine::LoadTemplate(*world, options.racket);
    if (!racketFile) return racketFile.ErrorMessage();
    racketTemplate = racketFile.Value()->GetComponent<Racket>();
    if (!ballTemplate || !racketTemplate) return "the templates lack their Ball or Racket";

    engine::SceneObject& items = world->CreateStagedObject("Items");
    auto& item = items.AddComponent<Equipment>();
    item.ID = "ball";
    item.Type = Equipment::eEquipmentType::Ball;
    item.PreUnlocked = item.PreEquipped = true;
    item.Template = static_cast<engine::Component*>(ballTemplate);

    engine::SceneObject& managerObject = world->CreateStagedObject("GameManager");
    gm = &managerObject.AddComponent<GameManager>();
    gm->GoalPointsCurve = engine::AnimationCurve::Constant(1.0f);
    std::string error;
    Level::Level* course = MakeCourse(error);
    if (!course) return error;
    // Index 0 is the tutorial, which would open its pages; the strokes are played on index 1.
    gm->Levels = {&world->CreateStagedObject("Tutorial").AddComponent<Level::Level>(), course};
    gm->Levels[0]->ID = "tutorial";
    gm->Equipment = {&item};

    engine::SceneObject& menuObject = world->CreateStagedObject("Menu");
    engine::SceneObject& pausedObject = world->CreateStagedObject("LevelPaused Panel", &menuObject);
    pausedObject.AddComponent<UI::Panels::LevelPaused>().ID = "LevelPaused";
    engine::SceneObject& tutorialObject = world->CreateStagedObject("Tutorial Panel", &menuObject);
    tutorialObject.AddComponent<UI::Panels::Tutorial>().ID = "Tutorial";
    menuObject.AddComponent<UI::UIHandler>();
    world->ActivateStaged({&managerObject, &menuObject});
    Frames(60);  // the game manager's and the menu's start-up routines

    Listen();
    gm->LoadLevel(1);
    gm->StartLevel();
    level = gm->CurrentLevel();
    ball = level ? level->SpawnedBall() : nullptr;
    if (!ball || !ball->Rigidbody) return "the course placed no ball";
    if (!options.ground) ball->Rigidbody->UseGravity = false;
    if (options.hoopDistance > 0.0f) {
      hoop = level->LevelPath->Goals[0].Get();
      level->LevelPath->SetPathIndex(1);  // the hoop is the active part
    }

    engine::SceneObject& handObject = world->CreateObject("RightHand");
    hand = &handObject.AddComponent<TestHand>();
    handObject.SetPosition(HandRestPosition());
    racket = world->Instantiate(*racketTemplate, handObject.Position(), handObject.Rotation());
    if (!racket) return "the racket template could not be copied";
    racket->SetParentTransform(handObject, Racket::EAttachDirection::Right);
    Frames(45);  // the ball settles on the lawn, the racket hangs still beside it
    events.clear();
    return {};
  }

  ~PlayerWorld() {
    if (sink) {
      engine::Log::RemoveSink(sink);
      engine::Log::SetConsoleEnabled(true);
    }
  }

  void QuietLog() {
    engine::Log::SetConsoleEnabled(false);
    sink = engine::Log::AddSink([](engine::LogLevel, std::string_view) {});
  }

  /// Runs `n` frames at `hz`; the hand moves to each frame's pose before the frame runs.
  void Frames(int n, double hz = 90.0) {
    for (int i = 0; i < n; ++i) {
      if (hand) hand->Advance(world->GetTime().Now() + 1.0 / hz);
      world->RunFrame(1.0 / hz);
    }
  }
  float Seconds() const { return static_cast<float>(world->GetTime().Now()); }
  uint64_t Step() const { return physics->StepCount(); }

  engine::Rigidbody& BallBody() const { return *ball->Rigidbody.Get(); }
  float BallRadius() const { return ball->Object().GetComponent<engine::SphereCollider>()->Radius; }
  float BallSpeed() const { return glm::length(BallBody().Velocity()); }
  engine::Rigidbody& HittingBody() const { return *racket->RigidbodyGhost.Get(); }
  /// Half the head's length along the striking direction, m.
  float HeadHalfLength() const { return HittingBody().Object().GetComponent<engine::BoxCollider>()->Size.z * 0.5f; }
  /// Height of the grip point above the racket's origin (the head's centre), m.
  float GripHeight() const { return racketTemplate->AttachTransformRight.Get()->LocalPosition().y; }

  /// Where the hand holds the racket at rest: head beside the ball, 0.6 m to the side.
  engine::Vec3 HandRestPosition() const { return {0.6f, BallRadius() + GripHeight(), 0.0f}; }

  /// A straight swing along +z whose head passes through the ball's centre (offset sideways by
  /// `sideOffset` metres) at `speed`, reaching full speed 0.1 m before the contact and keeping
  /// it until the head's centre is 0.25 m past the ball.
  Swing SwingThroughBall(float speed, float sideOffset = 0.0f) const {
    engine::Vec3 b = ball->Object().Position();
    Swing s;
    s.Speed = speed;
    float contact = HeadHalfLength() + BallRadius();
    s.Start = {b.x + sideOffset, BallRadius() + GripHeight(), b.z - contact - 0.1f - s.RampDistance()};
    s.CruiseDistance = contact + 0.1f + 0.25f;
    return s;
  }

  /// Moves the hand to the swing's start, lets the racket settle there, then swings.
  void BeginSwing(const Swing& s) {
    hand->Object().SetPosition(s.Start);
    Frames(20);
    events.clear();
    hand->Begin(s);
  }

  /// Runs until the stroke is reported finished or `maxSeconds` have passed; true when finished.
  bool RunUntilFinished(float maxSeconds) {
    float end = Seconds() + maxSeconds;
    while (Seconds() < end) {
      Frames(1);
      if (Count("finished") > 0) return true;
    }
    return false;
  }

  int Count(std::string_view what) const {
    return static_cast<int>(std::count_if(events.begin(), events.end(), [&](const Event& e) { return e.what == what; }));
  }
  /// Position in the log of the first event `what`, -1 when absent.
  int IndexOf(std::string_view what) const {
    for (size_t i = 0; i < events.size(); ++i)
      if (events[i].what == what) return static_cast<int>(i);
    return -1;
  }
  const Event* Find(std::string_view what) const {
    int i = IndexOf(what);
    return i < 0 ? nullptr : &events[i];
  }

  PlayerWorldOptions options;
  app::Session session;
  engine::World* world = nullptr;
  engine::PhysicsWorld* physics = nullptr;
  GameManager* gm = nullptr;
  Level::Level* level = nullptr;
  Level::Ball* ball = nullptr;
  Level::Goal* hoop = nullptr;
  Racket* racketTemplate = nullptr;
  Racket* racket = nullptr;
  TestHand* hand = nullptr;
  std::vector<Event> events;

 private:
  Level::Level* MakeCourse(std::string& error) {
    using engine::Vec3;
    engine::SceneObject& root = world->CreateStagedObject("Course flat");
    auto& course = root.AddComponent<Level::Level>();
    course.ID = "flat";
    course.TimeForGold = 60;
    course.TimeForSilver = 90;
    course.TimeForBronze = 120;
    if (options.ground) {
      engine::SceneObject& ground = world->CreateStagedObject("Ground", &root);
      ground.SetLayer(world->GetLayers().NameToLayer("PortableTarget"));
      ground.SetLocalPosition({0.0f, -0.05f, 27.0f});
      ground.AddComponent<engine::BoxCollider>().Size = Vec3(4.0f, 0.1f, 60.0f);
    }
    engine::SceneObject& spawn = world->CreateStagedObject("BallSpawn", &root);
    spawn.SetLocalPosition({0.0f, 0.05f, 0.0f});
    course.BallSpawn = spawn.Ref();
    engine::SceneObject& player = world->CreateStagedObject("PlayerSpawn", &root);
    player.SetLocalPosition({0.6f, 0.0f, -1.0f});
    course.SpawnTransform = player.Ref();
    engine::SceneObject& pathObject = world->CreateStagedObject("Path", &root);
    auto& path = pathObject.AddComponent<Level::Level_Path>();
    if (options.hoopDistance > 0.0f) {
      auto hoopFile = engine::LoadTemplate(*world, "templates/course/hoop.json");
      if (!hoopFile) {
        error = hoopFile.ErrorMessage();
        return nullptr;
      }
      engine::SceneObject* copy = world->InstantiateStaged(*hoopFile.Value(), &root);
      copy->SetLocalPose({0.0f, 0.0f, options.hoopDistance}, engine::AngleAxis(180.0f, engine::kUp));
      path.Goals.emplace_back(copy->GetComponent<Level::Goal>());
    }
    course.LevelPath = &path;
    return &course;
  }

  void Listen() {
    using namespace Messaging::Messages;
    messenger.Subscribe<BallHitMessage>(this, std::function<void(BallHitMessage&)>([this](BallHitMessage&) { Log("hit"); }));
    messenger.Subscribe<RacketHitMessage>(this, std::function<void(RacketHitMessage&)>([this](RacketHitMessage& m) {
                                            std::string what = std::string("racketHit ") +
                                                               (m.Other ? m.Other->Tag() : std::string("none"));
                                            Log(m.Racket == racket ? what : what + " from another racket");
                                          }));
    messenger.Subscribe<RacketGhostChangeMessage>(
        this, std::function<void(RacketGhostChangeMessage&)>([this](RacketGhostChangeMessage& m) {
          Log(m.Active ? "ghost true" : "ghost false");
          ShowHittingBody(m.Active);
        }));
    messenger.Subscribe<RacketTransparentMessage>(
        this, std::function<void(RacketTransparentMessage&)>(
                  [this](RacketTransparentMessage& m) { Log(m.Transparent ? "transparent true" : "transparent false"); }));
    messenger.Subscribe<HitFinishedMessage>(
        this, std::function<void(HitFinishedMessage&)>([this](HitFinishedMessage&) { Log("finished"); }));
    messenger.Subscribe<GoalPassedMessage>(this,
                                           std::function<void(GoalPassedMessage&)>([this](GoalPassedMessage&) { Log("goal"); }));
    messenger.Subscribe<PerfectShotMessage>(
        this, std::function<void(PerfectShotMessage&)>([this](PerfectShotMessage&) { Log("perfect"); }));
  }

  // What the controller system does on RacketGhostChangeMessage.
  void ShowHittingBody(bool active) {
    if (!options.hideGhost || !racket || !racket->RigidbodyGhost) return;
    engine::SceneObject& ghost = racket->RigidbodyGhost->Object();
    ghost.SetPositionAndRotation(racket->Object().Position(), racket->Object().Rotation());
    ghost.SetActive(active);
  }

  void Log(std::string what) { events.push_back({std::move(what), physics ? physics->StepCount() : 0}); }

  Messaging::Messenger messenger{session.World()};
  int sink = 0;
};
