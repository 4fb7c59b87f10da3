// Registration of the physics facility's component types and assets.
#pragma once

namespace engine {

class Assets;

/// Registers Rigidbody, BoxCollider, SphereCollider, CapsuleCollider and MeshCollider with
/// ComponentRegistry::Global() (scene files name them so). Registering twice is harmless.
void RegisterPhysicsComponents();

}  // namespace engine
