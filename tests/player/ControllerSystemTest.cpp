// The controller system on the Sandbox scene's rig: grips and the racket, turns, buttons, pause,
// teleports and menu feedback, driven through the XR layer's devices.
#include <algorithm>
#include <cmath>

#include "audio/SoundPool.h"
#include "core/Equipment.h"
#include "engine/physics/Rigidbody.h"
#include "engine/render/MeshRenderer.h"
#include "engine/scene/SceneFile.h"
#include "engine/scene/World.h"
#include "engine/ui/PointerEventTrigger.h"
#include "engine/ui/ScrollView.h"
#include "engine/ui/Scrollbar.h"
#include "engine/xr/Teleportation.h"
#include "engine/xr/XRRayInteractor.h"
#include "menus/panels/Tutorial.h"
#include "tests/player/SandboxFixture.h"

using engine::Vec2;
using engine::Vec3;
using engine::XRNode;
using Hand = ControllerSystem::eHandType;

namespace {

// Drives the controller system by writing grips, sticks and buttons into the hands' devices,
// running frames, and then reading the scene, the saved settings, the messages and the haptic
// impulses. Device values take effect only when a frame runs, so each change of input is followed
// by Frames before it is checked, and a button or stick must be seen released for a frame before
// it can count as pressed anew. Messages sent through a Messenger are answered within the call and
// are checked without a frame. The helper here gives a heading in degrees: 0 along +z, 90 along
// +x.
float YawOf(engine::Quat q) {
  Vec3 f = q * engine::kForward;
  return std::atan2(f.x, f.z) * engine::kRadToDeg;
}

}  // namespace

struct ControllerSystemTest : SandboxFixture {
  // Holds the stick for two frames, then centres it for one. The centred frame re-arms the turn,
  // so calls made one after another each count as a push of their own.
  void Push(XRNode hand, Vec2 stick) {
    Device(hand).Thumbstick = stick;
    Frames(2);
    Device(hand).Thumbstick = Vec2(0.0f);
    Frames(1);
  }
  // The path is relative to the rig's camera offset. The result is null when there is no such
  // object or it carries no ray interactor.
  engine::XRRayInteractor* Ray(const char* path) {
    engine::SceneObject* o = world->FindObject(std::string("Rig/CameraOffset/") + path);
    return o ? o->GetComponent<engine::XRRayInteractor>() : nullptr;
  }
  // Needs at least one recorded impulse, because the index is the count minus one.
  const engine::HapticImpulse& LastHaptic() { return xr->Haptic(xr->HapticCount() - 1); }
  /// Copies of the spawn sound playing now.
  size_t SpawnSounds() const {
    const auto& roots = world->Roots();
    // Looks at root objects only and skips destroyed or inactive ones, so a copy that has ended in
    // either way no longer counts.
    return static_cast<size_t>(std::count_if(roots.begin(), roots.end(), [](const engine::SceneObject* o) {
      return !o->IsDestroyed() && o->ActiveInHierarchy() && o->Name() == "SpawnRacketSound";
    }));
  }
};

// One threshold serves both directions, and it is inclusive: a grip that falls from 1.0 to exactly
// 0.2f still holds the racket, and the next smaller float lets it go.
TEST_F(ControllerSystemTest, AGripOfExactlyPointTwoInSinglePrecisionCountsAsPressed) {
  struct Case {
    float press, release;
    bool heldAfterPress, heldAfterRelease;
  };
  // The nearest float under 0.2f, so the cases on either side of the threshold differ by a single
  // representable step.
  const float below = std::nextafter(0.2f, 0.0f);
  // The first two cases vary the press and the last two vary the release from a full grip.
  for (Case c : {Case{0.2f, 0.0f, true, false}, Case{below, 0.0f, false, false}, Case{1.0f, 0.2f, true, true},
                 Case{1.0f, below, true, false}}) {
    SCOPED_TRACE(testing::Message() << "press " << c.press << ", release " << c.release);
    Right().Grip = c.press;
    Frames(1);
    EXPECT_EQ(HeldRacket() != nullptr, c.heldAfterPress);
    Right().Grip = c.release;
    Frames(1);
    EXPECT_EQ(HeldRacket() != nullptr, c.heldAfterRelease);
    // The third case ends with the racket still held, so the grip is opened fully before the next
    // case begins.
    Right().Grip = 0.0f;
    Frames(1);
  }
}

