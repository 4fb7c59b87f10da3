/*
 * Runs the life of scene objects and components: creation in reusable slots, activation, the
 * frame's calls, deferred destruction and deep copies. Handles hold a slot index and a generation,
 * and resolve to null once the slot has moved on or destruction is requested. Active flags,
 * liveness and destruction requests feed UpdateActivation, which makes the create, enable and
 * disable calls and so fills or empties the call lists that RunFrame walks. Callbacks may change
 * the scene at nearly any point, so walks go by index or by handle, flags are set before the calls
 * they guard, and freeing waits for FlushDestroyed at the frame's end.
 */
#include "engine/scene/World.h"

#include <algorithm>
#include <bit>

#include "engine/base/Log.h"
#include "engine/scene/Reflect.h"

namespace engine {

// ---- handles ----

SceneObject* ObjectRef::Get() const { return world ? world->ResolveObject(index, generation) : nullptr; }

ComponentRefBase::ComponentRefBase(const Component* c) { SetBase(c); }

void ComponentRefBase::SetBase(const Component* c) {
  // Generation 0 means the component has not been given a slot yet (OnComponentAdded hands out 1
  // and up), so there is nothing a handle could resolve later and the reference becomes empty.
  if (!c || !c->object || c->generation == 0) {
    Reset();
    return;
  }
  world = &c->object->GetWorld();
  index = c->slot;
  generation = c->generation;
}

Component* ComponentRefBase::GetBase() const { return world ? world->ResolveComponent(index, generation) : nullptr; }

// ---- component ----

World& Component::GetWorld() const { return object->GetWorld(); }

void Component::SetEnabled(bool value) {
  if (enabled == value) return;
  // The flag must change before the world is told: SetComponentEnabled reads it again after
  // OnCreate, to see whether that call changed it.
  enabled = value;
  if (object) object->GetWorld().SetComponentEnabled(*this, value);
}

bool Component::IsActiveAndEnabled() const { return enabled && object && object->ActiveInHierarchy() && !IsDestroyed(); }

bool Component::IsDestroyed() const { return destroyRequested || (object && object->IsDestroyed()); }

// Needs an active object but not an enabled component. An empty handle comes back when the start
// is refused. The routine ends when the object becomes inactive (UpdateActivation), while
// disabling just the component does not stop it.
RoutineHandle Component::StartRoutine(Routine routine) {
  if (!object || !object->ActiveInHierarchy() || IsDestroyed()) {
    Log::Warning("A routine cannot start on '" + (object ? object->Name() : std::string("?")) + "': the object is not active");
    return {};
  }
  return GetWorld().GetScheduler().Start(this, std::move(routine));
}

void Component::StopRoutine(RoutineHandle handle) { GetWorld().GetScheduler().Stop(handle); }
void Component::StopAllRoutines() { GetWorld().GetScheduler().StopAllOf(this); }

CallHandle Component::Invoke(std::function<void()> fn, float delay) {
  return GetWorld().GetScheduler().Schedule(this, std::move(fn), delay, 0.0);
}

CallHandle Component::InvokeRepeating(std::function<void()> fn, float delay, float interval) {
  // Invoke passes an interval of 0 for its single call, so a repeating call with a zero or
  // negative interval gets a tiny positive one to stay distinct from it.
  return GetWorld().GetScheduler().Schedule(this, std::move(fn), delay, interval > 0.0f ? interval : 1e-6);
}

void Component::CancelInvoke(CallHandle handle) { GetWorld().GetScheduler().Cancel(handle); }
void Component::CancelAllInvokes() { GetWorld().GetScheduler().CancelAllOf(this); }

// ---- world ----

World::World() {
  objectSlots.reserve(1024);
  componentSlots.reserve(2048);
  for (auto& l : callLists) l.reserve(1024);
  startQueue.reserve(256);
  destroyQueue.reserve(64);
  flushObjects.reserve(64);
  componentDestroyQueue.reserve(16);
  flushComponents.reserve(16);
  destroyStack.reserve(64);
  liveRoots.reserve(512);
  // The scheduler gets the addresses of the clocks, not their values. RunFrame can therefore
  // switch waitClock between frame time and step time without telling it.
  scheduler.SetClocks(&waitClock, &time.realTime);
}

// The order matters: live trees go first, with their calls, then staged trees without calls, then
// owned services, newest first, so that a service may still use those created before it. Each pass
// takes the last root afresh because callbacks can change the list, and FreeObject removes the
// root, which ends the loop.
World::~World() {
  tearingDown = true;
  // Live objects get their disable and destroy calls; services they use are still there.
  while (!liveRoots.empty()) {
    SceneObject* root = liveRoots.back();
    root->destroyRequested = true;
    ++hierarchyVersion;
    DestroyNow(*root);
  }
  while (!stagedRoots.empty()) FreeObject(*stagedRoots.back());
  systems.clear();
  for (auto it = ownedServices.rbegin(); it != ownedServices.rend(); ++it) (*it)();
  ownedServices.clear();
}

// A handle is good only while its generation equals the slot's. A handle with generation 3 reads
// null after the slot is reused at 4, and an object flagged for destruction reads null before it
// is freed.
SceneObject* World::ResolveObject(uint32_t index, uint32_t generation) const {
  if (generation == 0 || index >= objectSlots.size()) return nullptr;
  const ObjectSlot& s = objectSlots[index];
  if (s.generation != generation || !s.object || s.object->destroyRequested) return nullptr;
  return s.object.get();
}

Component* World::ResolveComponent(uint32_t index, uint32_t generation) const {
  if (generation == 0 || index >= componentSlots.size()) return nullptr;
  const ComponentSlot& s = componentSlots[index];
  if (s.generation != generation || !s.component || s.component->IsDestroyed()) return nullptr;
  return s.component;
}

SceneObject& World::NewObject(std::string name, SceneObject* parent, bool liveObject) {
  uint32_t index;
  if (!freeObjectSlots.empty()) {
    index = freeObjectSlots.back();
    freeObjectSlots.pop_back();
  } else {
    index = static_cast<uint32_t>(objectSlots.size());
    objectSlots.emplace_back();
  }
  ObjectSlot& slot = objectSlots[index];
  // The generation skips 0 when it wraps, since 0 stands for no object: 4294967295 is followed by
  // 1.
  slot.generation = slot.generation + 1 == 0 ? 1 : slot.generation + 1;
  slot.object.reset(new SceneObject(*this));
  SceneObject& o = *slot.object;
  o.slot = index;
  o.generation = slot.generation;
  o.name = std::move(name);
  // A parent's liveness overrides the argument, so a tree is wholly live or wholly staged.
  o.live = parent ? parent->live : liveObject;
  o.parent = parent;
  if (parent) parent->children.push_back(&o);
  else (o.live ? liveRoots : stagedRoots).push_back(&o);
  return o;
}

SceneObject& World::CreateObject(std::string name, SceneObject* parent) {
  SceneObject& o = NewObject(std::move(name), parent, true);
  UpdateActivation(o);
  return o;
}

SceneObject& World::CreateStagedObject(std::string name, SceneObject* parent) { return NewObject(std::move(name), parent, false); }

// Moves the object between child and root lists and carries liveness down its tree. It makes no
// enable or disable calls and leaves activeInHierarchy as it was.
void World::Reparent(SceneObject& o, SceneObject* newParent) {
  ++hierarchyVersion;
  if (o.parent) {
    auto& sib = o.parent->children;
    sib.erase(std::find(sib.begin(), sib.end(), &o));
  } else {
    // The old live flag picks the list to leave, so this must come before the flag is changed
    // below.
    auto& roots = o.live ? liveRoots : stagedRoots;
    auto it = std::find(roots.begin(), roots.end(), &o);
    if (it != roots.end()) roots.erase(it);
  }
  o.parent = newParent;
  bool newLive = newParent ? newParent->live : o.live;
  if (newLive != o.live) {
    // Staged trees moved under live parents become live (and the reverse).
    std::vector<SceneObject*> stack{&o};
    while (!stack.empty()) {
      SceneObject* x = stack.back();
      stack.pop_back();
      x->live = newLive;
      for (SceneObject* c : x->children) stack.push_back(c);
    }
  }
  if (newParent) newParent->children.push_back(&o);
  else (o.live ? liveRoots : stagedRoots).push_back(&o);
}

// Walks up to the root, so the cost grows with depth. UpdateActivation uses it for the top of a
// walk and where a parent's answer no longer holds.
static bool ShouldBeActive(const SceneObject& o) {
  for (const SceneObject* x = &o; x; x = x->Parent()) {
    if (!x->IsLive() || x->IsDestroyed() || !x->ActiveSelf()) return false;
  }
  return true;
}

// Looks at the object alone. The result is right for the hierarchy only when combined with the
// parent's own answer.
static bool ActiveOwnFlags(const SceneObject& o) { return o.IsLive() && !o.IsDestroyed() && o.ActiveSelf(); }

void World::OnActiveChanged(SceneObject& object) {
  ++hierarchyVersion;
  UpdateActivation(object);
}

// Brings a tree's active state in line with its flags in three passes: list the tree, switch off
// what should no longer be active, switch on what should. Objects already in the right state are
// passed over, so calling it again without a change makes no calls.
void World::UpdateActivation(SceneObject& root) {
  // Snapshot the tree: callbacks may create, move or destroy objects while we walk.
  if (activationScratch.size() <= activationDepth) {
    activationScratch.push_back(std::make_unique<ActivationScratch>());
    activationScratch.back()->order.reserve(64);
    activationScratch.back()->stack.reserve(64);
    activationScratch.back()->parents.reserve(64);
    activationScratch.back()->stackParents.reserve(64);
    activationScratch.back()->should.reserve(64);
  }
  // Held through a unique_ptr, so this reference survives when a nested call grows
  // activationScratch.
  ActivationScratch& scratch = *activationScratch[activationDepth];
  struct DepthGuard {
    size_t& depth;
    explicit DepthGuard(size_t& d) : depth(d) { ++depth; }
    ~DepthGuard() { --depth; }
  } guard(activationDepth);
  std::vector<ObjectRef>& order = scratch.order;
  std::vector<SceneObject*>& stack = scratch.stack;
  std::vector<int32_t>& parents = scratch.parents;
  std::vector<int32_t>& stackParents = scratch.stackParents;
  order.clear();
  parents.clear();
  stack.clear();
  stackParents.clear();
  std::vector<ActivationScratch::Should>& should = scratch.should;
  should.clear();
  // Whether each object should be active is found on the way down (parents come first): its own
  // flags and its parent's answer, so that each object costs the same however deep it lies.
  bool anyActive = false;
  stack.push_back(&root);
  stackParents.push_back(-1);
  while (!stack.empty()) {
    SceneObject* o = stack.back();
    const int32_t parent = stackParents.back();
    stack.pop_back();
    stackParents.pop_back();
    const auto here = static_cast<int32_t>(order.size());
    // Handles rather than pointers: a callback may free an object further along, and its slot may
    // be reused, which the generation reveals.
    order.push_back(ObjectRef(this, o->slot, o->generation));
    parents.push_back(parent);
    const bool active = parent >= 0 ? should[static_cast<size_t>(parent)].active && ActiveOwnFlags(*o) : ShouldBeActive(*o);
    should.push_back({hierarchyVersion, active});
    anyActive = anyActive || o->activeInHierarchy;
    // Pushed in reverse so that children come off the stack in their own order. A root with
    // children A and B, where A has A1, gives root, A, A1, B; the deactivation pass then runs B,
    // A1, A, root.
    for (auto it = o->children.rbegin(); it != o->children.rend(); ++it) {
      stack.push_back(*it);
      stackParents.push_back(here);
    }
  }
  auto resolve = [&](const ObjectRef& r) -> SceneObject* {
    // Objects being destroyed must still be walked for their disable calls.
    if (r.Index() >= objectSlots.size()) return nullptr;
    ObjectSlot& s = objectSlots[r.Index()];
    return s.generation == r.Generation() ? s.object.get() : nullptr;
  };
  // The answers hold while no callback has changed the hierarchy. After a change an answer is
  // found again: from the parent's, when that is current and still the parent, else by the walk
  // up to the root.
  auto shouldBeActive = [&](size_t i, SceneObject& o) {
    ActivationScratch::Should& s = should[i];
    if (s.version == hierarchyVersion) return s.active;
    const int32_t p = parents[i];
    const ActivationScratch::Should* ps = p >= 0 ? &should[static_cast<size_t>(p)] : nullptr;
    // The stored parent answer counts only if it was found at the current version and the object
    // still hangs under that same parent. A callback may have moved it elsewhere, and then the
    // walk up to the root decides.
    const bool parentKnown = ps && ps->version == hierarchyVersion && o.parent && o.parent->slot == order[p].Index() &&
                             o.parent->generation == order[p].Generation();
    s.active = parentKnown ? ps->active && ActiveOwnFlags(o) : ShouldBeActive(o);
    s.version = hierarchyVersion;
    return s.active;
  };
  // Deactivation, children first (nothing to do where nothing was active: a new copy).
  for (size_t i = anyActive ? order.size() : 0; i-- > 0;) {
    SceneObject* o = resolve(order[i]);
    if (!o || !o->activeInHierarchy || shouldBeActive(i, *o)) continue;
    // Cleared before the callbacks, so that a nested walk started by OnDisable does not treat this
    // object as still active and disable it twice.
    o->activeInHierarchy = false;
    // The count is read on each pass because a callback may add components. Destroyed ones stay in
    // the list until FlushDestroyed, so indices do not shift here.
    for (size_t k = 0; k < o->components.size(); ++k) {
      Component* c = o->components[k].get();
      if (c->enableCalled) DisableComponent(*c);
      // Routines stop even for components that were not enabled, since they need only an active
      // object. Calls made with Invoke are not cancelled here.
      scheduler.StopAllOf(c);
    }
  }
  // Activation, parents first.
  for (size_t i = 0; i < order.size(); ++i) {
    SceneObject* o = resolve(order[i]);
    if (!o || !shouldBeActive(i, *o) || o->activeInHierarchy) continue;
    o->activeInHierarchy = true;
    for (size_t k = 0; k < o->components.size(); ++k) {
      if (!o->activeInHierarchy) break;  // a callback deactivated it again
      Component* c = o->components[k].get();
      if (c->destroyRequested) continue;
      if (!c->created) {
        // OnCreate runs the first time the object is active, even for a disabled component. The
        // flag goes up first so that a nested walk does not run it again.
        c->created = true;
        c->OnCreate();
      }
      // Everything is checked again because OnCreate may have disabled or destroyed the component,
      // deactivated the object, or already caused the enable call.
      if (c->enabled && !c->enableCalled && o->activeInHierarchy && !c->IsDestroyed()) EnableComponent(*c);
    }
  }
}

// The slot and generation are set before any callback, so references to the component already work
// inside OnCreate. On an inactive object no calls are made; UpdateActivation makes them later.
void World::OnComponentAdded(SceneObject& object, Component& c) {
  uint32_t index;
  if (!freeComponentSlots.empty()) {
    index = freeComponentSlots.back();
    freeComponentSlots.pop_back();
  } else {
    index = static_cast<uint32_t>(componentSlots.size());
    componentSlots.emplace_back();
  }
  ComponentSlot& s = componentSlots[index];
  s.generation = s.generation + 1 == 0 ? 1 : s.generation + 1;
  s.component = &c;
  c.slot = index;
  c.generation = s.generation;
  if (object.activeInHierarchy) {
    c.created = true;
    c.OnCreate();
    if (c.enabled && !c.enableCalled && object.activeInHierarchy && !c.IsDestroyed()) EnableComponent(c);
  }
}

void World::SetComponentEnabled(Component& c, bool enabled) {
  // On an inactive object just the flag counts: UpdateActivation reads it when the object becomes
  // active.
  if (!c.object || !c.object->activeInHierarchy || c.IsDestroyed()) return;
  if (enabled && !c.enableCalled) {
    // Possible while UpdateActivation is partway through an object: the first component's OnCreate
    // can enable the second, which has not been created yet.
    if (!c.created) {
      c.created = true;
      c.OnCreate();
    }
    if (c.enabled && !c.enableCalled) EnableComponent(c);
  } else if (!enabled && c.enableCalled) {
    DisableComponent(c);
  }
}

// Puts the component in the list of each call it takes and remembers its place there, so that
// leaving needs no search. Calls bits 0101 put it in lists 0 and 2, Update and LateUpdate.
void World::EnableComponent(Component& c) {
  c.enableCalled = true;
  uint32_t calls = c.Info().calls;
  for (int k = 0; k < Calls::Count; ++k) {
    if ((calls >> k) & 1u) {
      c.listIndex[k] = static_cast<int32_t>(callLists[k].size());
      callLists[k].push_back(&c);
    }
  }
  // The started flag outlives disabling, so OnStart runs once in a component's life. The
  // startQueued flag keeps a component that is switched off and on again from being queued twice.
  if (!c.started && !c.startQueued) {
    c.startQueued = true;
    startQueue.push_back(&c);
  }
  // Comes last so that OnEnable may disable the component at once: DisableComponent then finds the
  // list places it has to clear.
  c.OnEnable();
}

void World::DisableComponent(Component& c) {
  c.enableCalled = false;
  for (int k = 0; k < Calls::Count; ++k) {
    if (c.listIndex[k] >= 0) {
      // The entry is emptied, not erased, because RunCalls may be walking this list by index.
      // FlushDestroyed closes the gaps.
      callLists[k][c.listIndex[k]] = nullptr;
      c.listIndex[k] = -1;
      callListDirty[k] = true;
    }
  }
  c.OnDisable();
}

// Components enabled by an OnStart join the end of the queue and are started in the same pass, as
// the size is read each time round. Entries of freed components have been set to null.
void World::ProcessStarts() {
  for (size_t i = 0; i < startQueue.size(); ++i) {
    Component* c = startQueue[i];
    if (!c) continue;
    // Cleared even when OnStart is skipped, so that a component disabled before its start is
    // queued again by its next enable.
    c->startQueued = false;
    if (c->enableCalled && !c->started && !c->IsDestroyed()) {
      c->started = true;
      c->OnStart();
    }
  }
  startQueue.clear();
}

void World::RunCalls(uint32_t call) {
  // The call of each list, by the list's index (the bit of its flag).
  static constexpr void (Component::*kCallOf[Calls::Count])() = {&Component::OnUpdate, &Component::OnPhysicsStep,
                                                                 &Component::OnLateUpdate, &Component::OnBeforeRender};
  static_assert(Calls::Update == 1u << 0 && Calls::PhysicsStep == 1u << 1 && Calls::LateUpdate == 1u << 2 &&
                Calls::BeforeRender == 1u << 3);
  // Turns the single flag into its list index: 4 (binary 100) gives 2, the LateUpdate list. The
  // argument must hold exactly one flag.
  const int k = std::countr_zero(call);
  auto& list = callLists[k];
  const auto fn = kCallOf[k];
  // The length is fixed up front, so components enabled during the pass wait for the next one. The
  // list can grow meanwhile, hence the index instead of an iterator.
  size_t n = list.size();
  for (size_t i = 0; i < n; ++i) {
    Component* c = list[i];
    // A component created in an OnUpdate is in the LateUpdate list at once but has not had its
    // OnStart, so it is skipped here until a later ProcessStarts has run.
    if (!c || !c->started || c->IsDestroyed()) continue;
    (c->*fn)();
  }
}

void World::RunFrame(double realSeconds) {
  if (realSeconds < 0.0) realSeconds = 0.0;
  time.unscaledDeltaTime = static_cast<float>(realSeconds);
  // The cap applies before the scale. With a maximum of 0.1 and a scale of 0.5, a frame of 0.4
  // seconds adds 0.05 to game time, while real time advances by the full 0.4.
  double gameDelta = std::min(realSeconds, static_cast<double>(time.MaximumDeltaTime)) * time.timeScale;
  time.deltaTime = static_cast<float>(gameDelta);
  time.realTime += realSeconds;
  time.gameTime += gameDelta;
  ++time.frameCount;
  waitClock = time.gameTime;

  for (size_t i = 0; i < systems.size(); ++i) systems[i]->OnFrameBegin(*this);
  ProcessStarts();

  // The frame's game time in equal steps that end exactly at the frame's time (Time.h). The
  // steps' times are fractions of what is pending, so the physics clock never drifts from the
  // frame clock.
  const double start = time.fixedTime;
  const double pending = time.gameTime - start;
  const int steps = Time::StepsFor(pending, time.fixedDeltaTime);
  // With no step the pending time stays behind fixedTime and counts towards the next frame; the
  // check also avoids a division by zero.
  if (steps > 0) time.stepDeltaTime = static_cast<float>(pending / steps);
  for (int i = 1; i <= steps; ++i) {
    // From 1.0 with 0.04 pending and 2 steps, the times are 1.02 and then gameTime itself.
    // Assigning the last one directly leaves no rounding error.
    time.fixedTime = i == steps ? time.gameTime : start + pending * i / steps;
    time.inPhysicsStep = true;
    waitClock = time.fixedTime;
    // Repeated for each step so that objects created in one step are started before the next one's
    // OnPhysicsStep.
    ProcessStarts();
    RunCalls(Calls::PhysicsStep);
    for (size_t s = 0; s < systems.size(); ++s) systems[s]->OnPhysicsStep(*this);
    time.inPhysicsStep = false;
    waitClock = time.gameTime;
  }

  RunCalls(Calls::Update);
  scheduler.RunPhase(WaitKind::NextFrame);
  scheduler.RunCalls();
  for (size_t i = 0; i < systems.size(); ++i) systems[i]->OnAfterUpdate(*this);
  RunCalls(Calls::LateUpdate);
  RunCalls(Calls::BeforeRender);
  for (size_t i = 0; i < systems.size(); ++i) systems[i]->OnRender(*this);
  scheduler.RunPhase(WaitKind::EndOfFrame);
  // Must stay after the calls and rendering: it frees components and shifts list entries that
  // RunCalls addresses by index.
  FlushDestroyed();
  for (size_t i = 0; i < systems.size(); ++i) systems[i]->OnFrameEnd(*this);
}

// Adding a system twice has no effect. The order of adding is the order of the calls in each
// phase, and the world keeps just a pointer: its destructor does not delete systems.
void World::AddSystem(System& system) {
  if (std::find(systems.begin(), systems.end(), &system) == systems.end()) systems.push_back(&system);
}

void World::RemoveSystem(System& system) {
  // Systems are walked by index each phase: removing one mid-phase may skip the next once.
  std::erase(systems, &system);
}

// ---- destruction ----

void World::Destroy(SceneObject& object) {
  // Flags the whole tree at once, so handles into it read null and its components get no more
  // frame calls, but queues just the top object, because DestroyNow takes the descendants along. A
  // flagged object is already covered by an earlier request.
  if (object.destroyRequested) return;
  ++hierarchyVersion;
  std::vector<SceneObject*>& stack = destroyStack;  // only flags are set below: never nests
  stack.clear();
  stack.push_back(&object);
  while (!stack.empty()) {
    SceneObject* x = stack.back();
    stack.pop_back();
    x->destroyRequested = true;
    for (SceneObject* c : x->children) stack.push_back(c);
  }
  destroyQueue.push_back(ObjectRef(this, object.slot, object.generation));
  // No later frame will empty the queue during teardown, so it is emptied now.
  if (tearingDown) FlushDestroyed();
}

void World::Destroy(Component& component) {
  if (component.destroyRequested) return;
  component.destroyRequested = true;
  componentDestroyQueue.emplace_back(this, component.slot, component.generation);
}

void World::FlushDestroyed() {
  // Destroy calls may request further destruction; keep going until nothing is left.
  // The lists swap with the queues and come back empty with their capacity, so that the queues
  // never lose theirs. A flush inside a flush (destruction while the world is torn down) uses
  // lists of its own.
  const bool nested = flushingDestroyed;
  flushingDestroyed = true;
  std::vector<ComponentRefBase> ownComps;
  std::vector<ObjectRef> ownObjs;
  std::vector<ComponentRefBase>& comps = nested ? ownComps : flushComponents;
  std::vector<ObjectRef>& objs = nested ? ownObjs : flushObjects;
  // The limit stops callbacks that keep destroying newly made objects from holding the frame
  // forever. What is left stays queued for the next flush.
  for (int round = 0; round < 64 && (!destroyQueue.empty() || !componentDestroyQueue.empty()); ++round) {
    comps.clear();
    // After the swap, new requests from callbacks go to the queue for the next round and do not
    // disturb the list being walked.
    comps.swap(componentDestroyQueue);
    for (auto& ref : comps) {
      // The component is flagged already, so look its slot up directly.
      Component* c = nullptr;
      if (ref.Index() < componentSlots.size() && componentSlots[ref.Index()].generation == ref.Generation())
        c = componentSlots[ref.Index()].component;
      if (!c) continue;
      if (c->enableCalled) DisableComponent(*c);
      scheduler.StopAllOf(c);
      scheduler.CancelAllOf(c);
      if (c->created) c->OnDestroy();
      SceneObject* o = c->object;
      for (int k = 0; k < Calls::Count; ++k) {
        if (c->listIndex[k] >= 0) {
          callLists[k][c->listIndex[k]] = nullptr;
          callListDirty[k] = true;
        }
      }
      std::replace(startQueue.begin(), startQueue.end(), c, static_cast<Component*>(nullptr));
      // The slot must be released before the erase below, which deletes the component. The slot
      // keeps its generation, and the next user raises it, so old references stay invalid.
      componentSlots[c->slot].component = nullptr;
      freeComponentSlots.push_back(c->slot);
      auto& v = o->components;
      auto it = std::find_if(v.begin(), v.end(), [c](auto& u) { return u.get() == c; });
      if (it != v.end()) v.erase(it);
    }
    objs.clear();
    objs.swap(destroyQueue);
    for (auto& r : objs) {
      if (r.Index() >= objectSlots.size()) continue;
      ObjectSlot& s = objectSlots[r.Index()];
      // The object is gone already when it was queued itself and then freed along with an ancestor
      // queued before it.
      if (s.generation != r.Generation() || !s.object) continue;
      DestroyNow(*s.object);
    }
  }
  comps.clear();
  objs.clear();
  flushingDestroyed = nested;
  for (int k = 0; k < Calls::Count; ++k) {
    if (!callListDirty[k]) continue;
    callListDirty[k] = false;
    auto& list = callLists[k];
    // Closes the gaps while keeping the order: A, null, B, null, C becomes A, B, C, and the stored
    // places of B and C change from 2 and 4 to 1 and 2. A stale place would make a later disable
    // clear another component's entry.
    size_t w = 0;
    for (size_t i = 0; i < list.size(); ++i) {
      if (!list[i]) continue;
      list[i]->listIndex[k] = static_cast<int32_t>(w);
      list[w++] = list[i];
    }
    list.resize(w);
  }
}

void World::DestroyNow(SceneObject& object) {
  // Taken first because the callbacks below may free the object during teardown, after which the
  // reference parameter must not be touched.
  ObjectRef self(this, object.slot, object.generation);
  UpdateActivation(object);  // disable calls, children first; routines stop
  // Destroy calls, children first. Those calls may destroy more at once while the world is torn
  // down, so the scratch lists go by nesting depth.
  if (destroyScratch.size() <= destroyDepth) {
    destroyScratch.push_back(std::make_unique<ActivationScratch>());
    destroyScratch.back()->order.reserve(64);
    destroyScratch.back()->stack.reserve(64);
  }
  ActivationScratch& scratch = *destroyScratch[destroyDepth];
  struct DepthGuard {
    size_t& depth;
    explicit DepthGuard(size_t& d) : depth(d) { ++depth; }
    ~DepthGuard() { --depth; }
  } guard(destroyDepth);
  std::vector<ObjectRef>& order = scratch.order;
  std::vector<SceneObject*>& stack = scratch.stack;
  order.clear();
  stack.clear();
  stack.push_back(&object);
  while (!stack.empty()) {
    SceneObject* o = stack.back();
    stack.pop_back();
    order.push_back(ObjectRef(this, o->slot, o->generation));
    for (SceneObject* c : o->children) stack.push_back(c);
  }
  // Walking the list backwards puts descendants before their parents. For a root with children A
  // and B, where A has A1, the calls go to A1, A, B, root.
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    if (it->Index() >= objectSlots.size() || objectSlots[it->Index()].generation != it->Generation()) continue;
    SceneObject* o = objectSlots[it->Index()].object.get();
    if (!o) continue;
    for (size_t i = 0; i < o->components.size(); ++i) {
      Component* c = o->components[i].get();
      scheduler.StopAllOf(c);
      scheduler.CancelAllOf(c);
      if (c->created) c->OnDestroy();
      // Cleared so that a nested destruction of the same object does not make the call again.
      c->created = false;
    }
  }
  if (self.Index() < objectSlots.size() && objectSlots[self.Index()].generation == self.Generation() &&
      objectSlots[self.Index()].object)
    FreeObject(object);
}

