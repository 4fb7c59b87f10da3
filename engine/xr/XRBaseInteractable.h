// The base of objects that hands can hover over and select (grab). The interaction manager calls
// the hover and select notifications and the per-phase processing; derived types add behaviour
// after calling the base.
#pragma once

#include <vector>

#include "engine/base/Event.h"
#include "engine/scene/Component.h"
#include "engine/xr/XRInteractionManager.h"

namespace engine {

class XRBaseInteractor;

class XRBaseInteractable : public Component {
  CROQUET_ABSTRACT_COMPONENT(XRBaseInteractable, "XRBaseInteractable")
 public:
  /// The interactor holding this object, or null.
  XRBaseInteractor* SelectingInteractor() const;
  bool IsSelected() const { return SelectingInteractor() != nullptr; }
  bool IsHovered() const;
  /// Whether `interactor` may hover over / select this object now.
  virtual bool IsHoverableBy(XRBaseInteractor& interactor);
  virtual bool IsSelectableBy(XRBaseInteractor& interactor);

  Event<XRBaseInteractor&> HoverEntered;
  Event<XRBaseInteractor&> HoverExited;
  Event<XRBaseInteractor&> SelectEntered;
  Event<XRBaseInteractor&> SelectExited;

  // Called by the manager. Overrides call the base first.
  virtual void OnHoverEnter(XRBaseInteractor& interactor);
  virtual void OnHoverExit(XRBaseInteractor& interactor);
  virtual void OnSelectEnter(XRBaseInteractor& interactor);
  virtual void OnSelectExit(XRBaseInteractor& interactor);
  virtual void ProcessInteractable(UpdatePhase) {}

  XRInteractionManager* Manager() const;

 protected:
  void OnEnable() override;
  void OnDisable() override;

 private:
  friend class XRInteractionManager;
  Ref<XRInteractionManager> manager;
  Ref<XRBaseInteractor> selecting;
  std::vector<Ref<XRBaseInteractor>> hovering;
};

}  // namespace engine
