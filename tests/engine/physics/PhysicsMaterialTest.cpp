// Physics material files, and the registration and authored fields of the physics components.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include <unistd.h>

#include "engine/physics/PhysicsComponents.h"
#include "engine/physics/PhysicsMaterial.h"
#include "engine/scene/Assets.h"
#include "engine/scene/ComponentRegistry.h"

using namespace engine;

// ASSERT_TRUE comes first because the lines below read through m, which has a material to give
// only when parsing succeeded. The text leaves Bounciness out, so a partial file counts as valid.
TEST(PhysicsMaterial, AFileSetsTheKeysItNames) {
  auto m = ParsePhysicsMaterial(R"({"Friction": 0.8, "RollingFriction": 0.005})", "grass.json");
  ASSERT_TRUE(m) << m.ErrorMessage();
  EXPECT_FLOAT_EQ(m->Friction, 0.8f);
  EXPECT_FLOAT_EQ(m->RollingFriction, 0.005f);
  EXPECT_FLOAT_EQ(m->Bounciness, 0.0f) << "unnamed keys keep their defaults";
}

TEST(PhysicsMaterial, BadFilesSayWhereAndWhatWasExpected) {
  struct Case {
    const char* text;
    const char* expected;
  };
  for (const Case& c :
       {Case{"{\"Friction\": 0.5,\n \"Bounciness\": }", "line 2"}, Case{"[0.5]", "expected a JSON object"},
        Case{R"({"Friction": true})", "\"Friction\" must be a number"},
        Case{R"({"Bounciness": 1.5})", "expected a value from 0 to 1"},
        Case{R"({"Friction": -0.1})", "expected a value from 0 upwards"}, Case{R"({"Frction": 0.5})", "unknown key \"Frction\""}}) {
    auto m = ParsePhysicsMaterial(c.text, "materials/wood.json");
    ASSERT_FALSE(m) << c.text;
    // Both parts are needed: the path that was passed in, and the detail for this case.
    EXPECT_NE(m.ErrorMessage().find("materials/wood.json"), std::string::npos) << m.ErrorMessage();
    EXPECT_NE(m.ErrorMessage().find(c.expected), std::string::npos) << m.ErrorMessage();
  }
}

TEST(PhysicsMaterial, TheAssetLoaderReadsFilesAndNamesMissingOnes) {
  // The process id keeps test processes that run at the same time out of each other's directory.
  const auto dir = std::filesystem::temp_directory_path() / ("croquet-physmat-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir / "materials");
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the loader opens the file.
  std::ofstream(dir / "materials" / "sand.json") << R"({"Friction": 0.9, "Bounciness": 0.1})";
  Assets assets(dir.string());
  RegisterPhysicsMaterialLoader(assets);
  auto sand = assets.Load<PhysicsMaterial>("materials/sand.json");
  ASSERT_TRUE(sand) << sand.ErrorMessage();
  EXPECT_FLOAT_EQ(sand.Value()->Friction, 0.9f);
  auto missing = assets.Load<PhysicsMaterial>("materials/ice.json");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.ErrorMessage().find("ice.json"), std::string::npos) << missing.ErrorMessage();
  std::filesystem::remove_all(dir);
}

namespace {
// Gathers the name of each field that Reflect reports. A set makes the later comparison
// independent of the order of the fields.
struct FieldNames : FieldVisitor {
  std::set<std::string> names;
  void Visit(const FieldDesc& f) override { names.emplace(f.name); }
};
}  // namespace

TEST(PhysicsComponents, EveryTypeIsRegisteredWithItsAuthoredFields) {
  RegisterPhysicsComponents();
  const std::pair<const char*, std::set<std::string>> expected[] = {
      {"Rigidbody",
       {"Mass", "Drag", "AngularDrag", "UseGravity", "IsKinematic", "CollisionDetection", "MaxAngularVelocity", "SleepThreshold"}},
      {"BoxCollider", {"IsTrigger", "Material", "Center", "Size"}},
      {"SphereCollider", {"IsTrigger", "Material", "Center", "Radius"}},
      {"CapsuleCollider", {"IsTrigger", "Material", "Center", "Radius", "Height", "Direction"}},
      {"MeshCollider", {"IsTrigger", "Material", "Mesh"}},
  };
  for (const auto& [name, fields] : expected) {
    const ComponentInfo* info = ComponentRegistry::Global().Find(name);
    ASSERT_NE(info, nullptr) << name;
    // The component is made through its registry entry and belongs to no scene object, so Reflect
    // has to work on a bare instance.
    auto component = info->create();
    FieldNames visitor;
    component->Reflect(visitor);
    // Compares whole sets: a field added, removed or renamed in a component fails here until the
    // table above is changed too.
    EXPECT_EQ(visitor.names, fields) << name;
  }
}
