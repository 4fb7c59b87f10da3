// Cuts the round out of the game's input: from the frame before a course is loaded to the frame
// it ends in, the device states of every frame (into a temporary file, as a recording writes
// them: docs/input.md), the clocks where it begins and the ghost's track (the ball's and the
// racket's poses over the course's time). A course restarted begins a new round; one left or
// longer than Round::kMaxSeconds keeps none. The game manager cuts it when the course finishes
// (Cut) and hands it on.
//
// A world system, run after the XR input in each phase. Steady frames make no heap allocation:
// the track is reserved up front and the recording goes through the file's buffer.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Messaging/Messenger.h"
#include "core/Round.h"
#include "engine/scene/Handles.h"
#include "engine/scene/World.h"
#include "engine/xr/XRTypes.h"

class GameManager;
class ControllerSystem;

namespace engine {
class InputRecorder;
class XRRig;
}  // namespace engine
namespace Messaging::Messages {
class LevelTransitionMessage;
}

namespace Level {

class Level;
struct LevelResult;

class CourseRecorder : public engine::System {
 public:
  CourseRecorder(engine::World& world, GameManager& manager);
  ~CourseRecorder() override;
  CourseRecorder(const CourseRecorder&) = delete;
  CourseRecorder& operator=(const CourseRecorder&) = delete;

  /// The round of the course that just finished with `result`, while that course still exists;
  /// none when no round was kept (see above). Ends the recording.
  std::optional<Round> Cut(const LevelResult& result);
  /// Seconds the current course has run since its start, pauses left out: the clock a ghost
  /// keeps step with. 0 before the start.
  float CourseTime() const { return courseTime; }
  bool Recording() const { return recorder != nullptr; }

  void OnFrameBegin(engine::World& world) override;
  void OnPhysicsStep(engine::World& world) override;
  void OnFrameEnd(engine::World& world) override;

 private:
  void OnLevelTransitionMessage(Messaging::Messages::LevelTransitionMessage& message);
  void Begin(Level& level);
  void Stop();
  void Sample();

  engine::World& world;
  GameManager& manager;
  Messaging::Messenger messenger;
  std::unique_ptr<engine::InputRecorder> recorder;
  engine::Ref<Level> level;
  engine::Ref<ControllerSystem> controllers;
  Round header;  // what is known of the round when it begins
  bool started = false;
  float courseTime = 0.0f;
  float nextSample = 0.0f;
  std::vector<RoundSample> track;  // reserved for Round::kMaxSeconds
  int32_t frames = 0;
  double seconds = 0.0;

  // The input of the current frame and of the one before, and the clocks before each: a round
  // begins with the frame before its course was loaded.
  struct Frame {
    engine::XRFrameInput Input;
    double Duration = 0.0;
    double Time = 0.0;  // real time at the frame, as recordings stamp it
    engine::Time::Clock Before;
    engine::Vec3 RigPosition{0.0f};  // before the frame, too
    engine::Quat RigRotation{1.0f, 0.0f, 0.0f, 0.0f};
  };
  Frame frameSlots[2];
  int current = 0;  // frameSlots[current] is this frame, the other one the frame before
  int framesSeen = 0;
  engine::Time::Clock clockAfterLast;
  engine::Vec3 rigAfterLast{0.0f};
  engine::Quat rigRotationAfterLast{1.0f, 0.0f, 0.0f, 0.0f};
  engine::Ref<engine::XRRig> rig;
};

}  // namespace Level
