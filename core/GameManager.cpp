/*
 * Takes a course from loading to its result and keeps the player's settings in the key-value
 * store. LoadLevel copies a template; starting, pausing and resuming publish a transition message
 * and do not set the level's state here; StopLevel destroys the copy. FinishLevelFlow cuts the
 * recorded round, books the coins, shows the result and destroys the course, then waits for the
 * online services with its own copies of what they need. Achievement writes are noted in a shared
 * list that a routine works through, or that OnDestroy finishes when the game quits first.
 */
#include "core/GameManager.h"

#include "core/CourseRecorder.h"
#include "core/Level.h"
#include "core/Messaging/Messages.h"
#include "core/Round.h"
#include "core/RoundArchive.h"
#include "core/SingleInstance.h"
#include "engine/base/Format.h"
#include "engine/base/Log.h"
#include "engine/net/OnlinePlatform.h"
#include "engine/net/TaskDispatcher.h"
#include "engine/render/MeshRenderer.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"
#include "engine/store/KeyValueStore.h"
#include "engine/xr/XRManager.h"
#include "menus/UIHandler.h"
#include "menus/panels/LevelCompleted.h"
#include "menus/panels/LevelPaused.h"
#include "online/OculusAchievement.h"
#include "online/OculusLeaderboard.h"
#include "player/Ball.h"

using namespace engine;
using namespace Messaging::Messages;
using ::Level::LevelTransition;

namespace {
constexpr const char* kVendorDisplay = "oculus display";
}  // namespace

// Defined here, where CourseRecorder is a complete type: the unique_ptr member cannot be destroyed
// with only the forward declaration in the header.
GameManager::GameManager() = default;
GameManager::~GameManager() = default;  // OnDestroy has released the place (it follows OnCreate, which claimed it)

GameManager* GameManager::Instance(const engine::World& world) { return SingleInstance<GameManager>::Get(world); }

namespace {

// The first two entries of `list` with the same ID, as a message; empty when every ID is its own.
template <class Item>
std::string SameIds(const std::vector<Ref<Item>>& list, const char* field, const char* what) {
  // Each entry is compared only with those before it, so a pair is tested once and the lower index
  // is named first. Empty references are skipped.
  for (size_t i = 0; i < list.size(); ++i)
    for (size_t j = 0; j < i; ++j)
      if (list[i] && list[j] && list[i]->ID == list[j]->ID)
        return std::string(field) + "[" + std::to_string(j) + "] and " + field + "[" + std::to_string(i) + "] both have the ID \"" +
               list[i]->ID + "\"; every " + what + " needs an ID of its own";
  return {};
}

}  // namespace

// The lists are checked separately, so a course and an item may share an ID. A ball and a racket
// may not: they are in one list, and the key that stores an unlock contains the ID but not the
// kind.
Result<void> GameManager::Validate() const {
  // With two courses of one ID the bot went back and forth between their level panels for ever.
  for (const std::string& problem : {SameIds(Levels, "Levels", "course"), SameIds(Equipment, "Equipment", "item")})
    if (!problem.empty()) return Error{problem};
  return {};
}

void GameManager::Reflect(FieldVisitor& v) {
  Field(v, "FadingPlane", FadingPlane);
  Field(v, "FadingSpeed", FadingSpeed);
  Field(v, "PointsPerGoal", PointsPerGoal);
  Field(v, "PerfectShotMultiplier", PerfectShotMultiplier);
  Field(v, "GoalPointsCurve", GoalPointsCurve);
  Field(v, "PercentageNeededFor1Stars", PercentageNeededFor1Stars);
  Field(v, "PercentageNeededFor2Stars", PercentageNeededFor2Stars);
  Field(v, "PercentageNeededFor3Stars", PercentageNeededFor3Stars);
  Field(v, "GoldPointsMultiplier", GoldPointsMultiplier);
  Field(v, "SilverPointsMultiplier", SilverPointsMultiplier);
  Field(v, "BronzePointsMultiplier", BronzePointsMultiplier);
  Field(v, "Levels", Levels);
  Field(v, "Equipment", Equipment);
  Field(v, "CameraOffset", CameraOffset);
}

KeyValueStore* GameManager::Store() const { return GetWorld().Get<KeyValueStore>(); }

