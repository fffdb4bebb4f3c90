#include "event_hub.h"

#include <algorithm>
#include <deque>
#include <mutex>

namespace vesk_host {

using queue_list = std::vector<std::shared_ptr<event_queue>>;
using core = event_queue::hub_core;

struct event_queue::hub_core {
  mutable std::mutex mutex;
  event_hub::limits bounds;
  // The newest events, within the bounds, less those every page has taken.
  std::deque<std::pair<std::uint64_t, shared_event>> log;
  std::size_t logBytes = 0;
  std::uint64_t latest = 0;
  bool closed = false;
  // Made anew when a page comes or goes, so that a look can share it.
  std::shared_ptr<const queue_list> queues = std::make_shared<const queue_list>();
  event_hub::relay relay;

  // With the lock held: the log's bounds dropped events the queue has not taken.
  bool behind(const event_queue& q) const {
    return q.next_ <= latest && (log.empty() || q.next_ < log.front().first);
  }
  // With the lock held: the log's oldest event goes.
  void dropOldest() {
    logBytes -= log.front().second->size();
    log.pop_front();
  }

  // Some of a list's queues, by place: a look copies one pointer, not one a page.
  struct wake_list {
    std::shared_ptr<const queue_list> queues;
    std::vector<std::size_t> which;
  };
  static void wakeFrom(const std::shared_ptr<hub_core>& hub, std::shared_ptr<const wake_list> wakes,
                       std::size_t from);
  static void wakeAll(const std::shared_ptr<hub_core>& hub, wake_list wakes);
  static void look(const std::shared_ptr<hub_core>& hub);
};

// Through a relay a slice at a time, the next handed on from this one:
// between slices the I/O thread gets to what else is ready, so a request
// waits for a slice of a thousand pages' writes, not for all of them.
void event_queue::hub_core::wakeFrom(const std::shared_ptr<hub_core>& hub,
                                     std::shared_ptr<const wake_list> wakes, std::size_t from) {
  constexpr std::size_t slice = 32;
  const std::size_t end =
      hub->relay ? std::min(wakes->which.size(), from + slice) : wakes->which.size();
  for (std::size_t i = from; i < end; ++i) (*wakes->queues)[wakes->which[i]]->wake_();
  if (end < wakes->which.size()) hub->relay([hub, wakes, end] { wakeFrom(hub, wakes, end); });
}

void event_queue::hub_core::wakeAll(const std::shared_ptr<hub_core>& hub, wake_list wakes) {
  if (wakes.which.empty()) return;
  wakeFrom(hub, std::make_shared<const wake_list>(std::move(wakes)), 0);
}

// Where the relay runs: which pages have something new or fell behind, and
// what of the log every page has taken.
void event_queue::hub_core::look(const std::shared_ptr<hub_core>& hub) {
  wake_list wakes;
  {
    const std::lock_guard<std::mutex> lock(hub->mutex);
    wakes.queues = hub->queues;
    std::uint64_t needed = hub->latest + 1;
    for (std::size_t i = 0; i < hub->queues->size(); ++i) {
      event_queue& q = *(*hub->queues)[i];
      if (hub->behind(q)) {
        // A page busy with a write is told too that it fell behind.
        if (!q.toldBehind_) wakes.which.push_back(i);
        q.toldBehind_ = true;
        continue;
      }
      needed = std::min(needed, q.next_);
      if (q.next_ <= hub->latest && !q.woken_) {
        q.woken_ = true;
        wakes.which.push_back(i);
      }
    }
    while (!hub->log.empty() && hub->log.front().first < needed) hub->dropOldest();
  }
  wakeAll(hub, std::move(wakes));
}

event_queue::taken event_queue::take() {
  taken out;
  const std::shared_ptr<hub_core> hub = hub_.lock();
  if (!hub) {
    out.closed = true;
    return out;
  }
  const std::lock_guard<std::mutex> lock(hub->mutex);
  out.closed = hub->closed;
  if (hub->behind(*this)) {
    out.behind = true;
  } else if (next_ <= hub->latest) {
    const auto& log = hub->log;
    const auto from = std::lower_bound(log.begin(), log.end(), next_,
                                       [](const std::pair<std::uint64_t, shared_event>& e,
                                          std::uint64_t seq) { return e.first < seq; });
    out.events.assign(from, log.end());
  }
  next_ = hub->latest + 1;
  woken_ = false;
  toldBehind_ = false;
  return out;
}

bool event_queue::behind() {
  const std::shared_ptr<hub_core> hub = hub_.lock();
  if (!hub) return false;
  const std::lock_guard<std::mutex> lock(hub->mutex);
  return hub->behind(*this);
}

event_hub::event_hub(limits bounds) : core_(std::make_shared<core>()) { core_->bounds = bounds; }

void event_hub::relayWakes(relay through) { core_->relay = std::move(through); }

void event_hub::publish(std::uint64_t seq, std::string event) {
  {
    const std::lock_guard<std::mutex> lock(core_->mutex);
    // Closed, the pages are told only to end: the relay's thread may have
    // ended already.
    if (core_->closed) return;
    core_->latest = seq;
    // No page to keep it for: a page that opens later starts from the state.
    if (core_->queues->empty()) {
      core_->log.clear();
      core_->logBytes = 0;
      return;
    }
    core_->logBytes += event.size();
    core_->log.emplace_back(seq, std::make_shared<const std::string>(std::move(event)));
    while (!core_->log.empty() &&
           (core_->log.size() > core_->bounds.events || core_->logBytes > core_->bounds.bytes))
      core_->dropOldest();
  }
  if (!core_->relay) return core::look(core_);
  core_->relay([hub = core_] { core::look(hub); });
}

std::shared_ptr<event_queue> event_hub::subscribe(int limit, std::function<void()> wake) {
  const std::lock_guard<std::mutex> lock(core_->mutex);
  if (core_->closed || core_->queues->size() >= static_cast<std::size_t>(std::max(limit, 0)))
    return nullptr;
  auto q = std::make_shared<event_queue>(core_);
  q->wake_ = std::move(wake);
  q->next_ = core_->latest + 1;
  auto more = std::make_shared<queue_list>(*core_->queues);
  more->push_back(q);
  core_->queues = std::move(more);
  return q;
}

void event_hub::unsubscribe(const std::shared_ptr<event_queue>& queue) {
  const std::lock_guard<std::mutex> lock(core_->mutex);
  auto fewer = std::make_shared<queue_list>(*core_->queues);
  fewer->erase(std::remove(fewer->begin(), fewer->end(), queue), fewer->end());
  core_->queues = std::move(fewer);
}

void event_hub::close() {
  core::wake_list wakes;
  {
    const std::lock_guard<std::mutex> lock(core_->mutex);
    if (core_->closed) return;
    core_->closed = true;
    wakes.queues = core_->queues;
    for (std::size_t i = 0; i < core_->queues->size(); ++i) wakes.which.push_back(i);
  }
  // No page, nothing handed over: the relay's thread may have ended already.
  if (wakes.which.empty()) return;
  if (!core_->relay) return core::wakeAll(core_, std::move(wakes));
  core_->relay(
      [hub = core_, wakes = std::move(wakes)]() mutable { core::wakeAll(hub, std::move(wakes)); });
}

bool event_hub::closed() const {
  const std::lock_guard<std::mutex> lock(core_->mutex);
  return core_->closed;
}

std::uint64_t event_hub::latest() const {
  const std::lock_guard<std::mutex> lock(core_->mutex);
  return core_->latest;
}

int event_hub::streams() const {
  const std::lock_guard<std::mutex> lock(core_->mutex);
  return static_cast<int>(core_->queues->size());
}

}  // namespace vesk_host