TEST_F(ControllerSystemTest, TheSecondHandTakesTheRacketOverAndReleasingTheFirstChangesNothing) {
  // Stored before the first grip, so that the racket is already turned by it when it appears in
  // the hand.
  session.Store().SetFloat("RacketAngle", 45.0f);
  Left().Grip = 1.0f;
  Frames(1);
  ::Racket* racket = HeldRacket();
  ASSERT_NE(racket, nullptr);
  EXPECT_EQ(SpawnSounds(), 1u);
  EXPECT_EQ(racket->ParentTransform(), &Node(controllers->LeftController));
  // Removes the hand's own rotation from the racket's, which leaves the turn within the hand. The
  // parent is read at each call, so the same lambda still holds after the racket has changed
  // hands.
  auto relativeYaw = [&] { return YawOf(glm::inverse(racket->ParentTransform()->Rotation()) * racket->Object().Rotation()); };
  EXPECT_NEAR(relativeYaw(), 45.0f, 0.01f);

  Right().Grip = 1.0f;
  Frames(1);
  ASSERT_EQ(HeldRacket(), racket) << "the same racket moves; none is made";
  // The sound of the first grip is still playing a frame later, so the new one brings the count to
  // two.
  EXPECT_EQ(SpawnSounds(), 2u) << "with its spawn sound";
  EXPECT_EQ(racket->ParentTransform(), &Node(controllers->RightController));
  EXPECT_EQ(racket->AttachDirection(), Racket::EAttachDirection::Right);
  EXPECT_NEAR(relativeYaw(), -45.0f, 0.01f) << "the stored angle turns the other way in the right hand";

  // The left hand no longer owns the racket, so opening it must not put the racket away; only the
  // right hand's release below does that.
  Left().Grip = 0.0f;
  Frames(2);
  EXPECT_EQ(HeldRacket(), racket);
  Right().Grip = 0.0f;
  Frames(1);
  EXPECT_EQ(HeldRacket(), nullptr);
}

// A racket let go of waits inactive with its bodies and is the one the next grip brings: in that
// hand, its bodies back in play and in the hand, at rest, drawn as the ghost setting asks.
TEST_F(ControllerSystemTest, TheRacketLetGoOfComesBackAtTheNextGripInTheNewHand) {
  Right().Grip = 1.0f;
  Frames(5);
  ::Racket* racket = HeldRacket();
  ASSERT_NE(racket, nullptr);
  // The bodies are remembered here because HeldRacket gives null after the release, and the later
  // checks must look at these same two objects.
  engine::Rigidbody* hitting = racket->RigidbodyGhost.Get();
  engine::Rigidbody* sound = racket->RigidbodyGhostSound.Get();
  ASSERT_TRUE(hitting && sound);
  // Whether the hitting body is shown depends on the ghost setting, so its state is recorded and
  // compared after the next grip instead of being taken as on.
  const bool hittingShown = hitting->Object().ActiveSelf();

  Right().Grip = 0.0f;
  Frames(1);
  ASSERT_EQ(HeldRacket(), nullptr);
  EXPECT_FALSE(racket->Object().ActiveInHierarchy());
  EXPECT_FALSE(hitting->Object().ActiveInHierarchy());
  EXPECT_FALSE(sound->Object().ActiveInHierarchy());
  // The racket is detached from the hand as well as hidden; otherwise it would go on following the
  // right hand while it waits.
  EXPECT_EQ(racket->ParentTransform(), nullptr);

  // Moves the other hand to a place of its own, so that bodies left where the racket was let go
  // would fail the one-centimetre check below.
  Node(controllers->LeftController).SetPosition(Vec3(-0.4f, 1.0f, 0.3f));
  Left().Grip = 1.0f;
  Frames(2);
  ASSERT_EQ(HeldRacket(), racket) << "the same racket, not a new copy";
  EXPECT_TRUE(racket->Object().ActiveInHierarchy());
  EXPECT_EQ(racket->ParentTransform(), &Node(controllers->LeftController));
  EXPECT_EQ(racket->AttachDirection(), Racket::EAttachDirection::Left);
  EXPECT_TRUE(sound->Object().ActiveInHierarchy());
  EXPECT_EQ(hitting->Object().ActiveSelf(), hittingShown);
  for (engine::Rigidbody* body : {hitting, sound})
    EXPECT_LT(glm::length(body->Position() - racket->TargetWorldPosition()), 0.01f) << "in the new hand";
  // The body has to be placed in the new hand, not driven there: a sweep from the old place would
  // show up as speed.
  EXPECT_LT(glm::length(sound->Velocity()), 1e-3f) << "at rest";
}

