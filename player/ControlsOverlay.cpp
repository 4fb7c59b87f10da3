#include "player/ControlsOverlay.h"

#include "engine/render/WindowInput.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"
#include "player/ControlWords.h"

using namespace engine;

void ControlsOverlay::Reflect(FieldVisitor& v) {
  Field(v, "Panel", Panel);
  Field(v, "Text", Text);
}

bool ControlsOverlay::Shown() const {
  SceneObject* panel = Panel.Get();
  return panel && panel->ActiveSelf();
}

void ControlsOverlay::SetShown(bool shown) {
  SceneObject* panel = Panel.Get();
  if (!panel || panel->ActiveSelf() == shown) return;
  // Named afresh at every showing: the controller in use may have changed.
  if (UIText* text = Text.Get(); text && shown) text->SetText(ControlWords::ControlsList(ControlWords::DeviceInUse(GetWorld())));
  panel->SetActive(shown);
}

void ControlsOverlay::OnUpdate() {
  // The window's keys (a desktop file's replayed ones too): the key is the desktop's.
  const WindowInput* in = GetWorld().Get<WindowInput>();
  if (in && in->KeyPressed(Keys::F1)) SetShown(!Shown());
}
