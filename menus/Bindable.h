// Connects widgets to a panel's published properties by name: a label shows a text, a slider
// shows a real number and writes its movements back, a button runs the action the property
// returned at start-up, an image shows a picture, and any widget's object can be shown or hidden
// by a boolean. The bindable subscribes before its first frame and stays subscribed for its
// whole life, so hidden panels' widgets follow notifications too.
//
// Put bindables on objects that are active whenever their panel is shown (the panel's own object
// or a container that is never hidden): a bindable that has never been active has not
// subscribed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/scene/Component.h"
#include "engine/scene/Reflect.h"
#include "menus/Panel.h"

namespace UI {

class Bindable : public engine::Component {
  CROQUET_COMPONENT(Bindable, "Bindable")
 public:
  enum class eBindingType : int32_t {
    Text = 0,
    Slider = 1,
    Button = 2,
    Image = 3,
    SceneObjectState = 4,
    SceneObjectStateNegate = 5
  };

  struct Binding {
    eBindingType BindingType = eBindingType::Text;
    /// The widget: a UIText, Slider, Button or UIImage for the first four types, any component
    /// for the two visibility types.
    engine::Ref<engine::Component> Component;
    std::string VarName;
    void Reflect(engine::FieldVisitor& v);
  };

  /// Whose properties are bound.
  engine::Ref<UI::Panel> Panel;
  std::vector<Binding> Bindings;

  /// Shows the value of every binding named `propertyName` (the panel's notification calls it).
  void Panel_PropertyChanged(UI::Panel& sender, const std::string& propertyName);

  /// The defaults an authoring tool applies when it validates a bindable: an empty Panel becomes
  /// the panel on this object, its parent or its grandparent; a Component of the wrong kind is
  /// replaced by the expected widget on its object (and the name cleared); an empty Component
  /// becomes the expected widget on this object or below; an empty VarName becomes this
  /// object's name without characters other than letters, digits and '_', then "_" and the
  /// binding type's name. Returns whether anything changed.
  bool ApplyAuthoringDefaults();

  void Reflect(engine::FieldVisitor& v) override;

 protected:
  void OnStart() override;

 private:
  bool subscribed = false;
};

}  // namespace UI

CROQUET_ENUM(UI::Bindable::eBindingType, "Text", "Slider", "Button", "Image", "SceneObjectState", "SceneObjectStateNegate");
