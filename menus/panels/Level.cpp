/*
 * Prepares the loaded level for play and lets the player pick a ghost. EnablingRoutine fills the
 * texts, offers ghosts without leaderboard entries, starts FollowRoundStatus and then waits for
 * the leaderboard, after which it builds the rows and offers ghosts again. NextGhost advances
 * ghostChoice and starts LoadGhost, which puts a usable round into the world's GhostSelection. The
 * serial of ghostChoice ties a late answer to the choice that asked for it. StartLevel and
 * OnDisable both act only on a level in its Initial state.
 */
#include "menus/panels/Level.h"

#include "core/GameManager.h"
#include "core/GhostSelection.h"
#include "core/Level.h"
#include "core/Round.h"
#include "core/RoundArchive.h"
#include "engine/base/Format.h"
#include "engine/base/Math.h"
#include "engine/net/OnlinePlatform.h"
#include "engine/net/TaskDispatcher.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"
#include "menus/UIHandler.h"
#include "online/ILeaderboard.h"

using namespace engine;

namespace UI::Panels {

void Level::Reflect(FieldVisitor& v) {
  Panel::Reflect(v);
  Field(v, "Content", Content);
  Field(v, "RankEntryTemplate", RankEntryTemplate);
}

// With a time of 90 and a multiplier of 1.5 the bonus is 150 - 100 = 50, giving "01:30   +50%
// Bonus".
std::string Level::TimeInfo(float time, float multiplier) {
  // The bonus is computed in single precision and only then widened: 1.025 gives 2.5, not
  // 2.4999976.
  const float percent = multiplier * 100.0f - 100.0f;
  return FormatMinutesSeconds(time) + "   +" + FormatGeneral(RoundToEven(static_cast<double>(percent), 1)) + "% Bonus";
}

// Like the other setters, this hands over the assignment as a lambda together with the property's
// name. The name must match the one in PublishProperties, or the change is announced for a
// property that nobody reads.
void Level::SetLevelName(const std::string& value) {
  SetBindablePropertyValue("LevelName", [&] { _levelName = value; });
}
void Level::SetInfoGold(const std::string& value) {
  SetBindablePropertyValue("InfoGold", [&] { _infoGold = value; });
}
void Level::SetInfoSilver(const std::string& value) {
  SetBindablePropertyValue("InfoSilver", [&] { _infoSilver = value; });
}
void Level::SetInfoBronze(const std::string& value) {
  SetBindablePropertyValue("InfoBronze", [&] { _infoBronze = value; });
}
void Level::SetIsTutorialLevel(bool value) {
  SetBindablePropertyValue("IsTutorialLevel", [&] { _isTutorialLevel = value; });
}

// The image is looked up on every call and not kept in the panel, which is why EnablingRoutine has
// to announce both preview names itself. Without a manager or an equipped item the result is an
// empty image.
Image Level::GetEquipmentPreviewImage(::Equipment::eEquipmentType type) const {
  GameManager* gm = GameManager::Instance(GetWorld());
  ::Equipment* item = gm ? gm->GetEquipped(type) : nullptr;
  return item ? item->PreviewSprite.Ptr : Image();
}

void Level::StartLevel() {
  GameManager* gm = GameManager::Instance(GetWorld());
  ::Level::Level* level = gm ? gm->CurrentLevel() : nullptr;
  // A repeated press does nothing once the level has left Initial.
  if (!level || level->State != ::Level::LevelState::Initial) return;
  if (UIHandler* menu = UIHandler::Instance(GetWorld())) menu->SetActivePanel(nullptr);
  gm->StartLevel();
}

void Level::PublishProperties(std::vector<PanelProperty>& out) {
  out.push_back(TextProperty(
      "LevelName", [this] { return std::optional<std::string>(_levelName); }, [this](const std::string& v) { SetLevelName(v); }));
  out.push_back(TextProperty(
      "InfoGold", [this] { return std::optional<std::string>(_infoGold); }, [this](const std::string& v) { SetInfoGold(v); }));
  out.push_back(TextProperty(
      "InfoSilver", [this] { return std::optional<std::string>(_infoSilver); },
      [this](const std::string& v) { SetInfoSilver(v); }));
  out.push_back(TextProperty(
      "InfoBronze", [this] { return std::optional<std::string>(_infoBronze); },
      [this](const std::string& v) { SetInfoBronze(v); }));
  out.push_back(BoolProperty(
      "IsTutorialLevel", [this] { return _isTutorialLevel; }, [this](bool v) { SetIsTutorialLevel(v); }));
  out.push_back(
      ImageProperty("RacketPreviewImage", [this] { return GetEquipmentPreviewImage(::Equipment::eEquipmentType::Racket); }));
  out.push_back(ImageProperty("BallPreviewImage", [this] { return GetEquipmentPreviewImage(::Equipment::eEquipmentType::Ball); }));
  out.push_back(ActionProperty("GoBack", [this]() -> Action {
    UIHandler* menu = UIHandler::Instance(GetWorld());
    return menu ? menu->GoBackAction() : Action();
  }));
  // One action object for every reading.
  Ref<Level> self(this);
  // The panel is resolved when the action is called, so a button that still holds the action after
  // the panel is gone does nothing.
  Action start = [self] {
    if (Level* panel = self.Get()) panel->StartLevel();
  };
  out.push_back(ActionProperty("StartLevel", [start] { return start; }));
  // Ghost, RoundStatus and LeaderboardNote are published without a setter: their texts are changed
  // by this class alone.
  out.push_back(TextProperty("Ghost", [this] { return std::optional<std::string>(_ghost); }));
  Action nextGhost = [self] {
    if (Level* panel = self.Get()) panel->NextGhost();
  };
  out.push_back(ActionProperty("NextGhost", [nextGhost] { return nextGhost; }));
  out.push_back(TextProperty("RoundStatus", [this] { return std::optional<std::string>(_roundStatus); }));
  out.push_back(TextProperty("LeaderboardNote", [this] { return std::optional<std::string>(_leaderboardNote); }));
}

// ---- the ghost to play against, and the check of the last round ----

void Level::OfferGhosts(const std::vector<::Leaderboard::Entry>& entries) {
  // Runs twice in a full showing, first with no entries and then with those from the leaderboard,
  // so it must cope with an empty list and with a choice already made.
  GameManager* gm = GameManager::Instance(GetWorld());
  ::Level::Level* level = gm ? gm->CurrentLevel() : nullptr;
  if (!level) return;
  const ::Level::RoundArchive* archive = GetWorld().Get<::Level::RoundArchive>();
  const engine::OnlinePlatform* platform = GetWorld().Get<engine::OnlinePlatform>();
  // Offer learns whether the archive holds a round of this course, which entries exist and who the
  // local player is. Without a platform the player's ID is passed as an empty string.
  ghostChoice.Offer(archive && archive->Has(level->ID), entries,
                    platform ? std::to_string(platform->LocalUser().ID) : std::string());
  // If the new offer leaves nothing chosen, the world's selection is cleared too, so that a round
  // picked earlier does not stay behind the displayed text.
  if (!ghostChoice.Chosen())
    if (auto* selection = GetWorld().Get<::Level::GhostSelection>()) selection->Chosen.reset();
  SetBindablePropertyValue("Ghost", [&] { _ghost = ghostChoice.Text(); });
}

void Level::NextGhost() {
  GameManager* gm = GameManager::Instance(GetWorld());
  ::Level::Level* level = gm ? gm->CurrentLevel() : nullptr;
  if (!level) return;
  ::Level::GhostSelection* selection = GetWorld().Get<::Level::GhostSelection>();
  // The selection is created at the first use of the button. OfferGhosts and LoadGhost merely look
  // it up and cope with its absence.
  if (!selection) {
    GetWorld().Emplace<::Level::GhostSelection>();
    selection = GetWorld().Get<::Level::GhostSelection>();
  }
  // Cleared before loading starts, so the previous ghost is not kept while the new one is on its
  // way or if it turns out to be missing.
  selection->Chosen.reset();
  // Next runs before Serial is read, so the routine gets the serial that belongs to the new
  // choice. A null option means there is nothing to load, and the selection stays empty.
  if (const GhostChoice::Option* option = ghostChoice.Next()) StartRoutine(LoadGhost(*option, ghostChoice.Serial()));
  SetBindablePropertyValue("Ghost", [&] { _ghost = ghostChoice.Text(); });
}

// The option is taken by value because the coroutine continues after NextGhost has returned, when
// a reference into ghostChoice might show something else.
Routine Level::LoadGhost(GhostChoice::Option option, int serial) {
  GameManager* gm = GameManager::Instance(GetWorld());
  ::Level::Level* level = gm ? gm->CurrentLevel() : nullptr;
  if (!level) co_return;
  // Copied before the first wait. The level may be unloaded by the time the round arrives, so
  // nothing after the waits touches it.
  const std::string courseID = level->ID;
  std::shared_ptr<const ::Level::Round> round;
  // An empty PlayerID stands for the round in the archive; any other ID is asked of the
  // leaderboard. With neither source present, round stays null and ends up as Missing below.
  if (option.PlayerID.empty()) {
    if (::Level::RoundArchive* archive = GetWorld().Get<::Level::RoundArchive>())
      round = co_await archive->Load(engine::TaskDispatcher::For(GetWorld()).Queue(), courseID);
  } else if (std::shared_ptr<::Leaderboard::ILeaderboard> leaderboard = gm->Leaderboard) {
    round = co_await leaderboard->GetRound(courseID, option.PlayerID);
  }
  if (serial != ghostChoice.Serial()) co_return;  // chosen otherwise meanwhile
  ::Level::GhostSelection* selection = GetWorld().Get<::Level::GhostSelection>();
  // A round that belongs to another course or has an empty track is treated like one that failed
  // to load.
  const bool usable = round && round->CourseID == courseID && !round->Track.empty();
  // The state is set before the text is read again, since Text takes it from ghostChoice. An
  // unusable round leaves the selection as NextGhost cleared it.
  ghostChoice.SetState(usable ? GhostChoice::State::Ready : GhostChoice::State::Missing);
  if (selection && usable) *selection = ::Level::GhostSelection{courseID, round, option.Label};
  SetBindablePropertyValue("Ghost", [&] { _ghost = ghostChoice.Text(); });
}

std::string Level::RoundStatusText() const {
  GameManager* gm = GameManager::Instance(GetWorld());
  ::Level::Level* level = gm ? gm->CurrentLevel() : nullptr;
  // An empty text stands for nothing to report: no level, no leaderboard or no submission for this
  // course.
  if (!level || !gm->Leaderboard) return {};
  const std::optional<engine::RoundSubmission> s = gm->Leaderboard->LatestSubmission(level->ID);
  if (!s) return {};
  // An accepted round of 120 points reads "Your last round (120 points) was checked: it counts".
  const std::string round = "Your last round (" + std::to_string(s->Score) + " points) ";
  switch (s->Status) {
    case engine::RoundSubmission::State::Pending: return round + "is being checked";
    case engine::RoundSubmission::State::Accepted: return round + "was checked: it counts";
    case engine::RoundSubmission::State::Refused: return round + "was refused: " + s->Reason;
  }
  return {};
}

Routine Level::FollowRoundStatus() {
  // The check takes a moment: the line follows it while the panel is shown.
  for (;;) {
    // The first look comes before the first wait, so the line is right as soon as the panel shows.
    // Comparing with the stored text avoids an announcement every half second when nothing has
    // changed.
    if (std::string text = RoundStatusText(); text != _roundStatus)
      SetBindablePropertyValue("RoundStatus", [&] { _roundStatus = text; });
    co_await WaitForSecondsRealtime(0.5f);
  }
}

void Level::OnPanelEnabled() { StartRoutine(EnablingRoutine()); }

Routine Level::EnablingRoutine() {
  // Old rows go before any of the early exits, so a showing without a level or leaderboard does
  // not display those of the previous one.
  if (SceneObject* content = Content.Get()) {
    for (size_t i = content->ChildCount(); i-- > 0;) GetWorld().Destroy(*content->Child(i));
  }
  GameManager* gm = GameManager::Instance(GetWorld());
  ::Level::Level* level = gm ? gm->CurrentLevel() : nullptr;
  if (!level) co_return;
  const int index = gm->CurrentLevelIndex();
  SetIsTutorialLevel(index == 0);
  // Reads the flag set just above, so the order matters. Index 0 becomes "Tutorial" and index 3
  // becomes "Level 4".
  SetLevelName(_isTutorialLevel ? std::string("Tutorial") : "Level " + std::to_string(index + 1));
  SetInfoGold(TimeInfo(level->TimeForGold, gm->GoldPointsMultiplier));
  SetInfoSilver(TimeInfo(level->TimeForSilver, gm->SilverPointsMultiplier));
  SetInfoBronze(TimeInfo(level->TimeForBronze, gm->BronzePointsMultiplier));
  // The equipment may have changed in the shop since the last showing.
  InvokePropertyChanged("RacketPreviewImage");
  InvokePropertyChanged("BallPreviewImage");
  // Offered now without entries so that an archived round can be picked while the leaderboard is
  // still answering, or when there is none.
  OfferGhosts({});
  StartRoutine(FollowRoundStatus());

  if (!Content || !RankEntryTemplate || !gm->Leaderboard) co_return;
  // This shared pointer keeps the service alive across the wait even if the manager drops its own.
  std::shared_ptr<::Leaderboard::ILeaderboard> leaderboard = gm->Leaderboard;
  // Removes the note of an earlier showing before asking; it returns only if the answer is empty.
  SetBindablePropertyValue("LeaderboardNote", [&] { _leaderboardNote.clear(); });
  const std::vector<::Leaderboard::Entry> entries = co_await leaderboard->GetEntries(level->ID, 10, ::Leaderboard::View::Combined);
  if (entries.empty()) SetBindablePropertyValue("LeaderboardNote", [&] { _leaderboardNote = "No entries yet"; });
  // Main thread again, a frame or more later: the panel is still shown (hiding it ends this
  // routine), but look the container and the template up afresh.
  SceneObject* content = Content.Get();
  const RankEntry* rowTemplate = RankEntryTemplate.Get();
  if (!content || !rowTemplate) co_return;
  for (const ::Leaderboard::Entry& e : entries) {
    RankEntry* row = GetWorld().Instantiate(*rowTemplate, content);
    // A failed copy costs one row; the remaining entries are still shown.
    if (!row) continue;
    row->Score = e.Score;
    row->Rank = e.Rank;
    row->PlayerID = e.PlayerID;
    row->Playername = e.PlayerName;
    row->Highlighted = false;
    row->UpdateUI();
  }
  // The entries add other players' rounds to the choice. This is not reached if the container or
  // the template has disappeared meanwhile.
  OfferGhosts(entries);
}

void Level::OnDisable() {
  if (IsDestroyed()) return;  // the menu going away is not the panel being left
  GameManager* gm = GameManager::Instance(GetWorld());
  ::Level::Level* level = gm ? gm->CurrentLevel() : nullptr;
  // A level that has left Initial is in play or finished, so hiding the panel must not stop it.
  if (level && level->State == ::Level::LevelState::Initial) gm->StopLevel();
}

}  // namespace UI::Panels