TEST_F(ControllerSystemTest, OnePushOfTheStickTurnsTheRacketOnceAndTheAngleWrapsOnce) {
  Right().Grip = 1.0f;
  Frames(1);
  ASSERT_NE(HeldRacket(), nullptr);
  Right().Thumbstick = Vec2(1.0f, 0.0f);
  Frames(5);
  EXPECT_FLOAT_EQ(StoredAngle(), 45.0f) << "a held push turns once";
  EXPECT_EQ(controllers->CurrentTeleportHandType(), Hand::None) << "a gripping hand does not aim";

  Right().Thumbstick = Vec2(0.2f, 0.0f);  // exactly at the threshold: no re-arming
  Frames(1);
  Right().Thumbstick = Vec2(1.0f, 0.0f);
  Frames(1);
  EXPECT_FLOAT_EQ(StoredAngle(), 45.0f);
  // Centring the stick arms the turn, so the push to exactly 0.2 that follows is refused for its
  // size and not for want of arming.
  Right().Thumbstick = Vec2(0.0f);
  Frames(1);
  Right().Thumbstick = Vec2(0.2f, 0.0f);  // exactly at the threshold: no turn
  Frames(1);
  EXPECT_FLOAT_EQ(StoredAngle(), 45.0f);
  Right().Thumbstick = Vec2(0.0f);
  Frames(1);

  Push(XRNode::RightHand, {-1.0f, 0.0f});
  Push(XRNode::RightHand, {-1.0f, 0.0f});
  // Two steps of 45 down from 45 give -45, which is stored as 315.
  EXPECT_FLOAT_EQ(StoredAngle(), 315.0f);
  Push(XRNode::RightHand, {1.0f, 0.0f});
  EXPECT_FLOAT_EQ(StoredAngle(), 360.0f) << "360 itself stays";
  Push(XRNode::RightHand, {1.0f, 0.0f});
  // Only a value above 360 wraps: 360 plus 45 is 405, which is stored as 45.
  EXPECT_FLOAT_EQ(StoredAngle(), 45.0f);
}

TEST_F(ControllerSystemTest, AHeldMenuButtonTogglesTheMenuOnce) {
  Left().MenuButton = true;
  // Ten is an even number, so a menu that toggled in every frame would be closed again by the end
  // and fail the check.
  Frames(10);
  ASSERT_NE(menu->GetActivePanel(), nullptr);
  EXPECT_EQ(menu->GetActivePanel()->ID, "MainMenu");
  // The release has to last for a frame, or the next press would look like the same one still
  // held.
  Left().MenuButton = false;
  Frames(1);
  Left().MenuButton = true;
  Frames(10);
  EXPECT_EQ(menu->GetActivePanel(), nullptr);
  // The menu is closed at this point, so any response to the right hand's button would open it and
  // be noticed.
  Right().MenuButton = true;  // only the left hand's menu button counts
  Left().MenuButton = false;
  Frames(5);
  EXPECT_EQ(menu->GetActivePanel(), nullptr);
}

TEST_F(ControllerSystemTest, PrimaryButtonsTakeBackOnlyInALevelEachWithItsOwnEdge) {
  Right().PrimaryButton = true;  // outside a level: nothing happens, but the press is remembered
  Frames(2);
  Level::Level& level = StartCourse();
  engine::Rigidbody& ball = *level.SpawnedBall()->Rigidbody.Get();
  const Vec3 spawn = ball.Position();
  // Puts the ball away from its spawn point, so that a take-back shows in its position as well as
  // in the stroke count. It also runs the frame in which a press would be noticed.
  auto moveBall = [&] {
    ball.SetPosition(spawn + Vec3(0.3f, 0.0f, 1.0f));
    Frames(1);
  };
  moveBall();
  EXPECT_EQ(level.Hits(), 0) << "a button held since before the level is no new press";

  Right().PrimaryButton = false;
  Frames(1);
  Right().PrimaryButton = true;
  Frames(1);
  EXPECT_EQ(level.Hits(), 2) << "a take-back costs two strokes";
  // No stroke has been played yet, so the take-back returns the ball to its spawn point.
  EXPECT_NEAR(glm::length(ball.Position() - spawn), 0.0f, 1e-3f);

  moveBall();
  Frames(3);
  EXPECT_EQ(level.Hits(), 2) << "held: one take-back per press";
  // The right button is still down here. If both hands shared one pressed state, this press would
  // be lost; with separate states it adds two strokes to the two already counted.
  Left().PrimaryButton = true;
  Frames(1);
  EXPECT_EQ(level.Hits(), 4) << "the left hand has its own edge";
}

