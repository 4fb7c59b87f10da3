// A scene object: name, tag, layer, activation, a transform in its parent's space, children and
// components. Objects are owned by the world and referred to by ObjectRef.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/Math.h"
#include "engine/scene/Component.h"
#include "engine/scene/Handles.h"

namespace engine {

class World;

class SceneObject {
 public:
  SceneObject(const SceneObject&) = delete;
  SceneObject& operator=(const SceneObject&) = delete;
  ~SceneObject();

  World& GetWorld() const { return *world; }
  ObjectRef Ref() const;

  const std::string& Name() const { return name; }
  void SetName(std::string value) { name = std::move(value); }
  const std::string& Tag() const { return tag; }
  void SetTag(std::string value) { tag = std::move(value); }
  bool CompareTag(std::string_view t) const { return tag == t; }
  int Layer() const { return layer; }
  void SetLayer(int value) { layer = value; }

  bool ActiveSelf() const { return activeSelf; }
  /// Active itself, all its ancestors active, and part of the live scene (not a template).
  bool ActiveInHierarchy() const { return activeInHierarchy; }
  void SetActive(bool active);
  /// Part of the running scene; template trees and scenes still loading are not live.
  bool IsLive() const { return live; }
  bool IsDestroyed() const { return destroyRequested; }
  /// Keeps this object (a root) when another scene replaces the present one.
  void DontDestroyOnLoad();
  bool SurvivesSceneChanges() const { return persistent; }

  // Hierarchy
  SceneObject* Parent() const { return parent; }
  /// Re-parents; with keepWorldPose the world position, rotation and (as far as possible) scale
  /// stay, otherwise the local values do. A null parent makes this a root.
  void SetParent(SceneObject* newParent, bool keepWorldPose = true);
  size_t ChildCount() const { return children.size(); }
  /// Room for `count` children in all, for an object that will take more in play (a hand its
  /// racket), so that taking them then does not allocate.
  void ReserveChildren(size_t count) { children.reserve(count); }
  SceneObject* Child(size_t i) const { return i < children.size() ? children[i] : nullptr; }
  const std::vector<SceneObject*>& Children() const { return children; }
  /// Finds a descendant by a path of names separated by '/'.
  SceneObject* Find(std::string_view path) const;
  /// Names from the root down, separated by '/'.
  std::string Path() const;
  bool IsDescendantOf(const SceneObject& ancestor) const;
  SceneObject& Root();

  // Transform: local values relative to the parent
  Vec3 LocalPosition() const { return localPosition; }
  Quat LocalRotation() const { return localRotation; }
  Vec3 LocalScale() const { return localScale; }
  void SetLocalPosition(Vec3 p);
  void SetLocalRotation(Quat r);
  void SetLocalScale(Vec3 s);
  void SetLocalPose(Vec3 p, Quat r);
  /// Sets the local pose to values read back from LocalPosition and LocalRotation, bit for bit
  /// (the setters above normalise the rotation): a replay puts an object back where it was.
  void RestoreLocalPose(Vec3 p, Quat r);

  // Transform: world values
  Vec3 Position() const;
  Quat Rotation() const;
  void SetPosition(Vec3 p);
  void SetRotation(Quat r);
  void SetPositionAndRotation(Vec3 p, Quat r);
  /// World scale ignoring rotation and skew (the product of the local scales).
  Vec3 LossyScale() const;
  Vec3 Forward() const { return Rotation() * kForward; }
  Vec3 Up() const { return Rotation() * kUp; }
  Vec3 Right() const { return Rotation() * kRight; }
  const Mat4& LocalToWorld() const;
  Mat4 WorldToLocal() const;
  Vec3 TransformPoint(Vec3 p) const { return MultiplyPoint(LocalToWorld(), p); }
  Vec3 InverseTransformPoint(Vec3 p) const;
  /// Rotation only.
  Vec3 TransformDirection(Vec3 d) const { return Rotation() * d; }
  Vec3 InverseTransformDirection(Vec3 d) const { return glm::inverse(Rotation()) * d; }
  /// Rotation and scale, no translation.
  Vec3 TransformVector(Vec3 v) const { return MultiplyVector(LocalToWorld(), v); }
  Vec3 InverseTransformVector(Vec3 v) const;
  /// Turns the object by `degrees` about a world axis through a world point.
  void RotateAround(Vec3 point, Vec3 axis, float degrees);
  /// Increases whenever this object's world pose may have changed (own or ancestors' changes).
  uint32_t TransformVersion() const { return transformVersion; }

