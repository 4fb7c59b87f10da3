/*
 * Turns the state of the XR controllers into game actions, frame by frame: menu, taking back a
 * stroke, gripping and turning the racket, teleport rays and list scrolling. OnStart hooks up the
 * device, locomotion, menu and message events, and OnDestroy undoes this. At most one racket is
 * held, in racketInstance; its copies come from racketCopies and return there. Flags kept between
 * frames make a held button or stick act once. The physics step pauses the game when the headset's
 * conditions fail, and the update resumes it when they hold again.
 */
#include "player/ControllerSystem.h"

#include <algorithm>
#include <cmath>

#include "audio/SoundManager.h"
#include "audio/SoundPool.h"
#include "core/Equipment.h"
#include "core/GameManager.h"
#include "core/Level.h"
#include "core/Messaging/Messages.h"
#include "engine/base/Log.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/Rigidbody.h"
#include "engine/render/Camera.h"
#include "engine/render/MeshRenderer.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"
#include "engine/store/KeyValueStore.h"
#include "engine/ui/PointerEvents.h"
#include "engine/ui/ScrollView.h"
#include "engine/xr/LocomotionSystem.h"
#include "engine/xr/XRController.h"
#include "engine/xr/XRInput.h"
#include "engine/xr/XRRayInteractor.h"
#include "engine/xr/XRRig.h"
#include "menus/UIHandler.h"
#include "player/Ball.h"
#include "player/Racket.h"

using namespace engine;
using namespace Messaging::Messages;

namespace {

constexpr double kGripPressed = 0.2;  // compared in double precision: a grip of 0.2f counts as pressed

// An empty reference is passed over, and SetActive is called only on a change, so the same state
// can be asked for frame after frame.
void SetShown(const Ref<XRController>& controller, bool shown) {
  if (XRController* c = controller.Get())
    if (c->Object().ActiveSelf() != shown) c->Object().SetActive(shown);
}

// Without a menu handler, no panel counts as shown.
bool PanelShown(const engine::World& world) {
  UI::UIHandler* ui = UI::UIHandler::Instance(world);
  return ui && ui->GetActivePanel();
}

}  // namespace

ControllerSystem::ControllerSystem() = default;
ControllerSystem::~ControllerSystem() = default;

void ControllerSystem::Reflect(FieldVisitor& v) {
  Field(v, "Rig", Rig);
  Field(v, "Locomotion", Locomotion);
  Field(v, "EventTriggers", EventTriggers);
  Field(v, "LeftController", LeftController);
  Field(v, "RightController", RightController);
  Field(v, "LeftTeleportController", LeftTeleportController);
  Field(v, "RightTeleportController", RightTeleportController);
  Field(v, "LeftTeleportTargetOrientationReticle", LeftTeleportTargetOrientationReticle);
  Field(v, "RightTeleportTargetOrientationReticle", RightTeleportTargetOrientationReticle);
  Field(v, "Axis2DPressureThreshold", Axis2DPressureThreshold);
  Field(v, "LeftUIController", LeftUIController);
  Field(v, "RightUIController", RightUIController);
}

ScrollView* ControllerSystem::HoveredScrollView() const { return hoveredScrollView.Get(); }
Racket* ControllerSystem::RacketInstance() const { return racketInstance.Get(); }
Racket* ControllerSystem::RacketTemplate() const { return racketTemplate.Get(); }

bool ControllerSystem::DeviceValid(XRNode node) const {
  XRInput* input = GetWorld().Get<XRInput>();
  return input && input->GetDeviceAtXRNode(node).IsValid();
}

// ---- start-up ----

void ControllerSystem::OnCreate() {
  // What validation in the authoring tool fills in when it was left unset.
  if (!Rig) Rig = GetWorld().FindComponent<XRRig>(true);
  if (!Locomotion) Locomotion = GetWorld().FindComponent<LocomotionProvider>(true);
}

// Replaces the list with the triggers found in the world, sorted by object name so that the order
// does not hang on the search. Triggers of equal name keep the order in which they were found.
void ControllerSystem::FillEventTriggersFromScene() {
  std::vector<PointerEventTrigger*> all = GetWorld().FindComponents<PointerEventTrigger>(true);
  std::stable_sort(all.begin(), all.end(), [](const PointerEventTrigger* a, const PointerEventTrigger* b) {
    return a->Object().Name() < b->Object().Name();
  });
  EventTriggers.assign(all.begin(), all.end());
}