// Pausing sets the time scale to zero, which stops the physics steps. A resume looked for in the
// physics step would therefore not come, so the two checks have to sit in different places.
TEST_F(ControllerSystemTest, LosingFocusPausesInThePhysicsStepAndRegainingItResumesInTheFrame) {
  Level::Level& level = StartCourse();
  ASSERT_EQ(level.State, Level::LevelState::Running);
  input->Headset().InputFocus = false;
  // Zero elapsed time gives the world nothing to simulate, so only the per-frame work runs.
  world->RunFrame(0.0);  // a frame without a physics step does not notice
  EXPECT_EQ(Count("PauseCroquet"), 0u);
  Frames(1);
  EXPECT_EQ(Count("PauseCroquet"), 1u);
  EXPECT_TRUE(controllers->CroquetPaused());
  EXPECT_EQ(world->GetTime().TimeScale(), 0.0f);
  EXPECT_EQ(level.State, Level::LevelState::Paused);
  EXPECT_FALSE(Node(controllers->LeftController).ActiveSelf());
  EXPECT_FALSE(Node(controllers->RightController).ActiveSelf());
  EXPECT_TRUE(menu->GamePaused);

  input->QueueApplicationEvent(engine::ApplicationEvent::Pause);  // already paused: nothing
  Frames(5);
  EXPECT_EQ(Count("PauseCroquet"), 1u);

  input->Headset().InputFocus = true;  // no physics steps run now: the frame notices
  Frames(1);
  EXPECT_EQ(Count("ResumeCroquet"), 1u);
  EXPECT_EQ(world->GetTime().TimeScale(), 1.0f);
  EXPECT_TRUE(Node(controllers->LeftController).ActiveSelf());
  EXPECT_TRUE(Node(controllers->LeftUIController).ActiveSelf()) << "the pause panel is shown";
  // The application's pause and the level's pause are separate states: regaining focus ends the
  // first, while the level waits for the player.
  EXPECT_EQ(level.State, Level::LevelState::Paused) << "the player continues from the pause panel";
  EXPECT_FALSE(menu->GamePaused);
}

// The user stays absent throughout. The resume event is obeyed without looking at that, and the
// check in the following physics step finds the user still missing and pauses again, which makes
// two pauses around one resume.
TEST_F(ControllerSystemTest, ASystemResumeResumesAnywayAndTheNextStepPausesAgain) {
  input->Headset().UserPresent = false;
  Frames(1);
  ASSERT_EQ(Count("PauseCroquet"), 1u);
  input->QueueApplicationEvent(engine::ApplicationEvent::Resume);
  Frames(1);
  EXPECT_EQ(Count("ResumeCroquet"), 1u);
  Frames(1);
  EXPECT_EQ(Count("PauseCroquet"), 2u);
}

TEST_F(ControllerSystemTest, StickDirectionsGiveTheTeleportTurn) {
  struct Case {
    Vec2 stick;
    float degrees;
  };
  // The angle is measured clockwise from stick forward and depends on direction alone: a push of
  // 0.2 to the right gives 90, just as a full one does. Aiming starts at exactly 0.2, whereas
  // turning a racket needs more than that.
  for (Case c : {Case{{0, 1}, 0}, Case{{1, 0}, 90}, Case{{0, -1}, 180}, Case{{-1, 0}, -90}, Case{{0.2f, 0}, 90}}) {
    SCOPED_TRACE(testing::Message() << "stick " << c.stick.x << ", " << c.stick.y);
    Right().Thumbstick = c.stick;
    Frames(1);
    EXPECT_EQ(controllers->CurrentTeleportHandType(), Hand::RightTeleport);
    EXPECT_NEAR(controllers->RotationAngle(), c.degrees, 1e-4f);
    EXPECT_TRUE(Node(controllers->RightTeleportController).ActiveSelf());
    // Centring the stick ends the aim and frees the teleport hand, so each case starts with no
    // hand aiming.
    Right().Thumbstick = Vec2(0.0f);
    Frames(1);
    EXPECT_EQ(controllers->CurrentTeleportHandType(), Hand::None);
    EXPECT_FALSE(Node(controllers->RightTeleportController).ActiveSelf());
  }
}

TEST_F(ControllerSystemTest, WhileOneHandAimsTheOtherHandsStickDoesNothing) {
  Right().Thumbstick = Vec2(0.0f, 1.0f);
  Frames(1);
  Left().Thumbstick = Vec2(1.0f, 0.0f);
  Frames(3);
  EXPECT_EQ(controllers->CurrentTeleportHandType(), Hand::RightTeleport);
  // The left stick would have given 90, so an angle of 0 shows that the right hand's direction is
  // still the one used.
  EXPECT_NEAR(controllers->RotationAngle(), 0.0f, 1e-4f);
  EXPECT_FALSE(Node(controllers->LeftTeleportController).ActiveSelf());
  Right().Thumbstick = Vec2(0.0f);
  Frames(1);  // the left hand is checked first: it sees the right hand still aiming
  EXPECT_EQ(controllers->CurrentTeleportHandType(), Hand::None);
  Frames(1);
  EXPECT_EQ(controllers->CurrentTeleportHandType(), Hand::LeftTeleport) << "the other hand takes over once released";
}

