/*
 * Checks which items count as unlocked and equipped, and how a request to change the ball is
 * stored and answered. Each test adds its own items to the game that CoreFixture has started, then
 * asks the items, the game manager or the key-value store for the outcome. A lock is stored under
 * equipment_ and the item's ID, a choice under equipped_ and the type; the items' Pre flags decide
 * where the store gives no usable answer. The steps of a test build on what earlier ones stored,
 * so their order matters.
 */
#include "tests/core/CoreFixture.h"

#include "core/Messaging/Messages.h"

using namespace Messaging::Messages;

namespace {

struct EquipmentTest : CoreFixture {
  // The item is not in the manager's Equipment list until a test puts it there, and its Template
  // stays unset.
  Equipment& Item(const char* id, Equipment::eEquipmentType type, bool unlocked, bool equipped) {
    auto& e = world->CreateObject(id).AddComponent<Equipment>();
    e.ID = id;
    e.Type = type;
    e.PreUnlocked = unlocked;
    e.PreEquipped = equipped;
    return e;
  }
};

}  // namespace

TEST_F(EquipmentTest, FreshAndUsedStores) {
  Equipment& red = Item("ball_red", Equipment::eEquipmentType::Ball, true, true);
  Equipment& blue = Item("ball_blue", Equipment::eEquipmentType::Ball, false, true);
  Equipment& racket = Item("racket_short", Equipment::eEquipmentType::Racket, true, true);
  // Replaces the fixture's list, so its ball_white, pre-equipped too, cannot be the answer below.
  gm->Equipment = {&red, &blue, &racket};
  EXPECT_TRUE(red.IsUnlocked());
  EXPECT_FALSE(blue.IsUnlocked());
  EXPECT_EQ(gm->GetEquipped(Equipment::eEquipmentType::Ball), &red) << "two pre-equipped balls: the first";
  EXPECT_EQ(gm->GetEquipped(Equipment::eEquipmentType::Racket), &racket);

  Store().SetInt("equipment_ball_red", 0);
  Store().SetInt("equipment_ball_blue", 1);
  EXPECT_FALSE(red.IsUnlocked()) << "a stored 0 locks even a pre-unlocked item";
  EXPECT_TRUE(blue.IsUnlocked());
  Store().SetString("equipped_Ball", "ball_blue");
  EXPECT_FALSE(red.IsEquipped());
  EXPECT_TRUE(blue.IsEquipped());
  // A choice that names no ball (a hand-edited save, an item since removed) would leave every
  // course without one: it counts as no choice, and the pre-equipped ball plays.
  Store().SetString("equipped_Ball", "no_such_ball");
  // The fallback goes by list order and PreEquipped alone: red is returned although the store now
  // locks it and blue is both pre-equipped and unlocked.
  EXPECT_EQ(gm->GetEquipped(Equipment::eEquipmentType::Ball), &red);
  // This ID is in the list, so a search by ID without the type would hand back the racket.
  Store().SetString("equipped_Ball", "racket_short");
  EXPECT_EQ(gm->GetEquipped(Equipment::eEquipmentType::Ball), &red) << "a racket is no ball";
}

TEST_F(EquipmentTest, BallRequestsAreStoredAndAnswered) {
  Equipment& red = Item("ball_red", Equipment::eEquipmentType::Ball, true, false);
  red.Template = static_cast<engine::Component*>(ballTemplate);
  Messaging::Messenger shop{*world};
  int responses = 0;
  shop.Subscribe<ChangeEquipmentMessage>(&shop, std::function<void(ChangeEquipmentMessage&)>([&](ChangeEquipmentMessage& m) {
    if (m.IsResponse) ++responses;
  }));
  ChangeEquipmentMessage request;
  request.Type = Equipment::eEquipmentType::Ball;
  request.ID = "ball_red";
  request.Template = ballTemplate;
  shop.SendMessage(request);
  // No frame has run since the send: the request is handled, and the answer written into the same
  // message object, before SendMessage returns.
  EXPECT_EQ(Store().GetString("equipped_Ball"), "ball_red");
  EXPECT_TRUE(request.IsResponse);
  EXPECT_EQ(request.Messenger, &gm->GetMessenger()) << "answered through the manager's own messenger";
  EXPECT_GE(responses, 1);

  ChangeEquipmentMessage own;
  own.Type = Equipment::eEquipmentType::Ball;
  own.ID = "ball_other";
  own.Template = ballTemplate;
  gm->GetMessenger().SendMessage(own);
  EXPECT_EQ(Store().GetString("equipped_Ball"), "ball_red") << "its own messages are ignored";
  EXPECT_FALSE(own.IsResponse);

  // Type still says Ball; only the component behind Template is of another kind, so the manager
  // has to look at that as well.
  ChangeEquipmentMessage mismatched;
  mismatched.Type = Equipment::eEquipmentType::Ball;
  mismatched.ID = "not_a_ball";
  mismatched.Template = &gm->Object().AddComponent<Equipment>();
  shop.SendMessage(mismatched);
  EXPECT_EQ(Store().GetString("equipped_Ball"), "ball_red") << "a template of the wrong kind is ignored";
}