void ControllerSystem::OnStart() {
  // A scratch list shared by ReserveRacket and SetRacketTransparent; the room made here spares
  // them an allocation for up to 32 renderers.
  renderers.reserve(32);
  if (XRInput* input = GetWorld().Get<XRInput>()) {
    // The callbacks capture this object by plain pointer, so their tokens are kept for Unregister
    // to remove them before the object goes.
    deviceConnectedToken = input->DeviceConnected.Add([this](XRNode n) { OnDeviceConnected(n); });
    deviceDisconnectedToken = input->DeviceDisconnected.Add([this](XRNode n) { OnDeviceDisconnected(n); });
    applicationPauseToken = input->ApplicationPause.Add([this](bool paused) { OnApplicationPause(paused); });
  }
  SetShown(LeftController, DeviceValid(XRNode::LeftHand));
  SetShown(RightController, DeviceValid(XRNode::RightHand));
  // The teleport rays are shown once and hidden again at once, so that they make their line
  // pieces now rather than in the frame of the first teleport.
  for (const Ref<XRController>& ray : {LeftTeleportController, RightTeleportController})
    if (XRController* c = ray.Get(); c && !c->Object().ActiveSelf()) {
      c->Object().SetActive(true);
      c->Object().SetActive(false);
    }
  // Either hand takes the racket as a child at a grip (room for a few more the rig may add).
  for (const Ref<XRController>& hand : {LeftController, RightController})
    if (XRController* c = hand.Get()) c->Object().ReserveChildren(c->Object().ChildCount() + 4);
  // ControllerOfPointerEvent needs these rays to tell which hand a menu event came from. A ray
  // that is already set is kept.
  if (LeftUIController && !LeftUIRayInteractor) LeftUIRayInteractor = LeftUIController->GetComponent<XRRayInteractor>();
  if (RightUIController && !RightUIRayInteractor) RightUIRayInteractor = RightUIController->GetComponent<XRRayInteractor>();
  if (LocomotionProvider* provider = Locomotion.Get()) {
    // Remembered apart from Locomotion, so that Unregister removes the callbacks from the provider
    // they were added to, even if Locomotion is pointed elsewhere meanwhile.
    registeredProvider = provider;
    locomotionStartToken = provider->LocomotionStarted.Add([this](LocomotionSystem& s) { OnLocomotionStart(s); });
    locomotionEndToken = provider->LocomotionEnded.Add([this](LocomotionSystem& s) { OnLocomotionEnd(s); });
  }
  if (UI::UIHandler* ui = UI::UIHandler::Instance(GetWorld()))
    panelChangeToken = ui->SubscribeOnPanelChange([this] { OnPanelChange(); });
  for (const Ref<PointerEventTrigger>& trigger : EventTriggers)
    if (PointerEventTrigger* t = trigger.Get()) AddEventTriggerListener(*t);

  messenger.Subscribe<RacketHitMessage>(this, &ControllerSystem::OnRacketHitMessage);
  messenger.Subscribe<TeleportRequestMessage>(this, &ControllerSystem::OnTeleportRequestMessage);
  messenger.Subscribe<RacketGhostChangeMessage>(this, &ControllerSystem::OnRacketGhostChangeMessage);
  messenger.Subscribe<ChangeEquipmentMessage>(this, &ControllerSystem::OnChangeEquipmentMessage);
  messenger.Subscribe<RacketTransparentMessage>(this, &ControllerSystem::OnRacketTransparentMessage);

  // The cast gives null when the equipped item's template is no racket; ReserveRacket then does
  // nothing, and the first grip logs the warning.
  if (GameManager* gm = GameManager::Instance(GetWorld()))
    if (::Equipment* item = gm->GetEquipped(::Equipment::eEquipmentType::Racket))
      racketTemplate = dynamic_cast<Racket*>(item->Template.Get());
  ReserveRacket();
}

// Prepares a copy of the current template ahead of the first grip, at start-up and after a change
// of equipment. Without a template it returns at once.
void ControllerSystem::ReserveRacket() {
  Racket* tmpl = racketTemplate.Get();
  if (!tmpl) return;
  // Made (or the kept one taken) and put away again at once, far below everything, so that its
  // components, its bodies' shapes and its material instances (which SetRacketTransparent at the
  // first grip would make) exist before play.
  SceneObject* o = racketCopies.Take(GetWorld(), tmpl->Object(), Vec3(0.0f, -1000.0f, 0.0f), Identity());
  if (!o) return;
  renderers.clear();
  o->GetComponentsInChildren<MeshRenderer>(renderers, true);
  for (MeshRenderer* r : renderers) r->Materials();
  if (PhysicsWorld* physics = GetWorld().Get<PhysicsWorld>()) physics->Flush();
  // Put away before it is given back, as PutRacketAway does it, so that copies are stored in the
  // same state whichever way they come.
  if (Racket* r = o->GetComponent<Racket>()) r->PutAway();
  racketCopies.Give(*o);
}

