// Each course drawn headless from the player's spawn at eye height, as the player sees it after
// the start (the preview put away, a ball at its spawn). The view must look down onto the course
// rather than into the sky, a wall or the ground. With CROQUET_COURSE_PICTURES set to a folder,
// the pictures are written there (scripts/check-courses.sh writes them to build/course-pictures/).
// Each course is copied alone into a small world (CourseWorld) rather than reached from the
// default start: through the menus, a course opens only once every course before it is won, and
// what is checked depends on the course and its spawn alone.
#include <cstdlib>
#include <filesystem>

#include "course/Preview.h"
#include "engine/render/Camera.h"
#include "engine/render/Light.h"
#include "engine/render/MeshFilter.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/RenderSystem.h"
#include "engine/render/RenderTypes.h"
#include "engine/scene/Mesh.h"
#include "tests/courses/CourseWorld.h"

using courses::CourseWorld;
using engine::Vec3;

namespace {

constexpr int kWidth = 640, kHeight = 360;
constexpr float kEyeHeight = 1.6f;

struct CoursePicture : testing::TestWithParam<int> {};

/// Share of the pixels in the lower half that are grass-green (the lawn and the meadow).
double GreenShareOfLowerHalf(const engine::Image& img) {
  size_t green = 0, all = 0;
  for (int y = img.Height / 2; y < img.Height; ++y) {
    for (int x = 0; x < img.Width; ++x) {
      const uint8_t* p = &img.Pixels[(static_cast<size_t>(y) * img.Width + x) * 4];
      ++all;
      if (p[1] > p[0] + 15 && p[1] > p[2] + 15) ++green;
    }
  }
  return static_cast<double>(green) / static_cast<double>(all);
}

}  // namespace

TEST_P(CoursePicture, FromThePlayerSpawnTheCourseLiesAhead) {
  CourseWorld cw(engine::RenderOutput::Headless, kWidth, kHeight);
  ASSERT_TRUE(cw.Load(GetParam())) << cw.error;
  if (cw.session.RenderOutputInUse() != engine::RenderOutput::Headless) GTEST_SKIP() << "no headless OpenGL here";
  engine::World& world = *cw.world;
  auto* renderer = world.Get<engine::RenderSystem>();
  ASSERT_NE(renderer, nullptr);

  // What the level does at the start: the miniature goes. A ball lies at its spawn.
  if (cw.level->LevelPreview) cw.level->LevelPreview->Object().SetActive(false);
  engine::SceneObject& ball = world.CreateObject("Ball");
  ball.SetPosition(cw.level->BallSpawn->Position());
  ball.SetLocalScale(Vec3(0.09f));
  ball.AddComponent<engine::MeshFilter>().SharedMesh.Path = "builtin/sphere";
  ball.GetComponent<engine::MeshFilter>()->SharedMesh.Ptr = cw.session.Assets().Load<engine::Mesh>("builtin/sphere").Value();
  auto material = cw.session.Assets().Load<engine::Material>("materials/course/stick_end.json");
  ASSERT_TRUE(material) << material.ErrorMessage();
  ball.AddComponent<engine::MeshRenderer>().SetSharedMaterial(material.Value());

  engine::SceneObject& sun = world.CreateObject("Sun");
  sun.SetRotation(engine::FromEuler({50.0f, -30.0f, 0.0f}));
  auto& light = sun.AddComponent<engine::Light>();
  light.Shadows = true;
  light.ShadowDistance = 30.0f;

  const engine::SceneObject& spawn = *cw.level->SpawnTransform.Get();
  const float yaw = engine::EulerAngles(spawn.Rotation()).y;
  engine::SceneObject& eye = world.CreateObject("Camera");
  eye.SetTag("MainCamera");
  eye.SetPositionAndRotation(spawn.Position() + Vec3(0.0f, kEyeHeight, 0.0f), engine::FromEuler({35.0f, yaw, 0.0f}));
  auto& camera = eye.AddComponent<engine::Camera>();
  camera.FieldOfView = 75.0f;
  camera.ClearColor = engine::Color(0.61f, 0.78f, 0.93f, 1.0f);

  for (int i = 0; i < 3; ++i) world.RunFrame(1.0 / 90.0);
  auto img = renderer->ReadPixels();
  ASSERT_TRUE(img) << img.ErrorMessage();
  EXPECT_GT(GreenShareOfLowerHalf(img.Value()), 0.5) << "the lower half of the view should be lawn";

  if (const char* dir = std::getenv("CROQUET_COURSE_PICTURES"); dir && *dir) {
    std::filesystem::create_directories(dir);
    char name[32];
    std::snprintf(name, sizeof name, "/course%02d.png", GetParam());
    auto written = engine::WritePng(img.Value(), std::string(dir) + name);
    EXPECT_TRUE(written) << written.ErrorMessage();
  }
}

INSTANTIATE_TEST_SUITE_P(Courses, CoursePicture, testing::ValuesIn(courses::CourseNumbers()), courses::CourseName);
