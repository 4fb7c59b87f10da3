/*
 * Enters the menu toolkit's component types in the global ComponentRegistry with one call. The
 * types need no common list elsewhere in this code: a new widget joins by adding its include above
 * and a Register line below.
 */
#include "engine/ui/UiComponents.h"

#include "engine/scene/ComponentRegistry.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/PointerEventTrigger.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/ScrollView.h"
#include "engine/ui/Scrollbar.h"
#include "engine/ui/Slider.h"
#include "engine/ui/UIImage.h"
#include "engine/ui/UIText.h"
#include "engine/ui/VerticalLayout.h"

namespace engine {

void RegisterUiComponents() {
  auto& r = ComponentRegistry::Global();
  r.Register<Canvas>();
  r.Register<RectTransform>();
  r.Register<UIImage>();
  r.Register<UIText>();
  r.Register<Button>();
  r.Register<Slider>();
  r.Register<Scrollbar>();
  r.Register<ScrollView>();
  r.Register<VerticalLayout>();
  r.Register<PointerEventTrigger>();
}

}  // namespace engine