// The held racket goes first: given back after Clear, it would become the kept copy again, and the
// racket would not be a fresh one.
void ControllerSystem::ReserveFreshRacket() {
  PutRacketAway();
  racketCopies.Clear();
  ReserveRacket();
}

// Takes off what OnStart added to the input, the locomotion provider and the menu. The message
// subscriptions are not touched here; OnDestroy ends them with Dispose.
void ControllerSystem::Unregister() {
  if (XRInput* input = GetWorld().Get<XRInput>()) {
    input->DeviceConnected.Remove(deviceConnectedToken);
    input->DeviceDisconnected.Remove(deviceDisconnectedToken);
    input->ApplicationPause.Remove(applicationPauseToken);
  }
  if (LocomotionProvider* provider = registeredProvider.Get()) {
    provider->LocomotionStarted.Remove(locomotionStartToken);
    provider->LocomotionEnded.Remove(locomotionEndToken);
  }
  // A zero token means that there was no menu handler to subscribe to at the start, so there is
  // nothing to take off.
  if (UI::UIHandler* ui = UI::UIHandler::Instance(GetWorld()); ui && panelChangeToken)
    ui->UnsubscribeOnPanelChange(panelChangeToken);
  deviceConnectedToken = deviceDisconnectedToken = applicationPauseToken = locomotionStartToken = locomotionEndToken =
      panelChangeToken = 0;
}

void ControllerSystem::OnDestroy() {
  // Comes first, so that no input, locomotion or menu callback still points at this object while
  // the rest is taken down.
  Unregister();
  racketCopies.Clear();
  messenger.Dispose();
}

// ---- the frame ----

void ControllerSystem::OnUpdate() {
  // While paused, buttons, grips and sticks are not read; the one thing looked at is whether the
  // headset's conditions hold again.
  if (!croquetPaused) {
    HandleMenuButton();
    HandleButton(LeftController, leftPrimaryButtonPressed);
    HandleButton(RightController, rightPrimaryButtonPressed);
    UI::UIHandler* ui = UI::UIHandler::Instance(GetWorld());
    UI::Panel* panel = ui ? ui->GetActivePanel() : nullptr;
    // The tutorial leaves racket and teleports in use. Under another panel the sticks scroll the
    // list pointed at instead.
    if (!panel || panel->ID == "Tutorial") {
      SpawnRacketOnGrip(LeftController, eHandType::Left, leftRacketGripPressed);
      SpawnRacketOnGrip(RightController, eHandType::Right, rightRacketGripPressed);
      // One stick has two uses: it turns the racket while this hand's grip is pressed and a racket
      // is out, and aims a teleport otherwise.
      if (leftRacketGripPressed && racketInstance) HandleRacketRotation(LeftController);
      else
        SetShown(LeftTeleportController,
                 CheckTeleport(LeftController, LeftTeleportTargetOrientationReticle, eHandType::LeftTeleport));
      if (rightRacketGripPressed && racketInstance) HandleRacketRotation(RightController);
      else
        SetShown(RightTeleportController,
                 CheckTeleport(RightController, RightTeleportTargetOrientationReticle, eHandType::RightTeleport));
    } else if (!HandleScrollView(LeftUIController, hoveredScrollView)) {
      // The right stick is asked only when the left one did not scroll, so the shared list moves
      // once a frame even with both sticks pushed.
      HandleScrollView(RightUIController, hoveredScrollView);
    }
    // Read again, so that a pause begun during the handling above has its conditions tested still
    // in this frame.
    if (!croquetPaused) return;
  }
  if (HeadsetConditionsMet()) ResumeCroquet();
}

// Only pauses. The way back is in OnUpdate, so it does not depend on physics steps while the time
// scale is zero.
void ControllerSystem::OnPhysicsStep() {
  if (!croquetPaused && !HeadsetConditionsMet()) PauseCroquet();
}

bool ControllerSystem::HeadsetConditionsMet() const {
  // Without XR input there is no headset runtime to lose focus.
  XRInput* input = GetWorld().Get<XRInput>();
  if (!input) return true;
  const HeadsetState& h = input->Headset();
  // All four must hold, so the loss of a single one is enough to pause.
  return h.InputFocus && h.VRFocus && h.UserPresent && h.HeadsetPresent;
}

// ---- racket ----

float ControllerSystem::racketAngle() const {
  const KeyValueStore* store = GetWorld().Get<KeyValueStore>();
  // The turns store 0 to 360 (one correction step of a value 45 degrees outside).
  return store ? store->GetFloatInRange("RacketAngle", 0.0f, 0.0f, 360.0f) : 0.0f;
}

