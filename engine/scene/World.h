// The world: every scene object of one running game (live scene, templates, scenes loading),
// its clocks, routines, layers, assets and the engine services (physics, rendering, audio,
// input...) that register with it. Tests make as many independent worlds as they like.
//
// One frame (RunFrame), in order:
//   1. clocks advance; systems' OnFrameBegin (input devices are read here)
//   2. pending OnStart calls
//   3. the physics steps that fit the frame (Time.h): pending OnStart, components'
//      OnPhysicsStep, then systems' OnPhysicsStep (the physics world steps, delivers contacts)
//   4. components' OnUpdate
//   5. routines waiting for the next frame or for seconds; scheduled calls; systems' OnAfterUpdate
//      (completed asynchronous tasks continue here)
//   6. components' OnLateUpdate, then OnBeforeRender; systems' OnRender
//   7. routines waiting for the end of the frame
//   8. destruction requested during the frame takes effect; systems' OnFrameEnd
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/base/Math.h"
#include "engine/base/Result.h"
#include "engine/scene/Component.h"
#include "engine/scene/Layers.h"
#include "engine/scene/SceneObject.h"
#include "engine/time/Scheduler.h"
#include "engine/time/Time.h"

namespace engine {

class Assets;

/// A facility that takes part in the frame (physics, rendering, audio, input, tasks).
class System {
 public:
  virtual ~System() = default;
  virtual void OnFrameBegin(World&) {}
  virtual void OnPhysicsStep(World&) {}
  virtual void OnAfterUpdate(World&) {}
  virtual void OnRender(World&) {}
  virtual void OnFrameEnd(World&) {}
};

namespace detail {
inline size_t NextServiceSlot() {
  static size_t next = 0;
  return next++;
}
template <class T>
size_t ServiceSlot() {
  static const size_t slot = NextServiceSlot();
  return slot;
}
}  // namespace detail

class World {
 public:
  World();
  ~World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  Time& GetTime() { return time; }
  const Time& GetTime() const { return time; }
  Scheduler& GetScheduler() { return scheduler; }
  Layers& GetLayers() { return layers; }
  const Layers& GetLayers() const { return layers; }

  // Objects
  /// A new, active object in the live scene (under `parent` when given, keeping local values).
  SceneObject& CreateObject(std::string name, SceneObject* parent = nullptr);
  /// A deep copy of `original` and its descendants, with references that point inside the copied
  /// tree remapped to the copy. The copy keeps the original's local pose under `parent` (a root
  /// when null); it joins the live scene unless `parent` is not live.
  SceneObject* Instantiate(const SceneObject& original, SceneObject* parent = nullptr);
  /// As above, placed at a world position and rotation.
  SceneObject* Instantiate(const SceneObject& original, Vec3 position, Quat rotation, SceneObject* parent = nullptr);
  /// Copies the object of `component` and returns the copy's matching component.
  /// A copy that is staged (not live) like its parent; used to build scenes and templates.
  SceneObject* InstantiateStaged(const SceneObject& original, SceneObject* parent);
  template <class T>
  T* Instantiate(const T& component, SceneObject* parent = nullptr);
  template <class T>
  T* Instantiate(const T& component, Vec3 position, Quat rotation, SceneObject* parent = nullptr);
  /// Destruction takes effect at the end of the frame; handles read as none at once.
  void Destroy(SceneObject& object);
  void Destroy(Component& component);

  /// Number of objects in the world, live, staged and templates alike.
  size_t ObjectCount() const { return objectSlots.size() - freeObjectSlots.size(); }
  SceneObject* ResolveObject(uint32_t index, uint32_t generation) const;
  Component* ResolveComponent(uint32_t index, uint32_t generation) const;

  /// Roots of the live scene, in creation order.
  const std::vector<SceneObject*>& Roots() const { return liveRoots; }
  /// An object of the live scene by path ("Root/Child/Grandchild").
  SceneObject* FindObject(std::string_view path) const;
  /// Every live component of type T, inactive objects included, in hierarchy order.
  template <class T>
  std::vector<T*> FindComponents(bool includeInactive = true) const;
  template <class T>
  T* FindComponent(bool includeInactive = false) const;

