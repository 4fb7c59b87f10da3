#include "core/Messaging/Messenger.h"

#include <algorithm>
#include <atomic>

#include "engine/scene/Component.h"
#include "engine/scene/World.h"

namespace Messaging {

// A world's live messengers, in creation order. A messenger takes its place when it first
// subscribes (before that it would receive nothing anyway), at the place its creation gives it;
// one that only sends never needs one (a racket's first hit, in the middle of play, joins
// nothing and so allocates nothing). While a delivery runs, the list keeps its indices: a disposed messenger leaves a null
// in its place and one that joins waits aside; both are settled when the outermost delivery
// returns.
class Messenger::Registry {
 public:
  ~Registry() {
    // Messengers that outlive their world (a test's member after its world) no longer have one.
    for (Messenger* m : messengers)
      if (m) m->home = nullptr;
    for (Messenger* m : joining) m->home = nullptr;
  }

  static Registry& For(engine::World& world) {
    if (Registry* r = world.Get<Registry>()) return *r;
    return world.Emplace<Registry>();
  }

  void Join(Messenger& m) {
    if (deliveryDepth > 0) joining.push_back(&m);
    else Insert(m);
  }
  void Leave(Messenger& m) {
    if (std::erase(joining, &m) > 0) return;
    auto it = std::find(messengers.begin(), messengers.end(), &m);
    if (it == messengers.end()) return;
    if (deliveryDepth > 0) {
      *it = nullptr;
      needsCompact = true;
    } else {
      messengers.erase(it);
    }
  }
  void EndDelivery() {
    if (--deliveryDepth > 0) return;
    if (needsCompact) std::erase(messengers, nullptr);
    needsCompact = false;
    for (Messenger* m : joining) Insert(*m);
    joining.clear();
  }

  std::vector<Messenger*> messengers;
  int deliveryDepth = 0;

 private:
  void Insert(Messenger& m) {
    auto at = std::upper_bound(messengers.begin(), messengers.end(), m.sequence,
                               [](uint64_t sequence, const Messenger* other) { return sequence < other->sequence; });
    messengers.insert(at, &m);
  }

  std::vector<Messenger*> joining;
  bool needsCompact = false;
};

namespace {

uint64_t NextSequence() {
  static std::atomic<uint64_t> next{0};
  return next.fetch_add(1, std::memory_order_relaxed);
}

struct DeliveryGuard {
  explicit DeliveryGuard(Messenger::Registry& r) : registry(r) { ++registry.deliveryDepth; }
  ~DeliveryGuard() { registry.EndDelivery(); }
  Messenger::Registry& registry;
};

}  // namespace

Messenger::Messenger(const engine::Component* ownerComponent) : owner(ownerComponent), sequence(NextSequence()) {}

Messenger::Messenger(engine::World& w) : world(&w), sequence(NextSequence()) {}

Messenger::~Messenger() { Dispose(); }

engine::World& Messenger::World() const {
  // An owner's world is known once the owner is on an object: components subscribe and send
  // from their calls, never from their constructors.
  return world ? *world : owner->GetWorld();
}

void Messenger::Join() {
  if (home || disposed) return;
  home = &Registry::For(World());
  home->Join(*this);
}

size_t Messenger::LiveCount(const engine::World& world) {
  const Registry* r = world.Get<Registry>();
  if (!r) return 0;
  size_t n = 0;
  for (const Messenger* m : r->messengers) n += m ? 1 : 0;
  return n;
}

void Messenger::Add(Subscription s) {
  Join();
  actions.push_back(std::move(s));
}

void Messenger::Remove(const std::type_info& type, const void* object, const unsigned char* memberFn) {
  for (Subscription& s : actions) {
    if (s.active && *s.type == type && s.object == object && std::memcmp(s.memberFn, memberFn, sizeof s.memberFn) == 0)
      s.active = false;
  }
  if (!home || home->deliveryDepth == 0) std::erase_if(actions, [](const Subscription& s) { return !s.active; });
}

void Messenger::UnsubscribeAll() {
  for (Subscription& s : actions) s.active = false;
  if (!home || home->deliveryDepth == 0) actions.clear();
}

void Messenger::Dispose() {
  if (disposed) return;
  UnsubscribeAll();
  disposed = true;
  if (home) home->Leave(*this);
  home = nullptr;
}

bool Messenger::Receives() const { return !disposed && !(owner && owner->IsDestroyed()); }

void Messenger::SendMessage(Message& message) {
  message.Messenger = this;
  // A messenger that has not joined (or has left, disposed) still sends, through its world.
  Registry* r = home ? home : &Registry::For(World());
  DeliveryGuard guard(*r);
  const std::type_info& type = typeid(message);
  for (size_t i = 0; i < r->messengers.size(); ++i) {
    Messenger* m = r->messengers[i];
    if (!m || !m->Receives()) continue;
    // Subscriptions made during this delivery wait for the next message.
    size_t count = m->actions.size();
    for (size_t k = 0; k < count; ++k) {
      // Re-read through the registry: a handler may have disposed this messenger.
      if (r->messengers[i] != m || !m->Receives() || k >= m->actions.size()) break;
      const Subscription& s = m->actions[k];
      if (!s.active || *s.type != type) continue;
      s.thunk(s, message);
    }
  }
}

}  // namespace Messaging
