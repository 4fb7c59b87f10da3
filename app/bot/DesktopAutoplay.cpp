/*
 * Plays the named courses with keyboard and mouse: Think sets keys, mouse button and cursor in
 * WindowInput, and `headset` then reads the frame once that input is complete. A click under way
 * goes first, then a shown panel, then the stroke, and Escape is tapped when there is nothing else
 * to do. A stroke runs through Wait, LineUp, Aim, Pull and Roll, one step at a time over many
 * frames, with `since` marking when the present step began. Steps that wait on the game have a
 * time limit where waiting could go on for ever, and passing it gives the run up.
 */
#include "app/bot/DesktopAutoplay.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/bot/FlatVectors.h"
#include "core/GameManager.h"
#include "core/Level.h"
#include "core/LevelResult.h"
#include "course/Level_Path.h"
#include "engine/base/Log.h"
#include "engine/physics/Rigidbody.h"
#include "engine/physics/SphereCollider.h"
#include "engine/render/Camera.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/UIInputModule.h"
#include "engine/xr/DesktopSwing.h"
#include "engine/xr/XRController.h"
#include "engine/xr/XRRayInteractor.h"
#include "menus/Panel.h"
#include "menus/UIHandler.h"
#include "menus/panels/LevelCompleted.h"
#include "menus/panels/Levels.h"
#include "menus/panels/Tutorial.h"
#include "player/Ball.h"
#include "player/ControllerSystem.h"

using engine::Vec2;
using engine::Vec3;
using engine::WindowInput;

