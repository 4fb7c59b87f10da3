// The thirteen courses in play order, and a game world with one of them loaded the way
// GameManager loads a level (a copy of the template), for tests that look at the copy.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/Session.h"
#include "core/Level.h"
#include "engine/base/Log.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/scene/SceneFile.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"
#include "tests/app/TestSession.h"

namespace courses {

inline constexpr int kCourseCount = 13;

inline std::string CoursePath(int number) {
  char name[64];
  std::snprintf(name, sizeof name, "templates/courses/course%02d.json", number);
  return name;
}

inline std::vector<int> CourseNumbers() {
  std::vector<int> n;
  for (int i = 1; i <= kCourseCount; ++i) n.push_back(i);
  return n;
}

inline std::string CourseName(const testing::TestParamInfo<int>& info) {
  char name[16];
  std::snprintf(name, sizeof name, "Course%02d", info.param);
  return name;
}

struct CourseWorld {
  explicit CourseWorld(engine::RenderOutput render = engine::RenderOutput::Recording, int width = 1280, int height = 720)
      : session(app_test::Options([&](app::SessionOptions& o) {
          o.render = render;
          o.width = width;
          o.height = height;
        })) {}

  app::Session session;
  engine::World* world = nullptr;
  Level::Level* level = nullptr;
  std::string error;

  /// Starts the session and makes a live copy of course `number`; false with `error` set when
  /// the file does not load or holds no Level.
  bool Load(int number) {
    if (auto r = session.Start(); !r) {
      error = r.ErrorMessage();
      return false;
    }
    world = &session.World();
    engine::Log::SetConsoleEnabled(false);  // "no ball could be placed": there is no game manager here
    auto t = engine::LoadTemplate(*world, CoursePath(number));
    engine::Log::SetConsoleEnabled(true);
    if (!t) {
      error = t.ErrorMessage();
      return false;
    }
    const Level::Level* tmpl = t.Value()->GetComponent<Level::Level>();
    if (!tmpl) {
      error = CoursePath(number) + ": the root carries no Level";
      return false;
    }
    engine::Log::SetConsoleEnabled(false);
    level = world->Instantiate(*tmpl);
    world->RunFrame(1.0 / 90.0);  // colliders join the physics world at the first step
    engine::Log::SetConsoleEnabled(true);
    return level != nullptr;
  }

  engine::PhysicsWorld& Physics() { return *world->Get<engine::PhysicsWorld>(); }
  engine::LayerMask Mask(std::initializer_list<std::string_view> names) const { return world->GetLayers().GetMask(names); }

  /// Height of the course ground ("PortableTarget") under a point, or false when there is none
  /// within 2 m below `from`.
  bool GroundBelow(engine::Vec3 from, engine::RaycastHit& hit) {
    return Physics().Raycast(from, engine::Vec3(0.0f, -1.0f, 0.0f), hit, 2.0f, Mask({"PortableTarget"}),
                             engine::TriggerQuery::Ignore);
  }
};

}  // namespace courses
