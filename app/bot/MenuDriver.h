// The bot in the menus: it answers the panel shown as a player would (the main menu leads to the
// levels, the levels panel to the course the chooser picks, the level panel starts it, the
// tutorial's pages are read on, the completed panel is read and left, the pause panel resumes or
// restarts), one button at a time: it points the right hand's menu ray at the button, waits for
// the ray to hover it, and pulls and lets go of the trigger. Every course played is reported
// from the panel that shows its result. With no panel and no course running it opens the menu
// with the left hand's menu button.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/bot/Report.h"
#include "engine/base/Math.h"
#include "engine/scene/Handles.h"

namespace engine {
class Button;
class World;
class XRRayInteractor;
}  // namespace engine
namespace UI {
class Panel;
}
class GameManager;

namespace bot {

class CourseChooser;
class Devices;
struct Run;

class MenuDriver {
 public:
  using ReportSink = std::function<void(const std::string& line)>;

  MenuDriver(Devices& devices, CourseChooser& chooser, Run& run, ReportSink report);

  /// Finds the menu's buttons and the right hand's menu ray; false (the run given up) without.
  bool Bind(engine::World& world, engine::XRRayInteractor* menuRay);

  /// Lets go of the menu button pressed a few frames ago.
  void ReleaseMenuButton();
  /// A click under way takes the frame.
  bool Clicking() const;
  void StepClick(engine::World& world);
  /// After a click the bot waits a moment for the panel to change.
  bool Waiting() const;
  /// The panel shown, if any (and its showing is new when none was before).
  UI::Panel* ShownPanel(engine::World& world);
  /// Starts the click the shown panel asks for (or waits while it counts up).
  void Answer(UI::Panel& panel, GameManager& gm, int strokesPlayed);
  /// Nothing shown and nothing played: opens the menu (at most every 1.5 s).
  void OpenMenu();
  /// Opens the pause menu to restart the course under way.
  void RestartCourse();

  /// The course being played, picked on the levels panel and started; -1 between courses.
  int Playing() const { return playing; }
  /// Called once a course's result (or the tutorial's pass) has been reported.
  std::function<void()> CourseReported;
  /// On a course's panel, first pick the first ghost it offers (docs/bot.md, --ghost).
  bool WantsGhost = false;

 private:
  struct Click {
    engine::Ref<engine::Button> button;
    int phase = 0;
    int frames = 0;
    double began = 0.0;
  };
  engine::Button* FindButton(std::string_view panel, std::string_view name) const;
  void StartClick(engine::Button* button);
  /// Points the right hand (a little below and in front of the eyes) at a world point.
  void PointAt(engine::Vec3 worldPoint);
  void ReportCourse(GameManager& gm, int index, const ::Level::LevelResult& result);
  void ReportTutorial(GameManager& gm);

  Devices& devices;
  CourseChooser& chooser;
  Run& run;
  ReportSink report;
  std::vector<MenuButton> buttons;
  engine::Ref<engine::XRRayInteractor> uiRay;
  Click click;
  double quietUntil = 0.0;
  double menuOpenedAt = -100.0;
  int chosen = -1;   // the course (index) picked on the levels panel
  int playing = -1;  // the course being played
  bool reportedThisShowing = false;
  bool restartWanted = false;
};

}  // namespace bot