namespace bot {
namespace {

// Both limits count within one course; BeginCourse sets the counters back to zero.
constexpr int kMaxStrokes = 60;
constexpr int kMaxTakeBacks = 3;

// The arguments are doubles, so a format must use floating-point conversions even for counts, as
// %.0f does for the strokes.
void Say(const char* format, double a = 0, double b = 0, double c = 0, double d = 0, double e = 0) {
  char text[256];
  std::snprintf(text, sizeof text, format, a, b, c, d, e);
  engine::Log::Info(text);
}

}  // namespace

DesktopAutoplay::DesktopAutoplay(CourseList list, std::string displayName, ReportSink sink)
    : headset(std::move(displayName)), report(std::move(sink)), courses(std::move(list)) {}

// Ends the run but not the frame: the caller must still return. ReadFrame goes on feeding the
// headset afterwards, while Think leaves at once.
void DesktopAutoplay::GiveUp(std::string reason) {
  engine::Log::Error("autoplay: " + reason);
  gaveUp = true;
  finished = true;
}

void DesktopAutoplay::ReadFrame(engine::World& world, engine::XRFrameInput& frame) {
  WindowInput* in = world.Get<WindowInput>();
  if (!in) in = &world.Emplace<WindowInput>();
  in->External = true;  // the bot's hands on the keys, not the window's
  now = world.GetTime().RealtimeSinceStartup();
  in->BeginFrame();
  // ToScreen computes pixels for this fixed size, so the input must report the same one.
  if (in->FramebufferWidth != kWidth || in->FramebufferHeight != kHeight) {
    in->FramebufferWidth = kWidth;
    in->FramebufferHeight = kHeight;
  }
  // A tapped key is down for one frame: Tap presses it, and the next frame lets it go here before
  // Think can press another.
  if (tapped >= 0) {
    in->SetKey(tapped, false);
    tapped = -1;
  }
  Think(world, *in);
  // Comes after Think, so that a cursor move counts in the same frame. An unchanged position is
  // not sent again unless the input knows none yet.
  if (!in->CursorKnown() || in->CursorPosition != cursor) in->SetCursorPosition(cursor);
  in->EndFrame();
  headset.ReadFrame(world, frame);
}

// Only one key is remembered for release, so at most one may be tapped per frame.
void DesktopAutoplay::Tap(WindowInput& in, int key) {
  in.SetKey(key, true);
  tapped = key;
}

void DesktopAutoplay::Think(engine::World& world, WindowInput& in) {
  if (finished) return;
  GameManager* gm = GameManager::Instance(world);
  if (!gm) return;  // the loading scene
  if (!bound) {
    // Set first, so that a list that cannot be resolved is not tried again.
    bound = true;
    buttons = FindMenuButtons(world);
    auto resolved = courses.Resolve(static_cast<int>(gm->Levels.size()));
    if (!resolved) return GiveUp(resolved.ErrorMessage());
    wanted = std::move(resolved.Value());
    if (buttons.empty()) return GiveUp("the scene has no menu buttons");
  }
  // Let the start-up routines (the XR start-up, the fade) run first.
  if (++framesSinceBound < 45) return;
  // Must come before HandlePanels, which would otherwise start a new click each frame while the
  // panel is shown.
  if (click.button) return StepClick(world, in);
  // A pause after a click gives the game time to change panels before the next one is read.
  if (now < quietUntil) return;
  if (HandlePanels(world, in, *gm)) return;
  Level::Level* level = gm->CurrentLevel();
  if (level && level->State == Level::LevelState::Running) return Play(world, in, *gm, *level);
  // Nothing shown and nothing played: the menu key, as a player would.
  if (now - menuOpenedAt > 1.5) {
    Tap(in, engine::Keys::Escape);
    menuOpenedAt = now;
  }
}

// ---- menus ----

bool DesktopAutoplay::ToScreen(engine::World& world, Vec3 p, Vec2& pixel) const {
  engine::Camera* camera = engine::Camera::Main(world);
  if (!camera) return false;
  const engine::SceneObject& eye = camera->Object();
  // Turns the point into the eye's own space, where z is the distance ahead. Points behind the eye
  // or almost at it have no usable pixel, and `pixel` is then left alone.
  const Vec3 local = glm::inverse(eye.Rotation()) * (p - eye.Position());
  if (local.z <= 0.01f) return false;
  // `t` is half the view's height at distance 1. With a field of view of 90 degrees t is 1, so a
  // point 1 up and 2 ahead has y = 0.5 and lands a quarter of the way down the picture; pixel rows
  // count downwards, hence 1 - y.
  const float t = std::tan(camera->FieldOfView * 0.5f * engine::kDegToRad);
  const float aspect = static_cast<float>(kWidth) / static_cast<float>(kHeight);
  const float x = local.x / (local.z * t * aspect), y = local.y / (local.z * t);
  pixel = Vec2((x + 1.0f) * 0.5f * kWidth, (1.0f - y) * 0.5f * kHeight);
  return true;
}

void DesktopAutoplay::StepClick(engine::World& world, WindowInput& in) {
  engine::Button* button = click.button.Get();
  // The button can vanish or be hidden in mid-click. The mouse button is let go so that it does
  // not stay down for whatever comes next.
  if (!button || !button->Object().ActiveInHierarchy()) {
    in.SetMouseButton(0, false);
    click = {};
    quietUntil = now + 0.1;
    return;
  }
  // Counts the frames of the present phase: 0 points at the button, 1 holds the mouse button down,
  // 2 lets the game settle. Each change of phase starts it again from 0.
  ++click.frames;
  if (click.phase == 0) {
    auto* canvas = button->Object().GetComponentInParent<engine::Canvas>();
    auto* rect = button->GetComponent<engine::RectTransform>();
    if (!canvas || !rect) return GiveUp("the button " + button->Object().Path() + " is not on a canvas");
    canvas->Layout();
    const Vec3 target = canvas->CanvasToWorldPoint(rect->Rect().Center());
    // The cursor onto the button, then by what the pointer's ray shows: the ray leaves from the
    // hand, a little off the eye's line.
    ControllerSystem* controllers = world.FindComponent<ControllerSystem>();
    engine::XRController* ui = controllers ? controllers->RightUIController.Get() : nullptr;
    engine::XRRayInteractor* ray = ui ? ui->GetComponent<engine::XRRayInteractor>() : nullptr;
    Vec2 want, seen;
    Vec3 hit;
    if (ToScreen(world, target, want)) {
      // The first frame puts the cursor straight on the button. Later ones correct it by 0.8 of
      // the error seen at the ray's hit: 20 pixels short moves it by 16, which closes in without
      // overshooting when the hit follows the cursor one for one.
      if (ray && ray->TryGetCurrentHitPosition(hit) && ToScreen(world, hit, seen) && click.frames > 1)
        cursor += (want - seen) * 0.8f;
      else cursor = want;
    }
    engine::SceneObject* hovered = ray ? engine::UIInputModule::For(world).HoveredBy(*ray) : nullptr;
    // The ray may meet something inside the button, such as its label, and that counts as well.
    const bool over = hovered && (hovered == &button->Object() || hovered->IsDescendantOf(button->Object()));
    if (over && click.frames >= 3) {
      in.SetMouseButton(0, true);
      click.phase = 1;
      click.frames = 0;
    } else if (click.frames > 120) {
      GiveUp("the mouse cannot point at the button " + button->Object().Path());
    }
  } else if (click.phase == 1) {
    // The press stays down over two frames before it is let go.
    if (click.frames >= 2) {
      in.SetMouseButton(0, false);
      click.phase = 2;
      click.frames = 0;
    }
  } else if (click.frames >= 3) {
    click = {};
    quietUntil = now + 0.15;
  }
}

bool DesktopAutoplay::HandlePanels(engine::World& world, WindowInput& in, GameManager& gm) {
  UI::UIHandler* ui = UI::UIHandler::Instance(world);
  UI::Panel* panel = ui ? ui->GetActivePanel() : nullptr;
  // The mark that stops a result from being reported twice is cleared only once no panel is shown.
  if (!panel || !panel->Object().ActiveInHierarchy()) {
    reportedThisShowing = false;
    return false;
  }
  // A page over the course: let go of everything; the stroke is planned afresh afterwards.
  in.SetKey(engine::Keys::Space, false);
  // The mouse button is held for a stroke only in Pull. Roll is kept below, because that swing is
  // already made and its hits are still to be counted when play on the course resumes.
  if (stroke == Stroke::Pull) in.SetMouseButton(0, false);
  if (stroke != Stroke::Roll) stroke = Stroke::Wait;
  readySince = -1.0;

  const std::string& id = panel->ID;
  engine::Button* button = nullptr;
  if (id == "MainMenu") {
    button = FindButton(buttons, id, "GoToLevels");
  } else if (id == "Levels") {
    if (next >= wanted.size()) {
      finished = true;
      Say("autoplay: every named course is finished at the desk (%.0f strokes)", strokesPlayed);
      return true;
    }
    const int want = wanted[next] - 1;
    // The list counts from 1, indices from 0. With course 3 due, `want` is 2; while the tutorial
    // is not passed `chosen` is 0 instead, and the button pressed is Level01_Clicked.
    chosen = want > 0 && !gm.TutorialPassed() ? 0 : want;
    auto* levels = dynamic_cast<UI::Panels::Levels*>(panel);
    if (!levels || !levels->Level_IsAvailable(chosen)) {
      GiveUp("course " + std::to_string(chosen + 1) + " is locked (the desktop bot does not replay courses for stars)");
      return true;
    }
    char name[32];
    std::snprintf(name, sizeof name, "Level%02d_Clicked", chosen + 1);
    button = FindButton(buttons, id, name);
  } else if (id == "Level") {
    // Starts only the course that was chosen; on another course's page it goes back to pick again.
    button = FindButton(buttons, id, gm.CurrentLevelIndex() == chosen ? "StartLevel" : "GoBack");
  } else if (id == "Tutorial") {
    auto* tutorial = dynamic_cast<UI::Panels::Tutorial*>(panel);
    if (tutorial && tutorial->GetActivePart() == UI::Panels::Tutorial::Part::Finish && !reportedThisShowing) {
      reportedThisShowing = true;
      report(TutorialLine(gm));
      // Moves the list on only when the tutorial was due. Played just to get to a later course, it
      // is reported but leaves `next` alone.
      if (next < wanted.size() && wanted[next] == 1) ++next;
    }
    button = FindButton(buttons, id, "OK");
  } else if (id == "LevelCompleted") {
    auto* completed = dynamic_cast<UI::Panels::LevelCompleted*>(panel);
    engine::SceneObject* proceed = completed ? completed->Continue_Button.Get() : nullptr;
    // Returning true without a click keeps the frame for the panel, so no stroke or menu key comes
    // in between.
    if (proceed && !proceed->ActiveInHierarchy()) return true;  // still counting up
    if (completed && !reportedThisShowing) {
      reportedThisShowing = true;
      report(CourseLine(gm, chosen, completed->Result));
      // Checked after the report, so a lost course still gets its line before the run ends.
      if (completed->Result.Lost) {
        GiveUp("course " + std::to_string(chosen + 1) + " was lost");
        return true;
      }
      if (next < wanted.size() && wanted[next] - 1 == chosen) ++next;
    }
    button = FindButton(buttons, id, "GoToLevels");
  } else if (id == "LevelPaused") {
    button = FindButton(buttons, id, "Resume");
  } else {
    button = FindButton(buttons, id, "GoBack");
  }
  if (!button) {
    GiveUp("the " + id + " panel has no button the desktop bot knows how to use");
    return true;
  }
  // The click starts in phase 0 at frame 0. StepClick looks the button up through the reference
  // every frame rather than keeping a pointer.
  click = {engine::Ref<engine::Button>(button), 0, 0};
  return true;
}

// ---- playing ----

void DesktopAutoplay::BeginCourse(engine::World& world, Level::Level& level) {
  // Starts the per-course state over. `power` is left as it is, so what it learned about distances
  // carries over to the next course.
  levelSeen = &level;
  strokesOfCourse = 0;
  takeBacks = 0;
  stroke = Stroke::Wait;
  readySince = -1.0;
  const Level::Level_Path* path = level.LevelPath.Get();
  if (!path || !map.Read(*path)) return GiveUp("course " + level.ID + " has no path of start stick, hoops and end stick");
  map.ReadPads(level.Object());
  // Made anew for each course, after the map has been read for it.
  planner.emplace(world, map);
}

void DesktopAutoplay::Play(engine::World& world, WindowInput& in, GameManager&, Level::Level& level) {
  if (levelSeen.Get() != &level) BeginCourse(world, level);
  // BeginCourse may just have given up, and then there may be no planner to use.
  if (finished) return;
  engine::DesktopSwing* swing = world.Get<engine::DesktopSwing>();
  Level::Ball* ball = level.SpawnedBall();
  engine::Rigidbody* body = ball ? ball->Rigidbody.Get() : nullptr;
  const Level::Level_Path* path = level.LevelPath.Get();
  if (!swing || !body || !path) return;
  const Vec3 at = body->Position();

  switch (stroke) {
    case Stroke::Wait: {
      if (!swing->BallReady) {
        readySince = -1.0;
        break;
      }
      if (readySince < 0.0) readySince = now;
      // The ball has to be ready for 0.2 seconds without a break; any frame in which it is not
      // puts readySince back to -1 and the wait starts again.
      if (now - readySince < 0.2) break;
      if (strokesOfCourse >= kMaxStrokes)
        return GiveUp("course " + level.ID + ": no end after " + std::to_string(kMaxStrokes) + " strokes");
      // Off the lawn: the stroke is taken back (two strokes), as a player would.
      if (!planner->OnLawn(at, level.Object()) && level.Hits() > 0 && takeBacks < kMaxTakeBacks) {
        // Needs at least one hit, since before that there is no stroke to take back. After
        // kMaxTakeBacks the ball is played from where it lies.
        ++takeBacks;
        Tap(in, 'R');
        stroke = Stroke::TakeBack;
        since = now;
        break;
      }
      shot = planner->Plan(map, path->PathIndex(), at, swing->BallRadius);
      // The pull for the hand speed the shot needs: the swing's speed grows in proportion to it.
      const float speed = power.HandSpeed(shot.distance);
      // Turns the speed formula round: a shot needing half of SwingSpeedMax gets half of MaxPull.
      // The lower bound keeps weak shots at 1.5 times MinPull or more, clear of the smallest pull.
      pull = std::clamp(speed * headset.MaxPull / headset.SwingSpeedMax, headset.MinPull * 1.5f, headset.MaxPull);
      in.SetKey(engine::Keys::Space, true);
      stroke = Stroke::LineUp;
      since = now;
      break;
    }
    case Stroke::LineUp:
      if (swing->LinedUp && swing->Aiming) {
        stroke = Stroke::Aim;
        since = now;
      } else if (now - since > 2.0) {
        return GiveUp("course " + level.ID + ": holding Space did not line up behind the ball");
      }
      break;
    case Stroke::Aim: {
      // The mouse turns the aim around the ball: move it by the angle still to go.
      const Vec3 aim = swing->AimDirection;
      // The signed turn about the vertical, between -180 and 180 degrees, so the aim goes the
      // shorter way. From aim (0, 0, 1) to direction (1, 0, 0) the cross product's y is 1 and the
      // dot product 0, which gives +90 and moves the cursor right.
      const float degrees = std::atan2(glm::cross(aim, shot.direction).y, glm::dot(aim, shot.direction)) * engine::kRadToDeg;
      // The minimum of 0.1 seconds keeps a pull from starting in the first moments of aiming, even
      // when the angle already fits.
      if (std::abs(degrees) < 0.02f && now - since > 0.1) {
        in.SetMouseButton(0, true);
        // Holds the cursor's height where the pull begins, not the distance pulled.
        pulledPixels = cursor.y;
        stroke = Stroke::Pull;
        since = now;
      } else if (now - since > 3.0) {
        return GiveUp("course " + level.ID + ": the aim does not follow the mouse");
      } else {
        cursor.x += degrees / headset.AimDegreesPerPixel;
      }
      break;
    }
    case Stroke::Pull: {
      // Back towards the player over a quarter of a second, held a moment, then let go.
      const float share = std::min(1.0f, static_cast<float>((now - since) / 0.25));
      cursor.y = pulledPixels + share * pull / headset.PullPerPixel;
      if (share >= 1.0f && now - since >= 0.35) {
        in.SetMouseButton(0, false);
        in.SetKey(engine::Keys::Space, false);
        // Kept at the moment of release: Roll tells a hit by the changed count, and measures the
        // roll from this position.
        hitsBefore = level.Hits();
        ballAtStroke = at;
        stroke = Stroke::Roll;
        since = now;
      }
      break;
    }
    case Stroke::Roll: {
      if (level.Hits() == hitsBefore) {
        if (now - since > 3.0) return GiveUp("course " + level.ID + ": the swing missed the ball");
        break;
      }
      if (!swing->BallReady) break;
      // One swing can add more than one hit, so the difference is counted rather than a single
      // stroke.
      const int hits = level.Hits() - hitsBefore;
      strokesOfCourse += hits;
      strokesPlayed += hits;
      const Vec3 moved = Flat(at - ballAtStroke);
      const float rolled = FlatLength(moved);
      // Rounding can push the dot product just past 1, where acos gives no number; the clamp
      // prevents that.
      const float off = std::acos(std::clamp(glm::dot(FlatDirection(moved), shot.direction), -1.0f, 1.0f)) * engine::kRadToDeg;
      // Only a roll within 6 degrees of the planned line teaches the power. A ball turned aside,
      // say by 20 degrees, would give a distance that says little about the pull.
      if (shot.teachesPower && off < 6.0f) power.Learn(shot.distance, rolled);
      char line[200];
      std::snprintf(line, sizeof line,
                    "autoplay: course %s stroke %d at the desk (%s): pulled %.3f m for %.2f m, rolled %.2f m, %.1f deg off",
                    level.ID.c_str(), strokesOfCourse, ShotKindName(shot.kind), static_cast<double>(pull),
                    static_cast<double>(shot.distance), static_cast<double>(rolled), static_cast<double>(off));
      engine::Log::Info(line);
      stroke = Stroke::Wait;
      readySince = -1.0;
      break;
    }
    case Stroke::TakeBack:
      // Half a second for the take-back to happen; Wait then checks the ball's readiness and
      // position afresh.
      if (now - since > 0.5) stroke = Stroke::Wait;
      break;
  }
}

}  // namespace bot
