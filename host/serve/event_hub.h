#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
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

 private:
  friend class event_hub;
  std::mutex mutex_;
  std::deque<std::pair<std::uint64_t, shared_event>> events_;
  std::size_t bytes_ = 0;
  bool behind_ = false;
  bool closed_ = false;
  std::function<void()> wake_;
};

// Hands every change to every open page, in order. The plug-in's thread
// publishes and never waits: each page's events wait in its own bounded
// queue, and the page's connection is woken to send them.
class event_hub {
 public:
  struct limits {
    std::size_t events = 1024;
    std::size_t bytes = 8 * 1024 * 1024;
  };
  event_hub() = default;
  explicit event_hub(limits bounds) : limits_(bounds) {}

  // event: "id: SEQ\nevent: ...\ndata: ...\n\n"; seq rises by one each time.
  void publish(std::uint64_t seq, std::string event);

  // A new page's queue, or none when `limit` pages are open or the hub is
  // closed. wake is called when the queue was empty and is not, where the
  // relay runs it (serve's: the I/O thread), else on the publishing thread;
  // it must not block.
  std::shared_ptr<event_queue> subscribe(int limit, std::function<void()> wake);
  // Where the wakes of one publish run: handed to relay in slices, each
  // slice handing on the next, so that a hundred pages cost the publisher
  // one hand-over, not a hundred, and the relay's thread answers others
  // between slices. Set before the first page subscribes.
  using relay = std::function<void(std::function<void()>)>;
  void relayWakes(relay through) { relay_ = std::move(through); }
  void unsubscribe(const std::shared_ptr<event_queue>& queue);

  // Wakes every page for good.
  void close();
  bool closed() const;

  std::uint64_t latest() const;
  int streams() const;

 private:
  using queue_list = std::vector<std::shared_ptr<event_queue>>;
  // Some of a list's queues, by place: a publish copies one pointer, not one a page.
  struct wake_list {
    std::shared_ptr<const queue_list> queues;
    std::vector<std::size_t> which;
  };

  mutable std::mutex mutex_;
  limits limits_;
  // Calls each queue's wake, through the relay when there is one.
  void wake(wake_list wakes) const;
  static void wakeFrom(const relay& through, std::shared_ptr<const wake_list> wakes,
                       std::size_t from);

  // Made anew when a page comes or goes, so that the wakes can share it.
  std::shared_ptr<const queue_list> queues_ = std::make_shared<const queue_list>();
  relay relay_;
  std::uint64_t latest_ = 0;
  bool closed_ = false;
};

}  // namespace vesk_host
