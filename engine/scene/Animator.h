// Named boolean and float parameters, and simple authored effects they drive: show an object
// while a boolean is true, scale it in over a duration while true (and out when false), or turn
// it by a float (finger joints following a trigger value).
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/scene/Component.h"
#include "engine/scene/Reflect.h"

namespace engine {

class Animator : public Component {
  CROQUET_COMPONENT(Animator, "Animator")
 public:
  struct Effect {
    enum class eKind : int32_t { ShowWhileTrue = 0, ScaleInWhileTrue = 1, RotateByFloat = 2 };
    std::string Parameter;
    eKind Kind = eKind::ShowWhileTrue;
    /// The object affected; this animator's object when none.
    ObjectRef Target;
    /// Seconds of game time a scale-in takes.
    float Duration = 0.3f;
    /// RotateByFloat: a turn of value x Degrees about Axis, on top of the authored rotation.
    Vec3 Axis{1.0f, 0.0f, 0.0f};
    float Degrees = 90.0f;
    void Reflect(FieldVisitor& v);

    // State, not authored.
    float progress = 0.0f;  // scale-in: 0 hidden .. 1 full size
    Vec3 baseScale{1.0f};
    Quat baseRotation{1.0f, 0.0f, 0.0f, 0.0f};
    bool captured = false;
  };

  std::vector<Effect> Effects;

  void SetBool(std::string_view name, bool value);
  /// False for a parameter never set.
  bool GetBool(std::string_view name) const;
  void SetFloat(std::string_view name, float value);
  float GetFloat(std::string_view name) const;

  void Reflect(FieldVisitor& v) override;

 protected:
  void OnCreate() override;
  void OnUpdate() override;

 private:
  float Value(std::string_view name) const;
  void Set(std::string_view name, float value);
  SceneObject* TargetOf(const Effect& e) const;
  void Apply(Effect& e, float dt);

  std::vector<std::pair<std::string, float>> parameters;  // booleans as 0 and 1
};

}  // namespace engine

CROQUET_ENUM(engine::Animator::Effect::eKind, "ShowWhileTrue", "ScaleInWhileTrue", "RotateByFloat");