TEST_F(ControllerSystemTest, AnAimedTeleportMovesTheRigToTheLandingPointAndTurnsItByTheStick) {
  // Records the teleport messages in the order they are sent, and so has to exist before the first
  // one.
  TeleportListener teleports{*world};
  Right().Rotation = engine::FromEuler(Vec3(-15.0f, 0.0f, 0.0f));  // pointing a little upwards
  Right().Thumbstick = Vec2(1.0f, 0.0f);
  Frames(3);
  engine::XRRayInteractor* ray = Ray("RightTeleport");
  ASSERT_TRUE(ray && ray->HasValidTarget());
  // Taken while the ray is still aiming, because letting go of the stick ends the aim.
  Vec3 landing = ray->TargetPoint();
  EXPECT_GT(landing.z, Node(controllers->RightController).Position().z + 1.0f);

  // Centring the stick is what carries out the teleport; until then the ray only aims.
  Right().Thumbstick = Vec2(0.0f);
  Frames(2);
  Vec3 camera = rig->CameraNode()->Position();
  // The player's head is what must arrive over the landing point, so x and z are compared for the
  // camera. The height is compared for the rig, since the camera sits above the floor by the
  // player's own height.
  EXPECT_NEAR(camera.x, landing.x, 1e-3f);
  EXPECT_NEAR(camera.z, landing.z, 1e-3f);
  EXPECT_NEAR(rig->Object().Position().y, landing.y, 1e-3f);
  EXPECT_NEAR(YawOf(rig->CameraNode()->Rotation()), 90.0f, 0.01f) << "turned by the stick's direction about the camera";
  using T = Messaging::Messages::TeleportMessage::eType;
  EXPECT_EQ(teleports.types, (std::vector<T>{T::Start, T::End}));
}

TEST_F(ControllerSystemTest, ARefusedRequestedTeleportSendsOnlyTheStartMessage) {
  TeleportListener teleports{*world};
  // A second provider takes the exclusive operation, so the request below meets a busy locomotion
  // system and is refused.
  engine::SceneObject& other = world->CreateObject("Other locomotion");
  auto& provider = other.AddComponent<engine::TeleportationProvider>();
  engine::LocomotionSystem* system = controllers->Locomotion->System.Get();
  ASSERT_EQ(system->RequestExclusiveOperation(provider), engine::RequestResult::Success);
  Vec3 before = rig->Object().Position();

  Messaging::Messenger messenger{*world};
  Messaging::Messages::TeleportRequestMessage request;
  request.Location = Vec3(2.0f, 0.0f, 3.0f);
  request.DestinationForward = Vec3(-1.0f, 0.0f, 0.0f);
  messenger.SendMessage(request);
  using T = Messaging::Messages::TeleportMessage::eType;
  // No frame runs between sending and checking, so the request is handled within the call. The
  // start message goes out before the refusal is known, and a listener can therefore see a start
  // without an end.
  EXPECT_EQ(teleports.types, (std::vector<T>{T::Start}));
  EXPECT_EQ(rig->Object().Position(), before);

  // Frees the system, after which the very same request succeeds and adds its own start and end to
  // the list.
  system->FinishExclusiveOperation(provider);
  messenger.SendMessage(request);
  EXPECT_EQ(teleports.types, (std::vector<T>{T::Start, T::Start, T::End}));
  Vec3 camera = rig->CameraNode()->Position();
  EXPECT_NEAR(camera.x, 2.0f, 1e-4f);
  EXPECT_NEAR(camera.z, 3.0f, 1e-4f);
  EXPECT_NEAR(rig->Object().Position().y, 0.0f, 1e-4f);
  // A forward of (-1, 0, 0) is a heading of -90 degrees.
  EXPECT_NEAR(YawOf(rig->CameraNode()->Rotation()), -90.0f, 0.01f) << "facing the destination, no extra turn";
  EXPECT_FALSE(system->Busy()) << "the operation is finished";
}

