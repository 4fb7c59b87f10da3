// The level details: the loaded level's name, its three time targets with their point bonuses,
// previews of the equipped racket and ball, a leaderboard excerpt from the online platform, and
// the button that starts play. Leaving the panel without starting unloads the level again.
//
// Its type name in files is "UI.Panels.Level": "Level" names the course component.
#pragma once

#include <string>

#include "core/Equipment.h"
#include "engine/scene/Reflect.h"
#include "menus/GhostChoice.h"
#include "menus/Panel.h"
#include "menus/RankEntry.h"
#include "online/Entry.h"

namespace UI::Panels {

class Level : public Panel {
  CROQUET_COMPONENT(Level, "UI.Panels.Level")
 public:
  /// The parent of the leaderboard rows.
  engine::ObjectRef Content;
  /// Copied once per leaderboard row.
  engine::Ref<UI::RankEntry> RankEntryTemplate;

  const std::string& LevelName() const { return _levelName; }
  void SetLevelName(const std::string& value);
  const std::string& InfoGold() const { return _infoGold; }
  void SetInfoGold(const std::string& value);
  const std::string& InfoSilver() const { return _infoSilver; }
  void SetInfoSilver(const std::string& value);
  const std::string& InfoBronze() const { return _infoBronze; }
  void SetInfoBronze(const std::string& value);
  bool IsTutorialLevel() const { return _isTutorialLevel; }
  void SetIsTutorialLevel(bool value);

  /// The ghost chosen to play against (GhostChoice) and what the online service said of the
  /// player's last round on this course.
  const std::string& Ghost() const { return _ghost; }
  const std::string& RoundStatus() const { return _roundStatus; }
  const std::string& LeaderboardNote() const { return _leaderboardNote; }
  const GhostChoice& Ghosts() const { return ghostChoice; }

  /// One time target: "mm:ss" (seconds cut, hours dropped), three spaces, "+", the bonus in
  /// percent to one decimal (halves to even, no trailing zeros), "% Bonus".
  static std::string TimeInfo(float time, float multiplier);

  void Reflect(engine::FieldVisitor& v) override;

 protected:
  void PublishProperties(std::vector<PanelProperty>& out) override;
  void OnPanelEnabled() override;
  void OnDisable() override;

 private:
  engine::Routine EnablingRoutine();
  Image GetEquipmentPreviewImage(::Equipment::eEquipmentType type) const;
  void StartLevel();
  void OfferGhosts(const std::vector<::Leaderboard::Entry>& entries);
  void NextGhost();
  engine::Routine LoadGhost(GhostChoice::Option option, int serial);
  engine::Routine FollowRoundStatus();
  std::string RoundStatusText() const;

  std::string _levelName;
  std::string _infoGold;
  std::string _infoSilver;
  std::string _infoBronze;
  bool _isTutorialLevel = false;
  std::string _ghost;
  std::string _roundStatus;
  /// "No entries yet" under the leaderboard's header while its list is empty.
  std::string _leaderboardNote;
  GhostChoice ghostChoice;
};

}  // namespace UI::Panels
