/*
 * Plays a recorded round through the normal game and judges whether it reaches the same result.
 * Replay::Open decodes and checks the file, Prepare fills the saved game, TakeBackend hands over
 * the input source, and Attach creates the director once the scene is loaded. The director moves
 * from Setup to Playing to Done in the world's frame hooks and tells the backend when to start or
 * stop; the backend's count of frames read tells the director when the round has ended. The
 * director uses the world and the backend by reference, so the backend must live while frames run,
 * and the world until the Replay is gone.
 */
#include "app/Replay.h"

#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <thread>

#include "core/GameManager.h"
#include "core/Level.h"
#include "engine/base/BuildId.h"
#include "engine/base/Files.h"
#include "engine/base/Format.h"
#include "engine/base/Log.h"
#include "engine/render/RenderSystem.h"
#include "engine/render/Window.h"
#include "engine/render/WindowInput.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"
#include "engine/store/KeyValueStore.h"
#include "engine/ui/UIInputModule.h"
#include "engine/xr/InputFile.h"
#include "engine/xr/XRBackend.h"
#include "engine/xr/XRRig.h"
#include "menus/UIHandler.h"

namespace app {

using nlohmann::json;

/// The round's frames as the input: until the director lets it play, the devices rest where
/// they start and the loop sets the frames' durations; then each frame is the recorded one, at
/// its recorded time and duration (the director has set the clocks to where the round began).
class ReplayBackend : public engine::XRInputBackend {
 public:
  explicit ReplayBackend(engine::InputScript s) : script(std::make_unique<engine::InputScript>(std::move(s))), player(*script) {}

  std::string_view Name() const override { return "replayed round"; }
  // Another name than the vendor's headset: a replay brings up no online services.
  std::string DisplayName() const override { return "replay"; }
  void ReadFrame(engine::World& world, engine::XRFrameInput& frame) override {
    // Only the first read sets the resting poses; later reads before Play leave the frame as it
    // was passed in.
    if (!started) {
      started = true;
      for (int n = 0; n < engine::kXRNodeCount; ++n)
        frame.Devices[static_cast<size_t>(n)] = engine::DefaultDeviceState(static_cast<engine::XRNode>(n));
    }
    if (!playing || framesRead >= script->FrameDurations().size()) return;
    player.Evaluate(world.GetTime().RealtimeSinceStartup(), frame);
    ++framesRead;
  }
  // Looks ahead without advancing: after three frames have been read it gives d[3], the duration
  // of the fourth, which the next ReadFrame then plays. Before Play and after the last frame it
  // gives nothing, which leaves the duration to the caller.
  std::optional<double> NextFrameDuration() const override {
    const auto& d = script->FrameDurations();
    if (playing && framesRead < d.size()) return d[framesRead];
    return std::nullopt;
  }
  bool Finished() const override { return stopped || (playing && framesRead >= script->FrameDurations().size()); }

  void Play() { playing = true; }
  void Stop() { stopped = true; }
  size_t FramesRead() const { return framesRead; }
  size_t Frames() const { return script->FrameDurations().size(); }

 private:
  // Must stay declared before player, which is built from *script: members are initialised in the
  // order of their declaration.
  std::unique_ptr<engine::InputScript> script;
  engine::InputScriptPlayer player;
  bool started = false;
  bool playing = false;
  bool stopped = false;
  size_t framesRead = 0;
};

/// Runs the round in the world: waits for the game scene to have started, sets the clocks and
/// lets the frames play, loads and starts the course in their frames, and judges the result.
class ReplayDirector : public engine::System {
 public:
  ReplayDirector(engine::World& w, const Level::Round& r, ReplayBackend& b, std::string out)
      : world(w), round(r), backend(b), roundOut(std::move(out)) {
    engine::UIInputModule::For(world);  // the menus' input runs before this in each phase
    world.AddSystem(*this);
  }
  // The RoundFinished callback captures this, so it has to be removed before the director goes. A
  // token of 0 means that Prepare never got as far as subscribing.
  ~ReplayDirector() override {
    world.RemoveSystem(*this);
    if (GameManager* gm = GameManager::Instance(world); gm && token) gm->RoundFinished.Remove(token);
  }

  void OnFrameBegin(engine::World&) override {
    if (state == State::Playing) ++frame;
  }

