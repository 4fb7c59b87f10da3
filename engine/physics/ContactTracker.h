// Internal to engine/physics: turns Bullet's contact manifolds into begin/stay/end and
// enter/stay/exit events for collider pairs.
//
// A manifold exists whenever two bounding boxes overlap, so a pair counts as touching only with
// at least one point no further apart than BeginDistance (triggers: overlapping). Once touching,
// a pair stays so while its closest point is within KeepDistance, and survives EndSteps steps
// without any point at all: a ball spinning against a wall, whose points Bullet drops and
// re-creates, does not begin and end every step. A collider that leaves the world (disabled,
// destroyed, its body removed) ends its pairs at once.
//
// Delivery order after each step: every End (or Exit), then every Begin (Enter), then every
// Stay; within each group pairs go in ascending order of their two colliders' join numbers
// (lower first). Each pair is reported to the collider that joined first, then to the other; on
// each side to the collider's object and then, when different, the attached body's object, each
// object's enabled components in order. Stay is not sent while every body of the pair sleeps.
// Ends caused by removals during delivery are delivered right after the event in progress.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/physics/Collision.h"

class btCollisionDispatcher;
class btPersistentManifold;

namespace engine {

class Collider;
class Rigidbody;
class StepWorld;

struct ContactSettings {
  float BeginDistance = 0.001f;  // m
  float KeepDistance = 0.004f;   // m
  int EndSteps = 3;
};

class ContactTracker {
 public:
  ContactTracker();
  void Configure(const ContactSettings& settings) { this->settings = settings; }
  /// After a step: reads the manifolds and delivers the events of step number `step`.
  void Update(btCollisionDispatcher& dispatcher, const StepWorld& world, uint64_t step);
  /// Ends every pair of a collider that leaves the world; with `report`, delivers the ends.
  void RemoveCollider(const Collider& collider, bool report = true);
  /// Forgets every pair without reporting (the world is going away).
  void Clear();
  size_t PairCount() const { return pairs.size(); }

 private:
  enum class Event : uint8_t { None, Begin, Stay, End };
  struct Touch {
    uint64_t key;
    Collider* a;
    Collider* b;
    const btPersistentManifold* manifold;
    bool aIsBody0;
    float minDistance;
  };
  struct Pair {
    uint64_t key = 0;
    Collider* a = nullptr;
    Collider* b = nullptr;
    Rigidbody* bodyA = nullptr;
    Rigidbody* bodyB = nullptr;
    uint64_t lastTouch = 0;
    bool trigger = false;
    bool began = false;  // its Begin has been (or is being) delivered
    bool removed = false;
    Event event = Event::None;
    int count = 0;
    ContactPoint points[Collision::MaxContacts];  // seen from a
  };

  void Gather(btCollisionDispatcher& dispatcher, const StepWorld& world);
  static void CopyPoints(Pair& p, const Touch& t);
  void Deliver(Event event, const Pair& p);
  void SendTo(Event event, Collider& self, Rigidbody* body, const Collision& collision, Collider& other, bool trigger);
  void DrainPendingEnds();

  ContactSettings settings;
  std::vector<Touch> touches;
  std::vector<Pair> pairs;   // sorted by key
  std::vector<Pair> merged;  // scratch for the next sorted list
  std::vector<Pair> pendingEnds;
  bool delivering = false;
  bool inStep = false;  // events of a step report the velocities the bodies met with
};

}  // namespace engine