TEST_F(ControllerSystemTest, OpeningAPanelDestroysTheRacketAndAGripHeldThroughItMustBePressedAgain) {
  Right().Grip = 1.0f;
  Frames(1);
  ASSERT_NE(HeldRacket(), nullptr);
  // An ordinary panel takes the racket away and shows the menu rays on both hands.
  menu->SetActivePanel(menu->FindPanel("MainMenu"));
  Frames(2);
  EXPECT_EQ(HeldRacket(), nullptr);
  EXPECT_TRUE(Node(controllers->LeftUIController).ActiveSelf());
  EXPECT_TRUE(Node(controllers->RightUIController).ActiveSelf());

  // The tutorial is a panel that allows grips while it is open. It is built here because the check
  // needs that panel type.
  engine::SceneObject& tutorialObject = world->CreateObject("Tutorial Panel");
  auto& tutorial = tutorialObject.AddComponent<UI::Panels::Tutorial>();
  tutorial.ID = "Tutorial";
  menu->SetActivePanel(&tutorial);
  Frames(3);
  EXPECT_EQ(HeldRacket(), nullptr) << "the grip is still held from before";
  // Opening the tutorial does not turn a held grip into a new press, so the grip must be seen open
  // for a frame before it brings a racket.
  Right().Grip = 0.0f;
  Frames(1);
  Right().Grip = 1.0f;
  Frames(1);
  EXPECT_NE(HeldRacket(), nullptr) << "grips work while the tutorial page is shown";
}

// The list carries the scroll view and the row lies inside it, so events on the row lead up to
// that view. The lonely element sits directly on the canvas, outside any list.
TEST_F(ControllerSystemTest, MenuElementsGiveHapticsOnTheNearerRayAndTheStickScrollsTheHoveredList) {
  engine::SceneObject& canvas = world->CreateObject("Canvas");
  engine::SceneObject& list = world->CreateObject("List", &canvas);
  engine::SceneObject& barObject = world->CreateObject("Bar", &list);
  auto& bar = barObject.AddComponent<engine::Scrollbar>();
  auto& view = list.AddComponent<engine::ScrollView>();
  view.VerticalScrollbar = &bar;
  engine::SceneObject& row = world->CreateObject("Row", &list);
  auto& trigger = row.AddComponent<engine::PointerEventTrigger>();
  auto& lonely = world->CreateObject("Lonely", &canvas).AddComponent<engine::PointerEventTrigger>();
  // Registering a trigger is what connects its pointer events to the controllers' haptics and to
  // the hovered list.
  controllers->AddEventTriggerListener(trigger);
  controllers->AddEventTriggerListener(lonely);
  menu->SetActivePanel(menu->FindPanel("MainMenu"));
  Frames(2);
  // The two rays hit at x = -1 and x = 1. The event at -0.9 is 0.1 from the left hit and 1.9 from
  // the right one, so the left hand buzzes.
  Ray("LeftUI")->SetPointerHit(true, Vec3(-1, 1, 2), 2.0f);
  Ray("RightUI")->SetPointerHit(true, Vec3(1, 1, 2), 2.0f);

  engine::PointerEventData data;
  data.WorldPosition = Vec3(-0.9f, 1.0f, 2.0f);
  trigger.OnPointerEvent(engine::PointerEventType::Enter, data);
  EXPECT_EQ(LastHaptic().Node, XRNode::LeftHand);
  EXPECT_FLOAT_EQ(LastHaptic().Amplitude, 0.4f);
  EXPECT_FLOAT_EQ(LastHaptic().Seconds, 0.05f);
  EXPECT_EQ(controllers->HoveredScrollView(), &view);

  data.WorldPosition = Vec3(0.0f, 1.0f, 2.0f);  // equally far from both: the right controller
  trigger.OnPointerEvent(engine::PointerEventType::Down, data);
  EXPECT_EQ(LastHaptic().Node, XRNode::RightHand);
  EXPECT_FLOAT_EQ(LastHaptic().Amplitude, 0.5f);
  EXPECT_FLOAT_EQ(LastHaptic().Seconds, 0.2f);

  bar.SetValue(0.5f);
  Left().Thumbstick = Vec2(0.0f, 1.0f);
  // Nine frames make a tenth of a second of game time, so a stick pushed fully forward raises the
  // bar from 0.5 to 0.6.
  Frames(9);
  EXPECT_NEAR(bar.GetValue(), 0.6f, 1e-4f) << "the stick's y per second of game time";
  Left().Thumbstick = Vec2(0.0f, 0.2f);  // at the threshold: no scrolling
  Frames(9);
  EXPECT_NEAR(bar.GetValue(), 0.6f, 1e-4f);
  Left().Thumbstick = Vec2(0.0f);

  lonely.OnPointerEvent(engine::PointerEventType::Exit, data);  // another element: the list stays hovered
  EXPECT_EQ(controllers->HoveredScrollView(), &view);
  trigger.OnPointerEvent(engine::PointerEventType::Exit, data);
  EXPECT_EQ(controllers->HoveredScrollView(), nullptr);
}

