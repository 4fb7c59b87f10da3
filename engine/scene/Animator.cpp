/*
 * Keeps a short list of parameters as floats and turns their values into visibility, scale or
 * rotation on target objects. Creation records each target's starting scale and rotation, and
 * Apply then works from those records and the current parameter value. Visibility changes at
 * creation or inside SetBool, while scaling and turning are advanced each frame.
 */
#include "engine/scene/Animator.h"

#include <algorithm>

#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"

namespace engine {

void Animator::Effect::Reflect(FieldVisitor& v) {
  Field(v, "Parameter", Parameter);
  Field(v, "Kind", Kind);
  Field(v, "Target", Target);
  Field(v, "Duration", Duration);
  Field(v, "Axis", Axis);
  Field(v, "Degrees", Degrees);
}

void Animator::Reflect(FieldVisitor& v) { Field(v, "Effects", Effects); }

float Animator::Value(std::string_view name) const {
  for (const auto& [n, value] : parameters)
    if (n == name) return value;
  return 0.0f;
}

void Animator::Set(std::string_view name, float value) {
  for (auto& [n, v] : parameters) {
    if (n == name) {
      v = value;
      return;
    }
  }
  parameters.emplace_back(std::string(name), value);
}

void Animator::SetBool(std::string_view name, bool value) {
  Set(name, value ? 1.0f : 0.0f);
  // Effects show their new state at once where that does not need time.
  for (Effect& e : Effects)
    if (e.Parameter == name && e.Kind == Effect::eKind::ShowWhileTrue) Apply(e, 0.0f);
}

bool Animator::GetBool(std::string_view name) const { return Value(name) != 0.0f; }
void Animator::SetFloat(std::string_view name, float value) { Set(name, value); }
float Animator::GetFloat(std::string_view name) const { return Value(name); }

SceneObject* Animator::TargetOf(const Effect& e) const {
  SceneObject* t = e.Target.Get();
  return t ? t : &Object();
}

// The scale and rotation are recorded before Apply runs, because Apply can overwrite them on the
// target.
void Animator::OnCreate() {
  for (Effect& e : Effects) {
    SceneObject* t = TargetOf(e);
    e.baseScale = t->LocalScale();
    e.baseRotation = t->LocalRotation();
    e.captured = true;
    Apply(e, 0.0f);
  }
}

void Animator::Apply(Effect& e, float dt) {
  SceneObject* t = TargetOf(e);
  if (!t) return;
  float value = Value(e.Parameter);
  switch (e.Kind) {
    case Effect::eKind::ShowWhileTrue:
      // Showing or hiding our own object would stop this animator; only targets toggle.
      if (t != &Object() && t->ActiveSelf() != (value != 0.0f)) t->SetActive(value != 0.0f);
      break;
    case Effect::eKind::ScaleInWhileTrue: {
      // A duration of zero or less completes the change in one call; 0.3 s with a dt of 0.03 moves
      // progress by 0.1.
      float rate = e.Duration > 0.0f ? dt / e.Duration : 1.0f;
      float target = value != 0.0f ? 1.0f : 0.0f;
      e.progress = target > e.progress ? std::min(target, e.progress + rate) : std::max(target, e.progress - rate);
      if (dt == 0.0f && value == 0.0f) e.progress = 0.0f;
      // Ease out with a little overshoot, like a pop.
      float p = e.progress;
      // At p = 0.5 this gives 0.65, at 0.95 about 1.004, and it settles at exactly 1.
      float s = p >= 1.0f ? 1.0f : p * (1.0f + 0.3f * (1.0f - p) * 4.0f * p);
      t->SetLocalScale(e.baseScale * s);
      break;
    }
    // Built from the recorded rotation every time, so turns do not add up over frames: a value of
    // 0.5 with 90 degrees is a 45 degree turn.
    case Effect::eKind::RotateByFloat: t->SetLocalRotation(e.baseRotation * AngleAxis(value * e.Degrees, e.Axis)); break;
  }
}

void Animator::OnUpdate() {
  float dt = GetWorld().GetTime().DeltaTime();
  for (Effect& e : Effects)
    if (e.Kind != Effect::eKind::ShowWhileTrue) Apply(e, dt);
}

}  // namespace engine
