// Surface properties of a collider, shared as an asset ("PhysicsMaterial", a small JSON file):
//
//   { "Friction": 0.5, "Bounciness": 0.3, "RollingFriction": 0.005, "SpinningFriction": 0.001 }
//
// Every key is optional. Two touching surfaces combine as Bullet does: friction and bounciness
// multiply; rolling friction is rollingA * frictionB + rollingB * frictionA (so a surface of
// friction 0 switches rolling friction off), spinning friction likewise. Bounciness has no
// effect below PhysicsWorldDesc::BounceThreshold.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "engine/base/Result.h"

namespace engine {

class Assets;

struct PhysicsMaterial {
  static constexpr std::string_view AssetTypeName = "PhysicsMaterial";

  /// Coulomb friction coefficient, 0 upwards.
  float Friction = 0.5f;
  /// Restitution, 0 (no bounce) to 1.
  float Bounciness = 0.0f;
  /// Resistance to rolling, 0 upwards. On a ball with ground friction 0.5, 0.005 stops a ball
  /// rolling at 1 m/s in about 1.4 s; from about 0.02 up the ball slides instead of rolling.
  float RollingFriction = 0.0f;
  /// Resistance to spinning about the contact normal, 0 upwards.
  float SpinningFriction = 0.0f;
};

/// Parses a material file's text; `where` names the file in messages.
Result<PhysicsMaterial> ParsePhysicsMaterial(std::string_view text, std::string_view where);

/// Registers the loader of "PhysicsMaterial" assets with an asset store.
void RegisterPhysicsMaterialLoader(Assets& assets);

}  // namespace engine
