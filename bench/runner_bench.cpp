// The cost of a plug-in in a runner process: a callback, a host command and
// the whole CCU cycle (59 commands) through runner_seam, each against an
// echo of the same bytes through the runner; and, as the floor, a bare
// ping-pong of the same bytes between two processes over the runner's
// transport (its rings, spinning and then sleeping on a pipe each way), and
// beside it over bare pipes, socket pairs and shared memory (spin, then
// futex), measured in the same run; under Wine, a bare exchange of echo
// frames through the rings with the Windows runner itself.
// The native runner on Quenlor.so always; with VESK_BENCH_WINE (the wine
// program) and VESK_BENCH_WIN32_BIN (the win32 build's bin folder), the
// Windows runner on Quenlor.dll under Wine too. This process runs on one
// processor and every other end on another (see place()). Each goal is
// printed with its figure at the end; exit status 1 when one is missed.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "goal_table.h"
#include "ring_file.h"
#include "ring_link.h"
#include "runner_protocol.h"
#include "runner_seam.h"

extern char** environ;

namespace {

using namespace vesk_host;
using clock_type = std::chrono::steady_clock;

// Figures kept for the goals printed after the run, by name.
std::map<std::string, double>& figures() {
  static std::map<std::string, double> kept;
  return kept;
}

// Where the ends run. Between two processors of this virtual machine a
// round trip costs from 0.1 to over 3 us by the pair and the hour, as the
// hypervisor places them, so a figure and the floor it is judged by are
// measured on the same pair: this process on one processor, every other
// end (the runner, each echo) on the other. VESK_BENCH_CPUS=A,B chooses.
struct placement {
  int here = -1;
  int there = -1;
};

placement& places() {
  static placement chosen;
  return chosen;
}

bool pinTask(pid_t task, int cpu) {
  if (cpu < 0) return false;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  return ::sched_setaffinity(task, sizeof set, &set) == 0;
}

// For a child of this process, forked: to the other end's processor.
void pinThisChild() { pinTask(0, places().there); }

// Every thread process pid has now; those it starts later take the
// affinity of the thread that starts them.
void pinThere(pid_t pid) {
  if (places().there < 0 || pid <= 0) return;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = ::opendir(tasks.c_str());
  if (!dir) return;
  while (const dirent* entry = ::readdir(dir))
    if (entry->d_name[0] != '.')
      pinTask(static_cast<pid_t>(std::atoi(entry->d_name)), places().there);
  ::closedir(dir);
}

// Chooses and takes this process's processor; false when VESK_BENCH_CPUS
// names what cannot be had.
bool place() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) {
    std::printf("not placed: the processors this process may run on are unknown\n");
    return true;
  }
  std::vector<int> cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &allowed)) cpus.push_back(cpu);
  const auto isAllowed = [&](int cpu) {
    return std::find(cpus.begin(), cpus.end(), cpu) != cpus.end();
  };
  placement& p = places();
  if (const char* asked = std::getenv("VESK_BENCH_CPUS"); asked && *asked) {
    int a = -1;
    int b = -1;
    char rest = 0;
    if (std::sscanf(asked, "%d,%d%c", &a, &b, &rest) != 2 || a == b || !isAllowed(a) ||
        !isAllowed(b)) {
      std::fprintf(stderr,
                   "runner_bench: VESK_BENCH_CPUS=%s: give two different processors this process "
                   "may run on, as A,B (e.g. VESK_BENCH_CPUS=2,3)\n",
                   asked);
      return false;
    }
    p.here = a;
    p.there = b;
  } else if (cpus.size() >= 2) {
    const int now = ::sched_getcpu();
    auto at = std::find(cpus.begin(), cpus.end(), now);
    if (at == cpus.end()) at = cpus.begin();
    p.here = *at;
    p.there = ++at == cpus.end() ? cpus.front() : *at;
  }
  if (p.here >= 0 && pinTask(0, p.here)) {
    std::printf(
        "placed: this process on processor %d, every other end on processor %d "
        "(VESK_BENCH_CPUS=A,B chooses)\n",
        p.here, p.there);
  } else {
    p = placement{};
    std::printf("not placed: fewer than two processors to run on\n");
  }
  return true;
}

// Before a timed batch: every other end has slept (each spins for
// ring_link::spinMicroseconds, shared_echo about as long, then sleeps), so
// that none spins on the processor where the batch's other end runs; and
// one trip untimed, which wakes that end. trip returns false on a failure.
template <typename Trip>
std::optional<clock_type::duration> settledBatch(int count, Trip&& trip) {
  std::this_thread::sleep_for(
      std::chrono::microseconds(5 * vesk_runner::ring_link::spinMicroseconds));
  if (!trip()) return std::nullopt;
  const auto begin = clock_type::now();
  for (int i = 0; i < count; ++i)
    if (!trip()) return std::nullopt;
  return clock_type::now() - begin;
}

