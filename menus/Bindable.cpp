/*
 * Ties widgets to a panel's named properties in both directions. OnStart wires the widget side,
 * button clicks and slider movements, and then subscribes to the panel's notifications.
 * Panel_PropertyChanged receives these, reads the named property and pushes its value into the
 * matching bindings. A binding whose widget type or property kind does not fit is skipped without
 * a message, so a wrong name shows up only as a widget that never changes. ApplyAuthoringDefaults
 * stands apart from this path and only fills in or repairs the bindings' fields.
 */
#include "menus/Bindable.h"

#include <cctype>
#include <cmath>

#include "engine/scene/SceneObject.h"
#include "engine/ui/Button.h"
#include "engine/ui/Slider.h"
#include "engine/ui/UIImage.h"
#include "engine/ui/UIText.h"

using namespace engine;

namespace UI {

void Bindable::Binding::Reflect(FieldVisitor& v) {
  Field(v, "BindingType", BindingType);
  Field(v, "Component", Component);
  Field(v, "VarName", VarName);
}

void Bindable::Reflect(FieldVisitor& v) {
  Field(v, "Panel", Panel);
  Field(v, "Bindings", Bindings);
}

void Bindable::OnStart() {
  UI::Panel* panel = Panel.Get();
  // The flag is set only at the end, after a panel was found; it keeps a second run from adding
  // every click and slider handler twice.
  if (!panel || subscribed) return;
  for (const Binding& b : Bindings) {
    engine::Component* widget = b.Component.Get();
    if (!widget || b.VarName.empty()) continue;
    const PanelProperty* property = panel->FindProperty(b.VarName);
    if (!property) continue;
    if (b.BindingType == eBindingType::Button) {
      auto* button = dynamic_cast<engine::Button*>(widget);
      if (!button || property->Kind != PropertyKind::Action) continue;
      // Read once, now: later notifications never re-read an action.
      PropertyValue value = property->Get();
      // An action left empty adds no handler, so the button simply does nothing for this binding.
      if (const Action* action = std::get_if<Action>(&value); action && *action) button->AddClickHandler(*action);
    } else if (b.BindingType == eBindingType::Slider) {
      auto* slider = dynamic_cast<engine::Slider*>(widget);
      if (!slider || !property->Set) continue;
      // The properties of a panel are published once and never move: the pointer stays valid
      // as long as the panel, which the handler checks first.
      Ref<UI::Panel> owner(panel);
      slider->OnValueChanged.Add([owner, property](float v) {
        if (!owner.Get()) return;
        if (property->Kind == PropertyKind::Real) property->Set(PropertyValue(v));
        else if (property->Kind == PropertyKind::Integer) property->Set(PropertyValue(static_cast<int32_t>(std::lround(v))));
      });
    }
  }
  // Never removed, as the panel outlives its widgets; a bindable destroyed first reads as none.
  Ref<Bindable> self(this);
  // The loop above puts no value into a widget; texts, pictures, slider positions and visibility
  // are set only through this handler.
  panel->SubscribePropertyChanged([self](UI::Panel& sender, const std::string& name) {
    if (Bindable* b = self.Get()) b->Panel_PropertyChanged(sender, name);
  });
  subscribed = true;
}

void Bindable::Panel_PropertyChanged(UI::Panel& sender, const std::string& propertyName) {
  // Does not stop at the first match, as several bindings may share a name: one boolean can show
  // one object through SceneObjectState and hide another through SceneObjectStateNegate.
  for (size_t i = 0; i < Bindings.size(); ++i) {
    const Binding& b = Bindings[i];
    if (b.VarName != propertyName) continue;
    const PanelProperty* property = sender.FindProperty(b.VarName);
    if (!property) continue;
    engine::Component* widget = b.Component.Get();
    if (!widget) continue;
    switch (b.BindingType) {
      case eBindingType::Text:
        if (property->Kind != PropertyKind::Text) break;
        if (auto* label = dynamic_cast<UIText*>(widget)) {
          PropertyValue value = property->Get();
          const auto* text = std::get_if<std::optional<std::string>>(&value);
          // An absent text clears the label instead of leaving the old one. The view points into
          // `value`, which must therefore live until SetText returns.
          label->SetText(text && *text ? std::string_view(**text) : std::string_view());
        }
        break;
      case eBindingType::Slider:
        if (auto* slider = dynamic_cast<engine::Slider*>(widget)) {
          // The slider raises its value-changed event only when the value changes, which runs the
          // write-back; when the property returns what was written the exchange ends here.
          if (property->Kind == PropertyKind::Real) {
            PropertyValue value = property->Get();
            if (const float* f = std::get_if<float>(&value)) slider->SetValue(*f);
          } else if (property->Kind == PropertyKind::Integer) {
            PropertyValue value = property->Get();
            if (const int32_t* n = std::get_if<int32_t>(&value)) slider->SetValue(static_cast<float>(*n));
          }
        }
        break;
      // The action was hooked up in OnStart; adding a handler here would stack one more on each
      // notification.
      case eBindingType::Button: break;
      case eBindingType::Image:
        if (property->Kind != PropertyKind::Image) break;
        if (auto* image = dynamic_cast<UIImage*>(widget)) {
          PropertyValue value = property->Get();
          const Image* picture = std::get_if<Image>(&value);
          // Without a picture the sprite is reset to an empty Image, so the previous one does not
          // linger.
          image->SetSprite(picture ? *picture : Image());
        }
        break;
      case eBindingType::SceneObjectState:
      case eBindingType::SceneObjectStateNegate:
        if (property->Kind != PropertyKind::Boolean) break;
        {
          PropertyValue value = property->Get();
          if (const bool* shown = std::get_if<bool>(&value))
            widget->Object().SetActive(b.BindingType == eBindingType::SceneObjectState ? *shown : !*shown);
        }
        break;
    }
  }
}

// ---- authoring defaults ----

namespace {

const char* BindingTypeName(Bindable::eBindingType t) {
  // The enumerator's value is the index, so the names given to CROQUET_ENUM must stay in value
  // order, without gaps.
  return engine::EnumNames<Bindable::eBindingType>::Values[static_cast<int>(t)].data();
}

// False for null with every type, since a dynamic_cast of null yields null. The two visibility
// types fall to the default and accept any component.
bool IsExpected(Bindable::eBindingType t, const engine::Component* c) {
  switch (t) {
    case Bindable::eBindingType::Text: return dynamic_cast<const UIText*>(c) != nullptr;
    case Bindable::eBindingType::Slider: return dynamic_cast<const engine::Slider*>(c) != nullptr;
    case Bindable::eBindingType::Button: return dynamic_cast<const engine::Button*>(c) != nullptr;
    case Bindable::eBindingType::Image: return dynamic_cast<const UIImage*>(c) != nullptr;
    default: return c != nullptr;
  }
}

// Takes the first fit in component order; for the visibility types that is simply the first
// component not destroyed.
engine::Component* ExpectedOn(Bindable::eBindingType t, const SceneObject& o) {
  for (size_t i = 0; i < o.ComponentCount(); ++i) {
    engine::Component* c = o.ComponentAt(i);
    if (!c->IsDestroyed() && IsExpected(t, c)) return c;
  }
  return nullptr;
}

// Depth first: the object itself, then the whole subtree of its first child before the second
// child is looked at.
engine::Component* ExpectedBelow(Bindable::eBindingType t, const SceneObject& o) {
  if (engine::Component* c = ExpectedOn(t, o)) return c;
  for (SceneObject* child : o.Children())
    if (engine::Component* c = ExpectedBelow(t, *child)) return c;
  return nullptr;
}

}  // namespace

bool Bindable::ApplyAuthoringDefaults() {
  bool changed = false;
  if (!Panel) {
    const SceneObject* o = &Object();
    // Three steps at most: this object, its parent, its grandparent. The loop ends once Panel is
    // set, so the nearest panel wins.
    for (int up = 0; up < 3 && o && !Panel; ++up, o = o->Parent())
      if (UI::Panel* p = o->GetComponent<UI::Panel>()) Panel = p;
    changed |= static_cast<bool>(Panel);
  }
  for (Binding& b : Bindings) {
    engine::Component* c = b.Component.Get();
    if (c && !IsExpected(b.BindingType, c)) {
      // Looks only on the widget's own object and may find nothing, which leaves Component empty;
      // the wider search below then happens on the next call. The cleared name is refilled further
      // down in this same pass.
      b.Component = ExpectedOn(b.BindingType, c->Object());
      b.VarName.clear();
      changed = true;
    } else if (!c) {
      if (engine::Component* found = ExpectedBelow(b.BindingType, Object())) {
        b.Component = found;
        changed = true;
      }
    }
    if (b.VarName.empty()) {
      // On an object named "Score Label (2)" a Text binding gets "ScoreLabel2_Text". Two unnamed
      // bindings of one type on the same object get the same name.
      std::string name;
      for (char ch : Object().Name())
        if (std::isalnum(static_cast<unsigned char>(ch)) || ch == '_') name += ch;
      b.VarName = name + "_" + BindingTypeName(b.BindingType);
      changed = true;
    }
  }
  return changed;
}

}  // namespace UI