  void OnAfterUpdate(engine::World&) override {
    if (state != State::Playing) return;
    GameManager* gm = GameManager::Instance(world);
    UI::UIHandler* menu = UI::UIHandler::Instance(world);
    // Two separate tests, with loading first, so a round that names the same frame for both still
    // loads its course before starting it. CourseNumber counts from 1 and LoadLevel from 0: course
    // 3 is loaded as index 2.
    if (frame == round.LoadFrame) {
      // As the courses panel does when its course is picked.
      if (gm) gm->LoadLevel(round.CourseNumber - 1);
      if (!gm || !gm->CurrentLevel()) return Refuse("the course could not be loaded");
      if (menu) menu->ShowPanel(menu->FindPanel("Level"), menu->FindPanel("Levels"), static_cast<UI::Panel*>(nullptr));
    }
    if (frame == round.StartFrame) {
      // As the course's panel does when Start is pressed.
      engine::UIInputModule::For(world).SetHeld(false);
      if (menu) menu->SetActivePanel(nullptr);
      if (gm) gm->StartLevel();
    }
  }

  void OnFrameEnd(engine::World&) override {
    if (state == State::Setup) return Prepare();
    // The backend counts a frame when it is read, at which point the frame's updates are still to
    // come. Judging at the frame's end gives the last one its full run: in a round of 100 frames
    // the count reaches 100 during the hundredth, and a course that finishes in that frame has
    // already reported its result.
    if (state != State::Playing || backend.FramesRead() < backend.Frames()) return;
    state = State::Done;
    if (!replayed) {
      outcome = "refused";
      reason = "the recording ends before its course does";
      return;
    }
    outcome = replayed->Result == round.Result ? "same" : "different";
    if (outcome == "different")
      reason = "the recording replays to " + Describe(replayed->Result) + ", not to the " + Describe(round.Result) + " it claims";
  }

  bool Done() const { return state == State::Done; }
  // An empty outcome means that neither OnFrameEnd nor Refuse has given a verdict, so a run cut
  // short is reported as refused, with a reason of its own.
  json Outcome() const {
    json j{{"replay", outcome.empty() ? "refused" : outcome},
           {"course", round.CourseID},
           {"build", round.Build},
           {"claimed", ToJson(round.Result)}};
    if (replayed) j["result"] = ToJson(replayed->Result);
    if (!reason.empty() || outcome.empty()) j["reason"] = reason.empty() ? "the run ended before the round was replayed" : reason;
    return j;
  }

 private:
  enum class State { Setup, Playing, Done };

  static std::string Describe(const Level::RoundResult& r) {
    return std::to_string(r.Hits) + (r.Hits == 1 ? " stroke" : " strokes") + " and " + std::to_string(r.TotalPoints) +
           " points in " + engine::FormatFloat(r.Time) + " s";
  }
  static json ToJson(const Level::RoundResult& r) {
    return json{{"hits", r.Hits},
                {"hitPoints", r.HitPoints},
                {"bonusPoints", r.BonusPoints},
                {"timePoints", r.TimePoints},
                {"totalPoints", r.TotalPoints},
                {"stars", r.Stars},
                {"time", r.Time}};
  }

  // Ends the replay from either earlier state. Done keeps the frame hooks from acting again, and
  // stopping the backend makes its Finished true although recorded frames may remain.
  void Refuse(std::string why) {
    state = State::Done;
    outcome = "refused";
    reason = std::move(why);
    backend.Stop();
  }

