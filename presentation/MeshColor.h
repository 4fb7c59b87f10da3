// Colours a low-polygon mesh by pointing every texture coordinate at one cell of the 4x4
// colour palette (textures/palette.png). The mesh is shared: every object that shows it takes
// the colour. Applied when the component is created (the game has no authoring tool).
#pragma once

#include "engine/base/Math.h"
#include "engine/render/MeshFilter.h"
#include "engine/scene/Component.h"

class MeshColor : public engine::Component {
  CROQUET_COMPONENT(MeshColor, "MeshColor")
 public:
  enum class eColor : int32_t {
    Beige1 = 0,
    Beige2,
    Beige3,
    Brown1,
    Brown2,
    Green1,
    Green2,
    Green3,
    Green4,
    Grey1,
    Grey2,
    Metal,
    Red1,
    Red2,
    Black,
    White
  };

  /// The filter whose shared mesh is coloured; the one on this object when empty.
  engine::Ref<engine::MeshFilter> MeshFilter;
  eColor Color = eColor::Beige1;

  /// The centre of a palette cell: U = 0.125 + 0.25 (i mod 4), V = 0.875 - 0.25 floor(i / 4).
  static engine::Vec2 PalettePoint(eColor color);
  /// Writes the palette point of Color into every vertex's first UV of the shared mesh.
  void Apply();

  void Reflect(engine::FieldVisitor& v) override;

 protected:
  void OnCreate() override { Apply(); }
};

CROQUET_ENUM(MeshColor::eColor, "Beige1", "Beige2", "Beige3", "Brown1", "Brown2", "Green1", "Green2", "Green3", "Green4", "Grey1",
             "Grey2", "Metal", "Red1", "Red2", "Black", "White");