// Wraps once and stores the result: 360 + 45 = 405 becomes 45, and 0 - 45 becomes 315. Exactly 360
// is kept as it is. A value more than a full turn outside would not be brought into range.
void ControllerSystem::SetRacketAngle(float degrees) {
  if (degrees > 360.0f) degrees -= 360.0f;
  else if (degrees < 0.0f) degrees += 360.0f;
  if (KeyValueStore* store = GetWorld().Get<KeyValueStore>()) {
    store->SetFloat("RacketAngle", degrees);
    // A failed write is logged and the turn goes on regardless.
    if (auto r = store->Flush(); !r) Log::Error(r.ErrorMessage());
  }
}

// Acts on the change of the grip, not on its state: pressing brings the racket to this hand,
// letting go puts it away. The flag belongs to the hand and is passed in by the caller. If the
// grip cannot be read, racket and flag stay as they are.
void ControllerSystem::SpawnRacketOnGrip(const Ref<XRController>& controller, eHandType hand, bool& gripPressed) {
  XRController* c = controller.Get();
  if (!c) return;
  float grip = 0.0f;
  if (!c->Device().TryGetGrip(grip)) return;
  SceneObject& node = c->Object();
  const Racket::EAttachDirection direction = hand == eHandType::Left ? Racket::EAttachDirection::Left
                                                                     : Racket::EAttachDirection::Right;
  if (static_cast<double>(grip) > kGripPressed && !gripPressed) {
    // Set before it is known whether a racket can be had, so a held grip does not try again in the
    // next frame.
    gripPressed = true;
    const Vec3 p = node.Position();
    const Quat r = node.Rotation();
    Racket* racket = racketInstance.Get();
    // The racket is in the other hand: it is handed over rather than copied a second time. The
    // first hand's later release finds another parent and leaves the racket alone.
    if (racket && racket->ParentTransform() != &node) {
      if (Sounds::SoundManager* sounds = Sounds::SoundManager::Instance(GetWorld())) sounds->PlaySpawnRacketSound();
      racket->Object().SetPositionAndRotation(p, r);
      racket->SetParentTransform(node, direction);
    } else if (!racket) {
      if (Sounds::SoundManager* sounds = Sounds::SoundManager::Instance(GetWorld())) sounds->PlaySpawnRacketSound();
      if (Racket* tmpl = racketTemplate.Get()) {
        SceneObject* copy = racketCopies.Take(GetWorld(), tmpl->Object(), p, r);
        racket = copy ? copy->GetComponent<Racket>() : nullptr;
        racketInstance = racket;
        // Remembered for PutRacketAway, which compares it with the template equipped by then.
        racketInstanceTemplate = tmpl;
        if (racket) {
          racket->SetParentTransform(node, direction);
          racket->SetAngle(racketAngle());
        }
      } else if (!warnedNoTemplate) {
        warnedNoTemplate = true;
        Log::Warning(
            "ControllerSystem: no racket is equipped (no equipment item of type Racket with a Racket template); the grip brings none");
      }
    }
    // Applies to a racket just made and to one handed over alike: with the ghost active its body
    // is switched on and the racket is opaque; without it the body is off and the racket is drawn
    // at alpha 0.3.
    if (racket) {
      if (GameManager* gm = GameManager::Instance(GetWorld())) {
        const bool ghost = gm->RacketGhostActive();
        if (Rigidbody* body = racket->RigidbodyGhost.Get()) body->Object().SetActive(ghost);
        SetRacketTransparent(!ghost);
      }
    }
  } else if (static_cast<double>(grip) <= kGripPressed && gripPressed) {
    gripPressed = false;
    // Only the hand that holds the racket puts it away; a hand that passed it on merely clears its
    // flag.
    if (Racket* racket = racketInstance.Get(); racket && racket->ParentTransform() == &node) {
      PutRacketAway();
    }
  }
}

// Ends the holding of the racket in whichever hand it is; with none held it does nothing. The
// reference is cleared before the racket is touched, so code reached from the calls below finds no
// held racket.
void ControllerSystem::PutRacketAway() {
  Racket* racket = racketInstance.Get();
  racketInstance.Reset();
  if (!racket) return;
  // A racket of the kind given up in the shop meanwhile is not kept.
  if (racketInstanceTemplate != racketTemplate.Get()) {
    GetWorld().Destroy(racket->Object());
    return;
  }
  // The order matters for the next Take: the copy is put away while it is still in use here and
  // enters the store afterwards.
  racket->PutAway();
  racketCopies.Give(racket->Object());
}