void GameManager::OnCreate() {
  // An instance that may not claim the place gets no recorder and no services, and OnStart returns
  // early for it as well.
  if (!SingleInstance<GameManager>::MayClaim(*this)) return;
  SingleInstance<GameManager>::Claim(*this);
  courseRecorder = std::make_unique<::Level::CourseRecorder>(GetWorld(), *this);
  XRManager* xr = GetWorld().Get<XRManager>();
  if (xr && xr->DisplayName() == kVendorDisplay) CreateOnlineServices();
}

// Sets both services or neither. On another display, or without platform or dispatcher, both
// pointers stay null, and the finish flow tests for that.
void GameManager::CreateOnlineServices() {
  OnlinePlatform* platform = GetWorld().Get<OnlinePlatform>();
  TaskDispatcher* dispatcher = GetWorld().Get<TaskDispatcher>();
  if (!platform || !dispatcher) {
    Log::Warning("The online platform is not available; scores and achievements stay local to this run");
    return;
  }
  Leaderboard = std::make_shared<::Leaderboard::OculusLeaderboard>(*platform, *dispatcher);
  Achievement = std::make_shared<::Achievement::OculusAchievement>(*platform, *dispatcher);
}

void GameManager::OnStart() {
  if (!SingleInstance<GameManager>::Holds(*this)) return;
  StartRoutine(XRStartup());
}

void GameManager::OnDestroy() {
  SingleInstance<GameManager>::Release(*this);
  // Ends a running recording and takes the recorder out of the world's systems before the
  // remaining achievement writes are made.
  courseRecorder.reset();
  // Policies cut short (the game quits right after a course): their remaining writes are made
  // now, in order, unawaited; the services issue what they were handed before they stop, and
  // the platform keeps it (in the outbox on the online service) before it closes.
  for (const std::shared_ptr<AchievementSteps>& steps : achievementSteps)
    while (steps->Made < steps->Steps.size()) (void)MakeAchievementStep(*steps);  // a dropped task still completes
  // Each list now has Made at its end, so a routine still holding one finds no step left to send a
  // second time.
  achievementSteps.clear();
}

// Initialises the loader itself when the XR manager does not do so at start, and otherwise polls
// until that is complete. Without an XR manager the polling loop is skipped. Either way the camera
// offset, the equipment subscription and the fade wait until this is over.
Routine GameManager::XRStartup() {
  XRManager* xr = GetWorld().Get<XRManager>();
  if (xr && !xr->InitManagerOnStart()) {
    co_await xr->InitializeLoader();
    co_await WaitForSeconds(0.2f);
  } else {
    while (xr && !xr->IsInitializationComplete()) {
      co_await WaitForSeconds(0.1f);
      // Looked up again after each wait, as the pointer may not outlive the suspension; a null
      // ends the loop.
      xr = GetWorld().Get<XRManager>();
    }
    co_await WaitForSeconds(0.2f);
  }
  SetCameraTrackingOffset(TrackingOffset());
  messenger.Subscribe<ChangeEquipmentMessage>(this, &GameManager::OnChangeEquipmentMessage);
  Invoke([this] { FadeIntoScene(); }, 1.0f);
}

// ---- properties ----

::Level::Level* GameManager::CurrentLevel() const { return currentLevel.Get(); }
void GameManager::SetCurrentLevel(::Level::Level* level) { currentLevel = level; }

int GameManager::CurrentLevelIndex() const {
  ::Level::Level* level = currentLevel.Get();
  if (!level) return -1;
  for (size_t i = 0; i < Levels.size(); ++i) {
    // Matched by ID and not by address, because the level LoadLevel creates is a copy of the
    // template in the list.
    if (Levels[i] && Levels[i]->ID == level->ID) return static_cast<int>(i);
  }
  return -1;
}

void GameManager::SetRacketGhostActive(bool active) {
  // StopLevel asks for true each time it runs; this check keeps such repeats from reaching the
  // listeners.
  if (active == racketGhostActive) return;
  racketGhostActive = active;
  RacketGhostChangeMessage m;
  m.Active = active;
  messenger.SendMessage(m);
}

int32_t GameManager::Coins() const {
  KeyValueStore* s = Store();
  return s ? s->GetIntInRange("Coins", 0, 0, std::numeric_limits<int32_t>::max()) : 0;
}

