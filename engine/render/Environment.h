// The sky and light of a place: a sky that fades from the horizon up to the zenith, with the
// sun's disc and its glow; distance haze in the colour the sky has at the horizon that way; the
// sun's direction and colour; ambient light from the sky above and the ground below; and the
// exposure the lit colours are tone-mapped with. The renderer uses the most recently enabled
// one (a course's look while the course is loaded, the lobby's otherwise). Without any it
// clears to the camera's colour and lights with the first Light and RenderSettings::AmbientLight.
// Colours are as picked (sRGB); the renderer lights in linear values.
#pragma once

#include <string>

#include "engine/base/Math.h"
#include "engine/scene/Component.h"

namespace engine {

class Environment : public Component {
  CROQUET_COMPONENT(Environment, "Environment")
 public:
  /// What the look is called ("Morning garden"), for people reading the files.
  std::string Name;
  Color SkyZenith{0.31f, 0.56f, 0.87f, 1.0f};
  Color SkyHorizon{0.76f, 0.86f, 0.95f, 1.0f};
  /// Below the horizon (seen past the edge of the meadow).
  Color GroundColor{0.36f, 0.44f, 0.30f, 1.0f};
  /// The sun's rotation as an object's (Euler degrees): it shines along that rotation's +z, so
  /// (50, -30, 0) is 50 degrees above the horizon.
  Vec3 SunAngles{50.0f, -30.0f, 0.0f};
  Color SunColor{1.0f, 0.96f, 0.88f, 1.0f};
  /// Factor on the sun's colour on lit surfaces.
  float SunIntensity = 2.6f;
  /// Angular radius of the sun's disc in the sky, degrees; 0 shows none.
  float SunSize = 1.6f;
  /// Strength of the glow around the sun, in the sky and the haze.
  float SunGlow = 0.35f;
  Color AmbientSky{0.55f, 0.66f, 0.80f, 1.0f};
  Color AmbientGround{0.36f, 0.34f, 0.26f, 1.0f};
  float AmbientIntensity = 1.0f;
  /// Metres over which the haze takes 63 % of a surface's colour; 0 switches haze off.
  float HazeDistance = 160.0f;
  /// Factor on lit colours before tone mapping.
  float Exposure = 1.0f;

  /// World direction the sunlight travels in (unit length).
  Vec3 SunDirection() const;
  void Reflect(FieldVisitor& v) override;

 protected:
  void OnEnable() override;
  void OnDisable() override;
};

}  // namespace engine