// The search for a scroll view climbs from the element but leaves out the root. The only view here
// is on the root canvas, so entering the row hovers nothing.
TEST_F(ControllerSystemTest, AScrollViewOnTheTopmostAncestorDoesNotCount) {
  engine::SceneObject& canvas = world->CreateObject("Canvas");
  canvas.AddComponent<engine::ScrollView>();
  auto& trigger = world->CreateObject("Row", &canvas).AddComponent<engine::PointerEventTrigger>();
  controllers->AddEventTriggerListener(trigger);
  trigger.OnPointerEvent(engine::PointerEventType::Enter, engine::PointerEventData{});
  EXPECT_EQ(controllers->HoveredScrollView(), nullptr);
}

TEST_F(ControllerSystemTest, ADisconnectedHandIsHiddenAndShownAgainWithItsMenuRayWhenAPanelIsOpen) {
  Left().Connected = false;
  Frames(1);
  EXPECT_FALSE(Node(controllers->LeftController).ActiveSelf());
  // Opening a panel normally shows the menu rays of both hands, but a hand that is hidden keeps
  // its ray hidden too.
  menu->SetActivePanel(menu->FindPanel("MainMenu"));
  Frames(2);
  EXPECT_FALSE(Node(controllers->LeftUIController).ActiveSelf()) << "the hand itself is not shown";
  // Reconnecting has to restore the menu ray as well, because the panel opened while the hand was
  // away and will not open again.
  Left().Connected = true;
  Frames(1);
  EXPECT_TRUE(Node(controllers->LeftController).ActiveSelf());
  EXPECT_TRUE(Node(controllers->LeftUIController).ActiveSelf());
}

TEST_F(ControllerSystemTest, TheHittingBodyFollowsGhostChangesAndAGripWhileItIsOffMakesTheRacketSeeThrough) {
  // Reads the colour actually drawn, so a change of material is seen too. It needs a held racket,
  // since the pointer is not checked.
  auto alpha = [&] {
    auto* r = HeldRacket()->Object().GetComponentInChildren<engine::MeshRenderer>(true);
    return r->DrawnMaterial(0)->GetColor().a;
  };
  Right().Grip = 1.0f;
  Frames(1);
  engine::Rigidbody* ghost = HeldRacket()->RigidbodyGhost.Get();
  ASSERT_NE(ghost, nullptr);
  EXPECT_TRUE(ghost->Object().ActiveSelf());
  EXPECT_EQ(alpha(), 1.0f);

  gm->SetRacketGhostActive(false);  // a stroke is rolling
  // The change reaches the racket within the call, with no frame run in between.
  EXPECT_FALSE(ghost->Object().ActiveSelf());
  Left().Grip = 1.0f;  // taking the racket over while hitting is off
  // The takeover must not switch the hitting body back on; the racket is drawn at 0.3 opacity for
  // as long as it cannot strike.
  Frames(1);
  EXPECT_NEAR(alpha(), 0.3f, 1e-6f);
  EXPECT_FALSE(ghost->Object().ActiveSelf());

  Right().Position += Vec3(0.0f, 0.0f, 0.2f);
  Frames(2);
  gm->SetRacketGhostActive(true);
  EXPECT_TRUE(ghost->Object().ActiveSelf());
  EXPECT_NEAR(glm::length(ghost->Object().Position() - HeldRacket()->Object().Position()), 0.0f, 1e-5f)
      << "it comes back where the racket is";
  Messaging::Messenger messenger{*world};
  Messaging::Messages::RacketTransparentMessage opaque;
  opaque.Transparent = false;
  messenger.SendMessage(opaque);
  EXPECT_EQ(alpha(), 1.0f);
}

