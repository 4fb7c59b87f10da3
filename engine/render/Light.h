// A directional light (the sun): it shines along its object's +z axis. The renderer lights
// lit materials with the first enabled light and casts its shadows into one shadow map.
#pragma once

#include "engine/base/Math.h"
#include "engine/scene/Component.h"

namespace engine {

class Light : public Component {
  CROQUET_COMPONENT(Light, "Light")
 public:
  Color LightColor{1.0f, 0.96f, 0.9f, 1.0f};
  float Intensity = 1.0f;
  bool Shadows = true;
  /// 0 (no darkening) to 1 (shadowed surfaces get ambient light only).
  float ShadowStrength = 0.8f;
  /// Metres around the view that the shadow map covers.
  float ShadowDistance = 25.0f;
  /// Bias against self-shadowing, in metres along the light (the shadow pass adds a slope-scaled
  /// offset of its own). More swallows the shadows of what stands on the ground near its foot.
  float ShadowBias = 0.03f;

  /// World direction the light travels in (unit length).
  Vec3 Direction() const;
  void Reflect(FieldVisitor& v) override;

 protected:
  void OnEnable() override;
  void OnDisable() override;
};

}  // namespace engine