// Frees a tree without making any component calls; DestroyNow makes them beforehand for live
// trees. Raw pointers to each component are removed from the call lists, start queue, scheduler
// and slots before the object that owns it is deleted. Each child takes itself out of the children
// list, which ends the loop.
void World::FreeObject(SceneObject& object) {
  while (!object.children.empty()) FreeObject(*object.children.back());
  for (auto& cu : object.components) {
    Component* c = cu.get();
    for (int k = 0; k < Calls::Count; ++k) {
      if (c->listIndex[k] >= 0) {
        callLists[k][c->listIndex[k]] = nullptr;
        c->listIndex[k] = -1;
        callListDirty[k] = true;
      }
    }
    if (c->startQueued) std::replace(startQueue.begin(), startQueue.end(), c, static_cast<Component*>(nullptr));
    scheduler.StopAllOf(c);
    scheduler.CancelAllOf(c);
    if (c->slot < componentSlots.size() && componentSlots[c->slot].component == c) {
      componentSlots[c->slot].component = nullptr;
      freeComponentSlots.push_back(c->slot);
    }
  }
  if (object.parent) {
    // Children go last first (see above): found at once from the back.
    auto& sib = object.parent->children;
    // The base of a reverse iterator lies one place after its element, so it is advanced once
    // first. For A, B, C and the object C, the search stops at once and the erase hits C.
    sib.erase(std::next(std::find(sib.rbegin(), sib.rend(), &object)).base());
  } else {
    for (auto* roots : {&liveRoots, &stagedRoots}) {
      auto it = std::find(roots->begin(), roots->end(), &object);
      if (it != roots->end()) roots->erase(it);
    }
    // Cached templates are roots.
    for (auto it = templateCache.begin(); it != templateCache.end();) {
      if (it->second.Index() == object.slot && it->second.Generation() == object.generation) it = templateCache.erase(it);
      else ++it;
    }
  }
  // Copied out because the object no longer exists after the reset.
  uint32_t slot = object.slot;
  objectSlots[slot].object.reset();
  freeObjectSlots.push_back(slot);
}