  // Templates and staged scenes: objects that are not (yet) live.
  /// An object that takes no part in the frame until ActivateStaged (templates never do).
  SceneObject& CreateStagedObject(std::string name, SceneObject* parent = nullptr);
  /// Frees a staged (never live) tree at once, without any calls; used when a load fails.
  void DiscardStaged(SceneObject& root);
  /// Makes staged roots live and runs their creation calls.
  void ActivateStaged(const std::vector<SceneObject*>& roots);
  /// Destroys every live root that does not survive scene changes (at the end of the frame).
  void DestroyScene();
  /// Template cache: root object of a template file once loaded (see SceneFile.h).
  SceneObject* CachedTemplate(const std::string& path) const;
  void CacheTemplate(const std::string& path, SceneObject& root);
  /// Drops a cached template and frees its objects (copies made from it stay).
  void ForgetTemplate(const std::string& path);

  // The frame
  /// Runs one frame of `realSeconds` real time (see the order above).
  void RunFrame(double realSeconds);
  void AddSystem(System& system);
  void RemoveSystem(System& system);
  /// Ends the run after this frame. A non-zero status is the program's exit status: a failure
  /// the run cannot go on from (the game scene cannot be loaded).
  void RequestQuit(int exitStatus = 0) {
    quitRequested = true;
    if (exitStatus != 0) quitStatus = exitStatus;
  }
  bool QuitRequested() const { return quitRequested; }
  int QuitStatus() const { return quitStatus; }

  // Services: one instance per type, looked up by type.
  template <class T>
  T* Get() const;
  template <class T>
  void Set(T* service);
  /// Creates a service owned by the world; it is destroyed after every object.
  template <class T, class... Args>
  T& Emplace(Args&&... args);

  Assets* GetAssets() const { return assets; }
  void SetAssets(Assets* a) { assets = a; }

  // Internal to the scene layer.
  void OnComponentAdded(SceneObject& object, Component& component);
  void OnActiveChanged(SceneObject& object);
  void SetComponentEnabled(Component& component, bool enabled);
  void Reparent(SceneObject& object, SceneObject* newParent);

 private:
  struct ObjectSlot {
    std::unique_ptr<SceneObject> object;
    uint32_t generation = 0;
  };
  struct ComponentSlot {
    Component* component = nullptr;
    uint32_t generation = 0;
  };

  SceneObject& NewObject(std::string name, SceneObject* parent, bool liveObject);
  void UpdateActivation(SceneObject& root);
  void EnableComponent(Component& c);
  void DisableComponent(Component& c);
  void ProcessStarts();
  // Runs one of the per-frame calls (a Calls flag) on the components that take it.
  void RunCalls(uint32_t call);
  void FlushDestroyed();
  void DestroyNow(SceneObject& object);
  void FreeObject(SceneObject& object);
  SceneObject* CopyTree(const SceneObject& original, SceneObject* parent, bool liveCopy);
  // Points a copied component's references to copied objects and components at the copies.
  static void RemapReference(FieldKind kind, void* ref, void* world);
  SceneObject* InstantiateImpl(const SceneObject& original, SceneObject* parent, const Vec3* position, const Quat* rotation,
                               bool liveCopy);

