/*
 * Implements the link between a panel's published properties and the widgets that listen for them.
 * The property list is built on first use; announcements then pass a property's name to each
 * subscriber, which can look up the property and call its getter. Setters built here accept just
 * the value type of their kind.
 */
#include "menus/Panel.h"

#include "engine/scene/SceneObject.h"
#include "menus/UIHandler.h"

namespace UI {

UIHandler* Panel::GetUIHandler() const { return uiHandler.Get(); }
void Panel::SetUIHandler(UIHandler* handler) { uiHandler = handler; }

int Panel::SubscribePropertyChanged(PropertyChangedHandler handler) {
  int token = nextToken++;
  handlers.emplace_back(token, std::move(handler));
  return token;
}

void Panel::UnsubscribePropertyChanged(int token) {
  // An unknown or already removed token changes nothing.
  std::erase_if(handlers, [token](const auto& h) { return h.first == token; });
}

const std::vector<PanelProperty>& Panel::Properties() {
  if (!propertiesPublished) {
    // Set before publishing, so a call back into Properties from PublishProperties gets the list
    // built so far instead of recursing.
    propertiesPublished = true;
    PublishProperties(properties);
  }
  return properties;
}

const PanelProperty* Panel::FindProperty(std::string_view name) {
  for (const PanelProperty& p : Properties())
    if (p.Name == name) return &p;
  return nullptr;
}

void Panel::InvokePropertyChanged(const std::string& propertyName) {
  if (handlers.empty()) return;
  // Handlers may subscribe more while we run (a nested refresh); walk by index over a count
  // taken now.
  size_t n = handlers.size();
  // The first bound keeps handlers added during the walk out of this round; the second stops the
  // walk if handlers were removed.
  for (size_t i = 0; i < n && i < handlers.size(); ++i) {
    // The call runs on a copy, as a handler that subscribes or unsubscribes can move or erase the
    // stored one.
    PropertyChangedHandler h = handlers[i].second;
    h(*this, propertyName);
  }
}

void Panel::InvokeAllPropertiesChanged() {
  const auto& props = Properties();
  for (size_t i = 0; i < props.size(); ++i) InvokePropertyChanged(props[i].Name);
}

void Panel::SetBindablePropertyValue(const std::string& propertyName, const std::function<void()>& setAction) {
  if (setAction) setAction();
  // Announced even when the value is unchanged or no action was given.
  InvokePropertyChanged(propertyName);
}

void Panel::OnEnable() { OnPanelEnabled(); }

void Panel::OnStart() {
  InvokeAllPropertiesChanged();
  // Asks for a second full refresh on the first update, so widgets that subscribe after OnStart
  // still receive the values.
  runPropertyChangedNotificationInNextUpdate = true;
}

void Panel::OnUpdate() {
  if (runPropertyChangedNotificationInNextUpdate) {
    runPropertyChangedNotificationInNextUpdate = false;
    InvokeAllPropertiesChanged();
  }
}

Panel* Panel::GetByID(const engine::World& world, std::string_view id) {
  UIHandler* menu = UIHandler::Instance(world);
  return menu ? menu->FindPanel(id) : nullptr;
}

Panel* Panel::GetByName(const engine::World& world, std::string_view name) {
  UIHandler* menu = UIHandler::Instance(world);
  if (!menu) return nullptr;
  for (Panel* p : menu->RegisteredPanels())
    if (p->Object().Name() == name) return p;
  return nullptr;
}

void Panel::Reflect(engine::FieldVisitor& v) { engine::Field(v, "ID", ID); }

PanelProperty Panel::TextProperty(std::string name, std::function<std::optional<std::string>()> get,
                                  std::function<void(const std::string&)> set) {
  PanelProperty p{std::move(name), PropertyKind::Text, [get] { return PropertyValue(get()); }, {}};
  // Without a setter Set stays empty, which marks the property read-only.
  if (set)
    p.Set = [set](const PropertyValue& v) {
      // A value of another type is ignored, and absent text reaches the setter as an empty string.
      if (auto* s = std::get_if<std::optional<std::string>>(&v)) set(s->value_or(""));
    };
  return p;
}

PanelProperty Panel::RealProperty(std::string name, std::function<float()> get, std::function<void(float)> set) {
  PanelProperty p{std::move(name), PropertyKind::Real, [get] { return PropertyValue(get()); }, {}};
  if (set)
    p.Set = [set](const PropertyValue& v) {
      // The held type must be float exactly: an int32_t in the variant is not converted.
      if (auto* f = std::get_if<float>(&v)) set(*f);
    };
  return p;
}

PanelProperty Panel::BoolProperty(std::string name, std::function<bool()> get, std::function<void(bool)> set) {
  PanelProperty p{std::move(name), PropertyKind::Boolean, [get] { return PropertyValue(get()); }, {}};
  if (set)
    p.Set = [set](const PropertyValue& v) {
      if (auto* b = std::get_if<bool>(&v)) set(*b);
    };
  return p;
}

PanelProperty Panel::ImageProperty(std::string name, std::function<Image()> get) {
  return PanelProperty{std::move(name), PropertyKind::Image, [get] { return PropertyValue(get()); }, {}};
}

PanelProperty Panel::ActionProperty(std::string name, std::function<Action()> get) {
  return PanelProperty{std::move(name), PropertyKind::Action, [get] { return PropertyValue(get()); }, {}};
}

PanelProperty Panel::OtherProperty(std::string name, std::function<int32_t()> get, std::function<void(int32_t)> set) {
  PanelProperty p{std::move(name), PropertyKind::Other, [get] { return PropertyValue(get()); }, {}};
  if (set)
    p.Set = [set](const PropertyValue& v) {
      // Properties of this kind carry their value as an int32_t.
      if (auto* i = std::get_if<int32_t>(&v)) set(*i);
    };
  return p;
}

}  // namespace UI