// Turns by 45 degrees for one push to the side. The latch opens again only when the stick's
// sideways part falls below the threshold, so holding the stick does not spin the racket. Both
// hands share the latch.
void ControllerSystem::HandleRacketRotation(const Ref<XRController>& controller) {
  XRController* c = controller.Get();
  Vec2 stick;
  if (!c || !c->Device().TryGetThumbstick(stick)) return;
  const float x = std::fabs(stick.x);
  if (x > Axis2DPressureThreshold && !rotated) {
    rotated = true;
    SetRacketAngle(racketAngle() + (stick.x > 0.0f ? 45.0f : -45.0f));
    // Reads the angle back from the store, so the racket gets the wrapped value: after 360 + 45 it
    // is set to 45, not 405.
    if (Racket* racket = racketInstance.Get()) racket->SetAngle(racketAngle());
  } else if (x < Axis2DPressureThreshold && rotated) {
    rotated = false;
  }
}

// Sets the alpha of all mesh renderers found under the held racket, 0.3 for transparent and 1 for
// opaque. With no racket in hand nothing is remembered; the next grip works the state out from the
// ghost setting.
void ControllerSystem::SetRacketTransparent(bool value) {
  Racket* racket = racketInstance.Get();
  GameManager* gm = GameManager::Instance(GetWorld());
  if (!racket || !gm) return;
  renderers.clear();
  racket->Object().GetComponentsInChildren<MeshRenderer>(renderers, true);
  for (MeshRenderer* r : renderers) GameManager::SetMeshAlpha(*r, value ? 0.3f : 1.0f);
}

// ---- buttons ----

void ControllerSystem::HandleMenuButton() {
  XRController* c = LeftController.Get();
  if (!c) return;
  bool pressed = false;
  if (!c->Device().TryGetMenuButton(pressed)) return;
  if (!pressed) {
    pauseMenuButton = false;
  } else if (!pauseMenuButton) {
    if (GameManager* gm = GameManager::Instance(GetWorld())) {
      gm->ToggleMenu();
      // Set only after a game manager took the press. Without one, a held button tries again in
      // the next frame.
      pauseMenuButton = true;
    }
  }
}

// Takes the last stroke back at the moment the primary button goes down, for either hand, each
// with its own flag.
void ControllerSystem::HandleButton(const Ref<XRController>& controller, bool& pressedBefore) {
  XRController* c = controller.Get();
  bool pressed = false;
  if (!c || !c->Device().TryGetPrimaryButton(pressed)) return;
  GameManager* gm = GameManager::Instance(GetWorld());
  if (pressed && !pressedBefore && gm && gm->CurrentLevel()) RevertLastHit();
  // Updated even without a level, so a button held while a level comes up does not take back a
  // stroke there.
  pressedBefore = pressed;
}

void ControllerSystem::RevertLastHit() {
  GameManager* gm = GameManager::Instance(GetWorld());
  if (::Level::Level* level = gm ? gm->CurrentLevel() : nullptr) level->RevertLastHit();
}

// ---- pause ----

void ControllerSystem::PauseCroquet() {
  // Stops game time, pauses a running level and hides both hands with their teleport and menu
  // rays. The racket is not put away here.
  Log::Info("PauseCroquet");
  GetWorld().GetTime().SetTimeScale(0.0f);
  if (GameManager* gm = GameManager::Instance(GetWorld())) {
    ::Level::Level* level = gm->CurrentLevel();
    // A level in another state, such as one already paused, is not paused a second time.
    if (level && level->State == ::Level::LevelState::Running) gm->PauseLevel();
  }
  if (LeftController) {
    SetShown(LeftController, false);
    SetShown(LeftTeleportController, false);
    SetShown(LeftUIController, false);
  }
  if (RightController) {
    SetShown(RightController, false);
    SetShown(RightTeleportController, false);
    SetShown(RightUIController, false);
  }
  croquetPaused = true;
  if (UI::UIHandler* ui = UI::UIHandler::Instance(GetWorld())) ui->GamePaused = true;
}

// Restarts game time and shows the hands whose devices are valid, with their menu rays only if a
// panel is open. The level itself is not resumed here, so one paused by PauseCroquet keeps its
// state. Teleport rays stay hidden until CheckTeleport asks for them.
void ControllerSystem::ResumeCroquet() {
  Log::Info("ResumeCroquet");
  GetWorld().GetTime().SetTimeScale(1.0f);
  const bool left = DeviceValid(XRNode::LeftHand);
  const bool right = DeviceValid(XRNode::RightHand);
  const bool panel = PanelShown(GetWorld());
  SetShown(LeftController, left);
  SetShown(LeftUIController, left && panel);
  SetShown(RightController, right);
  SetShown(RightUIController, right && panel);
  croquetPaused = false;
  if (UI::UIHandler* ui = UI::UIHandler::Instance(GetWorld())) ui->GamePaused = false;
}

