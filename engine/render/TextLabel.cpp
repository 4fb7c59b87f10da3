/*
 * Exposes a label's editable fields to a visitor by name, and keeps the label registered with its
 * world's RenderScene from OnEnable until OnDisable.
 */
#include "engine/render/TextLabel.h"

#include "engine/render/RenderScene.h"
#include "engine/scene/World.h"

namespace engine {

void TextLabel::Reflect(FieldVisitor& v) {
  Field(v, "Text", Text);
  Field(v, "FontSize", FontSize);
  Field(v, "Color", TextColor);
  Field(v, "Alignment", Alignment);
  Field(v, "Font", TypeFace);
}

void TextLabel::OnEnable() { RenderScene::Of(GetWorld()).Add(*this); }
void TextLabel::OnDisable() { RenderScene::Of(GetWorld()).Remove(*this); }

}  // namespace engine
