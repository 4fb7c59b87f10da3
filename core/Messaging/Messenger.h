// A publish/subscribe endpoint owned by one component. A message sent through any messenger
// reaches, synchronously, every subscription for exactly its type (a subscription for a base
// type matches nothing else) in every live messenger of the same world: messengers in the order
// they were created, subscriptions in the order they were made. Messengers of two worlds never
// meet, so worlds run side by side, in one thread or in several. A world's messengers are used
// from one thread at a time.
#pragma once

#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <typeinfo>
#include <vector>

#include "core/Messaging/Message.h"

namespace engine {
class Component;
class World;
}  // namespace engine

namespace Messaging {

class Messenger {
 public:
  /// `owner` is the component the messenger belongs to, made with it: the messenger belongs to
  /// the owner's world (it takes its place there when it first subscribes, after the owner has
  /// joined an object), and once the owner's destruction has been requested (it takes
  /// effect at the end of the frame) its subscriptions no longer receive messages.
  explicit Messenger(const engine::Component* owner);
  /// A messenger of `world` that no component owns (tools and tests).
  explicit Messenger(engine::World& world);
  ~Messenger();
  Messenger(const Messenger&) = delete;
  Messenger& operator=(const Messenger&) = delete;

  /// Subscribes a member function of `object` to messages of exactly type T.
  template <class T, class C>
  void Subscribe(C* object, void (C::*handler)(T&));
  /// Subscribes a callable; `identity` names it for Unsubscribe (any stable address).
  template <class T>
  void Subscribe(const void* identity, std::function<void(T&)> handler);
  /// Removes every subscription that Subscribe made for this handler and type.
  template <class T, class C>
  void Unsubscribe(C* object, void (C::*handler)(T&));
  template <class T>
  void Unsubscribe(const void* identity);
  void UnsubscribeAll();

  /// Sets the message's Messenger to this one and delivers it; returns when every handler has
  /// returned. A handler's exception ends the delivery and reaches the caller.
  void SendMessage(Message& message);

  /// Removes every subscription and leaves the registry; sending through it still works.
  void Dispose();
  bool IsDisposed() const { return disposed; }

  /// Live messengers of the world that have subscribed (the others receive nothing).
  static size_t LiveCount(const engine::World& world);

  /// The live messengers of one world, in creation order; the world owns it.
  class Registry;

 private:
  struct Subscription {
    const std::type_info* type;
    const void* object;
    unsigned char memberFn[16];
    void (*thunk)(const Subscription&, Message&);
    std::function<void(Message&)> callable;
    bool active;
  };
  void Add(Subscription s);
  void Remove(const std::type_info& type, const void* object, const unsigned char* memberFn);
  bool Receives() const;
  engine::World& World() const;
  /// Takes the messenger's place in its world's registry (on the first subscription).
  void Join();

  const engine::Component* owner = nullptr;
  engine::World* world = nullptr;    // without an owner
  Registry* home = nullptr;          // once joined; null again once disposed or the world is gone
  uint64_t sequence;                 // creation order, across worlds (only its order within one world counts)
  std::deque<Subscription> actions;  // references stay valid while handlers subscribe more
  bool disposed = false;
};

template <class T, class C>
void Messenger::Subscribe(C* object, void (C::*handler)(T&)) {
  static_assert(sizeof(handler) <= 16, "member function pointer too large");
  Subscription s{};
  s.type = &typeid(T);
  s.object = object;
  std::memcpy(s.memberFn, &handler, sizeof(handler));
  s.thunk = [](const Subscription& sub, Message& m) {
    void (C::*fn)(T&);
    std::memcpy(&fn, sub.memberFn, sizeof(fn));
    (static_cast<C*>(const_cast<void*>(sub.object))->*fn)(static_cast<T&>(m));
  };
  s.active = true;
  Add(std::move(s));
}

template <class T>
void Messenger::Subscribe(const void* identity, std::function<void(T&)> handler) {
  Subscription s{};
  s.type = &typeid(T);
  s.object = identity;
  s.callable = [h = std::move(handler)](Message& m) { h(static_cast<T&>(m)); };
  s.thunk = [](const Subscription& sub, Message& m) { sub.callable(m); };
  s.active = true;
  Add(std::move(s));
}

template <class T, class C>
void Messenger::Unsubscribe(C* object, void (C::*handler)(T&)) {
  unsigned char fn[16] = {};
  std::memcpy(fn, &handler, sizeof(handler));
  Remove(typeid(T), object, fn);
}

template <class T>
void Messenger::Unsubscribe(const void* identity) {
  unsigned char none[16] = {};
  Remove(typeid(T), identity, none);
}

}  // namespace Messaging