// Answers as the emulator does, keeping nothing: "TG" reads a free CCU.
class answering_host : public command_receiver {
 public:
  // Every command, a release (kind 5) included: each is a round trip.
  std::vector<std::string>* recorded = nullptr;
  int releases = 0;
  char* command(const char* text, int kind) override {
    if (recorded) recorded->push_back(text ? text : "");
    if (kind == 5) ++releases;
    if (kind != 0 || !text) return nullptr;
    if (std::strncmp(text, "TG ", 3) == 0) return value;
    if (std::strncmp(text, "PS ", 3) == 0) return ok;
    return nullptr;
  }
  void diagnostic(const std::string&) override {}
  char value[8] = "value=0";
  char ok[3] = "ok";
};

struct world {
  std::vector<std::string> argv;
  std::string module;
};

world chosen(bool windows) {
  if (!windows) return {{VESK_RUNNER}, QUENLOR};
  const char* wine = std::getenv("VESK_BENCH_WINE");
  const char* bin = std::getenv("VESK_BENCH_WIN32_BIN");
  if (!wine || !bin) return {};
  return {{wine, std::string(bin) + "/vesk-plugin-runner.exe"}, std::string(bin) + "/Quenlor.dll"};
}

struct running {
  std::unique_ptr<runner_seam> seam;
  answering_host host;
};

std::unique_ptr<running> start(benchmark::State& state, bool windows) {
  const world w = chosen(windows);
  if (w.argv.empty()) {
    state.SkipWithError("set VESK_BENCH_WINE and VESK_BENCH_WIN32_BIN for the Windows runner");
    return nullptr;
  }
  auto r = std::make_unique<running>();
  r->seam =
      std::make_unique<runner_seam>(w.argv, std::vector<std::string>{}, std::chrono::seconds(30));
  std::string error;
  std::optional<call_fault> fault;
  if (!r->seam->load(w.module, error) || !r->seam->create(r->host, "/srv/panels", fault)) {
    state.SkipWithError(("cannot start the runner: " + error).c_str());
    return nullptr;
  }
  pinThere(static_cast<pid_t>(r->seam->holder().pid));
  return r;
}

callback_data press(const char* control) {
  callback_data d;
  d.what = callback_data::form::button;
  d.panel = "1";
  d.control = control;
  return d;
}

callback_data text(const char* t) {
  callback_data d;
  d.what = callback_data::form::bytes;
  d.bytes = std::string(t) + '\0';
  return d;
}

// One CCU cycle as bench/ccu_cycle.h runs it in process. Returns the number
// of callbacks made.
int cycle(runner_seam& seam) {
  int calls = 0;
  const auto call = [&](int kind, const callback_data& d) {
    ++calls;
    return seam.callback(kind, d);
  };
  call(2, press("CCU_4"));
  call(2, press("Allocate_C"));
  callback_data tick;
  tick.what = callback_data::form::word;
  tick.word = 1;
  for (int i = 0; i < 15; ++i) call(4, tick);
  call(2, press("Allocate_A"));
  call(2, press("Confirm"));
  call(3, text("myParam=abc"));
  const callback_outcome reply = call(3, text("return=myParam"));
  if (reply.returned) {
    callback_data back;
    back.what = callback_data::form::reply;
    back.word = reply.handle;
    call(5, back);
  }
  return calls;
}

// words as exec takes them; they must outlive it.
std::vector<char*> argvOf(std::vector<std::string>& words) {
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  return argv;
}

double ns(clock_type::duration d) {
  return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count());
}

// The same cycle, then its round trips replayed as echoes of the same texts,
// interleaved in short batches so that the shared machine's noise falls on
// both.
void CycleVsLimit(benchmark::State& state, bool windows) {
  std::unique_ptr<running> r = start(state, windows);
  if (!r) return;
  std::vector<std::string> texts;
  r->host.recorded = &texts;
  cycle(*r->seam);  // the same cycle runs from the second pass on
  texts.clear();
  r->host.releases = 0;
  const int callbacks = cycle(*r->seam);
  r->host.recorded = nullptr;
  const int releases = r->host.releases;
  const int commands = static_cast<int>(texts.size()) - releases;
  std::vector<std::string> roundTrips = texts;
  for (int i = 0; i < callbacks; ++i) roundTrips.push_back("CCU_4 on 1 callback");

  constexpr int batch = 4;
  clock_type::duration cycleTime{}, limitTime{};
  for (auto _ : state) {
    const auto begin = clock_type::now();
    for (int i = 0; i < batch; ++i) cycle(*r->seam);
    const auto middle = clock_type::now();
    for (int i = 0; i < batch; ++i)
      for (const std::string& t : roundTrips) r->seam->echo(t);
    const auto end = clock_type::now();
    cycleTime += middle - begin;
    limitTime += end - middle;
  }
  const double cycles = static_cast<double>(state.iterations()) * batch;
  const double trips = cycles * static_cast<double>(roundTrips.size());
  state.counters["commands"] = commands;
  state.counters["releases"] = releases;
  state.counters["round_trips"] = static_cast<double>(roundTrips.size());
  state.counters["cycle_us"] = ns(cycleTime) / cycles / 1000.0;
  state.counters["trip_us"] = ns(cycleTime) / trips / 1000.0;
  state.counters["limit_us"] = ns(limitTime) / trips / 1000.0;
  state.counters["ratio"] = ns(cycleTime) / ns(limitTime);
}