void World::DestroyScene() {
  // A copy, since Destroy frees at once during teardown and then edits liveRoots.
  std::vector<SceneObject*> roots = liveRoots;
  for (SceneObject* r : roots)
    if (!r->persistent) Destroy(*r);
}

void World::DiscardStaged(SceneObject& root) {
  // A live tree goes through the normal deferred path, with its disable and destroy calls.
  if (root.live) {
    Destroy(root);
    return;
  }
  FreeObject(root);
}

// Works in two passes: all the given staged roots join the live scene before the first creation
// call, so callbacks can already find objects of the other roots. Null entries are skipped, and a
// root listed twice is moved once.
void World::ActivateStaged(const std::vector<SceneObject*>& roots) {
  ++hierarchyVersion;
  for (SceneObject* r : roots) {
    if (!r || r->parent) continue;
    auto it = std::find(stagedRoots.begin(), stagedRoots.end(), r);
    if (it == stagedRoots.end()) continue;
    stagedRoots.erase(it);
    std::vector<SceneObject*> stack{r};
    while (!stack.empty()) {
      SceneObject* x = stack.back();
      stack.pop_back();
      x->live = true;
      for (SceneObject* c : x->children) stack.push_back(c);
    }
    liveRoots.push_back(r);
  }
  for (SceneObject* r : roots)
    if (r && r->live) UpdateActivation(*r);
}

