/*
 * Turns rays into pointer events, keeping one PointerState per source between frames.
 * OnAfterUpdate runs Process for each registered source: it casts the ray, settles enter and exit
 * through UpdateHover, then compares the button with the frame before to send down, drag, or up
 * and click. Objects are remembered as ObjectRef handles and looked up again before use, since a
 * handler may bring about their destruction between frames. Forget closes the state of a source
 * that stops pointing or leaves.
 */
#include "engine/ui/UIInputModule.h"

#include <algorithm>

#include "engine/scene/SceneObject.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/PointerSource.h"

namespace engine {

namespace {

// A starting capacity that avoids growth in usual hierarchies, not a limit: deeper chains still
// fit.
constexpr size_t kChainCapacity = 64;

bool Listens(const Component* c, PointerEventType type) {
  if (!c->Enabled() || c->IsDestroyed()) return false;
  // The cast yields null for a component that takes no pointer events, which then counts as not
  // listening.
  const auto* h = dynamic_cast<const PointerHandler*>(c);
  return h && (h->HandledPointerEvents() & PointerEventBit(type)) != 0;
}

bool ObjectListens(const SceneObject& o, PointerEventType type) {
  for (size_t i = 0; i < o.ComponentCount(); ++i)
    if (Listens(o.ComponentAt(i), type)) return true;
  return false;
}

/// The nearest object from `start` upwards with a component listening to `type`.
SceneObject* ListenerOf(SceneObject* start, PointerEventType type) {
  for (SceneObject* o = start; o; o = o->Parent())
    if (!o->IsDestroyed() && ObjectListens(*o, type)) return o;
  return nullptr;
}

/// Every listening component of one object hears the event.
void Send(SceneObject& o, PointerEventType type, const PointerEventData& data) {
  // By index: a handler may add components (never remove them: destruction is deferred).
  for (size_t i = 0; i < o.ComponentCount(); ++i) {
    Component* c = o.ComponentAt(i);
    if (Listens(c, type)) dynamic_cast<PointerHandler*>(c)->OnPointerEvent(type, data);
  }
}

bool Contains(const std::vector<ObjectRef>& v, const ObjectRef& r) { return std::find(v.begin(), v.end(), r) != v.end(); }

}  // namespace

UIInputModule& UIInputModule::For(World& world) {
  // The world holds the single instance, so AddSystem runs only when it is first made.
  if (UIInputModule* m = world.Get<UIInputModule>()) return *m;
  UIInputModule& m = world.Emplace<UIInputModule>();
  world.AddSystem(m);
  return m;
}

void UIInputModule::AddCanvas(Canvas& canvas) {
  // Adding a canvas twice keeps one entry, so RemoveCanvas undoes any number of adds.
  if (std::find(canvases.begin(), canvases.end(), &canvas) == canvases.end()) canvases.push_back(&canvas);
}

void UIInputModule::RemoveCanvas(Canvas& canvas) { std::erase(canvases, &canvas); }

bool UIInputModule::Raycast(Vec3 origin, Vec3 direction, float maxDistance, UiRaycastHit& hit) const {
  bool found = false;
  for (Canvas* canvas : canvases) {
    if (!canvas->IsActiveAndEnabled()) continue;
    Vec2 point;
    float distance = 0.0f;
    if (!canvas->IntersectPlane(origin, direction, maxDistance, point, distance)) continue;
    // Skipping farther planes here saves their hit test. At equal distances the canvas added
    // earlier wins.
    if (found && distance >= hit.Distance) continue;
    SceneObject* target = canvas->HitTest(point);
    // A nearer canvas with no target under the point does not block the ones behind it. The hit is
    // written only for a real target, so it stays untouched when the result is false.
    if (!target) continue;
    hit.HitCanvas = canvas;
    hit.Object = target;
    hit.CanvasPosition = point;
    hit.Distance = distance;
    hit.WorldPosition = canvas->CanvasToWorldPoint(point);
    found = true;
  }
  return found;
}

SceneObject* UIInputModule::HoveredBy(const PointerSource& source) const {
  for (const PointerState& s : pointers)
    if (s.Source == &source) return s.Hovered.Get();
  return nullptr;
}

void UIInputModule::OnAfterUpdate(World& world) {
  // While held, the pointer states stay frozen: no exits or releases are sent, and the first frame
  // afterwards continues from them.
  if (held) return;
  PointerRegistry* registry = world.Get<PointerRegistry>();
  // Marks are cleared first and set again per registered source; whatever stays unmarked has left.
  // Without a registry that is every state.
  for (PointerState& s : pointers) s.Seen = false;
  if (registry) {
    // A snapshot: an event handler may hide a controller, whose ray then leaves the registry.
    // Objects are destroyed at the end of the frame, so a source stays valid until then.
    sources.assign(registry->Sources().begin(), registry->Sources().end());
    for (PointerSource* source : sources) {
      auto it = std::find_if(pointers.begin(), pointers.end(), [source](const PointerState& s) { return s.Source == source; });
      if (it == pointers.end()) {
        pointers.emplace_back();
        it = pointers.end() - 1;
        it->Source = source;
        it->Entered.reserve(kChainCapacity);
      }
      it->Seen = true;
      Process(*it);
    }
  }
  // Sources that left the registry: their widgets hear the exits and the release.
  for (size_t i = pointers.size(); i-- > 0;) {
    if (pointers[i].Seen) continue;
    // Cleared before Forget so that the closing events do not carry a source that has left.
    pointers[i].Source = nullptr;
    Forget(pointers[i]);
    // Going from the back, erasing shifts only entries that were already handled.
    pointers.erase(pointers.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

// Compares the new chain of ancestors with the one entered before. Moving from button A to its
// sibling B under panel P turns A, P into B, P: A hears the exit, B the enter, and P nothing.
// Exits go out before enters.
void UIInputModule::UpdateHover(PointerState& state, SceneObject* hovered, PointerEventData& data) {
  chain.clear();
  if (chain.capacity() < kChainCapacity) chain.reserve(kChainCapacity);
  for (SceneObject* o = hovered; o; o = o->Parent()) chain.push_back(o->Ref());
  state.Hovered = hovered ? hovered->Ref() : ObjectRef();
  data.Hovered = hovered;
  for (const ObjectRef& r : state.Entered)
    if (!Contains(chain, r))
      if (SceneObject* o = r.Get()) Send(*o, PointerEventType::Exit, data);
  for (const ObjectRef& r : chain)
    if (!Contains(state.Entered, r))
      if (SceneObject* o = r.Get()) Send(*o, PointerEventType::Enter, data);
  // Replaced only after the sends, since both loops need the old chain to find the differences.
  state.Entered.assign(chain.begin(), chain.end());
}

// Ends a press: up first, then click if the candidate is the pressed object. With nothing pressed
// no event is sent, but the handles are cleared all the same.
void UIInputModule::Release(PointerState& state, SceneObject* clickCandidate, PointerEventData& data) {
  SceneObject* pressed = state.Pressed.Get();
  data.Pressed = pressed;
  if (pressed) {
    Send(*pressed, PointerEventType::Up, data);
    if (clickCandidate && clickCandidate == pressed) Send(*pressed, PointerEventType::Click, data);
  }
  state.Pressed.Reset();
  state.DragTarget.Reset();
  state.PressCanvas.Reset();
}

void UIInputModule::Forget(PointerState& state) {
  PointerEventData data;
  data.Source = state.Source;
  // Here the up comes before the exits; null as the candidate rules out a click.
  if (state.WasPressed) Release(state, nullptr, data);
  UpdateHover(state, nullptr, data);
  state.WasPressed = false;
}

void UIInputModule::Process(PointerState& state) {
  PointerSource& source = *state.Source;
  if (!source.PointerActive()) {
    source.SetPointerHit(false, Vec3(0.0f), 0.0f);
    Forget(state);
    return;
  }
  UiRaycastHit hit;
  const bool hasHit = Raycast(source.PointerOrigin(), source.PointerDirection(), source.PointerMaxDistance(), hit);
  source.SetPointerHit(hasHit, hit.WorldPosition, hit.Distance);

  PointerEventData data;
  data.Source = &source;
  data.WorldPosition = hit.WorldPosition;
  data.CanvasPosition = hit.CanvasPosition;
  data.Distance = hit.Distance;
  data.HitCanvas = hit.HitCanvas;
  data.Pressed = state.Pressed.Get();
  UpdateHover(state, hasHit ? hit.Object : nullptr, data);

  const bool pressed = source.PointerPressed();
  if (pressed && !state.WasPressed) {
    if (hasHit) {
      SceneObject* target = ListenerOf(hit.Object, PointerEventType::Down);
      // Lets an object that listens only to clicks still take the press, which Release later needs
      // for the click.
      if (!target) target = ListenerOf(hit.Object, PointerEventType::Click);
      state.Pressed = target ? target->Ref() : ObjectRef();
      data.Pressed = target;
      if (target) Send(*target, PointerEventType::Down, data);
      SceneObject* dragTarget = ListenerOf(hit.Object, PointerEventType::Drag);
      state.DragTarget = dragTarget ? dragTarget->Ref() : ObjectRef();
      state.PressCanvas = hit.HitCanvas->Object().Ref();
      state.LastDragPoint = hit.CanvasPosition;
    }
  } else if (pressed && state.WasPressed) {
    SceneObject* dragTarget = state.DragTarget.Get();
    SceneObject* canvasObject = state.PressCanvas.Get();
    Canvas* canvas = canvasObject ? canvasObject->GetComponent<Canvas>() : nullptr;
    // Measured against the canvas of the press, not the one now hit, so a drag goes on when the
    // ray leaves the widget or crosses another canvas.
    Vec2 point;
    float distance = 0.0f;
    if (dragTarget && canvas &&
        canvas->IntersectPlane(source.PointerOrigin(), source.PointerDirection(), source.PointerMaxDistance(), point, distance) &&
        point != state.LastDragPoint) {
      state.LastDragPoint = point;
      PointerEventData drag = data;
      drag.CanvasPosition = point;
      drag.WorldPosition = canvas->CanvasToWorldPoint(point);
      drag.Distance = distance;
      drag.HitCanvas = canvas;
      Send(*dragTarget, PointerEventType::Drag, drag);
    }
  } else if (!pressed && state.WasPressed) {
    SceneObject* candidate = hasHit ? ListenerOf(hit.Object, PointerEventType::Click) : nullptr;
    // A press taken by a down listener clicks only when that same object listens to clicks.
    Release(state, candidate, data);
  }
  // Set even when the press hit nothing, so sliding onto a widget with the button already down
  // does not press it.
  state.WasPressed = pressed;
}

}  // namespace engine