// A callback the plug-in answers without a command (kind 1), against an
// echo of about its size.
void CallbackVsLimit(benchmark::State& state, bool windows) {
  std::unique_ptr<running> r = start(state, windows);
  if (!r) return;
  callback_data nothing;
  nothing.what = callback_data::form::null;
  constexpr int batch = 64;
  clock_type::duration callTime{}, limitTime{};
  const std::string same(18, 'x');
  for (auto _ : state) {
    const auto begin = clock_type::now();
    for (int i = 0; i < batch; ++i) r->seam->callback(1, nothing);
    const auto middle = clock_type::now();
    for (int i = 0; i < batch; ++i) r->seam->echo(same);
    const auto end = clock_type::now();
    callTime += middle - begin;
    limitTime += end - middle;
  }
  const double calls = static_cast<double>(state.iterations()) * batch;
  state.counters["call_us"] = ns(callTime) / calls / 1000.0;
  state.counters["limit_us"] = ns(limitTime) / calls / 1000.0;
  state.counters["ratio"] = ns(callTime) / ns(limitTime);
}

// The press of CCU_4 (about 20 commands), and "Cancel" to undo it, against
// their round trips as echoes.
void PressVsLimit(benchmark::State& state, bool windows) {
  std::unique_ptr<running> r = start(state, windows);
  if (!r) return;
  std::vector<std::string> trips;
  r->host.recorded = &trips;
  r->host.releases = 0;
  r->seam->callback(2, press("CCU_4"));
  const double commands = static_cast<double>(trips.size() - r->host.releases);
  r->seam->callback(2, press("Cancel"));
  r->host.recorded = nullptr;
  trips.push_back("CCU_4 on 1 callback");
  trips.push_back("Cancel on 1 callback");
  constexpr int batch = 8;
  clock_type::duration pressTime{}, limitTime{};
  for (auto _ : state) {
    const auto begin = clock_type::now();
    for (int i = 0; i < batch; ++i) {
      r->seam->callback(2, press("CCU_4"));
      r->seam->callback(2, press("Cancel"));
    }
    const auto middle = clock_type::now();
    for (int i = 0; i < batch; ++i)
      for (const std::string& t : trips) r->seam->echo(t);
    const auto end = clock_type::now();
    pressTime += middle - begin;
    limitTime += end - middle;
  }
  state.counters["commands"] = commands;
  const double presses = static_cast<double>(state.iterations()) * batch;
  state.counters["press_us"] = ns(pressTime) / presses / 2 / 1000.0;
  state.counters["ratio"] = ns(pressTime) / ns(limitTime);
}

// The bytes of the cheapest round trip through the runner: a callback of
// kind 1 with no data, and its answer.
const std::string& requestFrame() {
  static const std::string frame = [] {
    vesk_runner::callback c;
    c.kind = 1;
    return vesk_runner::encode(c);
  }();
  return frame;
}
const std::string& answerFrame() {
  static const std::string frame = vesk_runner::encode(vesk_runner::returned{});
  return frame;
}

