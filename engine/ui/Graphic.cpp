/*
 * Reflects the colour and ray flag; the state tint stays out.
 */
#include "engine/ui/Graphic.h"

namespace engine {

void Graphic::Reflect(FieldVisitor& v) {
  Field(v, "Color", TintColor);
  Field(v, "RaycastTarget", RaycastTarget);
}

}  // namespace engine
