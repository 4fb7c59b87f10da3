/*
 * Each late update this swaps state with the simulated headset through the world's shared
 * DesktopSwing. First the game's side is written into it: the ball, the racket's head and a first
 * aim checked against obstacles by ray casts. Then the swing's own state (lined up, pulling,
 * swinging) is read back to place the dashes and to set the power meter and the line of help. The
 * drawing steps rely on the ball data written just before them in the same update. When there is
 * no DesktopSwing, everything is hidden instead.
 */
#include "player/DesktopAim.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/GameManager.h"
#include "core/Level.h"
#include "course/Level_Path.h"
#include "course/PathPart.h"
#include "engine/base/Log.h"
#include "engine/physics/BoxCollider.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/Rigidbody.h"
#include "engine/physics/SphereCollider.h"
#include "engine/render/Camera.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"
#include "engine/store/KeyValueStore.h"
#include "engine/xr/DesktopSwing.h"
#include "engine/xr/XRController.h"
#include "menus/UIHandler.h"
#include "player/Ball.h"
#include "player/ControlWords.h"
#include "player/ControllerSystem.h"
#include "player/Racket.h"

using namespace engine;

namespace {
constexpr const char* kAimLineKey = "AimLine";
}

// Without a store the line counts as shown, and so does a store that has no value for the key yet.
bool DesktopAim::AimLineShown(const KeyValueStore* store) { return !store || store->GetInt(kAimLineKey, 1) != 0; }

void DesktopAim::SetAimLineShown(KeyValueStore* store, bool shown) {
  if (!store) return;
  store->SetInt(kAimLineKey, shown ? 1 : 0);
  // A failed flush is only logged; the caller gets no sign of it.
  if (auto r = store->Flush(); !r) Log::Error(r.ErrorMessage());
}

void DesktopAim::Reflect(FieldVisitor& v) {
  Field(v, "Dashes", Dashes);
  Field(v, "DashSpacing", DashSpacing);
  Field(v, "Meter", Meter);
  Field(v, "MeterFill", MeterFill);
  Field(v, "MeterText", MeterText);
  Field(v, "Hint", Hint);
  Field(v, "Overlay", Overlay);
  Field(v, "OverlayHalfHeight", OverlayHalfHeight);
  Field(v, "HeadClearance", HeadClearance);
}

void DesktopAim::OnStart() {
  hintWanted.reserve(256);
  HideAll();
}

// Runs every frame while there is no DesktopSwing, so each object is switched off only if it is
// still on.
void DesktopAim::HideAll() {
  for (const ObjectRef& d : Dashes)
    if (SceneObject* dash = d.Get(); dash && dash->ActiveSelf()) dash->SetActive(false);
  if (SceneObject* meter = Meter.Get(); meter && meter->ActiveSelf()) meter->SetActive(false);
  if (UIText* hint = Hint.Get(); hint && hint->Object().ActiveSelf()) hint->Object().SetActive(false);
}

void DesktopAim::OnLateUpdate() {
  DesktopSwing* swing = GetWorld().Get<DesktopSwing>();
  if (!swing) {
    HideAll();
    return;
  }
  // Must come first: the aim line and the hint read the BallReady, BallCentre and BallRadius it
  // writes.
  Describe(*swing);
  ShowAimLine(*swing);
  ShowMeter(*swing);
  ShowHint(*swing);
  FitOverlay();
}

// A canvas of half height h fills a view of angle f at distance h / tan(f / 2). With 0.35 and 90
// degrees that is 0.35 m; at 60 degrees it is about 0.61 m.
void DesktopAim::FitOverlay() {
  Canvas* overlay = Overlay.Get();
  Camera* camera = Camera::Main(GetWorld());
  if (!overlay || !camera) return;
  // The view narrows onto a menu: the overlay moves out with it to keep filling the view.
  const float distance = OverlayHalfHeight / std::tan(camera->FieldOfView * 0.5f * kDegToRad);
  Vec3 p = overlay->Object().LocalPosition();
  if (p.z != distance) overlay->Object().SetLocalPosition(Vec3(p.x, p.y, distance));
}

