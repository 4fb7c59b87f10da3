// The catalogue of game messages. Fields are set by the publisher before sending; component
// pointers are valid for the delivery only.
#pragma once

#include <cstdint>
#include <string>

#include "core/Equipment.h"
#include "core/LevelState.h"
#include "core/Messaging/Message.h"
#include "engine/base/Math.h"

namespace engine {
class Component;
class SceneObject;
}  // namespace engine
namespace Level {
class Ball;
class Level;
}  // namespace Level
class Racket;

namespace Messaging::Messages {

/// A stroke started: the racket touched a ball that accepts hits.
class BallHitMessage : public Message {
 public:
  ::Level::Ball* Ball = nullptr;
};

/// A pickup was collected.
class BonusPointsMessage : public Message {
 public:
  int32_t Points = 0;
};

/// A request to equip an item, and (the same object, IsResponse set) its answer.
class ChangeEquipmentMessage : public Message {
 public:
  bool IsResponse = false;
  Equipment::eEquipmentType Type = Equipment::eEquipmentType::Racket;
  std::string ID;
  engine::Component* Template = nullptr;
};

/// The level passed its next goal.
class GoalPassedMessage : public Message {};

/// The ball came to rest after a stroke and accepts hits again.
class HitFinishedMessage : public Message {};

class LevelTransitionMessage : public Message {
 public:
  ::Level::Level* Level = nullptr;
  ::Level::LevelTransition Transition = ::Level::LevelTransition::Loaded;
};

/// A goal was passed in this stroke without the ball touching a goal object.
class PerfectShotMessage : public Message {};

/// The racket's hitting body was enabled or disabled.
class RacketGhostChangeMessage : public Message {
 public:
  bool Active = true;
};

/// A collision of the racket began.
class RacketHitMessage : public Message {
 public:
  engine::SceneObject* Other = nullptr;
  ::Racket* Racket = nullptr;
};

class RacketTransparentMessage : public Message {
 public:
  bool Transparent = false;
};

class TeleportMessage : public Message {
 public:
  enum class eType : int32_t { Start = 0, End = 1 };
  eType Type = eType::Start;
  engine::SceneObject* RigTransform = nullptr;
  engine::SceneObject* CameraTransform = nullptr;
};

/// Move the player to stand at Location, facing DestinationForward.
class TeleportRequestMessage : public Message {
 public:
  engine::Vec3 Location{0.0f};
  engine::Vec3 DestinationForward{0.0f, 0.0f, 1.0f};
};

class TestMessage : public Message {
 public:
  std::string Name;
};

}  // namespace Messaging::Messages