  Time time;
  Scheduler scheduler;
  Layers layers;
  Assets* assets = nullptr;
  std::vector<ObjectSlot> objectSlots;
  std::vector<uint32_t> freeObjectSlots;
  std::vector<ComponentSlot> componentSlots;
  std::vector<uint32_t> freeComponentSlots;
  std::vector<SceneObject*> liveRoots;
  std::vector<SceneObject*> stagedRoots;  // templates and loading scenes
  std::vector<Component*> callLists[Calls::Count];
  bool callListDirty[Calls::Count] = {};
  std::vector<Component*> startQueue;
  std::vector<ObjectRef> destroyQueue;
  std::vector<ComponentRefBase> componentDestroyQueue;  // resolved by slot: flagged already
  std::vector<System*> systems;
  std::unordered_map<std::string, ObjectRef> templateCache;
  std::vector<void*> services;
  std::vector<std::function<void()>> ownedServices;  // deleters, run in reverse
  double waitClock = 0.0;                            // game clock seen by waits: the step's time inside physics steps
  // Scratch lists of UpdateActivation and DestroyNow, one set per nesting depth (callbacks may
  // activate or destroy more), kept with their capacity so that showing and hiding objects does
  // not allocate.
  struct ActivationScratch {
    std::vector<ObjectRef> order;
    std::vector<SceneObject*> stack;
    // UpdateActivation only: each entry's parent in `order` (-1: none there), and whether it
    // should be active as found at a hierarchy version.
    std::vector<int32_t> parents;
    std::vector<int32_t> stackParents;
    struct Should {
      uint64_t version = 0;
      bool active = false;
    };
    std::vector<Should> should;
  };
  std::vector<std::unique_ptr<ActivationScratch>> activationScratch;
  // Bumped by every change that can change whether an object should be active (active flags,
  // destruction requests, parents, liveness), so that a walk knows when its answers still hold.
  uint64_t hierarchyVersion = 1;
  // Scratch of InstantiateImpl: the copy of each original by the original's slot, and the
  // originals copied (to clear those entries), kept with their capacity.
  template <class T>
  struct CopyEntry {
    const T* original = nullptr;
    T* copy = nullptr;
  };
  std::vector<CopyEntry<SceneObject>> copyOfObject;   // by object slot
  std::vector<CopyEntry<Component>> copyOfComponent;  // by component slot
  std::vector<const SceneObject*> copiedObjects;
  std::vector<std::pair<const Component*, Component*>> copiedComponents;
  // Scratch of destruction: DestroyNow's lists by nesting depth, Destroy's walk, and the lists
  // FlushDestroyed swaps with its queues.
  std::vector<std::unique_ptr<ActivationScratch>> destroyScratch;
  size_t destroyDepth = 0;
  std::vector<SceneObject*> destroyStack;
  std::vector<ComponentRefBase> flushComponents;
  std::vector<ObjectRef> flushObjects;
  bool flushingDestroyed = false;
  size_t activationDepth = 0;
  bool quitRequested = false;
  int quitStatus = 0;
  bool tearingDown = false;
};

// ---- templates ----

template <class T>
T* World::Instantiate(const T& component, SceneObject* parent) {
  const SceneObject& src = component.Object();
  size_t index = 0;
  for (; index < src.ComponentCount(); ++index)
    if (src.ComponentAt(index) == &component) break;
  SceneObject* copy = Instantiate(src, parent);
  return copy ? dynamic_cast<T*>(copy->ComponentAt(index)) : nullptr;
}

template <class T>
T* World::Instantiate(const T& component, Vec3 position, Quat rotation, SceneObject* parent) {
  const SceneObject& src = component.Object();
  size_t index = 0;
  for (; index < src.ComponentCount(); ++index)
    if (src.ComponentAt(index) == &component) break;
  SceneObject* copy = Instantiate(src, position, rotation, parent);
  return copy ? dynamic_cast<T*>(copy->ComponentAt(index)) : nullptr;
}

template <class T>
std::vector<T*> World::FindComponents(bool includeInactive) const {
  std::vector<T*> out;
  for (SceneObject* root : liveRoots) {
    if (!root->IsDestroyed()) root->GetComponentsInChildren<T>(out, includeInactive);
  }
  return out;
}

template <class T>
T* World::FindComponent(bool includeInactive) const {
  for (SceneObject* root : liveRoots) {
    if (root->IsDestroyed()) continue;
    if (T* t = root->GetComponentInChildren<T>(includeInactive)) return t;
  }
  return nullptr;
}

template <class T>
T* World::Get() const {
  size_t slot = detail::ServiceSlot<T>();
  return slot < services.size() ? static_cast<T*>(services[slot]) : nullptr;
}

template <class T>
void World::Set(T* service) {
  size_t slot = detail::ServiceSlot<T>();
  if (services.size() <= slot) services.resize(slot + 1, nullptr);
  services[slot] = service;
}

template <class T, class... Args>
T& World::Emplace(Args&&... args) {
  T* raw = new T(std::forward<Args>(args)...);
  Set<T>(raw);
  ownedServices.push_back([this, raw] {
    if (Get<T>() == raw) Set<T>(nullptr);
    delete raw;
  });
  return *raw;
}

}  // namespace engine
