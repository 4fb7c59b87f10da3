// The Sandbox scene as the program builds it (game manager, menu with the main and pause panels,
// sound manager, the player's rig from templates/player/XRRig.json, one course) with input that
// the tests set by hand: both hands and the head connected, the headset focused and worn. A
// fixture that sets `inputFile` in its constructor plays that input file instead; one that sets
// `simulated` plays with the simulated headset on a WindowInput the test fills (`window`).
//
// These tests start in the Sandbox scene, not from the default start: they are about the hands,
// the racket, the ball and the pause, which behave the same in every scene, and the Sandbox's one
// course lies at the rig's feet with no menu to pass first. The default start is played by
// tests/app/DefaultStartTest.cpp, tests/app/TutorialRacketTest.cpp and tests/menus/ScriptedMenuTest.cpp.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/Session.h"
#include "core/GameManager.h"
#include "core/Level.h"
#include "core/Messaging/Messages.h"
#include "core/Messaging/Messenger.h"
#include "engine/base/Log.h"
#include "engine/render/WindowInput.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"
#include "engine/store/KeyValueStore.h"
#include "engine/xr/ManualInputBackend.h"
#include "engine/xr/ScriptedBackend.h"
#include "engine/xr/SimulatedHeadset.h"
#include "engine/xr/XRController.h"
#include "engine/xr/XRInput.h"
#include "engine/xr/XRRig.h"
#include "menus/UIHandler.h"
#include "player/Ball.h"
#include "player/ControllerSystem.h"
#include "player/Racket.h"
#include "tests/app/TestSession.h"

struct SandboxFixture : ::testing::Test {
  engine::ManualInputBackend* input = nullptr;  // owned by the world's XRInput
  std::string inputFile;
  bool simulated = false;
  engine::WindowInput* window = nullptr;
  /// Frames run before the test starts (the start-up routines take about half a second).
  int startupFrames = 60;
  app::Session session{app_test::Options([this](app::SessionOptions& o) {
    o.makeXRInput = [this](engine::World& world) -> std::unique_ptr<engine::XRInputBackend> {
      if (simulated) {
        window = &world.Emplace<engine::WindowInput>();
        window->FramebufferWidth = 1280;
        window->FramebufferHeight = 720;
        return std::make_unique<engine::SimulatedHeadset>("desktop");
      }
      if (!inputFile.empty()) {
        auto script = engine::InputScript::Load(inputFile);
        if (!script) {
          ADD_FAILURE() << script.ErrorMessage();
          return nullptr;
        }
        return std::make_unique<engine::ScriptedBackend>(std::move(script.Value()), "desktop");
      }
      auto backend = std::make_unique<engine::ManualInputBackend>("desktop");
      input = backend.get();
      return backend;
    };
  })};
  engine::World* world = nullptr;
  engine::XRInput* xr = nullptr;
  ControllerSystem* controllers = nullptr;
  engine::XRRig* rig = nullptr;
  GameManager* gm = nullptr;
  UI::UIHandler* menu = nullptr;
  std::vector<std::string> log;
  int sink = 0;

  void SetUp() override {
    engine::Log::SetConsoleEnabled(false);
    sink = engine::Log::AddSink([this](engine::LogLevel, std::string_view t) { log.emplace_back(t); });
    ASSERT_TRUE(session.Start());
    world = &session.World();
    ASSERT_TRUE(session.LoadScene("Sandbox"));
    xr = world->Get<engine::XRInput>();
    controllers = world->FindComponent<ControllerSystem>();
    rig = world->FindComponent<engine::XRRig>();
    gm = GameManager::Instance(*world);
    menu = UI::UIHandler::Instance(*world);
    ASSERT_TRUE(xr && controllers && rig && gm && menu);
    Frames(startupFrames);
  }

  void TearDown() override {
    engine::Log::RemoveSink(sink);
    engine::Log::SetConsoleEnabled(true);
  }

  void Frames(int n) {
    for (int i = 0; i < n; ++i) world->RunFrame(1.0 / 90.0);
  }

  engine::XRDeviceState& Device(engine::XRNode node) { return input->Device(node); }
  engine::XRDeviceState& Left() { return Device(engine::XRNode::LeftHand); }
  engine::XRDeviceState& Right() { return Device(engine::XRNode::RightHand); }

  /// Loads and starts the course as the level panels do.
  Level::Level& StartCourse() {
    gm->LoadLevel(0);
    menu->SetActivePanel(nullptr);
    gm->StartLevel();
    Frames(2);
    return *gm->CurrentLevel();
  }

  engine::SceneObject& Node(const engine::Ref<engine::XRController>& c) { return c->Object(); }
  ::Racket* HeldRacket() const { return controllers->RacketInstance(); }
  float StoredAngle() { return session.Store().GetFloat("RacketAngle", -1.0f); }

  size_t Count(const std::string& line) const { return static_cast<size_t>(std::count(log.begin(), log.end(), line)); }
};

/// Records every TeleportMessage while alive.
struct TeleportListener {
  Messaging::Messenger messenger;
  std::vector<Messaging::Messages::TeleportMessage::eType> types;
  explicit TeleportListener(engine::World& world) : messenger(world) {
    messenger.Subscribe<Messaging::Messages::TeleportMessage>(
        this, std::function<void(Messaging::Messages::TeleportMessage&)>(
                  [this](Messaging::Messages::TeleportMessage& m) { types.push_back(m.Type); }));
  }
};
