// A button: a click (press and release over it with the same ray) runs its handlers in the
// order they were added.
#pragma once

#include <functional>

#include "engine/base/Event.h"
#include "engine/ui/Selectable.h"

namespace engine {

class Button : public Selectable {
  CROQUET_COMPONENT(Button, "Button")
 public:
  Event<> OnClick;

  /// Adds a click handler after the ones it already has.
  int AddClickHandler(std::function<void()> handler) { return OnClick.Add(std::move(handler)); }
  /// Clicks it as a pointer would (nothing when it cannot be used).
  void Click();

 protected:
  uint32_t ExtraPointerEvents() const override { return PointerEventBit(PointerEventType::Click); }
  void OnSelectableEvent(PointerEventType type, const PointerEventData& data) override;
};

}  // namespace engine
