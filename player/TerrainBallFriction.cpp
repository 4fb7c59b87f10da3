#include "player/TerrainBallFriction.h"

#include <cmath>

#include "engine/physics/Collision.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/Rigidbody.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"

using namespace engine;

void TerrainBallFriction::Reflect(FieldVisitor& v) {
  Field(v, "LowerBounds", LowerBounds);
  Field(v, "UpperBounds", UpperBounds);
}

namespace {
// The ball's body when the other party is a ball, else null.
Rigidbody* BallOf(const Collision& c) {
  Rigidbody* body = c.Rigidbody;
  if (!body) return nullptr;
  bool tagged = body->Object().CompareTag("Ball") || (c.Object && c.Object->CompareTag("Ball"));
  return tagged ? body : nullptr;
}
}  // namespace

void TerrainBallFriction::AddDrag(Rigidbody& ball, float drag, float angularDrag) {
  if (holder.Get() != &ball) {
    TakeBackDrag();
    holder = &ball;
    dragBefore = ball.Drag;
    angularDragBefore = ball.AngularDrag;
  }
  ball.Drag += drag;
  dragDifference += drag;
  ball.AngularDrag += angularDrag;
  angularDragDifference += angularDrag;
  dragAfter = ball.Drag;
  angularDragAfter = ball.AngularDrag;
}

void TerrainBallFriction::TakeBackDrag() {
  if (Rigidbody* ball = holder.Get()) {
    ball->Drag = ball->Drag == dragAfter ? dragBefore : ball->Drag - dragDifference;
    ball->AngularDrag = ball->AngularDrag == angularDragAfter ? angularDragBefore : ball->AngularDrag - angularDragDifference;
  }
  holder.Reset();
  dragDifference = 0.0f;
  angularDragDifference = 0.0f;
}

void TerrainBallFriction::OnCollisionBegin(const Collision& collision) {
  // A fresh contact starts from nothing added. Should this surface still hold additions (a
  // second collider of the same object began touching while the first one was adding drag),
  // they go back to the ball; dropping them would leave it braked for good.
  if (BallOf(collision)) TakeBackDrag();
}

void TerrainBallFriction::OnCollisionStay(const Collision& collision) {
  Rigidbody* ball = BallOf(collision);
  if (!ball || collision.ContactCount == 0) return;
  // The contact normal points from the ball towards this surface: straight down on flat ground.
  groundSlopeAngle = std::fabs(180.0f - Angle(collision.GetContact(0).Normal, kUp));
  if (groundSlopeAngle < LowerBounds || groundSlopeAngle > UpperBounds) {
    ball->UseGravity = true;
    TakeBackDrag();
    return;
  }
  float speed = glm::length(ball->Velocity());
  ball->UseGravity = false;
  // Gravity scaled by the speed in m/s taken as a fraction: none at rest, 0.4999 of it at 0.5 m/s.
  float g = 0.0f;
  if (PhysicsWorld* physics = GetWorld().Get<PhysicsWorld>()) g = physics->Gravity().y;
  float c = Clamp(speed, 0.0001f, 0.5f);
  ball->AddForce(Vec3(0.0f, (c - 0.0001f) * g, 0.0f), ForceMode::Acceleration);
  if (speed <= 0.05f) {
    // 0.8 at 0.01 m/s or slower, down to 0 at 0.05 m/s; accumulates step after step.
    float m = 1.0f - 20.0f * Clamp(speed, 0.01f, 0.05f);
    AddDrag(*ball, m * 2.0f, m * 3.0f);
  } else {
    TakeBackDrag();
  }
}

void TerrainBallFriction::OnCollisionEnd(const Collision& collision) {
  Rigidbody* ball = BallOf(collision);
  if (!ball) return;
  ball->UseGravity = true;
  TakeBackDrag();
}
