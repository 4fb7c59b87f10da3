/*
 * Checks that MeshColor paints an object by moving every UV of its mesh to one point of a colour
 * palette. The change goes into the shared mesh, so other objects using that mesh change colour
 * too.
 */
#include <gtest/gtest.h>

#include "presentation/MeshColor.h"
#include "tests/engine/render/RenderTestSupport.h"

using namespace engine;
using namespace render_test;

TEST(MeshColorTest, Green2WritesItsPalettePointIntoAll24UVsOfTheSharedBox) {
  RenderWorld rw;
  auto& r = rw.AddObject("Crate", "builtin/box", ColorMaterial(Color(1)));
  auto& other = rw.AddObject("OtherCrate", "builtin/box", ColorMaterial(Color(1)));
  const Mesh& mesh = *r.Object().GetComponent<MeshFilter>()->SharedMesh.Ptr;
  // Read before the component is added, because adding it already applies a colour.
  const uint64_t before = mesh.Version();
  auto& color = r.Object().AddComponent<MeshColor>();  // applied when created
  EXPECT_EQ(color.MeshFilter.Get(), r.Object().GetComponent<MeshFilter>()) << "taken from the same object";
  color.Color = MeshColor::eColor::Green2;
  color.Apply();
  ASSERT_EQ(mesh.UV.size(), 24u);
  for (const Vec2& uv : mesh.UV) EXPECT_EQ(uv, Vec2(0.625f, 0.625f));
  EXPECT_GT(mesh.Version(), before) << "the renderer uploads it again";
  EXPECT_EQ(other.Object().GetComponent<MeshFilter>()->SharedMesh->UV[0], Vec2(0.625f, 0.625f)) << "the mesh is shared";
}

TEST(MeshColorTest, PalettePointsAreTheCellCentresReadRowByRowFromTheTop) {
  // The palette is a grid of 4 by 4 cells, each 0.25 wide, with v running upwards. Brown1 is
  // column 3 of the top row: u = 3.5 / 4 = 0.875 and v = 1 - 0.5 / 4 = 0.875. Brown2 then starts
  // the next row at (0.125, 0.625).
  const std::pair<MeshColor::eColor, Vec2> cases[] = {
      {MeshColor::eColor::Beige1, {0.125f, 0.875f}}, {MeshColor::eColor::Brown1, {0.875f, 0.875f}},
      {MeshColor::eColor::Brown2, {0.125f, 0.625f}}, {MeshColor::eColor::Green4, {0.125f, 0.375f}},
      {MeshColor::eColor::Metal, {0.875f, 0.375f}},  {MeshColor::eColor::Red1, {0.125f, 0.125f}},
      {MeshColor::eColor::White, {0.875f, 0.125f}}};
  for (const auto& [color, point] : cases) EXPECT_EQ(MeshColor::PalettePoint(color), point) << static_cast<int>(color);
}

TEST(MeshColorTest, WithoutAFilterOrMeshNothingHappens) {
  RenderWorld rw;
  SceneObject& o = rw.world.CreateObject("Bare");
  o.AddComponent<MeshColor>();
  // The first MeshColor met no filter at all; the second finds one whose mesh is unset.
  auto& filter = o.AddComponent<MeshFilter>();
  o.AddComponent<MeshColor>().Apply();
  EXPECT_FALSE(filter.SharedMesh);
}
