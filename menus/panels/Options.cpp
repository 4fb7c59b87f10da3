#include "menus/panels/Options.h"

#include "audio/SoundManager.h"
#include "core/GameManager.h"
#include "menus/UIHandler.h"

namespace UI::Panels {

void Options::PublishProperties(std::vector<PanelProperty>& out) {
  using Sounds::SoundManager;
  // Without the sound manager or the game manager a slider reads 0 and writes nowhere.
  auto volume = [this](const char* name, float (SoundManager::*get)() const, void (SoundManager::*set)(float)) {
    return RealProperty(
        name,
        [get] {
          SoundManager* s = SoundManager::Instance();
          return s ? (s->*get)() : 0.0f;
        },
        [this, name = std::string(name), set](float v) {
          SetBindablePropertyValue(name, [set, v] {
            if (SoundManager* s = SoundManager::Instance()) (s->*set)(v);
          });
        });
  };
  out.push_back(volume("MasterVolume", &SoundManager::MasterVolume, &SoundManager::SetMasterVolume));
  out.push_back(volume("MusicVolume", &SoundManager::MusicVolume, &SoundManager::SetMusicVolume));
  out.push_back(volume("EffectsVolume", &SoundManager::EffectsVolume, &SoundManager::SetEffectsVolume));
  out.push_back(RealProperty(
      "TrackingOffset",
      [] {
        GameManager* gm = GameManager::Instance();
        return gm ? gm->TrackingOffset() : 0.0f;
      },
      [this](float v) {
        SetBindablePropertyValue("TrackingOffset", [v] {
          if (GameManager* gm = GameManager::Instance()) gm->SetTrackingOffset(v);
        });
      }));
  out.push_back(ActionProperty("GoBack", []() -> Action {
    UIHandler* menu = UIHandler::Instance();
    return menu ? menu->GoBackAction() : Action();
  }));
}

}  // namespace UI::Panels
