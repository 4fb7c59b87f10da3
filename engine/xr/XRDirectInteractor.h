// Touch interaction: the interactables whose colliders lie within Radius of the attach point are
// this hand's targets, nearest first.
#pragma once

#include <vector>

#include "engine/scene/Reflect.h"
#include "engine/xr/XRBaseInteractor.h"

namespace engine {

class Collider;

class XRDirectInteractor : public XRBaseInteractor {
  CROQUET_COMPONENT(XRDirectInteractor, "XRDirectInteractor")
 public:
  /// Metres around the attach point.
  float Radius = 0.1f;
  /// Layers of the colliders it touches.
  LayerMask InteractionLayers = LayerMask::All();

  void GetValidTargets(std::vector<XRBaseInteractable*>& out) override;
  void Reflect(FieldVisitor& v) override;

 protected:
  void OnCreate() override;

 private:
  std::vector<Collider*> overlaps;  // scratch, reserved
};

}  // namespace engine