bool readAll(int fd, char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t got = ::read(fd, data, size);
    if (got <= 0) return false;
    data += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

bool writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t put = ::write(fd, data, size);
    if (put <= 0) return false;
    data += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

// Two ends of a one-way channel: a pipe, as the runner's, or a socket pair.
enum class channel_kind { pipe, socket };

bool channelPair(channel_kind kind, int ends[2]) {
  if (kind == channel_kind::pipe) return ::pipe2(ends, O_CLOEXEC) == 0;
  return ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0;
}

// A child that answers each request frame on one channel with the answer
// frame on another: a write and a read a side, the least a round trip over
// that transport costs.
class bare_echo {
 public:
  explicit bare_echo(channel_kind kind) {
    int down[2];
    int up[2];
    if (!channelPair(kind, down) || !channelPair(kind, up)) return;
    child_ = ::fork();
    if (child_ == 0) {
      pinThisChild();
      // Only its own two ends: any other it kept would hold a channel open.
      for (int fd = 3; fd < 1024; ++fd)
        if (fd != down[0] && fd != up[1]) ::close(fd);
      std::vector<char> in(requestFrame().size());
      while (readAll(down[0], in.data(), in.size()) &&
             writeAll(up[1], answerFrame().data(), answerFrame().size())) {
      }
      ::_exit(0);
    }
    ::close(down[0]);
    ::close(up[1]);
    to_ = down[1];
    from_ = up[0];
    in_.resize(answerFrame().size());
  }
  ~bare_echo() {
    ::close(to_);
    ::close(from_);
    if (child_ > 0) ::waitpid(child_, nullptr, 0);
  }
  bool trip() {
    return writeAll(to_, requestFrame().data(), requestFrame().size()) &&
           readAll(from_, in_.data(), in_.size());
  }

 private:
  pid_t child_ = -1;
  int to_ = -1;
  int from_ = -1;
  std::vector<char> in_;
};

// The runner's transport, bare: a frame put in the ring, the other end
// woken through its pipe only when it sleeps.
void putFrame(vesk_runner::ring_link& link, int to, const std::string& frame) {
  link.outgoing().put(frame.data(), frame.size());
  if (link.ring()) writeAll(to, vesk_runner::wakeFrame().data(), vesk_runner::wakeFrame().size());
}

// Waits as either end of the runner does for what comes in its ring, and
// appends it to into: a spin, then a sleep on the pipe from.
bool awaitFrame(vesk_runner::ring_link& link, int from, std::string& into) {
  for (;;) {
    bool got = false;
    if (!link.incoming().take([&](const char* data, std::size_t size) {
          into.append(data, size);
          got = true;
        }))
      return false;
    if (got) return true;
    if (link.spinForInput() || !link.sleep()) continue;
    pollfd wait{from, POLLIN, 0};
    const int ready = ::poll(&wait, 1, 10000);
    link.awake();
    if (ready <= 0) return false;
    char wakes[64];
    if (::read(from, wakes, sizeof wakes) <= 0) return false;
  }
}

// The bare round trip over the runner's rings, between this process and a
// child of its own, each end waiting as the runner's do.
class ring_echo {
 public:
  ring_echo() {
    void* at = ::mmap(nullptr, vesk_runner::ring_link::fileSize, PROT_READ | PROT_WRITE,
                      MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (at == MAP_FAILED) return;
    mapped_ = at;
    int down[2];
    int up[2];
    if (!channelPair(channel_kind::pipe, down) || !channelPair(channel_kind::pipe, up)) return;
    child_ = ::fork();
    if (child_ == 0) {
      pinThisChild();
      for (int fd = 3; fd < 1024; ++fd)
        if (fd != down[0] && fd != up[1]) ::close(fd);
      vesk_runner::ring_link runner(mapped_, vesk_runner::ring_link::side::runner);
      std::string in;
      while (awaitFrame(runner, down[0], in)) {
        in.clear();
        putFrame(runner, up[1], answerFrame());
      }
      ::_exit(0);
    }
    ::close(down[0]);
    ::close(up[1]);
    to_ = down[1];
    from_ = up[0];
    link_ = std::make_unique<vesk_runner::ring_link>(mapped_, vesk_runner::ring_link::side::host);
  }
  ~ring_echo() {
    ::close(to_);
    ::close(from_);
    if (child_ > 0) ::waitpid(child_, nullptr, 0);
    if (mapped_) ::munmap(mapped_, vesk_runner::ring_link::fileSize);
  }
  bool trip() {
    if (!link_ || child_ <= 0) return false;
    putFrame(*link_, to_, requestFrame());
    in_.clear();
    return awaitFrame(*link_, from_, in_);
  }

 private:
  void* mapped_ = nullptr;
  pid_t child_ = -1;
  int to_ = -1;
  int from_ = -1;
  std::unique_ptr<vesk_runner::ring_link> link_;
  std::string in_;
};

// The runner program itself as the other end, sent echo frames of a
// callback's size through its rings, put and taken by hand: under Wine, the
// floor is the same transport through Wine, the runner's reading and
// writing of a frame included. It is given the rings with a load of a
// module that is not there, which it answers and goes on.
class runner_echo {
 public:
  explicit runner_echo(const std::vector<std::string>& command) {
    int down[2];
    int up[2];
    if (!channelPair(channel_kind::pipe, down) || !channelPair(channel_kind::pipe, up)) return;
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_adddup2(&files, down[0], 0);
    posix_spawn_file_actions_adddup2(&files, up[1], 1);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> words = command;
    std::vector<char*> argv = argvOf(words);
    const int failed = ::posix_spawnp(&child_, argv[0], &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    ::close(down[0]);
    ::close(up[1]);
    to_ = down[1];
    from_ = up[0];
    if (failed != 0) {
      child_ = -1;
      return;
    }
    pinThere(child_);
    vesk_runner::echo e;
    e.bytes.assign(requestFrame().size() - 9, 'x');
    frame_ = vesk_runner::encode(e);
    // The hello first; its size is in its first four bytes.
    unsigned char size[4];
    if (!readAll(from_, reinterpret_cast<char*>(size), 4)) return;
    std::vector<char> hello(size[0] | size[1] << 8 | size[2] << 16);
    if (!readAll(from_, hello.data(), hello.size())) return;
    std::string error;
    rings_ = ring_file::make(error);
    if (!rings_) return;
    const std::string load =
        vesk_runner::encode(vesk_runner::load{"/no/such/module", rings_->path(), 0, {}});
    std::string loaded;
    up_ = writeAll(to_, load.data(), load.size()) && awaitFrame(rings_->link(), from_, loaded);
    rings_->release();
    // Under Wine the threads it has by now, its own among them.
    pinThere(child_);
  }
  ~runner_echo() {
    if (child_ <= 0) return;
    if (up_) putFrame(rings_->link(), to_, quitFrame());
    ::close(to_);
    ::close(from_);
    ::waitpid(child_, nullptr, 0);
  }
  bool trip() {
    if (!up_) return false;
    putFrame(rings_->link(), to_, frame_);
    in_.clear();
    return awaitFrame(rings_->link(), from_, in_);
  }

 private:
  static const std::string& quitFrame() {
    static const std::string frame = vesk_runner::encode(vesk_runner::quit{});
    return frame;
  }
  pid_t child_ = -1;
  int to_ = -1;
  int from_ = -1;
  bool up_ = false;
  std::unique_ptr<ring_file> rings_;
  std::string frame_;
  std::string in_;
};

// The same round trip through shared memory: the bytes copied into a
// mailbox, the turn passed by a word each side spins on for a while and
// then sleeps on with a futex.
class shared_echo {
 public:
  shared_echo() {
    void* at =
        ::mmap(nullptr, sizeof(mailbox), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (at == MAP_FAILED) return;
    box_ = new (at) mailbox;
    child_ = ::fork();
    if (child_ == 0) {
      pinThisChild();
      char in[256];
      for (;;) {
        await(childTurn);
        if (box_->size == 0) ::_exit(0);
        std::memcpy(in, box_->bytes, box_->size);
        put(answerFrame());
        pass(parentTurn);
      }
    }
  }
  ~shared_echo() {
    if (child_ > 0) {
      box_->size = 0;
      pass(childTurn);
      ::waitpid(child_, nullptr, 0);
    }
    if (box_) ::munmap(box_, sizeof(mailbox));
  }
  bool trip() {
    if (child_ <= 0) return false;
    put(requestFrame());
    pass(childTurn);
    await(parentTurn);
    char in[256];
    std::memcpy(in, box_->bytes, box_->size);
    return true;
  }

 private:
  static constexpr std::uint32_t childTurn = 1;
  static constexpr std::uint32_t parentTurn = 2;
  struct mailbox {
    std::atomic<std::uint32_t> turn{parentTurn};
    std::atomic<std::uint32_t> sleeping{0};
    std::uint32_t size = 0;
    char bytes[256];
  };
  void put(const std::string& frame) {
    box_->size = static_cast<std::uint32_t>(frame.size());
    std::memcpy(box_->bytes, frame.data(), frame.size());
  }
  void pass(std::uint32_t to) {
    box_->turn.store(to);
    if (box_->sleeping.load() > 0)
      ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&box_->turn), FUTEX_WAKE, 1, nullptr,
                nullptr, 0);
  }
  void await(std::uint32_t mine) {
    for (int i = 0; i < 4000; ++i) {
      if (box_->turn.load(std::memory_order_acquire) == mine) return;
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    }
    box_->sleeping.fetch_add(1);
    for (std::uint32_t seen; (seen = box_->turn.load()) != mine;)
      ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&box_->turn), FUTEX_WAIT, seen, nullptr,
                nullptr, 0);
    box_->sleeping.fetch_sub(1);
  }
  mailbox* box_ = nullptr;
  pid_t child_ = -1;
};