void DesktopAim::Describe(DesktopSwing& swing) {
  // Both flags are cleared up front, so a missing ball, a shown menu or a level that is not
  // running leaves them false. The other fields keep their last values and mean something only
  // while their flag is set.
  swing.BallReady = false;
  swing.HasNextTarget = false;
  GameManager* gm = GameManager::Instance(GetWorld());
  ::Level::Level* level = gm ? gm->CurrentLevel() : nullptr;
  ::Level::Ball* ball = level ? level->SpawnedBall() : nullptr;
  Rigidbody* body = ball ? ball->Rigidbody.Get() : nullptr;
  UI::UIHandler* menu = UI::UIHandler::Instance(GetWorld());
  const bool menuShown = menu && menu->GetActivePanel();
  if (body && level->State == ::Level::LevelState::Running && !menuShown) {
    swing.BallCentre = body->Position();
    if (auto* sphere = ball->GetComponent<SphereCollider>()) swing.BallRadius = sphere->WorldRadius(ball->Object().LossyScale());
    // Resting and strikable: the hitting body is on again once the last stroke has ended.
    swing.BallReady = gm->RacketGhostActive() && glm::length(body->Velocity()) < 0.02f;
    if (::Level::Level_Path* path = level->LevelPath.Get()) {
      // A negative path index is taken as the first part.
      const int index = std::max(0, path->PathIndex());
      if (::Level::PathPart* part = path->PartAt(index)) {
        swing.NextTarget = part->Object().Position();
        swing.HasNextTarget = true;
      }
    }
  }
  // The racket's head: the racket's origin is its head's centre (docs/tuning.md).
  ControllerSystem* controllers = GetWorld().FindComponent<ControllerSystem>();
  ::Racket* racket = controllers ? controllers->RacketInstance() : nullptr;
  SceneObject* hand = racket ? racket->ParentTransform() : nullptr;
  swing.RacketInHand[0] = hand && controllers->LeftController && hand == &controllers->LeftController->Object();
  swing.RacketInHand[1] = hand && controllers->RightController && hand == &controllers->RightController->Object();
  // With no racket in hand, HeadInHand and HeadFace keep their earlier values.
  if (hand) {
    const Quat handRotation = hand->Rotation();
    // The world offset from hand to head, turned into the hand's own axes, so it stays the same
    // however the hand is turned.
    swing.HeadInHand = glm::inverse(handRotation) * (racket->Object().Position() - hand->Position());
    Rigidbody* hitting = racket->RigidbodyGhost.Get();
    if (BoxCollider* box = hitting ? hitting->GetComponent<BoxCollider>() : nullptr) {
      // How far the box reaches ahead of the head's centre along the hand's forward axis.
      const Vec3 d = glm::inverse(racket->Object().Rotation()) * (handRotation * kForward);
      const Vec3 half = box->Size * 0.5f;
      // The absolute values pick the box corner farthest along d. With a centred box, half sizes
      // (0.05, 0.04, 0.1) and d = (0.6, 0, 0.8), the reach is 0.03 + 0.08 = 0.11.
      swing.HeadFace = glm::dot(box->Center, d) + std::abs(d.x) * half.x + std::abs(d.y) * half.y + std::abs(d.z) * half.z;
    }
  }
  // Done last because the search needs BallRadius and HeadFace from above.
  if (swing.BallReady && swing.HasNextTarget) swing.NextTarget = ClearFirstAim(swing);
}

// Tries directions around the ball until the space behind it is free for the head. A turned aim
// comes back as a point one metre from the ball, so only its direction counts, not its distance.
Vec3 DesktopAim::ClearFirstAim(const DesktopSwing& swing) const {
  PhysicsWorld* physics = GetWorld().Get<PhysicsWorld>();
  Vec3 toward = swing.NextTarget - swing.BallCentre;
  toward.y = 0.0f;
  // A target straight above or below the ball leaves no horizontal direction, and normalising it
  // would divide by zero.
  if (!physics || glm::length(toward) < 1e-4f) return swing.NextTarget;
  toward = glm::normalize(toward);
  const LayerMask solid = GetWorld().GetLayers().GetMask({"Default", "Course"});
  // Lined up, the head stands behind the ball along the aim, and the pull draws it further back.
  const float reach = swing.BallRadius + 2.0f * swing.HeadFace + HeadClearance;
  const float side = 0.8f * swing.BallRadius;
  auto clear = [&](Vec3 aim) {
    const Vec3 across = glm::cross(kUp, aim);
    // Three parallel rays, through the ball's centre and 0.8 of its radius to either side, run
    // backwards from the aim; one hit is enough to reject it.
    for (float s : {0.0f, side, -side}) {
      RaycastHit hit;
      if (physics->Raycast(swing.BallCentre + across * s, -aim, hit, reach, solid, TriggerQuery::Ignore)) return false;
    }
    return true;
  };
  // Nearest to where the course goes, first to one side and then the other: a ball against a
  // border is played along it or away from it at a slant, never with the head in the board.
  for (float degrees = 0.0f; degrees <= 170.0f; degrees += 5.0f) {
    // The order is 0, +5, -5, +10, -10 and so on up to 170 degrees, so the smallest clear turn
    // wins.
    for (float sign : {1.0f, -1.0f}) {
      const Vec3 aim = AngleAxis(sign * degrees, kUp) * toward;
      if (clear(aim)) return degrees == 0.0f ? swing.NextTarget : swing.BallCentre + aim;
      if (degrees == 0.0f) break;
    }
  }
  // Nothing is clear all round: the course's own direction is kept.
  return swing.NextTarget;
}