  // Components
  template <class T, class... Args>
  T& AddComponent(Args&&... args);
  Component& AddComponent(std::unique_ptr<Component> component);
  size_t ComponentCount() const { return components.size(); }
  Component* ComponentAt(size_t i) const { return i < components.size() ? components[i].get() : nullptr; }
  template <class T>
  T* GetComponent() const;
  template <class T>
  void GetComponents(std::vector<T*>& out) const;
  /// This object first, then its descendants depth first in child order.
  template <class T>
  T* GetComponentInChildren(bool includeInactive = false) const;
  template <class T>
  void GetComponentsInChildren(std::vector<T*>& out, bool includeInactive = false) const;
  /// This object first, then its ancestors.
  template <class T>
  T* GetComponentInParent() const;

 private:
  friend class World;
  explicit SceneObject(World& w) : world(&w) {}
  void MarkTransformDirty();
  void UpdateWorldCache() const;
  template <class T>
  T* FindInChildren(bool includeInactive) const;
  template <class T>
  void CollectInChildren(std::vector<T*>& out, bool includeInactive) const;

  World* world;
  uint32_t slot = 0;
  uint32_t generation = 0;
  std::string name;
  std::string tag;
  int layer = 0;
  bool activeSelf = true;
  bool activeInHierarchy = false;
  bool live = false;
  bool persistent = false;
  bool destroyRequested = false;
  SceneObject* parent = nullptr;
  std::vector<SceneObject*> children;
  std::vector<std::unique_ptr<Component>> components;

  Vec3 localPosition{0.0f};
  Quat localRotation{1.0f, 0.0f, 0.0f, 0.0f};
  Vec3 localScale{1.0f};
  uint32_t transformVersion = 1;
  mutable bool worldDirty = true;
  mutable Mat4 worldMatrix{1.0f};
  mutable Quat worldRotation{1.0f, 0.0f, 0.0f, 0.0f};
};

template <class T, class... Args>
T& SceneObject::AddComponent(Args&&... args) {
  auto c = std::make_unique<T>(std::forward<Args>(args)...);
  T* raw = c.get();
  AddComponent(std::unique_ptr<Component>(std::move(c)));
  return *raw;
}

template <class T>
T* SceneObject::GetComponent() const {
  for (auto& c : components) {
    if (c->IsDestroyed()) continue;
    if (auto* t = dynamic_cast<T*>(c.get())) return t;
  }
  return nullptr;
}

template <class T>
void SceneObject::GetComponents(std::vector<T*>& out) const {
  for (auto& c : components) {
    if (c->IsDestroyed()) continue;
    if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
  }
}

template <class T>
T* SceneObject::FindInChildren(bool includeInactive) const {
  if (!includeInactive && !activeInHierarchy && live) return nullptr;
  if (T* t = GetComponent<T>()) return t;
  for (SceneObject* child : children) {
    if (T* t = child->FindInChildren<T>(includeInactive)) return t;
  }
  return nullptr;
}

template <class T>
T* SceneObject::GetComponentInChildren(bool includeInactive) const {
  return FindInChildren<T>(includeInactive);
}

template <class T>
void SceneObject::CollectInChildren(std::vector<T*>& out, bool includeInactive) const {
  if (!includeInactive && !activeInHierarchy && live) return;
  GetComponents<T>(out);
  for (SceneObject* child : children) child->CollectInChildren<T>(out, includeInactive);
}

template <class T>
void SceneObject::GetComponentsInChildren(std::vector<T*>& out, bool includeInactive) const {
  CollectInChildren<T>(out, includeInactive);
}

template <class T>
T* SceneObject::GetComponentInParent() const {
  for (const SceneObject* o = this; o; o = o->parent) {
    if (T* t = o->GetComponent<T>()) return t;
  }
  return nullptr;
}

template <class T>
T* Component::GetComponent() const {
  return object->GetComponent<T>();
}

}  // namespace engine
