/*
 * Holds the last two frames of input at all times and, while a course is loaded, streams each
 * frame into a temporary recording and samples the ghost's track. The Loaded message leads to
 * Begin, which writes the two held frames; after that OnFrameBegin appends, OnPhysicsStep advances
 * the course clock and OnFrameEnd samples. The Start message sets the zero of course time within a
 * recording that is already running. Cut turns it all into a Round, and each way out of a
 * recording goes through Stop.
 */
#include "core/CourseRecorder.h"

#include <cmath>

#include "core/Equipment.h"
#include "core/GameManager.h"
#include "core/Level.h"
#include "core/LevelResult.h"
#include "core/Messaging/Messages.h"
#include "engine/base/BuildId.h"
#include "engine/base/Log.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/scene/SceneObject.h"
#include "engine/store/KeyValueStore.h"
#include "engine/xr/InputFile.h"
#include "engine/xr/XRInput.h"
#include "engine/xr/XRRig.h"
#include "player/Ball.h"
#include "player/ControllerSystem.h"
#include "player/Racket.h"

using namespace engine;
using Messaging::Messages::LevelTransitionMessage;

namespace Level {

// The world and the messenger are both given this object's address, so the destructor has to take
// it out of both.
CourseRecorder::CourseRecorder(World& w, GameManager& m) : world(w), manager(m), messenger(&m) {
  messenger.Subscribe<LevelTransitionMessage>(this, &CourseRecorder::OnLevelTransitionMessage);
  world.AddSystem(*this);
}

CourseRecorder::~CourseRecorder() {
  world.RemoveSystem(*this);
  messenger.Dispose();
}

void CourseRecorder::OnFrameBegin(World& w) {
  const XRInput* xr = w.Get<XRInput>();
  if (!xr) return;
  // The slot just left becomes the frame before: with current at 0, this frame goes into slot 1
  // and slot 0 keeps the previous one.
  current = 1 - current;
  Frame& f = frameSlots[current];
  f.Input.Devices = xr->Frame().Devices;
  f.Input.Headset = xr->Frame().Headset;
  f.Input.Events = xr->Frame().Events;
  f.Input.EventCount = xr->Frame().EventCount;
  f.Duration = xr->FrameDuration();
  f.Time = w.GetTime().RealtimeSinceStartup();
  // Taken at the end of the last frame, so this is the state before this frame's input had any
  // effect.
  f.Before = clockAfterLast;
  f.RigPosition = rigAfterLast;
  f.RigRotation = rigRotationAfterLast;
  ++framesSeen;
  // The slots are filled before this check, because Begin needs them from a time when nothing was
  // being recorded.
  if (!recorder) return;
  if (!level) {
    Stop();  // the course was left or restarted without a new load
    return;
  }
  seconds += f.Duration;
  // Tested before the write: the frame that passes the limit drops the whole recording instead of
  // shortening it.
  if (seconds > Round::kMaxSeconds) {
    Log::Info("The course has run longer than a round keeps; this one is not recorded");
    Stop();
    return;
  }
  recorder->WriteFrame(f.Time, f.Duration, f.Input);
  ++frames;
}

void CourseRecorder::OnPhysicsStep(World& w) {
  const Level* l = level.Get();
  // Course time grows by whole physics steps and only while the level runs. A pause adds nothing
  // here, though its frames are still recorded.
  if (recorder && started && l && l->State == LevelState::Running) courseTime += w.GetTime().FixedDeltaTime();
}

void CourseRecorder::OnFrameEnd(World& w) {
  clockAfterLast = w.GetTime().Snapshot();
  if (!rig) rig = w.FindComponent<XRRig>();
  if (const XRRig* r = rig.Get()) {
    rigAfterLast = r->Object().LocalPosition();
    rigRotationAfterLast = r->Object().LocalRotation();
  }
  // The small tolerance absorbs the rounding of the summed steps, so a sample due now is not put
  // off by a frame.
  if (recorder && started && level && courseTime + 1e-6f >= nextSample) Sample();
}

void CourseRecorder::Sample() {
  const Level* l = level.Get();
  const Ball* ball = l ? l->SpawnedBall() : nullptr;
  // Stopping at the capacity keeps the vector from reallocating. Without a ball nextSample stays
  // as it is, so the next frame tries again.
  if (!ball || track.size() >= track.capacity()) return;
  RoundSample s;
  s.Time = courseTime;
  s.BallPosition = ball->Object().Position();
  s.BallRotation = ball->Object().Rotation();
  if (const ControllerSystem* c = controllers.Get())
    if (const Racket* racket = c->RacketInstance(); racket && racket->Object().ActiveInHierarchy()) {
      s.RacketShown = true;
      s.RacketPosition = racket->Object().Position();
      s.RacketRotation = racket->Object().Rotation();
    }
  track.push_back(s);
  // The next sample lies on a fixed grid, so a late one does not shift those after it. At a rate
  // of 30, a sample taken at 0.05 s gives floor(1.5) + 1 = 2, due at 2/30 s.
  nextSample = static_cast<float>((std::floor(static_cast<double>(courseTime) * Round::kTrackRate) + 1.0) / Round::kTrackRate);
}

void CourseRecorder::OnLevelTransitionMessage(LevelTransitionMessage& message) {
  if (!message.Level) return;
  if (message.Transition == LevelTransition::Loaded) {
    // The course begins from a simulation that forgot what was played before, in the player's
    // game and in its replay alike.
    if (!controllers) controllers = world.FindComponent<ControllerSystem>();
    if (ControllerSystem* c = controllers.Get()) c->ReserveFreshRacket();
    if (PhysicsWorld* physics = world.Get<PhysicsWorld>()) physics->Rejoin(&message.Level->Object());
    Begin(*message.Level);
  } else if (message.Transition == LevelTransition::Start && recorder && level.Get() == message.Level && !started) {
    started = true;
    // Index of the frame written last. A course started in the frame that loaded it has frames at
    // 2, so StartFrame is 1, equal to LoadFrame.
    header.StartFrame = frames - 1;
    courseTime = 0.0f;
    nextSample = 0.0f;
  }
}

void CourseRecorder::Begin(Level& l) {
  Stop();
  const XRInput* xr = world.Get<XRInput>();
  if (!xr || framesSeen < 2) return;  // no input, or no frame before this one to begin with
  auto made = InputRecorder::OpenTemporary(xr->Backend().DisplayName());
  if (!made) {
    Log::Warning("This course is not recorded: " + made.ErrorMessage());
    return;
  }
  recorder = std::move(made.Value());
  level = &l;
  if (!controllers) controllers = world.FindComponent<ControllerSystem>();
  header = Round{};
  header.Build = BuildId();
  header.CourseID = l.ID;
  // Counts from 1; a course that is not in the list has index -1 and gets 0.
  header.CourseNumber = manager.CurrentLevelIndex() + 1;
  if (const ::Equipment* ball = manager.GetEquipped(::Equipment::eEquipmentType::Ball)) header.BallID = ball->ID;
  if (const ::Equipment* racket = manager.GetEquipped(::Equipment::eEquipmentType::Racket)) header.RacketID = racket->ID;
  if (const KeyValueStore* store = world.Get<KeyValueStore>())
    header.RacketAngle = store->GetFloatInRange("RacketAngle", 0.0f, 0.0f, 360.0f);
  header.TrackingOffset = manager.TrackingOffset();
  const Frame& before = frameSlots[1 - current];
  const Frame& now = frameSlots[current];
  // The clock and rig come from the earlier frame, the first one written; the load happens in the
  // second, hence LoadFrame 1.
  header.Clock = before.Before;
  header.RigPosition = before.RigPosition;
  header.RigRotation = before.RigRotation;
  header.LoadFrame = 1;
  started = false;
  courseTime = 0.0f;
  nextSample = 0.0f;
  // Reserved once: clear() keeps the capacity for later courses, which is also why Cut copies the
  // track and does not move it.
  if (track.capacity() == 0) track.reserve(static_cast<size_t>(Round::kMaxSeconds * Round::kTrackRate) + 2);
  track.clear();
  recorder->WriteFrame(before.Time, before.Duration, before.Input);
  recorder->WriteFrame(now.Time, now.Duration, now.Input);
  frames = 2;
  seconds = before.Duration + now.Duration;
}

void CourseRecorder::Stop() {
  recorder.reset();
  level.Reset();
  started = false;
}

// Must run before the level is destroyed, and only for the course being recorded. The text is read
// before Stop, which destroys the recorder.
std::optional<Round> CourseRecorder::Cut(const LevelResult& result) {
  if (!recorder || !started || !level || result.Level.Get() != level.Get()) {
    Stop();
    return std::nullopt;
  }
  // No sample where the course ended: that may be inside a physics step, before the clock
  // counts the step; the ghost holds its last pose of at most 1/30 s before.
  auto text = recorder->Text();
  if (!text) {
    Log::Warning("The round of this course cannot be kept: " + text.ErrorMessage());
    Stop();
    return std::nullopt;
  }
  Round round = std::move(header);
  round.Input = std::move(text.Value());
  round.Frames = frames;
  round.Seconds = seconds;
  round.Result = RoundResult{result.Hits,        result.HitPoints, result.BonusPoints, result.TimePoints,
                             result.TotalPoints, result.Stars,     result.Time};
  round.Track = track;
  Stop();
  return round;
}

}  // namespace Level
