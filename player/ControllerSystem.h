// The player's two hands as game actions, on the rig, for the whole run: a grip brings the racket
// into that hand (and takes it over from the other), the stick of a gripping hand turns the
// racket in 45 degree steps (saved as "RacketAngle"), the stick of a free hand aims a teleport,
// the primary button takes the last stroke back, the left menu button opens and closes the menu,
// menu elements give haptic and sound feedback and the stick scrolls the hovered list. It stops
// game time and pauses the level whenever the headset loses focus or is taken off or the system
// pauses the application, and resumes when all is well again. It also carries out the racket's
// side of ball events (haptics on impact, the hitting body, transparency), requested teleports
// and the equipping of rackets.
//
// Frame phases: input is read in the frame update (the XR layer moved the hands at the start of
// the frame); losing focus is noticed in the physics step (steps stop with game time), regaining
// it in the frame update.
#pragma once

#include <vector>

#include "core/Messaging/Messenger.h"
#include "engine/base/Math.h"
#include "engine/scene/Component.h"
#include "engine/scene/CopyPool.h"
#include "engine/scene/Reflect.h"
#include "engine/ui/PointerEventTrigger.h"

namespace engine {
class LocomotionProvider;
class LocomotionSystem;
class MeshRenderer;
class ScrollView;
struct PointerEventData;
class XRController;
class XRRayInteractor;
class XRRig;
enum class XRNode : int32_t;
}  // namespace engine
namespace Messaging::Messages {
class ChangeEquipmentMessage;
class RacketGhostChangeMessage;
class RacketHitMessage;
class RacketTransparentMessage;
class TeleportRequestMessage;
}  // namespace Messaging::Messages
class Racket;

class ControllerSystem : public engine::Component, public engine::EventTriggerListener {
  CROQUET_COMPONENT(ControllerSystem, "ControllerSystem")
 public:
  enum class eHandType : int32_t { None = 0, Left = 1, Right = 2, LeftTeleport = 3, RightTeleport = 4, LeftUI = 5, RightUI = 6 };

  ControllerSystem();
  ~ControllerSystem() override;

  engine::Ref<engine::XRRig> Rig;
  /// The teleport provider whose start and end events turn the rig and announce teleports.
  engine::Ref<engine::LocomotionProvider> Locomotion;
  /// Menu elements that give hover and click feedback (made later: AddEventTriggerListener).
  std::vector<engine::Ref<engine::PointerEventTrigger>> EventTriggers;
  engine::Ref<engine::XRController> LeftController;
  engine::Ref<engine::XRController> RightController;
  /// Teleport rays, shown only while that hand aims.
  engine::Ref<engine::XRController> LeftTeleportController;
  engine::Ref<engine::XRController> RightTeleportController;
  /// Turned to show the orientation the player will have after the teleport.
  engine::ObjectRef LeftTeleportTargetOrientationReticle;
  engine::ObjectRef RightTeleportTargetOrientationReticle;
  /// Stick deflection (0..1) at which a stick counts as pushed.
  float Axis2DPressureThreshold = 0.2f;
  /// Menu rays, shown only while a menu panel is shown.
  engine::Ref<engine::XRController> LeftUIController;
  engine::Ref<engine::XRController> RightUIController;

  /// Degrees; the saved racket angle ("RacketAngle", 0 when none is stored).
  float racketAngle() const;
  /// Normalises by one turn at most (above 360 loses 360, below 0 gains 360; 360 stays), stores
  /// and flushes the store at once.
  void SetRacketAngle(float degrees);

  /// Pointer enter, exit and down on `trigger` give hover and click feedback from now on.
  void AddEventTriggerListener(engine::PointerEventTrigger& trigger) override;
  /// What the authoring tool does when the component is validated: every pointer event trigger
  /// of the live scene, inactive ones included, ordered by the name of its object.
  void FillEventTriggersFromScene();

