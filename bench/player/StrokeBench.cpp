// Strokes with the full physics: a racket template held in a scripted hand swings straight
// through a ball template resting on a flat lawn (friction 0.5, rolling friction 0: the physics
// world's default surface, which the courses' lawn uses).
//
//   BM_Swing/<racket>/<ball>/hand_mm_s:<speed>   four strokes, the head meeting the ball at four
//       points of a physics step; counters: the hand's speed, the ball's top speed after the
//       contact (mean), how far it rolled (mean, least, most) and how long until the stroke was
//       reported finished (the ball at rest). This is the table in docs/tuning.md.
//   BM_RollingFrame   one 90 Hz frame (one physics step) of a ball rolling across a lawn that
//       carries TerrainBallFriction, through a Slow zone, while the hand sways the racket beside it;
//       heap allocations per frame are counted (the goal is none).
//
//   build-rel/bench/player/bench_stroke --benchmark_filter=BM_Swing
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include "engine/base/AllocationCounter.h"
#include "engine/physics/BoxCollider.h"
#include "player/AreaEffect.h"
#include "player/TerrainBallFriction.h"
#include "tests/player/PlayerWorld.h"

namespace {

const char* const kRackets[] = {"racket_short", "racket_standard", "racket_long"};
const char* const kBalls[] = {"ball_wood", "ball_composite", "ball_rubber", "ball_stone"};
const int kHandSpeedsMm[] = {500, 700, 1000, 1500, 2000, 2500, 3000, 4000};

struct StrokeResult {
  float ballSpeed = 0.0f;  // m/s, the top speed after the contact
  float distance = 0.0f;   // m
  float restSeconds = -1.0f;
};

// One stroke; `phase` (0 to 1) shifts the swing by that share of one step's travel, so that the
// head meets the ball at another point of a physics step.
StrokeResult Stroke(const std::string& racketName, const std::string& ballName, float handSpeed, float phase, std::string& error) {
  PlayerWorldOptions o;
  o.racket = "templates/rackets/" + racketName + ".json";
  o.ball = "templates/balls/" + ballName + ".json";
  PlayerWorld w(o);
  w.QuietLog();
  StrokeResult r;
  if (error = w.Start(); !error.empty()) return r;
  engine::Vec3 start = w.ball->Object().Position();
  Swing s = w.SwingThroughBall(handSpeed);
  float shift = phase * handSpeed * w.world->GetTime().FixedDeltaTime();
  s.Start.z -= shift;
  s.CruiseDistance += shift;
  w.BeginSwing(s);
  float hitTime = -1.0f;
  while (w.Seconds() < 60.0f && w.Count("finished") == 0) {
    w.Frames(1);
    r.ballSpeed = std::max(r.ballSpeed, w.BallSpeed());
    if (hitTime < 0.0f && w.Count("hit") > 0) hitTime = w.Seconds();
  }
  r.distance = glm::length(w.ball->Object().Position() - start);
  if (w.Count("finished") > 0) r.restSeconds = w.Seconds() - hitTime;
  return r;
}

constexpr int kPhases = 4;

void BM_Swing(benchmark::State& state, std::string racketName, std::string ballName, float handSpeed) {
  for (auto _ : state) {
    float speedSum = 0.0f, distanceSum = 0.0f, restSum = 0.0f;
    float distanceMin = 1e9f, distanceMax = 0.0f;
    for (int k = 0; k < kPhases; ++k) {
      std::string error;
      StrokeResult r = Stroke(racketName, ballName, handSpeed, float(k) / kPhases, error);
      if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return;
      }
      speedSum += r.ballSpeed;
      distanceSum += r.distance;
      restSum += r.restSeconds;
      distanceMin = std::min(distanceMin, r.distance);
      distanceMax = std::max(distanceMax, r.distance);
    }
    state.counters["hand_m_s"] = handSpeed;
    state.counters["ball_m_s"] = speedSum / kPhases;
    state.counters["distance_m"] = distanceSum / kPhases;
    state.counters["distance_min"] = distanceMin;
    state.counters["distance_max"] = distanceMax;
    state.counters["rest_s"] = restSum / kPhases;
  }
}

void BM_RollingFrame(benchmark::State& state) {
  PlayerWorld w;
  w.QuietLog();
  if (std::string error = w.Start(); !error.empty()) {
    state.SkipWithError(error.c_str());
    return;
  }
  engine::SceneObject* ground = w.level->Object().Find("Ground");
  ground->AddComponent<TerrainBallFriction>();
  engine::SceneObject& zone = w.world->CreateObject("SlowZone", &w.level->Object());
  zone.SetPosition({0.0f, 0.05f, 3.0f});
  zone.AddComponent<engine::BoxCollider>().Size = {2.0f, 0.1f, 1.0f};
  zone.GetComponent<engine::BoxCollider>()->IsTrigger = true;
  auto& slow = zone.AddComponent<AreaEffect>();
  slow.EffectType = AreaEffect::eEffectType::Slow;
  slow.Force = 0.5f;
  // The hand sways 0.3 m along z beside the ball's line, back and forth, for as long as it runs.
  Swing sway;
  sway.Start = w.HandRestPosition();
  sway.Speed = 1.0f;
  sway.CruiseDistance = 0.15f;
  auto relaunch = [&] {
    w.BallBody().SetPosition({0.0f, w.BallRadius(), 0.0f});
    w.BallBody().SetVelocity({0.0f, 0.0f, 2.0f});
    w.BallBody().SetAngularVelocity({2.0f / w.BallRadius(), 0.0f, 0.0f});
  };
  relaunch();
  w.Frames(10);
  uint64_t frames = 0, allocations = 0;
  for (auto _ : state) {
    if (!w.hand->Running()) {
      sway.Direction = -sway.Direction;
      sway.Start = w.hand->Object().Position();
      w.hand->Begin(sway);
    }
    if (w.BallSpeed() < 0.05f) relaunch();
    engine::AllocationScope scope;
    w.Frames(1);
    allocations += scope.Count();
    ++frames;
  }
  state.counters["allocs_per_frame"] = benchmark::Counter(double(allocations) / double(frames ? frames : 1));
}

}  // namespace

int main(int argc, char** argv) {
  for (const char* racket : kRackets)
    for (const char* ball : kBalls)
      for (int mm : kHandSpeedsMm)
        benchmark::RegisterBenchmark(("BM_Swing/" + std::string(racket) + "/" + ball + "/hand_mm_s:" + std::to_string(mm)).c_str(),
                                     [=](benchmark::State& s) { BM_Swing(s, racket, ball, mm / 1000.0f); })
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_RollingFrame", BM_RollingFrame)->Unit(benchmark::kMicrosecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
