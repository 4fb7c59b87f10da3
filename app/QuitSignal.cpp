#include "app/QuitSignal.h"

#include <atomic>
#include <csignal>

namespace app {

namespace {

// Lock-free, so that the handler only stores into it.
std::atomic<int> received{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void OnQuitSignal(int signal) { received.store(signal, std::memory_order_relaxed); }

}  // namespace

void InstallQuitSignalHandlers() {
  struct sigaction action = {};
  action.sa_handler = OnQuitSignal;
  sigemptyset(&action.sa_mask);
  // Back to the default after the first: a second SIGTERM or SIGINT ends the program at once.
  // SA_RESTART: a read or write that the signal interrupts carries on.
  action.sa_flags = SA_RESETHAND | SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
}

bool QuitSignalReceived() { return received.load(std::memory_order_relaxed) != 0; }

int QuitSignalNumber() { return received.load(std::memory_order_relaxed); }

}  // namespace app
