// The base of every menu panel. A panel never writes to its widgets: it publishes named
// properties and announces changes by name; bound widgets (Bindable) show the values. A panel is
// refreshed as a whole (every property announced) when it is enabled, before its first frame and
// on its first frame.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/scene/Component.h"
#include "engine/scene/Reflect.h"
#include "menus/PanelProperty.h"

namespace UI {

class UIHandler;

class Panel : public engine::Component {
  CROQUET_ABSTRACT_COMPONENT(Panel, "Panel")
 public:
  using PropertyChangedHandler = std::function<void(Panel& sender, const std::string& propertyName)>;

  /// The key under which the menu registers the panel; empty panels are not registered.
  std::string ID;
  /// The panel to return to from this one; written by ShowPanel, read by GoBack.
  engine::Ref<Panel> PreviousPanel;

  /// The menu that registered the panel (none until registered).
  UI::UIHandler* GetUIHandler() const;
  void SetUIHandler(UI::UIHandler* handler);

  /// Subscribes to the property-changed notification; returns a token for Unsubscribe.
  int SubscribePropertyChanged(PropertyChangedHandler handler);
  void UnsubscribePropertyChanged(int token);

  /// The full refresh: announces every published property.
  void InvokeAllPropertiesChanged();
  /// The published property of that name, or null.
  const PanelProperty* FindProperty(std::string_view name);
  const std::vector<PanelProperty>& Properties();

  /// The panel the menu has registered under `id`; none without a menu or for an unknown id.
  static Panel* GetByID(const engine::World& world, std::string_view id);
  /// The first registered panel whose object is named `name`.
  static Panel* GetByName(const engine::World& world, std::string_view name);
  /// Wraps a plain callable into the action type buttons accept.
  static Action DoAction(std::function<void()> action) { return Action(std::move(action)); }

  void Reflect(engine::FieldVisitor& v) override;

 protected:
  /// Each panel kind lists its published properties here (called once).
  virtual void PublishProperties(std::vector<PanelProperty>& out) = 0;
  /// Runs when the panel is enabled; the default is a full refresh. Panels with their own
  /// enabling step override it.
  virtual void OnPanelEnabled() { InvokeAllPropertiesChanged(); }

  void InvokePropertyChanged(const std::string& propertyName);
  /// Stores first (runs setAction when given), then announces the name.
  void SetBindablePropertyValue(const std::string& propertyName, const std::function<void()>& setAction);

  void OnEnable() override;
  void OnStart() override;
  void OnUpdate() override;

  // Helpers for publishing.
  static PanelProperty TextProperty(std::string name, std::function<std::optional<std::string>()> get,
                                    std::function<void(const std::string&)> set = {});
  static PanelProperty RealProperty(std::string name, std::function<float()> get, std::function<void(float)> set = {});
  static PanelProperty BoolProperty(std::string name, std::function<bool()> get, std::function<void(bool)> set = {});
  static PanelProperty ImageProperty(std::string name, std::function<Image()> get);
  static PanelProperty ActionProperty(std::string name, std::function<Action()> get);
  static PanelProperty OtherProperty(std::string name, std::function<int32_t()> get, std::function<void(int32_t)> set = {});

 private:
  engine::Ref<UI::UIHandler> uiHandler;  // weak: the menu may go first
  std::vector<std::pair<int, PropertyChangedHandler>> handlers;
  int nextToken = 1;
  std::vector<PanelProperty> properties;
  bool propertiesPublished = false;
  bool runPropertyChangedNotificationInNextUpdate = false;
};

}  // namespace UI
