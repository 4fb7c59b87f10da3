// Delivery of one message with 50 live messengers of 6 subscriptions each (one of which
// matches the message), as the game's scenes have.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "core/Messaging/Messages.h"
#include "core/Messaging/Messenger.h"
#include "engine/base/AllocationCounter.h"
#include "engine/scene/World.h"

using namespace Messaging;
using namespace Messaging::Messages;

namespace {

// Counts hits only for the measured message; the other five handlers are empty, so their
// subscriptions cost nothing beyond being there.
struct Receiver {
  explicit Receiver(engine::World& world) : messenger(world) {}
  Messenger messenger;
  int hits = 0;
  void OnHit(BallHitMessage&) { ++hits; }
  void OnBonus(BonusPointsMessage&) {}
  void OnGoal(GoalPassedMessage&) {}
  void OnFinished(HitFinishedMessage&) {}
  void OnGhost(RacketGhostChangeMessage&) {}
  void OnTransparent(RacketTransparentMessage&) {}
};

void BM_DeliverTo50MessengersOf6Subscriptions(benchmark::State& state) {
  engine::World world;
  std::vector<std::unique_ptr<Receiver>> receivers;
  for (int i = 0; i < 50; ++i) {
    // Held by pointer because Subscribe is given the receiver's address, which must stay the same
    // when the vector grows.
    auto r = std::make_unique<Receiver>(world);
    r->messenger.Subscribe<BonusPointsMessage>(r.get(), &Receiver::OnBonus);
    r->messenger.Subscribe<GoalPassedMessage>(r.get(), &Receiver::OnGoal);
    r->messenger.Subscribe<HitFinishedMessage>(r.get(), &Receiver::OnFinished);
    r->messenger.Subscribe<RacketGhostChangeMessage>(r.get(), &Receiver::OnGhost);
    r->messenger.Subscribe<RacketTransparentMessage>(r.get(), &Receiver::OnTransparent);
    // The one subscription that matches the message sent below, so a send has 50 handlers to reach
    // among 300 subscriptions.
    r->messenger.Subscribe<BallHitMessage>(r.get(), &Receiver::OnHit);
    receivers.push_back(std::move(r));
  }
  // Has no subscriptions of its own, so it adds no handler to the delivery.
  Messenger sender(world);
  BallHitMessage message;
  uint64_t allocations = 0, sends = 0;
  for (auto _ : state) {
    // Opened anew for each send, which keeps the set-up above out of the count.
    engine::AllocationScope scope;
    sender.SendMessage(message);
    allocations += scope.Count();
    ++sends;
  }
  state.counters["allocations_per_send"] = static_cast<double>(allocations) / static_cast<double>(sends);
  // Makes a result of the handlers observable, so the compiler cannot drop the counting as unused.
  benchmark::DoNotOptimize(receivers.front()->hits);
}
BENCHMARK(BM_DeliverTo50MessengersOf6Subscriptions);

}  // namespace

BENCHMARK_MAIN();