// The floor: the bare round trip over the runner's transport (a pipe each
// way), over socket pairs (which would spare the host its poll and SIGPIPE
// handling), and through shared memory, interleaved in batches so that the
// machine's noise falls on all three.
void Floor(benchmark::State& state) {
  bare_echo sockets(channel_kind::socket);
  bare_echo pipes(channel_kind::pipe);
  shared_echo shared;
  ring_echo rings;
  // The trips over memory are a hundred times shorter: a batch of them is
  // longer, and counted as one of the others.
  constexpr int batch = 256;
  constexpr int memoryBatch = 16 * batch;
  clock_type::duration socketTime{}, pipeTime{}, sharedTime{}, ringTime{};
  for (auto _ : state) {
    const auto socket = settledBatch(batch, [&] { return sockets.trip(); });
    if (!socket) return state.SkipWithError("the socket ping-pong failed");
    const auto pipe = settledBatch(batch, [&] { return pipes.trip(); });
    if (!pipe) return state.SkipWithError("the pipe ping-pong failed");
    const auto memory = settledBatch(memoryBatch, [&] { return shared.trip(); });
    if (!memory) return state.SkipWithError("the shared-memory ping-pong failed");
    const auto ring = settledBatch(memoryBatch, [&] { return rings.trip(); });
    if (!ring) return state.SkipWithError("the ring ping-pong failed");
    socketTime += *socket;
    pipeTime += *pipe;
    sharedTime += *memory / (memoryBatch / batch);
    ringTime += *ring / (memoryBatch / batch);
  }
  const double trips = static_cast<double>(state.iterations()) * batch;
  state.counters["socket_us"] = ns(socketTime) / trips / 1000.0;
  state.counters["pipe_us"] = ns(pipeTime) / trips / 1000.0;
  state.counters["shared_us"] = ns(sharedTime) / trips / 1000.0;
  state.counters["ring_us"] = ns(ringTime) / trips / 1000.0;
  figures()["socket_ns"] = ns(socketTime) / trips;
  figures()["pipe_ns"] = ns(pipeTime) / trips;
  figures()["shared_over_pipe"] = ns(sharedTime) / ns(pipeTime);
  figures()["socket_over_pipe"] = ns(socketTime) / ns(pipeTime);
  figures()["ring_ns"] = ns(ringTime) / trips;
  figures()["ring_over_pipe"] = ns(ringTime) / ns(pipeTime);
}

