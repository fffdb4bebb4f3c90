#include "lasting_thread.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace vesk_host {

namespace {

struct job {
  const std::function<void()>* work;
  std::exception_ptr failure;
  bool done = false;
};

// Never destroyed: the thread waits on it until the process ends, and a
// condition variable destroyed under a waiter hangs the exit.
struct lasting {
  pid_t owner = 0;  // a fork's child has the state but not the thread
  std::mutex lock;
  std::condition_variable changed;
  std::deque<job*> jobs;
};

std::mutex startLock;
lasting* current = nullptr;

void serve(lasting* self) {
  std::unique_lock<std::mutex> hold(self->lock);
  for (;;) {
    self->changed.wait(hold, [self] { return !self->jobs.empty(); });
    job* next = self->jobs.front();
    self->jobs.pop_front();
    hold.unlock();
    try {
      (*next->work)();
    } catch (...) {
      next->failure = std::current_exception();
    }
    hold.lock();
    next->done = true;
    self->changed.notify_all();
  }
}

lasting* started() {
  static const int registered = ::pthread_atfork(
      [] { startLock.lock(); }, [] { startLock.unlock(); }, [] { startLock.unlock(); });
  (void)registered;
  const std::lock_guard<std::mutex> hold(startLock);
  if (current && current->owner == ::getpid()) return current;
  auto* made = new lasting;
  made->owner = ::getpid();
  // Born with every signal blocked: a signal for the process goes to a
  // thread that handles it.
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &before);
  std::thread(serve, made).detach();
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  current = made;
  return made;
}

}  // namespace

void onLastingThread(const std::function<void()>& work) {
  if (::gettid() == ::getpid()) {
    work();
    return;
  }
  lasting* self = started();
  job mine{&work, nullptr};
  {
    std::unique_lock<std::mutex> hold(self->lock);
    self->jobs.push_back(&mine);
    self->changed.notify_all();
    self->changed.wait(hold, [&mine] { return mine.done; });
  }
  if (mine.failure) std::rethrow_exception(mine.failure);
}

}  // namespace vesk_host