SceneObject* World::CachedTemplate(const std::string& path) const {
  auto it = templateCache.find(path);
  if (it == templateCache.end()) return nullptr;
  if (it->second.Index() >= objectSlots.size()) return nullptr;
  const ObjectSlot& s = objectSlots[it->second.Index()];
  // An entry whose object has been freed reads as not cached, even if the slot has been reused.
  return s.generation == it->second.Generation() ? s.object.get() : nullptr;
}

void World::ForgetTemplate(const std::string& path) {
  SceneObject* root = CachedTemplate(path);
  templateCache.erase(path);
  // A cached root that has since become live belongs to the scene and is kept.
  if (root && !root->live) FreeObject(*root);
}

void World::CacheTemplate(const std::string& path, SceneObject& root) {
  templateCache[path] = ObjectRef(this, root.slot, root.generation);
}

// For "A/B/C" it looks for a root named A and asks it for "B/C". Names need not be unique: when
// one matching root lacks the rest of the path, the next is tried. Inactive roots are not skipped.
SceneObject* World::FindObject(std::string_view path) const {
  size_t slash = path.find('/');
  std::string_view first = path.substr(0, slash);
  for (SceneObject* r : liveRoots) {
    if (r->name != first || r->destroyRequested) continue;
    if (slash == std::string_view::npos) return r;
    if (SceneObject* f = r->Find(path.substr(slash + 1))) return f;
  }
  return nullptr;
}