// The floor a runner is held to: natively a bare ping-pong over its rings;
// under Wine the same bare exchange with the Windows runner itself, as
// Wine's own transport costs what it costs.
class floor_echo {
 public:
  explicit floor_echo(bool windows) {
    if (windows)
      wine_ = std::make_unique<runner_echo>(chosen(true).argv);
    else
      bare_ = std::make_unique<ring_echo>();
  }
  bool trip() { return wine_ ? wine_->trip() : bare_->trip(); }

 private:
  std::unique_ptr<ring_echo> bare_;
  std::unique_ptr<runner_echo> wine_;
};

// A callback that sends no command (kind 1) through the runner against the
// bare round trip of about the same bytes over the same transport.
void CallbackVsFloor(benchmark::State& state, bool windows) {
  std::unique_ptr<running> r = start(state, windows);
  if (!r) return;
  floor_echo bare(windows);
  if (!bare.trip()) return state.SkipWithError("the bare ping-pong failed");
  callback_data nothing;
  // Long enough that the end that sleeps between batches costs nothing.
  constexpr int batch = 2048;
  clock_type::duration callTime{}, floorTime{};
  for (auto _ : state) {
    const auto call = settledBatch(batch, [&] { return !r->seam->callback(1, nothing).fault; });
    if (!call) return state.SkipWithError("a callback through the runner failed");
    const auto floor = settledBatch(batch, [&] { return bare.trip(); });
    if (!floor) return state.SkipWithError("the bare ping-pong failed");
    callTime += *call;
    floorTime += *floor;
  }
  const double calls = static_cast<double>(state.iterations()) * batch;
  state.counters["call_us"] = ns(callTime) / calls / 1000.0;
  state.counters["floor_us"] = ns(floorTime) / calls / 1000.0;
  state.counters["ratio"] = ns(callTime) / ns(floorTime);
  figures()[windows ? "wine_trip_over_floor" : "native_trip_over_floor"] =
      ns(callTime) / ns(floorTime);
  figures()[windows ? "wine_floor_ns" : "native_floor_ns"] = ns(floorTime) / calls;
}

// Round trips a press of CCU_4 costs through the runner.
void PressRoundTrips(benchmark::State& state, bool windows) {
  std::unique_ptr<running> r = start(state, windows);
  if (!r) return;
  std::uint64_t trips = 0;
  std::uint64_t presses = 0;
  for (auto _ : state) {
    const std::uint64_t before = r->seam->roundTrips();
    r->seam->callback(2, press("CCU_4"));
    trips += r->seam->roundTrips() - before;
    ++presses;
    r->seam->callback(2, press("Cancel"));
  }
  const double each = static_cast<double>(trips) / static_cast<double>(presses);
  state.counters["round_trips"] = each;
  figures()[windows ? "wine_press_trips" : "native_press_trips"] = each;
}

constexpr int sessionPresses = 20000;

// Presses that leave the panel as they found it, as the emulator's own
// benchmark runs them.
std::string sessionOf(int presses) {
  static const char* const round[] = {"CCU_4",      "Allocate_C", "Confirm",    "CCU_4",
                                      "Deallocate", "Confirm",    "CCU_7",      "Allocate_A",
                                      "Confirm",    "CCU_7",      "Deallocate", "Confirm"};
  char name[] = "/tmp/vesk-runner-bench-XXXXXX";
  const int fd = ::mkstemp(name);
  if (fd >= 0) ::close(fd);
  std::ofstream out(name);
  for (int i = 0; i < presses; ++i)
    out << "press " << round[static_cast<std::size_t>(i) % std::size(round)] << '\n';
  return name;
}

// The children of process pid that are not the shell of its group guard.
std::vector<pid_t> childrenOf(pid_t pid) {
  std::vector<pid_t> found;
  std::ifstream list("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  for (pid_t child; list >> child;) {
    std::ifstream comm("/proc/" + std::to_string(child) + "/comm");
    std::string name;
    std::getline(comm, name);
    if (name != "sh") found.push_back(child);
  }
  return found;
}

