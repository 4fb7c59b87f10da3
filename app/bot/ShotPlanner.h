// The bot's judgement: where the next stroke should send the ball and how hard to swing for it.
//
//   CourseMap    the course's path as the bot sees it: the start stick, every hoop with its
//                playing direction, the end stick; read once when a course starts.
//   PowerModel   hand speed for a rolling distance on the lawn, from the tuning table of the
//                standard racket and the wooden ball (docs/tuning.md), scaled by what the last
//                strokes showed.
//   ShotPlanner  one stroke: through the hoop ahead when the ball lies in front of it, else to a
//                point in front of it; at the start stick a glancing touch that turns the ball
//                towards the first hoop; around whatever blocks the straight line.
//
// Everything here only reads the game; the bot's hands carry the shot out. No allocation once a
// course is read.
#pragma once

#include <array>

#include "engine/base/Math.h"
#include "engine/scene/Reflect.h"

namespace engine {
class SceneObject;
class World;
}  // namespace engine
namespace Level {
class Level_Path;
}

namespace bot {

struct CourseMap {
  enum class Kind { StartStick, Hoop, EndStick };
  struct Part {
    Kind kind = Kind::Hoop;
    /// On the ground: a stick's foot, a hoop's centre between its posts.
    engine::Vec3 position{0.0f};
    /// Hoops: the playing direction and its right, both flat and of unit length.
    engine::Vec3 direction{0.0f, 0.0f, 1.0f};
    engine::Vec3 right{1.0f, 0.0f, 0.0f};
    /// Sticks: the radius of the pole.
    float radius = 0.022f;
  };
  static constexpr int kMaxParts = 24;
  std::array<Part, kMaxParts> parts{};
  int count = 0;

  /// A jump pad: a ball rolling over it along `forward` (either way when not one-way) is thrown
  /// over the step or log behind it.
  struct Pad {
    engine::Vec3 centre{0.0f};
    engine::Vec3 forward{0.0f, 0.0f, 1.0f};
    engine::Vec3 right{1.0f, 0.0f, 0.0f};
    float halfLength = 0.1f, halfWidth = 0.5f;
    bool oneWay = true;
  };
  static constexpr int kMaxPads = 16;
  std::array<Pad, kMaxPads> pads{};
  int padCount = 0;

  /// False when the path has no start stick, no end stick or too many hoops.
  bool Read(const Level::Level_Path& path);
  /// The jump pads below the course's root.
  void ReadPads(const engine::SceneObject& course);
  /// Metres along a flat ray from `from` to the first pad it crosses in a direction the pad
  /// throws; negative when it crosses none.
  float PadAlong(engine::Vec3 from, engine::Vec3 direction, float maxDistance) const;
  int HoopCount() const { return count > 2 ? count - 2 : 0; }
};

class PowerModel {
 public:
  /// Metres a ball rolls on flat lawn after a swing at `handSpeed` m/s (learned scale applied).
  float Distance(float handSpeed) const;
  /// The hand speed for `distance` metres, within the bot's range of swings.
  float HandSpeed(float distance) const;
  /// A stroke that was meant to roll `planned` metres rolled `actual`: moves the scale halfway
  /// towards what it showed.
  void Learn(float planned, float actual);
  float Scale() const { return scale; }
  void SetScale(float s) { scale = s; }

  static constexpr float kMinHandSpeed = 0.3f;
  static constexpr float kMaxHandSpeed = 4.0f;

 private:
  float scale = 1.0f;
};

struct Shot {
  enum class Kind { Start, Through, Approach, End, Around, Bank };
  Kind kind = Kind::Approach;
  /// Flat, unit length.
  engine::Vec3 direction{0.0f, 0.0f, 1.0f};
  /// How far the ball should roll.
  float distance = 0.0f;
  /// Where the ball should come to rest, or the part it should reach.
  engine::Vec3 target{0.0f};
  /// Whether the power model may learn from where it rests (a straight roll on open lawn).
  bool teachesPower = false;
  /// Struck with the side of the racket's head (little room behind the ball).
  bool side = false;
};

const char* ShotKindName(Shot::Kind kind);

class ShotPlanner {
 public:
  /// Plans on `map`'s course (its jump pads count as ways over steps and logs).
  ShotPlanner(engine::World& world, const CourseMap& map);

  /// The stroke for the ball resting at `ball` (its centre) while the path's active part is
  /// `pathIndex` (0 the start stick, 1.. the hoops, then the end stick).
  Shot Plan(const CourseMap& map, int pathIndex, engine::Vec3 ball, float ballRadius) const;

  /// How the racket's head meets the ball: its half width across the shot, and the metres it
  /// needs behind the ball's centre to swing in.
  struct Strike {
    float halfWidth = 0.04f;
    float runUp = 0.4f;
  };
  /// The shot itself when the head has room behind the ball to strike with its end (`end`) or,
  /// turned across the shot, with its side (`side`, marked in the shot). For a ball against a
  /// border: off the border at an angle when the way on leads away from it, else the nearest
  /// turned shot with room, along the border if need be. False when no direction has room (a
  /// ball wedged in a corner).
  bool Playable(Shot& shot, engine::Vec3 ball, float ballRadius, const Strike& end, const Strike& side) const;

  /// Metres the ball (or, with `halfWidth`, anything that wide either side of the ball's line)
  /// can travel along `direction` before meeting a post, border or obstacle (`maxDistance` when
  /// nothing is in the way).
  float FreeDistance(engine::Vec3 ball, engine::Vec3 direction, float ballRadius, float maxDistance, float halfWidth = -1.0f) const;

  /// Whether the ground below a point is a lawn of `course` (not its meadow, not the field
  /// around it).
  bool OnLawn(engine::Vec3 at, const engine::SceneObject& course) const;

  /// The lawn's height below a point (the point's own height when there is none).
  float GroundHeight(engine::Vec3 at) const;

 private:
  Shot PlanStart(const CourseMap& map, engine::Vec3 ball, float ballRadius) const;
  Shot PlanHoop(const CourseMap& map, int index, engine::Vec3 ball, float ballRadius) const;
  Shot PlanEnd(const CourseMap& map, engine::Vec3 ball, float ballRadius) const;
  /// The straight shot to `target` or, where something other than the target (within `slack`
  /// of it) blocks it, the turned one that gets closest.
  Shot Towards(engine::Vec3 ball, engine::Vec3 target, float ballRadius, Shot::Kind kind, float slack = 0.02f) const;
  /// Where the ball should head after the hoop at `index`: the next hoop's approach or the end stick.
  engine::Vec3 NextWaypoint(const CourseMap& map, int index) const;

  engine::World& world;
  const CourseMap& map;
  engine::LayerMask obstacles;
  engine::LayerMask ground;
};

/// A point `metres` in front of a hoop, on its line.
engine::Vec3 ApproachPoint(const CourseMap::Part& hoop, float metres);

}  // namespace bot