  // Between frames, once the game scene has run for a moment: everything its start-up waits for
  // (the headset, the menu's placement) is done, as it was long before any course was loaded.
  void Prepare() {
    GameManager* gm = GameManager::Instance(world);
    const double now = world.GetTime().RealtimeSinceStartup();
    if (!gm) {
      if (now > 30.0) Refuse("the game scene has no game manager");
      return;
    }
    // The settling time counts from the first frame end that sees a manager, not from start-up.
    // With the manager first seen at 2.5 s, setup goes on at the first frame end at or after 3.5
    // s.
    if (managerSince < 0.0) managerSince = now;
    if (now - managerSince < kSettleSeconds) return;
    const int courses = static_cast<int>(gm->Levels.size());
    // The ID is compared as well as the number, so a game whose courses are ordered differently
    // refuses the round instead of playing another course.
    if (round.CourseNumber > courses || !gm->Levels[static_cast<size_t>(round.CourseNumber - 1)] ||
        gm->Levels[static_cast<size_t>(round.CourseNumber - 1)]->ID != round.CourseID)
      return Refuse("the round is of a course this game does not have (number " + std::to_string(round.CourseNumber) + ", \"" +
                    round.CourseID + "\")");
    for (auto [type, id] :
         {std::pair{::Equipment::eEquipmentType::Ball, &round.BallID}, {::Equipment::eEquipmentType::Racket, &round.RacketID}}) {
      // Replay::Prepare wrote these IDs into the saved game before the scene loaded. Finding
      // something else equipped means that the game did not take them up.
      const ::Equipment* equipped = gm->GetEquipped(type);
      if (!equipped || equipped->ID != *id)
        return Refuse(std::string("the round's ") + (type == ::Equipment::eEquipmentType::Ball ? "ball" : "racket") + " \"" + *id +
                      "\" is not one of the game's");
    }
    const engine::Time::Clock clock = world.GetTime().Snapshot();
    // The clocks may only be moved forward, and each of the four is checked. If the round began at
    // 2.0 s and setup gets here at 3.5 s, it is refused, since restoring would turn time back.
    if (round.Clock.Real < clock.Real || round.Clock.Game < clock.Game || round.Clock.Fixed < clock.Fixed ||
        round.Clock.Frames < clock.Frames)
      return Refuse("the round begins " + engine::FormatFloat(static_cast<float>(round.Clock.Real)) +
                    " s after start-up, before the game can have loaded a course");
    // Every refusal lies above this point, so a round refused during setup leaves the menus, the
    // clocks and the rig as they were.
    UI::UIHandler* menu = UI::UIHandler::Instance(world);
    if (menu) menu->ShowPanel(std::string_view("Levels"), nullptr);
    // Until the course starts the menu stands elsewhere than it did: its buttons take no input.
    engine::UIInputModule::For(world).SetHeld(true);
    token = gm->RoundFinished.Add([this](std::shared_ptr<const Level::Round> r) { Finished(std::move(r)); });
    world.GetTime().Restore(round.Clock);
    if (engine::XRRig* rig = world.FindComponent<engine::XRRig>()) {
      rig->Object().RestoreLocalPose(round.RigPosition, round.RigRotation);
    }
    backend.Play();
    state = State::Playing;
    // This runs at a frame's end, so the next OnFrameBegin raises the count to 0 for the first
    // replayed frame. LoadFrame and StartFrame are compared with that count.
    frame = -1;
  }

  // Takes the first result reported while playing and ignores later ones. The result is kept
  // before any file is written, so trouble with the file does not change the verdict.
  void Finished(std::shared_ptr<const Level::Round> r) {
    if (state != State::Playing || replayed) return;
    replayed = std::move(r);
    if (roundOut.empty()) return;
    std::FILE* f = std::fopen(roundOut.c_str(), "wb");
    const std::string bytes = replayed->Encode();
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
      if (f) std::fclose(f);
      engine::Log::Error("--round-out: " + roundOut + " cannot be written");
    }
  }

  static constexpr double kSettleSeconds = 1.0;

  engine::World& world;
  // Refers to the round inside the owning Replay, which is declared there before the director and
  // so is destroyed after it.
  const Level::Round& round;
  ReplayBackend& backend;
  std::string roundOut;
  State state = State::Setup;
  double managerSince = -1.0;
  int64_t frame = -1;
  int token = 0;
  std::shared_ptr<const Level::Round> replayed;
  std::string outcome;
  std::string reason;
};

engine::Result<std::unique_ptr<Replay>> Replay::Open(const std::string& path) {
  auto bytes = engine::ReadWholeFile(path);
  if (!bytes) return engine::Error{bytes.ErrorMessage()};
  auto round = Level::Round::Decode(bytes.Value());
  if (!round) return engine::Error{path + ": " + round.ErrorMessage()};
  if (round->Build != engine::BuildId())
    return engine::Error{path + ": the round was recorded by build " + round->Build + ", and this is build " + engine::BuildId() +
                         "; a round replays only on the build that recorded it"};
  auto script = engine::InputScript::Parse(round->Input, path + " (its recording)");
  if (!script) return engine::Error{script.ErrorMessage()};
  // The counts must agree because the replay is judged when the script's frames run out; a shorter
  // or longer script would end it in another frame than the round's last.
  if (script->IsDesktop() || script->FrameDurations().size() != static_cast<size_t>(round->Frames))
    return engine::Error{path + ": the round's recording does not hold the " + std::to_string(round->Frames) + " frames it names"};
  std::unique_ptr<Replay> r(new Replay());
  r->round = std::move(round.Value());
  r->backend = std::make_unique<ReplayBackend>(std::move(script.Value()));
  // Kept as a plain pointer because TakeBackend gives the ownership away, while Attach still has
  // to pass the backend to the director.
  r->playback = r->backend.get();
  return r;
}

// Defined here, where ReplayBackend and ReplayDirector are complete types; the header only
// declares them, and unique_ptr needs the full type to delete its object.
Replay::~Replay() = default;

// A second call returns null. The caller must keep the backend alive while the director is at
// work, since playback still points to it.
std::unique_ptr<engine::XRInputBackend> Replay::TakeBackend() { return std::move(backend); }