void GameManager::SetCoins(int32_t coins) {
  if (KeyValueStore* s = Store()) s->SetInt("Coins", coins);
}

bool GameManager::TutorialPassed() const {
  KeyValueStore* s = Store();
  return s && s->GetInt("TutorialPassed", 0) > 0;
}

void GameManager::SetTutorialPassed(bool passed) {
  if (KeyValueStore* s = Store()) {
    s->SetInt("TutorialPassed", passed ? 1 : 0);
    if (auto r = s->Flush(); !r) Log::Error(r.ErrorMessage());
  }
}

float GameManager::TrackingOffset() const {
  KeyValueStore* s = Store();
  return s ? s->GetFloatInRange("TrackingOffset", 0.25f, kMinTrackingOffset, kMaxTrackingOffset) : 0.25f;
}

void GameManager::SetTrackingOffset(float offset) {
  // The camera moves first, so the setting takes effect even in a world without a store.
  SetCameraTrackingOffset(offset);
  if (KeyValueStore* s = Store()) {
    s->SetFloat("TrackingOffset", offset);
    if (auto r = s->Flush(); !r) Log::Error(r.ErrorMessage());
  }
}

void GameManager::SetCameraTrackingOffset(float offset) {
  if (SceneObject* node = CameraOffset.Get()) {
    Vec3 p = node->LocalPosition();
    // The default of 0.25 leaves the node at height 0. The range of 0 to 0.5 therefore moves it
    // between -0.25 and 0.25; an offset of 0.4 gives 0.15.
    node->SetLocalPosition({p.x, offset - 0.25f, p.z});
  }
}

// ---- level flow ----

void GameManager::PublishTransition(::Level::Level* level, LevelTransition transition) {
  // The level may be null, since PauseLevel and ShowTutorial publish without checking for a
  // course. Listeners have to allow for that, as CourseRecorder does by ignoring such a message.
  LevelTransitionMessage m;
  m.Level = level;
  m.Transition = transition;
  messenger.SendMessage(m);
}

void GameManager::LoadLevel(int index) {
  // One course at a time: a further load is ignored until StopLevel has cleared the current one.
  if (currentLevel) return;
  if (index < 0 || index >= static_cast<int>(Levels.size()) || !Levels[index]) {
    Log::Error("LoadLevel: there is no level " + std::to_string(index));
    return;
  }
  // Set before the message goes out, because listeners rely on it: CourseRecorder asks for
  // CurrentLevelIndex while it handles Loaded.
  currentLevel = GetWorld().Instantiate(*Levels[index].Get());
  PublishTransition(currentLevel.Get(), LevelTransition::Loaded);
}

void GameManager::StartLevel() {
  ::Level::Level* level = currentLevel.Get();
  // Start is published only for a level in its initial state, so calls after it has left that
  // state do nothing.
  if (!level || level->State != ::Level::LevelState::Initial) return;
  PublishTransition(level, LevelTransition::Start);
}

void GameManager::StopLevel() {
  if (::Level::Level* level = currentLevel.Get()) {
    GetWorld().Destroy(level->Object());
    // Cleared at once, so that LoadLevel accepts a new course within the same call, as
    // RestartLevel needs.
    currentLevel.Reset();
  }
  SetRacketGhostActive(true);
}

void GameManager::PauseLevel() {
  // Without this panel nothing is paused, because the return comes before the message is
  // published.
  auto* panel = dynamic_cast<UI::Panels::LevelPaused*>(UI::Panel::GetByID(GetWorld(), "LevelPaused"));
  if (!panel) return;
  if (::Level::Level* level = currentLevel.Get()) panel->Result = level->GetTemporaryResult();
  if (UI::UIHandler* menu = UI::UIHandler::Instance(GetWorld())) menu->SetActivePanel(panel);
  PublishTransition(currentLevel.Get(), LevelTransition::Pause);
}

void GameManager::ResumeLevel() {
  ::Level::Level* level = currentLevel.Get();
  UI::UIHandler* menu = UI::UIHandler::Instance(GetWorld());
  if (!level || !menu) return;
  menu->SetActivePanel(nullptr);
  // The panel is closed in any case, but Resume is sent only to a level that is really paused.
  if (level->State == ::Level::LevelState::Paused) PublishTransition(level, LevelTransition::Resume);
}

