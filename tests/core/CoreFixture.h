// A small game for the core tests: a game manager with two course templates (the first one is
// the tutorial), an equipped ball, the menu with the panels the flow opens, physics and an
// in-memory store, built the way the game builds its world.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/Session.h"
#include "core/Equipment.h"
#include "core/GameManager.h"
#include "core/Level.h"
#include "course/Goal.h"
#include "course/Level_Path.h"
#include "course/Stick.h"
#include "engine/base/Log.h"
#include "engine/physics/Rigidbody.h"
#include "engine/physics/SphereCollider.h"
#include "engine/scene/World.h"
#include "engine/store/KeyValueStore.h"
#include "menus/UIHandler.h"
#include "menus/panels/LevelCompleted.h"
#include "menus/panels/LevelPaused.h"
#include "menus/panels/MainMenu.h"
#include "menus/panels/Tutorial.h"
#include "player/Ball.h"
#include "tests/app/TestSession.h"

struct CoreFixture : ::testing::Test {
  /// "desktop" by default: no online services unless a test asks for the vendor's headset.
  /// `adjust` changes more of the session's options (a data directory, an online service).
  explicit CoreFixture(std::string displayName = "desktop", const std::function<void(app::SessionOptions&)>& adjust = {})
      : owned(std::make_unique<app::Session>(app_test::Options([&](app::SessionOptions& o) {
          o.displayName = std::move(displayName);
          if (adjust) adjust(o);
        }))),
        session(*owned) {}

  std::unique_ptr<app::Session> owned;
  app::Session& session;  // gone after Quit
  engine::World* world = nullptr;
  GameManager* gm = nullptr;
  UI::UIHandler* menu = nullptr;
  UI::Panels::LevelCompleted* completed = nullptr;
  UI::Panels::LevelPaused* paused = nullptr;
  UI::Panels::Tutorial* tutorial = nullptr;
  Level::Ball* ballTemplate = nullptr;
  std::vector<std::string> log;
  int sink = 0;

  static constexpr int kGoals = 6;

  void SetUp() override {
    ASSERT_TRUE(session.Start());
    world = &session.World();
    engine::Log::SetConsoleEnabled(false);
    sink = engine::Log::AddSink([this](engine::LogLevel, std::string_view t) { log.emplace_back(t); });

    ballTemplate = &MakeBallTemplate();
    engine::SceneObject& items = world->CreateStagedObject("Items");
    auto& ball = items.AddComponent<Equipment>();
    ball.ID = "ball_white";
    ball.Type = Equipment::eEquipmentType::Ball;
    ball.PreUnlocked = ball.PreEquipped = true;
    ball.Template = static_cast<engine::Component*>(ballTemplate);

    engine::SceneObject& managerObject = world->CreateStagedObject("GameManager");
    gm = &managerObject.AddComponent<GameManager>();
    gm->GoalPointsCurve = engine::AnimationCurve::Constant(1.0f);
    gm->Levels = {&MakeCourseTemplate("tutorial"), &MakeCourseTemplate("course_b")};
    gm->Equipment = {&ball};

    engine::SceneObject& menuObject = world->CreateStagedObject("Menu");
    completed = &Panel<UI::Panels::LevelCompleted>(menuObject, "LevelCompleted");
    paused = &Panel<UI::Panels::LevelPaused>(menuObject, "LevelPaused");
    tutorial = &Panel<UI::Panels::Tutorial>(menuObject, "Tutorial");
    Panel<UI::Panels::MainMenu>(menuObject, "MainMenu");
    menu = &menuObject.AddComponent<UI::UIHandler>();

    world->ActivateStaged({&managerObject, &menuObject});
    Frames(60);  // the game manager's and the menu's start-up routines
  }

  void TearDown() override {
    engine::Log::RemoveSink(sink);
    engine::Log::SetConsoleEnabled(true);
  }

  template <class P>
  P& Panel(engine::SceneObject& menuObject, const char* id) {
    engine::SceneObject& o = world->CreateStagedObject(std::string(id) + " Panel", &menuObject);
    P& p = o.AddComponent<P>();
    p.ID = id;
    return p;
  }

  Level::Ball& MakeBallTemplate() {
    engine::SceneObject& o = world->CreateStagedObject("Ball");
    o.SetTag("Ball");
    o.SetLayer(world->GetLayers().NameToLayer("Ball"));
    auto& body = o.AddComponent<engine::Rigidbody>();
    body.Mass = 0.45f;
    o.AddComponent<engine::SphereCollider>().Radius = 0.05f;
    auto& ball = o.AddComponent<Level::Ball>();
    ball.Rigidbody = &body;
    return ball;
  }

  Level::Level& MakeCourseTemplate(const std::string& id) {
    engine::SceneObject& root = world->CreateStagedObject("Course " + id);
    auto& level = root.AddComponent<Level::Level>();
    level.ID = id;
    level.TimeForGold = 60;
    level.TimeForSilver = 90;
    level.TimeForBronze = 120;
    engine::SceneObject& spawn = world->CreateStagedObject("BallSpawn", &root);
    spawn.SetLocalPosition({0.0f, 0.05f, 0.0f});
    level.BallSpawn = spawn.Ref();
    engine::SceneObject& player = world->CreateStagedObject("PlayerSpawn", &root);
    player.SetLocalPosition({0.0f, 0.0f, -1.0f});
    level.SpawnTransform = player.Ref();
    engine::SceneObject& pathObject = world->CreateStagedObject("Path", &root);
    auto& path = pathObject.AddComponent<Level::Level_Path>();
    path.StartStick = &world->CreateStagedObject("Start", &pathObject).AddComponent<Level::Stick>();
    path.EndStick = &world->CreateStagedObject("End", &pathObject).AddComponent<Level::Stick>();
    for (int i = 0; i < kGoals; ++i)
      path.Goals.emplace_back(&world->CreateStagedObject("Goal" + std::to_string(i), &pathObject).AddComponent<Level::Goal>());
    level.LevelPath = &path;
    return level;
  }

  /// Ends the game as quitting does (the session goes, its world first); the fixture's world,
  /// session and components are gone afterwards.
  void Quit() {
    world = nullptr;
    gm = nullptr;
    menu = nullptr;
    completed = nullptr;
    owned.reset();
  }

  void Frames(int n) {
    for (int i = 0; i < n; ++i) world->RunFrame(1.0 / 90.0);
  }

  Level::Level& Current() { return *gm->CurrentLevel(); }

  /// Loads level `index`, starts it and closes whatever tutorial page the start opened.
  Level::Level& Play(int index) {
    gm->LoadLevel(index);
    gm->StartLevel();
    if (menu->GetActivePanel() == tutorial) gm->ResumeLevel();
    return Current();
  }

  /// Runs the path's events as the parts would raise them.
  void PassParts(Level::Level& level, int goals, bool finish) {
    Level::Level_Path& path = *level.LevelPath.Get();
    path.OnPathStarted.Invoke();
    for (int i = 0; i < goals; ++i) path.OnPathPartPassed.Invoke();
    if (finish) path.OnPathFinished.Invoke();
  }

  bool Logged(const std::string& line) const { return std::find(log.begin(), log.end(), line) != log.end(); }
  engine::KeyValueStore& Store() { return session.Store(); }
};
