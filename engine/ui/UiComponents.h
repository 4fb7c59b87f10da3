// Registration of the menu toolkit's component types.
#pragma once

namespace engine {

/// Canvas, RectTransform, UIImage, UIText, Button, Slider, Scrollbar, ScrollView,
/// VerticalLayout and PointerEventTrigger by their file names.
void RegisterUiComponents();

}  // namespace engine