void GameManager::AbortLevel() {
  StopLevel();
  if (UI::UIHandler* menu = UI::UIHandler::Instance(GetWorld())) menu->ShowPanel(std::string_view("Levels"), nullptr);
}

void GameManager::RestartLevel() {
  // Read first, because StopLevel clears the level the index is derived from. A course that is not
  // in the list gives -1 and is stopped without being loaded again.
  int index = CurrentLevelIndex();
  StopLevel();
  if (index >= 0) {
    LoadLevel(index);
    StartLevel();
  }
  if (UI::UIHandler* menu = UI::UIHandler::Instance(GetWorld())) menu->SetActivePanel(nullptr);
}

// With no panel open, shows the pause panel during a course and the main menu otherwise. With one
// open, closes it and resumes a paused course, except that the completed and tutorial panels stay
// up.
void GameManager::ToggleMenu() {
  UI::UIHandler* menu = UI::UIHandler::Instance(GetWorld());
  if (!menu) return;
  UI::Panel* shown = menu->GetActivePanel();
  if (!shown) {
    if (currentLevel) PauseLevel();
    else menu->ShowPanel(std::string_view("MainMenu"), nullptr);
    return;
  }
  if (shown->ID == "LevelCompleted" || shown->ID == "Tutorial") return;
  menu->SetActivePanel(nullptr);
  ::Level::Level* level = currentLevel.Get();
  if (level && level->State == ::Level::LevelState::Paused) PublishTransition(level, LevelTransition::Resume);
}

// Pauses the course behind the tutorial. ToggleMenu refuses to close this panel; ResumeLevel
// closes it and lets the course go on.
void GameManager::ShowTutorial(UI::Panels::Tutorial::Part part) {
  auto* panel = dynamic_cast<UI::Panels::Tutorial*>(UI::Panel::GetByID(GetWorld(), "Tutorial"));
  if (!panel) return;
  panel->SetActivePart(part);
  if (UI::UIHandler* menu = UI::UIHandler::Instance(GetWorld())) menu->SetActivePanel(panel);
  PublishTransition(currentLevel.Get(), LevelTransition::Pause);
}

int GameManager::GetStarsTotal() const {
  int total = 0;
  for (const auto& l : Levels)
    if (l) total += l->Stars();
  return total;
}

::Equipment* GameManager::GetEquipped(::Equipment::eEquipmentType type) const {
  // The first match in list order wins. While no choice is stored, several items of a kind may
  // count as equipped through PreEquipped, and then their order decides. The result is null when
  // none is.
  for (const auto& item : Equipment) {
    ::Equipment* e = item.Get();
    if (e && e->Type == type && e->IsEquipped()) return e;
  }
  return nullptr;
}

void GameManager::OnChangeEquipmentMessage(ChangeEquipmentMessage& message) {
  // Handles only requests for a ball that come from elsewhere. Skipping responses and its own
  // messages keeps the answer sent below from being handled here again.
  if (message.Messenger == &messenger || message.IsResponse || message.Type != ::Equipment::eEquipmentType::Ball) return;
  // The type field alone does not prove that the template is a ball, so the object itself is
  // checked before the choice is stored.
  if (!message.Template || !dynamic_cast<::Level::Ball*>(message.Template)) return;
  if (KeyValueStore* s = Store()) {
    s->SetString("equipped_Ball", message.ID);
    if (auto r = s->Flush(); !r) Log::Error(r.ErrorMessage());
  }
  // Answered after the store has the new ID, so a listener that asks IsEquipped on hearing the
  // response gets the new ball.
  message.IsResponse = true;
  messenger.SendMessage(message);
}

// ---- finishing ----

void GameManager::FinishLevel(::Level::LevelResult levelResult) { StartRoutine(FinishLevelFlow(levelResult)); }