  void OnRacketHitMessage(Messaging::Messages::RacketHitMessage& message);
  void OnTeleportRequestMessage(Messaging::Messages::TeleportRequestMessage& message);
  void OnRacketGhostChangeMessage(Messaging::Messages::RacketGhostChangeMessage& message);
  void OnChangeEquipmentMessage(Messaging::Messages::ChangeEquipmentMessage& message);
  void OnRacketTransparentMessage(Messaging::Messages::RacketTransparentMessage& message);
  void SetRacketTransparent(bool value);
  /// The racket leaves play as on a release: it waits, inactive, to be taken again.
  void PutRacketAway();
  /// A racket of the equipped kind made ahead, while loading, for the first grip.
  void ReserveRacket();
  /// The racket kept for the next grip made anew from its template (one in hand is put away
  /// first): a course played after others then begins with the very racket its replay has
  /// (core/CourseRecorder.h), not one that kept the last bits of earlier play.
  void ReserveFreshRacket();

  // Read access for tests and the bot.
  Racket* RacketInstance() const;
  Racket* RacketTemplate() const;
  eHandType CurrentTeleportHandType() const { return currentTeleportHandType; }
  float RotationAngle() const { return rotationAngle; }
  bool CroquetPaused() const { return croquetPaused; }
  engine::ScrollView* HoveredScrollView() const;

  void Reflect(engine::FieldVisitor& v) override;

 protected:
  void OnCreate() override;
  void OnStart() override;
  void OnUpdate() override;
  void OnPhysicsStep() override;
  void OnDestroy() override;

 private:
  void SpawnRacketOnGrip(const engine::Ref<engine::XRController>& controller, eHandType hand, bool& gripPressed);
  void HandleRacketRotation(const engine::Ref<engine::XRController>& controller);
  bool CheckTeleport(const engine::Ref<engine::XRController>& controller, const engine::ObjectRef& reticle, eHandType hand);
  bool HandleScrollView(const engine::Ref<engine::XRController>& controller, const engine::Ref<engine::ScrollView>& scrollView);
  void HandleMenuButton();
  void HandleButton(const engine::Ref<engine::XRController>& controller, bool& pressedBefore);
  void RevertLastHit();
  void PauseCroquet();
  void ResumeCroquet();
  bool HeadsetConditionsMet() const;
  void OnDeviceConnected(engine::XRNode node);
  void OnDeviceDisconnected(engine::XRNode node);
  void OnApplicationPause(bool paused);
  void OnPanelChange();
  void OnLocomotionStart(engine::LocomotionSystem& system);
  void OnLocomotionEnd(engine::LocomotionSystem& system);
  void OnUIHoverEnter(engine::PointerEventTrigger& trigger, const engine::PointerEventData& data);
  void OnUIHoverExit(engine::PointerEventTrigger& trigger);
  void OnUIClick(const engine::PointerEventData& data);
  engine::XRController* ControllerOfPointerEvent(const engine::PointerEventData& data) const;
  engine::ScrollView* FindScrollView(engine::SceneObject& trigger) const;
  bool DeviceValid(engine::XRNode node) const;
  void Unregister();

  engine::Ref<engine::XRRayInteractor> LeftUIRayInteractor;
  engine::Ref<engine::XRRayInteractor> RightUIRayInteractor;
  engine::Ref<Racket> racketTemplate;
  engine::Ref<Racket> racketInstance;
  bool leftRacketGripPressed = false;
  bool rightRacketGripPressed = false;
  bool leftPrimaryButtonPressed = false;
  bool rightPrimaryButtonPressed = false;
  engine::Ref<engine::ScrollView> hoveredScrollView;
  eHandType currentTeleportHandType = eHandType::None;
  float rotationAngle = 0.0f;
  Messaging::Messenger messenger{this};
  bool croquetPaused = false;
  bool pauseMenuButton = false;
  bool rotated = false;

  // Event registrations, undone when destroyed.
  int deviceConnectedToken = 0;
  int deviceDisconnectedToken = 0;
  int applicationPauseToken = 0;
  int locomotionStartToken = 0;
  int locomotionEndToken = 0;
  int panelChangeToken = 0;
  engine::Ref<engine::LocomotionProvider> registeredProvider;
  std::vector<engine::MeshRenderer*> renderers;  // scratch for SetRacketTransparent
  // The racket let go of waits here, inactive, for the next grip: making one anew at every grip
  // copies its objects, bodies, shapes and material instances.
  engine::CopyPool racketCopies{1};
  const Racket* racketInstanceTemplate = nullptr;  // what racketInstance is a copy of
  bool warnedNoTemplate = false;
};

CROQUET_ENUM(ControllerSystem::eHandType, "None", "Left", "Right", "LeftTeleport", "RightTeleport", "LeftUI", "RightUI");
