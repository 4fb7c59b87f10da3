// Weak handles to scene objects and components: an index into the world's slot table and a
// generation. A handle to a destroyed object (or one whose destruction has been requested)
// reads as none; a raw pointer obtained from a handle is valid until the end of the frame.
#pragma once

#include <cstdint>
#include <type_traits>

namespace engine {

class World;
class SceneObject;
class Component;

class ObjectRef {
 public:
  ObjectRef() = default;
  ObjectRef(World* w, uint32_t index, uint32_t generation) : world(w), index(index), generation(generation) {}
  /// The object, or nullptr when it is none or destroyed.
  SceneObject* Get() const;
  SceneObject* operator->() const { return Get(); }
  explicit operator bool() const { return Get() != nullptr; }
  bool operator==(const ObjectRef& o) const { return index == o.index && generation == o.generation && world == o.world; }
  bool IsNone() const { return generation == 0; }
  void Reset() { *this = ObjectRef(); }
  World* GetWorld() const { return world; }
  uint32_t Index() const { return index; }
  uint32_t Generation() const { return generation; }

 private:
  World* world = nullptr;
  uint32_t index = 0;
  uint32_t generation = 0;  // 0 means none
};

/// Untyped component handle; Ref<T> adds the type.
class ComponentRefBase {
 public:
  ComponentRefBase() = default;
  ComponentRefBase(World* w, uint32_t index, uint32_t generation) : world(w), index(index), generation(generation) {}
  explicit ComponentRefBase(const Component* c);
  Component* GetBase() const;
  bool operator==(const ComponentRefBase& o) const { return index == o.index && generation == o.generation && world == o.world; }
  bool IsNone() const { return generation == 0; }
  void Reset() {
    world = nullptr;
    index = 0;
    generation = 0;
  }
  void SetBase(const Component* c);
  World* GetWorld() const { return world; }
  uint32_t Index() const { return index; }
  uint32_t Generation() const { return generation; }

 protected:
  World* world = nullptr;
  uint32_t index = 0;
  uint32_t generation = 0;
};

/// A weak reference to a component of type T (or a type derived from it).
template <class T>
class Ref : public ComponentRefBase {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  Ref(const T* c) : ComponentRefBase(Upcast(c)) {}
  T* Get() const { return static_cast<T*>(Downcast(GetBase())); }
  T* operator->() const { return Get(); }
  T& operator*() const { return *Get(); }
  explicit operator bool() const { return Get() != nullptr; }
  bool operator==(const T* c) const { return Get() == c; }
  bool operator==(const Ref& o) const { return ComponentRefBase::operator==(o); }
  Ref& operator=(const T* c) {
    SetBase(Upcast(c));
    return *this;
  }
  /// Whether a component is a T; used when references are loaded from files.
  static bool Accepts(const Component* c);

 private:
  static const Component* Upcast(const T* c);
  static T* Downcast(Component* c);
};

}  // namespace engine
