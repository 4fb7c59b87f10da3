// The base of every component. A component lives on one scene object and receives the calls
// the world makes, in this documented order:
//
//   OnCreate       once, when its object first becomes active in the live scene (after loading
//                  or copying, every reference of the new tree already points into it)
//   OnEnable       after OnCreate and whenever it becomes enabled on an active object
//   OnStart        once, before its first physics step or frame call
//   OnPhysicsStep  every fixed physics step, before the physics world steps
//   OnUpdate       every frame
//   OnLateUpdate   every frame, after every OnUpdate and the routines
//   OnBeforeRender every frame, just before the view is drawn
//   OnDisable      when it is disabled or its object becomes inactive
//   OnDestroy      when it (or its object) is destroyed, at the end of the frame
//
// Within one tree, objects receive OnCreate/OnEnable parents first and OnDisable/OnDestroy
// children first. Per-frame calls reach only components that override them, in the order the
// components were enabled.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <type_traits>

#include "engine/base/Result.h"
#include "engine/scene/Handles.h"
#include "engine/scene/Reflect.h"
#include "engine/time/Routine.h"

namespace engine {

class SceneObject;
class World;
struct Collision;
class Collider;

/// Which per-frame calls a component type overrides (bit set).
namespace Calls {
enum : uint32_t { Update = 1u << 0, PhysicsStep = 1u << 1, LateUpdate = 1u << 2, BeforeRender = 1u << 3 };
inline constexpr int Count = 4;
}  // namespace Calls

/// Per-type information: the file name of the type, its factory and the calls it overrides.
struct ComponentInfo {
  std::string_view name;
  std::unique_ptr<Component> (*create)();
  uint32_t calls;

  template <class T>
  static const ComponentInfo& Of();
};

class Component {
 public:
  /// Name used in messages about references to any component; each type declares its own.
  static constexpr std::string_view TypeName = "Component";

  Component() = default;
  Component(const Component&) = delete;
  Component& operator=(const Component&) = delete;
  virtual ~Component() = default;

  virtual const ComponentInfo& Info() const = 0;
  /// Declares the authored fields (see Reflect.h). Derived types call their base first.
  virtual void Reflect(FieldVisitor&) {}
  /// Checks the authored values as a whole once a scene or template file has set them and its
  /// references are resolved, where one field alone says too little (two courses with one ID).
  /// An error fails the load, with the file, the object and the component named before it.
  virtual Result<void> Validate() const { return {}; }

  SceneObject& Object() const { return *object; }
  World& GetWorld() const;
  bool Enabled() const { return enabled; }
  void SetEnabled(bool value);
  /// Enabled, and its object active in the live scene.
  bool IsActiveAndEnabled() const;
  /// Whether destruction of this component or its object has been requested.
  bool IsDestroyed() const;

  template <class T>
  T* GetComponent() const;

  // Routines (coroutines owned by this component). They stop when the component is destroyed
  // or its object becomes inactive; disabling the component alone does not stop them.
  RoutineHandle StartRoutine(Routine routine);
  void StopRoutine(RoutineHandle handle);
  void StopAllRoutines();

  // Calls scheduled after a delay (seconds of game time), optionally repeated every `interval`
  // seconds; cancelled when the component is destroyed.
  CallHandle Invoke(std::function<void()> fn, float delay);
  CallHandle InvokeRepeating(std::function<void()> fn, float delay, float interval);
  void CancelInvoke(CallHandle handle);
  void CancelAllInvokes();

  // Contact events, delivered by the physics world (see engine/physics). Public so that
  // forwarding components can call them on others.
  virtual void OnCollisionBegin(const Collision&) {}
  virtual void OnCollisionStay(const Collision&) {}
  virtual void OnCollisionEnd(const Collision&) {}
  virtual void OnTriggerEnter(Collider&) {}
  virtual void OnTriggerStay(Collider&) {}
  virtual void OnTriggerExit(Collider&) {}

 protected:
  virtual void OnCreate() {}
  virtual void OnEnable() {}
  virtual void OnStart() {}
  virtual void OnUpdate() {}
  virtual void OnPhysicsStep() {}
  virtual void OnLateUpdate() {}
  virtual void OnBeforeRender() {}
  virtual void OnDisable() {}
  virtual void OnDestroy() {}

 private:
  friend class World;
  friend class SceneObject;
  friend class ComponentRefBase;

  SceneObject* object = nullptr;
  uint32_t slot = 0;
  uint32_t generation = 0;
  bool enabled = true;
  bool created = false;       // OnCreate has run
  bool enableCalled = false;  // OnEnable ran and OnDisable has not since
  bool started = false;
  bool startQueued = false;
  bool destroyRequested = false;
  int32_t listIndex[Calls::Count] = {-1, -1, -1, -1};
};

template <class T>
const ComponentInfo& ComponentInfo::Of() {
  static const ComponentInfo info{T::TypeName,
                                  []() -> std::unique_ptr<Component> {
                                    if constexpr (std::is_abstract_v<T>) return nullptr;
                                    else return std::make_unique<T>();
                                  },
                                  T::StaticCallFlags()};
  return info;
}

/// Declares a component type: its name in scene files and the calls it overrides.
#define CROQUET_COMPONENT(T, NameString)                                                                                  \
 public:                                                                                                                  \
  static constexpr std::string_view TypeName = NameString;                                                                \
  const ::engine::ComponentInfo& Info() const override { return ::engine::ComponentInfo::Of<T>(); }                       \
  static uint32_t StaticCallFlags() {                                                                                     \
    using Self = T;                                                                                                       \
    using Base = ::engine::Component;                                                                                     \
    uint32_t f = 0;                                                                                                       \
    if constexpr (!std::is_same_v<decltype(&Self::OnUpdate), void (Base::*)()>) f |= ::engine::Calls::Update;             \
    if constexpr (!std::is_same_v<decltype(&Self::OnPhysicsStep), void (Base::*)()>) f |= ::engine::Calls::PhysicsStep;   \
    if constexpr (!std::is_same_v<decltype(&Self::OnLateUpdate), void (Base::*)()>) f |= ::engine::Calls::LateUpdate;     \
    if constexpr (!std::is_same_v<decltype(&Self::OnBeforeRender), void (Base::*)()>) f |= ::engine::Calls::BeforeRender; \
    return f;                                                                                                             \
  }                                                                                                                       \
                                                                                                                          \
 private:

/// Declares an abstract component base (referenced by fields, never created from files).
#define CROQUET_ABSTRACT_COMPONENT(T, NameString) \
 public:                                          \
  static constexpr std::string_view TypeName = NameString;

// Ref<T> needs Component complete.
template <class T>
bool Ref<T>::Accepts(const Component* c) {
  return dynamic_cast<const T*>(c) != nullptr;
}
template <class T>
const Component* Ref<T>::Upcast(const T* c) {
  return c;
}
template <class T>
T* Ref<T>::Downcast(Component* c) {
  return static_cast<T*>(c);
}

}  // namespace engine
