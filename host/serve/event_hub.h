#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vesk_host {

// One complete server-sent event, serialised once and shared by every page.
using shared_event = std::shared_ptr<const std::string>;

// The events one page has not been sent yet. Bounded: a page that falls
// further behind loses them and is sent the whole state again instead.
class event_queue {
 public:
  struct taken {
    std::vector<std::pair<std::uint64_t, shared_event>> events;
    bool behind = false;  // events were dropped since the last take
    bool closed = false;  // the hub is closed: end the stream
  };
  taken take();
  // Events were dropped since the last take; the queue is woken when they are.
  bool behind();

  // The hub's state, shared with what it handed to the relay, so that a look
  // still waiting there when the hub goes finds it whole.
  struct hub_core;
  // Made by the hub's subscribe.
  explicit event_queue(std::weak_ptr<hub_core> hub) : hub_(std::move(hub)) {}

 private:
  friend class event_hub;
  // Not owned: the hub keeps its queues, and a queue outliving it is closed.
  std::weak_ptr<hub_core> hub_;
  // Guarded by the hub's lock.
  std::uint64_t next_ = 0;   // the first event not taken yet
  bool woken_ = false;       // woken for events since it last took
  bool toldBehind_ = false;  // woken for having fallen behind since then
  std::function<void()> wake_;
};

// Hands every change to every open page, in order. The plug-in's thread
// publishes and never waits on a page: it adds the event to one bounded log
// and hands the rest to the relay, whose thread looks at each page's place
// in the log and wakes those that have something new. A page's events are
// the log's from its place on; one whose place the log's bounds dropped has
// fallen behind.
class event_hub {
 public:
  struct limits {
    std::size_t events = 1024;
    std::size_t bytes = 8 * 1024 * 1024;
  };
  event_hub() : event_hub(limits{}) {}
  explicit event_hub(limits bounds);

  // event: "id: SEQ\nevent: ...\ndata: ...\n\n"; seq rises by one each time.
  void publish(std::uint64_t seq, std::string event);

  // A new page's queue, or none when `limit` pages are open or the hub is
  // closed. wake is called when the queue was empty and is not, where the
  // relay runs it (serve's: the I/O thread), else on the publishing thread;
  // it must not block.
  std::shared_ptr<event_queue> subscribe(int limit, std::function<void()> wake);
  // Where the look at the pages after a publish and their wakes run: the
  // publisher hands over once, and the wakes go in slices, each handing on
  // the next, so that the relay's thread answers others between slices. Set
  // before the first page subscribes.
  using relay = std::function<void(std::function<void()>)>;
  void relayWakes(relay through);
  void unsubscribe(const std::shared_ptr<event_queue>& queue);

  // Wakes every page for good.
  void close();
  bool closed() const;

  std::uint64_t latest() const;
  int streams() const;

 private:
  std::shared_ptr<event_queue::hub_core> core_;
};

}  // namespace vesk_host