TEST_F(ControllerSystemTest, ARacketFromTheShopIsUsedFromTheNextGripAndItsChoiceIsSaved) {
  auto file = engine::LoadTemplate(*world, "templates/rackets/racket_long.json");
  ASSERT_TRUE(file) << file.ErrorMessage();
  ::Racket* longRacket = file.Value()->GetComponent<::Racket>();
  Right().Grip = 1.0f;
  Frames(1);
  ::Racket* held = HeldRacket();

  Messaging::Messenger shop{*world};
  Messaging::Messages::ChangeEquipmentMessage m;
  m.Type = Equipment::eEquipmentType::Racket;
  m.ID = "racket_long";
  m.Template = longRacket;
  shop.SendMessage(m);
  // The handler marks the very message it was sent, which tells the shop that its request was
  // taken up.
  EXPECT_TRUE(m.IsResponse);
  EXPECT_EQ(controllers->RacketTemplate(), longRacket);
  EXPECT_EQ(session.Store().GetString("equipped_Racket", ""), "racket_long");
  EXPECT_EQ(HeldRacket(), held) << "the racket in play stays";
  // A reference is kept because a plain pointer would dangle once the racket is destroyed, while
  // this one then gives null.
  const engine::ObjectRef former = held->Object().Ref();
  // The new template comes into use at a grip, so the racket in play has to be let go first.
  Right().Grip = 0.0f;
  Frames(1);
  Right().Grip = 1.0f;
  Frames(1);
  ASSERT_NE(HeldRacket(), nullptr);
  EXPECT_EQ(HeldRacket()->Object().Name(), longRacket->Object().Name());
  // The destroyed object is looked for one frame later, when its removal has been carried out.
  Frames(1);
  EXPECT_FALSE(former.Get()) << "the racket put away was of the former kind: it is destroyed";

  // Equipment of another type must leave the racket alone. The template is the one already in use,
  // so the saved ID is the telling check: it would read ball_stone if the type were ignored.
  Messaging::Messages::ChangeEquipmentMessage ball;
  ball.Type = Equipment::eEquipmentType::Ball;
  ball.ID = "ball_stone";
  ball.Template = longRacket;
  shop.SendMessage(ball);
  EXPECT_EQ(controllers->RacketTemplate(), longRacket);
  EXPECT_EQ(session.Store().GetString("equipped_Racket", ""), "racket_long");
}

TEST_F(ControllerSystemTest, ARacketStrikingTheBallBuzzesItsHandWithHalfTheRacketsSpeedForATenthOfASecond) {
  Level::Level& level = StartCourse();
  Level::Ball* ball = level.SpawnedBall();
  ASSERT_NE(ball, nullptr);
  engine::SceneObject& other = world->CreateObject("NotABall");
  // One strike: which hand holds the racket, how fast it moves, what it meets and the buzz
  // expected. A negative amplitude stands for no impulse at all.
  struct Case {
    const char* name;
    XRNode hand;
    float speed;  // m/s of the racket's sound pool
    bool ballAllows;
    bool ballHit;     // the other party is the ball, else an object without the tag
    float amplitude;  // -1: no buzz
  };
  const Case cases[] = {
      {"a slow stroke", XRNode::RightHand, 0.6f, true, true, 0.3f},
      {"a firm one, in the left hand", XRNode::LeftHand, 1.5f, true, true, 0.75f},
      {"a hard one buzzes at most fully", XRNode::RightHand, 3.0f, true, true, 1.0f},
      {"the ball takes no stroke now", XRNode::RightHand, 1.0f, false, true, -1.0f},
      {"something else than the ball", XRNode::RightHand, 1.0f, true, false, -1.0f},
  };
  Messaging::Messenger messenger{*world};
  // The amplitude is half the speed, capped at 1: 0.6 gives 0.3, 1.5 gives 0.75, and 3.0 would
  // give 1.5 but stays at 1.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Device(c.hand).Grip = 1.0f;
    Frames(1);
    ::Racket* racket = HeldRacket();
    ASSERT_NE(racket, nullptr);
    ASSERT_NE(racket->SoundPool.Get(), nullptr);
    ball->AllowCollision = c.ballAllows;
    // Clears the record after the grip, so that only impulses from the strike are counted.
    xr->ClearHaptics();
    racket->SoundPool->CurrentSpeed = c.speed;  // as the racket writes it every physics step
    Messaging::Messages::RacketHitMessage hit;
    hit.Other = c.ballHit ? &ball->Object() : &other;
    hit.Racket = racket;
    // Sent without a frame after the speed is set, because a physics step would write the racket's
    // real speed over it.
    messenger.SendMessage(hit);
    if (c.amplitude < 0.0f) {
      EXPECT_EQ(xr->TotalHaptics(), 0u);
    } else {
      // Stops the test when nothing was recorded, since the lookups below need an impulse to read.
      ASSERT_EQ(xr->TotalHaptics(), 1u);
      EXPECT_EQ(LastHaptic().Node, c.hand);
      EXPECT_FLOAT_EQ(LastHaptic().Amplitude, c.amplitude);
      EXPECT_FLOAT_EQ(LastHaptic().Seconds, 0.1f);
    }
    ball->AllowCollision = true;
    // Puts the racket away, so that the next case can take it up in whichever hand it names.
    Device(c.hand).Grip = 0.0f;
    Frames(1);
  }
}
