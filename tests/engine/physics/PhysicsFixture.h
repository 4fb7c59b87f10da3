// A small physics world for tests: real physics, headless, at the fixed 90 Hz step.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/physics/BoxCollider.h"
#include "engine/physics/CapsuleCollider.h"
#include "engine/physics/MeshCollider.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/Rigidbody.h"
#include "engine/physics/SphereCollider.h"
#include "engine/scene/World.h"

namespace physics_test {

using namespace engine;

inline std::shared_ptr<PhysicsMaterial> Material(float friction, float bounciness = 0.0f, float rolling = 0.0f) {
  auto m = std::make_shared<PhysicsMaterial>();
  m->Friction = friction;
  m->Bounciness = bounciness;
  m->RollingFriction = rolling;
  return m;
}

/// A flat square grid of `cells` x `cells` squares of `cell` metres (two triangles each) in the
/// xz plane at y = 0, centred on the origin, wound so that the face normal is up.
inline std::shared_ptr<Mesh> FlatGrid(int cells, float cell) {
  auto mesh = std::make_shared<Mesh>();
  mesh->Name = "grid";
  const float half = cells * cell * 0.5f;
  for (int z = 0; z <= cells; ++z)
    for (int x = 0; x <= cells; ++x) mesh->Positions.push_back(Vec3(x * cell - half, 0.0f, z * cell - half));
  const uint32_t row = uint32_t(cells + 1);
  for (int z = 0; z < cells; ++z) {
    for (int x = 0; x < cells; ++x) {
      const uint32_t i = uint32_t(z) * row + uint32_t(x);
      mesh->Indices.insert(mesh->Indices.end(), {i, i + row, i + 1, i + 1, i + row, i + row + 1});
    }
  }
  return mesh;
}

struct PhysicsFixture : ::testing::Test {
  World world;
  PhysicsWorld* physics = nullptr;

  void SetUp() override { physics = &EnablePhysics(world); }

  void Step(int steps = 1) {
    for (int i = 0; i < steps; ++i) world.RunFrame(world.GetTime().FixedDeltaTime());
  }
  float Dt() const { return world.GetTime().FixedDeltaTime(); }

  BoxCollider& StaticBox(Vec3 center, Vec3 size, std::string name = "box") {
    SceneObject& o = world.CreateObject(std::move(name));
    o.SetPosition(center);
    auto& box = o.AddComponent<BoxCollider>();
    box.Size = size;
    return box;
  }
  /// A 20 m square ground slab with its top at y = 0.
  BoxCollider& Ground(std::shared_ptr<PhysicsMaterial> m = nullptr) {
    BoxCollider& g = StaticBox(Vec3(0.0f, -0.5f, 0.0f), Vec3(20.0f, 1.0f, 20.0f), "ground");
    g.Material.Ptr = std::move(m);
    return g;
  }
  MeshCollider& MeshGround(std::shared_ptr<Mesh> mesh, std::shared_ptr<PhysicsMaterial> m = nullptr) {
    SceneObject& o = world.CreateObject("course");
    auto& mc = o.AddComponent<MeshCollider>();
    mc.Mesh.Ptr = std::move(mesh);
    mc.Material.Ptr = std::move(m);
    return mc;
  }
  Rigidbody& Ball(Vec3 position, float radius = 0.05f, std::shared_ptr<PhysicsMaterial> m = nullptr, std::string name = "ball") {
    SceneObject& o = world.CreateObject(std::move(name));
    o.SetPosition(position);
    auto& rb = o.AddComponent<Rigidbody>();
    rb.Mass = 0.45f;
    rb.AngularDrag = 0.0f;
    auto& s = o.AddComponent<SphereCollider>();
    s.Radius = radius;
    s.Material.Ptr = std::move(m);
    return rb;
  }
};

}  // namespace physics_test
