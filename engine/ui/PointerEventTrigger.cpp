#include "engine/ui/PointerEventTrigger.h"

namespace engine {
namespace {

bool Matches(PointerEventTrigger::eEventType entry, PointerEventType type) {
  switch (entry) {
    case PointerEventTrigger::eEventType::PointerEnter: return type == PointerEventType::Enter;
    case PointerEventTrigger::eEventType::PointerExit: return type == PointerEventType::Exit;
    case PointerEventTrigger::eEventType::PointerDown: return type == PointerEventType::Down;
    case PointerEventTrigger::eEventType::PointerUp: return type == PointerEventType::Up;
    case PointerEventTrigger::eEventType::PointerClick: return type == PointerEventType::Click;
  }
  return false;
}

}  // namespace

void PointerEventTrigger::AddEntry(eEventType type, std::function<void(const PointerEventData&)> callback) {
  Entry e;
  e.EventID = type;
  e.Callback.Add(std::move(callback));
  Triggers.push_back(std::move(e));
}

uint32_t PointerEventTrigger::HandledPointerEvents() const {
  // Like the toolkits it stands in for, a trigger takes every pointer event its object gets,
  // also those it has no entry for; widgets on the same object hear them all the same.
  return PointerEventBit(PointerEventType::Enter) | PointerEventBit(PointerEventType::Exit) |
         PointerEventBit(PointerEventType::Down) | PointerEventBit(PointerEventType::Up) | PointerEventBit(PointerEventType::Click);
}

void PointerEventTrigger::OnPointerEvent(PointerEventType type, const PointerEventData& data) {
  // By index: a callback may add entries (they run from the next event on).
  const size_t n = Triggers.size();
  for (size_t i = 0; i < n; ++i) {
    if (Matches(Triggers[i].EventID, type)) Triggers[i].Callback.Invoke(data);
  }
}

}  // namespace engine
