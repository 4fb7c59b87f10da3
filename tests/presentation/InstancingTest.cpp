/*
 * Checks that objects sharing a group key are drawn together by one member while the others are
 * hidden, both with plain batches and with indirect buffers. Group builds the members staged and
 * activates them at once, and a frame must then run before batches, buffers or statistics can be
 * read. The frame statistics show how many draws and copies resulted. Later tests cover members
 * that join late, buffers that are released and groups that are loaded again.
 */
#include <gtest/gtest.h>

#include "engine/base/Diagnostics.h"
#include "engine/render/GpuBuffer.h"
#include "engine/render/RecordingBackend.h"
#include "presentation/Instancing.h"
#include "presentation/InstancingIndirect.h"
#include "tests/engine/render/RenderTestSupport.h"

using namespace engine;
using namespace render_test;

namespace {

struct InstancingFixture : ::testing::Test {
  RenderWorld rw;
  std::shared_ptr<Material> material = ColorMaterial(Color(1));
  void SetUp() override {
    ASSERT_EQ(rw.Enable({}), "");
    rw.AddCamera(Vec3(0, 0, -30));
  }
  /// A group of members built staged and then made live together, as a scene load does.
  template <class T>
  std::vector<T*> Group(const std::string& key, int count, Vec3 start, Vec3 step = Vec3(0.1f, 0, 0)) {
    // All members share this one mesh and the fixture's material, so a single draw can stand for
    // all of them.
    auto mesh = rw.assets.Load<Mesh>("builtin/box").Value();
    SceneObject& root = rw.world.CreateStagedObject(key + "Group");
    std::vector<T*> out;
    for (int i = 0; i < count; ++i) {
      SceneObject& o = rw.world.CreateStagedObject(key + std::to_string(i), &root);
      o.SetPosition(start + step * float(i));
      o.AddComponent<MeshFilter>().SharedMesh = AssetRef<Mesh>{"builtin/box", mesh};
      o.AddComponent<MeshRenderer>().SetSharedMaterial(material);
      T& c = o.AddComponent<T>();
      // The key has to be set before activation. On a live object an empty key has already become
      // the object's name when AddComponent returns, as the Fern test shows, and each member would
      // then form a group of its own.
      c.GroupKey = key;
      out.push_back(&c);
    }
    rw.world.ActivateStaged({&root});
    return out;
  }
  const FrameStats& Stats() { return rw.renderer->LastFrameStats(); }
};

}  // namespace

// The counts sit on both sides of the limit: 1023 fills one batch, 1024 spills a single copy into
// a second, and 2046 fills two exactly with no empty third.
TEST_F(InstancingFixture, GroupsDrawInBatchesOfAtMost1023FromTheirFirstMember) {
  struct Case {
    int count;
    std::vector<size_t> batches;
  };
  const Case cases[] = {{1, {1}}, {1023, {1023}}, {1024, {1023, 1}}, {2046, {1023, 1023}}};
  for (const Case& c : cases) {
    CROQUET_GCC12_FALSE_RESTRICT_BEGIN
    const std::string key = "g" + std::to_string(c.count);
    CROQUET_GCC12_FALSE_RESTRICT_END
    auto members = Group<Instancing>(key, c.count, Vec3(0, 0, 5), Vec3(0.001f, 0, 0));
    rw.Frame();
    const auto& batches = members[0]->Batches();
    ASSERT_EQ(batches.size(), c.batches.size()) << c.count;
    for (size_t k = 0; k < batches.size(); ++k) EXPECT_EQ(batches[k].size(), c.batches[k]) << c.count;
    EXPECT_EQ(Stats().DrawCalls, static_cast<int>(c.batches.size())) << c.count << ": one draw per batch, not per copy";
    EXPECT_EQ(Stats().InstancedDrawCalls, Stats().DrawCalls) << "the drawing object no longer draws itself";
    EXPECT_EQ(Stats().Instances, c.count);
    EXPECT_TRUE(members[0]->Object().ActiveSelf());
    if (c.count > 1) {
      EXPECT_FALSE(members[1]->Object().ActiveSelf()) << "other members are hidden";
    }
    // Destroying the root takes the whole group with it, and the extra frame lets that finish so
    // that the next case's statistics count only its own copies.
    rw.world.Destroy(*members[0]->Object().Parent());
    rw.Frame();
  }
}

TEST_F(InstancingFixture, EachGroupHasItsOwnDrawingObjectAndLateMembersAreHiddenNotDrawn) {
  auto trees = Group<Instancing>("Tree", 3, Vec3(0, 0, 5));
  auto stones = Group<Instancing>("Stone", 2, Vec3(0, 2, 5));
  rw.Frame();
  EXPECT_EQ(Stats().DrawCalls, 2);
  EXPECT_EQ(Stats().Instances, 5);
  EXPECT_TRUE(stones[0]->Object().ActiveSelf());
  // Matrices are kept in the order the members were created, so index 2 belongs to the third tree.
  EXPECT_EQ(Instancing::GroupMatrices(rw.world, "Tree")->at(2), trees[2]->Object().LocalToWorld());

  // The group's list grows from 3 to 4, but the frame still draws 3 trees and 2 stones.
  auto late = Group<Instancing>("Tree", 1, Vec3(3, 0, 5));
  rw.Frame();
  EXPECT_FALSE(late[0]->Object().ActiveSelf());
  EXPECT_EQ(Instancing::GroupMatrices(rw.world, "Tree")->size(), 4u) << "registered";
  EXPECT_EQ(Stats().Instances, 5) << "but not drawn: the batches were built before";
}

