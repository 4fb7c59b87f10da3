// The ghost: a see-through ball and racket replaying a chosen round (core/GhostSelection.h)
// beside the player's own, in step with the course's clock (the course recorder's: seconds the
// course has run since its start, pauses left out, as the round's track counts them). Copies of
// the round's ball and racket made of their meshes alone, in the renderer's transparent
// materials: no body, no collider, no sound; the player's ball never meets them.
//
// Everything is made when the course starts; each frame before drawing only poses change, so a
// ghost in play makes no heap allocation.
#pragma once

#include <memory>
#include <vector>

#include "core/Messaging/Messenger.h"
#include "core/Round.h"
#include "engine/scene/Component.h"
#include "engine/scene/Handles.h"
#include "engine/scene/Reflect.h"

namespace Messaging::Messages {
class LevelTransitionMessage;
}

class Ghost : public engine::Component {
  CROQUET_COMPONENT(Ghost, "Ghost")
 public:
  /// How opaque the ghost is drawn, the pale colour its own colours are mixed with (by
  /// TintShare) and the light it gives off (shade or sun alike), so that it reads as a ghost on
  /// the lawn: a cool glow, not the player's own racket, which is see-through in its own colours
  /// while its ball rolls.
  float Alpha = 0.45f;
  engine::Color Tint{0.8f, 0.92f, 1.0f, 1.0f};
  float TintShare = 0.7f;
  engine::Color Glow{0.5f, 0.7f, 0.9f, 1.0f};

  /// A round plays now (its course runs or is paused).
  bool Playing() const { return round != nullptr; }
  /// Where the ghost is shown in this frame.
  const Level::RoundSample& Shown() const { return shown; }
  engine::SceneObject* BallObject() const { return ball.Get(); }
  engine::SceneObject* RacketObject() const { return racket.Get(); }

  void Reflect(engine::FieldVisitor& v) override;

 protected:
  void OnCreate() override;
  void OnBeforeRender() override;
  void OnDestroy() override;

 private:
  void OnLevelTransitionMessage(Messaging::Messages::LevelTransitionMessage& message);
  void Begin(const std::shared_ptr<const Level::Round>& chosen);
  void End();
  /// A copy of `original`'s meshes, as children of `parent`, drawn see-through.
  engine::SceneObject* MeshesOf(const engine::SceneObject& original, engine::SceneObject* parent, const char* name);

  Messaging::Messenger messenger{this};
  std::shared_ptr<const Level::Round> round;
  engine::ObjectRef ball;
  engine::ObjectRef racket;
  Level::RoundSample shown;
  size_t hint = 0;
};