// ---- copying ----

SceneObject* World::CopyTree(const SceneObject& original, SceneObject* parent, bool liveCopy) {
  SceneObject& copy = NewObject(original.name, parent, liveCopy);
  copy.tag = original.tag;
  copy.layer = original.layer;
  copy.activeSelf = original.activeSelf;
  copy.localPosition = original.localPosition;
  copy.localRotation = original.localRotation;
  copy.localScale = original.localScale;
  copy.components.reserve(original.components.size());
  copy.children.reserve(original.children.size());
  if (copyOfObject.size() <= original.slot) copyOfObject.resize(std::max<size_t>(objectSlots.size(), original.slot + 1));
  copyOfObject[original.slot] = {&original, &copy};
  copiedObjects.push_back(&original);
  for (auto& cu : original.components) {
    Component* src = cu.get();
    if (src->IsDestroyed()) continue;
    std::unique_ptr<Component> dst = src->Info().create();
    if (!dst) continue;
    CopyFields(*dst, *src);
    dst->enabled = src->enabled;
    Component* raw = dst.get();
    raw->object = &copy;
    copy.components.push_back(std::move(dst));
    OnComponentAdded(copy, *raw);  // the copy is not active yet: no calls
    if (copyOfComponent.size() <= src->slot) copyOfComponent.resize(std::max<size_t>(componentSlots.size(), src->slot + 1));
    copyOfComponent[src->slot] = {src, raw};
    copiedComponents.emplace_back(src, raw);
  }
  for (SceneObject* child : original.children) {
    if (child->destroyRequested) continue;
    CopyTree(*child, &copy, liveCopy);
  }
  return &copy;
}