// The flag keeps a repeated signal from pausing or resuming twice. The resume does not test the
// headset's conditions; if they do not hold, the next physics step pauses again.
void ControllerSystem::OnApplicationPause(bool paused) {
  if (paused) {
    if (!croquetPaused) PauseCroquet();
  } else if (croquetPaused) {
    ResumeCroquet();
  }
}

// ---- devices and the menu ----

void ControllerSystem::OnDeviceConnected(XRNode node) {
  if (node == XRNode::LeftHand && LeftController) SetShown(LeftController, true);
  else if (node == XRNode::RightHand && RightController) SetShown(RightController, true);
  if (!UI::UIHandler::Instance(GetWorld())) return;
  // A hand that connects while a panel is open gets its menu ray at once, since OnPanelChange runs
  // only when the panel changes.
  if (node == XRNode::LeftHand && LeftController) SetShown(LeftUIController, PanelShown(GetWorld()));
  else if (node == XRNode::RightHand && RightController) SetShown(RightUIController, PanelShown(GetWorld()));
}

void ControllerSystem::OnDeviceDisconnected(XRNode node) {
  if (node == XRNode::LeftHand && LeftController) SetShown(LeftController, false);
  else if (node == XRNode::RightHand && RightController) SetShown(RightController, false);
  // A controller that is gone holds nothing: its racket goes as on a release, and a grip still
  // held when it comes back brings a new one. Left in the hidden hand, the racket would stop
  // following it while its hitting body flew on at the swing's speed and struck the ball alone.
  if (node == XRNode::Head) return;
  // The head has been ruled out above, so a node that is not the left hand is taken for the right
  // one.
  const bool left = node == XRNode::LeftHand;
  XRController* hand = (left ? LeftController : RightController).Get();
  Racket* racket = racketInstance.Get();
  // A racket held by the other hand is left alone.
  if (!hand || !racket || racket->ParentTransform() != &hand->Object()) return;
  PutRacketAway();
  (left ? leftRacketGripPressed : rightRacketGripPressed) = false;
}

void ControllerSystem::OnPanelChange() {
  const bool panel = PanelShown(GetWorld());
  // The menu ray needs both an open panel and a shown hand, so a missing controller gets none.
  SetShown(LeftUIController, LeftController && LeftController->Object().ActiveSelf() && panel);
  SetShown(RightUIController, RightController && RightController->Object().ActiveSelf() && panel);
  // Holds for the tutorial panel too. The grip flags are left set, so a grip still held does not
  // bring the racket back; it has to be let go and pressed again.
  if (racketInstance && panel) PutRacketAway();
}

// ---- messages ----

void ControllerSystem::OnRacketHitMessage(RacketHitMessage& message) {
  // Shakes the controller that holds the racket when it strikes the ball. Hits on other objects
  // end here.
  if (!message.Other || !message.Other->CompareTag("Ball")) return;
  ::Level::Ball* ball = message.Other->GetComponent<::Level::Ball>();
  // A ball that takes no new stroke, inside its contact window or rolling, gives no shake.
  if (!ball || !ball->AllowCollision) return;
  Racket* racket = message.Racket;
  Sounds::SoundPool* pool = racket ? racket->SoundPool.Get() : nullptr;
  if (!pool) return;
  // Half the pool's current speed, held within 0 to 1: a speed of 1.2 gives 0.6, and from 2
  // upwards the shake is at its full strength.
  const float amplitude = Clamp01(pool->CurrentSpeed * 0.5f);
  SceneObject* hand = racket->ParentTransform();
  if (LeftController && hand == &LeftController->Object()) LeftController->SendHapticImpulse(amplitude, 0.1f);
  else if (RightController && hand == &RightController->Object()) RightController->SendHapticImpulse(amplitude, 0.1f);
}

void ControllerSystem::OnRacketGhostChangeMessage(RacketGhostChangeMessage& message) {
  Racket* racket = racketInstance.Get();
  Rigidbody* ghost = racket ? racket->RigidbodyGhost.Get() : nullptr;
  if (!ghost) return;
  // The ghost body is placed on the racket before it is switched on, so that it does not appear
  // where it was last left.
  ghost->Object().SetPositionAndRotation(racket->Object().Position(), racket->Object().Rotation());
  ghost->Object().SetActive(message.Active);
}

void ControllerSystem::OnRacketTransparentMessage(RacketTransparentMessage& message) { SetRacketTransparent(message.Transparent); }

