// What the input module tells widgets about a pointer, and the interface of the components that
// listen. An event goes to the object under the ray and, when no component there listens to it,
// to the nearest ancestor where one does; every listening component of that object hears it.
#pragma once

#include <cstdint>

#include "engine/base/Math.h"

namespace engine {

class Canvas;
class PointerSource;
class SceneObject;

enum class PointerEventType : uint32_t { Enter = 0, Exit = 1, Down = 2, Up = 3, Click = 4, Drag = 5 };

inline constexpr uint32_t PointerEventBit(PointerEventType t) { return 1u << static_cast<uint32_t>(t); }

struct PointerEventData {
  /// The ray that caused the event; null when the source has gone away (exit events only).
  PointerSource* Source = nullptr;
  /// World position of the ray's current hit on a canvas.
  Vec3 WorldPosition{0.0f};
  /// The same point in canvas units on the canvas the ray hits (or, while dragging, on the
  /// canvas the press started on, also outside every widget).
  Vec2 CanvasPosition{0.0f};
  /// Metres from the ray's origin.
  float Distance = 0.0f;
  const Canvas* HitCanvas = nullptr;
  /// The object the ray is over (the top raycast target), null outside every widget.
  SceneObject* Hovered = nullptr;
  /// The object that received the press of this pointer, while it is held.
  SceneObject* Pressed = nullptr;
};

/// Implemented by widget components beside engine::Component.
class PointerHandler {
 public:
  virtual ~PointerHandler() = default;
  /// Bit set of PointerEventBit values this handler listens to now.
  virtual uint32_t HandledPointerEvents() const = 0;
  virtual void OnPointerEvent(PointerEventType type, const PointerEventData& data) = 0;
};

}  // namespace engine