TEST_F(InstancingFixture, AnEmptyGroupKeyTakesTheObjectsName) {
  // No frame runs in this test: adding the component to a live object is enough to fill in the key
  // and register the group.
  auto& c = rw.AddObject("Fern", "builtin/box", material, Vec3(0, 0, 5)).Object().AddComponent<Instancing>();
  EXPECT_EQ(c.GroupKey, "Fern");
  ASSERT_NE(Instancing::GroupMatrices(rw.world, "Fern"), nullptr);
}

TEST_F(InstancingFixture, IndirectArgumentsAndPerInstanceDataDescribeTheWholeGroup) {
  auto members = Group<InstancingIndirect>("Plant", 500, Vec3(0, 0, 5), Vec3(0.01f, 0, 0));
  rw.Frame();
  const auto& args = members[0]->ArgsBuffer();
  ASSERT_NE(args, nullptr);
  EXPECT_EQ(args->Stride(), 20u);
  EXPECT_EQ(args->Count(), 1u);
  // Five 32-bit words make up the 20-byte stride. The first is the index count, 12 box triangles
  // of 3 indices each, and the second is the number of copies.
  const uint32_t expected[5] = {36, 500, 0, 0, 0};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(args->Word(i), expected[i]) << i;
  const auto& data = members[0]->MeshPropertiesBuffer();
  ASSERT_EQ(data->Count(), 500u);
  EXPECT_EQ(data->Stride(), 128u);
  InstancingIndirect::MeshProperties p;
  // Each element is two 4x4 float matrices of 64 bytes, so member 7 starts at byte 896. A wrong
  // stride or member order would show up here.
  std::memcpy(&p, data->Bytes().data() + 7 * 128, 128);
  EXPECT_EQ(p.PositionMatrix, members[7]->Object().LocalToWorld());
  // Multiplying the two matrices tests the inverse without working it out a second time; the
  // tolerance allows for float rounding.
  const Mat4 identity = p.PositionMatrix * p.InversePositionMatrix;
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) EXPECT_NEAR(identity[c][r], c == r ? 1.0f : 0.0f, 1e-5f);
  EXPECT_EQ(Stats().IndirectDrawCalls, 1);
  EXPECT_EQ(Stats().Instances, 500);
}

TEST_F(InstancingFixture, EveryIndirectGroupDrawsWithACullingBoxAroundAllItsMembers) {
  auto near = Group<InstancingIndirect>("Near", 3, Vec3(-2, 0, 5), Vec3(1, 0, 0));
  auto far = Group<InstancingIndirect>("Far", 4, Vec3(10, 1, 20), Vec3(0, 0, 2));
  rw.Frame();
  EXPECT_TRUE(far[0]->Object().ActiveSelf()) << "the second group has its own drawing object";
  EXPECT_FALSE(far[1]->Object().ActiveSelf());
  EXPECT_EQ(Stats().IndirectDrawCalls, 2) << "both groups draw";
  EXPECT_EQ(Stats().Instances, 7);
  const Bounds& b = far[0]->CullingBounds();
  for (auto* m : far) EXPECT_TRUE(b.Contains(m->Object().Position())) << m->Object().Name();
  // The last member stands at (10, 1, 20 + 3 * 2) = (10, 1, 26), and a margin of 1 on each axis
  // gives (11, 2, 27).
  EXPECT_EQ(b.Max, Vec3(11, 2, 27)) << "the last member plus the cell margin";
  EXPECT_FALSE(b.Contains(near[0]->Object().Position()));
}

TEST_F(InstancingFixture, DisablingTheIndirectDrawingObjectReleasesItsBuffersForGood) {
  auto members = Group<InstancingIndirect>("Bush", 4, Vec3(0, 0, 5));
  rw.Frame();
  // These handles are taken before disabling, because afterwards the component returns null and
  // the released buffers could no longer be examined.
  auto args = members[0]->ArgsBuffer();
  auto data = members[0]->MeshPropertiesBuffer();
  members[0]->SetEnabled(false);
  EXPECT_FALSE(args->IsValid());
  EXPECT_FALSE(data->IsValid());
  EXPECT_EQ(members[0]->ArgsBuffer(), nullptr);
  members[0]->SetEnabled(true);
  rw.Frame();
  // Enabling the component again does not rebuild the buffers, and the other members stay hidden,
  // so nothing is drawn.
  EXPECT_EQ(Stats().DrawCalls, 0);
}

// A course is loaded, stopped and loaded again (also within one frame, as a restart does): its
// scenery must draw every time.
TEST_F(InstancingFixture, AGroupLoadedAgainAfterItsDrawingObjectIsGoneDrawsAgain) {
  // In the same-frame case the new group registers under the key before any frame has run since
  // the old one was destroyed. Its first member must still become the drawing object and not be
  // hidden as a latecomer.
  for (bool sameFrame : {false, true}) {
    SCOPED_TRACE(sameFrame ? "replaced within one frame" : "replaced a frame later");
    auto first = Group<Instancing>("Bush", 3, Vec3(0, 0, 5));
    rw.Frame();
    EXPECT_EQ(Stats().Instances, 3);
    rw.world.Destroy(*first[0]->Object().Parent());
    if (!sameFrame) rw.Frame();
    auto second = Group<Instancing>("Bush", 3, Vec3(0, 0, 5));
    rw.Frame();
    rw.Frame();
    EXPECT_TRUE(second[0]->Object().ActiveSelf()) << "the new copy draws its group";
    EXPECT_EQ(Stats().Instances, 3);
    rw.world.Destroy(*second[0]->Object().Parent());
    rw.Frame();
  }
}