void ControllerSystem::OnChangeEquipmentMessage(ChangeEquipmentMessage& message) {
  // The answer below is this same message, sent again through this object's messenger; without the
  // test, receiving it would start the handling over.
  if (message.Messenger == &messenger || message.IsResponse || message.Type != ::Equipment::eEquipmentType::Racket) return;
  auto* tmpl = dynamic_cast<Racket*>(message.Template);
  if (!tmpl) return;
  // A racket in hand stays there for now. When it is put away, its template no longer matches and
  // it is destroyed instead of kept.
  racketTemplate = tmpl;
  ReserveRacket();
  if (KeyValueStore* store = GetWorld().Get<KeyValueStore>()) {
    // Stores the item's ID under the name of its kind, so the choice is saved at once.
    store->SetString(std::string("equipped_") + ::Equipment::KindName(::Equipment::eEquipmentType::Racket), message.ID);
    if (auto r = store->Flush(); !r) Log::Error(r.ErrorMessage());
  }
  // Marks the message as answered and sends it back out, which tells the other listeners that the
  // change was taken up.
  message.IsResponse = true;
  messenger.SendMessage(message);
}

// ---- teleports ----

bool ControllerSystem::CheckTeleport(const Ref<XRController>& controller, const ObjectRef& reticle, eHandType hand) {
  // One hand aims at a time. While a hand owns the aim, the other's stick is not even read, and
  // its ray stays hidden.
  if (currentTeleportHandType == eHandType::None || currentTeleportHandType == hand) {
    XRController* c = controller.Get();
    Vec2 stick;
    if (c && c->Device().TryGetThumbstick(stick)) {
      // Letting the stick go gives up the aim but leaves rotationAngle as it is, because
      // OnLocomotionEnd still needs the last aimed turn.
      if (glm::length(stick) < Axis2DPressureThreshold) {
        currentTeleportHandType = eHandType::None;
      } else {
        currentTeleportHandType = hand;
        // Degrees clockwise from stick-forward: forward 0, right 90, back 180, left -90.
        rotationAngle = 90.0f - std::atan2(stick.y, stick.x) * kRadToDeg;
        if (SceneObject* r = reticle.Get()) {
          Vec3 d = r->Position() - c->Object().Position();
          // Adds the direction from hand to reticle to the stick's angle, so that stick-forward
          // points onward from the hand. For a reticle straight along +x, atan2 gives 0 and 90
          // degrees are added; along +z it gives 90 and nothing is added.
          r->SetLocalRotation(AngleAxis(rotationAngle + 90.0f - std::atan2(d.z, d.x) * kRadToDeg, kUp));
        }
      }
    }
  }
  return currentTeleportHandType == hand;
}

// Tells listeners that a teleport begins, passing the rig and the main camera; either may be null.
void ControllerSystem::OnLocomotionStart(LocomotionSystem&) {
  if (Sounds::SoundManager* sounds = Sounds::SoundManager::Instance(GetWorld())) sounds->PlayTeleportSound();
  TeleportMessage m;
  m.Type = TeleportMessage::eType::Start;
  m.RigTransform = Rig ? &Rig->Object() : nullptr;
  Camera* main = Camera::Main(GetWorld());
  m.CameraTransform = main ? &main->Object() : nullptr;
  messenger.SendMessage(m);
}

void ControllerSystem::OnLocomotionEnd(LocomotionSystem&) {
  // The turn chosen with the stick is made before the end message goes out, so listeners find the
  // rig already facing its final way.
  if (XRRig* rig = Rig.Get()) rig->TurnAroundCamera(rotationAngle);
  TeleportMessage m;
  m.Type = TeleportMessage::eType::End;
  m.RigTransform = Rig ? &Rig->Object() : nullptr;
  m.CameraTransform = Rig ? Rig->CameraNode() : nullptr;
  messenger.SendMessage(m);
}

// Teleports without a stick, to the place and direction the message names. The rig is moved
// directly, between a start and an end message of the same kind that a stick teleport sends.
void ControllerSystem::OnTeleportRequestMessage(TeleportRequestMessage& message) {
  XRRig* rig = Rig.Get();
  TeleportMessage start;
  start.Type = TeleportMessage::eType::Start;
  start.RigTransform = rig ? &rig->Object() : nullptr;
  start.CameraTransform = rig ? rig->CameraNode() : nullptr;
  messenger.SendMessage(start);
  if (!rig) return;
  LocomotionProvider* provider = Locomotion.Get();
  LocomotionSystem* system = provider ? provider->System.Get() : nullptr;
  // The move needs the locomotion system's consent; if the request is not granted, the rig stays
  // where it is.
  if (!system || system->RequestExclusiveOperation(*provider) != RequestResult::Success) return;
  // The camera is raised by its own height over the given location: with a height of 1.6 and a
  // location at y = 0, it ends at y = 1.6.
  rig->MoveCameraTo(message.Location + kUp * rig->CameraHeight());
  rig->FaceCameraTowards(message.DestinationForward);
  // Hands back the exclusive right taken above; while it was kept, other movements would have to
  // wait.
  system->FinishExclusiveOperation(*provider);
  TeleportMessage end;
  end.Type = TeleportMessage::eType::End;
  end.RigTransform = &rig->Object();
  end.CameraTransform = rig->CameraNode();
  messenger.SendMessage(end);
}