// Waits for vesk-host, putting its runner where the floor's other end runs
// as soon as it is there, and the threads it starts as they come.
int awaitPlacingRunner(pid_t host) {
  int status = 0;
  while (::waitpid(host, &status, WNOHANG) == 0) {
    for (const pid_t runner : childrenOf(host)) pinThere(runner);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return status;
}

// vesk-host run with words after the module and session, its trace thrown
// away: the wall time in seconds, or a negative number when it failed.
// vesk-host runs where this process does; its runner, if it has one, where
// the floor's other end does.
double runSession(const std::string& module, const std::string& session,
                  const std::vector<std::string>& more) {
  std::vector<std::string> words{VESK_HOST, "run", module, session, "-p", PANEL_DIR};
  words.insert(words.end(), more.begin(), more.end());
  std::vector<char*> argv = argvOf(words);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
  const auto begin = clock_type::now();
  pid_t child = -1;
  const int failed = ::posix_spawn(&child, VESK_HOST, &files, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  if (failed != 0) return -1;
  const int status = awaitPlacingRunner(child);
  const auto end = clock_type::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return std::chrono::duration<double>(end - begin).count();
}

// A vesk-host serve on the DLL for as long as it lives: each vesk-host run
// under Wine then finds the prefix's Wine server running, as a developer's
// second run does, instead of starting one (seconds, and never the same).
class wine_server_held {
 public:
  wine_server_held(const std::string& module, const std::vector<std::string>& how) {
    std::vector<std::string> words{VESK_HOST, "serve", module, "-p", PANEL_DIR, "--port", "0"};
    words.insert(words.end(), how.begin(), how.end());
    std::vector<char*> argv = argvOf(words);
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_adddup2(&files, out[1], 1);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    const int failed = ::posix_spawn(&child_, VESK_HOST, &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    ::close(out[1]);
    if (failed != 0) {
      child_ = -1;
      ::close(out[0]);
      return;
    }
    // Up once it says how to stop it; Wine's first start may take a while.
    std::string said;
    const auto until = clock_type::now() + std::chrono::seconds(120);
    while (said.find("Ctrl-C stops the server") == std::string::npos && clock_type::now() < until) {
      pollfd wait{out[0], POLLIN, 0};
      if (::poll(&wait, 1, 1000) <= 0) continue;
      char chunk[4096];
      const ssize_t got = ::read(out[0], chunk, sizeof chunk);
      if (got <= 0) break;
      said.append(chunk, static_cast<std::size_t>(got));
    }
    up_ = said.find("Ctrl-C stops the server") != std::string::npos;
    out_ = out[0];
  }
  ~wine_server_held() {
    if (child_ > 0) {
      ::kill(child_, SIGINT);
      const auto until = clock_type::now() + std::chrono::seconds(20);
      while (::waitpid(child_, nullptr, WNOHANG) == 0) {
        if (clock_type::now() >= until) {
          ::kill(child_, SIGKILL);
          ::waitpid(child_, nullptr, 0);
          break;
        }
        ::usleep(10000);
      }
    }
    if (out_ >= 0) ::close(out_);
  }
  wine_server_held(const wine_server_held&) = delete;
  wine_server_held& operator=(const wine_server_held&) = delete;
  bool up() const { return up_; }

 private:
  pid_t child_ = -1;
  int out_ = -1;
  bool up_ = false;
};

// The median of a few times: a shared machine stalls a run now and then.
double median(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// The 20,000-press session in process and through a runner, each press's
// extra cost in bare round trips over the same transport measured beside it.
// The same runs on a one-press session are taken off both, so that what is
// compared is what the presses cost: the start of vesk-host, of the runner
// and, under Wine, of the Windows runner with Wine's server held running,
// are left out. Each run three times in turn, and the median of each taken.
void SessionVsFloor(benchmark::State& state, bool windows) {
  std::vector<std::string> how;
  std::string module = QUENLOR;
  if (windows) {
    const char* wine = std::getenv("VESK_BENCH_WINE");
    const char* bin = std::getenv("VESK_BENCH_WIN32_BIN");
    if (!wine || !bin)
      return state.SkipWithError(
          "set VESK_BENCH_WINE and VESK_BENCH_WIN32_BIN for the Windows runner");
    module = std::string(bin) + "/Quenlor.dll";
    how = {"--wine", wine, "--runner-win32", std::string(bin) + "/vesk-plugin-runner.exe"};
  } else {
    how = {"--out-of-process", "--runner", VESK_RUNNER};
  }
  const std::string session = sessionOf(sessionPresses);
  const std::string one = sessionOf(1);
  floor_echo bare(windows);
  if (!bare.trip()) return state.SkipWithError("the bare ping-pong failed");
  std::optional<wine_server_held> held;
  if (windows && !held.emplace(module, how).up())
    return state.SkipWithError("vesk-host serve did not start on the DLL to hold Wine's server");
  constexpr int runs = 3;
  std::vector<double> inProcess, inProcessStart, through, start, floorNs;
  for (auto _ : state) {
    for (int run = 0; run < runs; ++run) {
      inProcess.push_back(runSession(QUENLOR, session, {}));
      inProcessStart.push_back(runSession(QUENLOR, one, {}));
      through.push_back(runSession(module, session, how));
      start.push_back(runSession(module, one, how));
      constexpr int trips = 20000;
      const auto floor = settledBatch(trips, [&] { return bare.trip(); });
      if (!floor) return state.SkipWithError("the bare ping-pong failed");
      floorNs.push_back(ns(*floor) / trips);
      if (inProcess.back() < 0 || inProcessStart.back() < 0 || through.back() < 0 ||
          start.back() < 0)
        return state.SkipWithError("vesk-host run did not pass the session");
    }
    state.SetIterationTime(median(through));
  }
  std::remove(session.c_str());
  std::remove(one.c_str());
  const double presses = sessionPresses - 1;
  const double inProcessS = median(inProcess) - median(inProcessStart);
  const double runnerS = median(through) - median(start);
  const double overNs = (runnerS - inProcessS) * 1e9 / presses;
  state.counters["in_process_s"] = inProcessS;
  state.counters["runner_s"] = runnerS;
  state.counters["floor_us"] = median(floorNs) / 1000.0;
  // Not a figure to judge: the load moved more than the runner costs.
  if (overNs <= 0)
    return state.SkipWithError(
        "the presses through the runner took no longer than in process: the machine's load "
        "moved more than the runner costs; run it again");
  state.counters["extra_trips"] = overNs / median(floorNs);
  figures()[windows ? "wine_session_trips" : "native_session_trips"] = overNs / median(floorNs);
}

BENCHMARK(Floor)->UseRealTime();
BENCHMARK_CAPTURE(CallbackVsFloor, native, false)->UseRealTime();
BENCHMARK_CAPTURE(PressRoundTrips, native, false)->UseRealTime();
BENCHMARK_CAPTURE(SessionVsFloor, native, false)->UseManualTime()->Iterations(1);
BENCHMARK_CAPTURE(CallbackVsLimit, native, false)->UseRealTime();
BENCHMARK_CAPTURE(PressVsLimit, native, false)->UseRealTime();
BENCHMARK_CAPTURE(CycleVsLimit, native, false)->UseRealTime();
BENCHMARK_CAPTURE(CallbackVsFloor, wine, true)->UseRealTime();
BENCHMARK_CAPTURE(PressRoundTrips, wine, true)->UseRealTime();
BENCHMARK_CAPTURE(SessionVsFloor, wine, true)->UseManualTime()->Iterations(1);
BENCHMARK_CAPTURE(CallbackVsLimit, wine, true)->UseRealTime();
BENCHMARK_CAPTURE(PressVsLimit, wine, true)->UseRealTime();
BENCHMARK_CAPTURE(CycleVsLimit, wine, true)->UseRealTime();

int judged() {
  const std::vector<vesk_bench::goal> goals = {
      {"round trip through the runner / bare ping-pong over its rings", "native_trip_over_floor",
       1.2},
      {"the same, the Windows runner under Wine / bare exchange with it", "wine_trip_over_floor",
       1.2},
      {"round trips per press of CCU_4, native runner", "native_press_trips", 2},
      {"round trips per press of CCU_4, Windows runner", "wine_press_trips", 2},
      {"20,000 presses, native runner: bare trips a press over in process", "native_session_trips",
       2.4},
      {"20,000 presses, DLL under Wine: bare trips a press over in process", "wine_session_trips",
       3},
  };
  const int missed = vesk_bench::printGoals(goals, figures(), 68, 2);
  if (const auto shared = figures().find("shared_over_pipe"); shared != figures().end())
    std::printf("%-68s %8.2f %8.2f %s\n", "shared-memory round trip / pipe round trip (floor)",
                shared->second, 0.5, shared->second < 0.5 ? "under half" : "not under half here");
  if (const auto ring = figures().find("ring_over_pipe"); ring != figures().end())
    std::printf(
        "%-68s %8.2f %8.2f %s\n", "the runner's rings' round trip / pipe round trip (floor)",
        ring->second, 0.5,
        ring->second < 0.5 ? "under half: the rings carry the messages" : "not under half here");
  if (const auto socket = figures().find("socket_over_pipe"); socket != figures().end())
    std::printf("%-68s %8.2f %8.2f %s\n", "socket-pair round trip / pipe round trip (floor)",
                socket->second, 1.0, socket->second < 1.0 ? "cheaper" : "dearer");
  const auto us = [](const char* figure) {
    const auto found = figures().find(figure);
    return found == figures().end() ? std::string("-")
                                    : std::to_string(found->second / 1000.0).substr(0, 6);
  };
  std::printf(
      "bare round trip, us: pipe %s, socket pair %s, the runner's rings %s; the floor beside the "
      "runner: native %s, the Windows runner under Wine %s\n",
      us("pipe_ns").c_str(), us("socket_ns").c_str(), us("ring_ns").c_str(),
      us("native_floor_ns").c_str(), us("wine_floor_ns").c_str());
  return missed == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  if (!place()) return 2;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return judged();
}
