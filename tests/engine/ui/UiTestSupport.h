// A small world for the menu toolkit's tests: the engine alone (the assets of the source tree and
// the recording renderer, which counts quads), one canvas of 1000 x 1000 units at the origin facing +z
// (1 mm per unit, so canvas point (x, y) is world point (x, y, 0) / 1000), and pointers that
// aim at canvas points from 2 m in front of it.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "engine/render/RenderComponents.h"
#include "engine/render/RenderSystem.h"
#include "engine/scene/Assets.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/PointerSource.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/UIImage.h"
#include "engine/ui/UIInputModule.h"

namespace ui_test {

struct TestPointer : engine::PointerSource {
  engine::Vec3 Origin{0.0f, 0.0f, -2.0f};
  engine::Vec3 Direction{0.0f, 0.0f, 1.0f};
  bool Active = true;
  bool Pressed = false;

  bool PointerActive() const override { return Active; }
  engine::Vec3 PointerOrigin() const override { return Origin; }
  engine::Vec3 PointerDirection() const override { return Direction; }
  bool PointerPressed() const override { return Pressed; }

  /// Aims at a point of a canvas, from 2 m in front of that point.
  void AimAt(const engine::Canvas& canvas, engine::Vec2 point) {
    engine::Vec3 target = canvas.CanvasToWorldPoint(point);
    Origin = target - canvas.Object().Forward() * 2.0f;
    Direction = canvas.Object().Forward();
  }
  void AimAway() {
    Origin = engine::Vec3(0.0f, 0.0f, -2.0f);
    Direction = engine::Vec3(0.0f, 0.0f, -1.0f);
  }
};

struct UiFixture : ::testing::Test {
  engine::Assets assets{CROQUET_SOURCE_DIR "/assets"};
  engine::World ownWorld;  // after the assets: destroyed before them
  engine::World* world = &ownWorld;
  engine::Canvas* canvas = nullptr;

  void SetUp() override {
    world->SetAssets(&assets);
    engine::RegisterRenderAssets(assets);
    auto renderer = engine::RenderSystem::Enable(*world, {.Output = engine::RenderOutput::Recording});
    ASSERT_TRUE(renderer) << renderer.ErrorMessage();
    canvas = &MakeCanvas("Canvas");
  }

  engine::Canvas& MakeCanvas(const std::string& name, engine::Vec3 position = engine::Vec3(0.0f)) {
    engine::SceneObject& o = world->CreateObject(name);
    o.SetPosition(position);
    auto& c = o.AddComponent<engine::Canvas>();
    c.Size = engine::Vec2(1000.0f);
    c.MetresPerUnit = 0.001f;
    return c;
  }

  /// A child with a rectangle: anchors and pivot at the centre unless given.
  engine::RectTransform& Widget(engine::SceneObject& parent, const std::string& name, engine::Vec2 position, engine::Vec2 size,
                                engine::Vec2 anchorMin = engine::Vec2(0.5f), engine::Vec2 anchorMax = engine::Vec2(0.5f),
                                engine::Vec2 pivot = engine::Vec2(0.5f)) {
    engine::SceneObject& o = world->CreateObject(name, &parent);
    auto& rt = o.AddComponent<engine::RectTransform>();
    rt.Set(anchorMin, anchorMax, pivot, position, size);
    return rt;
  }

  /// A widget with a raycast-target image.
  engine::UIImage& ImageWidget(engine::SceneObject& parent, const std::string& name, engine::Vec2 position, engine::Vec2 size) {
    engine::RectTransform& rt = Widget(parent, name, position, size);
    return rt.Object().AddComponent<engine::UIImage>();
  }

  void RegisterPointer(TestPointer& p) { engine::PointerRegistry::For(*world).Add(&p); }
  void Frame() { world->RunFrame(1.0 / 90.0); }
};

}  // namespace ui_test
