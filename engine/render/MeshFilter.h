// Which mesh an object shows: a shared mesh asset ("builtin/box", a glTF file, or made in code).
#pragma once

#include "engine/scene/Component.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/Reflect.h"

namespace engine {

class MeshFilter : public Component {
  CROQUET_COMPONENT(MeshFilter, "MeshFilter")
 public:
  /// Shared with every other user of the asset: changing it changes them all.
  AssetRef<Mesh> SharedMesh;

  Mesh* GetMesh() const { return SharedMesh.Get(); }
  void Reflect(FieldVisitor& v) override { Field(v, "Mesh", SharedMesh); }
};

}  // namespace engine
