// The one menu of the game: the registry of panels by ID, which panel is shown (at most one; none
// hides the whole menu), navigation, and the placement of the menu in front of the player:
// standing on the floor ahead of the head, turned to face the player, following smoothly once the
// player has turned far enough away, snapping into place when it opens and around teleports.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/Messaging/Messenger.h"
#include "engine/base/Math.h"
#include "engine/scene/Component.h"
#include "engine/scene/Reflect.h"
#include "menus/Panel.h"

class Equipment;
namespace Messaging::Messages {
class TeleportMessage;
}

namespace UI {

class UIHandler : public engine::Component {
  CROQUET_COMPONENT(UIHandler, "UIHandler")
 public:
  UIHandler();
  ~UIHandler() override;

  /// The world's live menu, or null.
  static UIHandler* Instance(const engine::World& world);

  engine::ObjectRef AttachTransform;
  float DistanceToAttach = 4.0f;
  float DistanceToFloor = 2.0f;
  float RotationOffset = 45.0f;
  float RotationSpeed = 5.0f;
  engine::LayerMask Floor;
  bool ShowDebug = false;
  /// The menu's canvas object: shown only while a panel is shown.
  engine::ObjectRef Canvas;

  Panel* GetActivePanel() const { return activePanel.Get(); }
  /// Direct assignment: leaves every PreviousPanel as it is. The screen changes next frame.
  void SetActivePanel(Panel* panel) { activePanel = panel; }
  bool GamePaused = false;

  // Navigation
  void ShowPanel(Panel* panel, Panel* parent, Panel* fallback = nullptr);
  void ShowPanel(std::string_view id, Panel* parent);
  void ShowPanel(std::string_view id, Panel* parent, std::string_view fallbackId);
  void ShowPanel(Panel* panel, Panel* parent, std::string_view fallbackId);
  Action ShowPanelAction(std::string id, Panel* parent, std::string fallbackId);
  Action ShowPanelAction(Panel* panel, Panel* parent, Panel* fallback);
  void GoBack(Panel* fallback);
  void GoBack(std::string_view fallbackId);
  void GoBack();
  Action GoBackAction(std::string fallbackId);
  Action GoBackAction(Panel* fallback);
  Action GoBackAction();

  /// Raised whenever the shown panel changes, and once at the end of the start routine.
  int SubscribeOnPanelChange(std::function<void()> handler);
  void UnsubscribeOnPanelChange(int token);

  Panel* FindPanel(std::string_view id) const;
  std::vector<Panel*> RegisteredPanels() const;
  /// The equipment items found below the menu, by ID.
  ::Equipment* FindEquipment(std::string_view id) const;

  void Reflect(engine::FieldVisitor& v) override;

  // Exposed for tests of the placement rules.
  bool OutOfView() const;
  void UpdateTargetPosition();
  engine::Vec3 TargetPosition() const { return targetPosition; }
  engine::Quat TargetRotation() const { return targetRotation; }
  bool IsInitialized() const { return initialized; }
  bool IsForcingPlacement() const { return forceUpdate; }

 protected:
  void OnCreate() override;
  void OnStart() override;
  void OnUpdate() override;
  void OnDestroy() override;

 private:
  engine::Routine StartUpRoutine();
  engine::Routine ForceRoutine();
  void RaisePanelChange();
  void OnTeleportMessage(Messaging::Messages::TeleportMessage& message);
  void PlaceAtTarget();
  void UpdateVisibility();
  /// Casts a ray straight down from `origin` against the Floor mask.
  bool ProbeFloor(engine::Vec3 origin, engine::Vec3& hit) const;

  engine::Ref<Panel> activePanel;
  std::vector<std::pair<std::string, engine::Ref<Panel>>> panels;  // registry, in registration order
  std::vector<std::pair<std::string, engine::Ref<::Equipment>>> equipment;
  std::vector<std::pair<int, std::function<void()>>> panelChangeHandlers;
  int nextToken = 1;
  std::optional<std::string> lastPanelID;  // unset differs from every ID, the empty string included
  engine::Vec3 targetPosition{0.0f};
  engine::Quat targetRotation{1.0f, 0.0f, 0.0f, 0.0f};
  bool initialized = false;
  bool forceUpdate = false;
  Messaging::Messenger messenger{this};
};

}  // namespace UI
