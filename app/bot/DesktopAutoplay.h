// The bot at the desk (croquet --autoplay COURSES --desktop): it plays with the keyboard and the
// mouse only, as a person at a desktop does. Each frame it reads the game (the panel shown, the
// buttons, the ball, the aim and power the simulated headset reports) and gives key and mouse
// events to the window's input; a simulated headset makes the hands from them, exactly as from
// the window. In the menus it moves the cursor onto a button and clicks; on the lawn it holds
// Space to line up, turns the aim with the mouse, presses the left button, pulls the mouse back
// for the planned power and lets go. Its recording therefore holds key and mouse events only, and
// replays through the simulated headset (docs/input.md).
//
// It plays the named courses in order, the tutorial first while it is not passed; a course still
// locked when its turn comes ends the run (it does not replay courses for stars).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/bot/CourseList.h"
#include "app/bot/Report.h"
#include "app/bot/ShotPlanner.h"
#include "engine/render/WindowInput.h"
#include "engine/xr/SimulatedHeadset.h"
#include "engine/xr/XRBackend.h"

namespace engine {
class Button;
}
class GameManager;
namespace Level {
class Level;
}

namespace bot {

class DesktopAutoplay : public engine::XRInputBackend {
 public:
  using ReportSink = std::function<void(const std::string& line)>;

  DesktopAutoplay(CourseList courses, std::string displayName, ReportSink report);

  std::string_view Name() const override { return "desktop bot"; }
  std::string DisplayName() const override { return headset.DisplayName(); }
  void ReadFrame(engine::World& world, engine::XRFrameInput& frame) override;
  bool Finished() const override { return finished; }
  bool DesktopControls() const override { return true; }

  /// Every named course was finished (none lost, none given up).
  bool Succeeded() const { return finished && !gaveUp; }
  int StrokesPlayed() const { return strokesPlayed; }

  /// The window the bot plays in, in pixels.
  static constexpr int kWidth = 1280, kHeight = 720;

 private:
  enum class Stroke { Wait, LineUp, Aim, Pull, Roll, TakeBack };

  void Think(engine::World& world, engine::WindowInput& in);
  bool HandlePanels(engine::World& world, engine::WindowInput& in, GameManager& gm);
  void StepClick(engine::World& world, engine::WindowInput& in);
  void Play(engine::World& world, engine::WindowInput& in, GameManager& gm, Level::Level& level);
  void BeginCourse(engine::World& world, Level::Level& level);
  /// The window pixel where the world point `p` is seen (the main camera's view).
  bool ToScreen(engine::World& world, engine::Vec3 p, engine::Vec2& pixel) const;
  void Tap(engine::WindowInput& in, int key);
  void GiveUp(std::string reason);

  engine::SimulatedHeadset headset;
  ReportSink report;
  CourseList courses;
  std::vector<int> wanted;  // course numbers from 1, ascending
  size_t next = 0;          // the position in `wanted` of the course to play next
  std::vector<MenuButton> buttons;
  bool bound = false;
  int framesSinceBound = 0;
  double now = 0.0;
  bool finished = false;
  bool gaveUp = false;
  int tapped = -1;  // a key tapped in the frame before: let go now
  engine::Vec2 cursor{kWidth * 0.5f, kHeight * 0.5f};

  // Menus.
  struct Click {
    engine::Ref<engine::Button> button;
    int phase = 0;
    int frames = 0;
  } click;
  double quietUntil = 0.0;
  double menuOpenedAt = -100.0;
  int chosen = -1;
  bool reportedThisShowing = false;

  // The course and the stroke under way.
  engine::Ref<Level::Level> levelSeen;
  CourseMap map;
  std::optional<ShotPlanner> planner;
  PowerModel power;
  Stroke stroke = Stroke::Wait;
  double since = 0.0;
  double readySince = -1.0;
  Shot shot;
  float pull = 0.0f;  // metres the mouse pulls back
  float pulledPixels = 0.0f;
  engine::Vec3 ballAtStroke{0.0f};
  int hitsBefore = 0;
  int strokesOfCourse = 0;
  int strokesPlayed = 0;
  int takeBacks = 0;
};

}  // namespace bot
