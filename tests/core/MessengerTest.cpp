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
  Messenger messenger;
  explicit Listener(std::string n, std::vector<std::string>* l) : name(std::move(n)), log(l) {}
  void OnTest(TestMessage& m) { log->push_back(name + ":" + m.Name); }
  void OnBase(Message&) { log->push_back(name + ":base"); }
};

class Owned : public engine::Component {
  CROQUET_COMPONENT(Owned, "Owned")
 public:
  Messenger messenger{this};
  int received = 0;
  void OnTest(TestMessage&) { ++received; }
};

}  // namespace

TEST(Messenger, DeliversToExactTypeInCreationAndSubscriptionOrder) {
  std::vector<std::string> log;
  Listener a("a", &log), b("b", &log);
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
  a.messenger.SendMessage(other);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(other.Messenger, &a.messenger);
}

TEST(Messenger, NestedDeliveryRunsToItsEndAndLaterHandlersSeeChanges) {
  std::vector<std::string> order;
  Messenger first, second, third;
  first.Subscribe<ChangeEquipmentMessage>(&first, std::function<void(ChangeEquipmentMessage&)>([&](ChangeEquipmentMessage& m) {
    order.push_back(m.IsResponse ? "first:response" : "first:request");
    if (!m.IsResponse) {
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
  std::vector<std::string> expected = {"first:request", "second:inner", "first:response", "third:response", "third:response"};
  EXPECT_EQ(order, expected);
  EXPECT_EQ(request.Messenger, &first) << "the inner send re-stamped the message";
}

TEST(Messenger, UnsubscribeAndDisposeStopDelivery) {
  std::vector<std::string> log;
  Listener a("a", &log), b("b", &log);
  a.messenger.Subscribe<TestMessage>(&a, &Listener::OnTest);
  b.messenger.Subscribe<TestMessage>(&b, &Listener::OnTest);
  a.messenger.Unsubscribe<TestMessage>(&a, &Listener::OnTest);
  a.messenger.Unsubscribe<TestMessage>(&b, &Listener::OnTest);  // never subscribed here: ignored
  TestMessage m;
  m.Name = "1";
  b.messenger.SendMessage(m);
  EXPECT_EQ(log, std::vector<std::string>{"b:1"});
  size_t live = Messenger::LiveCount();
  b.messenger.Dispose();
  EXPECT_EQ(Messenger::LiveCount(), live - 1);
  log.clear();
  b.messenger.SendMessage(m);  // a disposed messenger can still send
  EXPECT_TRUE(log.empty());
}

TEST(Messenger, ComponentBeingDestroyedReceivesNothing) {
  engine::World world;
  auto& owned = world.CreateObject("o").AddComponent<Owned>();
  owned.messenger.Subscribe<TestMessage>(&owned, &Owned::OnTest);
  Messenger sender;
  TestMessage m;
  sender.SendMessage(m);
  EXPECT_EQ(owned.received, 1);
  world.Destroy(owned.Object());
  sender.SendMessage(m);
  EXPECT_EQ(owned.received, 1) << "destruction was requested: its handlers are off at once";
}
