#include "course/Preview.h"

#include "engine/base/Math.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"

namespace Level {

void Preview::Reflect(engine::FieldVisitor& v) {
  engine::Field(v, "Direction", Direction);
  engine::Field(v, "Speed", Speed);
}

void Preview::OnUpdate() {
  engine::SceneObject& o = Object();
  float yaw = engine::EulerAngles(o.Rotation()).y;
  float step = Speed * GetWorld().GetTime().DeltaTime();
  yaw += Direction == eDirection::Clockwise ? step : -step;
  // A pure turn about world up: any tilt is discarded.
  o.SetRotation(engine::AngleAxis(yaw, engine::kUp));
}

}  // namespace Level
