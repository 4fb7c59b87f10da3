// 3D text on an object: drawn in the object's x-y plane, readable from its -z side (from a
// viewer that the object's +z axis points away from), centred vertically on the object.
#pragma once

#include <string>
#include <string_view>

#include "engine/render/Font.h"
#include "engine/render/RenderTypes.h"
#include "engine/scene/Component.h"

namespace engine {

class TextLabel : public Component {
  CROQUET_COMPONENT(TextLabel, "TextLabel")
 public:
  std::string Text;
  /// Em height in the object's local units (metres at scale 1).
  float FontSize = 0.1f;
  Color TextColor{1.0f};
  /// Which end of each line the object's origin is at.
  TextAlignment Alignment = TextAlignment::Center;
  /// The bundled font when none.
  AssetRef<Font> TypeFace;

  const std::string& GetText() const { return Text; }
  /// Reuses the string's storage: no allocation once it is long enough.
  void SetText(std::string_view value) { Text.assign(value.data(), value.size()); }

  void Reflect(FieldVisitor& v) override;

  // Internal to the renderer.
  int32_t& RenderSceneSlot() { return renderSceneSlot; }

 protected:
  void OnEnable() override;
  void OnDisable() override;

 private:
  int32_t renderSceneSlot = -1;
};

}  // namespace engine
