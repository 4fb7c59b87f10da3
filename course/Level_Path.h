// The ordered path of a course: the start stick, the goals in playing order, the end stick, with
// exactly one active part at a time. The active part moves only forward.
#pragma once

#include <vector>

#include "engine/base/Event.h"
#include "engine/scene/Component.h"
#include "engine/scene/Reflect.h"

namespace Level {

class Goal;
class PathPart;
class Stick;

class Level_Path : public engine::Component {
  CROQUET_COMPONENT(Level_Path, "Level_Path")
 public:
  engine::Ref<Stick> StartStick;
  engine::Ref<Stick> EndStick;
  /// The goals in playing order.
  std::vector<engine::Ref<Goal>> Goals;
  /// The start stick was passed.
  engine::Event<> OnPathStarted;
  /// A goal was passed.
  engine::Event<> OnPathPartPassed;
  /// The end stick was passed.
  engine::Event<> OnPathFinished;

  /// Makes the part at `index` the only active one: 0 the start stick, 1..G the goals, above G
  /// the end stick.
  void SetPathIndex(int index);
  void StartPath() { SetPathIndex(0); }
  void StopPath();
  /// -1 before the start.
  int PathIndex() const { return pathIndex; }
  PathPart* PartAt(int index) const;

  void Reflect(engine::FieldVisitor& v) override;

 protected:
  void OnStart() override;

 private:
  int pathIndex = -1;
};

}  // namespace Level
