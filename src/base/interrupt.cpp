/*
 * The handler keeps the signal's number in one lock-free atomic, which interruptsignal() reads;
 * nothing here sets it back to 0.
 */
#include "base/interrupt.hpp"

#include <atomic>
#include <csignal>

#include <signal.h>

namespace kw {

namespace {

std::atomic<int> caught{0};
static_assert(std::atomic<int>::is_always_lock_free, "the handler stores without a lock");

extern "C" void oninterrupt(int sig) {
  int none = 0;
  // Stores only over 0: when SIGTERM follows SIGINT, the SIGINT caught first stays the answer.
  caught.compare_exchange_strong(none, sig);
}

}  // namespace

void catchinterrupts() {
  struct sigaction action = {};
  action.sa_handler = oninterrupt;
  sigemptyset(&action.sa_mask);
  // The handler is used once: a second signal has its default effect.
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  // Each signal has its own one-shot handler, so SIGINT leaves SIGTERM's in place.
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

int interruptsignal() { return caught.load(); }

std::string signalname(int sig) {
  if (sig == SIGINT) return "SIGINT";
  if (sig == SIGTERM) return "SIGTERM";
  return "signal " + std::to_string(sig);
}

}  // namespace kw
