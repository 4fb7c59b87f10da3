// A panel's published property: a case-sensitive name, a kind, a getter and an optional setter.
// Widgets bound by name read the value when the name is announced.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace engine {
class Texture;
}

namespace UI {

/// A callable without arguments, as buttons accept them; empty means none.
using Action = std::function<void()>;
/// A picture reference; null means none.
using Image = std::shared_ptr<engine::Texture>;

enum class PropertyKind { Text, Real, Integer, Boolean, Image, Action, Other };

/// The value of a property as read from its getter. Text may be absent (nullopt).
using PropertyValue = std::variant<std::optional<std::string>, float, int32_t, bool, Image, Action>;

struct PanelProperty {
  std::string Name;
  PropertyKind Kind = PropertyKind::Other;
  std::function<PropertyValue()> Get;
  /// Empty for read-only properties.
  std::function<void(const PropertyValue&)> Set;
};

}  // namespace UI
