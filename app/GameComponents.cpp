/*
 * Fills the engine's global component registry with the game's types, one Register call for each,
 * grouped by the area of the game they belong to. The list is kept by hand, so a new component
 * type needs both its header among the includes and a line in its group. Control comes here from
 * RegisterAll, which makes this call its part of start-up.
 */
#include "app/GameComponents.h"

#include "audio/Sound.h"
#include "audio/SoundManager.h"
#include "audio/SoundPool.h"
#include "core/Equipment.h"
#include "core/GameManager.h"
#include "core/Level.h"
#include "course/BonusPoints.h"
#include "course/Goal.h"
#include "course/Level_Path.h"
#include "course/Preview.h"
#include "course/Stick.h"
#include "engine/scene/ComponentRegistry.h"
#include "menus/Bindable.h"
#include "menus/EquipmentEntry.h"
#include "menus/Hud.h"
#include "menus/RankEntry.h"
#include "menus/UIHandler.h"
#include "menus/panels/Credits.h"
#include "menus/panels/Equipment.h"
#include "menus/panels/Level.h"
#include "menus/panels/LevelCompleted.h"
#include "menus/panels/LevelPaused.h"
#include "menus/panels/Levels.h"
#include "menus/panels/MainMenu.h"
#include "menus/panels/Options.h"
#include "menus/panels/Tutorial.h"
#include "player/AreaEffect.h"
#include "player/Ball.h"
#include "player/BallMarker.h"
#include "player/BallSlowdown.h"
#include "player/CollisionEventEmitter.h"
#include "player/ControllerSystem.h"
#include "player/ControlsOverlay.h"
#include "player/DesktopAim.h"
#include "player/DirectInteractor.h"
#include "player/HandPresence.h"
#include "player/Interactable.h"
#include "player/Racket.h"
#include "player/TerrainBallFriction.h"
#include "presentation/AAFix.h"
#include "presentation/DebugInfoText.h"
#include "presentation/Facing.h"
#include "presentation/Ghost.h"
#include "presentation/Instancing.h"
#include "presentation/InstancingIndirect.h"
#include "presentation/LoadingGameScene.h"
#include "presentation/MeshColor.h"

namespace app {

void RegisterGameComponents() {
  // Taken by reference, so that each registration lands in the shared registry itself and not in a
  // local copy that ends with this function.
  auto& r = engine::ComponentRegistry::Global();
  // core
  r.Register<Equipment>();
  r.Register<GameManager>();
  // Level is a namespace as well as the class inside it, so the class has to be spelled
  // Level::Level. The course types below and Ball live in that namespace too.
  r.Register<Level::Level>();
  // course
  r.Register<Level::BonusPoints>();
  r.Register<Level::Goal>();
  r.Register<Level::Level_Path>();
  r.Register<Level::Preview>();
  r.Register<Level::Stick>();
  // player
  r.Register<AreaEffect>();
  r.Register<Level::Ball>();
  r.Register<BallMarker>();
  r.Register<BallSlowdown>();
  r.Register<CollisionEventEmitter>();
  r.Register<ControllerSystem>();
  r.Register<ControlsOverlay>();
  r.Register<DesktopAim>();
  r.Register<DirectInteractor>();
  r.Register<HandPresence>();
  r.Register<Interactable>();
  r.Register<Racket>();
  r.Register<TerrainBallFriction>();
  // audio
  r.Register<Sounds::Sound>();
  r.Register<Sounds::SoundManager>();
  r.Register<Sounds::SoundPool>();
  // menus
  r.Register<UI::UIHandler>();
  r.Register<UI::Bindable>();
  r.Register<UI::EquipmentEntry>();
  r.Register<UI::Hud>();
  r.Register<UI::RankEntry>();
  // This panel and the next share their short names with core types registered above, and each of
  // the four needs its own line. Without its qualifier this one would name the core Equipment
  // class again, and the next would name a namespace, which does not compile.
  r.Register<UI::Panels::Equipment>();
  r.Register<UI::Panels::Level>();
  r.Register<UI::Panels::Options>();
  r.Register<UI::Panels::Credits>();
  r.Register<UI::Panels::LevelCompleted>();
  r.Register<UI::Panels::LevelPaused>();
  r.Register<UI::Panels::Levels>();
  r.Register<UI::Panels::MainMenu>();
  r.Register<UI::Panels::Tutorial>();
  // presentation
  r.Register<Instancing>();
  r.Register<InstancingIndirect>();
  r.Register<MeshColor>();
  r.Register<LoadingGameScene>();
  r.Register<AAFix>();
  r.Register<DebugInfoText>();
  r.Register<Facing>();
  r.Register<Ghost>();
}

}  // namespace app
