/*
 * Checks how messages travel between the messengers of a world: which handlers they reach, in what
 * order, and when a messenger stops receiving. Listener and the lambdas append to a log, so an
 * order of delivery can be compared as a list of strings. A message is handed on by reference,
 * which lets one handler change what later ones see and lets SendMessage stamp the sender into it.
 * The order follows the creation of the messengers, whoever sends and whoever subscribed first.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Messaging/Messages.h"
#include "core/Messaging/Messenger.h"
#include "engine/scene/World.h"

using namespace Messaging;
using namespace Messaging::Messages;

namespace {

struct Listener {
  std::string name;
  std::vector<std::string>* log;
  // Declared last and therefore destroyed first, while the name and the log pointer its handlers
  // use still exist.
  Messenger messenger;
  Listener(engine::World& world, std::string n, std::vector<std::string>* l) : name(std::move(n)), log(l), messenger(world) {}
  void OnTest(TestMessage& m) { log->push_back(name + ":" + m.Name); }
  void OnBase(Message&) { log->push_back(name + ":base"); }
};

class Owned : public engine::Component {
  CROQUET_COMPONENT(Owned, "Owned")
 public:
  // Built from the component instead of a world, which ties delivery to the life of that
  // component.
  Messenger messenger{this};
  int received = 0;
  void OnTest(TestMessage&) { ++received; }
};

}  // namespace

TEST(Messenger, DeliversToExactTypeInCreationAndSubscriptionOrder) {
  engine::World world;
  std::vector<std::string> log;
  Listener a(world, "a", &log), b(world, "b", &log);
  // b subscribes first on purpose: its entry still comes last, because its messenger was made
  // after a's.
  b.messenger.Subscribe<TestMessage>(&b, &Listener::OnTest);
  a.messenger.Subscribe<TestMessage>(&a, &Listener::OnTest);
  a.messenger.Subscribe<Message>(&a, &Listener::OnBase);
  a.messenger.Subscribe<TestMessage>(&a, &Listener::OnTest);  // twice: runs twice

  TestMessage m;
  m.Name = "x";
  b.messenger.SendMessage(m);
  EXPECT_EQ(m.Messenger, &b.messenger);
  std::vector<std::string> expected = {"a:x", "a:x", "b:x"};
  EXPECT_EQ(log, expected) << "messengers in creation order, the sender at its own place; base types match nothing";

  log.clear();
  BonusPointsMessage other;
  // Nobody subscribed to this type, so no handler runs, yet the message is still stamped with its
  // sender.
  a.messenger.SendMessage(other);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(other.Messenger, &a.messenger);
}

TEST(Messenger, NestedDeliveryRunsToItsEndAndLaterHandlersSeeChanges) {
  engine::World world;
  std::vector<std::string> order;
  Messenger first(world), second(world), third(world);
  first.Subscribe<ChangeEquipmentMessage>(&first, std::function<void(ChangeEquipmentMessage&)>([&](ChangeEquipmentMessage& m) {
    order.push_back(m.IsResponse ? "first:response" : "first:request");
    if (!m.IsResponse) {
      // Must be set before the message is sent again: that send reaches this same handler, and
      // without the flag it would recurse without end.
      m.IsResponse = true;
      TestMessage inner;
      first.SendMessage(inner);
      first.SendMessage(m);  // the same object again, now as a response
    }
  }));
  second.Subscribe<TestMessage>(&second, std::function<void(TestMessage&)>([&](TestMessage&) { order.push_back("second:inner"); }));
  third.Subscribe<ChangeEquipmentMessage>(&third, std::function<void(ChangeEquipmentMessage&)>([&](ChangeEquipmentMessage& m) {
    order.push_back(m.IsResponse ? "third:response" : "third:request");
  }));
  ChangeEquipmentMessage request;
  third.SendMessage(request);
  // The request reaches first, whose two inner sends finish before the outer delivery goes on. So
  // third sees the response twice: once from the resend, and once when the outer delivery reaches
  // it with the same, now changed object.
  std::vector<std::string> expected = {"first:request", "second:inner", "first:response", "third:response", "third:response"};
  EXPECT_EQ(order, expected);
  EXPECT_EQ(request.Messenger, &first) << "the inner send re-stamped the message";
}

TEST(Messenger, UnsubscribeAndDisposeStopDelivery) {
  engine::World world;
  std::vector<std::string> log;
  Listener a(world, "a", &log), b(world, "b", &log);
  a.messenger.Subscribe<TestMessage>(&a, &Listener::OnTest);
  b.messenger.Subscribe<TestMessage>(&b, &Listener::OnTest);
  a.messenger.Unsubscribe<TestMessage>(&a, &Listener::OnTest);
  // Looks in a's messenger alone, so b's subscription to its own messenger stays and "b:1" still
  // arrives.
  a.messenger.Unsubscribe<TestMessage>(&b, &Listener::OnTest);  // never subscribed here: ignored
  TestMessage m;
  m.Name = "1";
  b.messenger.SendMessage(m);
  EXPECT_EQ(log, std::vector<std::string>{"b:1"});
  // Comparing with a baseline keeps the check independent of whether a, left without
  // subscriptions, still counts.
  size_t live = Messenger::LiveCount(world);
  b.messenger.Dispose();
  EXPECT_EQ(Messenger::LiveCount(world), live - 1);
  log.clear();
  b.messenger.SendMessage(m);  // a disposed messenger can still send
  EXPECT_TRUE(log.empty());
}

TEST(Messenger, ComponentBeingDestroyedReceivesNothing) {
  engine::World world;
  auto& owned = world.CreateObject("o").AddComponent<Owned>();
  owned.messenger.Subscribe<TestMessage>(&owned, &Owned::OnTest);
  Messenger sender(world);
  TestMessage m;
  sender.SendMessage(m);
  EXPECT_EQ(owned.received, 1);
  // No frame runs before the next send. Reading owned.received after that relies on Destroy
  // leaving the component in memory for the moment.
  world.Destroy(owned.Object());
  sender.SendMessage(m);
  EXPECT_EQ(owned.received, 1) << "destruction was requested: its handlers are off at once";
}

TEST(Messenger, MessengersOfTwoWorldsNeverMeetAndKeepTheirOrderWhenJoiningLate) {
  engine::World first, second;
  std::vector<std::string> log;
  Listener a(first, "a", &log), b(second, "b", &log), c(first, "c", &log);
  // c subscribes before a: a still comes first, in the order the two were made.
  c.messenger.Subscribe<TestMessage>(&c, &Listener::OnTest);
  a.messenger.Subscribe<TestMessage>(&a, &Listener::OnTest);
  b.messenger.Subscribe<TestMessage>(&b, &Listener::OnTest);
  TestMessage m;
  m.Name = "1";
  c.messenger.SendMessage(m);
  EXPECT_EQ(log, (std::vector<std::string>{"a:1", "c:1"}));
  log.clear();
  Messenger sender(second);
  sender.SendMessage(m);
  EXPECT_EQ(log, std::vector<std::string>{"b:1"});
  // These are a and c. In the second world only b counts, although sender was made and used there.
  EXPECT_EQ(Messenger::LiveCount(first), 2u);
  EXPECT_EQ(Messenger::LiveCount(second), 1u) << "a messenger that only sends takes no place";
}
