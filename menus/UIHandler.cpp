/*
 * Runs the menu as a per-frame comparison of wanted and shown state. Navigation merely stores the
 * wanted panel; the next update compares its ID with the last one recorded, notifies subscribers
 * and switches the panel objects. Placement works likewise: a target is computed from the head and
 * the floor below a point ahead of it, and the menu either jumps there or eases towards it.
 * Updates do nothing until the start routine has placed the menu once.
 */
#include "menus/UIHandler.h"

#include <cmath>

#include "core/Equipment.h"
#include "core/Messaging/Messages.h"
#include "core/SingleInstance.h"
#include "engine/base/Format.h"
#include "engine/base/Log.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/render/Camera.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"
#include "engine/ui/Canvas.h"

using namespace engine;

namespace UI {
UIHandler::UIHandler() = default;
UIHandler::~UIHandler() = default;  // OnDestroy has released the place (it follows OnCreate, which claimed it)

UIHandler* UIHandler::Instance(const engine::World& world) { return SingleInstance<UIHandler>::Get(world); }

void UIHandler::Reflect(FieldVisitor& v) {
  Field(v, "AttachTransform", AttachTransform);
  Field(v, "DistanceToAttach", DistanceToAttach);
  Field(v, "DistanceToFloor", DistanceToFloor);
  Field(v, "RotationOffset", RotationOffset);
  Field(v, "RotationSpeed", RotationSpeed);
  Field(v, "Floor", Floor);
  Field(v, "ShowDebug", ShowDebug);
  Field(v, "Canvas", Canvas);
  Field(v, "ActivePanel", activePanel);
}

void UIHandler::OnCreate() {
  // An object that may not claim the single place builds no registry, and OnStart leaves it idle
  // too.
  if (!SingleInstance<UIHandler>::MayClaim(*this)) return;
  // What an authoring tool fills in when it is left empty: the canvas on this object or below.
  if (!Canvas)
    if (engine::Canvas* c = Object().GetComponentInChildren<engine::Canvas>(true)) Canvas = c->Object().Ref();
  // Registry: every panel below the menu, inactive ones included, in hierarchy order.
  panels.clear();
  std::vector<Panel*> found;
  Object().GetComponentsInChildren<Panel>(found, true);
  for (Panel* p : found) {
    p->SetUIHandler(this);
    if (!p->ID.empty()) {
      for (auto& [id, existing] : panels) {
        if (id == p->ID && existing.Get() != p) {
          // A second panel with the ID "Shop" is registered as "Shop_", so "Shop" still finds the
          // first in hierarchy order.
          p->ID += "_";
          break;
        }
      }
      panels.emplace_back(p->ID, Ref<Panel>(p));
    }
    // Panels without an ID are switched here as well; UpdateVisibility walks the registry and does
    // not reach them.
    p->Object().SetActive(p == activePanel.Get());
  }
  if (SceneObject* canvas = Canvas.Get()) canvas->SetActive(!panels.empty() && activePanel.Get());

  equipment.clear();
  std::vector<::Equipment*> items;
  Object().GetComponentsInChildren<::Equipment>(items, true);
  for (::Equipment* e : items) {
    // The first item with an ID wins; later duplicates and items without an ID are left out.
    if (e->ID.empty() || FindEquipment(e->ID)) continue;
    equipment.emplace_back(e->ID, Ref<::Equipment>(e));
  }
  SingleInstance<UIHandler>::Claim(*this);
}

void UIHandler::OnStart() {
  if (!SingleInstance<UIHandler>::Holds(*this)) return;
  // The authoring default of the head: the scene's main camera (a template cannot name it).
  if (!AttachTransform)
    if (Camera* main = Camera::Main(GetWorld())) AttachTransform = main->Object().Ref();
  StartRoutine(StartUpRoutine());
  messenger.Subscribe<Messaging::Messages::TeleportMessage>(this, &UIHandler::OnTeleportMessage);
}

void UIHandler::OnDestroy() {
  messenger.Dispose();
  // A destroyed menu reads as none rather than leaving a dangling instance behind.
  SingleInstance<UIHandler>::Release(*this);
}

Routine UIHandler::StartUpRoutine() {
  co_await WaitForSeconds(0.5f);
  UpdateTargetPosition();
  PlaceAtTarget();
  // Recorded before the event is raised, so the first update does not report the same panel again.
  if (Panel* p = activePanel.Get()) lastPanelID = p->ID;
  RaisePanelChange();
  co_await EndOfFrame();
  initialized = true;
}

Routine UIHandler::ForceRoutine() {
  co_await WaitForSeconds(0.5f);
  co_await EndOfFrame();
  // Ends the forced placement half a second and a frame's end after it was requested.
  forceUpdate = false;
}

void UIHandler::OnTeleportMessage(Messaging::Messages::TeleportMessage& message) {
  // Any teleport message starts forced placement, but the End message is what schedules its
  // release.
  forceUpdate = true;
  if (message.Type == Messaging::Messages::TeleportMessage::eType::End) StartRoutine(ForceRoutine());
}

void UIHandler::RaisePanelChange() {
  // Handlers may subscribe or unsubscribe while this runs: newcomers wait for the next change, and
  // each call uses a copy.
  size_t n = panelChangeHandlers.size();
  for (size_t i = 0; i < n && i < panelChangeHandlers.size(); ++i) {
    auto handler = panelChangeHandlers[i].second;
    handler();
  }
}

int UIHandler::SubscribeOnPanelChange(std::function<void()> handler) {
  int token = nextToken++;
  panelChangeHandlers.emplace_back(token, std::move(handler));
  return token;
}

void UIHandler::UnsubscribeOnPanelChange(int token) {
  std::erase_if(panelChangeHandlers, [token](const auto& h) { return h.first == token; });
}

Panel* UIHandler::FindPanel(std::string_view id) const {
  if (id.empty()) return nullptr;
  // Compares with the key stored at registration, so changing a panel's ID later does not change
  // how it is found.
  for (auto& [key, p] : panels)
    if (key == id) return p.Get();
  return nullptr;
}

std::vector<Panel*> UIHandler::RegisteredPanels() const {
  std::vector<Panel*> out;
  for (auto& [key, p] : panels)
    if (Panel* panel = p.Get()) out.push_back(panel);
  return out;
}

::Equipment* UIHandler::FindEquipment(std::string_view id) const {
  for (auto& [key, e] : equipment)
    if (key == id) return e.Get();
  return nullptr;
}

// ---- navigation ----

void UIHandler::ShowPanel(Panel* panel, Panel* parent, Panel* fallback) {
  if (panel) {
    // A null parent is stored too, and GoBack from this panel then uses its fallback.
    panel->PreviousPanel = parent;
    activePanel = panel;
  } else {
    // The fallback keeps its own PreviousPanel; a null fallback hides the menu.
    activePanel = fallback;
  }
}

void UIHandler::ShowPanel(std::string_view id, Panel* parent) { ShowPanel(FindPanel(id), parent, static_cast<Panel*>(nullptr)); }

void UIHandler::ShowPanel(std::string_view id, Panel* parent, std::string_view fallbackId) {
  ShowPanel(FindPanel(id), parent, FindPanel(fallbackId));
}

void UIHandler::ShowPanel(Panel* panel, Panel* parent, std::string_view fallbackId) {
  ShowPanel(panel, parent, FindPanel(fallbackId));
}

Action UIHandler::ShowPanelAction(std::string id, Panel* parent, std::string fallbackId) {
  Ref<UIHandler> self(this);
  Ref<Panel> parentRef(parent);
  // The IDs are looked up when the action runs, and the weak references make it do nothing once
  // the menu is gone.
  return [self, parentRef, id = std::move(id), fallbackId = std::move(fallbackId)] {
    if (UIHandler* menu = self.Get()) menu->ShowPanel(id, parentRef.Get(), fallbackId);
  };
}

Action UIHandler::ShowPanelAction(Panel* panel, Panel* parent, Panel* fallback) {
  Ref<UIHandler> self(this);
  Ref<Panel> p(panel), par(parent), fb(fallback);
  return [self, p, par, fb] {
    if (UIHandler* menu = self.Get()) menu->ShowPanel(p.Get(), par.Get(), fb.Get());
  };
}

void UIHandler::GoBack(Panel* fallback) {
  Panel* shown = activePanel.Get();
  // The panel returned to keeps its own PreviousPanel, so repeated calls walk back along the
  // chain.
  if (shown && shown->PreviousPanel.Get()) activePanel = shown->PreviousPanel.Get();
  else activePanel = fallback;
}

void UIHandler::GoBack(std::string_view fallbackId) { GoBack(FindPanel(fallbackId)); }
void UIHandler::GoBack() { GoBack(std::string_view("MainMenu")); }

Action UIHandler::GoBackAction(std::string fallbackId) {
  Ref<UIHandler> self(this);
  return [self, fallbackId = std::move(fallbackId)] {
    if (UIHandler* menu = self.Get()) menu->GoBack(std::string_view(fallbackId));
  };
}

Action UIHandler::GoBackAction(Panel* fallback) {
  Ref<UIHandler> self(this);
  Ref<Panel> fb(fallback);
  return [self, fb] {
    if (UIHandler* menu = self.Get()) menu->GoBack(fb.Get());
  };
}

Action UIHandler::GoBackAction() { return GoBackAction(std::string("MainMenu")); }

// ---- placement ----

bool UIHandler::ProbeFloor(Vec3 origin, Vec3& hit) const {
  PhysicsWorld* physics = GetWorld().Get<PhysicsWorld>();
  if (!physics) return false;
  RaycastHit h;
  // Finds floor at most 50 units below the origin; on a miss `hit` is left untouched.
  if (!physics->Raycast(origin, Vec3(0.0f, -1.0f, 0.0f), h, 50.0f, Floor)) return false;
  hit = h.Point;
  return true;
}

void UIHandler::UpdateTargetPosition() {
  SceneObject* head = AttachTransform.Get();
  // Without a head or while paused the previous target stays in force.
  if (!head || GamePaused) return;
  Quat r = head->Rotation();
  // Only the yaw part, deliberately not normalised: a pitched head gives a shorter heading.
  float y = r.y, w = r.w;
  // This is the forward axis turned by the yaw terms alone. For a quarter turn y and w are both
  // about 0.707, giving (1, 0, 0), so the probe starts DistanceToAttach along x.
  Vec3 heading(2.0f * w * y, 0.0f, 1.0f - 2.0f * y * y);
  Vec3 headPos = head->Position();
  Vec3 probe = headPos + heading * DistanceToAttach;
  Vec3 hit;
  // With no floor under the probe the old target is kept, rather than placing the menu over a gap.
  if (!ProbeFloor(probe, hit)) return;
  targetPosition = hit + Vec3(0.0f, DistanceToFloor, 0.0f);
  // The head is taken at the target's height, so the direction is level and the menu stands
  // upright.
  Vec3 d = targetPosition - Vec3(headPos.x, targetPosition.y, headPos.z);
  // A target directly at the head's x and z has no direction to normalise; the last rotation
  // stays.
  if (glm::length(d) > 1e-6f) targetRotation = LookRotation(glm::normalize(d), kUp);
}

bool UIHandler::OutOfView() const {
  SceneObject* head = AttachTransform.Get();
  if (!head) return false;
  Vec3 toMenu = Object().Position() - head->Position();
  if (glm::length(toMenu) < 1e-6f) return false;
  Quat L = LookRotation(glm::normalize(toMenu), kUp);
  // The direction to the menu as seen from the head, so the yaw below is 0 when the player looks
  // straight at it.
  Quat Q = glm::inverse(head->Rotation()) * L;
  float yaw = std::atan2(2.0f * (Q.x * Q.z + Q.w * Q.y), 1.0f - 2.0f * (Q.x * Q.x + Q.y * Q.y)) * kRadToDeg;
  float a = std::fmod(yaw, 360.0f);
  if (a < 0.0f) a += 360.0f;
  float raw = a;
  // Folds the angle to 0 to 180 so that both sides count alike: a yaw of -60 becomes 300, then 60,
  // which exceeds the default offset of 45.
  if (a > 180.0f) a = 360.0f - a;
  if (ShowDebug) Log::Info("rot: " + FormatFloat(raw) + ", diff: " + FormatFloat(a));
  return a > RotationOffset;
}

void UIHandler::PlaceAtTarget() { Object().SetPositionAndRotation(targetPosition, targetRotation); }

void UIHandler::UpdateVisibility() {
  Panel* shown = activePanel.Get();
  for (auto& [id, ref] : panels) {
    if (Panel* p = ref.Get()) p->Object().SetActive(p == shown);
  }
  if (SceneObject* canvas = Canvas.Get()) canvas->SetActive(!panels.empty() && shown);
}

void UIHandler::OnUpdate() {
  if (!initialized) return;
  Panel* shown = activePanel.Get();
  if (shown && (!lastPanelID || *lastPanelID != shown->ID)) {
    // An empty recorded ID means the menu was hidden, so opening it snaps it into place; switching
    // between panels with IDs does not.
    if (lastPanelID && lastPanelID->empty()) {
      forceUpdate = true;
      StartRoutine(ForceRoutine());
    }
    lastPanelID = shown->ID;
    // If a handler picks another panel, UpdateVisibility shows it this frame and the next update
    // raises the event for it.
    RaisePanelChange();
  } else if (!shown && (!lastPanelID || !lastPanelID->empty())) {
    forceUpdate = true;
    StartRoutine(ForceRoutine());
    // The empty string records that nothing is shown, which keeps this branch from running again
    // every frame.
    lastPanelID = std::string();
    RaisePanelChange();
  }

  if (forceUpdate) {
    UpdateTargetPosition();
    PlaceAtTarget();
  } else {
    // The target moves only while the menu is out of view, so small head turns leave it standing.
    if (OutOfView()) UpdateTargetPosition();
    // The share of the remaining way covered this frame: 0.02 s at speed 5 gives 0.1. The clamp
    // stops a long frame from overshooting the target.
    float t = Clamp01(GetWorld().GetTime().DeltaTime() * RotationSpeed);
    SceneObject& self = Object();
    self.SetPositionAndRotation(SlerpVector(self.Position(), targetPosition, t), Slerp(self.Rotation(), targetRotation, t));
  }
  UpdateVisibility();
}

}  // namespace UI
