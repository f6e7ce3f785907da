#include "platform/interrupt.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace quarnel {
namespace {

std::atomic<bool> gInterrupted{false};

}  // namespace

void stopJobOnInterrupt(JobControl& job) {
  ::signal(SIGXFSZ, SIG_IGN);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) return;
  std::thread([set, &job] {
    for (;;) {
      int sig = 0;
      if (sigwait(&set, &sig) != 0) continue;
      // A second request means the person will not wait for the cleanup.
      if (gInterrupted.exchange(true)) ::_exit(130);
      job.requestStop();
    }
  }).detach();
}

bool interrupted() { return gInterrupted.load(); }

}  // namespace quarnel
