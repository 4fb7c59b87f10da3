// The menus' input: a world system that, once per frame after the components' updates (frame
// phase 5), casts the ray of every registered PointerSource at the active canvases, takes the
// nearest raycast target, writes the hit back into the source and sends the widgets their
// pointer events:
//   enter / exit  to the object under the ray and each of its ancestors as the ray arrives and
//                 leaves (deepest first);
//   down          when the source's button goes down over a widget: to the nearest object up the
//                 hierarchy that listens (every listening component on it hears it);
//   drag          every frame the held ray moves, to the nearest listener from the press, with the
//                 point on the pressed canvas's plane (also outside every widget);
//   up, click     when the button comes up: up to the pressed object, click as well when the ray
//                 is still over the same listener.
// A source that stops pointing (or leaves the registry) gets its exits and releases its press
// without a click. Canvases register themselves while enabled; the module is made on first use.
#pragma once

#include <vector>

#include "engine/base/Math.h"
#include "engine/scene/Handles.h"
#include "engine/scene/World.h"
#include "engine/ui/PointerEvents.h"

namespace engine {

class Canvas;
class PointerSource;

struct UiRaycastHit {
  Canvas* HitCanvas = nullptr;
  /// The topmost raycast target hit.
  SceneObject* Object = nullptr;
  Vec3 WorldPosition{0.0f};
  Vec2 CanvasPosition{0.0f};
  /// Metres along the ray.
  float Distance = 0.0f;
};

class UIInputModule : public System {
 public:
  /// The world's module, made and added to the frame on first use.
  static UIInputModule& For(World& world);

  void AddCanvas(Canvas& canvas);
  void RemoveCanvas(Canvas& canvas);
  const std::vector<Canvas*>& Canvases() const { return canvases; }

  /// The nearest raycast target along a ray over every active canvas.
  bool Raycast(Vec3 origin, Vec3 direction, float maxDistance, UiRaycastHit& hit) const;
  /// What a source's ray is over now (null when nothing).
  SceneObject* HoveredBy(const PointerSource& source) const;

  /// While held, rays pass over the menus without a hover, press or click (a replay holds them
  /// until the part of a run it replays begins, as the menu then stood elsewhere).
  void SetHeld(bool held) { this->held = held; }

  void OnAfterUpdate(World& world) override;

 private:
  struct PointerState {
    PointerSource* Source = nullptr;
    std::vector<ObjectRef> Entered;  // the hovered object and its ancestors, deepest first
    ObjectRef Hovered;
    ObjectRef Pressed;  // the listener that took the press (down, or click when nothing takes down)
    ObjectRef DragTarget;
    ObjectRef PressCanvas;
    bool WasPressed = false;
    bool Seen = false;
    Vec2 LastDragPoint{0.0f};
  };

  void Process(PointerState& state);
  void UpdateHover(PointerState& state, SceneObject* hovered, PointerEventData& data);
  void Release(PointerState& state, SceneObject* clickCandidate, PointerEventData& data);
  void Forget(PointerState& state);

  std::vector<Canvas*> canvases;
  std::vector<PointerState> pointers;
  std::vector<ObjectRef> chain;         // scratch, reused
  std::vector<PointerSource*> sources;  // this frame's registry, reused
  bool held = false;
};

}  // namespace engine
