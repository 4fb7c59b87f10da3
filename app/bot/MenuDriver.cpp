/*
 * Turns the panel on show into one button click at a time. Bind collects the buttons first; after
 * that ShownPanel gives the panel, Answer picks its button and StartClick records it, and
 * StepClick carries the press through over several frames before a short quiet time lets the panel
 * change. The course picked on the levels panel is remembered in chosen and becomes playing when
 * its start button is picked; reporting the result sets playing back to -1.
 */
#include "app/bot/MenuDriver.h"

#include <cstdio>

#include "app/bot/CourseChooser.h"
#include "app/bot/Devices.h"
#include "app/bot/FlatVectors.h"
#include "app/bot/Run.h"
#include "core/GameManager.h"
#include "core/LevelResult.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/UIInputModule.h"
#include "engine/xr/XRRayInteractor.h"
#include "menus/Panel.h"
#include "menus/UIHandler.h"
#include "menus/panels/Level.h"
#include "menus/panels/LevelCompleted.h"
#include "menus/panels/Levels.h"
#include "menus/panels/Tutorial.h"

using engine::Vec3;
using engine::XRNode;

namespace bot {
namespace {

// Seconds the menu ray may take to reach a button before the bot gives up on it.
constexpr double kReachTimeout = 1.0;

}  // namespace

MenuDriver::MenuDriver(Devices& d, CourseChooser& c, Run& r, ReportSink sink)
    : devices(d), chooser(c), run(r), report(std::move(sink)) {}

bool MenuDriver::Bind(engine::World& world, engine::XRRayInteractor* menuRay) {
  buttons = FindMenuButtons(world);
  uiRay = menuRay;
  return !buttons.empty();
}

engine::Button* MenuDriver::FindButton(std::string_view panel, std::string_view name) const {
  return bot::FindButton(buttons, panel, name);
}

void MenuDriver::ReleaseMenuButton() {
  // The left menu button is pressed for a few frames at a time.
  engine::XRDeviceState& left = devices.Device(XRNode::LeftHand);
  // OpenMenu and RestartCourse both stamp menuOpenedAt when they press, so the button is held for
  // just over 0.05 s whichever of them pressed it.
  if (left.MenuButton && devices.Now() - menuOpenedAt > 0.05) left.MenuButton = false;
}

bool MenuDriver::Clicking() const { return click.button.Get() != nullptr; }

bool MenuDriver::Waiting() const { return devices.Now() < quietUntil; }

void MenuDriver::OpenMenu() {
  // The stamp starts at -100, so the first call passes even at time zero. The wait keeps a menu
  // that is still opening from getting a second press.
  if (devices.Now() - menuOpenedAt <= 1.5) return;
  devices.Device(XRNode::RightHand).Grip = 0.0f;
  devices.Device(XRNode::LeftHand).MenuButton = true;
  menuOpenedAt = devices.Now();
}

void MenuDriver::RestartCourse() {
  // The wish outlives this call: Answer reads it when the pause panel shows, and clears it there.
  restartWanted = true;
  devices.Device(XRNode::LeftHand).MenuButton = true;
  menuOpenedAt = devices.Now();
}

void MenuDriver::StartClick(engine::Button* button) {
  click.button = button;
  click.phase = 0;
  click.frames = 0;
  click.began = devices.Now();
}

void MenuDriver::PointAt(Vec3 target) {
  const Pose head = devices.WorldPose(XRNode::Head);
  const Vec3 toTarget = target - head.position;
  const float distance = glm::length(toTarget);
  const Vec3 forward = distance > 1e-4f ? toTarget / distance : head.rotation * engine::kForward;
  Pose hand;
  // The hand sits 0.3 m towards the target, 0.12 m to the right and 0.22 m down from the head. Its
  // rotation is then taken from the hand's own position, because a ray along the head's direction
  // would pass beside the target by that offset.
  hand.position = head.position + forward * 0.3f + RightOf(FlatDirection(forward)) * 0.12f - Vec3(0.0f, 0.22f, 0.0f);
  hand.rotation = engine::LookRotation(target - hand.position);
  devices.SetWorldPose(XRNode::RightHand, hand);
}

void MenuDriver::StepClick(engine::World& world) {
  engine::Button* button = click.button.Get();
  engine::XRDeviceState& right = devices.Device(XRNode::RightHand);
  if (!button || !button->Object().ActiveInHierarchy()) {
    // The panel changed under the press: let go and look again.
    right.Trigger = 0.0f;
    click = {};
    quietUntil = devices.Now() + 0.1;
    return;
  }
  ++click.frames;
  // Phase 0 points and waits for the hover, phase 1 holds the trigger, phase 2 waits after letting
  // go. The frame count restarts at each change of phase, so a press lasts until the third step
  // after it began.
  switch (click.phase) {
    case 0: {
      // Point at the middle of the button.
      auto* canvas = button->Object().GetComponentInParent<engine::Canvas>();
      auto* rect = button->GetComponent<engine::RectTransform>();
      if (!canvas || !rect) {
        run.GiveUp("the button " + button->Object().Path() + " is not on a canvas");
        return;
      }
      canvas->Layout();
      PointAt(canvas->CanvasToWorldPoint(rect->Rect().Center()));
      engine::XRRayInteractor* ray = uiRay.Get();
      engine::SceneObject* hovered = ray ? engine::UIInputModule::For(world).HoveredBy(*ray) : nullptr;
      // The ray may hit a child of the button, such as its label, and that counts as the button
      // too.
      const bool over = hovered && (hovered == &button->Object() || hovered->IsDescendantOf(button->Object()));
      // Even a hover seen at once has to wait for the third frame of pointing, since the hand has
      // only just been moved and the hover may stem from where it was before.
      if (over && click.frames >= 3) {
        click.phase = 1;
        click.frames = 0;
        right.Trigger = 1.0f;
      } else if (devices.Now() - click.began > kReachTimeout) {
        run.GiveUp("the menu ray cannot reach the button " + button->Object().Path());
      }
      break;
    }
    case 1:
      if (click.frames >= 3) {
        right.Trigger = 0.0f;
        click.phase = 2;
        click.frames = 0;
      }
      break;
    default:
      if (click.frames >= 3) {
        click = {};
        quietUntil = devices.Now() + 0.15;
      }
      break;
  }
}

UI::Panel* MenuDriver::ShownPanel(engine::World& world) {
  UI::UIHandler* ui = UI::UIHandler::Instance(world);
  UI::Panel* panel = ui ? ui->GetActivePanel() : nullptr;
  if (!panel || !panel->Object().ActiveInHierarchy()) {
    // With no panel on show the mark is cleared, so the next result panel is reported again.
    reportedThisShowing = false;
    return nullptr;
  }
  return panel;
}

void MenuDriver::Answer(UI::Panel& panel, GameManager& gm, int strokesPlayed) {
  const std::string& id = panel.ID;
  engine::Button* button = nullptr;
  if (id == "MainMenu") {
    button = FindButton(id, "GoToLevels");
  } else if (id == "Levels") {
    const int course = chooser.Choose(gm, dynamic_cast<const UI::Panels::Levels*>(UI::Panel::GetByID(gm.GetWorld(), "Levels")),
                                      strokesPlayed);
    if (course < 0) return;
    chosen = course;
    char name[32];
    // Course indices start at 0 and button names at 1: index 0 gives "Level01_Clicked".
    std::snprintf(name, sizeof name, "Level%02d_Clicked", course + 1);
    button = FindButton(id, name);
  } else if (id == "Level") {
    const auto* details = dynamic_cast<const UI::Panels::Level*>(&panel);
    const UI::GhostChoice* ghosts = details ? &details->Ghosts() : nullptr;
    // A ghost is picked only on the panel of the chosen course. While the choice is Off the click
    // goes to NextGhost; once it is neither Off nor Loading, a later call falls through to
    // StartLevel.
    const bool pickGhost = WantsGhost && ghosts && ghosts->OptionCount() > 0 && gm.CurrentLevelIndex() == chosen;
    if (pickGhost && ghosts->GetState() == UI::GhostChoice::State::Loading) return;  // the round is on its way
    if (pickGhost && ghosts->GetState() == UI::GhostChoice::State::Off) {
      button = FindButton(id, "NextGhost");
    } else if (gm.CurrentLevelIndex() == chosen && chosen >= 0) {
      button = FindButton(id, "StartLevel");
      // Set as the click begins, because ReportCourse needs the index when the completed panel
      // shows.
      playing = chosen;
    } else {
      button = FindButton(id, "GoBack");
    }
  } else if (id == "Tutorial") {
    auto* tutorial = dynamic_cast<UI::Panels::Tutorial*>(&panel);
    // The finish page can be answered more than once while it shows, so the mark keeps the pass
    // from being reported twice.
    if (tutorial && tutorial->GetActivePart() == UI::Panels::Tutorial::Part::Finish && !reportedThisShowing) {
      reportedThisShowing = true;
      ReportTutorial(gm);
    }
    button = FindButton(id, "OK");
  } else if (id == "LevelCompleted") {
    auto* completed = dynamic_cast<UI::Panels::LevelCompleted*>(&panel);
    engine::SceneObject* proceed = completed ? completed->Continue_Button.Get() : nullptr;
    if (proceed && !proceed->ActiveInHierarchy()) return;  // still counting up
    if (!reportedThisShowing && completed) {
      reportedThisShowing = true;
      ReportCourse(gm, playing, completed->Result);
      // Reporting runs the CourseReported hook; if the run is finished by then, no further click
      // is started.
      if (run.Finished) return;
    }
    button = FindButton(id, "GoToLevels");
  } else if (id == "LevelPaused") {
    if (restartWanted) button = FindButton(id, "Restart");
    // Cleared even when no Restart button was found; the panel is then left through Resume.
    restartWanted = false;
    if (!button) button = FindButton(id, "Resume");
  } else {
    button = FindButton(id, "GoBack");
  }
  if (!button) {
    run.GiveUp("the " + id + " panel has no button the bot knows how to use");
    return;
  }
  StartClick(button);
}

void MenuDriver::ReportCourse(GameManager& gm, int index, const ::Level::LevelResult& result) {
  report(CourseLine(gm, index, result));
  chooser.CountPlayed(index, result.Lost);
  // Reset before the hook runs, so a hook that asks Playing() already gets -1.
  playing = -1;
  if (CourseReported) CourseReported();
}

void MenuDriver::ReportTutorial(GameManager& gm) {
  report(TutorialLine(gm));
  // The tutorial counts as course index 0, and as not lost.
  chooser.CountPlayed(0, false);
  playing = -1;
  if (CourseReported) CourseReported();
}

}  // namespace bot
