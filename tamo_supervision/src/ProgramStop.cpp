#include <tamo_supervision/ProgramStop.h>

#include <kelvo_common_logging/Logger.h>

#include <pthread.h>
#include <semaphore.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>
#include <thread>

namespace tamo_supervision
{
namespace
{
std::atomic<int> arrived{ 0 };     // the signal, as the handler saw it
std::atomic<int> requested_{ 0 };  // the signal, once acted on
std::atomic<bool> started_{ false };
ProgramStop::Hook hook_;
sem_t wake;

void onSignal(int sig)
{
  int none = 0;
  // sem_post is async-signal-safe; everything else happens in the thread.
  if (arrived.compare_exchange_strong(none, sig))
    ::sem_post(&wake);
}

void actOnStop()
{
  while (::sem_wait(&wake) != 0 && errno == EINTR)
  {
  }
  const bool starting = !started_.load();
  if (starting)
    KelvoCommonLogging::Logger::setMinimumPriority(KelvoCommonLogging::FATAL - 1);
  if (hook_)
    hook_(starting);
  requested_.store(arrived.load());
}
}  // namespace

void ProgramStop::install(Hook hook)
{
  static std::once_flag once;
  std::call_once(once, [&hook] {
    hook_ = std::move(hook);
    ::sem_init(&wake, 0, 0);
    std::thread(actOnStop).detach();
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    // A launcher may start the program with both held (blocked), so that a
    // stop before this point waits here instead of ending it by the signal.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
  });
}

int ProgramStop::signal()
{
  // A signal that came is acted on in a moment: what follows its arrival,
  // in any thread, is part of its stop.
  while (requested_.load() == 0 && arrived.load() != 0)
    std::this_thread::yield();
  return requested_.load();
}

bool ProgramStop::requested() { return signal() != 0; }

void ProgramStop::started() { started_.store(true); }

}  // namespace tamo_supervision