void DesktopAim::ShowAimLine(const DesktopSwing& swing) {
  const bool shown = swing.LinedUp && swing.BallReady && !swing.Swinging && AimLineShown(GetWorld().Get<KeyValueStore>());
  float reach = 0.0f;
  PhysicsWorld* physics = GetWorld().Get<PhysicsWorld>();
  const Layers& layers = GetWorld().GetLayers();
  if (shown && physics) {
    // The line stops at the first post, border or obstacle the ball would meet.
    RaycastHit hit;
    const float length = DashSpacing * static_cast<float>(Dashes.size());
    // The ball touches an obstacle when its centre is still one radius away, hence the
    // subtraction. Without physics the reach stays 0 and no dash shows.
    reach = physics->Raycast(swing.BallCentre, swing.AimDirection, hit, length, layers.GetMask({"Default", "Course"}))
                ? hit.Distance - swing.BallRadius
                : length;
  }
  const LayerMask ground = layers.GetMask({"PortableTarget", "Default"});
  for (size_t i = 0; i < Dashes.size(); ++i) {
    SceneObject* dash = Dashes[i].Get();
    if (!dash) continue;
    // The middle of dash i. With radius 0.05 and spacing 0.3 the dashes lie at 0.2, 0.5 and 0.8;
    // an obstacle hit at 0.6 gives a reach of 0.55, so only the first two show.
    const float along = swing.BallRadius + DashSpacing * (static_cast<float>(i) + 0.5f);
    const bool on = shown && along < reach;
    if (dash->ActiveSelf() != on) dash->SetActive(on);
    if (!on) continue;
    Vec3 at = swing.BallCentre + swing.AimDirection * along;
    // The height of the ball's underside, kept if the ray below finds no ground within 0.3 m above
    // or below it.
    at.y -= swing.BallRadius;
    RaycastHit hit;
    if (physics && physics->Raycast(at + Vec3(0.0f, 0.3f, 0.0f), Vec3(0.0f, -1.0f, 0.0f), hit, 0.6f, ground)) at.y = hit.Point.y;
    // Lifted 4 mm so the dash does not flicker against the ground.
    dash->SetPosition(at + Vec3(0.0f, 0.004f, 0.0f));
    dash->SetRotation(LookRotation(swing.AimDirection, kUp));
  }
}

void DesktopAim::ShowMeter(const DesktopSwing& swing) {
  SceneObject* meter = Meter.Get();
  if (!meter) return;
  const bool shown = swing.Pulling || swing.Swinging;
  if (meter->ActiveSelf() != shown) meter->SetActive(shown);
  if (!shown) return;
  const float share = std::clamp(swing.Pull, 0.0f, 1.0f);
  if (RectTransform* fill = MeterFill.Get()) fill->AnchorMax.x = share;
  if (UIText* text = MeterText.Get()) {
    // The same size as meterText, so the copy below always fits. The text is set again only when
    // the rounded percentage changes.
    char buffer[sizeof meterText];
    std::snprintf(buffer, sizeof buffer, "Power %d%%", static_cast<int>(std::lround(share * 100.0f)));
    if (std::strcmp(buffer, meterText) != 0) {
      std::memcpy(meterText, buffer, sizeof buffer);
      text->SetText(meterText);
    }
  }
}

void DesktopAim::ShowHint(const DesktopSwing& swing) {
  UIText* hint = Hint.Get();
  if (!hint) return;
  if (!hint->Object().ActiveSelf()) hint->Object().SetActive(true);
  GameManager* gm = GameManager::Instance(GetWorld());
  UI::UIHandler* menu = UI::UIHandler::Instance(GetWorld());
  ::Level::Level* level = gm ? gm->CurrentLevel() : nullptr;
  // The first case that fits wins, so a shown menu hides the stroke hints, and pulling is tested
  // before BallReady. Each case has its own literal, so comparing pointers is enough to notice a
  // change; hintShown starts null, so the first hint is always set.
  const char* text;
  if (menu && menu->GetActivePanel()) text = "{Point} points, {Press} clicks, {Scroll} scrolls lists.   {Controls}: all controls";
  else if (!level || level->State != ::Level::LevelState::Running) text = "{Menu}: menu.   {Controls}: all controls";
  else if (swing.Pulling) text = "Pull further back for more power, let go to swing; back to the start to cancel";
  else if (swing.Swinging || !swing.BallReady) text = "{Controls}: all controls";
  else if (swing.LinedUp) text = "{Aim} aims (Shift: finely).   Hold {Swing} and pull the mouse back for power";
  else text = "Hold {LineUp} to stand behind your ball.   {Controls}: all controls";
  // Expanding allocates; the hint only changes when the player does something new.
  if (text == hintShown) return;
  hintShown = text;
  hintWanted = ControlWords::Expand(text, ControlWords::Device::Desktop);
  // The expanded text may begin with a key name in lower case; only a plain a to z is raised,
  // other first bytes stay as they are.
  if (!hintWanted.empty() && hintWanted[0] >= 'a' && hintWanted[0] <= 'z')
    hintWanted[0] = static_cast<char>(hintWanted[0] - 'a' + 'A');
  hint->SetText(hintWanted);
}
