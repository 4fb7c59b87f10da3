// The bot that plays courses (croquet --autoplay): an input backend, so that everything it does
// reaches the game the way a player's headset and hands do. Each frame it reads the game's state
// (which panel is shown, where the ball lies, where the buttons are) and moves its simulated head
// and hands; it never calls the game's operations and never touches the ball. Its parts:
//
//   CourseChooser  which course to play next (the list, the rounds, replays for stars)
//   MenuDriver     the panels: which button to press, and pressing it with the menu ray
//   StrokePlayer   the strokes on a running course: teleport, stance, grip, swing, roll
//   Devices        the head and hands it reports, as poses in the world
//
// It plays the named courses in order, the whole list `rounds` times over (later rounds replay
// courses already won). Every course it finishes is reported as one JSON line.
//
// Steady frames allocate nothing; choosing a course, reading a course and reporting do.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "app/bot/CourseChooser.h"
#include "app/bot/CourseList.h"
#include "app/bot/Devices.h"
#include "app/bot/MenuDriver.h"
#include "app/bot/Run.h"
#include "app/bot/StrokePlayer.h"
#include "engine/xr/XRBackend.h"

namespace bot {

class AutoplayBackend : public engine::XRInputBackend {
 public:
  using ReportSink = std::function<void(const std::string& line)>;

  /// `report` receives one JSON object per line; the list is played `rounds` times (1 or more).
  AutoplayBackend(CourseList courses, std::string displayName, ReportSink report, int rounds = 1);

  std::string_view Name() const override { return "autoplay bot"; }
  std::string DisplayName() const override { return displayName; }
  void ReadFrame(engine::World& world, engine::XRFrameInput& frame) override;
  bool Finished() const override { return run.Finished; }

  /// Every named course was finished in every round (none only lost, none given up).
  bool Succeeded() const { return run.Finished && !run.GaveUp; }
  /// Why it stopped early; empty when it did not.
  const std::string& FailureReason() const { return run.Failure; }
  int CoursesFinished() const { return chooser.CoursesFinished(); }
  int StrokesPlayed() const { return strokes.StrokesPlayed(); }
  /// Log a line for every stroke (aim, power, where the ball came to rest); on by default.
  void SetVerbose(bool verbose) { run.Verbose = verbose; }
  /// On each course's panel, pick the first ghost offered before starting (--ghost).
  void SetPlaysAgainstGhost(bool ghost) { menus.WantsGhost = ghost; }

 private:
  void Bind(engine::World& world);
  void Think(engine::World& world);

  std::string displayName;
  Run run;
  Devices devices;
  CourseChooser chooser;
  MenuDriver menus;
  StrokePlayer strokes;
  bool bound = false;
  int framesSinceBound = 0;
};

}  // namespace bot
