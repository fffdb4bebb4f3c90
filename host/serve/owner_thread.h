#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace vesk_host {

// The one thread that may call the plug-in, since the host contract is
// single-threaded. It runs queued tasks in order and, between them, whatever
// falls due (ticks, a look at the watched files). It knows nothing of what
// the tasks are for.
class owner_thread {
 public:
  // run is false when the thread ends before the task ran: the task answers
  // its caller without touching the plug-in.
  using task = std::function<void(bool run)>;

  struct hooks {
    // First thing on the thread; empty to go on, otherwise why the thread ends.
    std::function<std::string()> begin;
    // When the thread is next to wake with no task queued.
    std::function<std::chrono::steady_clock::time_point()> nextWake;
    // Runs around every task, so that what fell due runs first; and on each wake.
    std::function<void()> due;
    // Runs on every wake and after the tasks, to look at the files.
    std::function<void()> idle;
    // Last thing on the thread, after every queued task has been answered.
    std::function<void()> end;
  };

  // limit: tasks that may wait at once; one more is refused.
  explicit owner_thread(std::size_t limit = 256) : limit_(limit) {}
  ~owner_thread() { stop(); }
  owner_thread(const owner_thread&) = delete;
  owner_thread& operator=(const owner_thread&) = delete;

  // Starts the thread and waits for begin; its answer (empty: running).
  std::string start(hooks work);
  enum class posted {
    queued,
    full,     // limit tasks wait already: work not taken
    stopped,  // the thread is not running: work not taken
  };
  // Queues work.
  posted post(task work);
  // Tasks waiting, the one under way not counted. [thread-safe]
  std::size_t waiting() const;
  // Running a task or a hook, either of which may be about to call the
  // plug-in. [thread-safe]
  bool busy() const;
  // Ends the thread after the task under way; queued tasks get run=false.
  void stop();
  // The same without waiting for it: no task is taken from now on.
  void requestStop();

 private:
  void loop();
  bool stopRequested() const;

  hooks hooks_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<task> tasks_;
  std::size_t limit_;
  bool stopping_ = false;
  bool running_ = false;
  bool busy_ = false;
  std::thread thread_;
};

}  // namespace vesk_host