void Replay::Prepare(engine::KeyValueStore& store) const {
  store.SetString("equipped_Ball", round.BallID);
  store.SetString("equipped_Racket", round.RacketID);
  store.SetInt("equipment_" + round.BallID, 1);
  store.SetInt("equipment_" + round.RacketID, 1);
  store.SetFloat("RacketAngle", round.RacketAngle);
  store.SetFloat("TrackingOffset", round.TrackingOffset);
  store.SetInt("TutorialPassed", 1);
}

void Replay::Attach(engine::World& world, std::string roundOut) {
  director = std::make_unique<ReplayDirector>(world, round, *playback, std::move(roundOut));
}

bool Replay::Done() const { return director && director->Done(); }

std::string Replay::Outcome() const {
  if (!director) return json{{"replay", "refused"}, {"reason", "the game did not start"}}.dump();
  json o = director->Outcome();
  // Quit in the window before the end: the watcher's choice, not the round's fault.
  if (watched && !director->Done()) {
    // Overrides the director's "refused" for an unfinished run. Quitting halfway thus gives
    // "stopped" and exit status 0 in a window, but "refused" and 4 without one.
    o["replay"] = "stopped";
    o["reason"] = "the replay was stopped before the round's end";
  }
  return o.dump();
}

// Reads the verdict back from Outcome, so the exit status cannot disagree with the printed line.
// Without a director the verdict is empty and falls through to 4.
int Replay::ExitStatus() const {
  const std::string o = director ? json::parse(Outcome()).value("replay", "") : "";
  return o == "same" || o == "stopped" ? 0 : o == "different" ? 5 : 4;
}

// Doubling and halving powers of two is exact in a double, so the comparisons hit the limits
// precisely: from 1 it goes to 2, then 4, and a further press changes nothing.
void Replay::Faster() {
  if (speed < 4.0) speed *= 2.0;
}
void Replay::Slower() {
  if (speed > 0.25) speed /= 2.0;
}

bool Replay::Watch(engine::World& world) {
  engine::WindowInput* input = world.Get<engine::WindowInput>();
  engine::RenderSystem* render = world.Get<engine::RenderSystem>();
  engine::Window* window = render ? render->GetWindow() : nullptr;
  // Without a window there is nothing to pause, so each frame may run, and watched stays false for
  // Outcome.
  if (!input || !window) return true;
  watched = true;
  const KeysAsked asked = ReadKeys(*input);
  const bool step = asked.step;
  if (asked.quit) world.RequestQuit();
  // The title is set only when its text has changed, not once a frame.
  if (std::string title = Title(); title != titleShown) {
    window->SetTitle(title);
    titleShown = std::move(title);
  }
  if (!paused || step) return true;
  // Paused: the last picture stays up; the window still answers.
  std::this_thread::sleep_for(std::chrono::milliseconds(15));
  // No frame runs while paused, so the events are polled here; otherwise the Space that ends the
  // pause would not arrive. The next call of Watch reads them.
  window->PollEvents(*input);
  if (window->CloseRequested()) world.RequestQuit();
  return false;
}

Replay::KeysAsked Replay::ReadKeys(const engine::WindowInput& input) {
  KeysAsked asked;
  for (int i = 0; i < input.EventCount(); ++i) {
    const engine::WindowInputEvent& e = input.Event(i);
    if (e.Type != engine::WindowInputEvent::Kind::Key || !e.Down) continue;
    if (e.Code == engine::Keys::Space) paused = !paused;
    if (e.Code == engine::Keys::Up) Faster();
    if (e.Code == engine::Keys::Down) Slower();
    // Uses the pause state at this point in the event order: Space and then Right in one batch
    // pauses and steps. Several presses of Right in a batch still step one frame.
    if (e.Code == engine::Keys::Right) asked.step = paused;
    if (e.Code == engine::Keys::Escape) asked.quit = true;
  }
  return asked;
}

std::string Replay::Help() const {
  return "Replay of course " + std::to_string(round.CourseNumber) + " (" + std::to_string(round.Result.Hits) + " strokes, " +
         std::to_string(round.Result.TotalPoints) +
         " points): Space pauses and goes on, Up and Down double and halve the speed (1/4 to 4 times), Right steps one frame "
         "while paused, Escape quits; the window closes when the round ends";
}

std::string Replay::Title() const {
  // snprintf cuts a longer title to fit the buffer. %g drops trailing zeros, so the speeds read
  // 0.25x, 1x or 4x.
  char s[160];
  std::snprintf(s, sizeof s, "croquet: replay of course %d, %d strokes, %d points (%gx%s; Space pause, Up/Down speed, Escape quit)",
                round.CourseNumber, round.Result.Hits, round.Result.TotalPoints, speed, paused ? ", paused" : "");
  return s;
}

}  // namespace app
