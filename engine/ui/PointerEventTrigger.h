// A list of entries, each an event type (pointer enter, exit, down, up, click) and the callbacks
// it runs with the pointer's event data. Made in code (the controllers' hover and click
// feedback adds its entries); copies of a template start with no entries.
#pragma once

#include <deque>
#include <functional>

#include "engine/base/Event.h"
#include "engine/scene/Component.h"
#include "engine/ui/PointerEvents.h"

namespace engine {

class PointerEventTrigger : public Component, public PointerHandler {
  CROQUET_COMPONENT(PointerEventTrigger, "PointerEventTrigger")
 public:
  enum class eEventType : int32_t { PointerEnter = 0, PointerExit = 1, PointerDown = 2, PointerUp = 3, PointerClick = 4 };

  struct Entry {
    eEventType EventID = eEventType::PointerEnter;
    Event<const PointerEventData&> Callback;
  };

  /// A deque: entries added by a running callback leave the running one in place.
  std::deque<Entry> Triggers;

  /// Adds an entry of that type running `callback`.
  void AddEntry(eEventType type, std::function<void(const PointerEventData&)> callback);

  uint32_t HandledPointerEvents() const override;
  void OnPointerEvent(PointerEventType type, const PointerEventData& data) override;
};

/// Something that gives feedback for the pointer events of triggers handed to it (the
/// controllers: haptics and the click sound).
class EventTriggerListener {
 public:
  virtual ~EventTriggerListener() = default;
  virtual void AddEventTriggerListener(PointerEventTrigger& trigger) = 0;
};

}  // namespace engine

CROQUET_ENUM(engine::PointerEventTrigger::eEventType, "PointerEnter", "PointerExit", "PointerDown", "PointerUp", "PointerClick");