// Redirects a reference only if its target was copied in this run. When A has a child B, a copied
// reference to B now means B's copy, while one to an outside object stays as it was, because the
// table has no matching original at that slot.
void World::RemapReference(FieldKind kind, void* ref, void* worldp) {
  auto& w = *static_cast<World*>(worldp);
  if (kind == FieldKind::ObjectRef) {
    auto* r = static_cast<ObjectRef*>(ref);
    const SceneObject* target = r->Get();
    if (!target || target->slot >= w.copyOfObject.size()) return;
    const CopyEntry<SceneObject>& e = w.copyOfObject[target->slot];
    if (e.original == target) *r = e.copy->Ref();
  } else if (kind == FieldKind::ComponentRef) {
    auto* r = static_cast<ComponentRefBase*>(ref);
    const Component* target = r->GetBase();
    if (!target || target->slot >= w.copyOfComponent.size()) return;
    const CopyEntry<Component>& e = w.copyOfComponent[target->slot];
    if (e.original == target) r->SetBase(e.copy);
  }
}

SceneObject* World::InstantiateImpl(const SceneObject& original, SceneObject* parent, const Vec3* position, const Quat* rotation,
                                    bool liveCopy) {
  if (original.destroyRequested) return nullptr;
  // The maps are only used before the copy's creation calls, which may copy again. Each lookup
  // is one slot, so a copy costs in proportion to its size.
  if (parent) liveCopy = parent->live;
  SceneObject* root = CopyTree(original, parent, liveCopy);
  // Runs after the whole tree is copied, because a component may refer to an object copied later
  // than itself.
  for (auto& [from, to] : copiedComponents) ForEachReference(*to, &RemapReference, this);
  // Clears just the entries used, so that the next copy starts with empty tables without paying
  // for their full size.
  for (const SceneObject* o : copiedObjects) copyOfObject[o->slot] = {};
  for (auto& [from, to] : copiedComponents) copyOfComponent[from->slot] = {};
  copiedObjects.clear();
  copiedComponents.clear();
  // New objects start with their world poses to be worked out: nothing to mark.
  if (position && rotation) root->SetPositionAndRotation(*position, *rotation);
  // Comes last: OnCreate and OnEnable then see the final pose and remapped references, and may
  // start another copy using the same tables.
  if (root->live) UpdateActivation(*root);
  return root;
}

SceneObject* World::Instantiate(const SceneObject& original, SceneObject* parent) {
  return InstantiateImpl(original, parent, nullptr, nullptr, true);
}

SceneObject* World::Instantiate(const SceneObject& original, Vec3 position, Quat rotation, SceneObject* parent) {
  return InstantiateImpl(original, parent, &position, &rotation, true);
}

SceneObject* World::InstantiateStaged(const SceneObject& original, SceneObject* parent) {
  return InstantiateImpl(original, parent, nullptr, nullptr, false);
}

}  // namespace engine
