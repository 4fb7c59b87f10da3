/*
 * Enters the presentation component types into the global component registry. The call has to come
 * before anything looks one of them up there; a new presentation component needs its own line
 * here.
 */
#include "presentation/PresentationComponents.h"

#include "engine/scene/ComponentRegistry.h"
#include "presentation/AAFix.h"
#include "presentation/DebugInfoText.h"
#include "presentation/Facing.h"
#include "presentation/Instancing.h"
#include "presentation/InstancingIndirect.h"
#include "presentation/LoadingGameScene.h"
#include "presentation/MeshColor.h"

void RegisterPresentationComponents() {
  auto& r = engine::ComponentRegistry::Global();
  r.Register<Instancing>();
  r.Register<InstancingIndirect>();
  r.Register<MeshColor>();
  r.Register<LoadingGameScene>();
  r.Register<AAFix>();
  r.Register<DebugInfoText>();
  r.Register<Facing>();
}