// ---- menu feedback ----

void ControllerSystem::AddEventTriggerListener(PointerEventTrigger& trigger) {
  // The trigger may outlive this component (a menu row, a scene change): the entries check.
  Ref<ControllerSystem> self(this);
  // Held by reference as well, so the hover entries can tell when the trigger itself is gone.
  Ref<PointerEventTrigger> target(&trigger);
  trigger.AddEntry(PointerEventTrigger::eEventType::PointerEnter, [self, target](const PointerEventData& data) {
    if (ControllerSystem* s = self.Get(); s && target) s->OnUIHoverEnter(*target.Get(), data);
  });
  trigger.AddEntry(PointerEventTrigger::eEventType::PointerExit, [self, target](const PointerEventData&) {
    if (ControllerSystem* s = self.Get(); s && target) s->OnUIHoverExit(*target.Get());
  });
  // The click handler does not use the trigger, so this entry checks only the component.
  trigger.AddEntry(PointerEventTrigger::eEventType::PointerDown, [self](const PointerEventData& data) {
    if (ControllerSystem* s = self.Get()) s->OnUIClick(data);
  });
}

// Picks the menu controller whose ray hit lies nearer to the event. A ray that hits nothing counts
// as hitting the origin: for an event at (1, 1, 2) hit by the left ray, left is 0 away and an idle
// right about 2.45, so left is chosen. A tie goes to the right.
XRController* ControllerSystem::ControllerOfPointerEvent(const PointerEventData& data) const {
  Vec3 left(0.0f), right(0.0f);
  if (XRRayInteractor* ray = LeftUIRayInteractor.Get(); !ray || !ray->TryGetCurrentHitPosition(left)) left = Vec3(0.0f);
  if (XRRayInteractor* ray = RightUIRayInteractor.Get(); !ray || !ray->TryGetCurrentHitPosition(right)) right = Vec3(0.0f);
  return glm::length(left - data.WorldPosition) < glm::length(right - data.WorldPosition) ? LeftUIController.Get()
                                                                                          : RightUIController.Get();
}

ScrollView* ControllerSystem::FindScrollView(SceneObject& trigger) const {
  // A scroll view on the trigger itself wins over one further up. For a row in a list in a canvas,
  // the list is tried next, and the canvas, having no parent, ends the loop.
  if (ScrollView* own = trigger.GetComponent<ScrollView>()) return own;
  // Upwards one node at a time; the topmost ancestor (the canvas root) never counts.
  for (SceneObject* o = trigger.Parent(); o && o->Parent(); o = o->Parent())
    if (ScrollView* view = o->GetComponent<ScrollView>()) return view;
  return nullptr;
}

void ControllerSystem::OnUIHoverEnter(PointerEventTrigger& trigger, const PointerEventData& data) {
  if (XRController* c = ControllerOfPointerEvent(data)) c->SendHapticImpulse(0.4f, 0.05f);
  // Also clears the previous list when the new trigger belongs to none, so the sticks stop
  // scrolling it.
  hoveredScrollView = FindScrollView(trigger.Object());
}

void ControllerSystem::OnUIHoverExit(PointerEventTrigger& trigger) {
  // Compared first, because the pointer may already have entered another list; its view must then
  // stay as the hovered one.
  if (FindScrollView(trigger.Object()) == hoveredScrollView.Get()) hoveredScrollView.Reset();
}

void ControllerSystem::OnUIClick(const PointerEventData& data) {
  if (Sounds::SoundManager* sounds = Sounds::SoundManager::Instance(GetWorld())) sounds->PlayClickSound();
  if (XRController* c = ControllerOfPointerEvent(data)) c->SendHapticImpulse(0.5f, 0.2f);
}

// Moves the hovered list by one hand's stick. The result tells the caller whether this hand did
// the scrolling; without a list, a reading or enough deflection it is false and the other hand may
// try.
bool ControllerSystem::HandleScrollView(const Ref<XRController>& controller, const Ref<ScrollView>& scrollView) {
  ScrollView* view = scrollView.Get();
  if (!view) return false;
  XRController* c = controller.Get();
  Vec2 stick;
  // The whole deflection is measured, so a sideways push also claims the frame, though only its
  // vertical part moves the list.
  if (!c || !c->Device().TryGetThumbstick(stick) || glm::length(stick) <= Axis2DPressureThreshold) return false;
  // The toolkit keeps the value within 0 to 1.
  view->SetVerticalNormalizedPosition(view->VerticalNormalizedPosition() + stick.y * GetWorld().GetTime().DeltaTime());
  return true;
}