// Nothing before StopLevel suspends, so the cut, coins, panel and event are all done while the
// course exists. Only the online part can outlast it, which is why the result is taken by value.
Routine GameManager::FinishLevelFlow(::Level::LevelResult result) {
  // The round is cut while its course still exists.
  std::shared_ptr<const ::Level::Round> round;
  if (courseRecorder)
    if (auto cut = courseRecorder->Cut(result)) round = std::make_shared<const ::Level::Round>(std::move(*cut));
  // The flow keeps its own copy of the result: a level loaded meanwhile does not affect it.
  SetCoins(AddSaturated(Coins(), result.Coins));
  // SetCoins does not flush, so the new total is written out here. A failure is logged and the
  // flow goes on.
  if (KeyValueStore* s = Store()) {
    if (auto r = s->Flush(); !r) Log::Error(r.ErrorMessage());
  }
  if (auto* panel = dynamic_cast<UI::Panels::LevelCompleted*>(UI::Panel::GetByID(GetWorld(), "LevelCompleted"))) {
    panel->Result = result;
    if (UI::UIHandler* menu = UI::UIHandler::Instance(GetWorld())) menu->SetActivePanel(panel);
  }
  Log::Info("Gamemanager: Finished Level with Stats:");
  Log::Info("Points: " + std::to_string(result.HitPoints + result.BonusPoints + result.TimePoints) +
            " Stars: " + std::to_string(result.Stars) + " Time: " + FormatFloat(result.Time));
  // Copied now, because the result only refers to the course, which StopLevel destroys before the
  // submissions use the ID.
  std::string levelId = result.Level ? result.Level->ID : std::string();
  if (round) {
    // The archive, the listeners and the submission are handed the same round through a shared
    // pointer to const.
    if (auto* archive = GetWorld().Get<::Level::RoundArchive>()) archive->Keep(round);
    RoundFinished.Invoke(round);
  }
  StopLevel();
  // CreateOnlineServices sets both services together, so without a leaderboard there are no
  // achievements to note either.
  if (!Leaderboard) co_return;
  // Noted before the submission's reply, which a game that quits at once never sees.
  std::shared_ptr<AchievementSteps> steps = NoteAchievementSteps(result);
  if (round) co_await Leaderboard->SubmitRound(levelId, result.TotalPoints, round);
  else co_await Leaderboard->SubmitScore(levelId, result.TotalPoints);
  // Begins once the submission has been answered. If the manager is destroyed during that wait,
  // OnDestroy makes these steps from its own reference to the list.
  if (steps) StartRoutine(MakeAchievementSteps(std::move(steps)));
}

// Notes and makes the steps without a score submission in between. A null list, noted when there
// is no achievement service, ends the routine at once.
Routine GameManager::UnlockAchievementsOnFinishLevel(::Level::LevelResult levelResult) {
  return MakeAchievementSteps(NoteAchievementSteps(levelResult));
}

std::shared_ptr<GameManager::AchievementSteps> GameManager::NoteAchievementSteps(const ::Level::LevelResult& levelResult) {
  if (!Achievement) return nullptr;
  auto steps = std::make_shared<AchievementSteps>();
  // Three stars add an unlock ahead of the counters. The five counters each go up by 1 whatever
  // the stars, so a course gives six steps with three stars and five otherwise.
  if (levelResult.Stars == 3) steps->Steps.emplace_back(true, "level_completed_with_3_stars");
  for (const char* counter : {"finish_5_rounds", "finish_15_rounds", "finish_50_rounds", "finish_100_rounds", "finish_250_rounds"})
    steps->Steps.emplace_back(false, counter);
  // The manager keeps a reference too, which is how OnDestroy finds steps that have not been made.
  achievementSteps.push_back(steps);
  return steps;
}

Task<bool> GameManager::MakeAchievementStep(AchievementSteps& steps) {
  // A step counts as made when it is issued, not when it is answered. With six steps and the third
  // awaiting its reply, Made is 3, so OnDestroy issues only the last three.
  const auto [unlock, name] = steps.Steps[steps.Made++];
  return unlock ? Achievement->UnlockAchievement(name) : Achievement->AddCount(name, 1);
}

// Holds its own reference to the list, which keeps the steps alive across the waits even after
// achievementSteps has been cleared.
Routine GameManager::MakeAchievementSteps(std::shared_ptr<AchievementSteps> steps) {
  if (!steps) co_return;
  // Each step waits for the one before; a refused step does not stop the next.
  try {
    while (steps->Made < steps->Steps.size()) co_await MakeAchievementStep(*steps);
  } catch (...) {
    // Removed before the exception goes on, so OnDestroy does not take up the steps that were
    // left.
    std::erase(achievementSteps, steps);  // a step that throws ends the policy
    throw;
  }
  // Compares pointers, so only this course's list is removed and those of other courses still in
  // progress stay.
  std::erase(achievementSteps, steps);
}
