/*
 * Loads small JSON templates and scenes from disk and checks the objects they yield or the message
 * that refuses them. The fixture gives each test a temporary folder and hands the world an Assets
 * rooted there; a test writes files with Write and then loads them by a path within that folder.
 * Gadget carries fields of many kinds, so one component exercises number, enum, reference, list,
 * record, curve and mask parsing. Faulty texts go through a shared helper that looks for phrases
 * in the error and for objects left behind.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <span>

#include "engine/base/Log.h"
#include "engine/scene/Assets.h"
#include "engine/scene/ComponentRegistry.h"
#include "engine/scene/SceneFile.h"
#include "engine/scene/World.h"

using namespace engine;

namespace {

enum class Mood : int32_t { Calm = 0, Eager = 1 };

// A record held by value in a list; it is not a component, yet it names its fields the same way,
// and errors inside it carry the list index, as in 'Slots'[0].
struct Slot {
  std::string Label;
  float Weight = 0.0f;
  void Reflect(FieldVisitor& v) {
    Field(v, "Label", Label);
    Field(v, "Weight", Weight);
  }
};

// The names given in Reflect are the keys the JSON texts use and the error messages repeat, so
// renaming one means changing the texts too.
class Gadget : public Component {
  CROQUET_COMPONENT(Gadget, "Gadget")
 public:
  int32_t Count = 0;
  float Speed = 1.0f;
  bool Flag = false;
  std::string Title;
  Vec3 Offset{0.0f};
  Mood Temper = Mood::Calm;
  ObjectRef Target;
  Ref<Gadget> Buddy;
  std::vector<Ref<Gadget>> Friends;
  std::vector<Slot> Slots;
  AnimationCurve Curve;
  LayerMask Mask;
  void Reflect(FieldVisitor& v) override {
    Field(v, "Count", Count);
    Field(v, "Speed", Speed);
    Field(v, "Flag", Flag);
    Field(v, "Title", Title);
    Field(v, "Offset", Offset);
    Field(v, "Temper", Temper);
    Field(v, "Target", Target);
    Field(v, "Buddy", Buddy);
    Field(v, "Friends", Friends);
    Field(v, "Slots", Slots);
    Field(v, "Curve", Curve);
    Field(v, "Mask", Mask);
  }
};

}  // namespace

// Gives the names that files use for the values; an unknown one such as "Angry" is refused with
// the list Calm, Eager.
CROQUET_ENUM(Mood, "Calm", "Eager");

namespace {

struct SceneFileTest : ::testing::Test {
  std::filesystem::path dir;
  World world;
  std::unique_ptr<Assets> assets;

  void SetUp() override {
    // Without this the files' "type": "Gadget" would be an unknown component type. It runs before
    // each test, so the registry meets the same type repeatedly when several tests share a
    // process.
    ComponentRegistry::Global().Register<Gadget>();
    // Process id and test name keep tests that run side by side out of each other's folder, which
    // TearDown deletes whole.
    dir = std::filesystem::temp_directory_path() / ("croquet-scenefile-" + std::to_string(::getpid()) + "-" +
                                                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
    assets = std::make_unique<Assets>(dir.string());
    world.SetAssets(assets.get());
    world.GetLayers().SetName(8, "Ball");
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  void Write(const std::string& path, const std::string& text) {
    std::filesystem::create_directories((dir / path).parent_path());
    // The temporary stream closes at the end of the statement, so the text is on disk before a
    // load reads it; an existing file is overwritten.
    std::ofstream(dir / path) << text;
  }
};

}  // namespace

TEST_F(SceneFileTest, TemplateLoadsFieldsReferencesAndNestedTemplates) {
  Write("templates/wheel.json", R"({"object": {"name": "Wheel", "components": [{"type": "Gadget", "Title": "wheel"}]}})");
  Write("templates/cart.json", R"({"object": {
    "name": "Cart", "tag": "Vehicle", "layer": "Ball", "position": [1, 2, 3], "rotation": [0, 90, 0],
    "components": [{"type": "Gadget", "id": "main", "Count": 7, "Speed": 2.5, "Flag": true, "Offset": [1, 0, 0],
                    "Temper": "Eager", "Target": {"ref": "Axle/Left"}, "Buddy": {"ref": "Axle/Left", "component": "Gadget"},
                    "Friends": [{"ref": "#main"}, {"template": "templates/wheel.json", "component": "Gadget"}],
                    "Slots": [{"Label": "a", "Weight": 1}, {"Label": "b"}],
                    "Curve": [[0, 0, 0, 0], [1, 1, 0, 0]], "Mask": ["Ball"]}],
    "children": [{"name": "Axle", "children": [
        {"name": "Left", "template": "templates/wheel.json", "set": {"Gadget": {"Count": 3}}}]}]}})");
  auto r = LoadTemplate(world, "templates/cart.json");
  ASSERT_TRUE(r) << r.ErrorMessage();
  SceneObject& cart = *r.Value();
  EXPECT_FALSE(cart.IsLive());
  EXPECT_EQ(cart.Tag(), "Vehicle");
  EXPECT_EQ(cart.Layer(), 8);
  auto* g = cart.GetComponent<Gadget>();
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->Count, 7);
  EXPECT_FLOAT_EQ(g->Speed, 2.5f);
  EXPECT_TRUE(g->Flag);
  EXPECT_EQ(g->Temper, Mood::Eager);
  SceneObject* left = cart.Find("Axle/Left");
  ASSERT_NE(left, nullptr);
  // The path starts below the object that holds the component, so it leaves out Cart itself.
  EXPECT_EQ(g->Target.Get(), left);
  EXPECT_EQ(g->Buddy.Get(), left->GetComponent<Gadget>());
  EXPECT_EQ(left->GetComponent<Gadget>()->Count, 3) << "the instance override applies";
  EXPECT_EQ(left->GetComponent<Gadget>()->Title, "wheel");
  ASSERT_EQ(g->Friends.size(), 2u);
  EXPECT_EQ(g->Friends[0].Get(), g);
  EXPECT_EQ(g->Friends[1]->Object().Name(), "Wheel") << "a reference into another template file";
  ASSERT_EQ(g->Slots.size(), 2u);
  EXPECT_EQ(g->Slots[1].Label, "b");
  EXPECT_FLOAT_EQ(g->Curve.Evaluate(0.5f), 0.5f);
  EXPECT_TRUE(g->Mask.Contains(8));
  // 90 degrees about y turns forward onto +x; read as radians the same number would miss the
  // tolerance.
  EXPECT_NEAR(cart.Forward().x, 1.0f, 1e-5f);

  // A live copy takes the references along into itself.
  SceneObject* copy = world.Instantiate(cart);
  auto* cg = copy->GetComponent<Gadget>();
  EXPECT_EQ(cg->Target.Get(), copy->Find("Axle/Left"));
  EXPECT_EQ(cg->Friends[0].Get(), cg);
  EXPECT_EQ(cg->Friends[1].Get(), g->Friends[1].Get()) << "outside references stay on the template";
}

namespace {

struct BrokenCase {
  const char* name;
  const char* text;
  std::vector<const char*> mustMention;
};

/// Each case, loaded as a template, fails with one message naming all it must and leaves no
/// object behind.
void ExpectEachRefused(SceneFileTest& t, std::span<const BrokenCase> cases) {
  for (const BrokenCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The same name is reused for each case, and the template cycle case relies on it: its text
    // includes broken.json, that is itself.
    t.Write("broken.json", c.text);
    size_t before = t.world.ObjectCount();
    auto r = LoadTemplate(t.world, "broken.json");
    ASSERT_FALSE(r);
    for (const char* m : c.mustMention)
      EXPECT_NE(r.ErrorMessage().find(m), std::string::npos) << m << " in: " << r.ErrorMessage().substr(0, 400);
    EXPECT_EQ(t.world.ObjectCount(), before) << "half a tree was left behind";
  }
}

}  // namespace

TEST_F(SceneFileTest, BrokenFilesFailWithOneMessageAndLeaveNothingBehind) {
  // A child is reported by its path from the root, as in 'A/B'. 1e99999 is too large even for a
  // double and so counts as invalid JSON, while 1e300 in the next test is read and then refused by
  // the field.
  const BrokenCase cases[] = {
      {"bad json", R"({"object": {"name": "A",, }})", {"broken.json", "not valid JSON", "line 1"}},
      {"a number too large for any field",
       R"({"object": {"name": "A", "position": [1e99999, 0, 0]}})",
       {"broken.json", "not valid JSON", "overflow"}},
      {"unknown component",
       R"({"object": {"name": "A", "components": [{"type": "Nope"}]}})",
       {"broken.json", "object 'A'", "unknown component type \"Nope\""}},
      {"unknown field",
       R"({"object": {"name": "A", "components": [{"type": "Gadget", "Cnt": 1}]}})",
       {"object 'A'", "component 'Gadget'", "no field 'Cnt'", "Count"}},
      {"wrong type",
       R"({"object": {"name": "A", "children": [{"name": "B", "components": [{"type": "Gadget", "Count": "seven"}]}]}})",
       {"object 'A/B'", "component 'Gadget'", "field 'Count'", "expected a whole number", "\"seven\""}},
      {"bool as int",
       R"({"object": {"name": "A", "components": [{"type": "Gadget", "Count": true}]}})",
       {"field 'Count'", "expected a whole number"}},
      {"dangling reference",
       R"({"object": {"name": "A", "components": [{"type": "Gadget", "Target": {"ref": "Nowhere"}}]}})",
       {"field 'Target'", "'Nowhere'", "names no object"}},
      {"missing template",
       R"({"object": {"name": "A", "children": [{"template": "templates/none.json"}]}})",
       {"templates/none.json", "cannot be opened"}},
      {"bad enum",
       R"({"object": {"name": "A", "components": [{"type": "Gadget", "Temper": "Angry"}]}})",
       {"field 'Temper'", "Calm, Eager"}},
      {"wrong component kind",
       R"({"object": {"name": "A", "children": [{"name": "B"}], "components": [{"type": "Gadget", "Buddy": {"ref": "B"}}]}})",
       {"field 'Buddy'", "'B' has no Gadget"}},
      {"unknown layer", R"({"object": {"name": "A", "layer": "Lava"}})", {"unknown layer \"Lava\""}},
      {"unknown key", R"({"object": {"name": "A", "colour": "red"}})", {"unknown key \"colour\""}},
      {"template cycle", R"({"object": {"name": "A", "children": [{"template": "broken.json"}]}})", {"include each other"}},
  };
  ExpectEachRefused(*this, cases);
}

// Outside numbers are checked against what their field holds, by the field's type (so a field
// added later is covered the same way), the transform by its own ranges, and a tree's depth: each
// refused with the file, the object, the field and the value, leaving nothing behind.
TEST_F(SceneFileTest, NumbersBeyondTheirFieldAndTreesTooDeepAreRefused) {
  // Builds 10,000 nested objects with the brackets balanced, so the text is valid JSON and the
  // depth limit of 100, not a syntax error, has to stop it. The cases keep a pointer into this
  // string, so it must stay unchanged until they have run.
  std::string deep = R"({"object": )";
  for (int i = 0; i < 10000; ++i) deep += R"({"name": "n", "children": [)";
  for (int i = 0; i < 10000; ++i) deep += "]}";
  deep += "}";
  // Limits are tried one step outside: 2147483648 and -2147483649 for 32 bits, 4294967296 = 2^32
  // for the layer mask. 18446744073709551615 is 2^64 - 1, which would turn into -1 and look in
  // range if it were squeezed into a signed type. For floats, whose largest value is about 3.4e38,
  // -1e39 is too large in size.
  const BrokenCase cases[] = {
      {"a position beyond a float",
       R"({"object": {"name": "A", "position": [1e300, 0, 0]}})",
       {"broken.json", "object 'A'", "\"position\"", "1e+300", "single-precision"}},
      {"a float field beyond a float",
       R"({"object": {"name": "A", "components": [{"type": "Gadget", "Speed": -1e39}]}})",
       {"object 'A'", "component 'Gadget'", "field 'Speed'", "-1e+39", "single-precision"}},
      {"an unsigned number in a 32-bit field",
       R"({"object": {"name": "A", "components": [{"type": "Gadget", "Count": 18446744073709551615}]}})",
       {"field 'Count'", "18446744073709551615", "out of range", "-2147483648 to 2147483647"}},
      {"a 32-bit field just beyond",
       R"({"object": {"name": "A", "components": [{"type": "Gadget", "Count": 2147483648}]}})",
       {"field 'Count'", "2147483648"}},
      {"a 32-bit field just below",
       R"({"object": {"name": "A", "components": [{"type": "Gadget", "Count": -2147483649}]}})",
       {"field 'Count'", "-2147483649"}},
      {"a vector part beyond a float",
       R"({"object": {"name": "A", "components": [{"type": "Gadget", "Offset": [0, 1e40, 0]}]}})",
       {"field 'Offset'", "1e+40"}},
      {"a curve key beyond a float",
       R"({"object": {"name": "A", "components": [{"type": "Gadget", "Curve": [[0, 0], [1, 1e300]]}]}})",
       {"field 'Curve'", "1e+300"}},
      {"a record's field beyond a float",
       R"({"object": {"name": "A", "components": [{"type": "Gadget", "Slots": [{"Label": "a", "Weight": 1e300}]}]}})",
       {"field 'Slots'[0], field 'Weight'", "1e+300"}},
      {"layer bits beyond 32",
       R"({"object": {"name": "A", "components": [{"type": "Gadget", "Mask": 4294967296}]}})",
       {"field 'Mask'", "4294967296"}},
      {"a quaternion of zeros",
       R"({"object": {"name": "A", "quaternion": [0, 0, 0, 0]}})",
       {"object 'A'", "\"quaternion\"", "all zeros"}},
      {"a scale of 0",
       R"({"object": {"name": "A", "children": [{"name": "B", "scale": 0}]}})",
       {"object 'A/B'", "\"scale\" 0", "out of range"}},
      {"a scale part of 0", R"({"object": {"name": "A", "scale": [1, 0, 1]}})", {"object 'A'", "\"scale\" [1,0,1]"}},
      {"a scale beyond a float", R"({"object": {"name": "A", "scale": 1e300}})", {"\"scale\"", "1e+300", "single-precision"}},
      {"10,000 levels of children", deep.c_str(), {"broken.json", "nested deeper than 100 levels"}},
  };
  ExpectEachRefused(*this, cases);

  // A scene's fixed step is checked like the project's: 1e-30 s made a frame's catching up endless.
  for (const char* step : {"1e-30", "0", "-0.01", "1", "\"fast\""}) {
    SCOPED_TRACE(step);
    // The step is pasted in as raw JSON, so "fast" keeps its quotes and arrives as a string while
    // the others arrive as numbers. 1e-30, 0 and -0.01 lie below 0.001, and 1 lies above 0.1.
    Write("scenes/Fast.json", std::string(R"({"settings": {"fixedTimestep": )") + step + R"(}, "objects": [{"name": "X"}]})");
    auto r = LoadScene(world, "Fast");
    ASSERT_FALSE(r);
    EXPECT_NE(r.ErrorMessage().find("scenes/Fast.json: settings: \"fixedTimestep\" must be a number of seconds from 0.001 to 0.1"),
              std::string::npos)
        << r.ErrorMessage();
    // The settings are at fault, not the objects, yet X must not appear: a scene is taken whole or
    // not at all.
    EXPECT_EQ(world.FindObject("X"), nullptr);
  }
}

TEST_F(SceneFileTest, SceneReplacesThePresentOneAndKeepsSurvivors) {
  Write("scenes/First.json", R"({"objects": [{"name": "Keeper", "components": [{"type": "Gadget"}]}, {"name": "Scenery"}]})");
  Write("scenes/Second.json", R"({"settings": {"fixedTimestep": 0.02}, "objects": [{"name": "Other",
      "components": [{"type": "Gadget", "Target": {"ref": "Other/Child"}}], "children": [{"name": "Child"}]}]})");
  ASSERT_TRUE(LoadScene(world, "First"));
  // Has to come between the loads: it marks Keeper to outlive the second one, while Scenery, left
  // unmarked, goes.
  world.FindObject("Keeper")->DontDestroyOnLoad();
  ASSERT_TRUE(LoadScene(world, "Second"));
  // Destruction waits for the end of a frame, so Scenery is looked for after one has run.
  world.RunFrame(0.01);
  EXPECT_NE(world.FindObject("Keeper"), nullptr);
  EXPECT_EQ(world.FindObject("Scenery"), nullptr);
  SceneObject* other = world.FindObject("Other");
  ASSERT_NE(other, nullptr);
  EXPECT_TRUE(other->ActiveInHierarchy());
  // In a scene the reference path begins with the root object's name, here Other/Child, unlike the
  // template's path above.
  EXPECT_EQ(other->GetComponent<Gadget>()->Target.Get(), world.FindObject("Other/Child"));
  EXPECT_FLOAT_EQ(world.GetTime().FixedDeltaTime(), 0.02f);

  // 1.5 is refused for a whole-number field, not rounded.
  Write("scenes/Broken.json", R"({"objects": [{"name": "X", "components": [{"type": "Gadget", "Count": 1.5}]}]})");
  auto bad = LoadScene(world, "Broken");
  EXPECT_FALSE(bad);
  EXPECT_NE(world.FindObject("Other"), nullptr) << "a broken scene leaves the present one in place";
}

TEST_F(SceneFileTest, AsyncLoadHoldsAtNinetyPercentUntilActivationIsAllowed) {
  Write("scenes/Game.json", R"({"objects": [{"name": "A"}, {"name": "B"}, {"name": "C"}]})");
  auto op = LoadSceneAsync(world, "Game");
  // Set before the first frame runs, so the load cannot finish before the hold is in place.
  op->AllowSceneActivation = false;
  // Lower than 0, so a first reading of 0 passes the check that progress does not fall.
  float last = -1.0f;
  for (int i = 0; i < 20; ++i) {
    world.RunFrame(1.0 / 90.0);
    EXPECT_GE(op->Progress(), last);
    last = op->Progress();
  }
  EXPECT_FLOAT_EQ(op->Progress(), 0.9f);
  EXPECT_FALSE(op->IsDone());
  // The loaded objects stay out of reach of FindObject while held; once allowed, a single frame
  // brings them in.
  EXPECT_EQ(world.FindObject("A"), nullptr);
  op->AllowSceneActivation = true;
  world.RunFrame(1.0 / 90.0);
  EXPECT_TRUE(op->IsDone());
  EXPECT_NE(world.FindObject("C"), nullptr);
}
