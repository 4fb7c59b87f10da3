/*
 * Publishes each option as a property whose getter reads the owner's current value and whose
 * setter passes the new one on: volumes to SoundManager, the tracking offset to GameManager, the
 * aim line to the key-value store. Each write runs inside SetBindablePropertyValue under the name
 * of the property it affects. Owners are looked up on each read and write, so the panel keeps no
 * pointer to them.
 */
#include "menus/panels/Options.h"

#include "audio/SoundManager.h"
#include "core/GameManager.h"
#include "engine/scene/World.h"
#include "engine/store/KeyValueStore.h"
#include "menus/UIHandler.h"
#include "player/ControlWords.h"
#include "player/DesktopAim.h"

namespace UI::Panels {

void Options::PublishProperties(std::vector<PanelProperty>& out) {
  using Sounds::SoundManager;
  // Without the sound manager or the game manager a slider reads 0 and writes nowhere.
  auto volume = [this](const char* name, float (SoundManager::*get)() const, void (SoundManager::*set)(float)) {
    // One builder serves the three volume sliders; they differ only in the name and the pair of
    // member functions. The setter keeps its own std::string copy of the name because it runs
    // after this call has returned.
    return RealProperty(
        name,
        [this, get] {
          SoundManager* s = SoundManager::Instance(GetWorld());
          return s ? (s->*get)() : 0.0f;
        },
        [this, name = std::string(name), set](float v) {
          SetBindablePropertyValue(name, [this, set, v] {
            if (SoundManager* s = SoundManager::Instance(GetWorld())) (s->*set)(v);
          });
        });
  };
  out.push_back(volume("MasterVolume", &SoundManager::MasterVolume, &SoundManager::SetMasterVolume));
  out.push_back(volume("MusicVolume", &SoundManager::MusicVolume, &SoundManager::SetMusicVolume));
  out.push_back(volume("EffectsVolume", &SoundManager::EffectsVolume, &SoundManager::SetEffectsVolume));
  out.push_back(RealProperty(
      "TrackingOffset",
      [this] {
        GameManager* gm = GameManager::Instance(GetWorld());
        return gm ? gm->TrackingOffset() : 0.0f;
      },
      [this](float v) {
        SetBindablePropertyValue("TrackingOffset", [this, v] {
          if (GameManager* gm = GameManager::Instance(GetWorld())) gm->SetTrackingOffset(v);
        });
      }));
  out.push_back(
      BoolProperty("IsDesktop", [this] { return ControlWords::DeviceInUse(GetWorld()) == ControlWords::Device::Desktop; }));
  out.push_back(TextProperty("AimLineText", [this] {
    return std::optional<std::string>(DesktopAim::AimLineShown(GetWorld().Get<engine::KeyValueStore>()) ? "On" : "Off");
  }));
  out.push_back(ActionProperty("ToggleAimLine", [this]() -> Action {
    engine::Ref<Options> self(this);
    return [self] {
      Options* options = self.Get();
      if (!options) return;
      // The flip is made under "AimLineText", since that is the property whose text it changes: a
      // stored "On" becomes "Off" and the other way round. The current value is read from the
      // store at the press, not when the action was made.
      options->SetBindablePropertyValue("AimLineText", [options] {
        auto* store = options->GetWorld().Get<engine::KeyValueStore>();
        DesktopAim::SetAimLineShown(store, !DesktopAim::AimLineShown(store));
      });
    };
  }));
  out.push_back(ActionProperty("GoBack", [this]() -> Action {
    UIHandler* menu = UIHandler::Instance(GetWorld());
    return menu ? menu->GoBackAction() : Action();
  }));
}

}  // namespace UI::Panels
