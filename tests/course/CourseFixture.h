// A world with physics, flat ground and the real hoop, stick and pickup templates, for tests
// that roll a real ball through them at the fixed physics step.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/Session.h"
#include "course/Goal.h"
#include "engine/base/Log.h"
#include "engine/physics/BoxCollider.h"
#include "engine/physics/Rigidbody.h"
#include "engine/physics/SphereCollider.h"
#include "engine/scene/SceneFile.h"
#include "engine/scene/World.h"
#include "tests/app/TestSession.h"

// Starts a session before each test, hands the test its world with a flat ground, and keeps the
// log lines written from then on in `log`. A test places templates and balls, advances the world
// with Steps, and then looks at velocities, events or the log through Count. TearDown takes the
// sink out again because it writes into this fixture.
struct CourseFixture : ::testing::Test {
  app::Session session{app_test::Options()};
  engine::World* world = nullptr;
  std::vector<std::string> log;
  int sink = 0;

  void SetUp() override {
    ASSERT_TRUE(session.Start());
    world = &session.World();
    engine::Log::SetConsoleEnabled(false);
    sink = engine::Log::AddSink([this](engine::LogLevel, std::string_view t) { log.emplace_back(t); });
    engine::SceneObject& ground = world->CreateObject("Ground");
    ground.SetLayer(world->GetLayers().NameToLayer("PortableTarget"));
    ground.SetLocalPosition({0.0f, -0.05f, 0.0f});
    // The centre lies 0.05 below zero and the box is 0.1 high, so its top is at y = 0 and a ball
    // of radius 0.045 rests at y = 0.045.
    ground.AddComponent<engine::BoxCollider>().Size = {20.0f, 0.1f, 20.0f};
  }
  void TearDown() override {
    engine::Log::RemoveSink(sink);
    engine::Log::SetConsoleEnabled(true);
  }

  engine::SceneObject& Place(const char* templatePath, engine::Vec3 position, float yawDegrees = 0.0f) {
    auto t = engine::LoadTemplate(*world, templatePath);
    EXPECT_TRUE(t) << t.ErrorMessage();
    return *world->Instantiate(*t.Value(), position, engine::AngleAxis(yawDegrees, engine::kUp));
  }

  /// A croquet ball on the "Ball" layer, tagged "Ball", resting on the ground at `position`.
  engine::Rigidbody& MakeBall(engine::Vec3 position, engine::Vec3 velocity = engine::Vec3(0.0f), const char* tag = "Ball") {
    engine::SceneObject& o = world->CreateObject("Ball");
    o.SetTag(tag);
    o.SetLayer(world->GetLayers().NameToLayer("Ball"));
    o.SetLocalPosition(position);
    auto& body = o.AddComponent<engine::Rigidbody>();
    body.Mass = 0.45f;
    // At 15 m/s a ball moves 0.17 m per step, more than its 0.09 m diameter, so discrete detection
    // could jump over a thin collider.
    body.CollisionDetection = engine::CollisionDetectionMode::Continuous;
    o.AddComponent<engine::SphereCollider>().Radius = 0.045f;
    body.SetVelocity(velocity);
    return body;
  }

  void Steps(int n) {
    // 90 steps make one second of game time.
    for (int i = 0; i < n; ++i) world->RunFrame(1.0 / 90.0);
  }
  // Matches whole lines, not parts of them.
  int Count(const std::string& line) const { return static_cast<int>(std::count(log.begin(), log.end(), line)); }
};
