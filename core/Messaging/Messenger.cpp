#include "core/Messaging/Messenger.h"

#include <algorithm>

#include "engine/scene/Component.h"

namespace Messaging {
namespace {

// The process-wide registry of live messengers, in creation order. While a delivery runs,
// disposed messengers leave a null in their place so that indices stay valid; the registry is
// compacted once the outermost delivery returns.
struct Registry {
  std::vector<Messenger*> messengers;
  int deliveryDepth = 0;
  bool needsCompact = false;
};

Registry& R() {
  static Registry* registry = new Registry();  // never destroyed: messengers may outlive statics
  return *registry;
}

struct DepthGuard {
  DepthGuard() { ++R().deliveryDepth; }
  ~DepthGuard() {
    Registry& r = R();
    if (--r.deliveryDepth == 0 && r.needsCompact) {
      std::erase(r.messengers, nullptr);
      r.needsCompact = false;
    }
  }
};

}  // namespace

Messenger::Messenger(const engine::Component* ownerComponent) : owner(ownerComponent) { R().messengers.push_back(this); }

Messenger::~Messenger() { Dispose(); }

size_t Messenger::LiveCount() {
  size_t n = 0;
  for (Messenger* m : R().messengers) n += m ? 1 : 0;
  return n;
}

void Messenger::Add(Subscription s) { actions.push_back(std::move(s)); }

void Messenger::Remove(const std::type_info& type, const void* object, const unsigned char* memberFn) {
  for (Subscription& s : actions) {
    if (s.active && *s.type == type && s.object == object && std::memcmp(s.memberFn, memberFn, sizeof s.memberFn) == 0)
      s.active = false;
  }
  if (R().deliveryDepth == 0) std::erase_if(actions, [](const Subscription& s) { return !s.active; });
}

void Messenger::UnsubscribeAll() {
  for (Subscription& s : actions) s.active = false;
  if (R().deliveryDepth == 0) actions.clear();
}

void Messenger::Dispose() {
  if (disposed) return;
  UnsubscribeAll();
  disposed = true;
  Registry& r = R();
  auto it = std::find(r.messengers.begin(), r.messengers.end(), this);
  if (it == r.messengers.end()) return;
  if (r.deliveryDepth > 0) {
    *it = nullptr;
    r.needsCompact = true;
  } else {
    r.messengers.erase(it);
  }
}

bool Messenger::Receives() const { return !disposed && !(owner && owner->IsDestroyed()); }

void Messenger::SendMessage(Message& message) {
  message.Messenger = this;
  Registry& r = R();
  DepthGuard guard;
  const std::type_info& type = typeid(message);
  for (size_t i = 0; i < r.messengers.size(); ++i) {
    Messenger* m = r.messengers[i];
    if (!m || !m->Receives()) continue;
    // Subscriptions made during this delivery wait for the next message.
    size_t count = m->actions.size();
    for (size_t k = 0; k < count; ++k) {
      // Re-read through the registry: a handler may have disposed this messenger.
      if (r.messengers[i] != m || !m->Receives() || k >= m->actions.size()) break;
      const Subscription& s = m->actions[k];
      if (!s.active || *s.type != type) continue;
      s.thunk(s, message);
    }
  }
}

}  // namespace Messaging
