/*
 * Recolours a mesh by moving all its texture coordinates to one palette point.
 */
#include "presentation/MeshColor.h"

#include "engine/scene/SceneObject.h"

engine::Vec2 MeshColor::PalettePoint(eColor color) {
  const int i = static_cast<int>(color);
  // Cells run left to right from the top row: Green1 is 5, column 1, row 1, giving (0.375, 0.625).
  return {0.125f + 0.25f * static_cast<float>(i % 4), 0.875f - 0.25f * static_cast<float>(i / 4)};
}

void MeshColor::Apply() {
  if (!MeshFilter) MeshFilter = GetComponent<engine::MeshFilter>();
  engine::MeshFilter* filter = MeshFilter.Get();
  if (!filter || !filter->SharedMesh) return;
  filter->SharedMesh->SetAllUV(PalettePoint(Color));
}

void MeshColor::Reflect(engine::FieldVisitor& v) {
  Field(v, "MeshFilter", MeshFilter);
  Field(v, "Color", Color);
}
