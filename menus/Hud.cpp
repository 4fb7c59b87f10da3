/*
 * Shows the running level's hits and time, driven by two inputs. Level transition messages switch
 * the view on or off and place it, while the per-frame update refreshes the texts and hides a view
 * left active without a level.
 */
#include "menus/Hud.h"

#include "core/GameManager.h"
#include "core/Level.h"
#include "core/Messaging/Messages.h"
#include "engine/base/Format.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"
#include "engine/xr/XRInput.h"

using namespace engine;
using Messaging::Messages::LevelTransitionMessage;

namespace UI {

Hud::Hud() = default;
Hud::~Hud() = default;

void Hud::Reflect(FieldVisitor& v) {
  Field(v, "TextHits", TextHits);
  Field(v, "TextTime", TextTime);
  Field(v, "InGameView", InGameView);
  Field(v, "DesktopPosition", DesktopPosition);
}

void Hud::OnStart() { messenger.Subscribe<LevelTransitionMessage>(this, &Hud::OnLevelTransitionMessage); }

void Hud::OnDestroy() { messenger.Dispose(); }

void Hud::OnLevelTransitionMessage(LevelTransitionMessage& message) {
  SceneObject* view = InGameView.Get();
  if (!view) return;
  const auto t = message.Transition;
  // Start and Resume show the view; every other transition hides it.
  const bool shown = t == ::Level::LevelTransition::Start || t == ::Level::LevelTransition::Resume;
  if (shown) {
    // Remembered on the first showing only, because afterwards the local position may already be
    // the desktop one.
    if (!authoredPosition) authoredPosition = view->LocalPosition();
    const engine::XRInput* input = GetWorld().Get<engine::XRInput>();
    // Chosen anew at each showing; without an input object the authored position is used.
    view->SetLocalPosition(input && input->DesktopControls() ? DesktopPosition : *authoredPosition);
  }
  view->SetActive(shown);
}

void Hud::OnUpdate() {
  // Every frame during play: the texts' storage is reused, so this allocates nothing.
  GameManager* gm = GameManager::Instance(GetWorld());
  if (!gm) return;
  if (::Level::Level* level = gm->CurrentLevel()) {
    const ::Level::LevelResult result = level->GetTemporaryResult();
    if (TextLabel* hits = TextHits.Get()) hits->SetText(PadNumber(result.Hits, 2));
    if (TextLabel* time = TextTime.Get()) time->SetText(FormatMinutesSeconds(result.Time));
  } else if (SceneObject* view = InGameView.Get(); view && view->ActiveSelf()) {
    view->SetActive(false);
  }
}

}  // namespace UI
