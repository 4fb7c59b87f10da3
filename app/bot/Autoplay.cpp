/*
 * Plays through simulated head and hands: each frame Think decides what they do, and ReadFrame
 * then copies their state into the frame. Think does one thing per frame, in a fixed order: a
 * click under way, a shown panel, a stroke on the running course, and opening the menu when none
 * of these applies. The parts share `run`, and once it is finished Think does nothing more.
 */
#include "app/bot/Autoplay.h"

#include "core/GameManager.h"
#include "core/Level.h"
#include "core/LevelState.h"
#include "engine/scene/World.h"
#include "engine/time/Time.h"
#include "engine/xr/XRController.h"
#include "engine/xr/XRRayInteractor.h"
#include "engine/xr/XRRig.h"
#include "player/ControllerSystem.h"

namespace bot {

AutoplayBackend::AutoplayBackend(CourseList courses, std::string name, ReportSink report, int rounds)
    : displayName(std::move(name)),
      chooser(std::move(courses), rounds, run),
      menus(devices, chooser, run, std::move(report)),
      strokes(devices, run) {
  // The callback is set here because `strokes` is built after `menus`. It captures `this`, so the
  // backend must stay at its address.
  menus.CourseReported = [this] { strokes.CourseOver(); };
}

void AutoplayBackend::ReadFrame(engine::World& world, engine::XRFrameInput& frame) {
  devices.BeginFrame(world.GetTime().RealtimeSinceStartup());
  Think(world);
  frame.Devices = devices.State().Devices;
  frame.Headset = devices.State().Headset;
}

void AutoplayBackend::Bind(engine::World& world) {
  // Set before anything can fail, so that binding is tried only once.
  bound = true;
  engine::XRRayInteractor* menuRay = nullptr;
  if (auto* rig = world.FindComponent<engine::XRRig>(true)) devices.SetTrackingSpace(rig->CameraOffset);
  if (auto* c = world.FindComponent<ControllerSystem>(true); c && c->RightUIController)
    menuRay = c->RightUIController->GetComponent<engine::XRRayInteractor>();
  const bool hasButtons = menus.Bind(world, menuRay);
  const bool hasRig = strokes.Bind(world);
  // Resolve has already given the run up with its own reason; going on could report a second one.
  if (GameManager* gm = GameManager::Instance(world); gm && !chooser.Resolve(*gm)) return;
  if (!hasRig || !menuRay) run.GiveUp("the scene has no player rig with hands, menu rays and teleport rays");
  else if (!hasButtons) run.GiveUp("the scene has no menu buttons");
}

void AutoplayBackend::Think(engine::World& world) {
  if (run.Finished) return;
  menus.ReleaseMenuButton();
  GameManager* gm = GameManager::Instance(world);
  if (!gm) return;
  if (!bound) Bind(world);
  if (run.Finished) return;
  // Let the start-up routines (the XR start-up, the fade) run first.
  if (++framesSinceBound < 45) return;
  // A click takes several frames and comes before the panel check, so it is carried through before
  // another answer is chosen.
  if (menus.Clicking()) {
    menus.StepClick(world);
    return;
  }
  if (menus.Waiting()) return;
  if (UI::Panel* panel = menus.ShownPanel(world)) {
    strokes.PutAway();
    menus.Answer(*panel, *gm, strokes.StrokesPlayed());
    return;
  }
  Level::Level* level = gm->CurrentLevel();
  if (level && level->State == Level::LevelState::Running) {
    if (strokes.Play(world, *level) == StrokePlayer::Request::RestartCourse) menus.RestartCourse();
    return;
  }
  // Nothing shown and nothing played: open the menu, as a player would.
  menus.OpenMenu();
}

}  // namespace bot
