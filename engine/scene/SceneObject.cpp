/*
 * Keeps an object's place in the tree and its local and world transforms in step. Setters write
 * local values, converting world input through the parent first, then mark the whole subtree
 * dirty. The world matrix and rotation are rebuilt only when a getter next asks for them, parents
 * before children. Changes to activation, parentage and components are passed on to the owning
 * world, so its callbacks run as part of these calls.
 */
#include "engine/scene/SceneObject.h"

#include "engine/base/Log.h"
#include "engine/scene/World.h"

namespace engine {

SceneObject::~SceneObject() = default;

ObjectRef SceneObject::Ref() const { return ObjectRef(world, slot, generation); }

void SceneObject::SetActive(bool active) {
  if (activeSelf == active) return;
  activeSelf = active;
  world->OnActiveChanged(*this);
}

void SceneObject::DontDestroyOnLoad() {
  // Only roots survive on their own; a child survives with its root.
  Root().persistent = true;
}

SceneObject& SceneObject::Root() {
  SceneObject* o = this;
  while (o->parent) o = o->parent;
  return *o;
}

// The walk starts at the parent, so an object does not count as its own descendant.
bool SceneObject::IsDescendantOf(const SceneObject& ancestor) const {
  for (const SceneObject* o = parent; o; o = o->parent)
    if (o == &ancestor) return true;
  return false;
}

// Follows one name per level without backtracking: with two children named "a", "a/b" searches
// only the first that is not being destroyed. Empty parts are skipped, so "a//b" equals "a/b", and
// an empty path returns this object.
SceneObject* SceneObject::Find(std::string_view path) const {
  const SceneObject* current = this;
  while (!path.empty()) {
    size_t slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    if (part.empty()) continue;
    const SceneObject* next = nullptr;
    for (SceneObject* c : current->children) {
      if (c->name == part && !c->destroyRequested) {
        next = c;
        break;
      }
    }
    if (!next) return nullptr;
    current = next;
  }
  return const_cast<SceneObject*>(current);
}

std::string SceneObject::Path() const {
  if (!parent) return name;
  return parent->Path() + "/" + name;
}

// Visits every descendant even if already dirty, because each one's version must rise too. It also
// means that a clean object has clean ancestors, which lets LocalToWorld test only its own flag.
void SceneObject::MarkTransformDirty() {
  worldDirty = true;
  ++transformVersion;
  for (SceneObject* c : children) c->MarkTransformDirty();
}

void SceneObject::UpdateWorldCache() const {
  if (!worldDirty) return;
  if (parent) {
    // This call also refreshes the parent's worldRotation, which is read directly below.
    const Mat4& pm = parent->LocalToWorld();
    worldMatrix = pm * Trs(localPosition, localRotation, localScale);
    worldRotation = glm::normalize(parent->worldRotation * localRotation);
  } else {
    worldMatrix = Trs(localPosition, localRotation, localScale);
    worldRotation = localRotation;
  }
  worldDirty = false;
}

const Mat4& SceneObject::LocalToWorld() const {
  if (worldDirty) {
    if (parent) parent->LocalToWorld();
    UpdateWorldCache();
  }
  return worldMatrix;
}

Mat4 SceneObject::WorldToLocal() const { return glm::inverse(LocalToWorld()); }

Vec3 SceneObject::Position() const { return Vec3(LocalToWorld()[3]); }

Quat SceneObject::Rotation() const {
  // Called only to bring worldRotation up to date.
  LocalToWorld();
  return worldRotation;
}

Vec3 SceneObject::LossyScale() const {
  Vec3 s = localScale;
  for (const SceneObject* o = parent; o; o = o->parent) s *= o->localScale;
  return s;
}

Vec3 SceneObject::InverseTransformPoint(Vec3 p) const { return MultiplyPoint(WorldToLocal(), p); }
Vec3 SceneObject::InverseTransformVector(Vec3 v) const { return MultiplyVector(WorldToLocal(), v); }

void SceneObject::SetLocalPosition(Vec3 p) {
  localPosition = p;
  MarkTransformDirty();
}

void SceneObject::SetLocalRotation(Quat r) {
  localRotation = glm::normalize(r);
  MarkTransformDirty();
}

void SceneObject::RestoreLocalPose(Vec3 p, Quat r) {
  localPosition = p;
  localRotation = r;
  MarkTransformDirty();
}

void SceneObject::SetLocalScale(Vec3 s) {
  localScale = s;
  MarkTransformDirty();
}

void SceneObject::SetLocalPose(Vec3 p, Quat r) {
  localPosition = p;
  localRotation = glm::normalize(r);
  MarkTransformDirty();
}

void SceneObject::SetPosition(Vec3 p) {
  localPosition = parent ? MultiplyPoint(parent->WorldToLocal(), p) : p;
  MarkTransformDirty();
}

void SceneObject::SetRotation(Quat r) {
  r = glm::normalize(r);
  // Removes the parent's turn: under a parent turned 90 degrees about Y, a world turn of 120 about
  // Y is stored as 30.
  localRotation = parent ? glm::normalize(glm::inverse(parent->Rotation()) * r) : r;
  MarkTransformDirty();
}

void SceneObject::SetPositionAndRotation(Vec3 p, Quat r) {
  r = glm::normalize(r);
  if (parent) {
    localPosition = MultiplyPoint(parent->WorldToLocal(), p);
    localRotation = glm::normalize(glm::inverse(parent->Rotation()) * r);
  } else {
    localPosition = p;
    localRotation = r;
  }
  MarkTransformDirty();
}

void SceneObject::RotateAround(Vec3 point, Vec3 axis, float degrees) {
  Quat q = AngleAxis(degrees, axis);
  Vec3 p = Position();
  SetPositionAndRotation(point + q * (p - point), q * Rotation());
}

void SceneObject::SetParent(SceneObject* newParent, bool keepWorldPose) {
  if (newParent == parent) return;
  // IsDescendantOf excludes the object itself, hence the separate test. Either case would close a
  // loop and the parent walks would never end.
  if (newParent == this || (newParent && newParent->IsDescendantOf(*this))) {
    Log::Error("SetParent: '" + name + "' cannot become a child of its own descendant");
    return;
  }
  // Read before Reparent, while the old parent still defines the world pose.
  Vec3 pos = Position();
  Quat rot = Rotation();
  Vec3 scale = LossyScale();
  world->Reparent(*this, newParent);
  if (keepWorldPose) {
    if (parent) {
      localPosition = MultiplyPoint(parent->WorldToLocal(), pos);
      localRotation = glm::normalize(glm::inverse(parent->Rotation()) * rot);
      Vec3 ps = parent->LossyScale();
      // Divides per axis: world scale 6 under a parent scale of 2 gives 3. A zero parent axis
      // keeps the world value, avoiding division by zero.
      localScale = Vec3(ps.x != 0 ? scale.x / ps.x : scale.x, ps.y != 0 ? scale.y / ps.y : scale.y,
                        ps.z != 0 ? scale.z / ps.z : scale.z);
    } else {
      localPosition = pos;
      localRotation = rot;
      localScale = scale;
    }
  }
  MarkTransformDirty();
  // The new ancestors may differ in activation even though activeSelf is unchanged.
  world->OnActiveChanged(*this);
}

Component& SceneObject::AddComponent(std::unique_ptr<Component> component) {
  // The component must not be null. This reference outlives the move below, since only the owning
  // pointer moves.
  Component& c = *component;
  // Set before the world is told, so the component already knows its object by then.
  c.object = this;
  components.push_back(std::move(component));
  world->OnComponentAdded(*this, c);
  return c;
}

}  // namespace engine
